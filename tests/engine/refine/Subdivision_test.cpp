// Conforming subdivision: the side choice, two-dimensional bisection with its
// neighbour recursion, the one-dimensional split and the dispatch.
#include <cmath>

#include <gtest/gtest.h>

#include "refine/CoreRefine.h"
#include "support/RefineFixtures.h"

namespace {

TEST(ChooseSplitSide, LongestAllowedOrPreferredSide) {
    struct Case {
        const char* name;
        std::vector<DPoint3> corners;
        int boundary;  // side of cell 1 with a boundary id (0: none)
        int bulge;     // curved side of cell 1 (0: none)
        bool negated;  // the neighbour across side 3 stored as a periodic image
        int preferred; // 0 or 2, the cell across side 3
        bool any_side;
        int expected;
    };
    // Sides 2 and 3 of equal length, longer than side 1.
    const std::vector<DPoint3> isosceles = {{2, 4, 0}, {0, 0, 0}, {4, 0, 0}};
    const std::vector<DPoint3> long_third = {{2, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    const std::vector<DPoint3> long_first = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    // Side 1 longest, sides 2 and 3 longer than 0.8 of it.
    const std::vector<DPoint3> near = {{0, 0, 0}, {1, 0, 0}, {0.3, 0.9, 0}};
    const Case cases[] = {
        {"equal sides: the first", isosceles, 0, 0, false, 0, true, 2},
        {"the longest side", long_third, 0, 0, false, 0, true, 3},
        {"a boundary side when allowed", long_first, 1, 0, false, 0, true, 1},
        {"an excluded longest side first holds the maximum", long_first, 1, 0, false, 0, false, 0},
        {"an excluded longest side last leaves the earlier", long_third, 3, 0, false, 0, false, 2},
        {"the preferred neighbour's side above 0.8", near, 0, 0, false, 2, true, 3},
        {"without preference the longest", near, 0, 0, false, 0, true, 1},
        {"a periodic neighbour's side even on the boundary", near, 3, 0, true, 2, false, 3},
        {"a curved side counts its bulge", isosceles, 0, 3, false, 0, true, 3},
    };
    for (const Case& c : cases) {
        TestMesh m;
        std::vector<DPoint3> pts = c.corners;
        // The neighbour across side 3 (nodes 1-2), mirrored below it.
        const DPoint3 &a = pts[0], &b = pts[1], &d = pts[2];
        const double tx = b.x - a.x, ty = b.y - a.y, t2 = tx * tx + ty * ty;
        const double s = ((d.x - a.x) * tx + (d.y - a.y) * ty) / t2;
        pts.push_back({2 * (a.x + s * tx) - d.x, 2 * (a.y + s * ty) - d.y, 0});
        make_triangles(m, pts, {{1, 2, 3}, {2, 1, 4}}, 2, c.bulge ? 2 : 1);
        m.resolve_nabors2();
        m.build_side_lists(false);
        ASSERT_EQ(m.nabor(1, 3), 2) << c.name;
        if (c.boundary) m.sbdid[m.sidix(1, c.boundary)] = 1;
        if (c.negated) m.nabor(1, 3) = -2;
        if (c.bulge) {
            m.cellflags[1] |= mesh_flag::curved;
            m.bulge[m.sidix(1, c.bulge)] = {0.05, 0.05, 0};
        }
        EXPECT_EQ(CoreRefine::choose_split_side(m, 1, c.preferred, c.any_side), c.expected)
            << c.name;
    }
}

TEST(Subdivide2, AnAgreeingNeighbourSplitsWithTheCell) {
    // Two flat triangles whose longest side is the base they share.
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {4, 0, 0}, {2, 1, 0}, {2, -1, 0}}, {{1, 2, 3}, {2, 1, 4}});
    m.resolve_nabors2();
    m.build_side_lists(false);
    ASSERT_EQ(m.nabor(1, 3), 2);
    const int p = CoreRefine::subdivide2(m, 1, true);
    EXPECT_EQ(m.nnodes, 5);
    EXPECT_EQ(m.ncells, 4);
    EXPECT_DOUBLE_EQ(m.pos[p].x, 2);
    EXPECT_DOUBLE_EQ(m.pos[p].y, 0);
    EXPECT_EQ(m.splitnest, 0);
    EXPECT_EQ(m.check_mesh("agree", 1 | 2 | 8 | 16), nullptr);
}

TEST(Subdivide2, ANeighbourPreferringAnotherSideSplitsFirst) {
    // a is flat below the base (0,0)-(2,0); d above it has a much longer side.
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {2, 0, 0}, {1, -0.3, 0}, {3, 3, 0}}, {{1, 3, 2}, {1, 2, 4}});
    m.resolve_nabors2();
    m.build_side_lists(false);
    const double area = live_measure(m);
    const int p = CoreRefine::subdivide2(m, 1, true);
    // d's long side (0,0)-(3,3) first, then the base of a and d's half.
    EXPECT_EQ(m.nnodes, 6);
    EXPECT_EQ(m.ncells, 5);
    EXPECT_DOUBLE_EQ(m.pos[5].x, 1.5);
    EXPECT_DOUBLE_EQ(m.pos[5].y, 1.5);
    EXPECT_EQ(p, 6);
    EXPECT_DOUBLE_EQ(m.pos[6].x, 1);
    EXPECT_DOUBLE_EQ(m.pos[6].y, 0);
    EXPECT_NEAR(live_measure(m), area, 1e-14);
    EXPECT_EQ(m.check_mesh("recurse", 1 | 2 | 8 | 16), nullptr);
    // Without boundary sides d cannot split first: a and d split their base.
    TestMesh n;
    make_triangles(n, {{0, 0, 0}, {2, 0, 0}, {1, -0.3, 0}, {3, 3, 0}}, {{1, 3, 2}, {1, 2, 4}});
    n.resolve_nabors2();
    n.build_side_lists(false);
    for (int s = 1; s <= n.nsides; s++)
        if (n.sidecells(s, 2) == 0) n.sbdid[s] = 1;
    CoreRefine::subdivide2(n, 1, false);
    EXPECT_EQ(n.nnodes, 5);
    EXPECT_DOUBLE_EQ(n.pos[5].x, 1);
    EXPECT_EQ(n.check_mesh("recurse", 1 | 2 | 8 | 16), nullptr);
}

TEST(Subdivide1, HalvesASegmentBetweenItsNeighbours) {
    TestMesh m;
    BasisTable::build();
    m.set_element(1, 1, 1);
    for (double x : {0.0, 1.0, 3.0})
        m.new_node({x, 0, 0}, 0);
    m.new_segment(1, 2, 4);
    m.new_segment(2, 3, 4);
    m.nodekind[1] = m.nodekind[3] = 1;
    m.resolve_nabors1();
    m.cellflags[2] |= mesh_flag::boundary;
    const int p = CoreRefine::subdivide_cell(m, 2);
    EXPECT_DOUBLE_EQ(m.pos[p].x, 2);
    EXPECT_EQ(m.nodekind[p], 2);
    EXPECT_EQ(m.nbdid[p], 4);
    EXPECT_EQ(m.nodix(2, 2), p);
    EXPECT_EQ(m.nodix(3, 1), p);
    EXPECT_EQ(m.nodix(3, 2), 3);
    EXPECT_EQ(m.nabor(2, 1), 3);
    EXPECT_EQ(m.nabor(3, 2), 2);
    EXPECT_EQ(m.cellreg[3], 4);
    // The boundary bit follows the joint end.
    EXPECT_FALSE(m.cellflags[2] & mesh_flag::boundary);
    EXPECT_TRUE(m.cellflags[3] & mesh_flag::boundary);
    EXPECT_EQ(m.check_mesh("1d", 1 | 16), nullptr);

    TestMesh none;
    EXPECT_EQ(exec_error([&] { CoreRefine::subdivide_cell(none, 1); }), "BAD BASIS");
}

} // namespace
