// The drawing steps of the field plots, filled into the picture slots of their kinds.
#pragma once

namespace FieldPictures {

// Fills the picture slots of surface, vector and plane GRID plots; a picture is drawn
// where the frame, the plot meshes and the graphics file's group records are there,
// else logged once as not drawn.
void install();
// Fills the text-export slots of surface and vector plots (print files, EXPORT).
void install_exports();

} // namespace FieldPictures
