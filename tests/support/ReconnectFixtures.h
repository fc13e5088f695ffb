// Test helpers for mesh reconnection: small triangle meshes on polygon
// domains of one region with every reconnection switch on, unit node scales,
// a linear field of the basis order and the shape data prepared as at the
// start of a pass, and the soundness checks after an operation.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/Evaluator.h"
#include "reconnect/Reconnect.h"
#include "support/RefineFixtures.h"

inline double linear(const DPoint3& p) {
    return 1 + 2 * p.x - 3 * p.y;
}

// Every reconnection switch of region 1 on.
inline void every_switch_on(CompMesh& m) {
    for (BVector* v : {&m.splitlegs, &m.swaplegs, &m.insertnodes, &m.purgenodes, &m.recenternodes,
                       &m.anyreconnect}) {
        v->resize(1, 1);
        v->elem[1] = 1;
    }
}

// A mesh of one region with every reconnection switch on, unit node scales,
// its shape data prepared and a linear field of the basis order.
struct ReconnectFixture {
    DomainMesh dm;
    Evaluator e;
    RefineMesh& m = dm.mesh;
    ReconnectFixture(std::initializer_list<DPoint2> outline, const std::vector<DPoint3>& points,
                     const std::vector<std::array<int, 3>>& triangles, int order) {
        line_loop(dm.domain, outline);
        dm.domain.edges.joinings();
        m.keepscale = 1;
        m.reconnect = 1;
        m.maxscale = 1;
        build_on_domain(dm, points, triangles, order, 1, true);
        every_switch_on(m);
        m.reconnect_data = [this](int c) { m.triangle_reconnect_data(c, &e); };
        set_field(m, dm.u, linear);
        CompRefine::prepare_reconnections(m, e);
        // As at the start of a pass: nothing changed yet.
        m.relinkedcells.zero();
        m.relinkednodes.zero();
        m.relinkedlegs.zero();
    }
    int live_cells() const { return m.ncells - m.deadcells; }
    int live_nodes() const { return m.nnodes - m.deadnodes; }
    // Compressed, checked, and the field still the linear one.
    void expect_sound(const char* what) {
        m.mesh_compress(319, false);
        EXPECT_EQ(m.check_mesh(what, 319), nullptr) << what;
        EXPECT_EQ(side_pair_faults(m), 0) << what;
        EXPECT_LT(field_error(m, dm.u, linear), 1e-12) << what;
        for (int c = 1; c <= m.ncells; c++) {
            const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                          &d = m.pos[m.nodix(c, 3)];
            EXPECT_GT((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y), 0) << what << c;
        }
    }
};

// A rhombus split along its long diagonal: the angles opposite it sum to
// 254 degrees.
inline ReconnectFixture rhombus(int order) {
    return ReconnectFixture({{0, -1}, {0.5, 0}, {0, 1}, {-0.5, 0}},
                            {{0, -1, 0}, {0, 1, 0}, {-0.5, 0, 0}, {0.5, 0, 0}},
                            {{{1, 2, 3}}, {{2, 1, 4}}}, order);
}

// A hexagon of unit radius around node 7 at the given place.
inline ReconnectFixture hexagon(double x, double y, int order) {
    std::vector<DPoint3> pts;
    for (int k = 0; k < 6; k++)
        pts.push_back({std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0});
    pts.push_back({x, y, 0});
    std::vector<std::array<int, 3>> tris;
    for (int k = 1; k <= 6; k++)
        tris.push_back({7, k, k % 6 + 1});
    const double h = std::sqrt(3.0) / 2;
    return ReconnectFixture({{1, 0}, {0.5, h}, {-0.5, h}, {-1, 0}, {-0.5, -h}, {0.5, -h}}, pts,
                            tris, order);
}

// A tall triangle A (1 2 3) on the short base 2-3 with its neighbours across
// its long sides, B1 (1 3 5) and B2 (1 4 2), in a convex pentagon.
inline ReconnectFixture tall_triangle(int order) {
    return ReconnectFixture({{-0.5, 0}, {0.5, 0}, {1.5, 2}, {0, 3}, {-1.5, 2}},
                            {{0, 3, 0}, {-0.5, 0, 0}, {0.5, 0, 0}, {-1.5, 2, 0}, {1.5, 2, 0}},
                            {{{1, 2, 3}}, {{1, 3, 5}}, {{1, 4, 2}}}, order);
}
