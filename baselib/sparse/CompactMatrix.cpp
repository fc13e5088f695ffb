/*
 * Holds a sparse matrix by rows and runs products and triangular solves on it, serially or on a
 * thread pool. Rows and columns count from 1 and entry positions from 0: row i has the entries
 * start[i] .. start[i + 1] - 1, and diag[i] is its first entry at or right of column i. Loading
 * fills these arrays and then drops what was derived from the old ones; schedules, transpose and
 * sweep rows are built again on demand, even from const methods. Products split the rows into
 * ranges, while solves hand a row kernel to sweep(), which picks the order and the threads.
 */
#include "sparse/CompactMatrix.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "containers/DVector.h"
#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/BlockRows.h"
#include "sparse/SparseMatrix.h"
#include "runtime/ThreadContext.h"
#include "sparse/LevelSchedule.h"
#include "runtime/TraceStack.h"

// Logs the length given and the length expected, then raises stop_exec. Callers put no return
// after it and go on to index by the expected length, so they depend on the raise leaving the
// method.
void vector_length_error(int given, int expected) {
    log_printf_thread(thread_number(), "%s %d :: %d\n", "VECTOR LENGTH ERROR", given, expected);
    raise_fmt(stop_exec, "VECTOR LENGTH ERROR");
}

CompactMatrix::CompactMatrix() = default;
CompactMatrix::CompactMatrix(const SparseMatrix& a) {
    load(a);
}
CompactMatrix::~CompactMatrix() = default;

// Copies a's rows, either into the layout already held or, when a row length differs, after
// counting everything again. The first way leaves start and the array sizes alone, which makes
// reloading a matrix of unchanged row lengths a single pass; columns and diag are rewritten in
// both.
void CompactMatrix::load(const SparseMatrix& a, ServiceThreadVector* pool) {
    TRACE_FN("CompactMatrix::load");
    pieces.reset();
    // Rows and entries as many as held (start, col and val agree, which a failed
    // factor need not leave).
    const bool same_size = n == a.n && start.size() == size_t(a.n) + 2 &&
                           col.size() == size_t(start[a.n + 1]) && val.size() == col.size();
    n = a.n;
    m = a.m;
    // By chunks of rows on the pool: the chunks' entry counts, their offsets,
    // then each chunk's row starts with its rows' entries.
    const int chunks = pool_loop::chunk_count(n);
    // INT32_MAX as the least number of chunks is out of reach, so a small matrix is loaded without
    // the workers; otherwise two chunks are enough to use them.
    const int threshold = n < pool_loop::min_parallel ? INT32_MAX : 2;
    std::vector<int64_t> first_entry(size_t(chunks) + 2, 0);
    // chunk(c, first, last) for the chunks c of rows first..last, on the pool.
    auto by_chunks = [&](int min_chunks, auto&& chunk) {
        pool_loop::run(
            pool, chunks, "CompactMatrix::load",
            [&](int c0, int c1) {
                for (int c = c0; c <= c1; c++)
                    chunk(c, (c - 1) * pool_loop::chunk + 1, std::min(n, c * pool_loop::chunk));
            },
            min_chunks);
    };
    // Row i's entries from s on and its diagonal index.
    auto copy_row = [&](int i, int64_t s) {
        const LDVector& r = a.row(i);
        int k = 1;
        while (k <= r.len && r.key[k] < i)
            k++;
        // Here k is 1-based and s 0-based. With s = 10 and i = 3, columns 1, 3, 5 stop at k = 2
        // and give diag 11, the diagonal itself; columns 1, 5 also give 11, now the entry of
        // column 5. If nothing lies at or right of column i, diag is the start of the next row.
        diag[i] = s + k - 1; // the first entry at or right of column i
        // The rows of a count their entries from 1, so both targets are moved back by one and
        // cp[1] lands on col[s].
        int32_t* cp = col.data() + s - 1;
        double* vp = val.data() + s - 1;
        for (k = 1; k <= r.len; k++) {
            cp[k] = r.key[k];
            vp[k] = r.val[k];
        }
    };
    if (same_size) {
        const int copy_threshold =
            entries() < pool_loop::min_parallel_entries ? INT32_MAX : threshold;
        // Rows of the lengths held (the next solve of the run) are copied in
        // one pass; a row of another length sends the load the long way.
        std::atomic<bool> differs{false};
        by_chunks(copy_threshold, [&](int, int first, int last) {
            for (int i = first; i <= last; i++) {
                if (a.row(i).len != start[i + 1] - start[i]) {
                    // Relaxed order is enough because the flag carries no data with it: it is read
                    // after the loop. Rows copied before a mismatch was found do no harm, since
                    // the long way writes every row again.
                    differs.store(true, std::memory_order_relaxed);
                    return;
                }
                copy_row(i, start[i]);
            }
        });
        if (!differs.load()) {
            drop_derived();
            return;
        }
    }
    // Chunk c leaves its count in slot c + 1, so that the running sum turns slot c into the number
    // of entries before chunk c. Counts 5, 7, 4 become offsets 0, 5, 12 and the total 16 in the
    // last slot. Each chunk can then fill its rows without waiting for the ones before it.
    by_chunks(threshold, [&](int c, int first, int last) {
        int64_t count = 0;
        for (int i = first; i <= last; i++)
            count += a.row(i).len;
        first_entry[c + 1] = count;
    });
    for (int c = 1; c <= chunks; c++)
        first_entry[c + 1] += first_entry[c];
    const int64_t nnz = first_entry[chunks + 1];
    start.resize(size_t(n) + 2);
    diag.resize(size_t(n) + 2);
    start[0] = diag[0] = diag[n + 1] = 0;
    // The end mark after the last row lets start[i + 1] - start[i] give the length of row n too.
    // The chunks below write start for their own rows alone, so it has to be set here.
    start[n + 1] = nnz;
    col.resize(nnz);
    val.resize(nnz);
    by_chunks(entries() < pool_loop::min_parallel_entries ? INT32_MAX : threshold,
              [&](int c, int first, int last) {
                  int64_t s = first_entry[c];
                  for (int i = first; i <= last; i++) {
                      start[i] = s;
                      copy_row(i, s);
                      s += a.row(i).len;
                  }
              });
    drop_derived();
}

// Row i becomes row perm[i] of a, with each column c renamed inv[c]; inv has to be the inverse of
// perm for the diagonal to stay on the diagonal. With perm = 3, 1, 2 and so inv = 2, 3, 1, row 3
// of a with columns 1 and 3 becomes row 1 with columns 2 and 1, stored as 1, 2. a must be another
// matrix, as it is read while these arrays are written.
void CompactMatrix::load_permuted(const CompactMatrix& a, const int32_t* perm, const int32_t* inv,
                                  ServiceThreadVector* pool) {
    TRACE_FN("CompactMatrix::load_permuted");
    pieces.reset();
    const bool same_size = n == a.n && start.size() == size_t(a.n) + 2 &&
                           col.size() == size_t(a.entries()) && val.size() == col.size();
    n = a.n;
    m = a.m;
    const int64_t nnz = a.entries();
    // The row starts are kept when every row has its length already (the
    // run's next solve).
    bool held = same_size;
    // Equal totals are not enough: row lengths 2, 3 and 3, 2 both hold five entries but start row
    // 2 at different places. Hence the comparison row by row, which ends at the first difference.
    for (int i = 1; i <= n && held; i++)
        held = start[i + 1] - start[i] == a.start[perm[i] + 1] - a.start[perm[i]];
    if (!held) {
        start.resize(size_t(n) + 2);
        diag.resize(size_t(n) + 2);
        start[0] = diag[0] = diag[n + 1] = 0;
        int64_t s = 0;
        for (int i = 1; i <= n; i++) {
            start[i] = s;
            s += a.start[perm[i] + 1] - a.start[perm[i]];
        }
        start[n + 1] = nnz;
        col.resize(size_t(nnz));
        val.resize(size_t(nnz));
    }
    pool_loop::run(
        pool, n, "CompactMatrix::load_permuted",
        [&](int first, int last) {
            for (int i = first; i <= last; i++) {
                const int64_t from = a.start[perm[i]], count = a.start[perm[i] + 1] - from;
                int32_t* c = col.data() + start[i];
                double* v = val.data() + start[i];
                // Insertion sort by the new column: the rows are short.
                for (int64_t k = 0; k < count; k++) {
                    const int32_t ck = inv[a.col[from + k]];
                    const double vk = a.val[from + k];
                    int64_t q = k;
                    // Columns have to ascend within a row, because diag and the solves take
                    // everything before the diagonal position as left of it. The strict comparison
                    // leaves entries of equal column in a's order.
                    while (q > 0 && c[q - 1] > ck) {
                        c[q] = c[q - 1];
                        v[q] = v[q - 1];
                        q--;
                    }
                    c[q] = ck;
                    v[q] = vk;
                }
                int64_t d = 0;
                while (d < count && c[d] < i)
                    d++;
                diag[i] = start[i] + d;
            }
        },
        nnz < pool_loop::min_parallel_entries ? INT32_MAX : 2);
    drop_derived();
}

// Takes new values for an unchanged pattern. Sizes, row lengths and columns, in their order, are
// all compared before the first value is written, so a false return leaves the matrix as it was
// and the caller can do a full load instead. Unlike the loads, this keeps pieces, since start, col
// and diag do not change.
bool CompactMatrix::refresh_values(const SparseMatrix& a) {
    if (a.n != n || a.m != m) return false;
    for (int i = 1; i <= n; i++) {
        const LDVector& r = a.row(i);
        int64_t s = start[i];
        if (r.len != start[i + 1] - s) return false;
        for (int k = 1; k <= r.len; k++)
            if (col[s + k - 1] != r.key[k]) return false;
    }
    for (int i = 1; i <= n; i++) {
        const LDVector& r = a.row(i);
        std::copy(r.val + 1, r.val + 1 + r.len, val.begin() + start[i]);
    }
    drop_derived(); // the schedules and the transpose hold copies of the values
    return true;
}

// Relies on ascending columns. Returns start[i + 1] when the row is empty or ends left of column
// i, so the result may be a position outside the row and has to be compared with the row's end
// before it is read.
int64_t CompactMatrix::first_at_or_right(int i) const {
    int64_t k = start[i], e = start[i + 1];
    while (k < e && col[k] < i)
        k++;
    return k;
}

void CompactMatrix::index_diagonal() {
    diag.assign(n + 2, 0);
    for (int i = 1; i <= n; i++)
        diag[i] = first_at_or_right(i);
}

// Has to follow every change of the entries, or later solves would run on old copies. It also ends
// the life of references obtained earlier from transpose() and sweep_rows().
void CompactMatrix::drop_derived() {
    // The schedules keep their storage for the next build.
    for (auto& s : sweeps_)
        if (s) s->clear();
    transpose_.reset();
    sweep_rows_.reset();
}

// Builds, once until the next drop_derived(), separate copies of the entries the forward and the
// backward sweep read, so that each sweep walks its own contiguous arrays. A serial pass adds up
// the span lengths into row offsets first; with these fixed, the rows can be copied in any order
// on the pool.
const CompactMatrix::SweepRows& CompactMatrix::sweep_rows(ServiceThreadVector* pool) const {
    if (sweep_rows_) return *sweep_rows_;
    auto r = std::make_unique<SweepRows>();
    r->f_start.resize(size_t(n) + 2);
    r->b_start.resize(size_t(n) + 2);
    r->f_low.resize(size_t(n) + 1);
    int64_t f = 0, b = 0;
    for (int i = 1; i <= n; i++) {
        r->f_start[i] = f;
        r->b_start[i] = b;
        f += LevelSchedule::span(*this, LevelSchedule::forward, i).count;
        b += LevelSchedule::span(*this, LevelSchedule::backward, i).count;
    }
    r->f_start[n + 1] = f;
    r->b_start[n + 1] = b;
    r->f_col.resize(size_t(f));
    r->f_val.resize(size_t(f));
    r->b_col.resize(size_t(b));
    r->b_val.resize(size_t(b));
    SweepRows& out = *r;
    pool_loop::run(
        pool, n, "CompactMatrix::sweep_rows",
        [&](int first, int last) {
            for (int i = first; i <= last; i++) {
                const auto fe = LevelSchedule::span(*this, LevelSchedule::forward, i);
                const auto be = LevelSchedule::span(*this, LevelSchedule::backward, i);
                // The number of entries left of the diagonal, counted within the forward span: a
                // span from entry 10 with diag[i] = 12 gives 2, which is also the index of the
                // entry after them in the copied row.
                out.f_low[i] = int32_t(diag[i] - fe.first);
                std::copy_n(col.data() + fe.first, fe.count, out.f_col.data() + out.f_start[i]);
                std::copy_n(val.data() + fe.first, fe.count, out.f_val.data() + out.f_start[i]);
                std::copy_n(col.data() + be.first, be.count, out.b_col.data() + out.b_start[i]);
                std::copy_n(val.data() + be.first, be.count, out.b_val.data() + out.b_start[i]);
            }
        },
        entries() < pool_loop::min_parallel_entries ? INT32_MAX : 2);
    // Stored only when filled, so a build that throws leaves no half-made copy for the next call
    // to return.
    sweep_rows_ = std::move(r);
    return *sweep_rows_;
}

// A counting sort by column: count the entries of each column, sum the counts into row starts,
// then place the entries. src must be a different matrix, since n, m and start are overwritten
// while it is still being read.
void CompactMatrix::load_transpose(const CompactMatrix& src) {
    TRACE_FN("CompactMatrix::load_transpose");
    pieces.reset();
    n = src.m;
    m = src.n;
    int64_t nnz = src.entries();
    start.assign(n + 2, 0);
    for (int64_t k = 0; k < nnz; k++) {
        int c = src.col[k];
        // Counting into slot c + 1 makes the running sum yield starts directly: two entries in
        // column 1 and one in column 2 give start[1] = 0, start[2] = 2, start[3] = 3. Columns
        // outside 1 .. n are left out here and must be left out in the placing pass by the same
        // test, or the positions would not match.
        if (c >= 1 && c <= n) start[c + 1]++;
    }
    start[1] = 0;
    for (int c = 1; c <= n; c++)
        start[c + 1] += start[c];
    col.resize(start[n + 1]);
    val.resize(start[n + 1]);
    std::vector<int64_t> next(start.begin(), start.end());
    // Going through src's rows in ascending order makes the columns of each new row ascend as
    // well, which index_diagonal() needs.
    for (int i = 1; i <= src.n; i++)
        for (int64_t k = src.start[i]; k < src.start[i + 1]; k++) {
            int c = src.col[k];
            if (c < 1 || c > n) continue;
            int64_t p = next[c]++;
            col[p] = i;
            val[p] = src.val[k];
        }
    index_diagonal();
    drop_derived();
}

// The least number of rows for which a product goes to the pool. It is judged by entries, the real
// amount of work; INT32_MAX keeps a matrix with few entries on the calling thread however many
// rows it has.
int CompactMatrix::row_threshold() const {
    return entries() < pool_loop::min_parallel_entries ? INT32_MAX : 2;
}

// x and y are indexed from 1 like the stored columns. Each row writes its own y[i] and nothing
// else, so ranges that do not overlap can run at the same time, provided y is not x.
void CompactMatrix::multiply_rows(double* y, const double* x, int first, int last) const {
    const int32_t* cp = col.data();
    const double* vp = val.data();
    for (int i = first; i <= last; i++) {
        double s = 0;
        for (int64_t k = start[i], e = start[i + 1]; k < e; k++)
            s += vp[k] * x[cp[k]];
        y[i] = s;
    }
}

namespace {

// Whether a product over a's rows goes to the pool's workers.
bool pooled_rows(const CompactMatrix& a, ServiceThreadVector* pool) {
    return pool && pool->count() > 1 && a.n >= a.row_threshold();
}

// The chunks of rows (pool_loop::chunk rows each, as the reductions take them)
// split among w workers by entries, so that workers of rows of unequal lengths
// (the vertices and the edges of a quadratic mesh) get as much of the matrix
// each: worker j takes chunks first[j] .. first[j + 1] - 1.
void split_by_entries(const CompactMatrix& a, int w, std::vector<int>& first) {
    const int nc = pool_loop::chunk_count(a.n);
    const int64_t total = a.entries();
    // The first entry of chunk c (c = nc + 1: the end).
    auto entry = [&](int c) {
        return c > nc ? total : a.start[size_t(c - 1) * pool_loop::chunk + 1];
    };
    // Slot w + 1 keeps nc + 1, the end of the last worker's range, so that first[j + 1] can be
    // read for each worker.
    first.assign(size_t(w) + 2, nc + 1);
    first[1] = 1;
    for (int j = 2; j <= w; j++) {
        // The boundary is the first chunk that starts at or after worker j's share of the entries.
        // With chunks starting at 0, 40, 60, 90 of 100 entries and four workers, the targets 25,
        // 50, 75 pick chunks 2, 3, 4. The product is formed in long double so that it cannot
        // overflow int64_t.
        const int64_t target = int64_t((long double)total * (j - 1) / w);
        // Searching from the previous boundary keeps the ranges in order and free of overlap.
        // Boundaries may coincide: chunks starting at 0, 90, 95 give 2 for each of those targets,
        // so workers 2 and 3 get nothing and worker 4 takes chunks 2 and 3.
        int lo = first[j - 1], hi = nc + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (entry(mid) < target)
                lo = mid + 1;
            else
                hi = mid;
        }
        first[j] = lo;
    }
}

// chunk(c, first_row, last_row) for every chunk of a's rows, split by entries
// among the pool's workers when the product is pooled.
template <class F>
void each_chunk(const CompactMatrix& a, ServiceThreadVector* pool, const char* label, F&& chunk) {
    const int nc = pool_loop::chunk_count(a.n);
    auto rows = [&](int c) {
        chunk(c, (c - 1) * pool_loop::chunk + 1, std::min(c * pool_loop::chunk, a.n));
    };
    if (!pooled_rows(a, pool)) {
        for (int c = 1; c <= nc; c++)
            rows(c);
        return;
    }
    std::vector<int> first;
    split_by_entries(a, pool->count(), first);
    pool_loop::each_worker(*pool, label, [&](int j) {
        for (int c = first[size_t(j)]; c < first[size_t(j) + 1]; c++)
            rows(c);
    });
}

// The sum of part(first_row, last_row) over the chunks of a's rows, added in
// chunk order: the value pool_loop::reduce gives, on any split of the chunks.
template <class F>
double reduce_chunks(const CompactMatrix& a, ServiceThreadVector* pool, const char* label,
                     std::vector<double>& partials, F&& part) {
    // One slot per chunk, counted from 1. A slot is written just by the worker that has the chunk,
    // so no lock is needed, and the caller's vector keeps its storage from one product to the
    // next.
    partials.resize(size_t(pool_loop::chunk_count(a.n)) + 1);
    double* out = partials.data();
    each_chunk(a, pool, label, [&](int c, int f, int l) { out[c] = part(f, l); });
    double s = 0;
    for (int c = 1, nc = pool_loop::chunk_count(a.n); c <= nc; c++)
        s += out[c];
    return s;
}

// body(first_row, last_row) over a's rows: by chunks split by entries, or by
// rows among the workers when there are fewer chunks than workers.
template <class F>
void each_rows(const CompactMatrix& a, ServiceThreadVector* pool, const char* label, F&& body) {
    // Whole chunks would leave some workers idle here. Cutting between arbitrary rows is allowed
    // because body returns no partial sum; a reduction has to keep to the chunks, or its rounding
    // would change with the number of workers.
    if (pooled_rows(a, pool) && pool_loop::chunk_count(a.n) < pool->count()) {
        pool_loop::run(pool, a.n, label, body, a.row_threshold());
        return;
    }
    each_chunk(a, pool, label, [&](int, int f, int l) { body(f, l); });
}

} // namespace

// Computes y = A x. y is resized when its length differs from n, and must not be x, because rows
// still to come read x after earlier rows have written y.
void CompactMatrix::multiply(DVector& y, const DVector& x, ServiceThreadVector* pool) const {
    if (x.length() != m) vector_length_error(x.length(), m);
    if (y.length() != n) y.resize(n, 0);
    if (n == 0) return;
    double* yp = y.data();
    const double* xp = x.data();
    each_rows(*this, pool, "SparseMatrix::mvthread",
              [&](int first, int last) { multiply_rows(yp, xp, first, last); });
}

namespace {
// Rows f .. l of y = diag(dl) A diag(dr) x, returning the range's part of u . y when U is set. The
// flags are fixed at compile time, so the inner loop tests nothing, and a pointer whose flag is
// false is not read and may be null.
template <bool L, bool R, bool U>
double scaled_rows(const CompactMatrix& a, double* yp, const double* xp, const double* dl,
                   const double* dr, const double* u, int f, int l) {
    const int32_t* cp = a.col.data();
    const double* vp = a.val.data();
    const int64_t* st = a.start.data();
    double dot = 0;
    for (int i = f; i <= l; i++) {
        double s = 0;
        for (int64_t k = st[i], e = st[i + 1]; k < e; k++)
            s += R ? vp[k] * (dr[cp[k]] * xp[cp[k]]) : vp[k] * xp[cp[k]];
        if (L) s = dl[i] * s;
        yp[i] = s;
        if (U) dot += u[i] * s;
    }
    return dot;
}

template <bool L, bool R, bool U>
double scaled_product(const CompactMatrix& a, double* yp, const double* xp, const double* dl,
                      const double* dr, const double* u, ServiceThreadVector* pool,
                      std::vector<double>& partials) {
    auto part = [&](int f, int l) { return scaled_rows<L, R, U>(a, yp, xp, dl, dr, u, f, l); };
    // Without u there is nothing to add up, so the rows may be split freely; with u the sum has to
    // go through the fixed chunks.
    if (!U) {
        each_rows(a, pool, "SparseMatrix::mvthread", [&](int f, int l) { part(f, l); });
        return 0;
    }
    return reduce_chunks(a, pool, "SparseMatrix::mvthread", partials, part);
}
} // namespace

// Null dl, dr or u each means that factor is absent. Returns u . y, taken in the same pass after
// the scaling by dl, or 0 when u is null or the matrix has no rows.
double CompactMatrix::multiply_scaled(DVector& y, const DVector& x, const double* dl,
                                      const double* dr, const double* u, ServiceThreadVector* pool,
                                      std::vector<double>& partials) const {
    if (x.length() != m) vector_length_error(x.length(), m);
    if (y.length() != n) y.resize(n, 0);
    if (n == 0) return 0;
    double* yp = y.data();
    const double* xp = x.data();
    using Product =
        double (*)(const CompactMatrix&, double*, const double*, const double*, const double*,
                   const double*, ServiceThreadVector*, std::vector<double>&);
    static constexpr Product by_operands[8] = {
        &scaled_product<false, false, false>, &scaled_product<false, false, true>,
        &scaled_product<false, true, false>,  &scaled_product<false, true, true>,
        &scaled_product<true, false, false>,  &scaled_product<true, false, true>,
        &scaled_product<true, true, false>,   &scaled_product<true, true, true>};
    // The three bits index by_operands, whose order has to stay in step with them. With dl and u
    // given and dr null, sel = 4 + 0 + 1 = 5, which is scaled_product<true, false, true>.
    int sel = (dl ? 4 : 0) | (dr ? 2 : 0) | (u ? 1 : 0);
    return by_operands[sel](*this, yp, xp, dl, dr, u, pool, partials);
}

namespace {

// Rows f..l of y = D A D x' with x' = r + beta x, x' of each row written to xn.
template <bool D>
double updated_rows(const CompactMatrix& a, double* yp, const double* xp, const double* rp,
                    double beta, double* xn, const double* d, int f, int l) {
    const int32_t* cp = a.col.data();
    const double* vp = a.val.data();
    const int64_t* st = a.start.data();
    double dot = 0;
    for (int i = f; i <= l; i++) {
        double s = 0;
        for (int64_t k = st[i], e = st[i + 1]; k < e; k++) {
            const int32_t c = cp[k];
            // The updated x is formed again for each entry rather than read from xn, since the row
            // that writes xn[c] may come later or belong to another worker. For the same reason xn
            // must not share storage with x or r: other rows still read the old values.
            const double xc = rp[c] + beta * xp[c];
            s += D ? vp[k] * (d[c] * xc) : vp[k] * xc;
        }
        if (D) s = d[i] * s;
        yp[i] = s;
        const double xi = rp[i] + beta * xp[i];
        xn[i] = xi;
        dot += xi * s;
    }
    return dot;
}

} // namespace

// Joins the vector update, the product and the dot product in one pass over the rows, and returns
// x' . y for the updated x'. With r(i) = 3, beta = 0.5 and x(i) = 4, xn(i) becomes 5. The matrix
// has to be square because row i also serves as an index into x and r. A null d leaves out the
// scaling on both sides.
double CompactMatrix::multiply_updated(DVector& y, const DVector& x, const DVector& r, double beta,
                                       DVector& xn, const double* d, ServiceThreadVector* pool,
                                       std::vector<double>& partials) const {
    if (x.length() != m) vector_length_error(x.length(), m);
    if (r.length() != m) vector_length_error(r.length(), m);
    if (n != m) vector_length_error(n, m);
    if (y.length() != n) y.resize(n, 0);
    if (xn.length() != n) xn.resize(n, 0);
    if (n == 0) return 0;
    double* yp = y.data();
    double* np = xn.data();
    const double* xp = x.data();
    const double* rp = r.data();
    return reduce_chunks(*this, pool, "SparseMatrix::mvthread", partials, [&](int f, int l) {
        return d ? updated_rows<true>(*this, yp, xp, rp, beta, np, d, f, l)
                 : updated_rows<false>(*this, yp, xp, rp, beta, np, d, f, l);
    });
}

// Decides for all the solves whether threads are used: there must be more than one worker, a
// square matrix and enough entries to repay the waiting between levels.
bool CompactMatrix::pooled_sweeps(ServiceThreadVector* pool) const {
    return pool && pool->count() > 1 && n == m && entries() >= pool_loop::min_parallel_entries;
}

// Returns null when the sweep is to run serially or by pieces, so callers must be ready for that.
// Otherwise the schedule is kept in slot 0 (forward) or 1 (backward) and built again when the
// number of workers it was made for differs from the pool's.
const LevelSchedule* CompactMatrix::schedule(bool forward, ServiceThreadVector* pool) const {
    if (!pooled_sweeps(pool) || pieces) return nullptr;
    std::unique_ptr<LevelSchedule>& s = sweeps_[forward ? 0 : 1];
    if (!s) s = std::make_unique<LevelSchedule>();
    if (s->workers() != pool->count())
        s->build(*this, forward ? LevelSchedule::forward : LevelSchedule::backward, pool->count(),
                 pool);
    return s.get();
}

// Hands out the forward slot for changing, creating an empty schedule when there is none. It does
// not build one; schedule() does that.
LevelSchedule& CompactMatrix::forward_schedule() {
    if (!sweeps_[0]) sweeps_[0] = std::make_unique<LevelSchedule>();
    return *sweeps_[0];
}

// Built on first use and kept until the entries change. The reference is valid up to the next load
// or refresh of this matrix.
const CompactMatrix& CompactMatrix::transpose() const {
    if (!transpose_) {
        transpose_ = std::make_unique<CompactMatrix>();
        transpose_->load_transpose(*this);
    }
    return *transpose_;
}

// Builds ahead of time what the sweeps would otherwise build inside the first solve; it does
// nothing when they would run serially. With pieces set, schedule() returns null for this matrix,
// but the transpose has no pieces of its own and still gets its two schedules.
void CompactMatrix::prepare_sweeps(ServiceThreadVector* pool, bool transposed) const {
    if (!pooled_sweeps(pool)) return;
    if (pieces) sweep_rows(pool);
    // Each build runs its longer passes on the pool.
    schedule(true, pool);
    schedule(false, pool);
    if (transposed) {
        const CompactMatrix& t = transpose();
        t.schedule(true, pool);
        t.schedule(false, pool);
    }
}

namespace {
// row(i, c, v, count, low) over the rows in the sweep's order (see
// LevelSchedule::run), by levels on the pool when the sweep has a schedule.
template <class F>
void sweep(const CompactMatrix& a, bool forward, ServiceThreadVector* pool, F&& row) {
    // Pieces come first, then a level schedule, then the serial order. Whichever is taken, a
    // kernel may read z at the columns on its side of the diagonal, so those rows have to be
    // finished before it runs.
    if (a.pieces && a.pooled_sweeps(pool)) {
        const CompactMatrix::SweepRows& r = a.sweep_rows(pool);
        const int64_t* st = forward ? r.f_start.data() : r.b_start.data();
        const int32_t* c = forward ? r.f_col.data() : r.b_col.data();
        const double* v = forward ? r.f_val.data() : r.b_val.data();
        const int32_t* low = r.f_low.data();
        const auto& stages = a.pieces->stages;
        const int count = int(stages.size());
        for (int t = 0; t < count; t++) {
            // Backward mirrors forward in two ways: the stages are taken from the last to the
            // first, 2, 1, 0 for three of them, and the rows within a piece descend. A stage uses
            // results of those before it, so it must be complete before the next one begins.
            pieces_each(pool, stages[size_t(forward ? t : count - 1 - t)], [&](int lo, int hi) {
                if (forward) {
                    for (int i = lo; i <= hi; i++)
                        row(i, c + st[i], v + st[i], st[i + 1] - st[i], int64_t(low[i]));
                } else {
                    for (int i = hi; i >= lo; i--)
                        row(i, c + st[i], v + st[i], st[i + 1] - st[i], int64_t(0));
                }
            });
        }
        return;
    }
    if (const LevelSchedule* s = a.schedule(forward, pool)) {
        s->run(a, pool, row);
        return;
    }
    LevelSchedule::serial(a, forward ? LevelSchedule::forward : LevelSchedule::backward, row);
}
} // namespace

// Solves L z = r by forward substitution. The diagonal is stored as its reciprocal, hence the
// multiplication by v[low]: with one entry 2 left of it, z(1) = 3, r(2) = 10 and a stored 0.25,
// z(2) = (10 - 6) * 0.25 = 1. z may be r itself, as row j reads r(j) before it writes z(j).
void CompactMatrix::lower_solve(DVector& z, const DVector& r, ServiceThreadVector* pool) const {
    int len = r.length();
    if (z.length() != len) z.resize(len, 0);
    double* zp = z.data();
    const double* rp = r.data();
    auto row = [=](int j, const int32_t* c, const double* v, int64_t count, int64_t low) {
        // An empty row leaves z(j) as it is, whereas a row that has entries left of the diagonal
        // but none after them sets z(j) to 0.
        if (count == 0 && low == 0) return;
        double s = 0;
        for (int64_t k = 0; k < low; k++)
            s += v[k] * zp[c[k]];
        zp[j] = count > low ? (rp[j] - s) * v[low] : 0.0;
    };
    if (len >= n) {
        sweep(*this, true, len == n ? pool : nullptr, row);
        return;
    }
    // A right-hand side shorter than n solves the leading len rows. Nothing has to be cut off,
    // since the entries used lie in columns up to j and so within len.
    for (int j = 1; j <= len; j++) {
        const LevelSchedule::Span e = LevelSchedule::span(*this, LevelSchedule::forward, j);
        row(j, col.data() + e.first, val.data() + e.first, e.count, diag[j] - e.first);
    }
}

// The product for k vectors at once, with x and y interleaved and, unlike the DVector methods,
// addressed from 0: row i begins at (i - 1) k. For k = 11 each range of rows is walked twice, for
// lanes 0 .. 7 and 8 .. 10.
void CompactMatrix::multiply_block(double* y, const double* x, int k,
                                   ServiceThreadVector* pool) const {
    if (n == 0 || k <= 0) return;
    const int32_t* cp = col.data();
    const double* vp = val.data();
    const size_t kk = (size_t)k;
    // The row threshold is divided by k because each row costs k times the work; the lower bound 1
    // guards the case where k exceeds the threshold.
    pool_loop::run(
        pool, n, "SparseMatrix::mvthread",
        [&](int first, int last) {
            block_rows::each_block(k, [&]<int B>(int q0) {
                for (int i = first; i <= last; i++) {
                    double s[B];
                    const int64_t b = start[i];
                    block_rows::sums<B>(s, cp + b, vp + b, start[i + 1] - b, x + q0, kk);
                    double* out = y + (size_t)(i - 1) * kk + q0;
                    for (int q = 0; q < B; q++)
                        out[q] = s[q];
                }
            });
        },
        std::max(1, row_threshold() / k));
}

// lower_solve() for k interleaved vectors, with the same treatment of empty rows and missing
// diagonals. The lengths are not checked: z and r must each hold n k values.
void CompactMatrix::lower_solve_block(double* z, const double* r, int k,
                                      ServiceThreadVector* pool) const {
    if (k <= 0) return;
    const size_t kk = (size_t)k;
    auto row = [=](int j, const int32_t* c, const double* v, int64_t count, int64_t low) {
        if (count == 0 && low == 0) return;
        double* out = z + (size_t)(j - 1) * kk;
        const double* in = r + (size_t)(j - 1) * kk;
        block_rows::each_block(k, [&]<int B>(int q0) {
            double s[B];
            // Sums just the low entries left of the diagonal, whose rows of z are already final in
            // every lane; the reciprocal diagonal at v[low] is applied afterwards.
            block_rows::sums<B>(s, c, v, low, z + q0, kk);
            for (int q = 0; q < B; q++)
                out[q0 + q] = count > low ? (in[q0 + q] - s[q]) * v[low] : 0.0;
        });
    };
    sweep(*this, true, pool, row);
}

// The backward counterpart for k interleaved vectors, again with n k values expected in z and r.
// The first entry of each backward row is the reciprocal diagonal, so the sums begin one entry
// further on.
void CompactMatrix::upper_solve_block(double* z, const double* r, int k,
                                      ServiceThreadVector* pool) const {
    if (k <= 0) return;
    const size_t kk = (size_t)k;
    auto row = [=](int i, const int32_t* c, const double* v, int64_t count, int64_t) {
        if (count == 0) return;
        double* out = z + (size_t)(i - 1) * kk;
        const double* in = r + (size_t)(i - 1) * kk;
        block_rows::each_block(k, [&]<int B>(int q0) {
            double s[B];
            block_rows::sums<B>(s, c + 1, v + 1, count - 1, z + q0, kk);
            for (int q = 0; q < B; q++)
                out[q0 + q] = (in[q0 + q] - s[q]) * v[0];
        });
    };
    sweep(*this, false, pool, row);
}

// Solves U z = r from the last row up, with the reciprocal diagonal as the first entry v[0] of
// each row. For v = 0.5, 3 with z = 2 at the second entry's column and r(i) = 10, z(i) = (10 - 6)
// * 0.5 = 2. An empty row leaves z(i) untouched.
void CompactMatrix::upper_solve(DVector& z, const DVector& r, ServiceThreadVector* pool) const {
    int len = r.length();
    if (z.length() != len) z.resize(len, 0);
    double* zp = z.data();
    const double* rp = r.data();
    auto row = [=](int i, const int32_t* c, const double* v, int64_t count, int64_t) {
        if (count == 0) return;
        double s = 0;
        for (int64_t k = 1; k < count; k++)
            s += v[k] * zp[c[k]];
        zp[i] = (rp[i] - s) * v[0];
    };
    if (len >= n) {
        sweep(*this, false, len == n ? pool : nullptr, row);
        return;
    }
    // The leading len x len system: entries right of column len stand for
    // unknowns that are not solved for (z holds only len of them).
    for (int i = len; i >= 1; i--) {
        const LevelSchedule::Span e = LevelSchedule::span(*this, LevelSchedule::backward, i);
        const int32_t* c = col.data() + e.first;
        int64_t count = e.count;
        // Columns ascend, so those beyond len are at the end of the row: with len = 3, columns 2,
        // 3, 5 shrink to 2, 3. Stopping at count 1 keeps the diagonal entry that the kernel reads.
        while (count > 1 && c[count - 1] > len)
            count--;
        row(i, c, val.data() + e.first, count, 0);
    }
}

// Run by both LU solves before they take raw pointers. r must have exactly n elements, while u may
// be longer because just its first n are read.
void CompactMatrix::lu_lengths(DVector& z, const DVector& u, const DVector& r) const {
    if (r.length() != n) vector_length_error(r.length(), n);
    if (u.length() < n) vector_length_error(u.length(), n);
    if (z.length() != n) z.resize(n, 0);
}

// diag[i] may already point right of the diagonal when the row stores no diagonal entry. In row 3,
// columns 1, 3, 5 step past the 3 to reach 5; columns 1, 5 are at 5 already and must not step
// again.
int64_t CompactMatrix::after_diagonal(int i) const {
    int64_t k = diag[i];
    return k < start[i + 1] && col[k] == i ? k + 1 : k;
}

// Solves L U z = r with L and U in one matrix: entries left of the diagonal belong to L, whose
// diagonal is 1, those right of it to U, and U's diagonal comes from u. With L(2,1) = 0.5, U(1,2)
// = 1, u = 2, 4 and r = 4, 10, the forward sweep gives z = 4, 8 and the backward one z(2) = 8 / 4
// = 2, z(1) = (4 - 2) / 2 = 1.
void CompactMatrix::lu_solve(DVector& z, const DVector& u, const DVector& r,
                             ServiceThreadVector* pool) const {
    lu_lengths(z, u, r);
    double* zp = z.data();
    const double* rp = r.data();
    const double* up = u.data();
    sweep(*this, true, pool, [=](int i, const int32_t* c, const double* v, int64_t, int64_t low) {
        double s = 0;
        for (int64_t k = 0; k < low; k++)
            s += v[k] * zp[c[k]];
        zp[i] = rp[i] - s;
    });
    // Works on z in place, so it can start only after the whole forward sweep has ended.
    sweep(*this, false, pool,
          [=](int i, const int32_t* c, const double* v, int64_t count, int64_t) {
              // A stored diagonal entry is passed over, since the pivot is taken from u and not
              // from the matrix.
              int64_t k = count > 0 && c[0] == i ? 1 : 0;
              double s = 0;
              for (; k < count; k++)
                  s += v[k] * zp[c[k]];
              zp[i] = (zp[i] - s) / up[i];
          });
}

// Solves with the transpose of L U, so the factors change places: first U^T, which is lower
// triangular and divides by u, then L^T with its unit diagonal and no division.
void CompactMatrix::lu_solve_transposed(DVector& z, const DVector& u, const DVector& r,
                                        ServiceThreadVector* pool) const {
    lu_lengths(z, u, r);
    double* zp = z.data();
    const double* rp = r.data();
    const double* up = u.data();
    if (pooled_sweeps(pool)) {
        // By rows of the transpose: each z(j) gathers the terms the serial sweep
        // scatters into it, in the order the scatter adds them.
        const CompactMatrix& t = transpose();
        sweep(t, true, pool, [=](int j, const int32_t* c, const double* v, int64_t, int64_t low) {
            double s = 0;
            for (int64_t k = 0; k < low; k++)
                s += v[k] * zp[c[k]];
            zp[j] = (rp[j] - s) / up[j];
        });
        sweep(t, false, pool,
              [=](int i, const int32_t* c, const double* v, int64_t count, int64_t) {
                  int64_t first = count > 0 && c[0] == i ? 1 : 0;
                  double s = 0;
                  // Runs from the last entry to the first because the serial loop goes through the
                  // rows downwards: terms for z(2) from rows 6 and 4 are added in that order
                  // there. Another order could round differently and make the result depend on the
                  // pool.
                  for (int64_t k = count - 1; k >= first; k--)
                      s += v[k] * zp[c[k]];
                  zp[i] -= s;
              });
        return;
    }
    const int32_t* cp = col.data();
    const double* vp = val.data();
    std::vector<double>& acc = scratch_;
    acc.assign(n + 1, 0.0);
    // Forward with U^T: row j's entries right of the diagonal feed the later z(c).
    for (int i = 1; i <= n; i++) {
        // acc[i] is complete at this point, as the terms for column i come from rows above it.
        // Rows are stored, not columns, so each finished z(i) is scattered to the unknowns it
        // affects instead of being gathered.
        zp[i] = (rp[i] - acc[i]) / up[i];
        int64_t k = after_diagonal(i), e = start[i + 1];
        for (; k < e; k++)
            if (cp[k] <= n) acc[cp[k]] += vp[k] * zp[i];
    }
    // Backward with L^T: row i's entries left of the diagonal feed the earlier z(c).
    std::fill(acc.begin(), acc.end(), 0.0);
    // The mirror image: when row i is reached, the rows below it have added their terms to acc[i].
    // The entries before diag[i] have columns smaller than i, so they need no test against n.
    for (int i = n; i >= 1; i--) {
        zp[i] -= acc[i];
        for (int64_t k = start[i], q = diag[i]; k < q; k++)
            acc[cp[k]] += vp[k] * zp[i];
    }
}
