// Test helper: a small plot mesh with a material interface.
#pragma once

#include "plots/PlotMesh.h"

// Two quadratic triangles on the unit square, materials 1 and 2 (the second
// in region second_region), cut into eight linear triangles.
inline void two_material_square(PlotMesh& m, int second_region = 1) {
    m.set_element(2, 2, 1);
    for (DPoint3 p : {DPoint3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        m.new_node(p, 0);
    m.new_triangle(1, 2, 3, 1);
    m.new_triangle(1, 3, 4, second_region);
    m.cellmat[1] = 1;
    m.cellmat[2] = 2;
    m.resolve_nabors2();
    m.linearize(*m.ubasis);
}
