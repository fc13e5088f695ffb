// The incomplete Cholesky factor built by levels on the pool: the same bits for
// any worker count and through the row store, the same factor as recorded from
// the serial build it replaced, and the same failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SparseMatrix.h"
#include "support/Golden.h"
#include "support/SparseFixtures.h"
#include "support/WxTestEnv.h"

namespace {

// A symmetric matrix of the 2-D Laplacian's pattern with varied values, plus
// tiny entries whose mirrors are missing when `unmirrored`.
void varied_laplacian(SparseMatrix& a, int nx, bool unmirrored, double shift = 0) {
    laplace2d(a, nx, nx);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 0.5);
    for (int i = 1; i <= a.n; i++) {
        a.set_element(i, i, 4 + shift + u(rng));
        if (i + nx <= a.n) {
            const double w = -1 + 0.2 * u(rng);
            a.set_element(i, i + nx, w);
            a.set_element(i + nx, i, w);
        }
    }
    if (unmirrored)
        for (int i = 1; i + 2 * nx + 3 <= a.n; i += 97)
            a.add_element(i, i + 2 * nx + 3, 1e-9);
}

// Entries whose mirrors are missing, left of the diagonal and, with `upper`,
// as many right of it (the counts of the two sides then agree).
void add_one_sided(SparseMatrix& a, int nx, bool upper) {
    for (int i = 1; i + 2 * nx + 5 <= a.n; i += 89) {
        a.add_element(i + 2 * nx + 3, i, -1e-9);
        if (upper) a.add_element(i, i + 2 * nx + 5, 2e-9);
    }
}

// The fixtures: symmetric, with entries right of the diagonal unmirrored, with
// entries left of it unmirrored, and with as many unmirrored on either side.
enum class Sides { symmetric, upper_only, lower_only, both };

void fixture(SparseMatrix& a, int nx, Sides sides) {
    varied_laplacian(a, nx, sides == Sides::upper_only);
    if (sides == Sides::lower_only || sides == Sides::both)
        add_one_sided(a, nx, sides == Sides::both);
}

const char* name(Sides sides) {
    switch (sides) {
    case Sides::symmetric:
        return "symmetric pattern";
    case Sides::upper_only:
        return "with unmirrored entries";
    case Sides::lower_only:
        return "with unmirrored entries left of the diagonal";
    default:
        return "with as many unmirrored entries on either side";
    }
}

bool same(const CompactMatrix& x, const CompactMatrix& y) {
    return x.n == y.n && x.start == y.start && x.col.size() == y.col.size() &&
           std::memcmp(x.col.data(), y.col.data(), x.col.size() * sizeof(int32_t)) == 0 &&
           std::memcmp(x.val.data(), y.val.data(), x.val.size() * sizeof(double)) == 0;
}

// z solves the factor's two triangular sweeps from r.
void sweeps(const CompactMatrix& f, DVector& z, const DVector& r,
            ServiceThreadVector* pool = nullptr) {
    f.lower_solve(z, r, pool);
    f.upper_solve(z, z, pool);
}

bool same_bits(const DVector& x, const DVector& y, int n) {
    return std::memcmp(x.data() + 1, y.data() + 1, sizeof(double) * n) == 0;
}

Digest digest(const SparseMatrix& f) {
    Digest d;
    for (int i = 1; i <= f.n; i++)
        for (int k = 1; k <= f.row(i).len; k++) {
            d.add(int64_t(f.row(i).key[k]));
            d.add(f.row(i).val[k]);
        }
    return d;
}

TEST(IncompleteCholesky, SameBitsForAnyWorkerCountAndThroughTheRowStore) {
    for (Sides sides : {Sides::symmetric, Sides::upper_only, Sides::lower_only, Sides::both}) {
        SCOPED_TRACE(name(sides));
        SparseMatrix a, rows;
        fixture(a, 320, sides);
        ASSERT_TRUE(rows.ic_factor(a, 0));
        CompactMatrix ca(a), serial, through_rows(rows);
        ASSERT_TRUE(serial.ic_factor(ca, 0, nullptr));
        EXPECT_TRUE(same(serial, through_rows));
        DVector r(a.n), z1, z;
        for (int i = 1; i <= a.n; i++)
            r[i] = std::cos(0.3 * i);
        sweeps(serial, z1, r);
        for (int w : {1, 2, 3, 8}) {
            ServiceThreadVector pool(w, nullptr, nullptr);
            CompactMatrix f;
            ASSERT_TRUE(f.ic_factor(ca, 0, &pool)) << w;
            EXPECT_TRUE(same(f, serial)) << w << " workers";
            // The sweeps by the factor's levels give the serial sweeps' bits.
            f.prepare_sweeps(&pool, false);
            sweeps(f, z, r, &pool);
            EXPECT_TRUE(same_bits(z, z1, a.n)) << w;
        }
    }
}

// Moves two edges of the grid's pattern near its end so that every row keeps
// its length: (i, i + nx) becomes (i, i + nx + 1) and (i + 1, i + nx + 1)
// becomes (i + 1, i + nx), with their mirrors.  The pattern stays symmetric and
// only columns differ.
void move_edges(SparseMatrix& a, int nx) {
    const int i = a.n - 3 * nx;
    auto replace = [&](int row, int from, int to) {
        LDVector& r = a.row(row);
        for (int k = 1; k <= r.len; k++)
            if (r.key[k] == from) r.key[k] = to;
    };
    replace(i, i + nx, i + nx + 1);
    replace(i + 1, i + nx + 1, i + nx);
    replace(i + nx, i, i + 1);
    replace(i + nx + 1, i + 1, i);
}

// The solver's next set-up factors a matrix of the same pattern again: the kept
// sweeps take the new values and give the bits of a fresh factor's sweeps; a
// changed pattern is factored afresh, also when only columns moved.
TEST(IncompleteCholesky, AFactorOfTheSamePatternAgainRefreshesItsSweeps) {
    ServiceThreadVector four(4, nullptr, nullptr), two(2, nullptr, nullptr);
    struct Case {
        double shift;
        bool unmirrored, moved;
        ServiceThreadVector* pool;
    };
    // New values on the same pool; moved columns; the same pattern on another
    // pool; another pattern.
    const Case cases[] = {{0.0, false, false, &four},
                          {0.7, false, false, &four},
                          {0.3, false, true, &four},
                          {0.4, false, false, &two},
                          {0.2, true, false, &two}};
    CompactMatrix f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "shift " << c.shift << ", " << c.pool->count() << " workers"
                     << (c.unmirrored ? ", unmirrored" : "") << (c.moved ? ", moved columns" : ""));
        SparseMatrix a;
        varied_laplacian(a, 320, c.unmirrored, c.shift);
        if (c.moved) move_edges(a, 320);
        CompactMatrix ca(a), fresh;
        ASSERT_TRUE(fresh.ic_factor(ca, 0, nullptr));
        ASSERT_TRUE(f.ic_factor(ca, 0, c.pool));
        f.prepare_sweeps(c.pool, false);
        EXPECT_TRUE(same(f, fresh));
        DVector r(a.n), z, ref;
        for (int i = 1; i <= a.n; i++)
            r[i] = std::sin(0.7 * i);
        sweeps(fresh, ref, r);
        sweeps(f, z, r, c.pool);
        EXPECT_TRUE(same_bits(z, ref, a.n));
    }
}

// A pivot that is not positive fails the factor unless its row lies above the
// limit, on any pool.
TEST(IncompleteCholesky, FailuresDoNotDependOnThePool) {
    SparseMatrix a;
    varied_laplacian(a, 320, false);
    a.set_element(50000, 50000, -4);
    CompactMatrix ca(a);
    std::vector<std::unique_ptr<ServiceThreadVector>> pools;
    pools.push_back(nullptr);
    for (int w : {2, 8})
        pools.push_back(std::make_unique<ServiceThreadVector>(w, nullptr, nullptr));
    for (auto& pool : pools)
        for (auto [limit, ok] : {std::pair{0, false}, {50000, false}, {49999, true}}) {
            CompactMatrix f;
            EXPECT_EQ(f.ic_factor(ca, limit, pool.get()), ok)
                << "limit " << limit << ", " << (pool ? pool->count() : 0) << " workers";
        }
}

TEST(IncompleteCholesky, FactorsAreThoseRecorded) {
    GoldenTable golden("incomplete_cholesky");
    const std::pair<Sides, const char*> cases[] = {{Sides::symmetric, "laplacian"},
                                                   {Sides::upper_only, "laplacian/unmirrored"},
                                                   {Sides::lower_only, "laplacian/lower_only"},
                                                   {Sides::both, "laplacian/both_sides"}};
    for (const auto& [sides, key] : cases) {
        SparseMatrix a, f;
        fixture(a, 40, sides);
        ASSERT_TRUE(f.ic_factor(a, 0));
        golden.check(key, digest(f));
    }
    SparseMatrix b, f;
    laplace2d(b, 12, 12);
    b.set_element(60, 60, -4);
    ASSERT_TRUE(f.ic_factor(b, 59)); // the negative pivot beyond the limit
    golden.check("negative_pivot", digest(f));
}

} // namespace
