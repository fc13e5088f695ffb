/*
 * Checks the dense solvers, inverses, eigenvalue routines and printing against three kinds of
 * evidence: stored reference values, small cases worked by hand, and a second computation of the
 * same result. Reference matrices are parsed once and shared by the tests, which therefore copy
 * them before calling routines that work in place. Scratch space comes from the MatrixWork of the
 * current thread, fetched anew in each test that needs it. Matrices, DVector and LVector count
 * from 1, while std::vector and raw element pointers count from 0, so many comparisons shift by
 * one. Some results must agree within a tolerance, others bit for bit.
 */
#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "linalg/DMatrix.h"
#include "support/DenseTestFill.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/MatrixWork.h"
#include "runtime/RTException.h"
#include "math/RanfGenerator.h"

namespace {

// Reference values (numpy, committed): "matrix NAME ROWS COLS" then the rows.
class Fixtures {
public:
    // Lines that don't begin with "matrix " are skipped, so the data may carry other text between
    // matrices. If the file can't be opened the map just stays empty, and the failure appears at
    // the first lookup.
    Fixtures() {
        std::ifstream in(std::string(MORVANE_TEST_DATA) + "/dense_la.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("matrix ", 0) != 0) continue;
            std::istringstream h(line.substr(7));
            std::string name;
            int r = 0, c = 0;
            h >> name >> r >> c;
            DMatrix& m = data_[name];
            m.Create(r, c, 0);
            for (int i = 1; i <= r; ++i) {
                // Each matrix row takes exactly one line, and this reads it from the same stream
                // as the outer loop, which then resumes after the last row.
                std::getline(in, line);
                const char* p = line.data();
                const char* end = p + line.size();
                for (int j = 1; j <= c; ++j) {
                    // from_chars doesn't skip leading blanks, so they are stepped over here;
                    // otherwise the second number of a row would already fail to parse.
                    while (p < end && *p == ' ')
                        ++p;
                    auto res = std::from_chars(p, end, m(i, j));
                    EXPECT_EQ(res.ec, std::errc()) << name;
                    p = res.ptr;
                }
            }
        }
    }
    // An unknown name records a test failure and then yields a newly inserted empty matrix.
    // References returned earlier stay valid, since std::map doesn't move its elements on
    // insertion.
    const DMatrix& operator[](const std::string& name) {
        EXPECT_TRUE(data_.count(name)) << name;
        return data_[name];
    }

private:
    std::map<std::string, DMatrix> data_;
};

// Built at the first call, so the file is read once and only if a test asks for it.
Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

// Takes row 1 of ref-style 1 x n data; further rows are ignored.
void to_vector(DVector& v, const DMatrix& row) {
    v.resize(row.cols, 0);
    for (int j = 1; j <= row.cols; ++j)
        v.data()[j] = row(1, j);
}

// Largest absolute deviation divided by the largest absolute reference value. Small components are
// thus judged on the scale of the whole vector, and a reference of zeros has no meaningful result.
double rel_error(const DVector& x, const DMatrix& ref) {
    double num = 0, den = 0;
    for (int j = 1; j <= ref.cols; ++j) {
        num = std::fmax(num, std::fabs(x.data()[j] - ref(1, j)));
        den = std::fmax(den, std::fabs(ref(1, j)));
    }
    return num / den;
}

double rel_error(const DMatrix& a, const DMatrix& ref) {
    double num = 0, den = 0;
    for (int i = 1; i <= ref.rows; ++i)
        for (int j = 1; j <= ref.cols; ++j) {
            num = std::fmax(num, std::fabs(a(i, j) - ref(i, j)));
            den = std::fmax(den, std::fabs(ref(i, j)));
        }
    return num / den;
}

TEST(DenseLinAlg, RandomSystemsAgreeWithReference) {
    MatrixWork& work = MatrixWork::current();
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const std::string k = std::to_string(s);
        const DMatrix& a = fixtures()["A" + k];
        DVector b;
        to_vector(b, fixtures()["b" + k]);

        DMatrix inv;
        // Every routine below overwrites its matrix, so each one starts from a fresh copy of the
        // shared reference.
        inv.copy(a);
        ASSERT_TRUE(inv.invert(work));
        EXPECT_LT(rel_error(inv, fixtures()["inv" + k]), 1e-12);

        DMatrix lu;
        lu.copy(a);
        // Sized ahead because lapack_factor refuses a pivot vector that is too short; 20 must
        // cover the order of the stored systems.
        LVector piv(20);
        ASSERT_EQ(lu.lapack_factor(piv), 0);
        DVector x;
        x.assign(b);
        ASSERT_EQ(lu.lapack_solve(x, piv, 'N'), 0);
        EXPECT_LT(rel_error(x, fixtures()["x" + k]), 1e-12);
        x.assign(b);
        // The same factorisation serves the transposed system, but x was overwritten by the first
        // solve and has to be reloaded.
        ASSERT_EQ(lu.lapack_solve(x, piv, 'T'), 0);
        EXPECT_LT(rel_error(x, fixtures()["xt" + k]), 1e-12);

        DMatrix cr;
        cr.copy(a);
        DVector bb, y;
        bb.assign(b);
        LVector p2;
        ASSERT_TRUE(cr.solve(y, bb, p2));
        EXPECT_LT(rel_error(y, fixtures()["x" + k]), 1e-12);
    }
}

TEST(DenseLinAlg, InvertSmallCases) {
    MatrixWork& work = MatrixWork::current();
    DMatrix a;
    set(a, 2, 2, {0, 1, 1, 0});
    // The leading element is 0, so this works only with a row or column exchange. The matrix is
    // its own inverse.
    ASSERT_TRUE(a.invert(work));
    EXPECT_EQ(a(1, 1), 0);
    EXPECT_EQ(a(1, 2), 1);
    EXPECT_EQ(a(2, 1), 1);
    set(a, 2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(a.invert(work));
    set(a, 1, 1, {0});
    EXPECT_FALSE(a.invert(work));
    // After the failed inversion the 1 x 1 matrix still holds its 0.
    EXPECT_EQ(a(1, 1), 0);
    set(a, 1, 1, {4});
    EXPECT_TRUE(a.invert(work));
    EXPECT_EQ(a(1, 1), 0.25);
}

TEST(DenseLinAlg, LuDecomposeCases) {
    DMatrix a;
    set(a, 2, 2, {0, 1, 1, 0});
    DVector sc;
    LVector piv;
    // The result is the sign of the row exchanges: one swap gives -1. piv[1] = 2 records that row
    // 1 was swapped with row 2, and piv[2] = 2 that the last step swapped nothing.
    EXPECT_EQ(a.lu_decompose(sc, piv), -1);
    EXPECT_EQ(piv[1], 2);
    EXPECT_EQ(piv[2], 2);
    set(a, 3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    // A row of zeros has no scale factor, and this is reported as 0 instead of a sign.
    EXPECT_EQ(a.lu_decompose(sc, piv), 0);
    // Singular without a zero row: equal scaled candidates keep row 1, the second
    // pivot 4 - 2 * 2 = 0 becomes 1e-20, and the substitution stays finite.
    {
        DMatrix s;
        set(s, 2, 2, {1, 2, 2, 4});
        EXPECT_EQ(s.lu_decompose(sc, piv), 1);
        EXPECT_EQ(piv[1], 1);
        EXPECT_EQ(piv[2], 2);
        EXPECT_EQ(s(1, 1), 1);
        EXPECT_EQ(s(1, 2), 2);
        EXPECT_EQ(s(2, 1), 2);
        EXPECT_EQ(s(2, 2), 1e-20);
        struct Rhs {
            // The factors are L = [[1, 0], [2, 1]] and U = [[1, 2], [0, 1e-20]]. For (1, 3),
            // forward substitution gives 3 - 2 * 1 = 1, so x2 = 1 / 1e-20 = 1e20 and x1 = 1 -
            // 2e20. For (3, 6) the second step gives 0, so x2 = 0 and x1 = 3.
            double b1, b2, x1, x2;
        } rhs[] = {{3, 6, 3, 0}, {1, 3, 1 - 2e20, 1e20}};
        for (const Rhs& r : rhs) {
            DVector x, b(2);
            b[1] = r.b1;
            b[2] = r.b2;
            s.lu_solve(x, b, piv);
            EXPECT_EQ(x[1], r.x1) << r.b1 << "," << r.b2;
            EXPECT_EQ(x[2], r.x2) << r.b1 << "," << r.b2;
        }
        set(s, 2, 2, {1, 2, 2, 4});
        DVector x, b(2);
        b[1] = 3;
        b[2] = 6;
        // solve reports success for this singular matrix, since the tiny substitute pivot lets the
        // elimination finish. A true result therefore doesn't prove that the matrix is regular.
        EXPECT_TRUE(s.solve(x, b, piv));
        EXPECT_TRUE(std::isfinite(x[1]) && std::isfinite(x[2]));
    }
    set(a, 2, 2, {2, 0, 0, 4});
    DVector x, b(2);
    b[1] = 2;
    b[2] = 4;
    ASSERT_TRUE(a.solve(x, b, piv));
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(x[2], 1);
    DVector wrong(3);
    try {
        a.lu_solve(x, wrong, piv);
        FAIL();
    } catch (const RTException& e) {
        EXPECT_EQ(std::string(e.message).rfind("MATRIX DIMENSION ERROR", 0), 0u);
    }
}

TEST(DenseLinAlg, LapackSingularAndShortPivots) {
    DMatrix a;
    set(a, 2, 2, {1, 2, 2, 4});
    LVector piv(2);
    // Row 2 is the first pivot row, and 2 - 0.5 * 4 = 0 remains as the second pivot. LAPACK
    // reports the position of that zero, 2.
    EXPECT_EQ(a.lapack_factor(piv), 2);
    LVector short_piv(1);
    set(a, 2, 2, {1, 2, 3, 4});
    EXPECT_THROW(a.lapack_factor(short_piv), RTException);
}

// The factor kept in LAPACK's layout gives, bit for bit, what LAPACK's row-major
// interface gives for the same matrix: pivots, info and both solves, for random
// systems, a singular one and matrices LAPACK refuses (a NaN), which stay as
// they were.
TEST(DenseLinAlg, LapackFactorAndSolveMatchTheRowMajorInterface) {
    struct Case {
        const char* what;
        int n;
        double poison; // placed at (n, 1) unless 0
        bool singular;
    };
    const Case cases[] = {
        {"1 x 1", 1, 0, false},       {"5 x 5", 5, 0, false},   {"50 x 50", 50, 0, false},
        {"203 x 203", 203, 0, false}, {"singular", 6, 0, true}, {"NaN", 7, NAN, false},
    };
    RanfGenerator g;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.n;
        std::vector<double> a(size_t(n) * n), b(n);
        for (double& v : a)
            v = g.ranf() - 0.5;
        for (double& v : b)
            v = g.ranf() - 0.5;
        if (c.singular)
            for (int j = 0; j < n; ++j)
                a[size_t(n - 1) * n + j] = 2 * a[j];
        // NaN compares unequal to 0, so the NaN case passes this test as well.
        if (c.poison != 0) a[size_t(n - 1) * n] = c.poison;
        std::vector<double> ref = a;
        std::vector<lapack_int> ref_piv(n);
        const int ref_info = LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, ref.data(), n, ref_piv.data());
        DMatrix m;
        m.Create(n, n, 0);
        std::memcpy(m.elem, a.data(), sizeof(double) * a.size());
        LVector piv(n);
        ASSERT_EQ(m.lapack_factor(piv), ref_info);
        // A negative result means LAPACK refused the input, so there are no factors to solve with
        // and the case ends here.
        if (ref_info < 0) {
            EXPECT_EQ(std::memcmp(m.elem, a.data(), sizeof(double) * a.size()), 0);
            continue;
        }
        // Only the position in the container shifts by one; the stored row numbers count from 1 on
        // both sides. The factors themselves aren't compared, because the two layouts differ.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(piv[i + 1], ref_piv[i]);
        for (char t : {'N', 'T'}) {
            std::vector<double> x = b;
            const int info = LAPACKE_dgetrs(LAPACK_ROW_MAJOR, t, n, 1, ref.data(), n,
                                            ref_piv.data(), x.data(), 1);
            DVector y(n);
            std::memcpy(y.data() + 1, b.data(), sizeof(double) * n);
            EXPECT_EQ(m.lapack_solve(y, piv, t), info) << t;
            // Compared as bytes because a zero pivot can turn the solution into infinities or NaN,
            // and NaN never equals itself.
            EXPECT_EQ(std::memcmp(y.data() + 1, x.data(), sizeof(double) * n), 0) << t;
        }
    }
}

TEST(DenseLinAlg, JacobiCases) {
    MatrixWork& work = MatrixWork::current();
    DMatrix a, v;
    DVector d;
    set(a, 2, 2, {2, 1, 1, 2});
    // One rotation diagonalises a 2 x 2 matrix, and the return value counts it. The order of the
    // eigenvalues and the signs of the vectors aren't fixed, hence the minimum, maximum and
    // absolute value.
    EXPECT_EQ(a.jacobi(d, v, work), 1);
    double lo = std::fmin(d[1], d[2]), hi = std::fmax(d[1], d[2]);
    EXPECT_NEAR(lo, 1, 1e-15);
    EXPECT_NEAR(hi, 3, 1e-15);
    EXPECT_NEAR(std::fabs(v(1, 1)), std::sqrt(0.5), 1e-15);

    set(a, 3, 3, {5, 0, 0, 0, -2, 0, 0, 0, 7});
    // An already diagonal matrix needs no rotation: the values keep their places and the vectors
    // form the identity.
    EXPECT_EQ(a.jacobi(d, v, work), 0);
    EXPECT_EQ(d[1], 5);
    EXPECT_EQ(d[2], -2);
    EXPECT_EQ(d[3], 7);
    EXPECT_EQ(v(2, 2), 1);
    EXPECT_EQ(v(1, 3), 0);

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const DMatrix& sref = fixtures()["S" + std::to_string(s)];
        const DMatrix& eig = fixtures()["eig" + std::to_string(s)];
        DMatrix w;
        // jacobi works on a, so w keeps the original matrix for the residual check below.
        w.copy(sref);
        a.copy(sref);
        a.jacobi(d, v, work);
        std::vector<double> got(d.begin(), d.end());
        // The reference values are in ascending order, while jacobi promises none. eig(1, 8) is
        // thus the largest and sets the scale of the tolerances.
        std::sort(got.begin(), got.end());
        for (int j = 1; j <= eig.cols; ++j)
            EXPECT_NEAR(got[j - 1], eig(1, j), 1e-12 * eig(1, 8));
        // S v_k = d_k v_k
        for (int k = 1; k <= 8; ++k)
            for (int i = 1; i <= 8; ++i) {
                double s2 = 0;
                for (int j = 1; j <= 8; ++j)
                    s2 += w(i, j) * v(j, k);
                EXPECT_NEAR(s2, d[k] * v(i, k), 1e-11 * eig(1, 8));
            }
    }
}

TEST(DenseLinAlg, InverseRoot) {
    MatrixWork& work = MatrixWork::current();
    DMatrix s, r;
    set(s, 2, 2, {4, 0, 0, 9});
    ASSERT_TRUE(r.inverse_root(s, 1, work));
    EXPECT_NEAR(r(1, 1), 0.5, 1e-15);
    EXPECT_NEAR(r(2, 2), 1.0 / 3, 1e-15);
    EXPECT_EQ(r(1, 2), 0);
    set(s, 1, 1, {4});
    ASSERT_TRUE(r.inverse_root(s, 1, work));
    EXPECT_EQ(r(1, 1), 0.5);
    EXPECT_EQ(r.rows, 1);
    set(s, 1, 1, {0});
    // Zero has no inverse root: the call reports false and leaves 1 in the result.
    EXPECT_FALSE(r.inverse_root(s, 1, work));
    EXPECT_EQ(r(1, 1), 1);
    set(s, 1, 1, {16});
    // With 2 as the second argument the result is 16^(-1/4) = 0.5, where 1 gives the plain inverse
    // square root.
    ASSERT_TRUE(r.inverse_root(s, 2, work));
    EXPECT_EQ(r(1, 1), 0.5);
    DMatrix ns(2, 3);
    EXPECT_THROW(r.inverse_root(ns, 1, work), RTException);
    for (int k = 0; k < 2; ++k) {
        const DMatrix& sref = fixtures()["S" + std::to_string(k)];
        ASSERT_TRUE(r.inverse_root(sref, 1, work));
        EXPECT_LT(rel_error(r, fixtures()["isqrt" + std::to_string(k)]), 1e-12);
    }
}

TEST(DenseLinAlg, SmallClosedFormSolves) {
    double x = -1, y = -1, z = -1;
    EXPECT_TRUE(solve2(x, y, 1, 0, 0, 1, 5, 7));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    // Marker values: a singular system must leave both outputs unwritten.
    x = y = 42;
    EXPECT_FALSE(solve2(x, y, 1, 2, 2, 4, 1, 1));
    EXPECT_EQ(x, 42);
    EXPECT_EQ(y, 42);

    DMatrix a;
    set(a, 3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
    // x = (1, 2, 3)
    ASSERT_TRUE(a.solve3(x, y, z, 4, 10, 14));
    EXPECT_NEAR(x, 1, 1e-15);
    EXPECT_NEAR(y, 2, 1e-15);
    EXPECT_NEAR(z, 3, 1e-15);
    set(a, 4, 4, {4, 1, 0, 2, 1, 5, 1, 0, 0, 1, 6, 1, 2, 0, 1, 7});
    double w = 0;
    // x = (1, -1, 2, 0.5)
    ASSERT_TRUE(a.solve4(x, y, z, w, 4, -2, 11.5, 7.5));
    EXPECT_NEAR(x, 1, 1e-14);
    EXPECT_NEAR(y, -1, 1e-14);
    EXPECT_NEAR(z, 2, 1e-14);
    EXPECT_NEAR(w, 0.5, 1e-14);
    const double m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2};
    EXPECT_NEAR(det4(m), 72, 1e-12);
    set(a, 3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1});
    // Row 2 is twice row 1, so the determinant is 0 and the solve must report failure.
    EXPECT_FALSE(a.solve3(x, y, z, 1, 1, 1));
}

TEST(DenseLinAlg, MatrixWorkLifecycle) {
    ThreadContext* ctx = thread_context();
    MatrixWork& w = MatrixWork::get(ctx);
    EXPECT_EQ(&w, &MatrixWork::current());
    w.vector1.resize(10, 0);
    // The context drops its work here, so w must not be used afterwards. Freeing a second time has
    // to be harmless.
    free_matrix_work(ctx);
    EXPECT_EQ(ctx->matrix_work, nullptr);
    ThreadContext::free_matrix_work(ctx); // nothing
}

TEST(DMatrix, ApplyAndPrint) {
    DMatrix a;
    set(a, 2, 3, {1, 2, 3, 4, 5, 6});
    DVector x(3), y;
    x[1] = 1;
    x[2] = 0;
    x[3] = -1;
    // The result takes its length from the rows: 1 - 3 = -2 and 4 - 6 = -2. The input must match
    // the 3 columns, so a vector of 2 throws.
    a.apply(y, x);
    EXPECT_EQ(y.length(), 2);
    EXPECT_EQ(y[1], -2);
    EXPECT_EQ(y[2], -2);
    DVector bad(2);
    EXPECT_THROW(a.apply(y, bad), RTException);

    DMatrix p;
    p.Create(2, 12, 0);
    p(2, 12) = 1.5;
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    p.print(f, "M", 3, 10);
    // The stream has to be closed before buf and len are read, since open_memstream updates them
    // only on a flush or close. The buffer then belongs to the caller, who frees it.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    EXPECT_EQ(s.rfind("M\n       ", 0), 0u);
    EXPECT_NE(s.find("  11  12\n       ========\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\n     2| "), std::string::npos) << s;
    EXPECT_NE(s.find("1.5"), std::string::npos) << s;
    // Twelve columns at 10 per block print as two blocks, each repeating both rows, so the row
    // separator occurs 2 * 2 = 4 times.
    EXPECT_EQ(std::count(s.begin(), s.end(), '|'), 4);
}

} // namespace

namespace {

TEST(DenseLinAlg, LargestEigenvalue) {
    DMatrix a;
    a.Create(2, 2, 0);
    a(1, 1) = 1;
    a(2, 2) = 3;
    DVector x, y;
    RanfGenerator g;
    g.seed(12345);
    // The iteration starts from generator output, so a fixed seed keeps the run repeatable.
    double l = a.largest_eigenvalue(x, y, g, 0, 1, 1e-10);
    EXPECT_NEAR(l, 3, 1e-8);
    EXPECT_EQ(a.largest_eigenvalue(x, y, g, 0, 0, 1e-3), 0);
    // symmetric 3 x 3 with eigenvalues 1, 2, 4
    const double v[9] = {2, 1, 0, 1, 3, 1, 0, 1, 2};
    a.Resize(3, 3, 0);
    for (int i = 0; i < 9; ++i)
        a.elem[i] = v[i];
    l = a.largest_eigenvalue(x, y, g, 1, 0.5, 1e-12);
    EXPECT_NEAR(l, 4, 1e-9);
    // One step (huge tolerance): the iterate is the product divided by |x|.
    a.Resize(2, 2, 0);
    a.set_diagonal(0, 7);
    l = a.largest_eigenvalue(x, y, g, 0, 1, 1e300);
    EXPECT_EQ(l, 7);
    // Matches a start vector (c, -c): the product is (7c, -7c) and its length divisor is c *
    // sqrt(2). The returned x is therefore not a unit vector.
    EXPECT_EQ(x[1], 7 / std::sqrt(2.0));
    EXPECT_EQ(x[2], -7 / std::sqrt(2.0));
    DMatrix ns;
    ns.Create(2, 3, 0);
    EXPECT_THROW(ns.largest_eigenvalue(x, y, g, 0, 1, 1e-3), RTException);
}

} // namespace

namespace {

// The decomposition step by step as stated, with row_col_dot over the
// column in place: the blocked form must give the same bits.
double reference_lu(DMatrix& a, std::vector<int>& piv) {
    const int n = a.rows;
    std::vector<double> vv(n + 1);
    for (int i = 1; i <= n; ++i) {
        double big = 0;
        for (int j = 1; j <= n; ++j)
            big = std::fmax(big, std::fabs(a(i, j)));
        vv[i] = 1 / big;
    }
    double d = 1;
    piv.assign(n + 1, 0);
    for (int j = 1; j <= n; ++j) {
        // Rows above the diagonal must go from top to bottom, because each dot product reads the
        // elements of this column finished just before.
        for (int i = 1; i < j; ++i)
            a(i, j) -= a.row_col_dot(i, j, i - 1);
        // Starting below 0 lets the first candidate win even if it is 0. The strict comparison
        // further down then keeps the upper row on a tie.
        double big = -1;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            a(i, j) -= a.row_col_dot(i, j, j - 1);
            if (vv[i] * std::fabs(a(i, j)) > big) {
                big = vv[i] * std::fabs(a(i, j));
                imax = i;
            }
        }
        if (imax != j) {
            // Swaps whole rows, including the finished lower factor to the left, so that the
            // factors stay consistent with the pivots.
            for (int k = 1; k <= n; ++k)
                std::swap(a(imax, k), a(j, k));
            d = -d;
            // Row j's scale moves along with it. The scale of the new row j isn't kept, since no
            // later column looks at that row as a pivot candidate.
            vv[imax] = vv[j];
        }
        piv[j] = imax;
        if (a(j, j) == 0) a(j, j) = 1e-20;
        for (int i = j + 1; i <= n; ++i)
            a(i, j) /= a(j, j);
    }
    return d;
}

TEST(DenseLinAlg, BlockedCroutMatchesStepwiseBits) {
    for (int n : {1, 3, 4, 5, 9, 37, 70}) {
        DMatrix a, b;
        a.Create(n, n, 0);
        RanfGenerator g;
        // Seeding with n gives each size its own repeatable matrix.
        g.seed(uint32_t(n));
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j)
                a(i, j) = g.ranf() - 0.5;
        b.copy(a);
        std::vector<int> rp;
        double dr = reference_lu(b, rp);
        DVector sc;
        LVector piv;
        EXPECT_EQ(a.lu_decompose(sc, piv), dr) << n;
        for (int j = 1; j <= n; ++j)
            EXPECT_EQ(piv[j], rp[j]) << n;
        // The copy may own a spare row, so exactly n * n elements are compared, which are the
        // visible ones at the front of the storage.
        EXPECT_EQ(std::memcmp(a.elem, b.elem, sizeof(double) * n * n), 0) << n;
    }
}

} // namespace
