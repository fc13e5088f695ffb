/*
 * Exercises SparseMatrix on small matrices with hand-computed results and on large random ones
 * where pooled runs are compared with serial ones. Rows, columns and vector elements count from 1,
 * and each row is read through its len, key and val members. The small cases mostly start from
 * laplace2d, the large ones from random_matrix; expected errors go through message_of, which turns
 * an exception into text to search. Many cases change one matrix step by step, so later
 * expectations depend on earlier calls and the statements cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "support/WxTestEnv.h"

#include "containers/BStringVector.h"
#include "linalg/DMatrix.h"
#include "support/LogCapture.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "support/SparseFixtures.h"
#include "sparse/SparseMatrix.h"
#include "containers/WorkPool.h"

namespace {

// Catches RTException only, so another exception type still fails the test. A null message becomes
// an empty string, and a call that returns normally gives "no exception", which contains none of
// the texts the tests search for.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (RTException& e) {
        return e.message ? e.message : "";
    }
    return "no exception";
}

// A row can end up with fewer than per_row entries, because a repeated column adds to the value
// already there. The two random draws in the add_element call have no fixed evaluation order, so
// tests should compare results from the same matrix rather than expect particular numbers.
void random_matrix(SparseMatrix& a, int n, int m, int per_row, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> col(1, m);
    std::uniform_real_distribution<double> val(-1, 1);
    a.resize1(n, m, n);
    a.clear_rows();
    for (int i = 1; i <= n; i++)
        for (int k = 0; k < per_row; k++)
            a.add_element(i, col(g), val(g));
}

TEST(SparseMatrix, ElementInsertion) {
    SparseMatrix a;
    a.resize1(3, 3, 3);
    // Row or column 0 is skipped with return value 0 and stores nothing, while a row above the
    // count raises an error.
    EXPECT_EQ(a.add_element(0, 1, 1.0), 0);
    EXPECT_EQ(a.add_element(1, 0, 1.0), 0);
    EXPECT_EQ(a.entries(), 0);
    EXPECT_NE(message_of([&] { a.add_element(4, 1, 1.0); }).find("BAD MATRIX MAP ROW"),
              std::string::npos);
    EXPECT_NE(message_of([&] { a.set_element(4, 1, 1.0); }).find("BAD MATRIX MAP ROW"),
              std::string::npos);
    // Inserting columns 3, 2, 1 must still leave the keys ascending. The later insertion at column
    // 2 adds to the stored value, 2 + 0.5 = 2.5, without lengthening the row.
    for (int c : {3, 2, 1})
        a.add_element(2, c, c);
    a.add_element(2, 2, 0.5);
    const LDVector& r = a.row(2);
    ASSERT_EQ(r.len, 3);
    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(r.key[k], k);
    EXPECT_EQ(a.get_element(2, 2), 2.5);
    // Reads are more lenient than writes: column 7 of a 3-column matrix and row 9 of a 3-row
    // matrix both read as 0.
    EXPECT_EQ(a.get_element(2, 2 + 5), 0);
    EXPECT_EQ(a.get_element(9, 1), 0);
    a.set_diagonal_row(2, 7);
    EXPECT_EQ(a.row(2).len, 1);
    EXPECT_EQ(a.get_element(2, 2), 7);
}

TEST(SparseMatrix, ResizeKeepsRowsBeyondTheCount) {
    SparseMatrix a;
    a.resize1(4, 4, -1);
    a.add_element(4, 4, 9.0);
    // Shrinking only hides row 4; its contents stay in the slot and return when the count grows
    // again.
    a.resize1(2, 2, -1);
    EXPECT_EQ(a.get_element(4, 4), 0); // beyond n
    a.resize1(4, 4, -1);
    EXPECT_EQ(a.get_element(4, 4), 9.0);
    a.resize1(40, 40, -1); // grows the slots, moving the rows
    EXPECT_EQ(a.get_element(4, 4), 9.0);
    EXPECT_EQ(a.slots, 40);
}

TEST(SparseMatrix, SymmetryTest) {
    SparseMatrix a;
    laplace2d(a, 3, 3);
    EXPECT_TRUE(a.check_symmetry(1e-6, 0, 0));
    // A missing partner below the row tolerance still counts as symmetric.
    a.add_element(1, 9, 1e-9);
    EXPECT_TRUE(a.check_symmetry(1e-6, 0, 0));
    a.set_element(1, 9, 1e-3);
    EXPECT_FALSE(a.check_symmetry(1e-6, 0, 0));
    a.set_element(1, 9, 0);
    // An empty partner row is unsymmetric, whatever the value.
    a.row(9).len = 0;
    EXPECT_FALSE(a.check_symmetry(1e-6, 0, 0));
    // Differences inside the leading block before first are not tested.
    SparseMatrix b;
    laplace2d(b, 3, 3);
    // Entry (1, 2) is now -5 against -1 at (2, 1). With first = 3, both indices lie before it, so
    // the mismatch is passed over.
    b.set_element(1, 2, -5);
    EXPECT_FALSE(b.check_symmetry(1e-6, 0, 0));
    EXPECT_TRUE(b.check_symmetry(1e-6, 3, 0));
}

TEST(SparseMatrix, ThreadedProductIsIdenticalForAnyWorkerCount) {
    SparseMatrix a;
    random_matrix(a, 30000, 30000, 9, 7);
    DVector x(30000);
    for (int i = 1; i <= 30000; i++)
        x[i] = std::sin(i * 0.1);
    DVector serial, serial_t;
    a.multiply(serial, x);
    a.transpose_multiply(serial_t, x);
    DVectorPool vectors;
    for (int workers : {1, 2, 8}) {
        ServiceThreadVector pool(workers, nullptr, nullptr);
        DVector y, yt;
        a.mvthread(y, x, &pool);
        ASSERT_EQ(y.length(), 30000);
        // Compares bits, not values within a tolerance: each output element depends on one row
        // alone, so dividing the rows among workers must not alter its rounding. The + 1 skips the
        // unused element 0.
        EXPECT_EQ(std::memcmp(y.data() + 1, serial.data() + 1, 30000 * sizeof(double)), 0)
            << workers;
        // Several rows contribute to one output element here, so splitting the work can change the
        // order of additions; hence a tolerance instead of bit equality.
        a.mtvthread(yt, x, &pool, &vectors);
        for (int i = 1; i <= 30000; i++)
            ASSERT_NEAR(yt[i], serial_t[i], 1e-12) << workers;
    }
    // The pool of work vectors is shared by all three worker counts, and every vector in it must
    // be back at length 0 afterwards.
    for (int i = 1; i <= vectors.count(); i++)
        EXPECT_EQ(vectors.slots.elem[i]->length(), 0);
}

// Rows equal entry for entry (keys and values), over rows 1..n.
bool same_rows(const SparseMatrix& a, const SparseMatrix& b, int n) {
    // Stored positions matter as well as values: the same entries in a different order within a
    // row count as different.
    for (int i = 1; i <= n; i++) {
        const LDVector &x = a.row(i), &y = b.row(i);
        if (x.len != y.len) return false;
        for (int k = 1; k <= x.len; k++)
            if (x.key[k] != y.key[k] || x.val[k] != y.val[k]) return false;
    }
    return true;
}

TEST(SparseMatrix, PooledPassesMatchTheSerialOnes) {
    // A + A^T, symmetric; then one entry broken in a late row.
    const int n = 20000;
    SparseMatrix a;
    random_matrix(a, n, n, 5, 11);
    SparseMatrix s;
    s.resize1(n, n, n);
    s.clear_rows();
    // Both (i, j) and (j, i) receive the same additions in the same order, so the sum is symmetric
    // to the last bit. Diagonal entries are simply doubled.
    for (int i = 1; i <= n; i++) {
        const LDVector& r = a.row(i);
        for (int k = 1; k <= r.len; k++) {
            s.add_element(i, r.key[k], r.val[k]);
            s.add_element(r.key[k], i, r.val[k]);
        }
    }
    SparseMatrix broken;
    broken.copy_rows(s, 0, 0);
    // The entry to break must lie off the diagonal, since changing a diagonal value leaves the
    // matrix symmetric. Keys ascend, so the first one is the row's smallest column.
    const int c = broken.row(17000).key[1];
    broken.add_element(17000, c, 0.25);
    for (int workers : {1, 2, 8}) {
        ServiceThreadVector pool(workers, nullptr, nullptr);
        EXPECT_TRUE(s.check_symmetry(1e-12, 0, 0, &pool)) << workers;
        EXPECT_FALSE(broken.check_symmetry(1e-12, 0, 0, &pool)) << workers;
        // Rows before `first` are compared only against columns from it on.
        EXPECT_EQ(broken.check_symmetry(1e-12, 18000, 0, &pool),
                  broken.check_symmetry(1e-12, 18000, 0))
            << workers;
        EXPECT_EQ(broken.check_symmetry(1e-12, 1, 16000, &pool),
                  broken.check_symmetry(1e-12, 1, 16000))
            << workers;

        // Cutting the columns of the trailing block moves the same entries.
        SparseMatrix left, right, cut_serial, cut_pooled;
        // cut_columns also removes entries from its source, so the serial and pooled runs each
        // need their own copy of s. Both the extracted block and what remains are compared.
        left.copy_rows(s, 0, 0);
        right.copy_rows(s, 0, 0);
        left.cut_columns(cut_serial, 5001, 12001, n - 5000, n - 12000);
        right.cut_columns(cut_pooled, 5001, 12001, n - 5000, n - 12000, &pool);
        EXPECT_TRUE(same_rows(cut_serial, cut_pooled, n - 5000)) << workers;
        EXPECT_TRUE(same_rows(left, right, n)) << workers;

        // Runs on the rows already shortened by the cut, so the fill is tested on rows of uneven
        // length.
        right.fill_values(0.5, &pool);
        left.fill_values(0.5);
        EXPECT_TRUE(same_rows(left, right, n)) << workers;
    }
}

TEST(SparseMatrix, ThreadedProductFailureReachesTheCaller) {
    SparseMatrix a;
    random_matrix(a, 5000, 5000, 4, 3);
    DVector x(5000), y;
    a.add_element(4000, 6000, 1.0); // a column beyond x
    ServiceThreadVector pool(4, nullptr, nullptr);
    LogCapture log;
    // message_of can only catch on the calling thread, so a match shows that an error met while
    // the pool works on row 4000 is handed back to the caller.
    EXPECT_NE(message_of([&] { a.mvthread(y, x, &pool); }).find("VECTOR LENGTH ERROR"),
              std::string::npos);
    DVector short_x(10);
    EXPECT_NE(message_of([&] { a.mvthread(y, short_x, &pool); }).find("VECTOR LENGTH ERROR"),
              std::string::npos);
    // A null pool must report the same error as the pooled product.
    EXPECT_NE(message_of([&] { a.mvthread(y, short_x, nullptr); }).find("VECTOR LENGTH ERROR"),
              std::string::npos);
}

TEST(SparseMatrix, ProductsAgreeWithDenseArithmetic) {
    SparseMatrix b, c, p, t;
    random_matrix(b, 30, 20, 5, 1);
    random_matrix(c, 20, 25, 6, 2);
    p.product(b, c);
    DMatrix db, dc;
    b.to_dense(db, 0); // transposed layout: db(col, row)
    c.to_dense(dc, 0);
    for (int i = 1; i <= 30; i++)
        for (int k = 1; k <= 25; k++) {
            double s = 0;
            for (int r = 1; r <= 20; r++)
                s += b.get_element(i, r) * c.get_element(r, k);
            ASSERT_NEAR(p.get_element(i, k), s, 1e-13);
        }
    // Strictly ascending keys also rule out a column stored twice in a product row.
    for (int i = 1; i <= 30; i++)
        for (int k = 1; k < p.row(i).len; k++)
            ASSERT_LT(p.row(i).key[k], p.row(i).key[k + 1]);
    // Multiplying by the stored transpose must equal transpose_multiply exactly, not just closely.
    t.load_transpose(b);
    DVector x(30), y1, y2;
    for (int i = 1; i <= 30; i++)
        x[i] = i;
    t.multiply(y1, x);
    b.transpose_multiply(y2, x);
    for (int i = 1; i <= 20; i++)
        EXPECT_EQ(y1[i], y2[i]);
    // subtract_product updates its first argument in place, so x is copied to keep the original
    // for the check z = x - b * x20.
    DVector z(30);
    z.copy(x);
    DVector x20(20);
    for (int i = 1; i <= 20; i++)
        x20[i] = 1;
    b.subtract_product(z, x20);
    DVector bx;
    b.multiply(bx, x20);
    for (int i = 1; i <= 30; i++)
        EXPECT_DOUBLE_EQ(z[i], x[i] - bx[i]);
}

TEST(SparseMatrix, ProductTermsThatCancelStoreNoEntry) {
    // Row (2, 3) times rows (3, 1) and (-2, 1): column 1 sums to 2*3 + 3*(-2) = 0.
    SparseMatrix b, c, p;
    b.resize1(2, 2, 2);
    b.clear_rows();
    b.set_element(1, 1, 2);
    b.set_element(1, 2, 3);
    b.set_element(2, 2, 1);
    c.resize1(2, 3, 2);
    c.clear_rows();
    c.set_element(1, 1, 3);
    c.set_element(1, 2, 1);
    c.set_element(2, 1, -2);
    c.set_element(2, 2, 1);
    c.set_element(2, 3, 4);
    LogCapture log;
    p.product(b, c);
    // Column 2 gives 2*1 + 3*1 = 5 and column 3 gives 3*4 = 12. Column 1 cancels and must leave no
    // stored zero, so the row has two entries.
    ASSERT_EQ(p.row(1).len, 2);
    EXPECT_EQ(p.row(1).key[1], 2);
    EXPECT_EQ(p.row(1).val[1], 5);
    EXPECT_EQ(p.row(1).key[2], 3);
    EXPECT_EQ(p.row(1).val[2], 12);
    ASSERT_EQ(p.row(2).len, 3); // -2, 1, 4: nothing cancels
    EXPECT_EQ(p.row(2).val[1], -2);
    EXPECT_EQ(p.entries(), 5);
}

TEST(SparseMatrix, DenseForms) {
    SparseMatrix a;
    a.resize1(2, 2, -1);
    a.add_element(1, 2, 5.0);
    DMatrix d;
    a.to_dense(d, 0);
    EXPECT_EQ(d(2, 1), 5.0);
    EXPECT_EQ(d(1, 2), 0.0);
    // d still holds 5 from the previous call. Entry (1, 2) lies above the diagonal and is left
    // out, so this also checks that old contents are cleared.
    a.to_dense(d, 4); // lower entries only
    EXPECT_EQ(d(2, 1), 0.0);
    SparseMatrix l;
    laplace2d(l, 3, 3);
    // Takes 2 rows from row 2 and 3 columns from column 1, this time untransposed: d(1, 2) is a(2,
    // 2) and d(2, 3) is a(3, 3).
    l.extract_block(d, 2, 1, 2, 3);
    EXPECT_EQ(d(1, 1), -1);
    EXPECT_EQ(d(1, 2), 4);
    EXPECT_EQ(d(2, 3), 4);
}

TEST(SparseMatrix, CutColumnsAndFillValues) {
    SparseMatrix a, dest;
    a.resize1(4, 5, -1);
    for (int i = 1; i <= 4; i++)
        for (int c = 1; c <= 5; c++)
            a.add_element(i, c, 10 * i + c);
    // The block starts at row 2, column 3 and is 2 by 2, so values 23, 24, 33 and 34 move to dest
    // with indices restarting at 1. Row 2 keeps columns 1, 2 and 5 under their old numbers, and
    // row 1 is untouched.
    a.cut_columns(dest, 2, 3, 2, 2);
    EXPECT_EQ(dest.n, 2);
    EXPECT_EQ(dest.m, 2);
    EXPECT_EQ(dest.get_element(1, 1), 23);
    EXPECT_EQ(dest.get_element(2, 2), 34);
    const LDVector& r2 = a.row(2);
    ASSERT_EQ(r2.len, 3);
    EXPECT_EQ(r2.key[1], 1);
    EXPECT_EQ(r2.key[2], 2);
    EXPECT_EQ(r2.key[3], 5);
    EXPECT_EQ(a.row(1).len, 5);
    // With m lowered to 3, fill_values drops the entries in columns 4 and 5 and keeps the others
    // stored, even when the fill value is 0.
    a.m = 3;
    a.fill_values(0);
    EXPECT_EQ(a.row(1).len, 3);
    EXPECT_EQ(a.get_element(1, 3), 0);
}

TEST(SparseMatrix, MappedBlockLoad) {
    SparseMatrix a;
    laplace2d(a, 3, 3);
    LVector map(2);
    map[1] = 5;
    map[2] = 6;
    DMatrix block(2, 2);
    block(1, 1) = 1;
    block(1, 2) = 2;
    block(2, 1) = 3;
    block(2, 2) = 4;
    // Block values are added at (map[i], map[j]): 4 + 1 = 5 at (5, 5), -1 + 2 = 1 at (5, 6), -1 +
    // 3 = 2 at (6, 5).
    a.Load_Mapped_Block(map, block);
    EXPECT_EQ(a.get_element(5, 5), 5);
    EXPECT_EQ(a.get_element(5, 6), 1);
    EXPECT_EQ(a.get_element(6, 5), 2);
    map[2] = 9; // (5, 9) is not in the pattern
    LogCapture log;
    EXPECT_EQ(message_of([&] { a.Load_Mapped_Block(map, block); }),
              "MISSING ELEMENT in Load_Mapped_Block");
}

TEST(SparseMatrix, RowOperations) {
    SparseMatrix a;
    laplace2d(a, 3, 3);
    EXPECT_EQ(a.rowdot(5, 5, 5), 2.0); // (-1)(-1) at columns 2 and 4
    LogCapture log;
    // Row 5 holds columns 2, 4, 5, 6 and 8, so the requested column 3 has no entry to stop at.
    EXPECT_EQ(message_of([&] { a.rowdot(5, 5, 3); }), "NO ROWDOT ELEMENT");
    EXPECT_NE(log.text().find("NO ROWDOT ELEMENT, LISTI="), std::string::npos);
    EXPECT_NE(message_of([&] { a.row_max(1, 1, 0, 0); }).find("BAD NORM SELECTOR"),
              std::string::npos);
    EXPECT_EQ(a.row_max(5, 0, 0, 0), 4);
    // Maxima use magnitudes: within rows 1..4, column 5 holds only -1 entries, which gives 1.
    EXPECT_EQ(a.column_max(5, 0, 1, 4), 1);
    EXPECT_EQ(a.row_sumsq(5, 5), 2);
    EXPECT_EQ(a.max_row_sum(), 8);
    // combine_row folds row 2 into row 1 and leaves its coupling.
    double d = a.combine_row(1, 2, 0.5);
    EXPECT_EQ(d, 4);
    // The -0.5 is 0.5 times a(2, 1), and the last 4 equals the returned value. At (1, 3) row 1 had
    // no entry, so 0.5 * -1 creates one.
    EXPECT_EQ(a.get_element(1, 1), 7.5); // 4 - 0.5 + 4
    EXPECT_EQ(a.get_element(1, 3), -0.5);
    EXPECT_EQ(a.get_element(2, 3), 0);
    EXPECT_EQ(a.get_element(2, 1), -2);
}

TEST(SparseMatrix, Scaling) {
    SparseMatrix a;
    laplace2d(a, 3, 3);
    // A zero that is set explicitly stays stored, so scaling still visits all 33 entries and
    // counts this one in zeros.
    a.set_element(1, 2, 0);
    DVector v(9);
    for (int i = 1; i <= 9; i++)
        v[i] = i;
    a.scale_rows(v, 0, 0, 0, 0);
    EXPECT_EQ(a.visited, 33);
    EXPECT_EQ(a.zeros, 1);
    EXPECT_EQ(a.get_element(3, 3), 12);
    a.scale_columns(v, 1, 2, 3, 3); // column 3 in rows 1..2
    // Row scaling made this -1 * 2, and the column factor 3 gives -6. Entry (3, 3) lies outside
    // rows 1..2 and stays at 12.
    EXPECT_EQ(a.get_element(2, 3), -6);
    EXPECT_EQ(a.get_element(3, 3), 12);
    a.scale_column(1, 0.5, 0, 0);
    EXPECT_EQ(a.get_element(1, 1), 2);
    // Starts at column 8, so the diagonal goes from 4 * 9 = 36 to 72 while column 6 keeps -9.
    a.scale_row(9, 2, 8, 0);
    EXPECT_EQ(a.get_element(9, 9), 72);
    EXPECT_EQ(a.get_element(9, 6), -9);
}

TEST(SparseMatrix, Symmetrize) {
    SparseMatrix a, anti;
    a.resize1(2, 2, -1);
    a.add_element(1, 1, 3);
    a.add_element(1, 2, 4);
    a.add_element(2, 1, 2);
    a.add_element(2, 2, 5);
    // The matrix becomes its symmetric half, (4 + 2) / 2 = 3, and anti receives the other half, (4
    // - 2) / 2 = 1 with the sign reversed below the diagonal.
    a.symmetrize(anti);
    EXPECT_EQ(a.get_element(1, 2), 3);
    EXPECT_EQ(a.get_element(2, 1), 3);
    EXPECT_EQ(anti.get_element(1, 2), 1);
    EXPECT_EQ(anti.get_element(2, 1), -1);
    EXPECT_EQ(anti.get_element(1, 1), 0);
    EXPECT_EQ(a.get_element(2, 2), 5);
}

TEST(SparseMatrix, DumpDotsAndRows) {
    SparseMatrix a;
    a.resize1(120, 120, -1);
    a.add_element(120, 120, 1.5);
    FILE* f = tmpfile();
    a.dump(f, "caption");
    std::string s = LogCapture::read_all(f);
    fclose(f);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(s.rfind("\ncaption\n", 0), 0u);
    std::string dots(101, '.');
    // The two searches together fix the line break: 101 dots appear before a newline, and never
    // 102 in a row.
    EXPECT_NE(s.find(dots + "\n"), std::string::npos);
    EXPECT_EQ(s.find(std::string(102, '.')), std::string::npos);
    EXPECT_NE(s.find("ROW 120 OF 120 @"), std::string::npos);
    EXPECT_NE(s.find("(  120)"), std::string::npos);
}

TEST(SparseMatrix, CopiesAndNamedDump) {
    SparseMatrix a, b;
    laplace2d(a, 3, 3);
    // Copies the keys but leaves every value at 0.
    b.copy_pattern(a);
    EXPECT_EQ(b.entries(), a.entries());
    EXPECT_EQ(b.get_element(5, 5), 0);
    EXPECT_EQ(b.row(5).key[3], 5);
    b.copy_rows(a, 0, 0);
    EXPECT_EQ(b.get_element(5, 5), 4);
    b.clear_rows();
    EXPECT_EQ(b.entries(), 0);
    // Only rows 2 and 3 are copied, whereas 0, 0 above took them all. b was cleared first, so row
    // 1 must still be empty.
    b.copy_rows(a, 2, 3);
    EXPECT_EQ(b.row(1).len, 0);
    EXPECT_EQ(b.get_element(3, 2), -1);

    NVector vars(9);
    // nodes covers only the first four of nine unknowns. Row 4 is therefore labelled with name and
    // node, u.40, while row 5 has no node and shows just v.
    LVector nodes(4);
    for (int i = 1; i <= 9; i++)
        vars[i] = 1 + (i > 4);
    for (int i = 1; i <= 4; i++)
        nodes[i] = 10 * i;
    BStringVector names;
    names.append("u");
    names.append("v");
    FILE* f = tmpfile();
    a.dump_rows_named(f, 4, 1, 2, 9, vars, nodes, names, "named");
    std::string s = LogCapture::read_all(f);
    fclose(f);
    EXPECT_NE(s.find("ROW 4 (u.40): \n"), std::string::npos) << s;
    EXPECT_NE(s.find("ROW 5 (v): \n"), std::string::npos) << s;
    EXPECT_NE(s.find("(u.10) "), std::string::npos) << s;
    EXPECT_NE(s.find("(v) "), std::string::npos) << s;
}

} // namespace
