// Neighbour resolution, the side and leg builds and the link primitives.
#include <gtest/gtest.h>

#include "support/MeshFixtures.h"
#include "support/TestUtil.h"

namespace {

// Resolves neighbour links, builds sides and legs from them, and compares the results with
// independent Delaunay tables or with small meshes worked out by hand. Links must be in place
// before the side build, which reads them to decide which cells share a side. In a link table a
// positive entry is a neighbour, 0 means none and a negative one is a periodic partner. Slot k of
// a triangle or tetrahedron belongs to the side opposite its node k. Bad topology shows up as an
// error, a recorded question or a link left at 0, depending on the routine.
TEST(MeshNabors, TriangulationMatchesIndependentNeighbourTable) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestMesh m;
    load_delaunay(m, f);
    const int hull = m.resolve_nabors2();
    EXPECT_EQ(hull, f.head[3]);
    EXPECT_TRUE(m.validnabors);
    // Differences are counted and checked once, so a broken table gives one failure instead of one
    // per slot. The fixture's rows start at 0, the mesh's cells at 1.
    int mismatches = 0;
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 3; k++)
            mismatches += m.nabor(c, k) != f.nabors[size_t(c - 1)][size_t(k - 1)];
    EXPECT_EQ(mismatches, 0);
    m.build_side_lists(true);
    EXPECT_EQ(m.nsides, f.head[2]);
    // Euler's formula for a triangulated disc, without the outer face. Two triangles sharing a
    // side give 4 - 5 + 2 = 1.
    EXPECT_EQ(m.nnodes - m.nsides + m.ncells, 1);
    // Every side appears in exactly the cells the neighbour table pairs.
    int boundary = 0;
    // A side with a single cell has 0 in its second slot, so these sides must be as many as the
    // unlinked slots counted above.
    for (int s = 1; s <= m.nsides; s++)
        boundary += m.sidecells(s, 2) == 0;
    EXPECT_EQ(boundary, hull);
    EXPECT_EQ(m.check_mesh("delaunay", 1 | 2 | 8 | 16 | 32), nullptr);
}

TEST(MeshNabors, TetrahedralisationMatchesIndependentTables) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors3(0);
    EXPECT_TRUE(m.validnabors);
    int mismatches = 0;
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 4; k++)
            mismatches += m.nabor(c, k) != f.nabors[size_t(c - 1)][size_t(k - 1)];
    EXPECT_EQ(mismatches, 0);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    EXPECT_EQ(m.nsides, f.head[3]);
    EXPECT_EQ(m.nlegs, f.head[2]);
    // Euler's formula for a solid ball of tetrahedra; a single one gives 4 - 6 + 4 - 1 = 1.
    EXPECT_EQ(m.nnodes - m.nlegs + m.nsides - m.ncells, 1);
    EXPECT_EQ(m.check_mesh("delaunay3", 1 | 2 | 4 | 8 | 16 | 32), nullptr);
    // A leg's reference node is one of its ends, and its cell list is ascending.
    for (int l = 1; l <= m.nlegs; l++) {
        int a = 0, b = 0;
        ASSERT_GT(m.leg_end_nodes(l, a, b), 0);
        EXPECT_TRUE(m.lrefnode[l] == a || m.lrefnode[l] == b);
        const LVector& cells = m.legcells[l];
        // Strictly ascending order also rules out a cell listed twice.
        for (int i = 2; i <= cells.length(); i++)
            EXPECT_LT(cells[i - 1], cells[i]);
    }
}

TEST(MeshNabors, ResolutionOfARegionOnlyTouchesItsCells) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    TestMesh m;
    load_delaunay(m, f);
    for (int c = 1; c <= m.ncells; c++)
        m.cellreg[c] = c % 2 + 1;
    // A value no link can take here, so a slot never written differs from one written as 0.
    m.nabor.fill(-7);
    m.resolve_nabors3(2);
    // Only part of the mesh is resolved, so the links must not be marked valid as a whole.
    EXPECT_FALSE(m.validnabors);
    // A cell of the other region gets only its links to the region's cells.
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 4; k++) {
            const int g = f.nabors[size_t(c - 1)][size_t(k - 1)];
            // Links are written on both sides of a pair. A region 2 cell gets all its slots, with
            // 0 on the boundary; a region 1 cell gets only the slots that face region 2, and the
            // rest keep -7.
            const bool linked = m.cellreg[c] == 2 || (g > 0 && m.cellreg[g] == 2);
            EXPECT_EQ(m.nabor(c, k), linked ? g : -7) << c << " " << k;
        }
}

// Folded pair, degenerate cell, and the zero count including dead cells.
TEST(MeshNabors, UnmatchedAndDegenerateTriangles) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> tris;
        int cells_after;
        int zeros;
    };
    const std::vector<DPoint3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Two triangles have six slots. A matched pair fills two and leaves 4 zeros. Cells that run
    // along the shared side in the same direction are not paired, so all 6 stay zero.
    const Case cases[] = {
        {"conforming pair", {{1, 2, 3}, {2, 4, 3}}, 2, 4},
        {"same orientation on the shared side", {{1, 2, 3}, {2, 3, 4}}, 2, 6},
        {"repeated node is removed", {{1, 2, 2}, {1, 2, 3}, {2, 4, 3}}, 2, 4},
    };
    for (const Case& c : cases) {
        TestMesh m;
        make_triangles(m, pts, c.tris);
        EXPECT_EQ(m.resolve_nabors2(), c.zeros) << c.name;
        // Checked after the resolution, because that is the step that drops the cell with a
        // repeated node.
        EXPECT_EQ(m.ncells, c.cells_after) << c.name;
    }
    // A dead cell without compression counts its three zero slots.
    TestMesh m;
    make_triangles(m, pts, {{1, 2, 3}, {2, 4, 3}, {1, 2, 4}});
    m.expunge(3);
    EXPECT_EQ(m.resolve_nabors2(), 4 + 3);
}

TEST(MeshNabors, ThreeTrianglesOnOneSidePairInNodeListOrder) {
    // A = (1,2,3) holds 1-2, B = (2,1,4) and C = (2,1,5) hold it reversed.
    // Pairs are taken in the order of node 2's cell list (A, B, C): (A, B)
    // then (A, C), the later pair overwriting A's entry.
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.6, -0.5, 0}},
                   {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
    m.resolve_nabors2();
    // The links end up one-sided: cell 1 names cell 3, while cell 2 still names cell 1.
    EXPECT_EQ(m.nabor(1, 3), 3);
    EXPECT_EQ(m.nabor(2, 3), 1);
    EXPECT_EQ(m.nabor(3, 3), 1);
    // The same pairing node by node.
    TestMesh ref;
    make_triangles(ref, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.6, -0.5, 0}},
                   {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
    // Nodes are taken in ascending order, since with three cells on a side the last pair written
    // decides the result.
    for (int n = 1; n <= ref.nnodes; n++)
        ref.naborize2(n);
    for (int c = 1; c <= 3; c++)
        for (int k = 1; k <= 3; k++)
            EXPECT_EQ(m.nabor(c, k), ref.nabor(c, k)) << c << k;
}

TEST(MeshNabors, OneDimensionalLinks) {
    TestMesh m;
    BasisTable::build();
    m.set_element(1, 1, 1);
    for (int i = 0; i < 4; i++)
        m.new_node({double(i), 0, 0}, 0);
    m.new_segment(1, 2, 1);
    m.new_segment(2, 3, 1);
    m.new_segment(3, 4, 1);
    m.resolve_nabors1();
    // Slot 1 holds the link across a segment's second node and slot 2 the one across its first.
    // Segments (1,2) and (2,3) meet at node 2, which is slot 1 of the former and slot 2 of the
    // latter.
    EXPECT_EQ(m.nabor(1, 1), 2);
    EXPECT_EQ(m.nabor(2, 2), 1);
    EXPECT_EQ(m.nabor(2, 1), 3);
    EXPECT_EQ(m.nabor(3, 2), 2);
    EXPECT_EQ(m.nabor(1, 2), 0);
    // A segment's side k is its end node k: the side mask is that node's bit alone.
    EXPECT_EQ(m.side_mask(1), 0x1);
    EXPECT_EQ(m.side_mask(2), 0x2);
    // Side numbers outside 1 and 2 give an empty mask.
    EXPECT_EQ(m.side_mask(0), 0);
    EXPECT_EQ(m.side_mask(3), 0);
    // A third segment at node 2 is ignored.
    m.new_node({1, 1, 0}, 0);
    m.new_segment(2, 5, 1);
    m.resolve_nabors1();
    // Slot 1 is zero because node 5 has no other segment, slot 2 because node 2 is already taken
    // by the first two.
    EXPECT_EQ(m.nabor(4, 1), 0);
    EXPECT_EQ(m.nabor(4, 2), 0);
    // Two segments that both start at a node are not a chain.
    TestMesh bad;
    bad.set_element(1, 1, 1);
    for (int i = 0; i < 3; i++)
        bad.new_node({double(i), 0, 0}, 0);
    // Node 2 comes first in both segments, while a link needs one segment to end where the other
    // starts.
    bad.new_segment(2, 1, 1);
    bad.new_segment(2, 3, 1);
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { bad.resolve_nabors1(); }), "Bad 1D Nabors");
    EXPECT_NE(log.text().find("Bad 1D Nabors (1,2)\n"), std::string::npos);
}

TEST(MeshNabors, PeriodicNeighboursGetSidesOfTheirOwn) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 4, 3}});
    m.resolve_nabors2();
    // Both slots lie on the shared side 2-3. Replacing the resolved links by negated ones makes
    // the pair periodic, so the side build must not merge them and gives 6 sides instead of 5.
    m.nabor(1, 1) = -2;
    m.nabor(2, 2) = -1;
    m.build_side_lists(false);
    EXPECT_EQ(m.nsides, 6);
    EXPECT_NE(m.sidix(1, 1), m.sidix(2, 2));
}

TEST(MeshNabors, SideAndLegCellPrimitives) {
    TestMesh m;
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    const int s = m.nsides;
    // The last side is emptied to serve as a scratch entry for the calls below.
    m.set_sidecell(s, 0, 0);
    m.add_sidecell(s, 5);
    // Adding the same cell again changes nothing, and cell 7 is dropped further down because both
    // slots are full by then.
    m.add_sidecell(s, 5);
    m.add_sidecell(s, 6);
    m.add_sidecell(s, 7);
    EXPECT_EQ(m.sidecells(s, 1), 5);
    EXPECT_EQ(m.sidecells(s, 2), 6);
    // Replacing by 0 removes the cell, and the one in the second slot moves up so that the first
    // is never empty while the second is filled.
    EXPECT_EQ(m.fix_sidecell(s, 5, 0), 1);
    EXPECT_EQ(m.sidecells(s, 1), 6);
    EXPECT_EQ(m.sidecells(s, 2), 0);
    EXPECT_EQ(m.fix_sidecell(0, 6, 1), 0);

    // dbfix patches a negated periodic link in its stored form.
    m.nabor(1, 3) = -9;
    // The numbers are passed without a sign: 9 is found as -9 and its replacement is stored as -4.
    m.dbfix(-1, 9, 4);
    EXPECT_EQ(m.nabor(1, 3), -4);
    // Cell 0 is accepted and ignored; an error here would end the test.
    m.dbfix(0, 1, 2);
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { m.dbfix(1, 77, 3); }), "BAD NEIGHBOR PATCH");
    EXPECT_NE(log.text().find("FIX_NABOR cell 1  from 77 to 3 was("), std::string::npos);
    // The same patch that fails through dbfix passes here without an error.
    m.replace_nabor(1, 77, 3);
    // No leg lists were built for this mesh, so leg 1 does not exist.
    EXPECT_EQ(exec_error([&] { m.add_legcell(1, 2); }), "BAD LEGCELL");
    EXPECT_NE(log.text().find("ADD_LEGCELL LEG 1 CELL 2\n"), std::string::npos);
}

TEST(MeshNabors, ElementChoice) {
    // d, p and g are the arguments of set_element; u and x are the ids expected in ubasis and
    // xbasis.
    struct Case {
        int d, p, g;
        int u, x;
        bool curved;
    };
    // With g = 0 and p of 2 or 3, xbasis is the quadratic element and the mesh is curved; with g =
    // 1 it stays linear whatever p is. Degree 4 has no ubasis element, and the pointer then leads
    // to an entry whose id is no_basis.
    const Case cases[] = {
        {2, 3, 0, tri10, tri6, true},     {2, 1, 1, tri3, tri3, false},
        {3, 2, 0, tet10, tet10, true},    {1, 3, 1, line4, line2, false},
        {2, 4, 1, no_basis, tri3, false},
    };
    BasisTable::build();
    for (const Case& c : cases) {
        TestMesh m;
        m.set_element(c.d, c.p, c.g);
        EXPECT_EQ(m.ubasis->id, c.u) << c.d << c.p << c.g;
        EXPECT_EQ(m.xbasis->id, c.x) << c.d << c.p << c.g;
        EXPECT_EQ(m.lbasis->id, c.d == 1 ? line2 : c.d == 2 ? tri3 : tet4);
        EXPECT_EQ(bool(m.curved), c.curved);
        // The fourth power of the number of corners: 16, 81 and 256 for one, two and three
        // dimensions.
        EXPECT_EQ(m.crowdlimit, (c.d + 1) * (c.d + 1) * (c.d + 1) * (c.d + 1));
    }
}

} // namespace

namespace {

TEST(MeshNabors, TetrahedronFaceFailures) {
    // Base triangle 1-2-3 with apexes above (4) and below (5, 6).
    const std::vector<DPoint3> pts = {{0, 0, 0}, {1, 0, 0},  {0, 1, 0},
                                      {0, 0, 1}, {0, 0, -1}, {0.1, 0.1, -1}};
    // Expects an empty mesh: the tetrahedra refer to nodes by number, which holds only if the
    // first point becomes node 1.
    auto mesh = [&](TestMesh& m, const std::vector<std::array<int, 4>>& tets) {
        m.set_element(3, 1, 1);
        for (const DPoint3& p : pts)
            m.new_node(p, 0);
        for (const auto& t : tets)
            m.new_tetrahedron(t[0], t[1], t[2], t[3], 1);
    };
    {
        TestMesh m;
        // The second cell lists the base as 1-3-2, the reverse of the first. The base is opposite
        // each cell's fourth node, hence slot 4 in both.
        mesh(m, {{1, 2, 3, 4}, {1, 3, 2, 5}});
        m.resolve_nabors3(0);
        EXPECT_EQ(m.nabor(1, 4), 2);
        EXPECT_EQ(m.nabor(2, 4), 1);
    }
    {
        // Both hold the shared face in the same orientation.
        TestMesh m;
        mesh(m, {{1, 2, 3, 4}, {1, 2, 3, 5}});
        // Unlike in 2D, where such a pair is left unlinked, this is an error.
        EXPECT_EQ(exec_error([&] { m.resolve_nabors3(0); }), "Neighbor Failure");
    }
    {
        TestMesh m;
        mesh(m, {{1, 2, 3, 4}, {1, 3, 2, 5}, {1, 3, 2, 6}});
        ThreadLog log;
        m.resolve_nabors3(0);
        // An ASSERT, because the next line reads the first entry.
        ASSERT_FALSE(m.questions.empty());
        EXPECT_EQ(m.questions[0], "Too Many Neighbors for (1,2,3)");
        LVector work;
        // Links and questions from the full run are cleared so that what follows comes from the
        // single-cell call alone. That call records one question and leaves the overfull face
        // unlinked.
        m.nabor.fill(0);
        m.questions.clear();
        m.naborize_cell3(1, work);
        EXPECT_EQ(m.questions.size(), 1u);
        EXPECT_EQ(m.nabor(1, 4), 0);
    }
}

TEST(MeshNabors, CompressionReportsAMissingNodeCell) {
    TestMesh m;
    make_square(m, 1);
    m.expunge(1);
    // Cell 2 is about to become cell 1, and its nodes' lists must follow. With the entry missing
    // from one list there is nothing to patch there.
    m.nodecells[m.nodix(2, 3)].remove_value(2);
    m.cell_compress(0, false);
    // The missing entry is recorded once and the compression still runs to its end, leaving one
    // cell.
    ASSERT_EQ(m.questions.size(), 1u);
    EXPECT_EQ(m.questions[0], "Bad Nodecell Patch");
    EXPECT_EQ(m.ncells, 1);
}

} // namespace
