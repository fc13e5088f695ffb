// Preconditioner builds and triangular solves of SparseMatrix.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "linalg/DBandMatrix.h"
#include "sparse/BlockFactors.h"
#include "sparse/CompactMatrix.h"
#include "linalg/DMatrix.h"
#include "containers/LVector.h"
#include "linalg/MatrixWork.h"
#include "runtime/RTException.h"
#include "sparse/SparseMatrix.h"
#include "runtime/TraceStack.h"

bool SparseMatrix::diag_inverse(DVector& d, bool symmetric) const {
    TRACE_FN("SparseMatrix::diag_inverse");
    d.resize(n, 0);
    double* dp = d.data();
    std::fill(dp + 1, dp + 1 + n, 0.0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        if (r.len == 0) {
            dp[i] = 1;
            continue;
        }
        double s = 0, a = 0;
        for (int k = 1; k <= r.len; k++) {
            s += r.val[k] * r.val[k];
            if (r.key[k] == i) a = r.val[k];
        }
        double rms = std::sqrt(s / r.len);
        if (std::fabs(a) > 1e-9 * rms)
            dp[i] = 1 / a;
        else if (rms > 0)
            dp[i] = 1 / rms;
        else
            return false;
    }
    if (symmetric)
        for (int i = 1; i <= n; i++)
            dp[i] = std::sqrt(std::fabs(dp[i]));
    return true;
}

void SparseMatrix::column_scale(DVector& d, bool symmetric) const {
    TRACE_FN("SparseMatrix::column_scale");
    d.resize(n, 0);
    double* dp = d.data();
    std::fill(dp + 1, dp + 1 + n, 0.0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++)
            if (r.key[k] >= 1 && r.key[k] <= n) dp[r.key[k]] += r.val[k] * r.val[k];
    }
    for (int c = 1; c <= n; c++) {
        double v = dp[c] == 0 ? 1.0 : 1 / dp[c];
        v = std::sqrt(v);
        if (symmetric) v = std::sqrt(v);
        dp[c] = v;
    }
}

bool SparseMatrix::diag_bip(SparseMatrix& p, const NVector& list, bool symmetric, int schur_block) {
    TRACE_FN("SparseMatrix::diag_bip");
    p.resize1(n, m, -1);
    int h = progress_start("Build Preconditioner", n);
    DMatrix s, inv, rblock, q;
    MatrixWork& work = MatrixWork::current();
    int d = 0;
    for (int e = 1; e <= list.length(); e++) {
        int k = list.data()[e];
        if (k <= 0) continue;
        if (e % 256 == 0) progress_update(h, e);
        if (d + k > n) raise_length_error(d + k, n, "SparseMatrix::diag_bip block list");
        s.Resize(k, k, 0);
        s.fill(0);
        for (int j = 1; j <= k; j++) {
            const LDVector& r = rows[d + j];
            for (int t = 1; t <= r.len; t++) {
                int c = r.key[t];
                if (c > d && c <= d + k) s(j, c - d) = r.val[t];
            }
        }
        if (e == schur_block && d > 0) {
            extract_block(rblock, 1, d + 1, d, k);
            p.dense_product(q, rblock);
            s.transposed_product(rblock, q);
        }
        bool ok;
        if (symmetric) {
            ok = inv.inverse_root(s, 1, work);
        } else {
            inv.Resize(k, k, 0);
            inv.copy(s);
            ok = inv.invert(work);
        }
        if (!ok) {
            progress_reset(h);
            return false;
        }
        for (int j = 1; j <= k; j++) {
            LDVector& r = p.rows[d + j];
            if (r.capacity() < k) r.xresize(k, k);
            r.len = k;
            for (int c = 1; c <= k; c++) {
                r.key[c] = d + c;
                r.val[c] = inv(j, c);
            }
        }
        d += k;
    }
    progress_reset(h);
    return true;
}

void SparseMatrix::diag_bipLU(BlockFactors& f, const NVector& list, int) {
    TRACE_FN("SparseMatrix::diag_bipLU");
    int count = list.length();
    f.blocks.resize(count);
    f.pivots.resize(count);
    f.sizes.copy(list);
    int h = progress_start("Build Preconditioner", n);
    int d = 0;
    for (int e = 1; e <= count; e++) {
        int k = list.data()[e];
        if (k <= 0) continue;
        if (e % 256 == 0) progress_update(h, e);
        if (d + k > n) raise_length_error(d + k, n, "SparseMatrix::diag_bipLU block list");
        if (!f.blocks[e - 1]) f.blocks[e - 1] = std::make_unique<DMatrix>();
        if (!f.pivots[e - 1]) f.pivots[e - 1] = std::make_unique<LVector>();
        DMatrix& b = *f.blocks[e - 1];
        LVector& piv = *f.pivots[e - 1];
        b.Resize(k, k, 0);
        b.fill(0);
        for (int j = 1; j <= k; j++) {
            const LDVector& r = rows[d + j];
            for (int t = 1; t <= r.len; t++) {
                int c = r.key[t];
                if (c > d && c <= d + k) b(j, c - d) = r.val[t];
            }
        }
        piv.resize(k, 0);
        if (b.lapack_factor(piv) != 0) {
            // A singular block acts as the identity; its pivots are made trivial.
            b.set_diagonal(0, 1);
            for (int j = 1; j <= k; j++)
                piv.data()[j] = j;
        }
        d += k;
    }
    progress_reset(h);
}

namespace {

// The incomplete LU on a compact copy of A, fv holding the factor in A's
// pattern.  Column j's U part is formed over every row whose last column
// reaches j, fill included (w(i) = -sum where the pattern has no entry); the
// fill is used for the column and not stored.

// Column by column, with the rows whose last column reaches j kept as an active
// set.  Memory O(nnz); work O(sum of row profiles x row entries).
void ilu_columns(SparseMatrix& f, const CompactMatrix& ca, std::vector<double>& fv, double* w,
                 double* up, const std::vector<int>& hi) {
    int n = ca.n;
    const int32_t* key = ca.col.data();
    const double* av = ca.val.data();
    const int64_t* start = ca.start.data();
    const int64_t* diag = ca.diag.data();
    std::vector<int64_t> cur(start, start + n + 1);
    // Per column, the entries below the diagonal.
    std::vector<int64_t> below_start(n + 2, 0);
    for (int i = 1; i <= n; i++)
        for (int64_t k = start[i]; k < diag[i]; k++)
            if (key[k] >= 1) below_start[key[k] + 1]++;
    for (int c = 1; c <= n; c++)
        below_start[c + 1] += below_start[c];
    std::vector<int> below_row(below_start[n + 1]);
    std::vector<int64_t> below_pos(below_start[n + 1]);
    {
        std::vector<int64_t> next(below_start.begin(), below_start.end());
        for (int i = 1; i <= n; i++)
            for (int64_t k = start[i]; k < diag[i]; k++) {
                if (key[k] < 1) continue;
                int64_t q = next[key[k]]++;
                below_row[q] = i;
                below_pos[q] = k;
            }
    }
    // Rows leave the active set at the column after their last one.
    std::vector<int> leave_start(n + 3, 0);
    for (int i = 1; i <= n; i++)
        leave_start[std::min(hi[i] + 1, n + 1) + 1]++;
    for (int c = 1; c <= n + 1; c++)
        leave_start[c + 1] += leave_start[c];
    std::vector<int> leave_row(n);
    {
        std::vector<int> next(leave_start.begin(), leave_start.end());
        for (int i = 1; i <= n; i++)
            leave_row[next[std::min(hi[i] + 1, n + 1)]++] = i;
    }
    int h = f.progress_start("Factoring", n);
    long long ops = 0;
    // Rows i <= j whose last column reaches j, ascending, with the rows that
    // left marked dead; every other w(i) is 0.
    std::vector<int> active;
    std::vector<char> dead(n + 1, 0);
    size_t head = 0, dead_inside = 0;
    for (int j = 1; j <= n; j++) {
        if (ops > n) {
            f.check_interrupt();
            f.progress_update(h, j);
            ops = 0;
        }
        for (int q = leave_start[j]; q < leave_start[j + 1]; q++) {
            int i = leave_row[q];
            if (i < j) {
                dead[i] = 1;
                w[i] = 0;
                dead_inside++;
            }
        }
        while (head < active.size() && dead[active[head]]) {
            head++;
            dead_inside--;
        }
        if (dead_inside * 2 > active.size() - head) {
            size_t t = 0;
            for (size_t q = head; q < active.size(); q++)
                if (!dead[active[q]]) active[t++] = active[q];
            active.resize(t);
            head = 0;
            dead_inside = 0;
        }
        if (hi[j] >= j)
            active.push_back(j);
        else
            w[j] = 0;
        for (size_t q = head; q < active.size(); q++) {
            int i = active[q];
            if (dead[i]) continue;
            double sum = 0;
            for (int64_t k = start[i], e = diag[i]; k < e; k++)
                sum += w[key[k]] * fv[k];
            int64_t& c = cur[i];
            int64_t e = start[i + 1];
            while (c < e && key[c] < j)
                c++;
            if (c < e && key[c] == j) {
                fv[c] = av[c] - sum;
                w[i] = fv[c];
            } else {
                w[i] = -sum;
            }
            ops++;
        }
        up[j] = w[j];
        for (int64_t q = below_start[j]; q < below_start[j + 1]; q++) {
            int i = below_row[q];
            int64_t pos = below_pos[q];
            double sum = 0;
            for (int64_t k = start[i]; k < pos; k++)
                sum += w[key[k]] * fv[k];
            fv[pos] = (av[pos] - sum) / up[j];
            ops++;
        }
    }
    f.progress_reset(h);
}

typedef double lanes __attribute__((vector_size(16)));

// s[j] = f(s[j], src[j]) for j < len, two lanes at a time (each lane rounds as
// one value at a time would).
template <class F> inline void each_pair(double* s, const double* src, int64_t len, F f) {
    int64_t j = 0;
    for (; j + 2 <= len; j += 2) {
        lanes a, b;
        std::memcpy(&a, s + j, sizeof a);
        std::memcpy(&b, src + j, sizeof b);
        a = f(a, b);
        std::memcpy(s + j, &a, sizeof a);
    }
    for (; j < len; j++) {
        lanes a = {s[j], 0}, b = {src[j], 0};
        s[j] = f(a, b)[0];
    }
}

// The same factor row by row: row i's U part over its profile i..hi(i) is
// summed from the profiles of the rows its L part names, each column's sum in
// the same order as column by column, so the values are the same bits.  The
// profile of a row is kept until the last row that names it; the live profiles
// need `live` doubles at most (more when their storage fragments).  Work O(sum of row profiles x
// row entries) in contiguous loops.
void ilu_rows(SparseMatrix& f, const CompactMatrix& ca, std::vector<double>& fv, double* up,
              const std::vector<int>& hi, const std::vector<int>& last_use, int64_t live) {
    int n = ca.n;
    const int32_t* key = ca.col.data();
    const double* av = ca.val.data();
    const int64_t* start = ca.start.data();
    const int64_t* diag = ca.diag.data();
    // Rows whose profile is no longer needed after row i.
    std::vector<int> drop_start(n + 2, 0);
    for (int c = 1; c <= n; c++)
        drop_start[std::max(last_use[c], c) + 1]++;
    for (int i = 1; i <= n; i++)
        drop_start[i + 1] += drop_start[i];
    std::vector<int> drop_row(n);
    {
        std::vector<int> next(drop_start.begin(), drop_start.end());
        for (int c = 1; c <= n; c++)
            drop_row[next[std::max(last_use[c], c)]++] = c;
    }
    std::vector<double> arena(static_cast<size_t>(live));
    // Profile storage: free blocks (offset, size) of the arena by offset, first fit.
    std::vector<int64_t> offset(n + 1, -1);
    std::vector<std::pair<int64_t, int64_t>> free_blocks;
    if (live > 0) free_blocks.push_back({0, live});
    auto take = [&](int64_t size) {
        for (size_t b = 0; b < free_blocks.size(); b++)
            if (free_blocks[b].second >= size) {
                int64_t off = free_blocks[b].first;
                free_blocks[b].first += size;
                free_blocks[b].second -= size;
                if (free_blocks[b].second == 0) free_blocks.erase(free_blocks.begin() + b);
                return off;
            }
        // Fragmented: the arena grows at its end.
        int64_t end = int64_t(arena.size());
        if (!free_blocks.empty() && free_blocks.back().first + free_blocks.back().second == end) {
            end = free_blocks.back().first;
            free_blocks.pop_back();
        }
        arena.resize(size_t(end + size));
        return end;
    };
    auto give = [&](int64_t off, int64_t size) {
        auto it = std::lower_bound(free_blocks.begin(), free_blocks.end(),
                                   std::make_pair(off, int64_t(0)));
        it = free_blocks.insert(it, {off, size});
        auto nx = it + 1;
        if (nx != free_blocks.end() && it->first + it->second == nx->first) {
            it->second += nx->second;
            free_blocks.erase(nx);
        }
        if (it != free_blocks.begin()) {
            auto pv = it - 1;
            if (pv->first + pv->second == it->first) {
                pv->second += it->second;
                free_blocks.erase(it);
            }
        }
    };
    auto width = [&](int i) { return hi[i] >= i ? int64_t(hi[i]) - i + 1 : int64_t(0); };
    int h = f.progress_start("Factoring", n);
    long long ops = 0;
    std::vector<double> row;
    for (int i = 1; i <= n; i++) {
        if (ops > n) {
            f.check_interrupt();
            f.progress_update(h, i);
            ops = 0;
        }
        int64_t b = start[i], q = diag[i], e = start[i + 1];
        // L part: L(i,j) = (A(i,j) - sum over the earlier L(i,c) of U(c,j) L(i,c)) / u(j).
        for (int64_t k = b; k < q; k++) {
            int j = key[k];
            if (j < 1) continue;
            double sum = 0;
            for (int64_t t = b; t < k; t++) {
                int c = key[t];
                if (c >= 1 && j <= hi[c]) sum += arena[offset[c] + (j - c)] * fv[t];
            }
            fv[k] = (av[k] - sum) / up[j];
        }
        ops += q - b;
        int64_t wd = width(i);
        if (wd == 0) {
            up[i] = 0;
        } else {
            // Formed in place when later rows need it (taken first: the arena
            // may move).
            bool keep = last_use[i] > i;
            if (keep) offset[i] = take(wd);
            if (!keep && int64_t(row.size()) < wd) row.resize(size_t(wd));
            double* s = keep ? arena.data() + offset[i] : row.data();
            int64_t filled = 0; // s[0..filled) holds a sum, the rest is 0
            for (int64_t t = b; t < q; t++) {
                int c = key[t];
                if (c < 1 || hi[c] < i) continue;
                int64_t len = std::min(hi[c], hi[i]) - i + 1;
                const double* src = arena.data() + offset[c] + (i - c);
                int64_t done = std::min(len, filled);
                lanes l = {fv[t], fv[t]}, zero = {0.0, 0.0};
                each_pair(s, src, done, [=](lanes a, lanes b) { return a + b * l; });
                // 0 + x, not x: the sum of a column starts at +0.
                each_pair(s + done, src + done, len - done,
                          [=](lanes, lanes b) { return zero + b * l; });
                filled = std::max(filled, len);
                ops += len;
            }
            std::fill(s + filled, s + wd, 0.0);
            // U part: the pattern's entries store A - sum; the fill is -sum.
            for (int64_t k = q; k < e && key[k] <= hi[i]; k++)
                fv[k] = av[k] - s[key[k] - i];
            each_pair(s, s, wd, [](lanes a, lanes) { return -a; });
            for (int64_t k = q; k < e && key[k] <= hi[i]; k++)
                s[key[k] - i] = fv[k];
            up[i] = s[0];
        }
        for (int d = drop_start[i]; d < drop_start[i + 1]; d++) {
            int c = drop_row[d];
            if (offset[c] >= 0) give(offset[c], width(c));
            offset[c] = -1;
        }
    }
    f.progress_reset(h);
}

} // namespace

void SparseMatrix::ilu_factor(SparseMatrix& a, DVector& u) {
    TRACE_FN("SparseMatrix::ilu_factor");
    copy_pattern(a);
    u.resize(n, 0);
    ilu_column.resize(n, 0);
    double* w = ilu_column.data();
    double* up = u.data();
    std::fill(w + 1, w + 1 + n, 0.0);
    // The factor is formed in a compact copy of A and stored back at the end.
    CompactMatrix ca(a);
    std::vector<double> fv(ca.val.size(), 0.0);
    const int32_t* key = ca.col.data();
    // Last column of each row (within 1..n) and the last row that names each
    // column below its diagonal.
    std::vector<int> hi(n + 1, 0), last_use(n + 1, 0);
    for (int i = 1; i <= n; i++) {
        int64_t s = ca.start[i], e = ca.start[i + 1];
        hi[i] = e > s ? std::min(key[e - 1], n) : 0;
        for (int64_t k = s; k < ca.diag[i]; k++)
            if (key[k] >= 1) last_use[key[k]] = i;
    }
    // The row-wise build keeps the profiles of the rows still named below; it
    // runs when they fit in the cap.
    std::vector<int64_t> freed(n + 2, 0);
    for (int c = 1; c <= n; c++)
        if (last_use[c] > c && hi[c] >= c) freed[last_use[c]] += hi[c] - c + 1;
    int64_t live = 0, peak = 0;
    for (int i = 1; i <= n; i++) {
        if (last_use[i] > i && hi[i] >= i) live += hi[i] - i + 1;
        peak = std::max(peak, live);
        live -= freed[i];
    }
    if (peak <= ilu_profile_cap)
        ilu_rows(*this, ca, fv, up, hi, last_use, peak);
    else
        ilu_columns(*this, ca, fv, w, up, hi);
    for (int i = 1; i <= n; i++)
        std::copy(fv.begin() + ca.start[i], fv.begin() + ca.start[i + 1], rows[i].val + 1);
}

void SparseMatrix::band_copy(DBandMatrix& b, int width) {
    TRACE_FN("SparseMatrix::band_copy");
    int hw = width / 2;
    if (hw < 0) hw = 0;
    b.resize(n, hw, hw);
    b.fill(0);
    int h = progress_start("Banding Matrix", n);
    for (int i = 1; i <= n; i++) {
        if (i % 256 == 0) progress_update(h, i);
        const LDVector& r = rows[i];
        int lo = std::max(1, i - hw), top = std::min(n, i + hw);
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c >= lo && c <= top) b.band(i, c) = r.val[k];
        }
    }
    progress_reset(h);
}

void SparseMatrix::lower_solve(DVector& z, const DVector& r) const {
    CompactMatrix(*this).lower_solve(z, r);
}

void SparseMatrix::upper_solve(DVector& z, const DVector& r) const {
    CompactMatrix(*this).upper_solve(z, r);
}

void SparseMatrix::lu_solve(DVector& z, const DVector& u, const DVector& r) const {
    CompactMatrix(*this).lu_solve(z, u, r);
}

void SparseMatrix::lu_solve_transposed(DVector& z, const DVector& u, const DVector& r) const {
    CompactMatrix(*this).lu_solve_transposed(z, u, r);
}
