// The incomplete Cholesky factor of a symmetric matrix in its own pattern, the
// preconditioner of Orthomin's split form: row i holds L's row (the diagonal as
// the reciprocal of the pivot's square root), then L^T's.  The rows of L are
// computed by levels of the pattern on the worker pool, each by the same
// arithmetic as the serial sweep, so the factor does not depend on the worker
// count.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "sparse/CompactMatrix.h"
#include "sparse/LevelSchedule.h"
#include "sparse/SparseMatrix.h"

namespace {

// One entry of L^T whose mirror in L is missing: it is added to row `row` of
// the factor (at column `column`) with its value.
struct Mirror {
    int32_t row, column;
    double value;
};

struct Factor {
    const CompactMatrix& a;
    double* fv; // values in a's pattern
    int limit;  // rows above it may take a negative pivot
    std::atomic<int> failed{0};
    // Set when an entry of L has no mirror right of the diagonal in its column's row.
    std::atomic<bool> unmirrored{false};

    // L(i, c) to its mirror in row c (done, as row i read it), found right of
    // row c's diagonal while the row is in the cache.
    void mirror(int i, int c, double v) {
        const int32_t* col = a.col.data();
        int64_t t = a.diag[c] + 1;
        const int64_t e = a.start[c + 1];
        while (t < e && col[t] < i)
            t++;
        if (t < e && col[t] == i)
            fv[t] = v;
        else
            unmirrored.store(true, std::memory_order_relaxed);
    }

    // Sum over the entries of row i left of column `limit` of F(i, c) F(k, c),
    // as the row store's rowdot sums it.
    double rowdot(int i, int k, int limit_col) const {
        const int32_t* col = a.col.data();
        int64_t p = a.start[i], pe = a.start[i + 1], q = a.start[k], qe = a.start[k + 1];
        const int64_t p0 = p;
        double s = 0;
        while (p < pe && col[p] < limit_col) {
            const int c = col[p];
            while (q < qe && col[q] < c)
                q++;
            if (q < qe && col[q] == c) s += fv[p] * fv[q];
            p++;
        }
        if (p >= pe || col[p] != limit_col) {
            log_printf_thread(thread_number(), "NO ROWDOT ELEMENT, LISTI=%d, COL=%d, LIM=%d\n",
                              int(p - p0 + 1), p < pe ? col[p] : 0, limit_col);
            raise_fmt(stop_exec, "NO ROWDOT ELEMENT");
        }
        return s;
    }

    // Row i of L, from rows of L above it; false when it has no usable pivot.
    // The pivot of a row is its entry a.diag[] (the rows read have one).
    bool row(int i) {
        const int32_t* col = a.col.data();
        const double* av = a.val.data();
        const int64_t s = a.start[i], e = a.start[i + 1];
        if (s == e) return false;
        bool pivoted = false;
        for (int64_t k = s; k < e; k++)
            fv[k] = 0;
        for (int64_t k = s; k < e && col[k] <= i; k++) {
            const int c = col[k];
            if (c < 1) raise_fmt(stop_exec, "NO ROWDOT ELEMENT");
            const double dot = rowdot(i, c, c);
            if (c < i) {
                fv[k] = (av[k] - dot) * fv[a.diag[c]];
                mirror(i, c, fv[k]);
            } else {
                const double t = 1.01 * av[k] - dot;
                pivoted = true;
                if (t > 0)
                    fv[k] = 1 / std::sqrt(t);
                else if (t < 0 && i > limit)
                    fv[k] = 1 / std::sqrt(std::fabs(t));
                else
                    return false;
            }
        }
        return pivoted;
    }
};

// Rows run by levels are scattered over a's arrays: the row `ahead` places on
// is asked for now, its start and diagonal index twice as far ahead.
constexpr int64_t ahead = 8;
inline void prefetch_ahead(const CompactMatrix& a, const LevelSchedule& s, const double* fv,
                           int64_t p, int64_t places) {
    if (p + 2 * ahead < places) {
        const int i = s.row_at(p + 2 * ahead);
        __builtin_prefetch(a.start.data() + i);
        __builtin_prefetch(a.diag.data() + i);
    }
    if (p + ahead < places) {
        const int64_t b = a.start[s.row_at(p + ahead)];
        __builtin_prefetch(a.col.data() + b);
        __builtin_prefetch(a.val.data() + b);
        __builtin_prefetch(a.val.data() + b + 4);
        __builtin_prefetch(fv + b, 1);
        __builtin_prefetch(fv + b + 4, 1);
    }
}

} // namespace

void CompactMatrix::size_pattern(const CompactMatrix& a) {
    const int rows = a.n;
    start.resize(size_t(rows) + 2);
    diag.resize(size_t(rows) + 2);
    col.resize(size_t(a.entries()));
    start[0] = a.start[0];
    diag[0] = a.diag[0];
    start[rows + 1] = a.start[rows + 1];
    diag[rows + 1] = a.diag[rows + 1];
}

void CompactMatrix::copy_pattern_rows(const CompactMatrix& a, int first, int last) {
    if (first > last) return;
    std::copy(a.start.data() + first, a.start.data() + last + 1, start.data() + first);
    std::copy(a.diag.data() + first, a.diag.data() + last + 1, diag.data() + first);
    std::copy(a.col.data() + a.start[first], a.col.data() + a.start[last + 1],
              col.data() + a.start[first]);
}

void CompactMatrix::keep_pattern(const CompactMatrix& a, ServiceThreadVector* pool, bool held) {
    if (held) return;
    // Copied (and first touched) by the workers.
    size_pattern(a);
    pool_loop::run(pool, a.n, "CompactMatrix::ic_factor",
                   [&](int first, int last) { copy_pattern_rows(a, first, last); });
}

bool CompactMatrix::same_pattern(const CompactMatrix& a, ServiceThreadVector* pool) const {
    if (start.size() != a.start.size() || col.size() != a.col.size()) return false;
    if (n == 0) return start == a.start;
    // Rows compared by chunks on the pool; a chunk's partial counts its differences.
    std::vector<double> partials(size_t(pool_loop::chunk_count(n)) + 1);
    const double differing = pool_loop::reduce(
        pool, n, partials.data(), "CompactMatrix::same_pattern", [&](int first, int last) {
            const int64_t* s = start.data();
            const int64_t* t = a.start.data();
            const int64_t b = s[first], e = s[last + 1];
            if (!std::equal(s + first, s + last + 2, t + first)) return 1.0;
            return std::equal(col.data() + b, col.data() + e, a.col.data() + b) ? 0.0 : 1.0;
        });
    return differing == 0 && start[0] == a.start[0];
}

bool CompactMatrix::ic_factor(const CompactMatrix& a, int pivot_row_limit,
                              ServiceThreadVector* pool) {
    TRACE_FN("CompactMatrix::ic_factor");
    const int rows = a.n;
    const int64_t nnz = a.entries();
    // Small factors stay on the calling thread.
    ServiceThreadVector* workers = a.pooled_sweeps(pool) ? pool : nullptr;
    // A factor of a's pattern again (the run's next solve): the sweeps' schedules
    // stand and only take the new entries.
    bool again = n == a.n && m == a.m && same_pattern(a, workers);
    bool kept[2];
    for (int k = 0; k < 2; k++) {
        kept[k] = again && workers && sweeps_[k] && sweeps_[k]->workers() == workers->count();
        if (!kept[k] && sweeps_[k]) sweeps_[k]->clear();
    }
    transpose_.reset();
    sweep_rows_.reset();
    // The values are made in place, in a's pattern.
    n = a.n;
    m = a.m;
    val.resize(size_t(nnz));
    double* fv = val.data();
    Factor f{a, fv, pivot_row_limit == 0 ? rows : pivot_row_limit};

    // L by levels: a row waits for the rows its entries left of the diagonal name.
    // A failed row stops the rows that read it (they see the mark before they start).
    // The levels are those of the factor's forward sweep too: they are built in
    // its schedule, which takes the factor's entries at the end.  The backward
    // sweep's schedule is the forward one reversed, made in the forward build's
    // passes (valid while every entry right of the diagonal has its mirror; when
    // one lacks it the schedules are dropped below).
    LevelSchedule* levels = nullptr;
    LevelSchedule* back = nullptr;
    // A matrix in pieces: the factor's rows by its stages, the pieces of a
    // stage side by side (the sweeps take the same pieces).
    pieces = a.pieces;
    if (pieces && workers) {
        for (int k = 0; k < 2; k++)
            if (sweeps_[k]) sweeps_[k]->clear();
    } else if (workers) {
        levels = &forward_schedule();
        if (!kept[1] && !sweeps_[1]) sweeps_[1] = std::make_unique<LevelSchedule>();
        if (!kept[0])
            levels->build(a, LevelSchedule::forward, workers->count(), workers, false,
                          kept[1] ? nullptr : sweeps_[1].get());
        else if (!kept[1])
            sweeps_[1]->build_reversed(*levels, a, workers, false);
        if (levels->parallel() && sweeps_[1]->parallel()) back = sweeps_[1].get();
    }
    // A finished row goes to its place in the schedule at once, while it is in
    // the cache (its columns too when the schedule is new).
    if (levels) levels->size_entries();
    if (back) back->size_entries();
    const bool columns = !kept[0];
    const bool back_columns = !kept[1];
    auto one_row = [&f, &a, levels, columns, rows](int i, int64_t p) {
        if (f.failed.load(std::memory_order_relaxed)) return;
        if (p >= 0) prefetch_ahead(a, *levels, f.fv, p, rows);
        if (!f.row(i))
            f.failed.store(1, std::memory_order_relaxed);
        else if (p >= 0)
            levels->fill_place(a, p, f.fv, columns);
    };
    // The rows of L^T to their places q0 .. q1 - 1 in the backward schedule.
    const int32_t* acol = a.col.data();
    auto fill_back = [&](int64_t q0, int64_t q1) {
        for (int64_t q = q0; q < q1; q++) {
            if (q + 2 * ahead < q1) __builtin_prefetch(a.diag.data() + back->row_at(q + 2 * ahead));
            if (q + ahead < q1) {
                const int64_t d = a.diag[back->row_at(q + ahead)];
                __builtin_prefetch(fv + d);
                if (back_columns) __builtin_prefetch(acol + d);
            }
            back->fill_place(a, q, fv, back_columns);
        }
    };
    // Entries left of the diagonal (each row's pivot is its entry a.diag[i]
    // once the factor stands).  The rows of a block whose readers are done
    // (their entries right of the diagonal are in, when every one is
    // mirrored) go to the backward schedule on a worker that is free.
    // A new pattern is copied there too, block by block.
    int64_t lower = 0;
    if (levels && levels->parallel()) {
        const bool copy = back && !again;
        if (copy) size_pattern(a);
        if (back)
            levels->run_rows(workers, one_row, [&](int b, bool sealed) {
                if (sealed) {
                    const auto [q0, q1] = back->reversed_block_places(b);
                    fill_back(q0, q1);
                } else if (copy) {
                    const auto [r0, r1] = levels->block_rows(b);
                    copy_pattern_rows(a, r0, r1);
                }
            });
        else
            levels->run_rows(workers, one_row);
        lower = levels->entries() - rows;
        again = again || copy; // the pattern is in
    } else if (pieces && workers) {
        for (const auto& ranges : pieces->stages)
            pieces_each(workers, ranges, [&](int lo, int hi) {
                for (int i = lo; i <= hi; i++)
                    one_row(i, -1);
            });
        for (int i = 1; i <= rows; i++)
            lower += a.diag[i] - a.start[i];
    } else {
        for (int i = 1; i <= rows && !f.failed.load(std::memory_order_relaxed); i++) {
            one_row(i, -1);
            lower += a.diag[i] - a.start[i];
        }
    }
    if (f.failed.load()) {
        drop_derived();
        return false;
    }

    // L^T: each entry right of the diagonal takes the value of its mirror.  The
    // rows of L put their values there; when they filled every entry right of
    // the diagonal (as many entries right of it as left, none unmirrored) the
    // rows of L^T are in the backward schedule too.  Else a pass over the
    // entries right of the diagonal takes each mirror's value again and adds the
    // mirrors the pattern lacks to their rows (with the entry's value), and the
    // rows of L^T go to their places again.
    auto fill_all = [&] {
        if (!back) return;
        pool_loop::run(workers, rows, "CompactMatrix::ic_factor",
                       [&](int first, int last) { fill_back(first - 1, last); });
    };
    if (!f.unmirrored.load() && nnz - rows == 2 * lower) {
        keep_pattern(a, workers, again);
        return true; // the sweeps' entries are in
    }
    std::vector<std::vector<Mirror>> added(size_t(pool_loop::chunk_count(rows)) + 1);
    auto mirrors = [&](int c0, int c1) {
        for (int c = c0; c <= c1; c++) {
            const int first = (c - 1) * pool_loop::chunk + 1;
            const int last = std::min(rows, c * pool_loop::chunk);
            for (int k = first; k <= last; k++) {
                for (int64_t t = a.diag[k] + 1, e = a.start[k + 1]; t < e; t++) {
                    const int r = acol[t];
                    if (r > rows) break;
                    // The last entry of row r at or left of column k.
                    const int32_t* lo = acol + a.start[r];
                    const int32_t* hi = acol + a.start[r + 1];
                    const int32_t* at = std::upper_bound(lo, hi, k);
                    if (at != lo && at[-1] == k)
                        fv[t] = fv[at - 1 - acol];
                    else
                        added[c].push_back({r, k, fv[t]});
                }
            }
        }
    };
    pool_loop::run(workers, pool_loop::chunk_count(rows), "CompactMatrix::ic_factor", mirrors, 2);

    size_t extra = 0;
    for (const auto& list : added)
        extra += list.size();
    if (extra == 0) {
        fill_all();
        keep_pattern(a, workers, again);
        return true; // the sweeps' entries are in
    }
    // Rows with added mirrors: each added entry follows the row's last column
    // below its own, in the order the mirrors were made.
    FlatArray<double> made;
    made.swap(val);
    fv = made.data();
    std::vector<Mirror> all;
    all.reserve(extra);
    for (const auto& list : added)
        all.insert(all.end(), list.begin(), list.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Mirror& x, const Mirror& y) { return x.row < y.row; });
    start.assign(size_t(rows) + 2, 0);
    for (int i = 1; i <= rows; i++)
        start[i + 1] = a.start[i + 1] - a.start[i];
    for (const Mirror& x : all)
        start[x.row + 1]++;
    start[1] = 0;
    for (int i = 1; i <= rows; i++)
        start[i + 1] += start[i];
    col.resize(size_t(start[rows + 1]));
    val.resize(size_t(start[rows + 1]));
    size_t next = 0;
    for (int i = 1; i <= rows; i++) {
        int64_t out = start[i];
        const size_t end = next;
        size_t stop = end;
        while (stop < all.size() && all[stop].row == i)
            stop++;
        // Mirrors of row i by column (stable: the earlier one first).
        std::stable_sort(all.begin() + end, all.begin() + stop,
                         [](const Mirror& x, const Mirror& y) { return x.column < y.column; });
        size_t mnext = end;
        for (int64_t k = a.start[i]; k < a.start[i + 1]; k++) {
            while (mnext < stop && all[mnext].column < acol[k]) {
                col[out] = all[mnext].column;
                val[out++] = all[mnext++].value;
            }
            col[out] = acol[k];
            val[out++] = fv[k];
        }
        while (mnext < stop) {
            col[out] = all[mnext].column;
            val[out++] = all[mnext++].value;
        }
        next = stop;
    }
    index_diagonal();
    drop_derived(); // the added entries change the sweeps
    return true;
}

bool SparseMatrix::ic_factor(SparseMatrix& a, int limit) {
    TRACE_FN("SparseMatrix::ic_factor");
    const int h = progress_start("Factoring", a.n);
    CompactMatrix ca(a), f;
    const bool ok = f.ic_factor(ca, limit, nullptr);
    progress_reset(h);
    check_interrupt();
    if (!ok || stop_requested()) return false;
    // The rows of the factor, in a's pattern and its added mirrors.
    resize1(a.n, a.m, a.slots);
    for (int i = 1; i <= a.n; i++) {
        LDVector& r = rows[i];
        const int len = int(f.start[i + 1] - f.start[i]);
        if (r.capacity() < len)
            r.xresize(len, len);
        else
            r.len = len;
        std::copy(f.col.begin() + f.start[i], f.col.begin() + f.start[i + 1], r.key + 1);
        std::copy(f.val.begin() + f.start[i], f.val.begin() + f.start[i + 1], r.val + 1);
    }
    return true;
}
