#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "support/WxTestEnv.h"

#include "linalg/DBandMatrix.h"
#include "sparse/BlockFactors.h"
#include "sparse/CompactMatrix.h"
#include "linalg/DMatrix.h"
#include "support/LogCapture.h"
#include "sparse/SparseCG.h"
#include "support/SparseFixtures.h"

namespace {

// Unsymmetric matrix with a dominant diagonal and random entries in a band.
void random_band(SparseMatrix& a, int n, int band, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> val(-1, 1);
    std::uniform_int_distribution<int> off(-band, band);
    a.resize1(n, n, n);
    a.clear_rows();
    for (int i = 1; i <= n; i++) {
        a.add_element(i, i, 8 + val(g));
        for (int k = 0; k < 4; k++) {
            int c = i + off(g);
            if (c >= 1 && c <= n) a.add_element(i, c, val(g));
        }
    }
}

// The column-oriented incomplete LU step by step over every row for every
// column, as a reference for the fast build.
void reference_ilu(const SparseMatrix& a, SparseMatrix& f, DVector& u) {
    int n = a.n;
    f.copy_pattern(a);
    for (int i = 1; i <= n; i++)
        for (int k = 1; k <= a.row(i).len; k++)
            f.row(i).val[k] = 0;
    u.resize(n, 0);
    std::vector<double> w(n + 1, 0.0);
    auto pos = [&](int i, int c) {
        const LDVector& r = f.row(i);
        for (int k = 1; k <= r.len; k++)
            if (r.key[k] == c) return k;
        return 0;
    };
    for (int j = 1; j <= n; j++) {
        for (int i = 1; i <= j; i++) {
            LDVector& r = f.row(i);
            if (r.len == 0 || r.key[r.len] < j) {
                w[i] = 0;
                continue;
            }
            double sum = 0;
            for (int k = 1; k <= r.len && r.key[k] < i; k++)
                sum += w[r.key[k]] * r.val[k];
            int p = pos(i, j);
            if (p) {
                r.val[p] = a.get_element(i, j) - sum;
                w[i] = r.val[p];
            } else {
                w[i] = -sum;
            }
        }
        u[j] = w[j];
        for (int i = j + 1; i <= n; i++) {
            LDVector& r = f.row(i);
            if (r.len == 0 || r.key[1] > j) continue;
            double sum = 0;
            for (int k = 1; k <= r.len && r.key[k] < j; k++)
                sum += w[r.key[k]] * r.val[k];
            int p = pos(i, j);
            if (p) r.val[p] = (a.get_element(i, j) - sum) / u[j];
        }
    }
}

// Both builds (row by row within the profile cap, column by column beyond it)
// give the reference's bits, on random bands and on the Laplacian's long fill
// chains.
TEST(SparsePrecon, IncompleteLUMatchesTheColumnByColumnReference) {
    for (int shape = 0; shape < 5; shape++) {
        SparseMatrix a, ref;
        if (shape == 0) random_band(a, 300, 12, 5);
        if (shape == 1) random_band(a, 400, 60, 7);
        if (shape == 2) laplace2d(a, 23, 19);
        if (shape == 3) { // arrow: every row ends at the last column, the last row is full
            random_band(a, 200, 4, 9);
            for (int i = 1; i < a.n; i++) {
                a.add_element(i, a.n, 0.25);
                a.add_element(a.n, i, -0.125);
            }
        }
        if (shape == 4) { // groups of six rows sharing their last column
            random_band(a, 240, 2, 13);
            for (int i = 1; i <= a.n; i++)
                a.add_element(i, std::min(a.n, ((i - 1) / 6 + 1) * 6 + 3), 0.5);
        }
        DVector u2;
        reference_ilu(a, ref, u2);
        for (int64_t cap : {int64_t(1) << 25, int64_t(0)}) {
            SparseMatrix fast;
            fast.ilu_profile_cap = cap;
            DVector u1;
            fast.ilu_factor(a, u1);
            for (int i = 1; i <= a.n; i++) {
                ASSERT_EQ(u1[i], u2[i]) << shape << " cap " << cap << " row " << i;
                ASSERT_EQ(fast.row(i).len, ref.row(i).len);
                for (int k = 1; k <= ref.row(i).len; k++)
                    ASSERT_EQ(fast.row(i).val[k], ref.row(i).val[k])
                        << shape << " cap " << cap << " at " << i << "," << k;
            }
        }
    }
}

TEST(SparsePrecon, TriangularSolvesInvertTheFactors) {
    SparseMatrix a, f;
    random_band(a, 200, 8, 9);
    DVector u;
    f.ilu_factor(a, u);
    // Dense L (unit) and U from the factor.
    int n = a.n;
    std::vector<double> L(n * n, 0.0), U(n * n, 0.0);
    for (int i = 1; i <= n; i++) {
        L[(i - 1) * n + i - 1] = 1;
        for (int k = 1; k <= f.row(i).len; k++) {
            int c = f.row(i).key[k];
            (c < i ? L : U)[(i - 1) * n + c - 1] = f.row(i).val[k];
        }
    }
    DVector r(n), z, zt;
    for (int i = 1; i <= n; i++)
        r[i] = std::cos(i * 0.3);
    f.lu_solve(z, u, r);
    f.lu_solve_transposed(zt, u, r);
    // L U z = r and U^T L^T zt = r.
    std::vector<double> y(n, 0.0), yt(n, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            y[i] += U[i * n + j] * z[j + 1];
            yt[i] += L[j * n + i] * zt[j + 1];
        }
    for (int i = 0; i < n; i++) {
        double s = 0, st = 0;
        for (int j = 0; j < n; j++) {
            s += L[i * n + j] * y[j];
            st += U[j * n + i] * yt[j];
        }
        ASSERT_NEAR(s, r[i + 1], 1e-12) << i;
        ASSERT_NEAR(st, r[i + 1], 1e-12) << i;
    }
}

TEST(SparsePrecon, DiagonalBuilds) {
    SparseMatrix a;
    a.resize1(3, 3, -1);
    a.add_element(1, 1, 1e-12); // tiny pivot among entries of about 1
    a.add_element(1, 2, 1.0);
    a.add_element(1, 3, 1.0);
    a.add_element(2, 2, 4.0);
    DVector d;
    ASSERT_TRUE(a.diag_inverse(d, false));
    EXPECT_NEAR(d[1], 1 / std::sqrt(2.0 / 3.0), 1e-12);
    EXPECT_EQ(d[2], 0.25);
    EXPECT_EQ(d[3], 1.0); // empty row
    ASSERT_TRUE(a.diag_inverse(d, true));
    EXPECT_EQ(d[2], 0.5);
    // Column norms; the empty column 3 gets 1... column 3 holds 1.0 here, so use column scale of a
    // matrix with an empty column.
    SparseMatrix b;
    b.resize1(3, 3, -1);
    b.add_element(1, 1, 3);
    b.add_element(2, 1, 4);
    b.add_element(3, 2, 2);
    b.column_scale(d, false);
    EXPECT_DOUBLE_EQ(d[1], 0.2);
    EXPECT_DOUBLE_EQ(d[2], 0.5);
    EXPECT_EQ(d[3], 1.0);
    b.column_scale(d, true);
    EXPECT_DOUBLE_EQ(d[1], std::sqrt(0.2));
    // A row of zeros fails the diagonal inverse.
    b.add_element(3, 3, 0.0);
    b.set_element(3, 2, 0.0);
    EXPECT_FALSE(b.diag_inverse(d, false));
}

struct Built {
    SolverControls controls;
    SparseCG cg;
    DVector x;
    int status;
    Built(SparseMatrix& a, int method, int kind, const NVector* list = nullptr, int limit = 0,
          int band = 0) {
        controls.method = method;
        controls.precon = kind;
        controls.band_width = band;
        controls.tolerance = 1e-9;
        cg.apply_settings(controls);
        cg.set_matrix(&a, "A");
        if (list) cg.set_blocks(1, 0, limit, *list);
        DVector xs, b;
        manufactured(xs, a.n);
        a.multiply(b, xs);
        status = cg.cg(x, b);
        err = relative_error(x, xs);
    }
    double err = 0;
};

// The fallbacks: a zero row, a negative pivot within the pivot row limit, a
// block list without blocks.
TEST(SparsePrecon, FailedBuildsFallBack) {
    SparseMatrix a;
    laplace2d(a, 6, 6);
    NVector pairs(18);
    for (int e = 1; e <= 18; e++)
        pairs[e] = 2;
    NVector singles(36);
    for (int e = 1; e <= 36; e++)
        singles[e] = 1;
    {
        SparseMatrix z;
        laplace2d(z, 6, 6);
        z.row(7).len = 0;
        z.add_element(7, 7, 0.0); // a row of zeros
        z.add_element(7, 8, 0.0);
        SparseCG cg;
        SolverControls c;
        c.method = method_bicgstab;
        c.precon = precon_dinv;
        cg.apply_settings(c);
        cg.set_matrix(&z, "Z");
        cg.prepare();
        EXPECT_EQ(cg.built_kind(), precon_ata);
    }
    EXPECT_EQ(Built(a, method_orthomin, precon_binv, &singles).cg.built_kind(), precon_dinv);
    // Orthomin takes BlockInv as ILU.
    EXPECT_EQ(Built(a, method_orthomin, precon_blockinv, &singles).cg.built_kind(), precon_ilu);
    EXPECT_EQ(Built(a, method_bicgstab, precon_blockinv, &singles).cg.built_kind(), precon_dinv);
    // Negative pivot: a(10,10) = -4 makes t < 0 in row 10.
    SparseMatrix neg;
    laplace2d(neg, 6, 6);
    neg.set_element(10, 10, -4);
    {
        Built within(neg, method_orthomin, precon_ilu, &pairs, 0); // limit 0: all rows
        EXPECT_EQ(within.cg.built_kind(), precon_binv);
        Built beyond(neg, method_orthomin, precon_ilu, &pairs, 9);
        EXPECT_EQ(beyond.cg.built_kind(), precon_ilu);
        // The limit is inclusive: a limit equal to the failing row still fails.
        Built at(neg, method_orthomin, precon_ilu, &pairs, 10);
        EXPECT_EQ(at.cg.built_kind(), precon_binv);
        for (auto [limit, ok] : {std::pair{10, false}, {9, true}, {11, false}, {0, false}}) {
            SparseMatrix f;
            EXPECT_EQ(f.ic_factor(neg, limit), ok) << "limit " << limit;
        }
        Built no_blocks(neg, method_orthomin, precon_ilu, nullptr, 0);
        EXPECT_EQ(no_blocks.cg.built_kind(), precon_dinv);
    }
}

TEST(SparsePrecon, IncompleteCholeskyMakesThePatternSymmetric) {
    SparseMatrix a, f;
    laplace2d(a, 3, 3);
    a.add_element(1, 5, 1e-9); // (5, 1) is absent
    ASSERT_TRUE(f.ic_factor(a, 0));
    EXPECT_EQ(f.row(5).len, a.row(5).len + 1);
    for (int i = 1; i <= 9; i++)
        for (int k = 1; k <= f.row(i).len; k++) {
            int c = f.row(i).key[k];
            int pos = 0;
            EXPECT_TRUE(f.row(c).search(i, pos)) << i << "," << c;
            if (c > i) {
                EXPECT_EQ(f.row(i).val[k], f.get_element(c, i));
            }
        }
    // L L^T reproduces the shifted diagonal.
    double l11 = 1 / f.get_element(1, 1);
    EXPECT_NEAR(l11 * l11, 4.04, 1e-12);
}

TEST(SparsePrecon, BandAndBlockBuilds) {
    SparseMatrix a;
    laplace2d(a, 4, 4);
    DBandLU b;
    a.band_copy(b, 0);
    EXPECT_EQ(b.m1, 0);
    EXPECT_EQ(b.bw, 1);
    EXPECT_EQ(b.band(3, 3), 4);
    a.band_copy(b, 9); // half-width 4 holds the whole pattern
    EXPECT_EQ(b.band(5, 1), -1);
    b.factor();
    DVector x(16), y, sol;
    for (int i = 1; i <= 16; i++)
        x[i] = i;
    a.multiply(y, x);
    b.solve(sol, y);
    for (int i = 1; i <= 16; i++)
        EXPECT_NEAR(sol[i], i, 1e-12);
    // A singular block becomes the identity and the build still succeeds.
    SparseMatrix s;
    s.resize1(4, 4, -1);
    s.add_element(1, 1, 2);
    s.add_element(1, 2, 1);
    s.add_element(2, 1, 4);
    s.add_element(2, 2, 3);
    s.add_element(3, 3, 1);
    s.add_element(3, 4, 1);
    s.add_element(4, 3, 1);
    s.add_element(4, 4, 1);
    NVector list(2);
    list[1] = 2;
    list[2] = 2;
    BlockFactors f;
    s.diag_bipLU(f, list, 0);
    DVector z(4);
    z[1] = 3;
    z[2] = 7;
    z[3] = 5;
    z[4] = 6;
    f.block_solve(z, false);
    EXPECT_NEAR(z[1], 1, 1e-12);
    EXPECT_NEAR(z[2], 1, 1e-12);
    EXPECT_EQ(z[3], 5);
    EXPECT_EQ(z[4], 6);
}

TEST(SparsePrecon, BlockInverses) {
    SparseMatrix a, p;
    laplace2d(a, 3, 3);
    NVector list(3);
    for (int e = 1; e <= 3; e++)
        list[e] = 3;
    ASSERT_TRUE(a.diag_bip(p, list, false, 0));
    // Block 2 of the inverse times block 2 of A is the identity.
    for (int i = 4; i <= 6; i++)
        for (int j = 4; j <= 6; j++) {
            double s = 0;
            for (int k = 4; k <= 6; k++)
                s += p.get_element(i, k) * a.get_element(k, j);
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-12);
        }
    ASSERT_TRUE(a.diag_bip(p, list, true, 0));
    // P P B = I for the inverse square root.
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++) {
            double s = 0;
            for (int k = 1; k <= 3; k++)
                for (int l = 1; l <= 3; l++)
                    s += p.get_element(i, k) * p.get_element(k, l) * a.get_element(l, j);
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-12);
        }
    // A singular block fails the build.
    SparseMatrix z;
    z.resize1(3, 3, -1);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++)
            z.add_element(i, j, 1.0);
    NVector one(1);
    one[1] = 3;
    EXPECT_FALSE(z.diag_bip(p, one, false, 0));
}

} // namespace
