// The three-dimensional scores of the driver on an octahedron of eight
// tetrahedra around its centre node (unit node scales): the values the rules
// give there and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "evaluation/Evaluator.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"
#include "support/MeshFixtures.h"
#include "support/ReconnectFixtures.h"

namespace {

struct Octahedron : ::testing::Test {
    RefineMesh m;
    Evaluator e;
    void SetUp() override {
        BasisTable::build();
        m.reconnect = 1;
        m.set_basis(3, 1, 1);
        m.new_node({0, 0, 0}, 0);
        for (const DPoint3& p :
             {DPoint3{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}})
            m.new_node(p, 0);
        for (int sx : {0, 1})
            for (int sy : {0, 1})
                for (int sz : {0, 1}) {
                    int a = 2 + sx, b = 4 + sy, d = 6 + sz;
                    if ((sx + sy + sz) % 2) std::swap(b, d);
                    m.new_tetrahedron(1, a, b, d, 1);
                }
        m.resolve_nabors3(0);
        m.build_side_lists(false);
        m.build_leg_lists(false);
        every_switch_on(m);
        m.nodescale.resize(m.nnodes, m.nnodes);
        m.nodescale.fill(1);
        shapes();
    }
    void shapes() {
        m.spheres.resize(m.ncells, m.ncells);
        for (int c = 1; c <= m.ncells; c++)
            CompRefine_3d::get_cell_reconnect_data_3d(m, c, &e);
    }
    int leg(int a, int b) {
        for (int l = 1; l <= m.nlegs; l++) {
            int p, q;
            if (m.leg_end_nodes(l, p, q) && ((p == a && q == b) || (p == b && q == a))) return l;
        }
        return 0;
    }
};

TEST_F(Octahedron, ScoresFollowTheRules) {
    ASSERT_EQ(m.ncells, 8);
    for (int c = 1; c <= m.ncells; c++)
        ASSERT_GT(CoreMesh::tetra_volume(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                         m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]),
                  0);
    double s = 0;
    // A spoke of unit length: split 0.5 L / scale; swap: its ring of four at
    // distance 1, max(1 / 1.6, 0.25, 0.5) / 1.25.
    const int spoke = leg(1, 2);
    ASSERT_GT(spoke, 0);
    ASSERT_EQ(CompRefine_3d::evaluate_splitleg(m, spoke, s), RECONNECTOK);
    EXPECT_NEAR(s, 0.5, 1e-15);
    ASSERT_EQ(CompRefine_3d::evaluate_swapleg(m, spoke, s), RECONNECTOK);
    EXPECT_NEAR(s, 0.5, 1e-15);
    // Each cell's longest leg is sqrt 2: 0.5 max(sqrt 2, ratio / 10, 1).
    ASSERT_EQ(CompRefine_3d::evaluate_insert_3dnode(m, 1, s), RECONNECTOK);
    EXPECT_NEAR(s, 0.5 * std::sqrt(2.0), 1e-12);
    // The faces opposite the centre lie 1 / sqrt 3 from it.
    ASSERT_EQ(CompRefine_3d::evaluate_purge_3dnode(m, 1, s), RECONNECTOK);
    EXPECT_NEAR(s, std::sqrt(3.0) / 3, 1e-12);
    ASSERT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, 1, s), RECONNECTOK);
    EXPECT_NEAR(s, 1.0 / 3, 1e-15);
    // Off centre by 0.2: neighbours at 0.8 and 1.2 (and between).
    m.pos[1] = {0.2, 0, 0};
    shapes();
    ASSERT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, 1, s), RECONNECTOK);
    EXPECT_NEAR(s, 1.2 / 0.8 / 3, 1e-12);
    // Triggers and scales enter every score.
    PDEData pd{nullptr, "test", "", 1, false};
    pd.SPLITTRIGGER = 3;
    m.problem = &pd;
    m.nodescale[2] = 3;
    ASSERT_EQ(CompRefine_3d::evaluate_splitleg(m, spoke, s), RECONNECTOK);
    EXPECT_NEAR(s, 3 * 0.5 * 0.8 / 2, 1e-12);
    m.problem = nullptr;
}

TEST_F(Octahedron, Refusals) {
    double s = 0;
    m.nodekind[1] = 1; // a joint
    EXPECT_EQ(CompRefine_3d::evaluate_purge_3dnode(m, 1, s), NOTINTERIOR);
    EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, 1, s), NOTINTERIOR);
    m.nodekind[1] = 0;
    m.purgenodes[1] = 0;
    EXPECT_EQ(CompRefine_3d::evaluate_purge_3dnode(m, 1, s), FLAGOFF);
    m.legkind[leg(1, 2)] = 5;
    EXPECT_EQ(CompRefine_3d::evaluate_swapleg(m, leg(1, 2), s), BADBOUNDARY);
    m.legkind[leg(1, 2)] = 2;
    m.legflags[leg(1, 2)] |= 4; // a boundary condition on its edge
    EXPECT_EQ(CompRefine_3d::evaluate_swapleg(m, leg(1, 2), s), BCBOUNDARY);
    m.legflags[leg(1, 2)] = 0; // dead
    EXPECT_EQ(CompRefine_3d::evaluate_splitleg(m, leg(1, 2), s), DEADLEG);
    // A cell marked curved whose map is straight: its jacobian ratio is 1.
    ASSERT_EQ(CompRefine_3d::evaluate_insert_3dnode(m, 1, s), RECONNECTOK);
    const double straight = s;
    m.cellflags[1] |= mesh_flag::curved;
    ASSERT_EQ(CompRefine_3d::evaluate_insert_3dnode(m, 1, s), RECONNECTOK);
    EXPECT_NEAR(s, straight, 1e-12);
    const ReconnectOperations* t = CompRefine::operations_for(3);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CompRefine::complete(*t));
    EXPECT_TRUE(CompRefine::complete(*CompRefine::operations_for(2)));
}

} // namespace
