// Fills the mesh completion's slot of the two-dimensional front generator.
#pragma once

namespace front {

// Installs the generator unless the slot holds one already.
void install_generator();
// Whether the generators made from now on use the front's spatial index
// (they do by default; off, every test scans the whole front).
void set_index(bool on);

} // namespace front
