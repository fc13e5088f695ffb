#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/LevelSchedule.h"
#include "sparse/SparseMatrix.h"
#include "support/SparseFixtures.h"
#include "support/WxTestEnv.h"

namespace {

TEST(CompactMatrix, PooledLoadTakesTheSameRowsAndDiagonals) {
    // Rows of unequal lengths, some without a diagonal entry, large enough for
    // the copy to be split among the workers; the storage of a larger matrix
    // is reused.
    SparseMatrix big, a;
    random_band(big, 60000, 40, 3);
    random_band(a, 40000, 25, 7);
    for (int i = 2; i <= a.n; i += 97)
        a.row(i).len = 1; // keeps only the row's first entry
    ASSERT_GE(a.entries(), 100000);
    CompactMatrix serial(a), pooled(big);
    ServiceThreadVector pool(8, nullptr, nullptr);
    pooled.load(a, &pool);
    EXPECT_EQ(pooled.n, a.n);
    EXPECT_EQ(pooled.m, a.m);
    EXPECT_EQ(pooled.start, serial.start);
    EXPECT_EQ(pooled.diag, serial.diag);
    EXPECT_EQ(pooled.col, serial.col);
    EXPECT_EQ(pooled.val, serial.val);
    // Row i holds a's entries in order; diag[i] is its first entry at or right
    // of column i.
    int wrong = 0, without_diagonal = 0;
    for (int i = 1; i <= a.n; i++) {
        const int64_t s = pooled.start[i], e = pooled.start[i + 1], d = pooled.diag[i];
        wrong += e - s != a.row(i).len || d < s || d > e;
        for (int64_t k = s; k < e; k++) {
            const int j = int(k - s) + 1;
            wrong += pooled.col[k] != a.row(i).key[j] || pooled.val[k] != a.row(i).val[j];
            wrong += (k < d) != (pooled.col[k] < i);
        }
        without_diagonal += d == e || pooled.col[d] != i;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(without_diagonal, 0);

    // Loaded again from a matrix of as many rows: new values, a column moved
    // within a row, and rows of other lengths with the same entry count (far
    // apart, in chunks of their own) give what a fresh load gives.
    struct Change {
        const char* name;
        void (*apply)(SparseMatrix& a);
    };
    const Change changes[] = {{"new values",
                               [](SparseMatrix& a) {
                                   for (int i = 1; i <= a.n; i++)
                                       for (int k = 1; k <= a.row(i).len; k++)
                                           a.row(i).val[k] = 0.5 * a.row(i).val[k] + i;
                               }},
                              {"moved column",
                               [](SparseMatrix& a) {
                                   LDVector& r = a.row(35000);
                                   r.key[r.len] += r.key[r.len] < a.m ? 1 : 0;
                               }},
                              {"other row lengths", [](SparseMatrix& a) {
                                   a.row(3).len--;
                                   a.add_element(39000, 1, 2.5);
                               }}};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(a);
        CompactMatrix fresh(a);
        pooled.load(a, &pool);
        EXPECT_EQ(pooled.start, fresh.start);
        EXPECT_EQ(pooled.diag, fresh.diag);
        EXPECT_EQ(pooled.col, fresh.col);
        EXPECT_EQ(pooled.val, fresh.val);
    }
    // A matrix of one row more after it (a regridded mesh): the held sizes
    // must not be read at the new row count.
    SparseMatrix more;
    random_band(more, a.n + 1, 25, 9);
    CompactMatrix grown(a), fresh(more);
    grown.load(more, &pool);
    EXPECT_EQ(grown.start, fresh.start);
    EXPECT_EQ(grown.diag, fresh.diag);
    EXPECT_EQ(grown.col, fresh.col);
    EXPECT_EQ(grown.val, fresh.val);
}

// A right side shorter than the factor solves the leading system of its length:
// the forward sweep with the entries left of the diagonal, the backward sweep
// with those right of it up to that length (z's storage beyond its length holds
// stale values, which must not be read).
TEST(CompactMatrix, ShortSweepsSolveTheLeadingSystem) {
    // Rows hold the inverted pivot on the diagonal, as the incomplete factors do.
    const int n = 6, len = 4;
    double a[n + 1][n + 1] = {};
    SparseMatrix f;
    f.resize1(n, n, n);
    f.clear_rows();
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double v = i == j ? 1.0 / (2 + i) : (i * 3 + j * 5) % 7 == 0 ? 0 : 0.1 * (i - j);
            a[i][j] = v;
            if (v != 0) f.add_element(i, j, v);
        }
    CompactMatrix c(f);
    DVector r(len), z(n);
    for (int i = 1; i <= len; i++)
        r[i] = 1.0 + i;
    // Backward: z_i = (r_i - sum over i < j <= len of a_ij z_j) a_ii, from len down.
    double up[n + 1] = {}, low[n + 1] = {};
    for (int i = len; i >= 1; i--) {
        double s = 0;
        for (int j = i + 1; j <= len; j++)
            s += a[i][j] * up[j];
        up[i] = (r[i] - s) * a[i][i];
    }
    // Forward: z_i = (r_i - sum over j < i of a_ij z_j) a_ii.
    for (int i = 1; i <= len; i++) {
        double s = 0;
        for (int j = 1; j < i; j++)
            s += a[i][j] * low[j];
        low[i] = (r[i] - s) * a[i][i];
    }
    z.fill(1e3);
    c.upper_solve(z, r);
    ASSERT_EQ(z.length(), len);
    for (int i = 1; i <= len; i++)
        EXPECT_NEAR(z[i], up[i], 1e-14) << i;
    z.resize(n, 0);
    z.fill(1e3);
    c.lower_solve(z, r);
    ASSERT_EQ(z.length(), len);
    for (int i = 1; i <= len; i++)
        EXPECT_NEAR(z[i], low[i], 1e-14) << i;
}

// The vectors the fused products are fed: x, the residual r and the diagonal
// scaling d, smooth and distinct.
void product_vectors(int n, DVector& x, DVector& r, DVector& d) {
    x.resize(n, n);
    r.resize(n, n);
    d.resize(n, n);
    for (int i = 1; i <= n; i++) {
        x[i] = std::sin(0.37 * i);
        r[i] = std::cos(1.3 * i) / 3;
        d[i] = 1 / (1.5 + std::sin(0.11 * i));
    }
}

// The product that makes a CG direction as it goes gives the values of the
// update pass and the scaled product after it, bit for bit: with and without
// the diagonal, serially and on workers, below and above the pool's size.
TEST(CompactMatrix, UpdatedProductIsTheUpdateThenTheProduct) {
    ServiceThreadVector pool(8, nullptr, nullptr);
    for (int n : {3000, 60000})
        for (bool scaled : {false, true})
            for (ServiceThreadVector* workers : {(ServiceThreadVector*)nullptr, &pool}) {
                SCOPED_TRACE(::testing::Message() << n << " " << scaled << " " << !!workers);
                SparseMatrix a;
                random_band(a, n, 12, 5);
                const CompactMatrix c(a);
                DVector x, r, d;
                product_vectors(n, x, r, d);
                const double beta = 0.8137;
                const double* dd = scaled ? d.data() : nullptr;
                std::vector<double> partials;
                DVector p, q;
                p.resize(n, n);
                for (int i = 1; i <= n; i++)
                    p[i] = r[i] + beta * x[i];
                const double sigma = c.multiply_scaled(q, p, dd, dd, p.data(), workers, partials);
                DVector q2, p2;
                const double sigma2 = c.multiply_updated(q2, x, r, beta, p2, dd, workers, partials);
                EXPECT_EQ(sigma2, sigma);
                int bad = 0;
                for (int i = 1; i <= n; i++)
                    bad += q2[i] != q[i] || p2[i] != p[i];
                EXPECT_EQ(bad, 0);
            }
}

// Rows of unequal lengths (long rows first, as a quadratic mesh's vertices
// before its edges) split among workers by their entries: every product gives
// the serial values bit for bit, with and without a reduction, on pools of
// several sizes, with more chunks of rows than workers and with fewer.
TEST(CompactMatrix, ProductsOfUnequalRowsGiveTheSerialValuesOnAnyPool) {
    ServiceThreadVector pool3(3, nullptr, nullptr), pool8(8, nullptr, nullptr);
    for (int n : {20000, 60000}) {
        SCOPED_TRACE(n);
        std::mt19937 g(11);
        std::uniform_real_distribution<double> val(-1, 1);
        std::uniform_int_distribution<int> off(-300, 300);
        SparseMatrix a;
        a.resize1(n, n, n);
        a.clear_rows();
        for (int i = 1; i <= n; i++) {
            a.add_element(i, i, 8 + val(g));
            for (int k = 0, extra = i <= n / 4 ? 40 : 3; k < extra; k++) {
                const int c = i + off(g);
                if (c >= 1 && c <= n) a.add_element(i, c, val(g));
            }
        }
        const CompactMatrix c(a);
        ASSERT_GE(c.entries(), 100000);
        DVector x, r, d;
        product_vectors(n, x, r, d);
        // The four products of one pool: y = A x, y = D A D x with (x, y),
        // y = A D x, and the updated product with its direction.
        struct Products {
            DVector plain, scaled, right, updated, direction;
            double dot = 0, updated_dot = 0;
        };
        auto run = [&](ServiceThreadVector* workers) {
            Products p;
            std::vector<double> partials;
            c.multiply(p.plain, x, workers);
            p.dot = c.multiply_scaled(p.scaled, x, d.data(), d.data(), x.data(), workers, partials);
            c.multiply_scaled(p.right, x, nullptr, d.data(), nullptr, workers, partials);
            p.updated_dot =
                c.multiply_updated(p.updated, x, r, 0.61, p.direction, d.data(), workers, partials);
            return p;
        };
        const Products serial = run(nullptr);
        // The serial product against its sum in entry order.
        int wrong = 0;
        for (int i = 1; i <= n; i++) {
            double s = 0;
            for (int64_t k = c.start[i]; k < c.start[i + 1]; k++)
                s += c.val[k] * x[c.col[k]];
            wrong += s != serial.plain[i];
        }
        EXPECT_EQ(wrong, 0);
        for (ServiceThreadVector* workers : {&pool3, &pool8}) {
            SCOPED_TRACE(workers->count());
            const Products p = run(workers);
            EXPECT_EQ(p.dot, serial.dot);
            EXPECT_EQ(p.updated_dot, serial.updated_dot);
            int differing = 0;
            for (int i = 1; i <= n; i++)
                differing += p.plain[i] != serial.plain[i] || p.scaled[i] != serial.scaled[i] ||
                             p.right[i] != serial.right[i] || p.updated[i] != serial.updated[i] ||
                             p.direction[i] != serial.direction[i];
            EXPECT_EQ(differing, 0);
        }
    }
}

// The kernels over k interleaved vectors give every vector the bits of its
// single-vector call: lane blocks of one, three and eight plus three vectors,
// serially and by levels on workers, in place and not.
TEST(CompactMatrix, BlockKernelsGiveEachVectorItsSingleValues) {
    SparseMatrix a;
    nine_point(a, 300);
    // A factor's form: the diagonal holds the inverted pivot.
    for (int i = 1; i <= a.n; i++)
        a.set_element(i, i, 1 / a.get_element(i, i));
    const CompactMatrix c(a);
    ASSERT_GE(c.entries(), 100000);
    const int n = a.n;
    ServiceThreadVector pool(4, nullptr, nullptr);
    for (bool forward : {true, false}) {
        const LevelSchedule* levels = c.schedule(forward, &pool);
        ASSERT_TRUE(levels && levels->parallel()) << forward;
    }
    for (int k : {1, 3, 11})
        for (ServiceThreadVector* workers : {(ServiceThreadVector*)nullptr, &pool}) {
            SCOPED_TRACE(::testing::Message() << k << " vectors, pool " << !!workers);
            std::vector<DVector> r((size_t)k);
            std::vector<double> rb((size_t)n * k);
            for (int q = 0; q < k; q++) {
                r[(size_t)q].resize(n, n);
                for (int j = 1; j <= n; j++)
                    rb[(size_t)(j - 1) * k + q] = r[(size_t)q][j] =
                        std::sin(0.37 * j + q) + 0.1 * q;
            }
            std::vector<double> lower((size_t)n * k), upper((size_t)n * k), product((size_t)n * k),
                in_place = rb;
            c.lower_solve_block(lower.data(), rb.data(), k, workers);
            c.upper_solve_block(upper.data(), rb.data(), k, workers);
            c.multiply_block(product.data(), rb.data(), k, workers);
            c.lower_solve_block(in_place.data(), in_place.data(), k, workers);
            int bad = 0;
            for (int q = 0; q < k; q++) {
                DVector zl, zu, y;
                c.lower_solve(zl, r[(size_t)q], workers);
                c.upper_solve(zu, r[(size_t)q], workers);
                c.multiply(y, r[(size_t)q], workers);
                for (int j = 1; j <= n; j++) {
                    const size_t at = (size_t)(j - 1) * k + q;
                    bad += std::memcmp(&lower[at], &zl[j], sizeof(double)) != 0;
                    bad += std::memcmp(&in_place[at], &zl[j], sizeof(double)) != 0;
                    bad += std::memcmp(&upper[at], &zu[j], sizeof(double)) != 0;
                    bad += std::memcmp(&product[at], &y[j], sizeof(double)) != 0;
                }
            }
            EXPECT_EQ(bad, 0);
        }
}

} // namespace
