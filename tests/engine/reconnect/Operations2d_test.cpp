// Each two-dimensional reconnection operation alone on a small fixture: the
// mesh it leaves (cells, nodes, positions), the consistency check, and a
// linear field carried exactly in every basis order; and the refusals that
// leave the mesh as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "problem/PDEData.h"
#include "support/ReconnectFixtures.h"

namespace {

TEST(Operations2d, SwapTurnsTheDiagonal) {
    for (int order : {1, 2, 3}) {
        ReconnectFixture f = rhombus(order);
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
    ReconnectFixture f = rhombus(1);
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
        ReconnectFixture f = rhombus(order);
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
    ReconnectFixture f = rhombus(1);
    double score = 0;
    EXPECT_EQ(CompRefine_2d::evaluate_splitside(f.m, f.m.sidix(1, f.m.which_nabor(1, 2)), score),
              BLOCKED);
}

TEST(Operations2d, InsertFillsThePentagon) {
    for (int order : {1, 2, 3}) {
        ReconnectFixture f = tall_triangle(order);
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
    ReconnectFixture f = tall_triangle(1);
    EXPECT_EQ(CompRefine_2d::insert_2dnode(f.m, 2, f.e), BADBOUNDARY);
    EXPECT_EQ(f.live_cells(), 3);
}

TEST(Operations2d, PurgeRemovesACrowdedNode) {
    for (int order : {1, 2, 3}) {
        ReconnectFixture f = hexagon(0.8, 0.05, order);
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
    ReconnectFixture f = hexagon(0, 0, 1);
    double score = 0;
    EXPECT_EQ(CompRefine_2d::evaluate_purge_2dnode(f.m, 1, score), NOTINTERIOR);
    EXPECT_EQ(CompRefine_2d::purge_2dnode(f.m, 1, f.e), BADCUTUP);
    EXPECT_EQ(f.live_cells(), 6);
}

TEST(Operations2d, RecenterMovesANodeToItsStar) {
    for (int order : {1, 2, 3}) {
        ReconnectFixture f = hexagon(0.3, -0.2, order);
        double score = 0;
        ASSERT_EQ(CompRefine_2d::evaluate_recenter_2dnode(f.m, 7, score), RECONNECTOK);
        EXPECT_GT(score, 1);
        ASSERT_EQ(CompRefine_2d::recenter_2dnode(f.m, 7, f.e), RECONNECTOK) << order;
        // The mean of the six opposite sides' midpoints is the centre.
        EXPECT_NEAR(f.m.pos[7].x, 0, 1e-15);
        EXPECT_NEAR(f.m.pos[7].y, 0, 1e-15);
        f.expect_sound("recenter");
    }
    ReconnectFixture f = hexagon(0, 0, 1);
    EXPECT_EQ(CompRefine_2d::recenter_2dnode(f.m, 1, f.e), NOTINTERIOR);
}

} // namespace
