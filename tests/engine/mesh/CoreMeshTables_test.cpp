// Growth of the mesh tables and the entity lifecycle.
#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

TEST(CoreMeshTables, GrowthStepDoublesOnlyPastThirtyTwoSteps) {
    TestMesh m;
    BasisTable::build();
    m.set_element(2, 1, 1);
    m.new_cell(1);
    EXPECT_EQ(m.cellcap, 16384);
    EXPECT_EQ(m.cellstep, 16384);
    m.more_cells(524288, 0);
    EXPECT_EQ(m.ncells, 524288);
    EXPECT_EQ(m.cellcap, 524288);
    EXPECT_EQ(m.cellstep, 16384);
    m.new_cell(1);
    EXPECT_EQ(m.cellcap, 524288 + 16384);
    EXPECT_EQ(m.cellstep, 32768);
    EXPECT_EQ(m.nodix.rows, 524289);
    EXPECT_GE(m.nodix.row_capacity(), m.cellcap);
}

TEST(CoreMeshTables, RequestsNeverShrink) {
    struct Case {
        int n, cap;
        int count, capacity;
    };
    // Starting from 20000 nodes (capacity 32768).
    const Case cases[] = {
        {100, 0, 20000, 32768},       // fewer than the count
        {20000, 100, 20000, 32768},   // capacity below the count
        {20001, 40000, 20001, 49152}, // rounded up to whole steps
    };
    for (const Case& c : cases) {
        TestMesh m;
        m.set_element(2, 1, 1);
        m.more_nodes(20000, 0);
        EXPECT_EQ(m.nodecap, 32768);
        m.more_nodes(c.n, c.cap);
        EXPECT_EQ(m.nnodes, c.count);
        EXPECT_EQ(m.nodecap, c.capacity);
        EXPECT_EQ(m.pos.length(), c.count);
        EXPECT_EQ(m.nodecells.length(), c.count);
    }
}

TEST(CoreMeshTables, SwitchedTablesStayEmpty) {
    TestMesh m;
    make_square(m, 3);
    m.new_side(1, 0);
    m.new_leg(1, 0);
    EXPECT_EQ(m.sidix.rows, 0);
    EXPECT_EQ(m.legix.rows, 0);
    EXPECT_EQ(m.sbdid_tags.rows, 0);
    EXPECT_EQ(m.cell_history.length(), 0);
    EXPECT_EQ(m.nodescale.length(), 0);
    EXPECT_EQ(m.nodeimage.length(), 0);
    EXPECT_EQ(m.node_history.length(), 0);
    EXPECT_EQ(m.bulge.length(), 0);
    EXPECT_EQ(m.srefnode.length(), 0);
    EXPECT_EQ(m.lrefnode.length(), 0);
    // ... and the unconditional ones follow the counts.
    EXPECT_EQ(m.cellflags.length(), m.ncells);
    EXPECT_EQ(m.sideflags.length(), 1);
    EXPECT_EQ(m.legcells.length(), 1);
}

TEST(CoreMeshTables, NewEntitiesAndCellLists) {
    TestMesh m;
    make_square(m, 1);
    EXPECT_EQ(m.nodecells[1].length(), 2);
    EXPECT_EQ(m.cellflags[1], 1);
    EXPECT_EQ(m.cellreg[2], 1);
    EXPECT_DOUBLE_EQ(m.totalmeasure, 1.0);

    const int a = m.new_leg(0, 0), b = m.new_leg(2, 2), c = m.new_leg(1, 2);
    EXPECT_EQ(m.legcells[a].length(), 0);
    EXPECT_EQ(m.legcells[b].length(), 1);
    EXPECT_EQ(m.legcells[c].length(), 2);

    // Bad node numbers, and cell 0 which does nothing whatever the node.
    m.new_nodecell(99, 0);
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { m.new_nodecell(99, 1); }), "BAD NODECELL");
    EXPECT_NE(log.text().find("NEW_NODECELL NODE 99 CELL 1\n"), std::string::npos);
    const int list[3] = {2, 0, 2};
    m.new_nodecell(1, 3, list);
    EXPECT_EQ(m.nodecells[1].length(), 2);
    EXPECT_EQ(m.last_common_cell(1, 3), 2);
    EXPECT_EQ(m.last_common_cell(1, 0), 0);
}

TEST(CoreMeshTables, TetrahedronVolumeIsSigned) {
    const DPoint3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    EXPECT_DOUBLE_EQ(CoreMesh::tetra_volume(o, x, y, z), 1.0 / 6);
    EXPECT_DOUBLE_EQ(CoreMesh::tetra_volume(o, y, x, z), -1.0 / 6);
}

TEST(CoreMeshTables, MakeNodeTolerances) {
    struct Case {
        const char* name;
        DPoint3 p;
        double tol;
        int limit;
        int expect; // 0: a new node
    };
    const Case cases[] = {
        {"inside", {1.05, 2, 0}, 0.1, 0, 2},
        {"exactly tol away on one axis", {1.5, 2, 0}, 0.5, 0, 0},
        {"tol 0", {1, 2, 0}, 0, 0, 0},
        {"limit -1 skips the scan", {1, 2, 0}, 0.1, -1, 0},
        {"limit 1 does not reach node 2", {1, 2, 0}, 0.1, 1, 0},
        {"limit above the count scans all", {1, 2, 0}, 0.1, 99, 2},
    };
    for (const Case& c : cases) {
        TestMesh m;
        m.set_element(2, 1, 1);
        m.new_node({0, 0, 0}, 0);
        m.new_node({1, 2, 0}, 0);
        const int n = m.make_node(c.p, c.tol, c.limit);
        EXPECT_EQ(n, c.expect ? c.expect : 3) << c.name;
        EXPECT_EQ(m.nnodes, c.expect ? 2 : 3) << c.name;
    }
}

TEST(CoreMeshTables, DeletionAndExpunge) {
    {
        TestMesh m;
        make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
        m.resolve_nabors2();
        m.build_side_lists(false);
        m.expunge(1);
        EXPECT_EQ(m.deadnodes, 3);
        EXPECT_EQ(m.deadsides, 3);
        EXPECT_EQ(m.deadcells, 1);
        for (int k = 1; k <= 3; k++) {
            EXPECT_EQ(m.nodeflags[k] & 1, 0);
            EXPECT_EQ(m.sideflags[k] & 1, 0);
        }
    }
    {
        // A periodic link survives the deletion on both sides.
        TestMesh m;
        make_square(m, 1);
        m.resolve_nabors2();
        m.nabor(1, 2) = -2;
        m.nabor(2, 2) = -1;
        m.nodecells[1].remove_value(1);
        m.delete_cell(1);
        EXPECT_EQ(m.nabor(1, 2), -2);
        EXPECT_EQ(m.nabor(2, 2), -1);
        EXPECT_EQ(m.nodix(1, 1), 0);
        EXPECT_EQ(m.cellflags[1], 0);
        m.delete_cell(0);
        m.delete_cell(7);
        EXPECT_EQ(m.deadcells, 1);
    }
    {
        TestMesh m;
        make_square(m, 1);
        m.resolve_nabors2();
        m.build_side_lists(false);
        m.copy_side(1, 2);
        m.delete_side(2);
        EXPECT_EQ(m.sideflags[2] & 1, 0);
        EXPECT_EQ(m.sidecells(2, 1), 0);
        EXPECT_EQ(m.sidecells(2, 2), 0);
    }
}

TEST(CoreMeshTables, CopyCoreTakesTheCoreOnly) {
    TestMesh m, copy;
    make_square(m, 2);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.warpall = 1;
    copy.copy_core(m);
    EXPECT_EQ(copy.ncells, m.ncells);
    EXPECT_EQ(copy.nsides, m.nsides);
    EXPECT_EQ(copy.warpall, 0);
    EXPECT_TRUE(copy.validsides);
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 3; k++) {
            EXPECT_EQ(copy.nodix(c, k), m.nodix(c, k));
            EXPECT_EQ(copy.sidix(c, k), m.sidix(c, k));
        }
    EXPECT_EQ(copy.check_mesh("copy", 31), nullptr);
}

TEST(CoreMeshTables, FixListHoldsTwoEntries) {
    FixList f;
    f.add(1, 2, 3, 1);
    f.add(4, 3, 5, 2);
    f.add(6, 1, 7, 1);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.entries[2].cell1, 4);
    EXPECT_EQ(f.entries[2].side2, 2);
}

} // namespace
