// Each two-dimensional reconnection operation alone on a small fixture: the
// mesh it leaves (cells, nodes, positions), the consistency check, and a
// linear field carried exactly in every basis order; and the refusals that
// leave the mesh as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "evaluation/Evaluator.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"
#include "support/RefineFixtures.h"

namespace {

double linear(const DPoint3& p) {
    return 1 + 2 * p.x - 3 * p.y;
}

// A mesh of one region with every reconnection switch on, unit node scales,
// its shape data prepared and a linear field of the basis order.
struct Fixture {
    DomainMesh dm;
    Evaluator e;
    RefineMesh& m = dm.mesh;
    Fixture(std::initializer_list<DPoint2> outline, const std::vector<DPoint3>& points,
            const std::vector<std::array<int, 3>>& triangles, int order) {
        line_loop(dm.domain, outline);
        dm.domain.edges.joinings();
        m.keepscale = 1;
        m.reconnect = 1;
        m.maxscale = 1;
        build_on_domain(dm, points, triangles, order, 1, true);
        for (BVector* v : {&m.splitlegs, &m.swaplegs, &m.insertnodes, &m.purgenodes,
                           &m.recenternodes, &m.anyreconnect}) {
            v->resize(1, 1);
            v->elem[1] = 1;
        }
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
Fixture rhombus(int order) {
    return Fixture({{0, -1}, {0.5, 0}, {0, 1}, {-0.5, 0}},
                   {{0, -1, 0}, {0, 1, 0}, {-0.5, 0, 0}, {0.5, 0, 0}}, {{{1, 2, 3}}, {{2, 1, 4}}},
                   order);
}

// A hexagon of unit radius around node 7 at the given place.
Fixture hexagon(double x, double y, int order) {
    std::vector<DPoint3> pts;
    for (int k = 0; k < 6; k++)
        pts.push_back({std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0});
    pts.push_back({x, y, 0});
    std::vector<std::array<int, 3>> tris;
    for (int k = 1; k <= 6; k++)
        tris.push_back({7, k, k % 6 + 1});
    const double h = std::sqrt(3.0) / 2;
    return Fixture({{1, 0}, {0.5, h}, {-0.5, h}, {-1, 0}, {-0.5, -h}, {0.5, -h}}, pts, tris, order);
}

// A tall triangle A (1 2 3) on the short base 2-3 with its neighbours across
// its long sides, B1 (1 3 5) and B2 (1 4 2), in a convex pentagon.
Fixture tall_triangle(int order) {
    return Fixture({{-0.5, 0}, {0.5, 0}, {1.5, 2}, {0, 3}, {-1.5, 2}},
                   {{0, 3, 0}, {-0.5, 0, 0}, {0.5, 0, 0}, {-1.5, 2, 0}, {1.5, 2, 0}},
                   {{{1, 2, 3}}, {{1, 3, 5}}, {{1, 4, 2}}}, order);
}

TEST(Operations2d, SwapTurnsTheDiagonal) {
    for (int order : {1, 2, 3}) {
        Fixture f = rhombus(order);
        const int s = f.m.side_of_node_pair(1, 1, 2) ? f.m.side_of_node_pair(1, 1, 2)
                                                     : f.m.side_of_node_pair(1, 2, 1);
        ASSERT_GT(s, 0);
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_swapside(f.m, s, score), RECONNECTOK);
        EXPECT_NEAR(score, 4 / 1.2, 1e-12); // the diagonals' squared ratio over 1.2
        ASSERT_EQ(CompRefine_2d::swap_side(f.m, s, f.e), RECONNECTOK) << order;
        EXPECT_TRUE(f.m.common_cell(3, 4) && f.m.common_cell(3, 4) != f.m.last_common_cell(3, 4));
        LVector shared;
        EXPECT_EQ(f.m.common_cells(shared, 1, 2), 0);
        EXPECT_EQ(f.m.splitnode[1].length() + f.m.splitnode[2].length(), 0);
        f.expect_sound("swap");
        // Swapping back would make the longer diagonal.
        const int t = f.m.sidix(1, f.m.which_nabor(1, 2));
        EXPECT_EQ(CompRefine_2d::evaluate_swapside(f.m, t, score), WORSELENGTH);
    }
}

TEST(Operations2d, SwapRefusals) {
    Fixture f = rhombus(1);
    const int s = f.m.sidix(1, f.m.which_nabor(1, 2));
    // Apart one step ahead: the new triangles would invert.
    f.m.keepvel = 1;
    f.m.nodevel.resize(f.m.nnodes, f.m.nnodes);
    f.m.nodevel[3] = {-1, 0, 0};
    f.m.nodevel[4] = {1, 0, 0};
    f.m.nodevel[1] = {0, 10, 0};
    PDEData pd{nullptr, "test", "", 1, false};
    pd.timestate.dt = 0.15;
    f.m.problem = &pd;
    EXPECT_EQ(CompRefine_2d::swap_side(f.m, s, f.e), INVERTED);
    f.m.problem = nullptr;
    // A boundary side has one cell; a changed cell is busy.
    EXPECT_EQ(CompRefine_2d::swap_side(f.m, f.m.sidix(1, f.m.which_node(1, 2)), f.e), NOTINTERIOR);
    f.m.relinkedcells.set(2);
    EXPECT_EQ(CompRefine_2d::swap_side(f.m, s, f.e), BUSYCELL);
    EXPECT_EQ(f.m.nodix(1, 1), 1);
    EXPECT_EQ(f.m.check_mesh("refused", 319), nullptr);
}

TEST(Operations2d, SplitHalvesABoundarySide) {
    for (int order : {1, 2, 3}) {
        Fixture f = rhombus(order);
        // The side 1-4 on the edge from (0,-1) to (0.5,0).
        const int s = f.m.side_of_node_pair(2, 1, 4);
        ASSERT_GT(s, 0);
        ASSERT_EQ(f.m.sidekind[s], 2);
        const int edge = f.m.sbdid[s];
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_splitside(f.m, s, score), RECONNECTOK);
        EXPECT_NEAR(score, 0.5 * std::sqrt(1.25), 1e-12);
        ASSERT_EQ(CompRefine_2d::split_side(f.m, s, f.e), RECONNECTOK) << order;
        EXPECT_EQ(f.live_cells(), 3);
        const int p = f.m.nnodes;
        EXPECT_NEAR(f.m.pos[p].x, 0.25, 1e-15);
        EXPECT_NEAR(f.m.pos[p].y, -0.5, 1e-15);
        EXPECT_EQ(f.m.nodekind[p], 2);
        EXPECT_EQ(f.m.nbdid[p], edge);
        f.expect_sound("split");
        EXPECT_NEAR(straight_area(f.m), 1, 1e-15);
    }
    // An interior side is not split.
    Fixture f = rhombus(1);
    double score = 0;
    EXPECT_EQ(CompRefine_2d::evaluate_splitside(f.m, f.m.sidix(1, f.m.which_nabor(1, 2)), score),
              BLOCKED);
}

TEST(Operations2d, InsertFillsThePentagon) {
    for (int order : {1, 2, 3}) {
        Fixture f = tall_triangle(order);
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_insert_2dnode(f.m, 1, score), RECONNECTOK);
        // Area 1.5 over the reference area 0.5, the sides' ratio sqrt(9.25).
        EXPECT_NEAR(score, 1.5 / 0.5 * std::sqrt(9.25) * 0.5, 1e-12);
        ASSERT_EQ(CompRefine_2d::insert_2dnode(f.m, 1, f.e), RECONNECTOK) << order;
        EXPECT_EQ(f.live_cells(), 5);
        EXPECT_EQ(f.live_nodes(), 6);
        const int P = f.m.nnodes;
        EXPECT_NEAR(f.m.pos[P].x, 0, 1e-15);
        EXPECT_NEAR(f.m.pos[P].y, 1, 1e-15);
        EXPECT_EQ(f.m.nodecells[P].length(), 5);
        EXPECT_EQ(f.m.nodecells[1].length(), 2); // the apex keeps the two new cells
        f.expect_sound("insert");
        EXPECT_NEAR(straight_area(f.m), 5.5, 1e-14);
    }
    // B1's longer sides: one on the boundary.
    Fixture f = tall_triangle(1);
    EXPECT_EQ(CompRefine_2d::insert_2dnode(f.m, 2, f.e), BADBOUNDARY);
    EXPECT_EQ(f.live_cells(), 3);
}

TEST(Operations2d, PurgeRemovesACrowdedNode) {
    for (int order : {1, 2, 3}) {
        Fixture f = hexagon(0.8, 0.05, order);
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_purge_2dnode(f.m, 7, score), RECONNECTOK);
        EXPECT_GT(score, 1);
        ASSERT_EQ(CompRefine_2d::purge_2dnode(f.m, 7, f.e), RECONNECTOK) << order;
        EXPECT_FALSE(f.m.is_live_node(7));
        EXPECT_EQ(f.live_cells(), 4);
        f.expect_sound("purge");
        EXPECT_NEAR(straight_area(f.m), 1.5 * std::sqrt(3.0), 1e-14);
    }
    // A hexagon node on the boundary: an open fan is not purged.
    Fixture f = hexagon(0, 0, 1);
    double score = 0;
    EXPECT_EQ(CompRefine_2d::evaluate_purge_2dnode(f.m, 1, score), NOTINTERIOR);
    EXPECT_EQ(CompRefine_2d::purge_2dnode(f.m, 1, f.e), BADCUTUP);
    EXPECT_EQ(f.live_cells(), 6);
}

TEST(Operations2d, RecenterMovesANodeToItsStar) {
    for (int order : {1, 2, 3}) {
        Fixture f = hexagon(0.3, -0.2, order);
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_recenter_2dnode(f.m, 7, score), RECONNECTOK);
        EXPECT_GT(score, 1);
        ASSERT_EQ(CompRefine_2d::recenter_2dnode(f.m, 7, f.e), RECONNECTOK) << order;
        // The mean of the six opposite sides' midpoints is the centre.
        EXPECT_NEAR(f.m.pos[7].x, 0, 1e-15);
        EXPECT_NEAR(f.m.pos[7].y, 0, 1e-15);
        f.expect_sound("recenter");
    }
    Fixture f = hexagon(0, 0, 1);
    EXPECT_EQ(CompRefine_2d::recenter_2dnode(f.m, 1, f.e), NOTINTERIOR);
}

} // namespace
