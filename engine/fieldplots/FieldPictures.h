// The drawing steps of the field plots, filled into the picture slots of their kinds.
#pragma once

namespace FieldPictures {

// Fills the picture slots of surface, vector and GRID plots (plane, of a
// two-dimensional mesh in three dimensions, of a three-dimensional boundary) and of
// the GL plots; a picture is drawn where the frame and the plot meshes are there,
// else logged once as not drawn.
void install();
// Fills the text-export slots of surface, vector and GL surface plots (print files,
// EXPORT).
void install_exports();

} // namespace FieldPictures
