/*
 * Checks the table of basis kinds for lines, triangles and tetrahedra, and the reference points
 * and selectors that go with it. BasisTable::build() fills in the node lists once for the suite;
 * afterwards the tests read the shared table. The tests cross-check the parts against each other:
 * entity counts against function codes, and main nodes against alternate ones. Faulty tables are
 * tried on private copies of the rows, and the last test reads the shared table from several
 * threads.
 */
#include "fe/BasisTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fe/ElementBasis.h"
#include "support/LogCapture.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

namespace {

class BasisTableTest : public ::testing::Test {
protected:
    // The node pointers are null until build() has run, so it has to come before the first test
    // that reads them.
    static void SetUpTestSuite() { BasisTable::build(); }
};

TEST_F(BasisTableTest, NumbersAndNamesAreTheTransferFileOnes) {
    const char* names[] = {"no_basis", "line2", "line3", "line4", "tri3", "tri6",
                           "tri9",     "tri10", "tet4",  "tet10", "tet20"};
    for (int id = 0; id < basis_kind_count; id++) {
        EXPECT_EQ(basis_table[id].id, id);
        EXPECT_STREQ(basis_table[id].name, names[id]);
        EXPECT_EQ(&basis_kind(id), &basis_table[id]);
    }
}

// Counts per entity add up to the function count and match the codes' entity kinds;
// levels never exceed the order and the code list ends with 0.
TEST_F(BasisTableTest, CodesAgreeWithTheEntityCounts) {
    // Both arrays are indexed by dimension. A triangle has 3 sides, a tetrahedron 4 sides (its
    // faces) and 6 legs (its edges).
    const int sides[4] = {0, 0, 3, 4}, legs[4] = {0, 0, 0, 6};
    for (int id = 0; id < basis_kind_count; id++) {
        const BasisKind& k = basis_table[id];
        SCOPED_TRACE(k.name);
        const int d = k.dimension;
        const int vertices = d ? d + 1 : 0;
        const int cells = d ? 1 : 0;
        // For tri10 this is 3 vertices * 1 + 3 sides * 2 + 1 cell * 1 = 10. Kind 0 has dimension
        // 0, so all terms vanish and the count is 0.
        EXPECT_EQ(k.function_count, vertices * k.per_vertex + sides[d] * k.per_side +
                                        legs[d] * k.per_leg + cells * k.per_cell);
        // Indexed by the entity number in the code: 1 vertex, 2 side, 3 leg, 4 cell. Slot 0 stays
        // unused.
        int count[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < k.function_count; i++) {
            const int c = k.codes[i];
            // Zero ends the code list, so meeting one before function_count would mean that the
            // list is too short.
            ASSERT_NE(c, 0);
            count[basis_code::entity(c)]++;
            EXPECT_LE(basis_code::level(c), k.order);
            EXPECT_GE(basis_code::number(c), 1);
            EXPECT_GE(basis_code::ordinal(c), 1);
            // Only the cubic edge functions of two- and three-dimensional kinds flip.
            EXPECT_EQ(basis_code::oriented(c), basis_code::level(c) == 3 && d > 1 &&
                                                   basis_code::entity(c) == (d == 2 ? 2 : 3));
        }
        // The codes array therefore needs room for function_count + 1 entries.
        EXPECT_EQ(k.codes[k.function_count], 0);
        EXPECT_EQ(count[1], vertices * k.per_vertex);
        EXPECT_EQ(count[2], sides[d] * k.per_side);
        EXPECT_EQ(count[3], legs[d] * k.per_leg);
        EXPECT_EQ(count[4], cells * k.per_cell);
    }
    // Codes count from 0 while nodes count from 1, so codes[16] belongs to function 17, codes[6]
    // to function 7 and codes[3] to function 4.
    EXPECT_EQ(basis_table[tet20].codes[16], 0x34A);
    EXPECT_EQ(basis_table[tri9].codes[6], 0x78A);
    EXPECT_EQ(basis_table[line4].codes[3], 0x38C);
}

TEST_F(BasisTableTest, NodeTables) {
    EXPECT_EQ(basis_table[0].nodes, nullptr);
    EXPECT_EQ(basis_table[0].function_count, 0);
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& k = basis_table[id];
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.nodes, nullptr);
        ASSERT_NE(k.alt_nodes, nullptr);
        ASSERT_EQ(k.nodes->count, k.function_count);
        ASSERT_EQ(k.alt_nodes->count, k.function_count);
        for (int i = 1; i <= k.function_count; i++) {
            const LocalCoords& m = (*k.nodes)[i];
            const LocalCoords& a = (*k.alt_nodes)[i];
            // Coordinates such as 1/3 and 2/3 are rounded, so the sum is compared with a
            // tolerance.
            EXPECT_NEAR(m.sum(), 1.0, 1e-15);
            EXPECT_NEAR(a.sum(), 1.0, 1e-15);
            // The bytes are compared, so functions that do not flip must have exactly the same
            // node in both lists, not merely a close one.
            const bool differs = std::memcmp(m.lam, a.lam, sizeof m.lam) != 0;
            const bool mirrored = ((id == tri9 || id == tri10) && i >= 7 && i <= 9) ||
                                  (id == tet20 && i >= 11 && i <= 16);
            EXPECT_EQ(differs, mirrored) << "function " << i;
            if (mirrored) {
                // The alternate node is the main one with its two edge coordinates swapped.
                int nz[2], c = 0;
                for (int j = 0; j < 4; j++)
                    if (m.lam[j] != 0) nz[c++] = j;
                ASSERT_EQ(c, 2);
                // For node 8 of tri10 the main coordinates are (2/3, 0, 1/3), so the alternate
                // ones must be (1/3, 0, 2/3), the other third point of the same side.
                EXPECT_EQ(a.lam[nz[0]], m.lam[nz[1]]);
                EXPECT_EQ(a.lam[nz[1]], m.lam[nz[0]]);
            }
        }
    }
    // Spot values: a cubic edge node sits a third of the way, nearer its end vertex.
    const LocalCoords& n8 = (*basis_table[tri10].nodes)[8]; // side 2 from 3 to 1
    // lam[k - 1] belongs to vertex k. Side 2 runs from vertex 3 to vertex 1, so the larger share,
    // 2/3, is in lam[0].
    EXPECT_DOUBLE_EQ(n8.lam[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(n8.lam[2], 1.0 / 3);
    const LocalCoords& n14 = (*basis_table[tet20].nodes)[14]; // leg 4 from 4 to 1
    EXPECT_DOUBLE_EQ(n14.lam[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(n14.lam[3], 1.0 / 3);
    const LocalCoords& n4 = (*basis_table[line4].nodes)[4];
    EXPECT_DOUBLE_EQ(n4.lam[1], 2.0 / 3);
}

TEST_F(BasisTableTest, SelectionTables) {
    // Rows are dimensions and columns are orders: a triangle of order 3 gives 7, which is tri10.
    // Kind 6, tri9, has no place here and is not chosen by order.
    const int expected[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 7}, {0, 8, 9, 10}};
    for (int d = 0; d <= 3; d++)
        for (int p = 0; p <= 3; p++)
            EXPECT_EQ(select_basis_kind(d, p).id, expected[d][p]) << d << " " << p;
    // A dimension or order outside the table gives kind 0 instead of an error.
    EXPECT_EQ(select_basis_kind(4, 1).id, 0);
    EXPECT_EQ(select_basis_kind(2, 11).id, 0);
    EXPECT_EQ(select_basis_kind(-1, 2).id, 0);
    EXPECT_EQ(linear_basis_kind(1).id, line2);
    EXPECT_EQ(linear_basis_kind(2).id, tri3);
    EXPECT_EQ(linear_basis_kind(3).id, tet4);
    EXPECT_EQ(linear_basis_kind(0).id, 0);
}

TEST_F(BasisTableTest, ReferencePoints) {
    for (int k = 1; k <= 4; k++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(BasisTable::vertices[k].lam[j], j == k - 1 ? 1.0 : 0.0);
    EXPECT_EQ(BasisTable::cell_center[1].lam[0], 0.5);
    EXPECT_EQ(BasisTable::cell_center[2].lam[2], 1.0 / 3);
    EXPECT_EQ(BasisTable::cell_center[3].lam[3], 0.25);
    EXPECT_EQ(BasisTable::line_midpoint.lam[1], 0.5);
    for (int s = 1; s <= 3; s++) {
        const LocalCoords& m = BasisTable::side_midpoints[s];
        // Side s lies opposite vertex s, so that vertex's coordinate is zero on it. The same holds
        // for the faces of the tetrahedron below.
        EXPECT_EQ(m.lam[s - 1], 0.0);
        EXPECT_EQ(m.sum(), 1.0);
    }
    for (int f = 1; f <= 4; f++) {
        EXPECT_EQ(BasisTable::face_centroids[f].lam[f - 1], 0.0);
        EXPECT_NEAR(BasisTable::face_centroids[f].sum(), 1.0, 1e-15);
    }
    for (int e = 1; e <= 6; e++) {
        const LocalCoords& m = BasisTable::leg_midpoints[e];
        // tetrahedron_leg_vertices holds vertex numbers from 1, hence the step down to index lam.
        EXPECT_EQ(m.lam[tetrahedron_leg_vertices[e][0] - 1], 0.5);
        EXPECT_EQ(m.lam[tetrahedron_leg_vertices[e][1] - 1], 0.5);
    }
}

TEST_F(BasisTableTest, MismatchedRowsFail) {
    LogCapture log;
    BasisKind rows[basis_kind_count];
    std::memcpy(rows, basis_table, sizeof rows);
    // The copied pointers still refer to the shared table's nodes. Clearing them keeps build_rows
    // and release_rows on the copy away from nodes that the other tests read.
    for (BasisKind& r : rows)
        r.nodes = r.alt_nodes = nullptr;
    rows[5].id = 6;
    try {
        BasisTable::build_rows(rows, basis_kind_count);
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(std::string(e.message).rfind("Error: Basis Table mismatch", 0), 0u) << e.message;
        EXPECT_NE(std::string(e.message).find("row 5"), std::string::npos) << e.message;
    }
    EXPECT_THROW(BasisTable::release_rows(rows, basis_kind_count), RTException);
    // release_rows makes the same check of ids, so the right id has to be back before the rows can
    // be released.
    rows[5].id = 5;
    BasisTable::release_rows(rows, basis_kind_count);

    // A row past the table's kinds has no positions.
    BasisKind more[basis_kind_count + 1];
    std::memcpy(more, basis_table, sizeof rows);
    for (BasisKind& r : more)
        r.nodes = r.alt_nodes = nullptr;
    more[basis_kind_count] = basis_table[tri3];
    // The id matches the row's index, so the mismatch check passes and the failure comes from the
    // missing positions.
    more[basis_kind_count].id = basis_kind_count;
    more[basis_kind_count].nodes = more[basis_kind_count].alt_nodes = nullptr;
    try {
        BasisTable::build_rows(more, basis_kind_count + 1);
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(std::string(e.message).rfind("Error: ILLEGAL BASIS SELECTOR.", 0), 0u)
            << e.message;
    }
    // Release also has to work after a build that failed part of the way, and it leaves null
    // pointers in all rows.
    BasisTable::release_rows(more, basis_kind_count + 1);
    for (const BasisKind& r : more)
        EXPECT_EQ(r.nodes, nullptr);
}

// Built once, then read by many threads at once with no lock: every reader sees
// the same nodes and computes the same values.
TEST_F(BasisTableTest, ConcurrentReadersNeedNoLock) {
    const CountedList<LocalCoords>* nodes = basis_table[tet20].nodes;
    BasisTable::build(); // a second build leaves the tables in place
    EXPECT_EQ(basis_table[tet20].nodes, nodes);

    constexpr int threads = 4;
    std::atomic<int> bad{0};
    std::vector<std::thread> pool;
    int slots[threads];
    // The slots are reserved here before any worker starts and released after all of them have
    // joined.
    for (int t = 0; t < threads; t++)
        slots[t] = thread_table_allocate(nullptr, nullptr);
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            // The worker takes its slot before it creates its own v and g; just the tables are
            // shared between threads.
            thread_table_set_id(slots[t]);
            DVector v;
            DMatrix g;
            for (int round = 0; round < 200; round++) {
                for (int id = 1; id < basis_kind_count; id++) {
                    const BasisKind& k = basis_kind(id);
                    for (int i = 1; i <= k.function_count; i++) {
                        LocalCoords p = (*k.nodes)[i];
                        // p is a private copy of the node, so dropping its orientation factors
                        // does not touch the table.
                        p.orient = nullptr;
                        ElementBasis::values(p, v, k);
                        ElementBasis::gradients(p, g, k);
                        // A function below the cubic level has the value 1 at its own node. Cubic
                        // functions do not follow that rule and are left out.
                        if (basis_code::level(k.codes[i - 1]) < 3 && std::fabs(v[i] - 1) > 1e-15)
                            bad++;
                    }
                }
            }
        });
    }
    for (std::thread& th : pool)
        th.join();
    for (int t = 0; t < threads; t++)
        thread_table_release(slots[t]);
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
