// The reconnection driver on small fixtures with a problem object: the passes
// and the operation list, the switches, the candidates' threshold, a tag
// listed twice, stop requests, the swap evaluation's detaching of a side from
// its edge, and the error for a dimension without its operations.
#include <gtest/gtest.h>

#include <cmath>

#include "problem/PDEData.h"
#include "support/FieldMesh.h"
#include "support/MeshFixtures.h"
#include "support/ReconnectFixtures.h"

namespace {

struct Driver : ::testing::Test {
    PDEData pd{nullptr, "test", "", 1, false};
    // The rhombus with the driver's problem: one pass of the given list.
    void attach(ReconnectFixture& f, const std::vector<int>& tags, double passes = 1) {
        f.m.problem = &pd;
        pd.RECONNECT_PASSES = passes;
        pd.reconnect_operations.resize(0, 8);
        for (int t : tags)
            pd.reconnect_operations.push(uint16_t(t));
        pd.reconnect_swap = pd.reconnect_split = pd.reconnect_insert = pd.reconnect_purge = 1;
        pd.SWAPTRIGGER = pd.SPLITTRIGGER = pd.INSERTTRIGGER = pd.PURGETRIGGER = 1;
    }
    // The rhombus's boundary sides have length sqrt(1.25): with this node
    // scale their split scores are exactly `score`.
    static void split_score(ReconnectFixture& f, double score) {
        f.m.maxscale = 0.5 * std::sqrt(1.25) / score;
    }
};

TEST_F(Driver, PassesAndListDecideWhatRuns) {
    {
        // No pass below 1: the shape data are still made, nothing changes.
        ReconnectFixture f = rhombus(1);
        attach(f, {SWAPLEG}, 0.9);
        f.m.circles.resize(0, 0);
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), 0);
        EXPECT_EQ(f.m.circles.length(), f.m.ncells);
        EXPECT_TRUE(f.m.common_cell(1, 2));
    }
    {
        // An empty list and a switched-off operation perform nothing.
        ReconnectFixture f = rhombus(1);
        attach(f, {});
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), 0);
        attach(f, {SWAPLEG});
        pd.reconnect_swap = 0;
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), 0);
        EXPECT_TRUE(f.m.common_cell(1, 2));
    }
    {
        // The swap: one success, the mesh compressed and checked.
        ReconnectFixture f = rhombus(2);
        attach(f, {SWAPLEG}, 3);
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), 1);
        EXPECT_EQ(f.m.common_cells(f.m.klist, 1, 2), 0);
        EXPECT_EQ(f.m.check_mesh("swapped", 319), nullptr);
        EXPECT_LT(field_error(f.m, f.dm.u, linear), 1e-12);
    }
}

TEST_F(Driver, AScoreOfOneIsNoCandidate) {
    ReconnectFixture f = rhombus(1);
    attach(f, {SPLITLEG});
    split_score(f, 1);
    CompRefine::prepare_reconnections(f.m, f.e);
    f.m.revallinks.copy(f.m.relinkedlegs); // as the pass starts
    EXPECT_EQ(CompRefine_3d::evaluate_splits(f.m), 0);
    pd.SPLITTRIGGER = 1.0000001;
    EXPECT_EQ(CompRefine_3d::evaluate_splits(f.m), 4);
    // The order list runs by ascending score.
    for (int k = 2; k <= 4; k++)
        EXPECT_LE(f.m.rscores[f.m.rorder[k - 1]], f.m.rscores[f.m.rorder[k]]);
}

TEST_F(Driver, ATagListedTwiceRunsAgainOnWhatChanged) {
    // Scores 2.5: the four sides split, then their halves (1.25) once more
    // when the tag comes again in the pass; within the pass the scan reaches
    // the changed sides below the last of the pass's own, so the four halves
    // that kept their sides' numbers split and the four new ones wait.
    for (const auto& [tags, successes, cells] :
         {std::tuple{std::vector<int>{SPLITLEG}, 4, 6},
          std::tuple{std::vector<int>{SPLITLEG, SPLITLEG}, 8, 10}}) {
        ReconnectFixture f = rhombus(1);
        attach(f, tags);
        split_score(f, 2.5);
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), successes);
        EXPECT_EQ(f.live_cells(), cells);
        f.expect_sound("split twice");
    }
    // The next pass scores every side changed in the first: all eight halves.
    ReconnectFixture f = rhombus(1);
    attach(f, {SPLITLEG}, 2);
    split_score(f, 2.5);
    EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), 12);
}

TEST_F(Driver, StopRequestsAboveTheStageEndThePerforming) {
    for (const auto& [code, successes] : {std::pair{102, 1}, std::pair{103, 0}}) {
        ReconnectFixture f = rhombus(1);
        attach(f, {SWAPLEG});
        pd.stop_request = code;
        EXPECT_EQ(CompRefine::do_reconnections(f.m, f.e), successes) << code;
    }
    pd.stop_request = 0;
}

TEST_F(Driver, TheSwapEvaluationDetachesASideFromAFreeEdge) {
    for (const int bcset : {0, 1}) {
        ReconnectFixture f = rhombus(1);
        attach(f, {SWAPLEG});
        // The diagonal as if it lay on edge 1.
        const int s = f.m.sidix(1, f.m.which_nabor(1, 2));
        f.m.sbdid[s] = 1;
        f.m.sidekind[s] = 2;
        f.dm.domain.edges[1]->bcset = bcset;
        double score = 0;
        EXPECT_EQ(CompRefine_2d::evaluate_swapside(f.m, s, score), bcset ? BADBOUNDARY : 0);
        EXPECT_EQ(f.m.sbdid[s], bcset ? 1 : 0);
    }
}

TEST_F(Driver, AnInvertedCellAfterTheOperationsStopsTheRun) {
    // B2 folded over A before the driver runs: the insertion into A goes ahead,
    // and the check after it finds the mesh tangled.
    ReconnectFixture f = tall_triangle(1);
    attach(f, {INSERTNODE});
    f.m.pos[4] = {0.3, 2, 0};
    const std::string message = exec_error([&] { CompRefine::do_reconnections(f.m, f.e); });
    EXPECT_NE(message.find("Cells Are Inverted!"), std::string::npos) << message;
}

TEST(DriverDimensions, TetrahedraRunAndSegmentsHaveNoOperations) {
    RefineMesh m;
    build_cube(m, 1, 1);
    PDEData pd{nullptr, "test", "", 1, false};
    m.problem = &pd;
    Evaluator e;
    // An empty operation list: the passes run and change nothing.
    EXPECT_EQ(CompRefine::do_reconnections(m, e), 0);
    EXPECT_EQ(m.ncells, 6);
    EXPECT_TRUE(CompRefine::complete(*CompRefine::operations_for(3)));
    EXPECT_EQ(CompRefine::operations_for(1), nullptr);
}

} // namespace
