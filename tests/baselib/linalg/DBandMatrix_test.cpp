/*
 * Fills small band matrices through band(i, c), where c is the true column and both indices start
 * at 1, then checks transposition, factoring and solving. A factorization must come before its
 * solve. The same 2 x 2 exchange matrix goes to both solvers: DBandMatrix refuses its zero
 * diagonal, while DBandLU swaps the rows. A random band checked against a dense product closes the
 * set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <random>
#include <string>

#include "linalg/DBandMatrix.h"
#include "support/DenseTestFill.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"

namespace {

TEST(DBandMatrix, CreateAndTranspose) {
    DBandMatrix a;
    // A third argument of -1 makes the upper width equal to the lower one, here 2.
    a.create(5, 2, -1);
    EXPECT_EQ(a.m1, 2);
    EXPECT_EQ(a.m2, 2);
    EXPECT_EQ(a.rows, 5);
    EXPECT_EQ(a.cols, 5);
    // a(i, c) = 10 i + c inside the band
    for (int i = 1; i <= 5; ++i)
        for (int c = i - 2; c <= i + 2; ++c)
            if (c >= 1 && c <= 5) a.band(i, c) = 10 * i + c;
    DBandMatrix t;
    t.transpose_from(a);
    for (int i = 1; i <= 5; ++i)
        for (int c = i - 2; c <= i + 2; ++c)
            if (c >= 1 && c <= 5) {
                EXPECT_EQ(t.band(i, c), 10 * c + i);
            }
    // Source and target are the same object, so each mirrored pair has to be exchanged without
    // losing a value: element (1, 3) goes from 13 to 31.
    a.transpose_from(a);
    EXPECT_EQ(a.band(1, 3), 31);
    DBandMatrix u;
    u.create(4, 1, 2);
    DBandMatrix v;
    EXPECT_EQ(error_message([&] { v.transpose_from(u); }), "transpose unsymmetric band matrix");
    EXPECT_EQ(v.rows, 4); // resized before the refusal
}

TEST(DBandMatrix, CroutTridiagonal) {
    DBandMatrix a;
    a.create(3, 1, 1);
    for (int i = 1; i <= 3; ++i) {
        a.band(i, i) = 2;
        if (i > 1) a.band(i, i - 1) = -1;
        if (i < 3) a.band(i, i + 1) = -1;
    }
    ASSERT_TRUE(a.crout_factor());
    DVector x;
    // The solution is all ones: row 1 gives 2 - 1 = 1 and row 2 gives -1 + 2 - 1 = 0.
    a.crout_solve(x, vec({1, 0, 1}));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(x[i], 1, 1e-15);
    EXPECT_EQ(error_message([&] { a.crout_solve(x, vec({1, 2})); }), "SIZE MISMATCH");
    DBandMatrix e;
    EXPECT_FALSE(e.crout_factor());
    // A zero pivot is reported with its row instead of dividing by it.
    DBandMatrix z;
    // The diagonal is not set, so this case also relies on create leaving zeros in the band.
    z.create(2, 1, 1);
    z.band(1, 2) = 1;
    z.band(2, 1) = 1;
    std::string m = error_message([&] { z.crout_factor(); });
    EXPECT_NE(m.find("zero diagonal at row 1"), std::string::npos) << m;
}

TEST(DBandLU, PivotsAndParity) {
    DBandLU a;
    a.create(2, 1, 1);
    a.band(1, 2) = 1;
    a.band(2, 1) = 1;
    // One row exchange makes the parity -1. A pivot entry holds the row taken at that step, so the
    // last one names its own row.
    EXPECT_EQ(a.factor(), -1);
    EXPECT_EQ(a.pivots[1], 2);
    EXPECT_EQ(a.pivots[2], 2);
    DVector x;
    a.solve(x, vec({3, 5}));
    EXPECT_EQ(x[1], 5);
    EXPECT_EQ(x[2], 3);
    // The vector must keep its values and length after the refusal, so the size check has to come
    // before any write to it.
    DVector keep = vec({7, 8});
    DVector b3 = vec({1, 2, 3});
    EXPECT_EQ(error_message([&] { a.forward_solve(keep, b3); }), "SIZE MISMATCH");
    EXPECT_EQ(keep[1], 7);
    EXPECT_EQ(keep.length(), 2);
    DBandLU empty;
    EXPECT_EQ(empty.factor(), 1);
}

TEST(DBandLU, RandomBandAgainstDense) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 40, w1 = 3, w2 = 2;
    DBandLU a;
    a.create(n, w1, w2);
    DMatrix dense(n, n);
    // The same number goes into both matrices, and the different widths 3 and 2 would expose a
    // mix-up of the two sides.
    for (int i = 1; i <= n; ++i)
        for (int c = i - w1; c <= i + w2; ++c)
            if (c >= 1 && c <= n) dense(i, c) = a.band(i, c) = u(gen) + (c == i ? 0.1 : 0);
    DVector xref(n), b(n);
    for (int i = 1; i <= n; ++i)
        xref[i] = u(gen);
    dense.apply(b, xref);
    a.factor();
    DVector x;
    a.solve(x, b);
    for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(x[i], xref[i], 1e-10);
}

} // namespace
