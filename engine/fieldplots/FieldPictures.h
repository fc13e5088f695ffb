// The drawing steps of the field plots, filled into the picture slots of their kinds.
#pragma once

namespace FieldPictures {

// Fills the picture slots of the field plots.
void install_pictures();
// The same, when the frame of pictures and the plot meshes are installed (called after
// the rooms that fill them).
void install();
// Fills the text-export slots of surface and vector plots (print files, EXPORT).
void install_exports();

} // namespace FieldPictures
