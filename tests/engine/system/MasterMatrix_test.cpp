// The global system's block lists, loading codes and transfers, on systems
// numbered by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/DomainFixtures.h"
#include "support/MeshFixtures.h"
#include "support/WxTestEnv.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "system/MasterMatrix.h"

namespace {

// A global system of V variables over C coefficients, with one row per
// variable in VCRowmap; the caller maps its unknowns.
void shape(MasterMatrix& mm, int V, int C) {
    // The reset drops any earlier numbering, which lets a test shape the same object twice.
    mm.reset();
    mm.VCRowmap.Resize(V, V);
    // A zero in VCRowmap means that this variable has no row at this coefficient. Every pair
    // starts that way, and map_unknown fills in those the caller names.
    for (int v = 1; v <= V; v++) {
        mm.VCRowmap[v].resize(C, C);
        mm.VCRowmap[v].fill(0);
    }
    mm.global_rows.resize(V, V);
    mm.global_rows.fill(0);
    mm.constraint_rows.resize(V, V);
    mm.constraint_rows.fill(0);
}

// Interior blocks of the given sizes: block k is coefficient k with that many
// variables.
std::vector<int> merged(const std::vector<int>& sizes, int n) {
    MasterMatrix mm;
    SolverControls controls;
    controls.precon = precon_blockinv;
    controls.block_size = n;
    // The controls go in before the numbering because the merged blocks are read straight after
    // map_matrix, with no later step to apply a changed block size.
    mm.set_controls(controls);
    int most = 0;
    for (int s : sizes)
        most = std::max(most, s);
    shape(mm, most, (int)sizes.size());
    // Coefficients run in the outer loop so that all variables of one coefficient get consecutive
    // rows. With the loops swapped, the rows of a coefficient would be scattered and would not
    // form one block of the wanted size.
    for (size_t k = 0; k < sizes.size(); k++)
        for (int v = 1; v <= sizes[k]; v++)
            mm.map_unknown('I', v, (int)k + 1);
    mm.map_matrix();
    std::vector<int> out;
    for (int e = 1; e <= mm.merged_blocks.length(); e++)
        out.push_back(mm.merged_blocks[e]);
    return out;
}

} // namespace

TEST(GlobalSystem, MergedBlocksForTheBlockPreconditioner) {
    using V = std::vector<int>;
    // No neighbours fit together within 4: 3 + 3, 3 + 2 and 2 + 5 all exceed it, so the list stays
    // as it is.
    EXPECT_EQ(merged({3, 3, 2, 5}, 4), (V{3, 3, 2, 5}));
    // 2 + 1 + 1 fills a group of exactly 4. The next block would make it 7, so it starts a new
    // group.
    EXPECT_EQ(merged({2, 1, 1, 3}, 4), (V{4, 3}));
    EXPECT_EQ(merged({6, 1, 1}, 4), (V{6, 2})) << "a first block above the size is a group";
    // Groups fill from the front, and the odd block left at the end forms a group of its own.
    EXPECT_EQ(merged({1, 1, 1, 1, 1}, 2), (V{2, 2, 1}));
}

TEST(GlobalSystem, BlocksFollowCoefficientRunsAcrossTheBoundaryRows) {
    MasterMatrix mm;
    shape(mm, 2, 3);
    // Coefficient 2 carries an interior unknown of variable 1 and a boundary
    // unknown of variable 2: the last interior and the first boundary row.
    mm.map_unknown('I', 1, 1);
    mm.map_unknown('I', 2, 1);
    mm.map_unknown('I', 1, 2);
    mm.map_unknown('B', 2, 2);
    mm.map_unknown('B', 1, 3);
    mm.map_matrix();
    // The five rows carry coefficients 1, 1, 2, 2, 3, which makes runs of 2, 2 and 1. Block 2
    // holds rows 3 and 4, one interior and one boundary.
    ASSERT_EQ(mm.Pblocksizes.length(), 3);
    EXPECT_EQ(mm.Pblocksizes[1], 2);
    EXPECT_EQ(mm.Pblocksizes[2], 2);
    EXPECT_EQ(mm.Pblocksizes[3], 1);
    EXPECT_EQ(mm.interior_blocks, 2);
    EXPECT_EQ(mm.last_mesh_block, 3);
    // A problem with only global unknowns has one G block.
    shape(mm, 2, 1);
    // Global unknowns are not split by coefficient: both land in a single block of size 2, which
    // is block 1 because no mesh rows come before it.
    mm.map_unknown('G', 1, 1);
    mm.map_unknown('G', 2, 2);
    mm.map_matrix();
    ASSERT_EQ(mm.Pblocksizes.length(), 1);
    EXPECT_EQ(mm.Pblocksizes[1], 2);
    EXPECT_EQ(mm.g_block, 1);
    // Block sizes that do not cover the rows are refused.
    mm.T += 1;
    EXPECT_EQ(exec_error([&] { mm.build_blocking(); }), "Blocking error");
    // An unknown class letter is a script-level error.
    const RaisedError e = raised_error([&] { mm.map_unknown('X', 1, 1); });
    EXPECT_EQ(e.category, stop_parse);
    EXPECT_NE(e.message.find("Map Illegal Block X"), std::string::npos) << e.message;
}

namespace {

// A small numbered system for the loading and transfer tests. The rows come out as 1 to 3
// interior, 4 boundary, 5 global and 6 constraint, and the expected values below rely on these
// numbers. Variable 2 has no row at coefficients 2 and 3, which gives the tests a pair without an
// unknown.
struct Loaded {
    MasterMatrix mm;
    // Variables 1 and 2 on coefficients 1-3: rows (1,1)=1, (2,1)=2, (1,2)=3
    // interior, (1,3)=4 boundary; variable 3 a global, variable 4 a constraint.
    Loaded() {
        shape(mm, 4, 3);
        mm.map_unknown('I', 1, 1);
        mm.map_unknown('I', 2, 1);
        mm.map_unknown('I', 1, 2);
        mm.map_unknown('B', 1, 3);
        mm.map_unknown('G', 3, 1);
        mm.map_unknown('K', 4, 1);
        mm.map_matrix();
    }
    double at(int r, int c) const { return mm.Tmx.get_element(r, c); }
    // Searches the row's keys instead of reading a value, since a value of zero would not tell a
    // stored zero from an entry that was never made.
    bool stored(int r, int c) const {
        const LDVector& row = mm.Tmx.row(r);
        for (int k = 1; k <= row.len; k++)
            if (row.key[k] == c) return true;
        return false;
    }
};

LVector list_of(std::initializer_list<int> values) {
    LVector l;
    for (int v : values)
        l.push(v);
    return l;
}

DVector vector_of(std::initializer_list<double> values) {
    DVector d;
    for (double v : values)
        d.push(v);
    return d;
}

} // namespace

TEST(GlobalSystem, LoadingCodes) {
    // Each case gets a freshly numbered system: load applies the codes and check reads the result,
    // so entries cannot carry over from one case to the next.
    struct Case {
        const char* what;
        std::function<void(MasterMatrix&)> load;
        std::function<void(Loaded&)> check;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"a zero makes no entry", [](MasterMatrix& m) { m.load_element("IM", 1, 0.0, 1, 2, 0); },
         [](Loaded& l) { EXPECT_FALSE(l.stored(1, 2)); }},
        {"NaN makes an entry", [&](MasterMatrix& m) { m.load_element("IM", 1, nan, 1, 2, 0); },
         [](Loaded& l) { EXPECT_TRUE(std::isnan(l.at(1, 2))); }},
        {"GG and IM at one place add",
         [](MasterMatrix& m) {
             // Variable 3 is the global one, so both codes reach row and column 5 and the entry
             // becomes 2 + 3.
             m.load_element("GG", 0, 2.0, 3, 3, 0);
             m.load_element("IM", 1, 3.0, 3, 3, 0);
         },
         [](Loaded& l) { EXPECT_EQ(l.at(5, 5), 5.0); }},
        {"a trailing minus subtracts",
         [](MasterMatrix& m) { m.load_element("IM-", 2, 4.0, 1, 1, 0); },
         [](Loaded& l) { EXPECT_EQ(l.at(3, 3), -4.0); }},
        {"IM rows skip the boundary rows; BM loads them and marks the coupling",
         [](MasterMatrix& m) {
             // For variable 1, coefficient 2 is row 3 (interior) and coefficient 3 is row 4
             // (boundary). IM fills only row 3, then BM fills only row 4.
             DMatrix block(2, 2);
             block.fill(1.0);
             m.load_submatrix("IM", list_of({2, 3}), block, 1, 1, 0);
             EXPECT_FALSE(m.coupling);
             m.load_submatrix("BM", list_of({2, 3}), block, 1, 1, 0);
         },
         [](Loaded& l) {
             // A value of 1 and not 2 shows that BM did not load the interior row a second time.
             EXPECT_EQ(l.at(3, 3), 1.0);
             EXPECT_EQ(l.at(3, 4), 1.0);
             EXPECT_EQ(l.at(4, 3), 1.0);
             EXPECT_EQ(l.at(4, 4), 1.0);
             EXPECT_TRUE(l.mm.coupling);
         }},
        {"GM and KM vectors",
         [](MasterMatrix& m) {
             // The global is addressed here by its number 1, not by its variable 3, and its values
             // go along row 5. Coefficients 1 and 2 of variable 1 are columns 1 and 3.
             m.load_subvector("GM", list_of({1, 2}), vector_of({1, 2}), 1, 1, 0);
             m.load_subvector("KM", list_of({1, 3}), vector_of({5, 6}), 1, 1, 0);
             m.load_subvector("IG", list_of({1}), vector_of({7}), 1, 1, 0);
         },
         [](Loaded& l) {
             EXPECT_EQ(l.at(5, 1), 1.0);
             EXPECT_EQ(l.at(5, 3), 2.0);
             EXPECT_EQ(l.at(6, 1), 5.0); // the constraint row
             // KM also writes the transposed entry, but only where the mesh row is interior.
             // Coefficient 1 gets (6, 1) and (1, 6), while coefficient 3 gets (6, 4) alone.
             EXPECT_EQ(l.at(1, 6), 5.0); // and its interior column
             EXPECT_EQ(l.at(6, 4), 6.0);
             EXPECT_FALSE(l.stored(4, 6)) << "a boundary row gets no constraint column";
             EXPECT_EQ(l.at(1, 5), 7.0);
         }},
        {"right sides by class",
         [](MasterMatrix& m) {
             // Of the three coefficients only the third has a boundary row, so B+ changes just
             // rhs[4]. M+ then adds 2 to rows 1 and 4, giving 2 and 3.
             m.load_rhs("B+", list_of({1, 2, 3}), vector_of({1, 1, 1}), 1, 0);
             m.load_rhs("M+", list_of({1, 3}), vector_of({2, 2}), 1, 0);
             m.load_rhs("G-", 3.0, 1, 0, 0);
             m.load_rhs("K+", 4.0, 1, 0, 0);
         },
         [](Loaded& l) {
             EXPECT_EQ(l.mm.rhs[1], 2.0);
             EXPECT_EQ(l.mm.rhs[3], 0.0) << "B leaves interior rows";
             EXPECT_EQ(l.mm.rhs[4], 3.0);
             EXPECT_EQ(l.mm.rhs[5], -3.0);
             EXPECT_EQ(l.mm.rhs[6], 4.0);
         }},
        {"combine_rhs across an interior and a boundary row does nothing",
         [](MasterMatrix& m) {
             m.rhs.fill(1);
             // Coefficient 2 is interior and coefficient 3 is boundary, so rhs[4] keeps its 1. The
             // next call joins two interior rows: rhs[1] rises from 1 to 3 and rhs[3] is replaced
             // by 9.
             m.combine_rhs(2, 3, 1, 2.0, 9.0, 0);
             m.combine_rhs(1, 2, 1, 2.0, 9.0, 0);
         },
         [](Loaded& l) {
             EXPECT_EQ(l.mm.rhs[4], 1.0);
             EXPECT_EQ(l.mm.rhs[1], 3.0);
             EXPECT_EQ(l.mm.rhs[3], 9.0);
         }},
        {"clear_row leaves the diagonal; a pair without a row is left alone",
         [](MasterMatrix& m) {
             m.load_element("IM", 1, 1.0, 1, 2, 0);
             m.load_element("IM", 1, 1.0, 2, 1, 0);
             m.clear_row("MM", 1, 1, 5.0, 0);
             m.clear_row("MM", 3, 2, 5.0, 0);
         },
         [](Loaded& l) {
             // One remaining entry shows that the coupling (1, 2) was removed from the row, not
             // merely set to zero.
             ASSERT_EQ(l.mm.Tmx.row(1).len, 1);
             EXPECT_EQ(l.at(1, 1), 5.0);
             EXPECT_EQ(l.at(2, 1), 1.0) << "row 2 untouched";
         }},
    };
    for (const Case& c : cases) {
        Loaded l;
        c.load(l.mm);
        SCOPED_TRACE(c.what);
        c.check(l);
    }
    Loaded l;
    DVector y = vector_of({1});
    // IM pairs mesh rows with mesh columns, which a single vector of values cannot fill, so the
    // code is refused here although load_element and load_submatrix take it.
    const RaisedError e =
        raised_error([&] { l.mm.load_subvector("IM", list_of({1}), y, 1, 1, 0); });
    EXPECT_EQ(e.category, stop_parse);
    EXPECT_NE(e.message.find("ILLEGAL LOAD_SUBVECTOR(I,M)"), std::string::npos) << e.message;
    EXPECT_EQ(exec_error([&] { l.mm.load_rhs("X+", 1.0, 1, 1, 0); }), "Illegal Load_Rhs(X+)");
    EXPECT_EQ(exec_error([&] { l.mm.clear_rhs("X", 1, 1, 0); }), "Illegal clear_Rhs(X)");
    EXPECT_EQ(exec_error([&] { l.mm.clear_row("MI", 1, 1, 1.0, 0); }), "Illegal clear_row(MI)");
}

TEST(GlobalSystem, TransfersRoundTrip) {
    Loaded l;
    MasterMatrix& mm = l.mm;
    DVector2 tables;
    tables.Resize(2, 2);
    for (int v = 1; v <= 2; v++) {
        tables[v].resize(3, 3);
        // Variable 1 starts at 10 and variable 2 at 20, so each later value shows both the table
        // it came from and the row that was added.
        tables[v].fill(10 * v);
    }
    DVector globals = vector_of({7}), multipliers = vector_of({8});
    DVector x = vector_of({1, 2, 3, 4, 5, 6});
    // The vector is added to the present values by row number: coefficient 2 of variable 1 is row
    // 3, so it becomes 10 + 3. The global takes row 5 (7 + 5) and the multiplier row 6 (8 + 6).
    mm.update_solution(tables, globals, multipliers, x);
    EXPECT_EQ(tables[1][1], 11);
    EXPECT_EQ(tables[2][1], 22);
    EXPECT_EQ(tables[1][2], 13);
    EXPECT_EQ(tables[1][3], 14);
    EXPECT_EQ(tables[2][2], 20) << "no unknown there";
    EXPECT_EQ(globals[1], 12);
    EXPECT_EQ(multipliers[1], 14);
    DVector g;
    // Gathering is the way back: it sizes g to all six rows and reads the updated values in row
    // order.
    mm.gather_solution(g, tables, globals, multipliers);
    ASSERT_EQ(g.length(), 6);
    const double expect[6] = {11, 22, 13, 14, 12, 14};
    for (int r = 1; r <= 6; r++)
        EXPECT_EQ(g[r], expect[r - 1]) << r;
    DVector none, empty;
    // Scattering replaces where update_solution adds: the 14 at coefficient 3 becomes 4, and a
    // pair without an unknown becomes 0. The two empty vectors are sized by the call.
    mm.scatter_vector(tables, none, empty, x);
    EXPECT_EQ(tables[2][2], 0);
    EXPECT_EQ(tables[1][3], 4);
    EXPECT_EQ(none.length(), 1);
    EXPECT_EQ(none[1], 5);
    EXPECT_EQ(empty[1], 6);
    int v, c;
    mm.row_unknown(4, v, c);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(c, 3);
    DVector views[5];
    // One vector is cut into its classes: three interior values, then one each for boundary,
    // global and constraint. The M view spans the first two classes, hence its length of 4.
    mm.block_views(views, x);
    EXPECT_EQ(views[part_I].length(), 3);
    EXPECT_EQ(views[part_B][1], 4);
    EXPECT_EQ(views[part_G][1], 5);
    EXPECT_EQ(views[part_K][1], 6);
    EXPECT_EQ(views[part_M].length(), 4);
    // Detached before they go out of scope, so that their destructors leave the storage of x
    // alone.
    for (DVector& view : views)
        view.detach();
}

TEST(GlobalSystem, ConcurrentLoadsOfOneEntryAllArrive) {
    // Eight workers load element blocks that overlap in every row: the lock
    // keeps each row's insertions apart, so every contribution is counted.
    Loaded l;
    ServiceThreadVector pool(8, nullptr, nullptr);
    const int cells = 4000;
    DMatrix block(3, 3);
    block.fill(1.0);
    const LVector cofs = list_of({1, 2, 3});
    pool_loop::run(
        &pool, cells, "loads",
        [&](int first, int last) {
            // The number is taken inside the loop body because it must be that of the worker
            // running this range, not of the thread that started the loop.
            const int thread = thread_number();
            for (int c = first; c <= last; c++) {
                l.mm.load_submatrix("MM", cofs, block, 1, 1, thread);
                l.mm.load_rhs("M+", 1.0, 1, 1, thread);
            }
        },
        1);
    // Each cell adds exactly 1 and whole numbers of this size are exact in a double, so a single
    // lost update would show as a smaller count.
    EXPECT_EQ(l.at(1, 1), cells);
    EXPECT_EQ(l.at(4, 3), cells);
    EXPECT_EQ(l.mm.rhs[1], cells);
}

// A block handed to a sink row by row (columns ascending) makes the same
// entries as the same block loaded entry by entry under the lock: coefficients
// out of order and repeated, zeros left out, the row class and the minus code.
TEST(GlobalSystem, BlocksHandedToASinkRowByRowMatchTheLockedLoad) {
    // A sink that writes into the matrix and also records every row it is handed. The base add_row
    // then passes the entries on to add, so recording does not replace the load.
    struct Into : EntrySink {
        MasterMatrix& mm;
        std::vector<std::vector<int>> rows;
        explicit Into(MasterMatrix& m) : mm(m) {}
        void add(int row, int column, double x) override { mm.Tmx.add_element(row, column, x); }
        void add_rhs(int, double) override {}
        void add_row(int row, const int32_t* columns, const double* x, int n) override {
            rows.emplace_back(columns, columns + n);
            // The row number goes to the front of the record, so its columns begin at index 1.
            rows.back().insert(rows.back().begin(), row);
            EntrySink::add_row(row, columns, x, n);
        }
    };
    DMatrix block(4, 4);
    for (int i = 1; i <= 4; i++)
        for (int j = 1; j <= 4; j++)
            block(i, j) = (i == 2 && j == 3) ? 0.0 : 0.1 * i + 1.7 * j;
    // Coefficient 1 stands at places 2 and 4, so its contributions have to be summed. The zero at
    // block (2, 3) belongs to row 1, column 3, which still gets block (4, 3), 0.4 + 5.1, from the
    // repeated coefficient.
    const LVector cofs = list_of({3, 1, 2, 1});
    for (const char* code : {"MM", "IM", "BM", "MM-"}) {
        SCOPED_TRACE(code);
        Loaded a, b;
        Into sink(a.mm);
        a.mm.load_submatrix(code, cofs, block, 1, 1, sink);
        b.mm.load_submatrix_locked(code, cofs, block, 1, 1);
        for (int r = 1; r <= 6; r++)
            for (int c = 1; c <= 6; c++) {
                EXPECT_EQ(a.stored(r, c), b.stored(r, c)) << r << "," << c;
                // The comparison is exact. Sums of such decimals can differ in the last bit when
                // the order of addition changes, so both paths must add repeated contributions to
                // the same result.
                EXPECT_EQ(a.at(r, c), b.at(r, c)) << r << "," << c;
            }
        // Starts at the second column and compares it with the one before. Equal neighbours are
        // allowed because the repeated coefficient can hand over the same column twice.
        for (const std::vector<int>& row : sink.rows)
            for (size_t k = 2; k < row.size(); k++)
                EXPECT_LE(row[k - 1], row[k]) << "row " << row[0];
        // Without a recorded row the order check above would pass without comparing anything.
        EXPECT_FALSE(sink.rows.empty());
    }
}
