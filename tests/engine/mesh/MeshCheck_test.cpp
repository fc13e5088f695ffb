// The consistency check and its traps.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

// The unit square as two triangles: cell 1 (1,2,4), cell 2 (1,4,3), sharing
// cell 1's side 2 and cell 2's side 3.
void square(TestMesh& m) {
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
}

TEST(MeshCheck, TrapsOfDamagedTriangles) {
    struct Case {
        const char* name;
        std::function<void(TestMesh&)> damage;
        int flags;
        const char* message;          // nullptr: the check passes
        const char* logged = nullptr; // a line the log holds
    };
    const Case cases[] = {
        {"intact", [](TestMesh&) {}, 1 | 2 | 8 | 16 | 32 | 128, nullptr},
        {"neighbour does not list the cell back", [](TestMesh& m) { m.nabor(2, 3) = 0; }, 16,
         "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        {"both links cleared while the side is shared",
         [](TestMesh& m) { m.nabor(1, 2) = m.nabor(2, 3) = 0; }, 16,
         "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        {"neighbour tests off without valid neighbours",
         [](TestMesh& m) {
             m.nabor(2, 3) = 0;
             m.validnabors = 0;
         },
         16, nullptr},
        {"node lists a cell twice", [](TestMesh& m) { m.nodecells[3].push(2); }, 0,
         "Node 3 Cell 2 Listed Twice!\n\nMesh is tangled near (0,1,0)!"},
        {"node lists a cell without it", [](TestMesh& m) { m.nodecells[2].push(2); }, 0,
         "Node 2 Cell 2 Nonreciprocal!\n\nMesh is tangled near (1,0,0)!"},
        {"cell node lacks the cell", [](TestMesh& m) { m.nodecells[3].remove_value(2); }, 0,
         "Cell 2 Vertex 3 Nonreciprocal!\nMesh is tangled near (0,1,0)!"},
        {"dead vertex", [](TestMesh& m) { m.nodeflags[3] = 0; }, 0,
         "Cell 2 Live, Vertex 3 Dead!\nMesh is tangled near (0,1,0)!"},
        {"side pair holds a cell without the side", [](TestMesh& m) { m.sidecells(1, 2) = 2; }, 2,
         "1 Cells With Inconsistent Side Links!"},
        {"warped side in a straight cell", [](TestMesh& m) { m.sideflags[1] |= 64; }, 2 | 32,
         "1 Cells With Inconsistent Side Links!"},
        {"duplicate nodes",
         [](TestMesh& m) {
             m.new_node({1, 1e-9, 0}, 0);
             m.new_node({0, 1e-9, 0}, 0);
         },
         128, "Node 1 Duplicates Node 6!\nMesh is tangled near (0,0,0)!"},
        // A dead cell whose nodes still list it and that still has them
        // passes the node-cell tests, but still counts as sharing its sides.
        {"dead cell still listed at its nodes", [](TestMesh& m) { m.cellflags[2] = 0; }, 0,
         nullptr},
        {"dead listed cell across an unlinked side",
         [](TestMesh& m) {
             m.cellflags[2] = 0;
             m.nabor(1, 2) = 0;
         },
         16, "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        // The diagonal in a third cell: the last cell node 4 shares with
        // node 1 is the new one, not the linked neighbour.
        {"third cell on the diagonal",
         [](TestMesh& m) {
             m.new_triangle(4, 1, m.new_node({2, 2, 0}, 0), 1);
         },
         16, "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        {"intact with side reference nodes", [](TestMesh& m) { m.build_side_lists(true); }, 2 | 32,
         nullptr},
        {"diagonal's reference node off the diagonal",
         [](TestMesh& m) {
             m.build_side_lists(true);
             m.srefnode[m.sidix(1, 2)] = 2;
         },
         2, "1 Cells With Inconsistent Side Links!", "BAD SIDE REFNODES SIDE"},
        {"cells traversing the diagonal the same way",
         [](TestMesh& m) {
             m.build_side_lists(true);
             // Cell 2 turned clockwise: (1,3,4) holds the diagonal as 4 to 1, as cell 1 does.
             m.nodix(2, 2) = 3;
             m.nodix(2, 3) = 4;
             std::swap(m.sidix(2, 2), m.sidix(2, 3));
         },
         2, "1 Cells With Inconsistent Side Links!", "NODES(4,1)(4,1)"},
    };
    for (const Case& c : cases) {
        TestMesh m;
        square(m);
        c.damage(m);
        ThreadLog log;
        const char* r = m.check_mesh("test", c.flags);
        if (!c.message) {
            EXPECT_EQ(r, nullptr) << c.name << ": " << r;
            EXPECT_TRUE(m.questions.empty()) << c.name;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(std::string(r), c.message) << c.name;
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << ": " << log.text();
        }
        const bool asks = std::string(c.message).find("tangled") != std::string::npos;
        EXPECT_EQ(m.questions.size(), asks ? 1u : 0u) << c.name;
        if (asks) {
            EXPECT_EQ(m.trapping, 0) << c.name;
        }
    }
}

TEST(MeshCheck, InvertedCells) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1e-9, 0}},
                   {{1, 2, 3}, {2, 3, 4}});
    ThreadLog log;
    const char* r = m.check_mesh("flip", 8 | 128);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), " 1 Cells Are Inverted!\n");
    EXPECT_NE(log.text().find(" 1 Cells Are Inverted! trapping=1 areatrap=1\n"), std::string::npos);
    EXPECT_TRUE(m.questions.empty());
    // With the area trap off the count is logged, and the check ends without
    // running the duplicate-node test.
    m.areatrap = 0;
    EXPECT_EQ(m.check_mesh("flip", 8 | 128), nullptr);
    EXPECT_NE(log.text().find(" 1 Cells Are Inverted! trapping=1 areatrap=0\n"), std::string::npos);
    EXPECT_TRUE(m.questions.empty());
}

TEST(MeshCheck, EachCheckAsksAtMostOnce) {
    TestMesh m;
    square(m);
    m.new_node({1, 1e-9, 0}, 0);
    ThreadLog log;
    EXPECT_NE(m.check_mesh("dup", 128), nullptr);
    EXPECT_EQ(m.questions.size(), 1u);
    // A silenced trap returns none.
    EXPECT_EQ(m.trapdupnode(2, 5), nullptr);
    EXPECT_NE(m.check_mesh("dup", 128), nullptr);
    EXPECT_EQ(m.questions.size(), 2u);
}

TEST(MeshCheck, UnlinkedFaceOfTetrahedra) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    // The first face of cell 1 with a neighbour in the fixture's table.
    int m = 1;
    while (m <= 4 && f.nabors[0][m - 1] < 1)
        ++m;
    ASSERT_LE(m, 4);
    const int g = f.nabors[0][m - 1];
    TestMesh mesh;
    load_delaunay(mesh, f);
    mesh.resolve_nabors3(0);
    ThreadLog log;
    EXPECT_EQ(mesh.check_mesh("tets", 1 | 8 | 16), nullptr);
    // Both cells forget the face they share: neither link is wrong alone, but
    // the face's nodes still have two cells.
    mesh.nabor(1, m) = 0;
    for (int k = 1; k <= 4; k++)
        if (mesh.nabor(g, k) == 1) mesh.nabor(g, k) = 0;
    const char* r = mesh.check_mesh("tets", 16);
    ASSERT_NE(r, nullptr);
    const std::string want = "Cell 1 Nabor " + std::to_string(m) + " Nonreciprocal!\n";
    EXPECT_EQ(std::string(r).substr(0, want.size()), want) << r;
}

TEST(MeshCheck, FirstUnlinkedFaceInCellOrder) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    TestMesh mesh;
    load_delaunay(mesh, f);
    mesh.resolve_nabors3(0);
    ThreadLog log;
    ASSERT_EQ(mesh.check_mesh("tets", 16), nullptr);
    // Two inner faces forget their links on both sides, the later cells'
    // first: whichever node the check meets them from, the report names the
    // least cell of the four and its face.
    std::vector<std::pair<int, int>> cut;
    auto unlink = [&](int c) {
        for (int k = 1; k <= 4; k++) {
            const int g = mesh.nabor(c, k);
            if (g < 1) continue;
            for (int j = 1; j <= 4; j++)
                if (mesh.nabor(g, j) == c) {
                    mesh.nabor(g, j) = 0;
                    cut.push_back({g, j});
                }
            mesh.nabor(c, k) = 0;
            cut.push_back({c, k});
            return;
        }
    };
    unlink(mesh.ncells);
    unlink(mesh.ncells / 2);
    ASSERT_EQ(cut.size(), 4u);
    const auto first = *std::min_element(cut.begin(), cut.end());
    const char* r = mesh.check_mesh("tets", 16);
    ASSERT_NE(r, nullptr);
    const std::string want = "Cell " + std::to_string(first.first) + " Nabor " +
                             std::to_string(first.second) + " Nonreciprocal!\n";
    EXPECT_EQ(std::string(r).substr(0, want.size()), want) << r;
}

TEST(MeshCheck, LegLinks) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    struct Case {
        const char* name;
        std::function<void(TestMesh&)> damage;
        const char* message;
        const char* logged;
    };
    const Case cases[] = {
        {"empty leg slot", [](TestMesh& m) { m.legix(1, 3) = 0; }, " BAD CELL/LEG LINKS!",
         "CELL 1 LEG 3(0) IS EMPTY\n"},
        {"leg lists a cell that does not hold it",
         [](TestMesh& m) {
             const int l = m.legix(1, 1);
             int other = 2;
             while (m.which_leg(other, l))
                 ++other;
             m.legcells[l].push(other);
         },
         " BAD CELL/LEG LINKS!", "CELL COUNTS DON'T MATCH"},
        {"leg listed twice in a cell",
         [](TestMesh& m) {
             const int l = m.legix(5, 1);
             m.legix(5, 2) = l;
             m.legcells[m.legix(5, 2)].push(5);
         },
         " BAD CELL/LEG LINKS!", nullptr},
        {"live leg without cells", [](TestMesh& m) { m.new_leg(0, 0); }, "1 LEGS WITH BAD DATA!",
         nullptr},
    };
    for (const Case& c : cases) {
        TestMesh m;
        load_delaunay(m, f);
        m.resolve_nabors3(0);
        m.build_side_lists(false);
        m.build_leg_lists(false);
        c.damage(m);
        ThreadLog log;
        const char* r = m.check_mesh("legs", 4);
        ASSERT_NE(r, nullptr) << c.name;
        // Cells that share the damaged leg read it through its list and are
        // listed too, so only the form of the message is fixed.
        EXPECT_NE(std::string(r).find(c.message), std::string::npos) << c.name << ": " << r;
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name;
        }
    }
}

} // namespace
