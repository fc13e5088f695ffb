// Growth of the mesh tables and the entity lifecycle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/MeshFixtures.h"

namespace {

// Puts the mesh's node, cell, side and leg tables through growth, reservation, deletion, copying
// and hand-over, and reads the counts, capacities and lists back. Each test makes its own meshes,
// so no state passes between tests. Entity numbers start at 1, with 0 for none. Neighbours are
// resolved before side lists are built. Two tests hold one way of building against another: bulk
// against one-by-one cell lists, and adopted against fresh storage.
TEST(CoreMeshTables, GrowthStepDoublesOnlyPastThirtyTwoSteps) {
    TestMesh m;
    BasisTable::build();
    m.set_element(2, 1, 1);
    m.new_cell(1);
    EXPECT_EQ(m.cellcap, 16384);
    EXPECT_EQ(m.cellstep, 16384);
    // 524288 is 32 steps of 16384, the last capacity reached with the first step size.
    m.more_cells(524288, 0);
    EXPECT_EQ(m.ncells, 524288);
    EXPECT_EQ(m.cellcap, 524288);
    EXPECT_EQ(m.cellstep, 16384);
    // One cell more grows the table by the step still in force, to 33 steps of 16384, and only
    // then does the step double to 32768 for the next growth.
    m.new_cell(1);
    EXPECT_EQ(m.cellcap, 524288 + 16384);
    EXPECT_EQ(m.cellstep, 32768);
    EXPECT_EQ(m.nodix.rows, 524289);
    EXPECT_GE(m.nodix.row_capacity(), m.cellcap);
}

// more_nodes takes both numbers as lower bounds: a count or capacity under the present one leaves
// it as it is, and a larger capacity goes up to a whole step. 40000 lies between 2 and 3 steps of
// 16384, so it becomes 3 * 16384 = 49152.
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
    // One side and one leg exist as entities, but build_side_lists and build_leg_lists have not
    // run, so the tables from cells to sides and legs have no rows.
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

    // A leg can start with no cell, and the same cell given twice is listed once.
    const int a = m.new_leg(0, 0), b = m.new_leg(2, 2), c = m.new_leg(1, 2);
    EXPECT_EQ(m.legcells[a].length(), 0);
    EXPECT_EQ(m.legcells[b].length(), 1);
    EXPECT_EQ(m.legcells[c].length(), 2);

    // Bad node numbers, and cell 0 which does nothing whatever the node.
    m.new_nodecell(99, 0);
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { m.new_nodecell(99, 1); }), "BAD NODECELL");
    EXPECT_NE(log.text().find("NEW_NODECELL NODE 99 CELL 1\n"), std::string::npos);
    // Node 1 already lists cells 1 and 2, so the 0 and both 2s add nothing.
    const int list[3] = {2, 0, 2};
    m.new_nodecell(1, 3, list);
    EXPECT_EQ(m.nodecells[1].length(), 2);
    // Node 3 belongs to cell 2 alone; with node 0 there is no common cell and the answer is 0.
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
    // The tolerance is a strict bound: 1.05 lies 0.05 from node 2 and takes it with tol 0.1, while
    // 1.5 lies exactly 0.5 away and does not with tol 0.5; with tol 0 even the same point makes a
    // new node. A limit of 0 scans all nodes, a positive one only the nodes up to that number, -1
    // none.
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
        // Taking out the only cell leaves its three nodes and three sides without a cell, and they
        // die with it.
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
        // The diagonal is cell 1's side 2, so this replaces an ordinary link. Negative entries are
        // periodic links: each cell names the other by its negated number.
        m.nabor(1, 2) = -2;
        m.nabor(2, 2) = -1;
        // Node 1 drops the cell beforehand, so delete_cell must cope with a node that no longer
        // lists it.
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
    // Set in the source only, to show that the copy keeps its own 0.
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
    // A third entry is dropped: the count stays 2 and entry 2, counted from 1, still holds the
    // second add.
    f.add(6, 1, 7, 1);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.entries[2].cell1, 4);
    EXPECT_EQ(f.entries[2].side2, 2);
}

// Cells given nodes directly (no node-cell lists yet): the fan of `fan` triangles
// about node 1, then the triangles listed (node triples, 0 for none).
void fan_mesh(TestMesh& m, int fan, const std::vector<std::array<int, 3>>& extra) {
    BasisTable::build();
    m.set_element(2, 1, 1);
    m.new_node({0, 0, 0}, 0);
    // A fan of n triangles needs n + 1 rim nodes: they are nodes 2 to n + 2, 0.01 radian apart,
    // and triangle i takes nodes 1, i + 1 and i + 2.
    for (int i = 0; i <= fan; i++)
        m.new_node({std::cos(i * 0.01), std::sin(i * 0.01), 0}, 0);
    for (int i = 1; i <= fan; i++) {
        const int c = m.new_cell(1);
        m.nodix(c, 1) = 1;
        m.nodix(c, 2) = i + 1;
        m.nodix(c, 3) = i + 2;
    }
    for (const auto& t : extra) {
        const int c = m.new_cell(1);
        for (int k = 0; k < 3; k++)
            m.nodix(c, k + 1) = t[size_t(k)];
    }
}

// Appending cells in bulk lists each node's cells as new_nodecell does one by one:
// in the order given, a repeated node once, node 0 (none) skipped, a cell listed
// before not again, the crowded node the last one pushed past the limit.
TEST(CoreMeshTables, AppendedNodeCellsMatchOneByOne) {
    struct Case {
        const char* name;
        int fan;
        std::vector<std::array<int, 3>> extra;
        std::vector<int> before; // cells listed one by one first
        std::vector<int> order;  // the cells appended (empty: all, last to first)
    };
    // With a fan of 4 the extra cells are 5, (2,3,2), and 6, (1,0,4): node 2 must list cell 5
    // once, and cell 6's empty corner must list nothing. In the fan of 100, node 1 lies in 100
    // cells, which gives the crowdnode comparison below something to compare.
    const Case cases[] = {
        {"reversed", 6, {}, {}, {}},
        {"repeated node", 4, {{2, 3, 2}, {1, 0, 4}}, {}, {}},
        {"listed before", 5, {}, {2, 4}, {1, 2, 3, 4, 5}},
        {"crowded", 100, {{3, 4, 5}}, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestMesh bulk, single;
        fan_mesh(bulk, k.fan, k.extra);
        fan_mesh(single, k.fan, k.extra);
        std::vector<int> order = k.order;
        if (order.empty())
            for (int c = bulk.ncells; c >= 1; c--)
                order.push_back(c);
        for (TestMesh* m : {&bulk, &single})
            for (int c : k.before)
                for (int v = 1; v <= 3; v++)
                    m->new_nodecell(m->nodix(c, v), c);
        // The callable hands each cell to the visitor f, so the caller sets the order in which
        // cells enter the lists.
        bulk.append_nodecells([&](auto&& f) {
            for (int c : order)
                f(c);
        });
        for (int c : order)
            for (int v = 1; v <= 3; v++)
                if (single.nodix(c, v) != 0) single.new_nodecell(single.nodix(c, v), c);
        for (int n = 1; n <= single.nnodes; n++) {
            ASSERT_EQ(bulk.nodecells[n].length(), single.nodecells[n].length()) << n;
            for (int i = 1; i <= single.nodecells[n].length(); i++)
                EXPECT_EQ(bulk.nodecells[n][i], single.nodecells[n][i]) << n << "." << i;
        }
        EXPECT_EQ(bulk.crowdnode, single.crowdnode);
    }
    TestMesh m;
    // The fan of 2 has nodes 1 to 4, so cell 3 with node 9 names a node that does not exist.
    fan_mesh(m, 2, {{1, 2, 9}});
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { m.append_nodecells([](auto&& f) { f(3); }); }), "BAD NODECELL");
}

// Reserved room is taken without growing; a mesh that adopts another's storage
// rebuilds into it, table for table as a fresh mesh builds, and refuses when it is
// not empty.
TEST(CoreMeshTables, ReservedAndAdoptedStorage) {
    TestMesh m;
    BasisTable::build();
    m.set_element(2, 1, 1);
    m.reserve_cells(50000);
    m.reserve_nodes(40000);
    EXPECT_EQ(m.ncells, 0);
    EXPECT_GE(m.cellcap, 50000);
    EXPECT_GE(m.nodix.row_capacity(), 50000);
    EXPECT_GE(m.pos.capacity(), 40000);
    // 150 * 150 squares of two triangles are 45000 cells, within the reserved 50000; 65536 is
    // 50000 rounded up to four steps of 16384.
    make_square(m, 150);
    EXPECT_EQ(m.ncells, 45000);
    EXPECT_LE(m.cellcap, 65536);

    TestMesh fresh, again;
    make_square(fresh, 6);
    make_square(m, 0);
    // Taken just before the hand-over, to show below that the 6 by 6 mesh is built in these very
    // blocks.
    const int32_t* cells = m.nodix.elem;
    const DPoint3* points = m.pos.elem;
    again.adopt_storage(m);
    // The storage moves: m is left without it, and the adopting mesh gets room but no rows or
    // entries.
    EXPECT_EQ(m.nodix.elem, nullptr);
    EXPECT_EQ(m.pos.length(), 0);
    EXPECT_EQ(again.nodix.rows, 0);
    EXPECT_EQ(again.nodecells.length(), 0);
    make_square(again, 6);
    EXPECT_EQ(again.nodix.elem, cells);
    EXPECT_EQ(again.pos.elem, points);
    ASSERT_EQ(again.ncells, fresh.ncells);
    ASSERT_EQ(again.nnodes, fresh.nnodes);
    for (int c = 1; c <= fresh.ncells; c++)
        for (int v = 1; v <= 3; v++) {
            EXPECT_EQ(again.nodix(c, v), fresh.nodix(c, v));
            EXPECT_EQ(again.nabor(c, v), fresh.nabor(c, v));
        }
    for (int n = 1; n <= fresh.nnodes; n++) {
        EXPECT_EQ(again.pos[n].x, fresh.pos[n].x);
        ASSERT_EQ(again.nodecells[n].length(), fresh.nodecells[n].length());
        for (int i = 1; i <= fresh.nodecells[n].length(); i++)
            EXPECT_EQ(again.nodecells[n][i], fresh.nodecells[n][i]);
    }
    EXPECT_EQ(exec_error([&] { again.adopt_storage(fresh); }),
              "adopt_storage: the mesh is not empty");
}

} // namespace
