// The drawing steps of the field plots, filled into the picture slots of their kinds.
#pragma once

namespace FieldPictures {

// Fills the picture slots of surface, vector and plane GRID plots.
void install();

} // namespace FieldPictures
