// The reverse Cuthill-McKee order and its slabs: a permutation that keeps the
// rows above the leading block, narrows a scrambled grid's band, and cuts large
// components into pieces whose sweeps are independent; a matrix in pieces
// factors and sweeps to the same bits on any pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/Reordering.h"
#include "sparse/SparseMatrix.h"
#include "support/SparseFixtures.h"
#include "support/WxTestEnv.h"

namespace {

// b = P a P^T for the row map `at` (row i of b is row at[i] of a).
void relabel(SparseMatrix& b, const SparseMatrix& a, const std::vector<int32_t>& at) {
    std::vector<int32_t> inv;
    invert_permutation(at, inv);
    b.resize1(a.n, a.n, a.n);
    b.clear_rows();
    for (int i = 1; i <= a.n; i++) {
        const LDVector& r = a.row(at[size_t(i)]);
        for (int k = 1; k <= r.len; k++)
            b.add_element(i, inv[size_t(r.key[k])], r.val[k]);
    }
}

// A grid Laplacian (nx x ny) with its rows shuffled; `extra` rows follow,
// each coupled to a few grid rows (as a run's global unknowns are), and a
// second grid of `second` x `second` rows disconnected from the first.
void scrambled(SparseMatrix& out, int nx, int ny, int second, int extra, unsigned seed) {
    SparseMatrix g, h;
    laplace2d(g, nx, ny);
    const int ng = g.n, n2 = second * second, n = ng + n2 + extra;
    SparseMatrix all;
    all.resize1(n, n, n);
    all.clear_rows();
    for (int i = 1; i <= ng; i++)
        for (int k = 1; k <= g.row(i).len; k++)
            all.add_element(i, g.row(i).key[k], g.row(i).val[k]);
    if (second > 0) {
        laplace2d(h, second, second);
        for (int i = 1; i <= n2; i++)
            for (int k = 1; k <= h.row(i).len; k++)
                all.add_element(ng + i, ng + h.row(i).key[k], h.row(i).val[k]);
    }
    for (int e = 1; e <= extra; e++) {
        const int r = ng + n2 + e;
        all.add_element(r, r, 10);
        for (int j = e; j <= ng; j += ng / 7 + 1) {
            all.add_element(r, j, -0.1);
            all.add_element(j, r, -0.1);
        }
    }
    // Shuffle the leading (grid) rows only.
    std::vector<int32_t> at(size_t(n) + 1);
    std::iota(at.begin(), at.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(at.begin() + 1, at.begin() + 1 + ng + n2, rng);
    relabel(out, all, at);
}

int64_t bandwidth(const CompactMatrix& a, int k) {
    int64_t w = 0;
    for (int i = 1; i <= k; i++)
        for (int64_t e = a.start[i]; e < a.start[i + 1]; e++)
            if (a.col[e] <= k) w = std::max<int64_t>(w, std::abs(a.col[e] - i));
    return w;
}

TEST(Reordering, PermutationNarrowsTheBandAndKeepsTheTrailingRows) {
    struct Case {
        int nx, ny, second, extra;
    } cases[] = {{60, 40, 0, 0}, {37, 90, 12, 0}, {50, 50, 0, 3}, {1, 200, 5, 2}};
    for (const Case& c : cases) {
        SparseMatrix s;
        scrambled(s, c.nx, c.ny, c.second, c.extra, 11);
        CompactMatrix a(s);
        const int k = a.n - c.extra;
        std::vector<int32_t> perm, again;
        reverse_cuthill_mckee(a, k, perm);
        reverse_cuthill_mckee(a, k, again);
        ASSERT_EQ(perm, again) << "the order depends on the pattern alone";
        ASSERT_EQ(perm.size(), size_t(a.n) + 1);
        std::vector<int32_t> sorted(perm.begin() + 1, perm.end());
        std::sort(sorted.begin(), sorted.end());
        for (int i = 1; i <= a.n; i++)
            ASSERT_EQ(sorted[size_t(i - 1)], i) << "not a permutation";
        for (int i = k + 1; i <= a.n; i++)
            EXPECT_EQ(perm[size_t(i)], i) << "a trailing row moved";
        std::vector<int32_t> inv;
        invert_permutation(perm, inv);
        CompactMatrix p;
        p.load_permuted(a, perm.data(), inv.data());
        // A grid's levels from a corner are at most min(nx, ny) + 1 rows wide.
        const int64_t narrow = 2 * (std::min(c.nx, c.ny) + 1);
        EXPECT_LE(bandwidth(p, k), std::max<int64_t>(narrow, c.second * 2 + 2))
            << c.nx << "x" << c.ny;
        EXPECT_GT(bandwidth(a, k), 4 * narrow) << "the shuffle left a narrow band";
        // P A P^T holds A's entries: row i is row perm[i] renumbered, sorted.
        for (int i = 1; i <= a.n; i++) {
            const int r = perm[size_t(i)];
            ASSERT_EQ(p.start[i + 1] - p.start[i], a.start[r + 1] - a.start[r]);
            for (int64_t e = a.start[r]; e < a.start[r + 1]; e++) {
                const int32_t* lo = p.col.data() + p.start[i];
                const int32_t* hi = p.col.data() + p.start[i + 1];
                const int32_t* at = std::lower_bound(lo, hi, inv[size_t(a.col[e])]);
                ASSERT_TRUE(at != hi && *at == inv[size_t(a.col[e])]);
                EXPECT_EQ(p.val[size_t(at - p.col.data())], a.val[e]);
            }
            EXPECT_TRUE(std::is_sorted(p.col.data() + p.start[i], p.col.data() + p.start[i + 1]));
            const int64_t d = p.diag[i];
            EXPECT_TRUE(d == p.start[i + 1] || p.col[d] >= i);
            EXPECT_TRUE(d == p.start[i] || p.col[d - 1] < i);
        }
    }
}

// Every row's entries left of the diagonal lie in its own piece or an earlier
// stage's; right of it, in its own piece or a later stage's.
void expect_independent_pieces(const CompactMatrix& p, const SweepPieces& pieces) {
    std::vector<int> piece(size_t(p.n) + 1, -1), stage(size_t(p.n) + 1, -1);
    int id = 0;
    for (size_t g = 0; g < pieces.stages.size(); g++)
        for (const auto& [lo, hi] : pieces.stages[g]) {
            ASSERT_LE(lo, hi);
            for (int i = lo; i <= hi; i++) {
                ASSERT_EQ(piece[size_t(i)], -1) << "row " << i << " in two pieces";
                piece[size_t(i)] = id;
                stage[size_t(i)] = int(g);
            }
            id++;
        }
    for (int i = 1; i <= p.n; i++) {
        ASSERT_GE(piece[size_t(i)], 0) << "row " << i << " in no piece";
        for (int64_t e = p.start[i]; e < p.start[i + 1]; e++) {
            const int c = p.col[e];
            if (c == i || piece[size_t(c)] == piece[size_t(i)]) continue;
            if (c < i)
                ASSERT_LT(stage[size_t(c)], stage[size_t(i)]) << "row " << i << " reads " << c;
            else
                ASSERT_GT(stage[size_t(c)], stage[size_t(i)]) << "row " << i << " reads " << c;
        }
    }
}

TEST(Reordering, SlabsAreIndependentPieces) {
    // 300 x 200 grid rows cut into 24 slabs, a small grid left whole, two trailing rows.
    SparseMatrix s;
    scrambled(s, 300, 200, 20, 2, 5);
    CompactMatrix a(s);
    const int k = a.n - 2;
    std::vector<int32_t> perm, inv;
    SweepPieces pieces;
    reverse_cuthill_mckee(a, k, perm, 24, 1000, &pieces);
    ASSERT_EQ(pieces.stages.size(), 3u);
    EXPECT_EQ(pieces.stages[0].size(), 25u); // the slabs and the small grid
    EXPECT_EQ(pieces.stages[1].size(), 23u); // the separating levels
    ASSERT_EQ(pieces.stages[2].size(), 1u);
    EXPECT_EQ(pieces.stages[2][0], std::make_pair(k + 1, a.n));
    // Slabs of about equal size (a level's width apart).
    int smallest = a.n, largest = 0;
    for (const auto& [lo, hi] : pieces.stages[0])
        if (hi - lo + 1 > 400) {
            smallest = std::min(smallest, hi - lo + 1);
            largest = std::max(largest, hi - lo + 1);
        }
    EXPECT_LT(largest - smallest, 2 * 201);
    invert_permutation(perm, inv);
    CompactMatrix p;
    p.load_permuted(a, perm.data(), inv.data());
    expect_independent_pieces(p, pieces);
    // Too small to cut: no stages.
    SweepPieces none;
    reverse_cuthill_mckee(a, k, perm, 24, 10000, &none);
    EXPECT_TRUE(none.stages.empty());
}

TEST(Reordering, MatrixInPiecesFactorsAndSweepsToTheSameBitsOnAnyPool) {
    SparseMatrix s;
    laplace2d(s, 260, 190);
    for (int i = 1; i <= s.n; i++)
        s.set_element(i, i, 4 + 0.3 * std::sin(0.01 * i));
    CompactMatrix a(s);
    std::vector<int32_t> perm, inv;
    auto pieces = std::make_shared<SweepPieces>();
    reverse_cuthill_mckee(a, a.n, perm, 24, 1000, pieces.get());
    ASSERT_FALSE(pieces->stages.empty());
    invert_permutation(perm, inv);
    CompactMatrix p;
    p.load_permuted(a, perm.data(), inv.data());
    DVector r(p.n);
    for (int i = 1; i <= p.n; i++)
        r[i] = std::cos(0.37 * i);
    // The reference: the factor and sweeps of the same order without pieces, serially.
    CompactMatrix f0;
    ASSERT_TRUE(f0.ic_factor(p, 0, nullptr));
    DVector z0, y0;
    f0.lower_solve(z0, r);
    f0.upper_solve(y0, z0);
    p.pieces = pieces;
    for (int workers : {1, 3, 8}) {
        auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        CompactMatrix f;
        ASSERT_TRUE(f.ic_factor(p, 0, pool.get()));
        ASSERT_EQ(f.pieces, pieces) << "the factor takes its matrix's pieces";
        ASSERT_EQ(f.val.size(), f0.val.size());
        ASSERT_EQ(std::memcmp(f.val.data(), f0.val.data(), sizeof(double) * f0.val.size()), 0)
            << workers << " workers";
        f.prepare_sweeps(pool.get(), false);
        DVector z, y;
        f.lower_solve(z, r, pool.get());
        f.upper_solve(y, z, pool.get());
        ASSERT_EQ(std::memcmp(z.data() + 1, z0.data() + 1, sizeof(double) * p.n), 0) << workers;
        ASSERT_EQ(std::memcmp(y.data() + 1, y0.data() + 1, sizeof(double) * p.n), 0) << workers;
        // In place, as the preconditioner calls them.
        DVector w;
        w.copy(r);
        f.lower_solve(w, w, pool.get());
        f.upper_solve(w, w, pool.get());
        ASSERT_EQ(std::memcmp(w.data() + 1, y0.data() + 1, sizeof(double) * p.n), 0) << workers;
    }
}

} // namespace
