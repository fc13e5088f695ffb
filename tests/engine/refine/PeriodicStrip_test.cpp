// Splits and merges at a periodic side: a strip of four triangles whose left
// and right sides are each other's image.
#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "support/RefineFixtures.h"

namespace {

// Nodes (0,0) (0,2) (1,1) (2,0) (2,2); cells L (left, its side 2 periodic),
// B (bottom), R (right, its side 3 periodic), T (top).
struct Strip {
    RefineMesh m;
    DVector u;
    enum { L = 1, B = 2, R = 3, T = 4 };
    // With a skew right column, R = (2,0) (2,2) (1.9,1.7) beside two cells
    // towards (1,1), so that the image half of R's split is badly shaped.
    void build(bool skew) {
        BasisTable::build();
        m.ucoflist.push(&u);
        m.set_basis(2, 1, 1);
        for (const DPoint3& p :
             std::vector<DPoint3>{{0, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}})
            m.new_node(p, 0);
        m.new_triangle(1, 3, 2, 1);
        m.new_triangle(1, 4, 3, 1);
        if (skew) {
            m.new_node({1.9, 1.7, 0}, 0);
            m.new_triangle(4, 5, 6, 1);
        } else
            m.new_triangle(4, 5, 3, 1);
        m.new_triangle(2, 3, 5, 1);
        if (skew) {
            m.new_triangle(4, 6, 3, 1);
            m.new_triangle(6, 5, 3, 1);
        }
        m.resolve_nabors2();
        m.build_side_lists(false);
        m.build_coefficients();
        // Boundary sides: left edge 1 and right edge 2 periodic, bottom 3, top 4.
        auto boundary = [&](int c, int k, int id, bool periodic) {
            const int s = m.sidix(c, k);
            m.sidekind[s] = 2;
            m.sbdid[s] = id;
            if (periodic) m.sideflags[s] |= mesh_flag::periodic;
        };
        boundary(L, 2, 1, true);
        boundary(R, 3, 2, true);
        boundary(B, 3, 3, false);
        boundary(T, 2, 4, false);
        for (int c = 1; c <= 4; c++)
            CoreRefine::fix_bflag2(m, c);
        m.nabor(L, 2) = -R;
        m.nabor(R, 3) = -L;
        m.sideimage[m.sidix(L, 2)] = m.sidix(R, 3);
        m.sideimage[m.sidix(R, 3)] = m.sidix(L, 2);
        set_field(m, u, [](const DPoint3& p) { return 1 + 2 * p.x + 3 * p.y; });
        m.split_history = 1;
    }
    // The periodic side of cell c: the one with a negated neighbour.
    int periodic_slot(int c) const {
        for (int k = 1; k <= 3; k++)
            if (m.nabor(c, k) < 0) return k;
        return 0;
    }
    // The lower y of cell c's periodic side.
    double low_y(int c) const {
        int a, b;
        m.cell_side_nodes(c, periodic_slot(c), a, b);
        return std::min(m.pos[a].y, m.pos[b].y);
    }
    // Every cell across a periodic side faces back, on the side over the same
    // heights, and the side images pair those sides both ways.
    void expect_linked() {
        int linked = 0;
        for (int c = 1; c <= m.ncells; c++) {
            if (!(m.cellflags[c] & 1)) continue;
            const int k = periodic_slot(c);
            if (!k) continue;
            ++linked;
            const int g = -m.nabor(c, k);
            ASSERT_TRUE(m.cellflags[g] & 1) << c;
            EXPECT_EQ(m.nabor(g, periodic_slot(g)), -c) << c;
            EXPECT_DOUBLE_EQ(low_y(g), low_y(c)) << c;
            const int s = m.sidix(c, k), t = m.sidix(g, periodic_slot(g));
            EXPECT_EQ(m.sideimage[s], t) << c;
            EXPECT_EQ(m.sideimage[t], s) << c;
        }
        EXPECT_GE(linked, 2);
    }
    void split_left() {
        const int p = CoreRefine::subdivide2(m, L, true);
        ASSERT_GT(p, 0);
        for (int c = 1; c <= m.ncells; c++)
            m.cellflags[c] &= uint16_t(~mesh_flag::split);
        m.measure.fill(0);
    }
};

struct PeriodicStrip : ::testing::Test, Strip {
    void SetUp() override { build(false); }
};

TEST_F(PeriodicStrip, SplittingAPeriodicSideSplitsItsImage) {
    expect_linked();
    const int p = CoreRefine::subdivide2(m, L, true);
    EXPECT_DOUBLE_EQ(m.pos[p].x, 0);
    EXPECT_DOUBLE_EQ(m.pos[p].y, 1);
    EXPECT_EQ(m.nodekind[p], 2);
    EXPECT_EQ(m.nbdid[p], 1);
    ASSERT_EQ(m.nnodes, 7);
    EXPECT_DOUBLE_EQ(m.pos[7].x, 2);
    EXPECT_DOUBLE_EQ(m.pos[7].y, 1);
    EXPECT_EQ(m.nbdid[7], 2);
    EXPECT_EQ(m.ncells, 6);
    expect_linked();
    EXPECT_EQ(m.check_mesh("periodic split", 319), nullptr);
    EXPECT_EQ(side_pair_faults(m), 0);
    EXPECT_LT(field_error(m, u, [](const DPoint3& q) { return 1 + 2 * q.x + 3 * q.y; }), 1e-13);
    // A cell that is its own image splits nothing.
    RefineMesh self;
    make_triangles(self, {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}}, {{1, 2, 3}});
    self.resolve_nabors2();
    self.nabor(1, 1) = -1; // across its longest side
    EXPECT_EQ(CoreRefine::subdivide2(self, 1, true), 0);
    EXPECT_EQ(self.ncells, 1);
}

TEST_F(PeriodicStrip, MergingUndoesBothSidesOrNeither) {
    split_left();
    // One image half above the limit: neither side merges.
    for (int c = 1; c <= m.ncells; c++)
        if (m.nodecells[7].find(c) && m.which_node(c, 4)) m.measure[c] = 5;
    for (int c = 1; c <= m.ncells; c++)
        EXPECT_EQ(CompRefine_2d::merge_cell2(m, c, 1), 0) << c;
    EXPECT_EQ(m.deadcells, 0);
    m.measure.fill(0);
    const int left = m.nodecells[6].elem[1];
    EXPECT_EQ(CompRefine_2d::merge_cell2(m, left, 1), 2);
    EXPECT_EQ(m.deadcells, 2);
    EXPECT_EQ(m.deadnodes, 2);
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, 4);
    EXPECT_EQ(m.nnodes, 5);
    expect_linked();
    EXPECT_EQ(m.check_mesh("periodic merge", 319), nullptr);
    EXPECT_LT(field_error(m, u, [](const DPoint3& q) { return 1 + 2 * q.x + 3 * q.y; }), 1e-13);
}

TEST(PeriodicImage, ABadlyShapedImageHalfIsSplitAgain) {
    Strip s;
    s.build(true);
    RefineMesh& m = s.m;
    ASSERT_EQ(m.ncells, 6);
    CoreRefine::subdivide2(m, Strip::L, true);
    // The image half (2,0) (2,1) (1.9,1.7) is split across its interior side:
    // more than the two split nodes.
    EXPECT_GT(m.nnodes, 8);
    s.expect_linked();
    EXPECT_EQ(m.check_mesh("image split again", 319), nullptr);
    EXPECT_EQ(side_pair_faults(m), 0);
    EXPECT_EQ(m.splitnest, 0);
}

TEST_F(PeriodicStrip, OneNegatedNeighbourIsAnInteriorBoundarySplit) {
    split_left();
    const int left = m.nodecells[6].elem[1];
    m.nabor(left, periodic_slot(left)) = 0;
    EXPECT_EQ(exec_error([&] { CompRefine_2d::merge_cell2(m, left, 1); }),
              "Interior boundary split");
}

} // namespace
