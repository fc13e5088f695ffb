// How much a step of a moving mesh deforms its cells: the relative change of
// each cell's size and of its shape when every corner moves by dt times its
// velocity, as an error the step control weighs like a time error.
#pragma once

#include <vector>

#include "containers/DPoint.h"

struct Deformation {
    double value = 0; // the error: size change x B / VOLCHANGE, or shape change x B / SKEWCHANGE
    int cell = 0;     // 1-based position of the cell where it is largest
    char kind = 'x';  // 'x' size change, 's' shape distortion
};

struct DeformationLimits {
    double base = 0.002; // the base error limit B
    double volchange = 0.3, skewchange = 1;
    int power = 8; // of the one-dimensional norm
};

// corners and velocities hold dim + 1 points per cell, cell after cell.  A cell
// whose predicted size changes sign, or that is or becomes collapsed, counts as
// inverted (a size measure of 1).  One dimension has no shape measure and
// ignores changes of 1e-6 or less.
Deformation volume_change(int dim, const std::vector<DPoint3>& corners,
                          const std::vector<DPoint3>& velocities, double dt,
                          const DeformationLimits& limits);

// One tetrahedron's size change over a step: its old and predicted triple
// products VN and VP, the ratio max(2 VN/VP - 1, VP/VN) (4 when inverted or
// collapsed) and the size error |sqrt(ratio) - 1|.
struct TetraVolumeChange {
    double old_volume = 0, predicted = 0, ratio = 0, error = 0;
};
TetraVolumeChange tetra_volume_change(const DPoint3 corners[4], const DPoint3 velocities[4],
                                      double dt);
