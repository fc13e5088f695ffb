// Compression of the core tables.
#include <random>

#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

// Removes dead cells from small and Delaunay meshes and checks that the survivors are renumbered
// without a gap and keep their corners. The random cases store corners and live bits under the old
// cell numbers, compress, then follow the remap tables to the new numbers and compare. Neighbour
// links come first, then side lists, then leg lists in 3D, so that compression has all of them to
// renumber. Hand-built squares cover a mesh with nothing dead, a dead tail, sides left without
// cells, and the history of old numbers.
struct CellSnapshot {
    std::vector<std::array<DPoint3, 4>> corners; // by old cell number
    std::vector<int> live;
};

CellSnapshot snapshot(CoreMesh& m) {
    CellSnapshot s;
    // Cell numbers start at 1, so one extra slot lets them index directly; slot 0 stays unused.
    s.corners.resize(size_t(m.ncells) + 1);
    s.live.resize(size_t(m.ncells) + 1);
    for (int c = 1; c <= m.ncells; c++) {
        s.live[size_t(c)] = m.cellflags[c] & 1;
        // A dead cell keeps zeroed corners, which the comparison never reads because it skips
        // cells that are not live.
        if (!s.live[size_t(c)]) continue;
        for (int k = 1; k <= m.vertices; k++)
            s.corners[size_t(c)][size_t(k - 1)] = m.pos[m.nodix(c, k)];
    }
    return s;
}

// Expunges 30% of the cells at random, compresses, and checks the result
// against the tables as they were.
void expunge_and_compress(TestMesh& m, int flags) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0, 1);
    for (int c = 1; c <= m.ncells; c++)
        if (u(rng) < 0.3) m.expunge(c);
    // Taken after the random removal but before compression, since the old numbers mean nothing in
    // the mesh afterwards.
    const CellSnapshot before = snapshot(m);
    const double area = live_measure(m);
    const int old_cells = m.ncells;
    const int live = [&] {
        int n = 0;
        for (int c = 1; c <= m.ncells; c++)
            n += m.cellflags[c] & 1;
        return n;
    }();
    EXPECT_TRUE(m.mesh_compress(0, false));
    EXPECT_EQ(m.ncells, live);
    EXPECT_EQ(m.deadcells + m.deadnodes + m.deadsides + m.deadlegs, 0);
    EXPECT_EQ(m.check_mesh("compressed", flags), nullptr);
    EXPECT_NEAR(live_measure(m), area, 1e-12 * std::abs(area));
    // The remap tables send each surviving cell to a cell with the same corners,
    // in ascending order, and every dropped one to 0.
    ASSERT_EQ(m.cellremap.length(), old_cells);
    // Survivors must be numbered consecutively in their old order. If cells 1, 3 and 4 of four are
    // live, the table reads 1, 0, 2, 3. The check on the new number is an ASSERT because that
    // number indexes the mesh just below.
    int last = 0;
    for (int c = 1; c <= old_cells; c++) {
        const int to = m.cellremap[c];
        if (!before.live[size_t(c)]) {
            EXPECT_EQ(to, 0);
            continue;
        }
        ASSERT_EQ(to, last + 1);
        last = to;
        for (int k = 1; k <= m.vertices; k++) {
            const DPoint3& p = m.pos[m.nodix(to, k)];
            const DPoint3& q = before.corners[size_t(c)][size_t(k - 1)];
            // Exact comparison: compression may move coordinates but not recompute them.
            EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z);
        }
    }
    // Nodes may only move down or stay; a dropped node, mapped to 0, passes as well.
    for (int n = 1; n <= m.noderemap.length(); n++)
        EXPECT_LE(m.noderemap[n], n);
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= m.vertices; k++)
            EXPECT_TRUE(m.nabor(c, k) >= 0 && m.nabor(c, k) <= m.ncells);
}

TEST(MeshCompress, ExpungedTriangulation) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors2();
    m.build_side_lists(true);
    expunge_and_compress(m, 1 | 2 | 8 | 16);
    // The side tables describe the smaller mesh: each side is held by its cells.
    EXPECT_EQ(m.sideremap.length() > m.nsides, true);
}

TEST(MeshCompress, ExpungedTetrahedralisation) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    expunge_and_compress(m, 1 | 2 | 4 | 8 | 16);
    // The fixture's header holds the leg count of the full mesh, so removing cells must leave
    // strictly fewer.
    EXPECT_LT(m.nlegs, f.head[2]);
}

TEST(MeshCompress, NothingDeadMovesNothing) {
    TestMesh m;
    make_square(m, 2);
    m.resolve_nabors2();
    m.build_side_lists(false);
    // The result is false when nothing moves, yet the remap tables are still filled, as the
    // identity.
    EXPECT_FALSE(m.mesh_compress(0, false));
    for (int c = 1; c <= m.ncells; c++)
        EXPECT_EQ(m.cellremap[c], c);
    for (int n = 1; n <= m.nnodes; n++)
        EXPECT_EQ(m.noderemap[n], n);
    for (int s = 1; s <= m.nsides; s++)
        EXPECT_EQ(m.sideremap[s], s);
    EXPECT_FALSE(m.leg_compress());
    EXPECT_EQ(m.legremap.length(), 0);
}

TEST(MeshCompress, DeadTailAndPeriodicLinks) {
    TestMesh m;
    make_square(m, 2); // 8 cells
    m.resolve_nabors2();
    // Cell 1 has a periodic partner, cell 8, which is removed.
    ASSERT_EQ(m.nabor(1, 3), 0);
    ASSERT_EQ(m.nabor(8, 1), 0);
    // A periodic link is stored as the negated number of the partner cell.
    m.nabor(1, 3) = -8;
    m.nabor(8, 1) = -1;
    m.expunge(8);
    m.expunge(7);
    uint8_t marks[2] = {1, 1};
    m.bc_built_marks[0] = &marks[0];
    m.bc_built_marks[1] = &marks[1];
    // False although the count falls from 8 to 6: the dead cells are the last two, so no survivor
    // changes its number.
    EXPECT_FALSE(m.cell_compress(0, false));
    EXPECT_EQ(m.ncells, 6);
    EXPECT_EQ(m.nabor(1, 3), 0);
    EXPECT_EQ(m.cellflags.length(), 6);
    m.mesh_compress(0, false);
    EXPECT_EQ(marks[0] + marks[1], 0);
    EXPECT_EQ(m.check_mesh("tail", 17), nullptr);
}

TEST(MeshCompress, SideWithoutCellsIsDropped) {
    TestMesh m;
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    // Two triangles have six sides, and the diagonal they share counts once.
    EXPECT_EQ(m.nsides, 5);
    // Delete cell 2 alone: its outer sides stay live without cells until the
    // cell compression drops them.
    for (int k = 1; k <= 3; k++)
        m.nodecells[m.nodix(2, k)].remove_value(2);
    m.delete_cell(2);
    m.mesh_compress(0, false);
    EXPECT_EQ(m.ncells, 1);
    // Of the five sides, the two outer ones of cell 2 go; the diagonal stays because cell 1 still
    // holds it.
    EXPECT_EQ(m.nsides, 3);
    EXPECT_EQ(m.check_mesh("one", 1 | 2 | 16), nullptr);
}

TEST(MeshCompress, HistoryRecordsOldNumbers) {
    TestMesh m;
    m.keephistory = 1;
    make_square(m, 1);
    m.expunge(1);
    m.mesh_compress(0, false);
    ASSERT_EQ(m.ncells, 1);
    ASSERT_EQ(m.cell_history[1].length(), 1);
    // Old cell 2 moves into slot 1 and its history keeps the number it had before.
    EXPECT_EQ(m.cell_history[1][1], 2);
}

} // namespace
