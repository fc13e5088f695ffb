// The Crout decomposition of large matrices (factored in panels) against
// LAPACK's LU of the row-scaled matrix, which must choose the same pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <lapacke.h>

#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/DMatrix.h"
#include "runtime/Platform.h"
#include "support/FPTraps.h"

namespace {

void random_matrix(DMatrix& a, int n, unsigned seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    a.Resize(n, n, 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            a(i, j) = u(g) * (1 + (i % 7)); // rows of different scales
}

class CroutPanels : public TrappedTest {};

TEST_F(CroutPanels, SamePivotsAndFactorsAsLapackOnTheScaledMatrix) {
    // Sizes below, at and across the panel width, not multiples of it.
    for (int n : {191, 192, 200, 333, 517}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        DMatrix a, lu;
        random_matrix(a, n, 17 + n);
        lu.copy(a);
        DVector scale;
        LVector piv;
        double parity = lu.lu_decompose(scale, piv);
        ASSERT_NE(parity, 0);

        // Implicit scaling chooses the pivots of partial pivoting on D A, with
        // D the reciprocal row maxima.
        std::vector<double> rs(n + 1), s(size_t(n) * n);
        for (int i = 1; i <= n; ++i) {
            double big = 0;
            for (int j = 1; j <= n; ++j)
                big = std::fmax(big, std::fabs(a(i, j)));
            rs[i] = 1 / big;
            for (int j = 1; j <= n; ++j)
                s[size_t(i - 1) * n + j - 1] = rs[i] * a(i, j);
        }
        std::vector<lapack_int> ip(n);
        {
            FPTrapMask guard;
            ASSERT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, s.data(), n, ip.data()), 0);
        }
        double lparity = 1;
        std::vector<int> orig(n + 1); // original row now at position i
        for (int i = 1; i <= n; ++i)
            orig[i] = i;
        int diffs = 0;
        for (int j = 1; j <= n; ++j) {
            if (piv[j] != ip[j - 1]) diffs++;
            if (ip[j - 1] != j) {
                lparity = -lparity;
                std::swap(orig[j], orig[ip[j - 1]]);
            }
        }
        ASSERT_EQ(diffs, 0);
        EXPECT_EQ(parity, lparity);
        // P D A = L' U' with L' = Dp L Dp^-1 and U' = Dp U (Dp: the scales in
        // pivoted order).
        double worst = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double ref = s[size_t(i - 1) * n + j - 1];
                double got = j >= i ? rs[orig[i]] * lu(i, j) : rs[orig[i]] / rs[orig[j]] * lu(i, j);
                worst = std::fmax(worst, std::fabs(got - ref));
            }
        EXPECT_LT(worst, 1e-11);
    }
}

TEST_F(CroutPanels, SolveMatchesLapack) {
    const int n = 400;
    DMatrix a, m;
    random_matrix(a, n, 3);
    m.copy(a);
    DVector x, b(n);
    std::vector<double> s(size_t(n) * n), xr(n);
    for (int i = 1; i <= n; ++i) {
        b[i] = std::sin(0.1 * i);
        xr[i - 1] = b[i];
        for (int j = 1; j <= n; ++j)
            s[size_t(i - 1) * n + j - 1] = a(i, j);
    }
    std::vector<lapack_int> ip(n);
    {
        FPTrapMask guard;
        ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, n, 1, s.data(), n, ip.data(), xr.data(), 1), 0);
    }
    LVector piv;
    ASSERT_TRUE(m.solve(x, b, piv));
    double e = 0, r = 0;
    for (int i = 1; i <= n; ++i) {
        e = std::fmax(e, std::fabs(x[i] - xr[i - 1]));
        r = std::fmax(r, std::fabs(xr[i - 1]));
    }
    EXPECT_LT(e / r, 1e-10);
}

TEST_F(CroutPanels, ZeroColumnGetsTheTinyPivot) {
    // An exactly zero column inside the second panel: every update of it is
    // zero, the first candidate row is taken and its pivot becomes 1e-20.
    const int n = 260, zc = 150;
    DMatrix a;
    random_matrix(a, n, 11);
    for (int i = 1; i <= n; ++i)
        a(i, zc) = 0;
    DVector scale;
    LVector piv;
    ASSERT_NE(a.lu_decompose(scale, piv), 0);
    EXPECT_EQ(piv[zc], zc);
    EXPECT_EQ(a(zc, zc), 1e-20);
    for (int i = zc + 1; i <= n; ++i)
        ASSERT_EQ(a(i, zc), 0) << i;
}

} // namespace
