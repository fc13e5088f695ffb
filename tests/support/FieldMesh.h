// Test helper: computational meshes of the unit square and cube carrying
// fields, for tests that evaluate on real cells.
#pragma once

#include <functional>
#include <utility>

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

// The unit cube in n x n x n subcubes of six tetrahedra each (paths along the
// axes from the low corner to the high corner), every one positively turned.
inline void build_cube(CompMesh& m, int order, int n) {
    BasisTable::build();
    m.set_basis(3, order, 1);
    for (int k = 0; k <= n; k++)
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++)
                m.new_node({double(i) / n, double(j) / n, double(k) / n}, 0);
    auto id = [n](int i, int j, int k) { return (k * (n + 1) + j) * (n + 1) + i + 1; };
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                for (const auto& p : perms) {
                    int at[3] = {i, j, k}, v[4];
                    v[0] = id(at[0], at[1], at[2]);
                    for (int s = 0; s < 3; s++) {
                        at[p[s]]++;
                        v[s + 1] = id(at[0], at[1], at[2]);
                    }
                    // Odd permutations are turned negatively: swap two vertices.
                    const bool odd = (p[0] == 0 && p[1] == 2) || (p[0] == 1 && p[1] == 0) ||
                                     (p[0] == 2 && p[1] == 1);
                    if (odd) std::swap(v[2], v[3]);
                    m.new_tetrahedron(v[0], v[1], v[2], v[3], 1);
                }
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(order > 2);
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
