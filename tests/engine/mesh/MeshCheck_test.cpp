// The consistency check and its traps.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ServiceThreadVector.h"
#include "support/MeshFixtures.h"
#include "support/WxTestEnv.h"

namespace {

// The unit square as two triangles: cell 1 (1,2,4), cell 2 (1,4,3), sharing
// cell 1's side 2 and cell 2's side 3.
void square(TestMesh& m) {
    // Neighbours are resolved before the side lists are built, so each case starts from a mesh
    // whose links all agree.
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
}

// Apart from the intact ones, each case changes links, lists or flags of a sound square and gives
// the check the flag bits it needs. The tests of nodes against cells run whatever the bits, so
// those cases pass 0. In the table 2 goes with the side links, 16 with the neighbours and 128 with
// duplicate nodes.
TEST(MeshCheck, TrapsOfDamagedTriangles) {
    struct Case {
        const char* name;
        std::function<void(TestMesh&)> damage;
        int flags;
        const char* message;          // nullptr: the check passes
        const char* logged = nullptr; // a line the log holds
    };
    // The point in a message is the cell's centroid or the node's position: cell 1 has corners
    // (0,0), (1,0) and (1,1), giving x = 2/3 and y = 1/3.
    const Case cases[] = {
        {"intact", [](TestMesh&) {}, 1 | 2 | 8 | 16 | 32 | 128, nullptr},
        {"neighbour does not list the cell back", [](TestMesh& m) { m.nabor(2, 3) = 0; }, 16,
         "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        {"both links cleared while the side is shared",
         [](TestMesh& m) { m.nabor(1, 2) = m.nabor(2, 3) = 0; }, 16,
         "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
        {"neighbour tests off without valid neighbours",
         [](TestMesh& m) {
             // The same damage as in the first faulty case, but with validnabors at 0 the
             // neighbour test is skipped even though its bit is set.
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
             // Node 5 falls on node 2 and node 6 on node 1, and the report names node 1, the
             // lowest number, not the pair made first.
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
             // Cell 1's link is cleared too, but nodes 1 and 4 still list cell 2, so the diagonal
             // counts as shared although cell 2 is dead.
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
             // Cell 1's side 2 is the diagonal between nodes 1 and 4, so node 2 cannot be its
             // reference node.
             m.srefnode[m.sidix(1, 2)] = 2;
         },
         2, "1 Cells With Inconsistent Side Links!", "BAD SIDE REFNODES SIDE"},
        {"cells traversing the diagonal the same way",
         [](TestMesh& m) {
             m.build_side_lists(true);
             // Cell 2 turned clockwise: (1,3,4) holds the diagonal as 4 to 1, as cell 1 does.
             m.nodix(2, 2) = 3;
             m.nodix(2, 3) = 4;
             // Side k lies opposite node k, so swapping nodes 3 and 4 must swap the side numbers
             // too. The diagonal is then cell 2's side 2, and only its direction is wrong.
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
            // r is streamed only when the expectation fails, that is when it points to a message.
            EXPECT_EQ(r, nullptr) << c.name << ": " << r;
            EXPECT_TRUE(m.questions.empty()) << c.name;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(std::string(r), c.message) << c.name;
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << ": " << log.text();
        }
        // Faults with a place in the mesh ask one question and turn trapping off; those that only
        // give a count ask none.
        const bool asks = std::string(c.message).find("tangled") != std::string::npos;
        EXPECT_EQ(m.questions.size(), asks ? 1u : 0u) << c.name;
        if (asks) {
            EXPECT_EQ(m.trapping, 0) << c.name;
        }
    }
}

TEST(MeshCheck, InvertedCells) {
    TestMesh m;
    // Cell 1 (1,2,3) runs counterclockwise. Cell 2 (2,3,4) runs clockwise: from (1,0), the steps
    // (-1,1) and (0,1) have the cross product -1, a signed area of -0.5. Node 5 nearly falls on
    // node 2, a duplicate that bit 128 would report if the check got that far.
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
    // The next check turns trapping on again, so the same duplicate is reported and asked about a
    // second time.
    EXPECT_NE(m.check_mesh("dup", 128), nullptr);
    EXPECT_EQ(m.questions.size(), 2u);
}

TEST(MeshCheck, UnlinkedFaceOfTetrahedra) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    // The first face of cell 1 with a neighbour in the fixture's table.
    int m = 1;
    // The fixture's table is indexed from 0 but holds cell numbers from 1; an entry below 1 is a
    // face without a neighbour.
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
    // The face of g towards cell 1 need not have the number m, so all four are searched.
    for (int k = 1; k <= 4; k++)
        if (mesh.nabor(g, k) == 1) mesh.nabor(g, k) = 0;
    const char* r = mesh.check_mesh("tets", 16);
    ASSERT_NE(r, nullptr);
    const std::string want = "Cell 1 Nabor " + std::to_string(m) + " Nonreciprocal!\n";
    // Only the start is compared; the rest of the message gives a place that depends on the
    // fixture.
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
    // Cuts the first inner face of c from both sides and notes each side as (cell, face).
    // Returning after one face keeps it to two entries a call.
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
    // Pairs compare by cell first and then by face, which is the order the check reports in.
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
             // which_leg gives 0 when the cell does not have the leg, so the loop ends at the
             // first cell from 2 on that lacks it.
             while (m.which_leg(other, l))
                 ++other;
             m.legcells[l].push(other);
         },
         " BAD CELL/LEG LINKS!", "CELL COUNTS DON'T MATCH"},
        {"leg listed twice in a cell",
         [](TestMesh& m) {
             const int l = m.legix(5, 1);
             m.legix(5, 2) = l;
             // legix(5, 2) is already l here, so cell 5 enters l's list a second time, in step
             // with its two slots.
             m.legcells[m.legix(5, 2)].push(5);
         },
         " BAD CELL/LEG LINKS!", nullptr},
        {"live leg without cells", [](TestMesh& m) { m.new_leg(0, 0); }, "1 LEGS WITH BAD DATA!",
         nullptr},
    };
    for (const Case& c : cases) {
        // The mesh is built anew for each case, as the damage stays in it. Legs come last, after
        // neighbours and sides.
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

// The unit cube of n^3 small cubes, each six positive tetrahedra around its
// diagonal, with neighbours, sides and legs.
void tet_cube(TestMesh& m, int n) {
    BasisTable::build();
    m.set_element(3, 1, 1);
    // Numbers the grid points from 1, with i running fastest: for n = 2 the point (1,1,0) is (0 *
    // 3 + 1) * 3 + 1 + 1 = 5.
    auto id = [n](int i, int j, int k) { return (k * (n + 1) + j) * (n + 1) + i + 1; };
    for (int k = 0; k <= n; k++)
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++)
                m.new_node({double(i) / n, double(j) / n, double(k) / n}, 0);
    // The six orders in which a walk can take one step along each axis. Each walk leads from the
    // small cube's lowest corner to the opposite one, so its four points form a tetrahedron and
    // all six share that diagonal.
    const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                for (const auto& path : paths) {
                    int at[3] = {i, j, k}, v[4];
                    v[0] = id(at[0], at[1], at[2]);
                    for (int s = 0; s < 3; s++) {
                        ++at[path[s]];
                        v[s + 1] = id(at[0], at[1], at[2]);
                    }
                    // The odd walks give a negative volume in this order.
                    const bool odd = path[0] > path[1] ? path[1] > path[2] || path[0] < path[2]
                                                       : path[1] > path[2] && path[0] < path[2];
                    // odd holds for the orders (0,2,1), (1,0,2) and (2,1,0), each one swap away
                    // from (0,1,2); swapping the last two nodes makes the volume positive.
                    if (odd) std::swap(v[2], v[3]);
                    m.new_tetrahedron(v[0], v[1], v[2], v[3], 1);
                }
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
}

// The first cell from `from` on with a boundary face, and that face.
std::pair<int, int> boundary_face(const CoreMesh& m, int from) {
    // An entry of 0 or less means no cell across the face. The pair (0, 0) is returned when no
    // such face is found.
    for (int c = from; c <= m.ncells; c++)
        for (int k = 1; k <= 4; k++)
            if (m.nabor(c, k) <= 0) return {c, k};
    return {0, 0};
}

// The check of a mesh large enough for the pool, with no pool and with 2 or 5
// workers: the message and the lines its faults log, in cell order when they
// lie in different parts of the mesh; the pooled check's message and log are
// the serial one's.
TEST(MeshCheck, PooledCheckReportsAsTheSerialOne) {
    // The message's start ("" for a sound mesh) and pieces of the log in order.
    struct Expect {
        std::string message;
        std::vector<std::string> logged;
    };
    struct Case {
        const char* name;
        std::function<Expect(TestMesh&)> damage;
    };
    const auto num = [](int n) { return std::to_string(n); };
    // n with a space before it and `after` behind.
    const auto word = [](int n, const char* after = "") {
        std::string w(1, ' ');
        w += std::to_string(n);
        w += after;
        return w;
    };
    const Case cases[] = {
        {"sound mesh", [](TestMesh&) { return Expect{}; }},
        {"neighbours across the boundary",
         [&](TestMesh& m) {
             // The cube has 10368 cells, so the two faults lie far apart, one from cell 3456 on
             // and one near the end. The later one is planted first, and the report must still
             // name the earlier cell.
             const auto [c1, k1] = boundary_face(m, m.ncells / 3);
             const auto [c2, k2] = boundary_face(m, m.ncells - 20);
             m.nabor(c2, k2) = 7;
             m.nabor(c1, k1) = 3;
             return Expect{"Cell " + num(c1) + " Nabor 3 Nonreciprocal!", {}};
         }},
        {"node list misses a cell",
         [&](TestMesh& m) {
             const int c = m.ncells - 5, n = m.nodix(c, 2);
             LVector& list = m.nodecells[n];
             // Drops c by moving the last entry into its place and shortening the list by one, so
             // the cell still has the node but the node no longer lists the cell.
             for (int i = 1; i <= list.length(); i++)
                 if (list.elem[i] == c) list.elem[i] = list.elem[list.length()];
             list.resize(list.length() - 1, list.capacity());
             return Expect{"Cell " + num(c) + " Vertex " + num(n) + " Nonreciprocal!", {}};
         }},
        {"inverted cells",
         [&](TestMesh& m) {
             for (int c : {m.ncells - 3, 20, m.ncells / 3}) {
                 // Swapping two nodes turns the volume negative; the neighbours are swapped with
                 // them, as face k lies opposite node k, so the links stay right.
                 std::swap(m.nodix(c, 1), m.nodix(c, 2));
                 std::swap(m.nabor(c, 1), m.nabor(c, 2));
             }
             // The log names the cells in rising order, 20, 3456 and 10365, though they were
             // damaged in another.
             return Expect{" 3 Cells Are Inverted!",
                           {" 20 ", word(m.ncells / 3, " "), word(m.ncells - 3)}};
         }},
        {"faces without neighbours",
         [&](TestMesh& m) {
             std::vector<std::pair<int, int>> cut;
             for (int c : {m.ncells - 9, m.ncells / 4})
                 for (int k = 1; k <= 4; k++) {
                     const int g = m.nabor(c, k);
                     if (g < 1) continue;
                     for (int j = 1; j <= 4; j++)
                         if (m.nabor(g, j) == c) {
                             m.nabor(g, j) = 0;
                             cut.push_back({g, j});
                         }
                     m.nabor(c, k) = 0;
                     cut.push_back({c, k});
                     break;
                 }
             const auto first = *std::min_element(cut.begin(), cut.end());
             return Expect{"Cell " + num(first.first) + " Nabor " + num(first.second) +
                               " Nonreciprocal!",
                           {}};
         }},
        // Each face of the copy is held by three cells, or by two unlinked ones:
        // the least of the cell and its neighbours fires.
        {"a cell twice",
         [&](TestMesh& m) {
             const int c = m.ncells / 2;
             // Starts with c's own first face and takes a neighbour's face towards c if that pair
             // is lower.
             std::pair<int, int> first{c, 1};
             for (int k = 1; k <= 4; k++) {
                 const int g = m.nabor(c, k);
                 for (int j = 1; g > 0 && j <= 4; j++)
                     if (m.nabor(g, j) == c) first = std::min(first, {g, j});
             }
             m.new_tetrahedron(m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4), 1);
             return Expect{"Cell " + num(first.first) + " Nabor " + num(first.second) +
                               " Nonreciprocal!",
                           {}};
         }},
        {"cell sides not linked back",
         [&](TestMesh& m) {
             // The two cells take sides that belong to cells 1 and 2 and do not list them in
             // return.
             m.sidix(m.ncells - 2, 3) = m.sidix(1, 1);
             m.sidix(m.ncells / 2, 1) = m.sidix(2, 2);
             return Expect{"2 Cells With Inconsistent Side Links!",
                           {word(m.ncells / 2, " "), word(m.ncells - 2)}};
         }},
        {"empty leg slots",
         [&](TestMesh& m) {
             m.legix(m.ncells - 1, 3) = 0;
             m.legix(m.ncells / 2, 5) = 0;
             return Expect{"2 BAD CELL/LEG LINKS!",
                           {"CELL " + num(m.ncells / 2) + " LEG 5(0) IS EMPTY",
                            "CELL " + num(m.ncells - 1) + " LEG 3(0) IS EMPTY"}};
         }},
        {"leg lists a cell that does not hold it",
         [&](TestMesh& m) {
             const int l = m.legix(m.ncells - 30, 4);
             m.legcells[l].push(1);
             // The message is left open because cells sharing the leg are counted as well; the log
             // pieces still mark the mesh as damaged.
             return Expect{"",
                           {"LEG " + num(l) + " CELL COUNTS DON'T MATCH", "BAD CELL/LEG LINKS!"}};
         }},
        {"leg twice in a cell's list",
         [&](TestMesh& m) {
             const int c = m.ncells - 11, l = m.legix(c, 1), l2 = m.legix(c, 2);
             // The cell now holds l twice while l lists it once.
             m.legix(c, 2) = l;
             // The leg given up keeps its other cells and drops this one.
             LVector& cells = m.legcells[l2];
             for (int i = 1; i <= cells.length(); i++)
                 if (cells.elem[i] == c) cells.elem[i] = cells.elem[cells.length()];
             cells.resize(cells.length() - 1, cells.capacity());
             return Expect{"",
                           {"LEG " + num(l2) + " CELL LISTS DON'T MATCH", "BAD CELL/LEG LINKS!"}};
         }},
        {"a second leg of the same ends",
         [&](TestMesh& m) {
             // The new leg starts with c alone, while other cells around the same edge go on
             // holding l.
             const int c = m.ncells - 13, l = m.legix(c, 1), l2 = m.new_leg(c, 0);
             m.legix(c, 1) = l2;
             LVector& cells = m.legcells[l];
             for (int i = 1; i <= cells.length(); i++)
                 if (cells.elem[i] == c) cells.elem[i] = cells.elem[cells.length()];
             cells.resize(cells.length() - 1, cells.capacity());
             return Expect{"",
                           {"LEG " + num(l2) + " CELL COUNTS DON'T MATCH", "BAD CELL/LEG LINKS!"}};
         }},
        {"leg twice in a cell, the other still listing it",
         [&](TestMesh& m) {
             // The leg that slot 2 gives up keeps its list, so it still names c though the cell no
             // longer holds it.
             const int c = m.ncells - 17, l = m.legix(c, 1);
             m.legix(c, 2) = l;
             return Expect{"2 LEGS WITH BAD DATA!",
                           {"CELL " + num(c) + " LEG " + num(l) + " DUPLICATED"}};
         }},
        // The faces beside it are straight: the side scan finds it first.
        {"warped leg in a straight cell",
         [&](TestMesh& m) {
             const int l = m.legix(m.ncells - 7, 6);
             m.legflags.elem[l] |= mesh_flag::warped;
             return Expect{"", {"LEG " + num(l) + " SIDE", "Cells With Inconsistent Side Links!"}};
         }},
        {"live leg without cells",
         [&](TestMesh& m) {
             const int l = m.new_leg(0, 0);
             return Expect{"1 LEGS WITH BAD DATA!", {num(l) + "\n"}};
         }},
    };
    const int flags = 1 | 2 | 4 | 8 | 16 | 32 | 128;
    for (const Case& c : cases) {
        std::string serial_message, serial_log;
        // The run without workers must come first, as the others are compared with what it leaves
        // in serial_message and serial_log.
        for (int workers : {0, 2, 5}) {
            TestMesh m;
            // Twelve small cubes a side give 6 * 12 * 12 * 12 = 10368 tetrahedra, past the 10000
            // asserted here. A new mesh is built each time because the damage changes it.
            tet_cube(m, 12);
            ASSERT_GE(m.ncells, 10000);
            const Expect want = c.damage(m);
            std::unique_ptr<ServiceThreadVector> pool;
            // pool stays null for 0 workers, which gives the serial check. It is declared after
            // the mesh, so its destructor runs before the mesh goes.
            if (workers) pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
            ThreadLog log;
            const char* r = m.check_mesh("pool", flags, 0, pool.get());
            const std::string text = log.text(), message = r ? r : "";
            // A case may leave the message open and fix only log pieces, so it is sound only when
            // both are empty.
            const bool sound = want.message.empty() && want.logged.empty();
            EXPECT_EQ(r == nullptr, sound) << c.name << " " << workers << ": " << message;
            EXPECT_EQ(message.substr(0, want.message.size()), want.message)
                << c.name << " " << workers;
            size_t at = 0;
            for (const std::string& piece : want.logged) {
                // The search goes on from the start of the last match, not its end, so two numbers
                // in the log can share the space between them.
                at = text.find(piece, at);
                ASSERT_NE(at, std::string::npos) << c.name << " " << workers << ": " << piece;
            }
            if (!workers) {
                serial_message = message;
                serial_log = text;
            } else {
                // Whole texts are compared here, so the order in which workers finish must not
                // show.
                EXPECT_EQ(message, serial_message) << c.name << " " << workers;
                EXPECT_EQ(text, serial_log) << c.name << " " << workers;
            }
        }
    }
}

} // namespace
