// Runs with the floating-point traps armed, as on engine threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <lapacke.h>

#include "runtime/Platform.h"
#include "linalg/QZSolve.h"
#include "runtime/RTException.h"

namespace {

using cplx = std::complex<double>;

struct Eigen {
    std::vector<cplx> alpha;
    std::vector<double> beta;
    std::vector<std::vector<cplx>> vectors; // vectors[j][i]: component i of vector j
};

void set(DMatrix& m, int n, const std::vector<double>& v) {
    m.Create(n, n, 0);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            m(i, j) = v[(i - 1) * n + j - 1];
}

// Eigen-decomposition of an n x n pair given by rows.
struct Pair {
    DMatrix a, b;
    Pair(int n, const std::vector<double>& va, const std::vector<double>& vb) {
        set(a, n, va);
        set(b, n, vb);
    }
};

// Complex vectors from the real storage of paired columns.
std::vector<std::vector<cplx>> unpack(int n, const std::vector<double>& alfi,
                                      const std::function<double(int, int)>& col) {
    std::vector<std::vector<cplx>> vs(n, std::vector<cplx>(n));
    for (int j = 0; j < n; j++) {
        if (alfi[j] == 0) {
            for (int i = 0; i < n; i++)
                vs[j][i] = col(i, j);
        } else {
            for (int i = 0; i < n; i++) {
                vs[j][i] = cplx(col(i, j), col(i, j + 1));
                vs[j + 1][i] = std::conj(vs[j][i]);
            }
            j++;
        }
    }
    return vs;
}

Eigen qz(const DMatrix& a0, const DMatrix& b0, int* ierr_out = nullptr) {
    int n = a0.rows;
    DMatrix a, b, z;
    a.copy(a0);
    b.copy(b0);
    DVector alfr, alfi, beta;
    int ierr = -1;
    qz_solve(a, b, alfr, alfi, beta, 1, z, ierr);
    if (ierr_out) *ierr_out = ierr;
    EXPECT_EQ(ierr, 0);
    Eigen e;
    std::vector<double> ai;
    for (int j = 1; j <= n; j++) {
        e.alpha.push_back(cplx(alfr[j], alfi[j]));
        e.beta.push_back(beta[j]);
        ai.push_back(alfi[j]);
    }
    e.vectors = unpack(n, ai, [&](int i, int j) { return z(i + 1, j + 1); });
    return e;
}

Eigen dggev(const DMatrix& a0, const DMatrix& b0) {
    int n = a0.rows;
    std::vector<double> a(a0.elem, a0.elem + n * n), b(b0.elem, b0.elem + n * n);
    std::vector<double> ar(n), ai(n), be(n), vr(n * n);
    int info;
    {
        FPTrapMask mask;
        info = LAPACKE_dggev(LAPACK_ROW_MAJOR, 'N', 'V', n, a.data(), n, b.data(), n, ar.data(),
                             ai.data(), be.data(), nullptr, n, vr.data(), n);
    }
    EXPECT_EQ(info, 0);
    Eigen e;
    for (int j = 0; j < n; j++) {
        e.alpha.push_back(cplx(ar[j], ai[j]));
        e.beta.push_back(be[j]);
    }
    e.vectors = unpack(n, ai, [&](int i, int j) { return vr[i * n + j]; });
    return e;
}

// Chordal distance of two eigenvalues given as (alpha, beta) pairs.
double chordal(cplx a1, double b1, cplx a2, double b2) {
    return std::abs(a1 * b2 - a2 * b1) /
           (std::sqrt(std::norm(a1) + b1 * b1) * std::sqrt(std::norm(a2) + b2 * b2));
}

// Distance of v from the span of w, relative to |v|.
double vector_distance(const std::vector<cplx>& v, const std::vector<cplx>& w) {
    cplx vw = 0;
    double ww = 0, vv = 0;
    for (size_t i = 0; i < v.size(); i++) {
        vw += std::conj(w[i]) * v[i];
        ww += std::norm(w[i]);
        vv += std::norm(v[i]);
    }
    cplx c = vw / ww;
    double d = 0;
    for (size_t i = 0; i < v.size(); i++)
        d += std::norm(v[i] - c * w[i]);
    return std::sqrt(d / vv);
}

class QZSolve : public ::testing::Test {
protected:
    void SetUp() override { install_fp_traps(); }
};

TEST_F(QZSolve, AgreesWithLapackOnRandomPairs) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    int complex_pairs = 0;
    for (int n : {1, 2, 3, 4, 5, 6, 8, 10, 13, 20}) {
        for (int rep = 0; rep < 4; rep++) {
            SCOPED_TRACE("n = " + std::to_string(n) + " rep " + std::to_string(rep));
            std::vector<double> va(n * n), vb(n * n);
            for (double& x : va)
                x = normal(rng);
            for (double& x : vb)
                x = normal(rng);
            Pair p(n, va, vb);
            const DMatrix &a = p.a, &b = p.b;
            Eigen mine = qz(a, b), ref = dggev(a, b);
            std::vector<bool> used(n, false);
            for (int j = 0; j < n; j++) {
                EXPECT_GE(mine.beta[j], 0);
                if (mine.alpha[j].imag() > 0) {
                    complex_pairs++;
                    ASSERT_LT(j + 1, n);
                    EXPECT_LT(chordal(mine.alpha[j + 1], mine.beta[j + 1], std::conj(mine.alpha[j]),
                                      mine.beta[j]),
                              1e-13);
                }
                EXPECT_FALSE(mine.alpha[j].imag() < 0 && (j == 0 || mine.alpha[j - 1].imag() <= 0))
                    << "negative imaginary part first at " << j;
                int best = -1;
                double dist = 1;
                for (int k = 0; k < n; k++) {
                    double d = chordal(mine.alpha[j], mine.beta[j], ref.alpha[k], ref.beta[k]);
                    if (!used[k] && d < dist) {
                        dist = d;
                        best = k;
                    }
                }
                ASSERT_GE(best, 0);
                used[best] = true;
                EXPECT_LT(dist, 1e-10) << "eigenvalue " << j + 1;
                EXPECT_LT(vector_distance(mine.vectors[j], ref.vectors[best]), 1e-10)
                    << "vector " << j + 1;
                // Scaling: largest component modulus 1, real vectors to +-1.
                double big = 0;
                for (const cplx& c : mine.vectors[j])
                    big = std::max(big, std::abs(c));
                EXPECT_NEAR(big, 1, 1e-14);
            }
            // Residual beta A x - alpha B x.
            for (int j = 0; j < n; j++) {
                double res = 0, scale = 0;
                for (int i = 1; i <= n; i++) {
                    cplx s = 0;
                    for (int k = 1; k <= n; k++)
                        s += (mine.beta[j] * a(i, k) - mine.alpha[j] * b(i, k)) *
                             mine.vectors[j][k - 1];
                    res = std::max(res, std::abs(s));
                }
                scale = std::abs(mine.alpha[j]) + mine.beta[j];
                EXPECT_LT(res, 1e-12 * n * scale * 10) << "residual of " << j + 1;
            }
        }
    }
    EXPECT_GT(complex_pairs, 10);
}

TEST_F(QZSolve, CyclicShiftNeedsExceptionalShifts) {
    // Eigenvalues all of modulus 1: the plain shifts stall on a cyclic permutation.
    for (int n : {4, 5, 6}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<double> va(n * n, 0), vb(n * n, 0);
        for (int i = 0; i < n; i++) {
            va[i * n + (i + 1) % n] = 1;
            vb[i * n + i] = 1;
        }
        Pair p(n, va, vb);
        Eigen mine = qz(p.a, p.b), ref = dggev(p.a, p.b);
        for (int j = 0; j < n; j++) {
            EXPECT_NEAR(std::abs(mine.alpha[j] / mine.beta[j]), 1, 1e-12);
            double dist = 1;
            for (int k = 0; k < n; k++)
                dist =
                    std::min(dist, chordal(mine.alpha[j], mine.beta[j], ref.alpha[k], ref.beta[k]));
            EXPECT_LT(dist, 1e-10);
        }
    }
}

TEST_F(QZSolve, SmallCases) {
    // n = 1: the sign of B moves to alpha.
    Pair p(1, {3}, {-2});
    DMatrix& a = p.a;
    DMatrix& b = p.b;
    DMatrix z;
    DVector alfr, alfi, beta;
    int ierr = -1;
    qz_solve(a, b, alfr, alfi, beta, 1, z, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(alfr[1], -3);
    EXPECT_EQ(beta[1], 2);
    EXPECT_EQ(z(1, 1), 1);

    // B = I and a diagonal A: the diagonal in its order.
    Pair pd(3, {4, 0, 0, 0, -1, 0, 0, 0, 2.5}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    Eigen d = qz(pd.a, pd.b);
    const double diag[] = {4, -1, 2.5};
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(d.alpha[j], cplx(diag[j], 0));
        EXPECT_EQ(d.beta[j], 1);
    }

    // A rotation: +i first, then -i, vector (1, -i) / modulus.
    Pair pr(2, {0, -1, 1, 0}, {1, 0, 0, 1});
    Eigen r = qz(pr.a, pr.b);
    EXPECT_NEAR(r.alpha[0].imag() / r.beta[0], 1, 1e-15);
    EXPECT_NEAR(r.alpha[1].imag() / r.beta[1], -1, 1e-15);
    EXPECT_NEAR(r.alpha[0].real(), 0, 1e-15);
    EXPECT_LT(vector_distance(r.vectors[0], {1, cplx(0, -1)}), 1e-15);
}

TEST_F(QZSolve, SingularB) {
    // A zero on B's diagonal gives one infinite eigenvalue: beta exactly 0.
    struct Case {
        int n;
        std::vector<double> a, b;
        double finite; // one finite eigenvalue to check, or 0
    };
    const Case cases[] = {
        {2, {2, 1, 1, 3}, {1, 0, 0, 0}, 5.0 / 3}, // det(A - l B) = (2 - l) 3 - 1
        {3, {2, 1, 0, 1, 3, 1, 0, 1, 4}, {1, 0, 0, 0, 0, 0, 0, 0, 2}, 0},
        {4,
         {1, 2, 0, 1, 3, 1, 1, 0, 0, 2, 5, 1, 1, 0, 1, 2},
         {0, 1, 2, 0, 0, 3, 1, 1, 0, 0, 2, 1, 0, 0, 0, 1},
         0},
        // A trailing 2 x 2 block of A that alone would be a complex pair (1 +- i),
        // over B(l + 1, l + 1) = 0: one finite and one infinite eigenvalue instead.
        {2, {1, -1, 1, 1}, {1, 0, 0, 0}, 2.0}, // det = (1 - l) + 1
        {3,
         {3, 1, 2, 0, 1, -1, 0, 1, 1},
         {2, 1, 1, 0, 1, 0.5, 0, 0, 0},
         0}, // 3 / 2, and det = (1 - l) + 1 + l / 2 gives 4
        // 4 x 4 pencils whose trailing block of A alone is a complex pair (2 +- 3i),
        // so the first step takes the double shift, over a B that is singular at
        // (2, 2) or in its trailing 2 x 2 block: the shift's divisions by those
        // diagonal entries are guarded.
        {4,
         {4, 1, 2, 3, 1, 3, 1, 2, 0, 1, 2, -3, 0, 0, 3, 2},
         {1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1},
         0},
        {4,
         {4, 1, 2, 3, 1, 3, 1, 2, 0, 1, 2, -3, 0, 0, 3, 2},
         {1, 1, 0, 1, 0, 2, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        Pair ps(c.n, c.a, c.b);
        Eigen e = qz(ps.a, ps.b), ref = dggev(ps.a, ps.b);
        int infinite = 0;
        for (int j = 0; j < c.n; j++) {
            if (e.beta[j] == 0) {
                infinite++;
                continue;
            }
            double dist = 1;
            for (int k = 0; k < c.n; k++)
                dist = std::min(dist, chordal(e.alpha[j], e.beta[j], ref.alpha[k], ref.beta[k]));
            EXPECT_LT(dist, 1e-12);
            if (c.finite != 0) {
                EXPECT_NEAR(e.alpha[j].real() / e.beta[j], c.finite, 1e-14);
            }
        }
        EXPECT_EQ(infinite, 1);
        // Every vector, infinite ones included: beta A x = alpha B x.
        for (int j = 0; j < c.n; j++) {
            double res = 0;
            for (int i = 1; i <= c.n; i++) {
                cplx s = 0;
                for (int k = 1; k <= c.n; k++)
                    s += (e.beta[j] * ps.a(i, k) - e.alpha[j] * ps.b(i, k)) * e.vectors[j][k - 1];
                res = std::max(res, std::abs(s));
            }
            EXPECT_LT(res, 1e-12 * (std::abs(e.alpha[j]) + e.beta[j])) << "vector " << j + 1;
        }
    }

    // Random rank-deficient B: one beta at round-off level, the rest agree with LAPACK.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    const int n = 6;
    std::vector<double> va(n * n), u(n * n), v(n * n);
    for (double& x : va)
        x = normal(rng);
    for (double& x : u)
        x = normal(rng);
    for (double& x : v)
        x = normal(rng);
    std::vector<double> vb(n * n, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n - 1; k++) // rank n - 1
                vb[i * n + j] += u[i * n + k] * v[k * n + j];
    Pair p(n, va, vb);
    Eigen mine = qz(p.a, p.b), ref = dggev(p.a, p.b);
    int small = 0;
    for (int j = 0; j < n; j++)
        if (mine.beta[j] < 1e-12 * (std::abs(mine.alpha[j]) + 1)) small++;
    EXPECT_EQ(small, 1);
    for (int j = 0; j < n; j++) {
        double dist = 1;
        for (int k = 0; k < n; k++)
            dist = std::min(dist, chordal(mine.alpha[j], mine.beta[j], ref.alpha[k], ref.beta[k]));
        EXPECT_LT(dist, 1e-10);
    }
}

TEST_F(QZSolve, IterationBudgetExhausted) {
    // A NaN in the leading 3 x 3 block keeps it from ever converging, while the
    // last eigenvalue decouples (A(4, 3) = 0): the 30 n steps run out at index
    // 3, eigenvalue 4 is still computed, and no eigenvectors are made.
    FPTrapMask mask;
    const double nan = std::nan("");
    for (int vectors : {1, 0}) {
        SCOPED_TRACE(vectors ? "with vectors" : "without vectors");
        Pair p(4, {1, nan, 3, 4, 1, 5, 6, 7, 0, 1, 8, 9, 0, 0, 0, 2.5},
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2});
        DMatrix z(4, 4);
        z.fill(7);
        DVector alfr, alfi, beta;
        int ierr = -1;
        qz_solve(p.a, p.b, alfr, alfi, beta, int16_t(vectors), z, ierr);
        EXPECT_EQ(ierr, 3);
        EXPECT_EQ(alfr[4] / beta[4], 1.25);
        EXPECT_EQ(alfi[4], 0);
        EXPECT_GT(beta[4], 0);
        // Column 4 holds the accumulated transformation (a unit vector), not an
        // eigenvector back-transformed through the unconverged columns.
        for (int i = 1; i <= 4; i++)
            EXPECT_EQ(std::fabs(z(i, 4)), vectors ? (i == 4 ? 1 : 0) : 7) << "row " << i;
    }
}

TEST_F(QZSolve, WithoutVectorsAndSizes) {
    Pair p(3, {1, 2, 3, 0, 4, 5, 1, 0, 6}, {2, 0, 1, 0, 1, 0, 1, 0, 3});
    DMatrix& a = p.a;
    DMatrix& b = p.b;
    DMatrix a2, b2;
    a2.copy(a);
    b2.copy(b);
    DMatrix z(3, 3);
    z.fill(7);
    DVector alfr(1), alfi, beta(5);
    int ierr = -1;
    qz_solve(a, b, alfr, alfi, beta, 0, z, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(alfr.length(), 3);
    EXPECT_EQ(alfi.length(), 3);
    EXPECT_EQ(beta.length(), 3);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++)
            EXPECT_EQ(z(i, j), 7);
    // The same eigenvalues as with vectors.
    Eigen e = qz(a2, b2);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(alfr[j + 1], e.alpha[j].real(), 1e-13);
        EXPECT_NEAR(alfi[j + 1], e.alpha[j].imag(), 1e-13);
        EXPECT_NEAR(beta[j + 1], e.beta[j], 1e-13);
    }

    DMatrix bad(2, 2);
    try {
        qz_solve(a2, bad, alfr, alfi, beta, 1, z, ierr);
        FAIL() << "no error";
    } catch (const RTException& ex) {
        EXPECT_EQ(ex.category, 1);
        EXPECT_EQ(std::string(ex.message), "B: Size Mismatch (A 3x3, B 2x2)");
    }
    DMatrix wide(3, 4);
    EXPECT_THROW(qz_solve(a2, wide, alfr, alfi, beta, 1, z, ierr), RTException);
}

} // namespace
