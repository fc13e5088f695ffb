// Queries and local edits of the mesh topology.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

double centroid_angle(CoreMesh& m, int c, int n) {
    double x = 0, y = 0;
    for (int k = 1; k <= 3; k++) {
        x += m.pos[m.nodix(c, k)].x / 3;
        y += m.pos[m.nodix(c, k)].y / 3;
    }
    return std::atan2(y - m.pos[n].y, x - m.pos[n].x);
}

// Square of 2 x 2 quads: node 5 is the centre, node 1 a corner, node 2 the
// middle of the bottom side.
TEST(MeshQueries, OrderNodeCellsWalksAroundTheNode) {
    TestMesh m;
    make_square(m, 2);
    m.resolve_nabors2();
    const int first = m.order_nodecells(5);
    const LVector& ring = m.nodecells[5];
    ASSERT_EQ(ring.length(), 6);
    EXPECT_EQ(first, ring[1]);
    // Successive cells turn counter-clockwise around the node.
    for (int i = 1; i <= 6; i++) {
        double step = centroid_angle(m, ring[i % 6 + 1], 5) - centroid_angle(m, ring[i], 5);
        if (step > M_PI) step -= 2 * M_PI;
        if (step < -M_PI) step += 2 * M_PI;
        EXPECT_GT(step, 0) << i;
    }
    // A boundary node: 0, starting at the cell whose previous side is boundary.
    EXPECT_EQ(m.order_nodecells(2), 0);
    const LVector& fan = m.nodecells[2];
    ASSERT_EQ(fan.length(), 3);
    EXPECT_LT(centroid_angle(m, fan[1], 2), centroid_angle(m, fan[2], 2));
    EXPECT_LT(centroid_angle(m, fan[2], 2), centroid_angle(m, fan[3], 2));
    EXPECT_EQ(m.common_cell(0, 5), 0);
    EXPECT_EQ(m.common_cell3(1, 2, 5), 1);
}

TEST(MeshQueries, BrokenFans) {
    // Two triangles touching only at node 1 (a bow tie).
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
                   {{1, 2, 3}, {1, 4, 5}});
    m.resolve_nabors2();
    LVector before;
    before.copy(m.nodecells[1]);
    EXPECT_EQ(m.order_nodecells(1), -1);
    EXPECT_TRUE(m.nodecells[1].equals(before));
    LVector values;
    values.resize(2, 2);
    values[1] = values[2] = 1;
    EXPECT_TRUE(m.split_fan(1, values));

    // Around the centre of the square: halves are single sectors, a
    // checkerboard of quads is not.
    TestMesh s;
    make_square(s, 2);
    s.resolve_nabors2();
    LVector half, checker;
    half.resize(s.ncells, s.ncells);
    checker.resize(s.ncells, s.ncells);
    for (int c = 1; c <= s.ncells; c++) {
        double x = 0, y = 0;
        for (int k = 1; k <= 3; k++) {
            x += s.pos[s.nodix(c, k)].x;
            y += s.pos[s.nodix(c, k)].y;
        }
        half[c] = x < 1.5 ? 1 : 2;
        checker[c] = (x < 1.5) == (y < 1.5) ? 1 : 2;
    }
    EXPECT_FALSE(s.split_fan(5, half));
    EXPECT_TRUE(s.split_fan(5, checker));
}

TEST(MeshQueries, SwapDiagonal) {
    TestMesh m;
    make_square(m, 1); // (1,2,4) and (1,4,3) share 1-4
    m.resolve_nabors2();
    m.swap_side2(1, 2, 2, 3);
    // The diagonal is now 2-3; both cells keep their orientation.
    EXPECT_EQ(m.common_cells(m.orderlcells, 2, 3), 2);
    EXPECT_EQ(m.common_cells(m.orderlcells, 1, 4), 0);
    CellContext cx;
    EXPECT_DOUBLE_EQ(m.cell_measure(1, cx), 0.5);
    EXPECT_DOUBLE_EQ(m.cell_measure(2, cx), 0.5);
    EXPECT_EQ(m.check_mesh("swap", 1 | 8 | 16), nullptr);
}

TEST(MeshQueries, MergeNodesCollapsesALeg) {
    TestMesh m;
    make_square(m, 2);
    m.resolve_nabors2();
    LVector cells, common;
    EXPECT_EQ(m.merge_nodes(1, 5, cells, common), 1);
    EXPECT_EQ(common.length(), 2);
    for (int i = 1; i <= common.length(); i++)
        m.delete_cell(common[i]);
    EXPECT_EQ(m.deadnodes, 1);
    EXPECT_NEAR(live_measure(m), 1.0, 1e-15);
    EXPECT_EQ(m.check_mesh("merge", 1 | 8 | 16), nullptr);
    m.mesh_compress(0, false);
    EXPECT_EQ(m.resolve_nabors2(), 8);
}

TEST(MeshQueries, MergePairRemovesABoundaryNode) {
    // p = 4 on the boundary r-q, in cells e = (p, r, g) and a = (p, g, q); f
    // lies across r-g.
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, -1, 0}, {2, 0, 0}, {1, 0, 0}, {0, -1, 0}},
                   {{4, 1, 2}, {4, 2, 3}, {1, 5, 2}});
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.merge_pair2(4);
    EXPECT_EQ(m.cellflags[1] & 1, 0);
    EXPECT_EQ(m.nodeflags[4] & 1, 0);
    // f, across r-g, now neighbours a.
    EXPECT_NE(m.which_nabor(3, 2), 0);
    EXPECT_EQ(m.which_nabor(3, 1), 0);
    CellContext cx;
    EXPECT_DOUBLE_EQ(m.cell_measure(2, cx), 1.0);
    m.mesh_compress(0, false);
    EXPECT_EQ(m.ncells, 2);
    EXPECT_EQ(m.check_mesh("pair", 1 | 2 | 8 | 16), nullptr);
}

TEST(MeshQueries, SlotsAndSides) {
    TestMesh m;
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    // Cell 1 is (1,2,4).
    struct Case {
        int a, b, side, oriented;
    };
    const Case cases[] = {{2, 4, 1, 1}, {4, 2, 1, 0}, {4, 1, 2, 2},
                          {1, 2, 3, 3}, {2, 1, 3, 0}, {1, 3, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(m.side_slot(1, c.a, c.b), c.side) << c.a << c.b;
        EXPECT_EQ(m.oriented_side_slot(1, c.a, c.b), c.oriented) << c.a << c.b;
    }
    EXPECT_EQ(m.which_node(1, 4), 3);
    EXPECT_EQ(m.which_nabor(1, 2), 2);
    EXPECT_EQ(m.which_node(0, 1), 0);
    EXPECT_EQ(m.side_of_node_pair(1, 4, 1), m.sidix(1, 2));
    int a = 0, b = 0;
    EXPECT_EQ(m.side_owner_nodes(m.sidix(2, 3), a, b), 1);
    EXPECT_EQ(a * 10 + b, 41);
    const DPoint3 P = {1, 1, 0}, Q = {1, 0, 0};
    EXPECT_EQ(m.side_at_points(1, P, Q, 1e-6), 1);
    EXPECT_EQ(m.side_at_points(1, Q, P, 1e-6), 1);
    EXPECT_EQ(m.side_at_points(1, P, P, 1e-6), 0);
    LVector sides;
    m.node_sides(sides, 1, nullptr);
    EXPECT_EQ(sides.length(), 3);
    m.sidekind[m.sidix(1, 3)] = 2;
    m.sbdid[m.sidix(1, 3)] = 7;
    EXPECT_EQ(m.next_edge_side(1, 7, 0), m.sidix(1, 3));
    EXPECT_EQ(m.next_edge_side(1, 7, m.sidix(1, 3)), 0);
}

TEST(MeshQueries, ChainAndKindNodes) {
    TestMesh m;
    make_square(m, 2);
    LVector chain;
    for (int n : {1, 9, 3, 2, 6})
        chain.push(n);
    EXPECT_TRUE(m.chain_nodes(chain, 2));
    ASSERT_EQ(chain.length(), 5);
    EXPECT_EQ(chain[1], 1);
    EXPECT_EQ(chain[2], 2);
    EXPECT_EQ(chain[3], 3);
    LVector bad;
    for (int n : {1, 9})
        bad.push(n);
    EXPECT_FALSE(m.chain_nodes(bad, 9));

    const DPoint3 tol = {0.5, 0.5, 0.5};
    const int e = m.make_edge_node({5, 5, 0}, 3, tol, 0);
    EXPECT_EQ(m.nodekind[e], 2);
    EXPECT_EQ(m.nbdid[e], 3);
    EXPECT_EQ(m.make_edge_node({5.25, 5, 0}, 3, tol, 0), e);
    EXPECT_NE(m.make_edge_node({5.5, 5, 0}, 3, tol, 0), e);
    EXPECT_NE(m.make_edge_node({5, 5, 0}, 4, tol, 0), e);
    EXPECT_NE(m.make_joint_node({5, 5, 0}, 3, tol, 0), e);
    m.set_image_pair(1, 3);
    EXPECT_TRUE(m.are_images(3, 1));
    EXPECT_FALSE(m.are_images(1, 2));
    m.mesh_bounds();
    EXPECT_EQ(m.bounds[1].x, 5.5);
    EXPECT_EQ(m.bounds[0].y, 0);
}

TEST(MeshQueries, CutTest) {
    const double plane[5] = {0, 0, 1, 0, 1};
    const DPoint3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    EXPECT_TRUE(CoreMesh::cut_test(a, b, c, {0.2, 0.2, 0}, plane, 0.1));
    EXPECT_FALSE(CoreMesh::cut_test(a, b, c, {0.8, 0.8, 0}, plane, 0.1));
    // Within the tolerance outside the edge a-b.
    EXPECT_TRUE(CoreMesh::cut_test(a, b, c, {0.5, -0.005, 0}, plane, 0.1));
}

// The cells shared by two or three nodes' lists: the distinct entries of the
// first list found on the others, in the first list's order (the single
// shared cell: the first of them), for lists with repeats and many values
// whose hashed bits coincide.
TEST(MeshQueries, CommonCellsOfArbitraryLists) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
    std::mt19937 rng(61);
    auto reference = [](const std::vector<int>& a, const std::vector<std::vector<int>>& others) {
        std::vector<int> out;
        for (int e : a) {
            bool all = std::find(out.begin(), out.end(), e) == out.end();
            for (const auto& o : others)
                all = all && std::find(o.begin(), o.end(), e) != o.end();
            if (all) out.push_back(e);
        }
        return out;
    };
    LVector got;
    for (int trial = 0; trial < 400; trial++) {
        std::vector<int> lists[3];
        const int range = trial % 2 ? 40 : 400;
        for (int n = 1; n <= 3; n++) {
            LVector& list = m.nodecells[n];
            list.resize(0, list.capacity());
            const int len = int(rng() % 40);
            for (int i = 0; i < len; i++) {
                const int v = 1 + int(rng() % unsigned(range));
                list.push(v);
                lists[n - 1].push_back(v);
            }
        }
        auto expect = [&](int count, const std::vector<int>& want, const char* what) {
            ASSERT_EQ(count, int(want.size())) << what << " trial " << trial;
            for (int i = 0; i < count; i++)
                EXPECT_EQ(got[i + 1], want[size_t(i)]) << what << " trial " << trial << " " << i;
        };
        expect(m.common_cells(got, 1, 2), reference(lists[0], {lists[1]}), "pair");
        expect(m.common_cells3(got, 1, 2, 3), reference(lists[0], {lists[1], lists[2]}), "triple");
        expect(m.common_cells3(got, 3, 1, 2), reference(lists[2], {lists[0], lists[1]}),
               "triple from the third");
        // The single shared cell is the first of the shared ones, 0 for none.
        const std::vector<int> pair = reference(lists[1], {lists[2]}),
                               triple = reference(lists[2], {lists[1], lists[0]});
        EXPECT_EQ(m.common_cell(2, 3), pair.empty() ? 0 : pair[0]) << trial;
        EXPECT_EQ(m.common_cell3(3, 2, 1), triple.empty() ? 0 : triple[0]) << trial;
    }
    EXPECT_EQ(m.common_cells3(got, 1, 0, 2), 0);
}

} // namespace
