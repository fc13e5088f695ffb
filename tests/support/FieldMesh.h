// Test helper: computational meshes of the unit square and cube carrying
// fields, for tests that evaluate on real cells.
#pragma once

#include <cmath>
#include <functional>
#include <utility>

#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "support/BoxMesh.h"

struct FieldMesh : CompMesh {
    FieldMesh() : CompMesh(nullptr, false, false) {}
};

// A mesh carrying the coefficients u of one field, and the solution record
// that reads them.
struct FieldSolution {
    FieldMesh mesh;
    DVector u;
    DVectorV rows;
    EvalSolution solution;

    FieldSolution() {
        mesh.ucoflist.push(&u);
        rows.push(&u);
        solution.values = &rows;
    }
    FieldSolution(const FieldSolution&) = delete;
    FieldSolution& operator=(const FieldSolution&) = delete;
};

// A mesh carrying the coefficients u and v of two fields (variables 1 and 2),
// and the solution record that reads them.
struct FieldPairSolution {
    FieldMesh mesh;
    DVector u, v;
    DVectorV rows;
    EvalSolution solution;

    FieldPairSolution() {
        mesh.ucoflist.push(&u);
        mesh.ucoflist.push(&v);
        rows.push(&u);
        rows.push(&v);
        solution.values = &rows;
    }
    FieldPairSolution(const FieldPairSolution&) = delete;
    FieldPairSolution& operator=(const FieldPairSolution&) = delete;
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

// The rectangle [0,2] x [0,1] in four P1 triangles about the inner node (1.2, 0.4),
// cells 1 and 2 in region 1, cells 3 and 4 in region `upper`, with coefficients.
inline void build_four_triangles(CompMesh& m, int upper = 1) {
    BasisTable::build();
    m.set_basis(2, 1, 1);
    m.new_node({0, 0, 0}, 0);
    m.new_node({2, 0, 0}, 0);
    m.new_node({2, 1, 0}, 0);
    m.new_node({0, 1, 0}, 0);
    m.new_node({1.2, 0.4, 0}, 0);
    m.new_triangle(1, 2, 5, 1);
    m.new_triangle(2, 3, 5, 1);
    m.new_triangle(3, 4, 5, upper);
    m.new_triangle(4, 1, 5, upper);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.build_coefficients();
}

// Closed forms on a straight P1 triangle of vertices P[1..3] for u = 3 + x - 2y,
// k = 1 + x and s = y: the diffusion residual -Int k grad u . grad N_a, the load
// Int s N_a and the Jacobian -Int k grad N_b . grad N_a.
struct P1DiffusionForms {
    double area = 0;
    double diffusion[4] = {}, load[4] = {}, jacobian[4][4] = {};

    explicit P1DiffusionForms(const DPoint3* P) {
        area =
            0.5 * ((P[2].x - P[1].x) * (P[3].y - P[1].y) - (P[3].x - P[1].x) * (P[2].y - P[1].y));
        double gx[4], gy[4];
        for (int a = 1; a <= 3; a++) {
            const int b = a % 3 + 1, d = b % 3 + 1;
            gx[a] = (P[b].y - P[d].y) / (2 * area);
            gy[a] = (P[d].x - P[b].x) / (2 * area);
        }
        const double xc = (P[1].x + P[2].x + P[3].x) / 3, ysum = P[1].y + P[2].y + P[3].y;
        const double kint = area * (1 + xc);
        for (int a = 1; a <= 3; a++) {
            diffusion[a] = -kint * (1 * gx[a] - 2 * gy[a]);
            load[a] = area * (ysum + P[a].y) / 12;
            for (int b = 1; b <= 3; b++)
                jacobian[a][b] = -kint * (gx[a] * gx[b] + gy[a] * gy[b]);
        }
    }
};

// The unit cube in n x n x n subcubes of six tetrahedra each (paths along the
// axes from the low corner to the high corner), every one positively turned.
inline void build_cube(CompMesh& m, int order, int n, int geometry = 1) {
    BoxSpec b;
    b.nx = b.ny = n;
    b.nz = {n};
    build_box_mesh(m, b, nullptr, order, geometry);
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

// The four P1 triangles of build_four_triangles carrying u = 3 + x - 2y.
inline void build_four_triangle_field(FieldSolution& f, int upper = 1) {
    build_four_triangles(f.mesh, upper);
    set_field(f.mesh, f.u, [](const DPoint3& p) { return 3 + p.x - 2 * p.y; });
}

// The unit square in 128 P2 triangles with coefficients u_k = sin(0.37 k).
inline void build_sine_square_field(FieldSolution& f) {
    build_square(f.mesh, 2, 1, 8);
    f.mesh.build_coefficients();
    for (int k = 1; k <= f.u.length(); k++)
        f.u[k] = std::sin(0.37 * k);
}
