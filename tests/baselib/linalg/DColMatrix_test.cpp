/*
 * Checks the LU factorization of DColMatrix: its pivots, its result codes for singular input, and
 * its agreement with itself when a thread pool does the work. Matrices are loaded from a function
 * of row and column, both counted from 1. A result of 0 means success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "support/WxTestEnv.h"

#include "linalg/DColMatrix.h"
#include "support/DenseTestFill.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/ServiceThreadVector.h"

namespace {

// Matrix element (i, k) of a column matrix is storage element (k, i).
void load(DColMatrix& a, int n, const std::function<double(int, int)>& f) {
    a.Resize(n, n, 0);
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= n; ++k)
            a.at(i, k) = f(i, k);
}

TEST(DColMatrix, PivotAndSingularCases) {
    DColMatrix a;
    load(a, 2, [](int i, int k) { return i == k ? 0.0 : 1.0; });
    LVector piv;
    EXPECT_EQ(a.factor(piv), 0);
    EXPECT_EQ(piv[1], 2);
    DColMatrix z;
    load(z, 2, [](int, int) { return 0.0; });
    // The first column already has no usable pivot, yet the result is 2, so the code must not be
    // read as the first failing column.
    EXPECT_EQ(z.factor(piv), 2);
    // Singular: column 2 is twice column 1.
    DColMatrix s;
    load(s, 3, [](int i, int k) { return k == 3 ? double(i * i) : double(k * i); });
    DVector b = vec({1, 2, 3});
    // On a singular matrix the right-hand side must come back unchanged, not half solved.
    EXPECT_EQ(s.factor_solve(b, piv), 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 3);
}

TEST(DColMatrix, PoolGivesTheSerialResult) {
    const int n = 260;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> vals(size_t(n) * n);
    for (double& v : vals)
        v = u(gen);
    // Maps indices from 1 onto the row-wise array: f(2, 1) reads vals[260].
    auto f = [&](int i, int k) { return vals[size_t(i - 1) * n + (k - 1)]; };
    DVector xref(n), b(n);
    for (int i = 1; i <= n; ++i)
        xref[i] = u(gen);
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int k = 1; k <= n; ++k)
            s += f(i, k) * xref[k];
        b[i] = s;
    }
    DColMatrix serial;
    load(serial, n, f);
    DVector bs;
    // factor_solve replaces the right-hand side with the solution, so each run works on its own
    // copy and b stays intact for the second.
    bs.assign(b);
    LVector ps;
    ASSERT_EQ(serial.factor_solve(bs, ps), 0);
    for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(bs[i], xref[i], 1e-9);

    // Declared before par, so the pool is destroyed after the matrix that was given its address.
    ServiceThreadVector workers(4, stderr, nullptr);
    DColMatrix par;
    load(par, n, f);
    par.set_pool(&workers);
    DVector bp;
    bp.assign(b);
    LVector pp;
    ASSERT_EQ(par.factor_solve(bp, pp), 0);
    for (int i = 1; i <= n; ++i) {
        // Equality is exact on purpose: sharing the work among threads must not change the
        // rounding of a single element.
        EXPECT_EQ(bp[i], bs[i]) << i;
        EXPECT_EQ(pp[i], ps[i]) << i;
    }
    EXPECT_EQ(std::memcmp(par.elem, serial.elem, sizeof(double) * n * n), 0);
}

} // namespace
