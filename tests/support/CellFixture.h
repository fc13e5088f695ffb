// Test helper: loads a cell into a cell context the way the mesh does (kinds,
// vertices, midpoint shifts, geometry coefficients, orientation factors).
#pragma once

#include "fe/BasisTable.h"
#include "fe/CellContext.h"

// vertices[1..d+1]; shifts[1..] the midpoint displacements of the sides (2-D)
// or legs (3-D) when the geometry kind is quadratic.
inline void load_cell(CellContext& c, const BasisKind& solution, const BasisKind& geometry,
                      const DPoint3* vertices, const DPoint3* shifts = nullptr) {
    BasisTable::build();
    c.set_kinds(solution, geometry);
    const int d = c.dimension, n = geometry.function_count;
    c.cell = 1;
    c.xslice.resize(n, n);
    c.yslice.resize(n, n);
    c.zslice.resize(n, n);
    for (int k = 1; k <= d + 1; k++) {
        c.vertices[k] = vertices[k];
        c.vertex_nodes[k] = k;
        c.xslice[k] = vertices[k].x;
        c.yslice[k] = vertices[k].y;
        c.zslice[k] = vertices[k].z;
    }
    c.shift_count = shifts ? n - (d + 1) : 0;
    for (int e = 1; e <= c.shift_count; e++) {
        c.midpoint_shift[e] = shifts[e];
        c.xslice[d + 1 + e] = shifts[e].x;
        c.yslice[d + 1 + e] = shifts[e].y;
        c.zslice[d + 1 + e] = shifts[e].z;
    }
    c.point.set_cell(&c);
}
