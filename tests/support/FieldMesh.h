// Test helper: computational meshes of the unit square and cube carrying
// fields, for tests that evaluate on real cells.
#pragma once

#include <functional>

#include "mesh/CompMesh.h"

struct FieldMesh : CompMesh {
    FieldMesh() : CompMesh(nullptr, false, false) {}
};

// The unit square in 2 n^2 triangles of basis order `order` and geometry order
// `geometry`; the second triangle of each square cell gets region `upper`.
inline void build_square(CompMesh& m, int order, int geometry, int n, int upper = 1) {
    BasisTable::build();
    m.set_basis(2, order, geometry);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            m.new_node({double(i) / n, double(j) / n, 0}, 0);
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            m.new_triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), 1);
            m.new_triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), upper);
        }
    m.resolve_nabors2();
    m.build_side_lists(order > 2);
}

// Coefficients of f from its values at the interpolation points (mapped
// through each cell's geometry).
inline void set_field(CompMesh& m, DVector& u, const std::function<double(const DPoint3&)>& f) {
    DVector points;
    points.resize(m.meshdof, m.meshdof);
    CellContext cx;
    for (int c = 1; c <= m.ncells; c++) {
        m.load_cell(cx, c);
        for (int l = 1; l <= cx.ecofix.length(); l++) {
            DPoint3 p;
            cx.map_point(p, m.coef_shape(l, c, nullptr, nullptr));
            points[cx.ecofix[l]] = f(p);
        }
    }
    DVectorV values, result;
    values.push(&points);
    result.push(&u);
    m.convert_to_power_basis(cx, result, values, 0);
}
