/*
 * Holds a sparse matrix as one list of ascending column keys with values per row, and does its
 * sizing, editing, scaling, products, norms, symmetry tests and printing. Rows, columns and list
 * positions count from 1, and the row array has slots + 1 elements so that it can outgrow the n
 * rows in use. Work by column goes through an index that cross_index derives from the rows and
 * that free_index drops. Threaded forms hand out ranges of rows: those that write by row need no
 * locks, while the transposed product scatters into one vector per worker and adds these up
 * afterwards. Binary searches, merges and early exits all rest on the ascending keys, so code that
 * appends to a row must do so in column order.
 */
#include "sparse/SparseMatrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "sparse/CompactMatrix.h"
#include "linalg/DMatrix.h"
#include "containers/LVector.h"
#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "containers/WorkPool.h"

namespace {

// Books the arrays made here with new[] by hand: a positive size on allocation, the same size
// negated on deletion. Both sides must count slots + 1 or colidx_size + 1 elements, or the account
// drifts.
void charge_bytes(int64_t bytes) {
    vector_detail::charge(vector_detail::lookup_unchecked(-1), bytes);
}

// Falls back to the global log when the calling thread has no context or its context has no log.
// The result can still be null, so callers test it before printing.
FILE* thread_log() {
    ThreadContext* ctx = thread_context();
    FILE* f = ctx ? ctx->log : nullptr;
    return f ? f : global_log_file();
}

// Ten values to a line under a caption.
void print_vector(FILE* f, const char* caption, const DVector& v) {
    if (f) v.print(f, caption, BString::default_digits(), 10);
}

} // namespace

// The progress, plotting and interrupt calls have empty bodies and stop_requested answers false,
// so a loop that polls them simply runs on.
int SparseMatrix::progress_start(const char*, int) {
    return 0;
}
void SparseMatrix::progress_update(int, int) {}
void SparseMatrix::progress_reset(int) {}
void SparseMatrix::plot_residual(double) {}
void SparseMatrix::check_interrupt() {}
bool SparseMatrix::stop_requested() {
    return false;
}

SparseMatrix::SparseMatrix() {
    ilu_column.name = "ilu_column";
    cursors.name = "cursors";
    diagpos.name = "diagpos";
}

SparseMatrix::~SparseMatrix() {
    // A destructor is noexcept by default, so an RTException leaving it would end the program; it
    // is reported to the global log instead.
    try {
        release();
    } catch (RTException& e) {
        e.report(global_log_file(), "~SparseMatrix");
    }
}

// Counts stored entries, explicit zeros included. The sum is 64 bits wide because the row lengths
// together can exceed an int.
int64_t SparseMatrix::entries() const {
    int64_t s = 0;
    for (int i = 1; i <= n; i++)
        s += rows[i].len;
    return s;
}

// Row 0 passes, since the array has an element 0: with n = 5, rows 0 to 5 are accepted and 6
// raises. Callers for whom row 0 is no real row must test for it themselves.
void SparseMatrix::check_row(int i) const {
    if (i > n || i < 0) raise_fmt(stop_exec, "BAD MATRIX MAP ROW %d of %d", i, n);
}

void SparseMatrix::free_index() {
    if (colidx) {
        delete[] colidx;
        // The charge is taken back from colidx_size, so this must come before the size is reset
        // below.
        charge_bytes(-(int64_t)(colidx_size + 1) * (int64_t)sizeof(LLVector));
    }
    colidx = nullptr;
    colidx_size = 0;
    colidx_valid = false;
}

// Returns the matrix to its empty state. A second call does nothing more, as rows and colidx are
// null by then.
void SparseMatrix::release() {
    TRACE_FN("SparseMatrix::release");
    if (rows) {
        delete[] rows;
        charge_bytes(-(int64_t)(slots + 1) * (int64_t)sizeof(LDVector));
    }
    rows = nullptr;
    free_index();
    n = 0;
    m = 0;
    slots = 0;
}

// Sets the dimensions and grows the row array if needed; it does not shrink it. With 10 slots,
// resize1(4, 4, -1) only sets n and m, and rows 5 to 10 keep their storage and contents. An nslots
// of -1 asks for no more slots than rows.
void SparseMatrix::resize1(int nrows, int ncols, int nslots) {
    TRACE_FN("SparseMatrix::resize1");
    if (nrows < 0 || ncols < 0) raise_length_error(nrows, ncols, "SparseMatrix::resize1");
    int s = std::max(nslots, nrows);
    if (slots < s) {
        LDVector* nr = new LDVector[(size_t)s + 1];
        charge_bytes((int64_t)(s + 1) * (int64_t)sizeof(LDVector));
        if (rows) {
            // Rows are moved over rather than copied, element 0 and the spare rows beyond n
            // included, so existing entries survive growth.
            for (int i = 0; i <= slots; i++)
                nr[i].relocate_from(rows[i]);
            delete[] rows;
            charge_bytes(-(int64_t)(slots + 1) * (int64_t)sizeof(LDVector));
        }
        rows = nr;
        // The column index has one list per slot, so it no longer fits once the slot count
        // changes.
        free_index();
        slots = s;
    }
    n = nrows;
    m = ncols;
}

// Gives each row at least the length and capacity of its counterpart in src, without copying keys
// or values. A row that grows may end with a len covering entries nobody has written, so the
// caller must set len and fill the row before reading it.
void SparseMatrix::match_capacity(const SparseMatrix& src) {
    resize1(src.n, src.m, src.slots);
    for (int i = 1; i <= src.n; i++) {
        const LDVector& s = src.rows[i];
        LDVector& r = rows[i];
        if (r.len < s.len || r.capacity() < s.capacity()) {
            int len = r.len;
            r.xresize(std::max(len, s.len), std::max(r.capacity(), s.capacity()));
            r.len = std::max(len, s.len);
        }
    }
}

// Runs over all slots and not just n, so that rows left over from a larger size are empty if a
// later resize1 brings them back into use. Storage is kept for refilling.
void SparseMatrix::clear_rows() {
    for (int i = 1; i <= slots; i++)
        rows[i].len = 0;
}

// With last <= 0 this copies the whole matrix and takes over its size. Otherwise only rows first
// to last are replaced and the dimensions stay as they are.
void SparseMatrix::copy_rows(const SparseMatrix& src, int first, int last) {
    TRACE_FN("SparseMatrix::copy_rows");
    if (last <= 0) {
        resize1(src.n, src.m, src.slots);
        last = src.n;
    }
    if (first <= 0) first = 1;
    if (last > src.n) last = src.n;
    // Tests against this matrix's own n: in the ranged form the target must already have the rows
    // that are to be overwritten.
    check_row(last);
    for (int i = first; i <= last; i++)
        rows[i].copy(src.rows[i]);
}

// Takes over the keys and sets every value to zero, giving a matrix ready to be accumulated into
// at the same positions.
void SparseMatrix::copy_pattern(const SparseMatrix& src) {
    TRACE_FN("SparseMatrix::copy_pattern");
    match_capacity(src);
    for (int i = 1; i <= src.n; i++) {
        const LDVector& s = src.rows[i];
        LDVector& r = rows[i];
        if (r.capacity() < s.len) r.xresize(s.len, s.len);
        r.len = s.len;
        if (s.len > 0) {
            std::copy(s.key + 1, s.key + 1 + s.len, r.key + 1);
            std::fill(r.val + 1, r.val + 1 + s.len, 0.0);
        }
    }
}

void SparseMatrix::load_transpose(const SparseMatrix& src) {
    TRACE_FN("SparseMatrix::load_transpose");
    // Copied only for its storage: the rows get src's row capacities as a first guess for the
    // transpose, and their contents are dropped by clear_rows at once.
    copy_pattern(src);
    clear_rows();
    resize1(src.m, src.n, -1);
    // Walking src by ascending row j appends j in ascending order to each target row, so the
    // transposed rows come out sorted without a sort.
    for (int j = 1; j <= src.n; j++) {
        const LDVector& s = src.rows[j];
        for (int k = 1; k <= s.len; k++) {
            int c = s.key[k];
            if (c < 1 || c > slots) continue;
            rows[c].push(j, s.val[k]);
        }
    }
}

// Splits the matrix in place into its symmetric part, kept here, and its antisymmetric part, put
// in anti. For a(1,2) = 5 and a(2,1) = 3, both entries become 4 here, while anti gets 1 at (1,2)
// and -1 at (2,1). The pattern should be symmetric: a lower entry takes its value from the stored
// upper one, and reads 0 if there is none.
void SparseMatrix::symmetrize(SparseMatrix& anti) {
    TRACE_FN("SparseMatrix::symmetrize");
    anti.match_capacity(*this);
    for (int j = 1; j <= n; j++) {
        LDVector& r = rows[j];
        LDVector& ar = anti.rows[j];
        if (ar.capacity() < r.len) ar.xresize(r.len, r.len);
        ar.len = r.len;
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            double v = r.val[k];
            ar.key[k] = c;
            if (c > j) {
                // Row c lies below row j and has not been visited yet, so its entry is still the
                // original value.
                double partner = c <= n ? get_element(c, j) : 0.0;
                r.val[k] = (v + partner) / 2;
                ar.val[k] = (v - partner) / 2;
            } else if (c < j) {
                // Row c was finished in an earlier pass, so the mean and the difference are read
                // back rather than formed again from values already overwritten.
                r.val[k] = get_element(c, j);
                ar.val[k] = -anti.get_element(c, j);
            } else {
                ar.val[k] = 0;
            }
        }
    }
}

int SparseMatrix::add_element(int i, int c, double x, int hint) {
    // A row or column of 0 or less is dropped silently, so an index of 0 can stand for an equation
    // that is not there; a row beyond n raises.
    if (i <= 0 || c <= 0) return 0;
    check_row(i);
    return rows[i].add_element(c, x, hint);
}

int SparseMatrix::set_element(int i, int c, double x, int hint) {
    if (i <= 0 || c <= 0) return 0;
    check_row(i);
    return rows[i].set_element(c, x, hint);
}

// Gives 0 both for an entry that is not stored and for a row outside 1 to n; the two cases cannot
// be told apart from the result.
double SparseMatrix::get_element(int i, int c) const {
    if (i <= 0 || i > n) return 0;
    int pos = 0;
    return rows[i].search(c, pos) ? rows[i].val[pos] : 0.0;
}

// Discards the whole row and leaves x on the diagonal as its only entry. Storage is requested only
// for a row that has none.
void SparseMatrix::set_diagonal_row(int i, double x) {
    if (i <= 0 || i > n) return;
    LDVector& r = rows[i];
    if (r.capacity() < 1) r.xresize(1, 1);
    r.len = 1;
    r.key[1] = i;
    r.val[1] = x;
}

namespace {

// Rows below this many per call run on the calling thread.
constexpr int min_parallel_rows = 4096;

} // namespace

void SparseMatrix::fill_values(double x, ServiceThreadVector* pool) {
    // Each row's values are set to x up to its first key beyond the column count.
    pool_loop::run(
        pool, n, "SparseMatrix::fill_values",
        [&](int first, int last) {
            for (int i = first; i <= last; i++)
                fill_row(i, x);
        },
        min_parallel_rows);
}

// Adds a dense block at the rows and columns named by map: block(i, j) goes to row map[i], column
// map[j]. The pattern must already hold each target, as nothing is inserted. On a missing entry it
// raises with the earlier additions already made, so the matrix is then partly loaded.
void SparseMatrix::Load_Mapped_Block(const LVector& map, const DMatrix& block) {
    TRACE_FN("SparseMatrix::Load_Mapped_Block");
    int r = block.rows, k = block.cols;
    if (map.length() < std::max(r, k))
        raise_length_error(map.length(), std::max(r, k), "Load_Mapped_Block");
    for (int i = 1; i <= r; i++) {
        int ri = map.data()[i];
        check_row(ri);
        LDVector& row = rows[ri];
        for (int j = 1; j <= k; j++) {
            int c = map.data()[j];
            // The search gives the 1-based position of the first key not below c. It is row.len +
            // 1 when all keys are smaller, which is why p is tested before row.key[p] is read.
            int p = int(std::lower_bound(row.key + 1, row.key + 1 + row.len, c) - row.key);
            // check_row lets row 0 through, so a zero in the map is caught here.
            if (ri <= 0 || p > row.len || row.key[p] != c) {
                FILE* f = thread_log();
                if (f) {
                    fprintf(f, "LIST=%d, JROW[LIST]=%d  JROW:\n", p, p <= row.len ? row.key[p] : 0);
                    for (int t = 1; t <= row.len; t++)
                        fprintf(f, " %d", row.key[t]);
                    fprintf(f, "\n");
                    ThreadContext* ctx = thread_context();
                    if (ctx && ctx->trace) fprintf(f, "%s", ctx->trace->traceback10());
                }
                raise_fmt(stop_exec, "MISSING ELEMENT in Load_Mapped_Block");
            }
            row.val[p] += block(i, j);
        }
    }
}

// Adds factor times the off-diagonal part of row source to row target, then reduces source to a
// tie between the two unknowns. The diagonal d of source is added unscaled to target's diagonal.
// With d = 2 and factor = 3, source ends as 2 in its own column and -6 in column target. Returns
// d, or 0 if either row is out of range or source has no diagonal value.
double SparseMatrix::combine_row(int target, int source, double factor) {
    if (target > n || source > n || target <= 0 || source <= 0) return 0;
    double d = 0;
    for (int k = 1; k <= rows[source].len; k++) {
        LDVector& s = rows[source];
        int c = s.key[k];
        double v = s.val[k];
        if (v == 0) continue;
        if (c == source) {
            add_element(target, target, v);
            d = v;
        } else {
            add_element(target, c, factor * v);
            // The entry is zeroed but stays in the pattern, so the row's length and positions hold
            // still while the loop runs over them.
            rows[source].val[k] = 0;
        }
    }
    // Must follow the loop: d is known only then, and an entry source already had in column target
    // has by now been passed on and zeroed.
    set_element(source, target, -factor * d);
    return d;
}

void SparseMatrix::cut_row(SparseMatrix& dest, int i, int t, int first_col, int last_col) {
    // The keys ascend, so the columns are one run of the row: a row whose keys
    // all lie below it is left untouched.
    LDVector& r = rows[i];
    if (r.len == 0 || r.key[r.len] < first_col) return;
    int32_t* const begin = r.key + 1;
    int32_t* const end = begin + r.len;
    // lo and hi bound the run as 1-based positions, hi exclusive. For keys 2 5 7 9 and columns 5
    // to 8, lo is 2 and hi is 4: keys 5 and 7 move to dest as columns 1 and 3, and 9 closes up to
    // position 2, leaving a length of 2.
    const int lo = (int)(std::lower_bound(begin, end, first_col) - begin) + 1;
    const int hi = (int)(std::upper_bound(begin + (lo - 1), end, last_col) - begin) + 1;
    if (lo == hi) return;
    for (int k = lo; k < hi; k++)
        dest.set_element(t, r.key[k] - first_col + 1, r.val[k]);
    int keep = lo - 1;
    for (int k = hi; k <= r.len; k++) {
        keep++;
        r.key[keep] = r.key[k];
        r.val[keep] = r.val[k];
    }
    r.len = keep;
}

// Moves a rectangle of entries into dest, renumbered from 1, and removes them here. Rows of the
// rectangle that fall outside the matrix stay empty in dest.
void SparseMatrix::cut_columns(SparseMatrix& dest, int first_row, int first_col, int nrows,
                               int ncols, ServiceThreadVector* pool) {
    TRACE_FN("SparseMatrix::cut_columns");
    dest.resize1(nrows, ncols, -1);
    dest.clear_rows();
    const int last_col = first_col + ncols - 1;
    // Each row moves its entries in the columns into its own row of dest.
    auto cut = [&](int t0, int t1) {
        // Each t touches one row of this matrix and one row of dest, so ranges of t can run on
        // different workers without sharing a row.
        for (int t = t0; t <= t1; t++) {
            const int i = first_row + t - 1;
            if (i >= 1 && i <= n) cut_row(dest, i, t, first_col, last_col);
        }
    };
    pool_loop::run(pool, nrows, "SparseMatrix::cut_columns", cut, min_parallel_rows);
}

// Copies a rectangle into a dense block and leaves the matrix as it is. Parts of the rectangle
// outside the matrix, and entries not stored, read as zero.
void SparseMatrix::extract_block(DMatrix& dense, int first_row, int first_col, int nrows,
                                 int ncols) const {
    dense.Resize(nrows, ncols, 0);
    dense.fill(0);
    int last_col = first_col + ncols - 1;
    for (int i = 1; i <= nrows; i++) {
        int ri = first_row + i - 1;
        if (ri < 1 || ri > n) continue;
        const LDVector& r = rows[ri];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c >= first_col && c <= last_col) dense(i, c - first_col + 1) = r.val[k];
        }
    }
}

// Writes entry (i, c) at dense(c, i), so the dense matrix has rows and columns exchanged. flags
// chooses the parts by the sparse position: 1 for c > i, 2 for the diagonal, 4 for c < i, and 0
// for all. A value of 3 takes the diagonal and the entries right of it.
void SparseMatrix::to_dense(DMatrix& dense, int flags) const {
    dense.Resize(n, n, 0);
    dense.fill(0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c < 1 || c > n) continue;
            int bit = c > i ? 1 : (c == i ? 2 : 4);
            if (flags == 0 || (flags & bit)) dense(c, i) = r.val[k];
        }
    }
}

// A positive first scales rows first to last within the given columns, a last below 1 meaning n.
// Otherwise every row is scaled over its full width, the column bounds are ignored, and visited
// and zeros are counted anew.
void SparseMatrix::scale_rows(const DVector& vin, int first, int last, int col_lo, int col_hi) {
    DVector v;
    v.copy(vin);
    const double* vp = v.data();
    if (first > 0) {
        if (last < 1) last = n;
        if (last > n) last = n;
        if (last > v.length()) vector_length_error(v.length(), last);
        for (int i = first; i <= last; i++)
            scale_row(i, vp[i], col_lo, col_hi);
        return;
    }
    if (v.length() < n) vector_length_error(v.length(), n);
    visited = 0;
    zeros = 0;
    for (int i = 1; i <= n; i++) {
        LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            visited++;
            // Stored zeros are counted and left alone, so an infinite factor cannot turn them into
            // NaN.
            if (r.val[k] == 0)
                zeros++;
            else
                r.val[k] *= vp[i];
        }
    }
}

void SparseMatrix::scale_row(int i, double x, int col_lo, int col_hi) {
    if (i < 1 || i > n) return;
    if (col_lo < 1) col_lo = 1;
    if (col_hi < 1) col_hi = n;
    LDVector& r = rows[i];
    for (int k = 1; k <= r.len; k++)
        if (r.key[k] >= col_lo && r.key[k] <= col_hi) r.val[k] *= x;
}

// A positive row_lo selects the ranged form, which goes column by column through the index.
// Otherwise one pass over the rows looks up each entry's factor by its key and needs no index.
void SparseMatrix::scale_columns(const DVector& vin, int row_lo, int row_hi, int col_first,
                                 int col_last) {
    DVector v;
    v.copy(vin);
    const double* vp = v.data();
    if (row_lo > 0) {
        if (col_first <= 0) col_first = 1;
        if (col_last <= 0) col_last = n;
        if (col_last > v.length()) vector_length_error(v.length(), col_last);
        for (int c = col_first; c <= col_last; c++)
            scale_column(c, vp[c], row_lo, row_hi);
        return;
    }
    for (int i = 1; i <= n; i++) {
        LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c > v.length()) vector_length_error(v.length(), c);
            r.val[k] *= vp[c];
        }
    }
}

// The index gives, for each entry of column c, its row and its position in that row, so only this
// column's entries are visited. Those positions describe the rows as they stood when the index was
// built.
void SparseMatrix::scale_column(int c, double x, int row_lo, int row_hi) {
    if (!colidx_valid) cross_index();
    if (c < 1 || c > colidx_size) return;
    if (row_lo <= 0) row_lo = 1;
    if (row_hi <= 0) row_hi = n;
    const LLVector& l = colidx[c];
    for (int t = 1; t <= l.len; t++) {
        int i = l.first[t];
        if (i >= row_lo && i <= row_hi) rows[i].val[l.second[t]] *= x;
    }
}

// Forms y = A x for x of length m. With no rows it returns before the length of x is looked at.
void SparseMatrix::multiply(DVector& y, const DVector& x) const {
    if (y.length() != n) y.resize(n, 0);
    if (n == 0) return;
    if (x.length() != m) vector_length_error(x.length(), m);
    multiply_rows(y, x, 1, n);
}

// Computes y only for rows first to last and leaves the others untouched, which lets workers share
// one y over separate ranges.
void SparseMatrix::multiply_rows(DVector& y, const DVector& x, int first, int last) const {
    if (last > n) last = n;
    if (y.length() < last) vector_length_error(y.length(), last);
    double* yp = y.data();
    const double* xp = x.data();
    int xl = x.length();
    for (int i = first; i <= last; i++) {
        const LDVector& r = rows[i];
        const int32_t* kp = r.key;
        const double* vp = r.val;
        double s = 0;
        for (int k = 1; k <= r.len; k++) {
            int c = kp[k];
            // The unsigned comparison covers both ends in one test: a key of 0 becomes 4294967295
            // and fails just as a key beyond the length does.
            if ((unsigned)(c - 1) >= (unsigned)xl) vector_length_error(xl, c);
            s += vp[k] * xp[c];
        }
        yp[i] = s;
    }
}

void SparseMatrix::mvthread(DVector& y, const DVector& x, ServiceThreadVector* pool) const {
    TRACE_FN("SparseMatrix::mvthread");
    try {
        // With no pool or a single worker the plain product runs inside the same try, so a failure
        // there is logged in the same way.
        if (!pool || pool->count() <= 1) {
            multiply(y, x);
            return;
        }
        if (x.length() != n) vector_length_error(x.length(), n);
        if (y.length() != n) y.resize(n, 0);
        pool_loop::run(
            pool, n, "SparseMatrix::mvthread",
            [&](int first, int last) { multiply_rows(y, x, first, last); }, 2048);
    } catch (...) {
        // Both vectors are printed before the exception goes on, since its handler further up no
        // longer has them at hand.
        FILE* f = thread_log();
        print_vector(f, "S", x);
        print_vector(f, "D", y);
        throw;
    }
}

void SparseMatrix::transpose_multiply(DVector& y, const DVector& x) const {
    if (y.length() != m) y.resize(m, 0);
    if (n == 0) return;
    if (x.length() != n) vector_length_error(x.length(), n);
    transpose_multiply_rows(y, x, 1, n);
}

// Clears all of y, then scatters rows first to last into it, so the result is this range's
// contribution alone. Any row can reach any column, hence two workers must not share a y.
void SparseMatrix::transpose_multiply_rows(DVector& y, const DVector& x, int first,
                                           int last) const {
    double* yp = y.data();
    const double* xp = x.data();
    int yl = y.length();
    if (yl > 0) std::fill(yp + 1, yp + 1 + yl, 0.0);
    if (last > n) last = n;
    if (last > x.length()) vector_length_error(x.length(), last);
    for (int i = first; i <= last; i++) {
        const LDVector& r = rows[i];
        double xi = xp[i];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if ((unsigned)(c - 1) >= (unsigned)yl) vector_length_error(yl, c);
            yp[c] += r.val[k] * xi;
        }
    }
}

namespace {
struct TransposeJob {
    const SparseMatrix* a;
    DVector* y;
    const DVector* x;
    DVector** partial; // partial[w] for workers 2..N
};

// Worker 1 sums straight into the caller's y, the others into their own partial vectors.
int transpose_job(void* data, int first, int last, int worker, int) {
    auto* job = static_cast<TransposeJob*>(data);
    DVector& out = worker <= 1 ? *job->y : *job->partial[worker];
    // A worker with no rows must still clear its vector, because the caller adds up every partial
    // vector whether or not it had work.
    if (first > last) {
        std::fill(out.begin(), out.end(), 0.0);
        return 0;
    }
    job->a->transpose_multiply_rows(out, *job->x, first, last);
    return 0;
}
} // namespace

// Forms y = A^T x with one partial sum per worker, added up at the end. The threaded path is for a
// square matrix: y and the partial vectors all have n entries.
void SparseMatrix::mtvthread(DVector& y, const DVector& x, ServiceThreadVector* pool,
                             DVectorPool* vectors) const {
    TRACE_FN("SparseMatrix::mtvthread");
    if (!pool || pool->count() <= 1) {
        transpose_multiply(y, x);
        return;
    }
    int w = pool->count();
    // The pointer array below has 130 elements indexed directly by worker number, so 129 is the
    // highest worker it can hold.
    if (w > 129) raise_length_error(w, 129, "SparseMatrix::mtvthread");
    if (y.length() != n) y.resize(n, 0);
    if (x.length() != n) vector_length_error(x.length(), n);
    DVector* partial[130] = {};
    std::vector<DVector> own;
    if (!vectors) own.resize(w + 1);
    for (int j = 2; j <= w; j++) {
        // Borrowed vectors have to go back to their pool on both the normal and the failing path;
        // those in own are freed by their destructors.
        if (vectors) {
            partial[j] = &vectors->get_work(n, n);
        } else {
            own[j].resize(n, n);
            partial[j] = &own[j];
        }
    }
    TransposeJob job{this, &y, &x, partial};
    try {
        pool->parallel_service(&transpose_job, &job, n, "SparseMatrix::mtvthread");
    } catch (...) {
        if (vectors)
            for (int j = 2; j <= w; j++)
                vectors->release_work(*partial[j]);
        throw;
    }
    double* yp = y.data();
    // Partials are added in worker order on the calling thread, so the order of summation does not
    // depend on which worker finished first.
    for (int j = 2; j <= w; j++) {
        const double* pp = partial[j]->data();
        for (int i = 1; i <= n; i++)
            yp[i] += pp[i];
        if (vectors) vectors->release_work(*partial[j]);
    }
}

// Subtracts A x from y in place. Each row's sum is formed completely and then subtracted once, so
// y's old value does not enter the running sum.
void SparseMatrix::subtract_product(DVector& y, const DVector& x) const {
    if (y.length() != n) y.resize(n, 0);
    if (x.length() != m) vector_length_error(x.length(), m);
    double* yp = y.data();
    const double* xp = x.data();
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        double s = 0;
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if ((unsigned)(c - 1) >= (unsigned)m) vector_length_error(m, c);
            s += r.val[k] * xp[c];
        }
        yp[i] -= s;
    }
}

void SparseMatrix::product(const SparseMatrix& b, const SparseMatrix& c) {
    product(b, c, 1, b.n);
}

// Sets this matrix to rows first to last of b c; the rows outside that range come out empty. This
// matrix must be neither b nor c, since its rows are cleared before the factors are read.
void SparseMatrix::product(const SparseMatrix& b, const SparseMatrix& c, int first, int last) {
    TRACE_FN("SparseMatrix::product");
    log_printf("MM(%d,%d)\n", first, last);
    resize1(b.n, c.m, -1);
    clear_rows();
    if (first < 1) first = 1;
    if (last > b.n) last = b.n;
    // Sparse accumulator: each column's sum is formed over b's row in order.
    std::vector<double> acc(c.m + 1, 0.0);
    std::vector<char> seen(c.m + 1, 0);
    std::vector<int> touched;
    for (int j = first; j <= last; j++) {
        const LDVector& br = b.rows[j];
        if (br.len == 0) continue;
        touched.clear();
        for (int k = 1; k <= br.len; k++) {
            int r = br.key[k];
            if (r < 1 || r > c.n) continue;
            double v = br.val[k];
            const LDVector& cr = c.rows[r];
            for (int t = 1; t <= cr.len; t++) {
                int col = cr.key[t];
                if (col < 1 || col > c.m) continue;
                // The flag puts a column on the touched list only once. It cannot be replaced by a
                // test for acc[col] == 0, because a sum may pass through zero on the way.
                if (!seen[col]) {
                    seen[col] = 1;
                    touched.push_back(col);
                }
                acc[col] += v * cr.val[t];
            }
        }
        // Columns are met in the order of b's keys and c's rows, so they are sorted before being
        // appended to keep the row ascending.
        std::sort(touched.begin(), touched.end());
        LDVector& out = rows[j];
        for (int col : touched) {
            // Sums that cancel exactly are not stored: 2 * 3 + (-1) * 6 leaves no entry. Resetting
            // only the touched columns keeps the cost of a row independent of the width of c.
            if (acc[col] != 0) out.push(col, acc[col]);
            acc[col] = 0;
            seen[col] = 0;
        }
    }
}

// Forms out = A d row by row, adding multiples of whole rows of d. out takes the shape of d, and
// rows beyond n stay zero. out must not be d, as it is cleared first.
void SparseMatrix::dense_product(DMatrix& out, const DMatrix& d) const {
    out.Resize(d.rows, d.cols, 0);
    out.fill(0);
    int top = std::min(n, d.rows);
    for (int i = 1; i <= top; i++) {
        const LDVector& r = rows[i];
        double* o = out.row(i);
        for (int k = 1; k <= r.len; k++) {
            double v = r.val[k];
            int c = r.key[k];
            if (v == 0 || c < 1 || c > d.rows) continue;
            const double* dr = d.row(c);
            for (int j = 0; j < d.cols; j++)
                o[j] += v * dr[j];
        }
    }
}

// Largest absolute value in column c over rows row_lo to row_hi, bounds of 0 or less meaning 1 and
// n. Although const, the first call may build the column index and so write to the matrix.
double SparseMatrix::column_max(int c, int selector, int row_lo, int row_hi) const {
    if (selector != 0) raise_fmt(stop_exec, "BAD NORM SELECTOR %d", selector);
    if (!colidx_valid) const_cast<SparseMatrix*>(this)->cross_index();
    if (c < 1 || c > colidx_size) return 0;
    if (row_lo <= 0) row_lo = 1;
    if (row_hi <= 0) row_hi = n;
    double mx = 0;
    const LLVector& l = colidx[c];
    for (int t = 1; t <= l.len; t++) {
        int i = l.first[t];
        if (i >= row_lo && i <= row_hi) mx = std::max(mx, std::fabs(rows[i].val[l.second[t]]));
    }
    return mx;
}

double SparseMatrix::row_max(int i, int selector, int col_lo, int col_hi) const {
    if (selector != 0) raise_fmt(stop_exec, "BAD NORM SELECTOR %d", selector);
    if (i < 1 || i > n) return 0;
    if (col_lo <= 0) col_lo = 1;
    if (col_hi <= 0) col_hi = n;
    double mx = 0;
    const LDVector& r = rows[i];
    for (int k = 1; k <= r.len; k++) {
        // Keys ascend, so nothing further along the row can lie in the range.
        if (r.key[k] > col_hi) break;
        if (r.key[k] >= col_lo) mx = std::max(mx, std::fabs(r.val[k]));
    }
    return mx;
}

// Sums the squares of the entries in columns strictly below limit: a limit of 4 covers columns 1
// to 3, and 0 stands for the whole row.
double SparseMatrix::row_sumsq(int i, int limit) const {
    if (i < 1 || i > n) return 0;
    if (limit == 0) limit = m + 1;
    const LDVector& r = rows[i];
    double s = 0;
    for (int k = 1; k <= r.len && r.key[k] < limit; k++)
        s += r.val[k] * r.val[k];
    return s;
}

// The largest sum of absolute values in a row, which is the infinity norm of the matrix.
double SparseMatrix::max_row_sum() const {
    double mx = 0;
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        double s = 0;
        for (int k = 1; k <= r.len; k++)
            s += std::fabs(r.val[k]);
        mx = std::max(mx, s);
    }
    return mx;
}

// Dot product of rows i and k over the columns below limit, found by merging the two ascending key
// lists. With keys 1 3 4 and 1 2 3 and a limit of 4, columns 1 and 3 contribute. Row i must have
// an entry in column limit itself.
double SparseMatrix::rowdot(int i, int k, int limit) const {
    const LDVector& a = rows[i];
    const LDVector& b = rows[k];
    int p = 1, q = 1;
    double s = 0;
    while (p <= a.len && a.key[p] < limit) {
        int c = a.key[p];
        while (q <= b.len && b.key[q] < c)
            q++;
        if (q <= b.len && b.key[q] == c) s += a.val[p] * b.val[q];
        p++;
    }
    // The loop leaves p at row i's first key not below limit. If that key is not limit, the row
    // lacks the required entry, and its position is logged before raising.
    if (p > a.len || a.key[p] != limit) {
        log_printf_thread(thread_number(), "NO ROWDOT ELEMENT, LISTI=%d, COL=%d, LIM=%d\n", p,
                          p <= a.len ? a.key[p] : 0, limit);
        raise_fmt(stop_exec, "NO ROWDOT ELEMENT");
    }
    return s;
}

// Rebuilds the column lists from the rows: each holds pairs of row number and position within that
// row. Rows are walked in order, so every list ascends by row.
void SparseMatrix::cross_index() {
    TRACE_FN("SparseMatrix::cross_index");
    if (colidx && colidx_size != slots) free_index();
    if (!colidx) {
        colidx = new LLVector[(size_t)slots + 1];
        charge_bytes((int64_t)(slots + 1) * (int64_t)sizeof(LLVector));
        colidx_size = slots;
    }
    // Existing lists are emptied rather than freed, so a rebuild at the same slot count can fill
    // them again.
    for (int c = 0; c <= colidx_size; c++)
        colidx[c].len = 0;
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c >= 1 && c <= colidx_size) colidx[c].push(i, k);
        }
    }
    colidx_valid = true;
}

// Compares each entry (i, c) with (c, i) among rows 1 to last, leaving out pairs that both lie
// before first. The allowance is relative to the row: values 3 and 4 with tol 0.01 give 0.01 * 5 =
// 0.05. A missing partner counts as zero, but a partner row with no entries at all fails the test.
bool SparseMatrix::check_symmetry(double tol, int first, int count) {
    TRACE_FN("SparseMatrix::check_symmetry");
    if (first <= 0) first = 1;
    int last = count == 0 ? n : std::min(n, first + count - 1);
    std::vector<int> cursor(last + 1, 0);
    std::vector<double> t(last + 1, 0.0);
    for (int i = 1; i <= last; i++) {
        const LDVector& r = rows[i];
        double s = 0;
        for (int k = 1; k <= r.len && r.key[k] <= m; k++)
            s += r.val[k] * r.val[k];
        t[i] = tol * std::sqrt(s);
    }
    for (int i = 1; i <= last; i++) {
        const LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            double v = r.val[k];
            if (c > last || c < 1) continue;
            if (i < first && c < first) continue;
            const LDVector& pr = rows[c];
            if (pr.len == 0) return false;
            // Keys of row c are ascending and the searched column i only grows.
            int p = cursor[c] + 1;
            while (p <= pr.len && pr.key[p] < i)
                p++;
            if (p <= pr.len && pr.key[p] == i) {
                if (std::fabs(v - pr.val[p]) > t[i]) return false;
                cursor[c] = p;
            } else {
                // Stops at the last key below i, so the next search in row c begins with the key
                // just examined, which may match a later i.
                cursor[c] = p - 1;
                if (std::fabs(v) > t[i]) return false;
            }
        }
    }
    return true;
}

// Applies the same criterion as the serial form, but looks up partners by binary search: the
// serial cursors depend on visiting i in ascending order, which separate ranges do not give.
bool SparseMatrix::check_symmetry(double tol, int first, int count, ServiceThreadVector* pool) {
    if (!pool || pool->count() <= 1) return check_symmetry(tol, first, count);
    TRACE_FN("SparseMatrix::check_symmetry");
    if (first <= 0) first = 1;
    const int last = count == 0 ? n : std::min(n, first + count - 1);
    std::vector<double> t(last + 1, 0.0);
    // The flag only ever changes from true to false, so relaxed access is enough and it does not
    // matter which worker stores first. It is polled once per row so that the other ranges stop
    // early.
    std::atomic<bool> symmetric{true};
    pool_loop::run(
        pool, last, "SparseMatrix::check_symmetry",
        [&](int a, int b) {
            for (int i = a; i <= b; i++) {
                const LDVector& r = rows[i];
                double s = 0;
                for (int k = 1; k <= r.len && r.key[k] <= m; k++)
                    s += r.val[k] * r.val[k];
                t[i] = tol * std::sqrt(s);
            }
        },
        min_parallel_rows);
    // Each entry (i, c) against (c, i), found by search in row c.
    pool_loop::run(
        pool, last, "SparseMatrix::check_symmetry",
        [&](int a, int b) {
            for (int i = a; i <= b && symmetric.load(std::memory_order_relaxed); i++) {
                const LDVector& r = rows[i];
                for (int k = 1; k <= r.len; k++) {
                    const int c = r.key[k];
                    const double v = r.val[k];
                    if (c > last || c < 1) continue;
                    if (i < first && c < first) continue;
                    const LDVector& pr = rows[c];
                    const int32_t* at = std::lower_bound(pr.key + 1, pr.key + 1 + pr.len, i);
                    const bool found = at != pr.key + 1 + pr.len && *at == i;
                    const double w = found ? pr.val[at - pr.key] : 0;
                    if (pr.len == 0 || std::fabs(v - w) > t[i]) {
                        symmetric.store(false, std::memory_order_relaxed);
                        return;
                    }
                }
            }
        },
        min_parallel_rows);
    return symmetric.load();
}

namespace {
// A row without entries in [col_lo, hi) prints a dot (a line break after 100)
// and gives false; otherwise a pending dot line is ended.
bool open_row(FILE* f, const LDVector& r, int col_lo, int hi, int& dots) {
    int cnt = 0;
    for (int k = 1; k <= r.len; k++)
        if (r.key[k] >= col_lo && r.key[k] < hi) cnt++;
    if (cnt == 0) {
        fputc('.', f);
        if (++dots > 100) {
            fputc('\n', f);
            dots = 0;
        }
        return false;
    }
    if (dots > 0) {
        fputc('\n', f);
        dots = 0;
    }
    return true;
}
} // namespace

// Prints the stored entries of one row in columns col_lo to col_lo + ncols - 1, five to a line,
// explicit zeros included. dots carries the count of pending dots from row to row, so the caller
// must start it at 0 and pass the same variable on.
void SparseMatrix::print_row(FILE* f, int i, int col_lo, int ncols, int& dots) const {
    if (i < 1 || i > n) return;
    const LDVector& r = rows[i];
    int hi = col_lo + ncols;
    if (!open_row(f, r, col_lo, hi, dots)) return;
    fprintf(f, "ROW %u OF %u @%p MAP @%p DATA @%p\n", (unsigned)i, (unsigned)n, (const void*)&r,
            (const void*)r.key, (const void*)r.val);
    BString text;
    int printed = 0;
    for (int k = 1; k <= r.len; k++) {
        if (r.key[k] < col_lo || r.key[k] >= hi) continue;
        fprintf(f, "(%5d)%10s ", r.key[k], text.format_double(r.val[k], digits, false, false));
        if (++printed % 5 == 0) fputc('\n', f);
    }
    // The loop has already ended each full line of five, so a break is due only after a partly
    // filled one.
    if (printed % 5 != 0) fputc('\n', f);
}

namespace {
// Looks up the name in two steps, from row or column to variable number and from there to its
// text. An index outside either table gives an empty name instead of failing, so a dump still
// works with incomplete tables.
const char* variable_name(const NVector& map, const BStringVector& vars, int i) {
    if (i < 1 || i > map.length()) return "";
    int v = map.data()[i];
    if (v < 1 || v > vars.length) return "";
    return vars.entries[v].c_str();
}
} // namespace

// Like print_row, but labels entries with variable names and, as far as node_numbers reaches, node
// numbers. Zero values are left out here, though open_row counts them, so a row holding only zeros
// prints its heading and nothing else.
void SparseMatrix::print_row_named(FILE* f, int i, int col_lo, int ncols,
                                   const NVector& variable_map, const LVector& node_numbers,
                                   const BStringVector& variables, int& dots) const {
    if (i < 1 || i > n) return;
    const LDVector& r = rows[i];
    int hi = col_lo + ncols;
    if (!open_row(f, r, col_lo, hi, dots)) return;
    fprintf(f, "ROW %d", i);
    if (i <= node_numbers.length())
        fprintf(f, " (%s.%d): \n", variable_name(variable_map, variables, i),
                node_numbers.data()[i]);
    else
        fprintf(f, " (%s): \n", variable_name(variable_map, variables, i));
    BString text;
    int printed = 0;
    for (int k = 1; k <= r.len; k++) {
        int c = r.key[k];
        if (c < col_lo || c >= hi || r.val[k] == 0) continue;
        const char* value = text.format_double(r.val[k]);
        if (c <= node_numbers.length())
            fprintf(f, "%8s(%s.%d) ", value, variable_name(variable_map, variables, c),
                    node_numbers.data()[c]);
        else
            fprintf(f, "%8s(%s) ", value, variable_name(variable_map, variables, c));
        if (++printed % 5 == 0) fputc('\n', f);
    }
    if (printed % 5 != 0) fputc('\n', f);
}

// Prints the leading n by n part, so columns beyond n do not appear.
void SparseMatrix::dump(FILE* f, const char* caption) const {
    dump_rows(f, 1, 1, n, n, caption);
}

void SparseMatrix::dump_rows(FILE* f, int first_row, int first_col, int nrows, int ncols,
                             const char* caption) const {
    fprintf(f, "\n%s\n", caption ? caption : "");
    if (n == 0 || nrows <= 0 || ncols <= 0) return;
    int dots = 0;
    // Rows outside 1 to n are skipped by print_row, so the requested range may overhang the
    // matrix.
    for (int i = first_row; i < first_row + nrows; i++)
        print_row(f, i, first_col, ncols, dots);
    if (dots > 0) fputc('\n', f);
}

void SparseMatrix::dump_named(FILE* f, const NVector& variable_map, const LVector& node_numbers,
                              const BStringVector& variables, const char* caption) const {
    dump_rows_named(f, 1, 1, n, n, variable_map, node_numbers, variables, caption);
}

void SparseMatrix::dump_rows_named(FILE* f, int first_row, int first_col, int nrows, int ncols,
                                   const NVector& variable_map, const LVector& node_numbers,
                                   const BStringVector& variables, const char* caption) const {
    fprintf(f, "\n%s\n", caption ? caption : "");
    if (n == 0 || nrows <= 0 || ncols <= 0) return;
    int dots = 0;
    for (int i = first_row; i < first_row + nrows; i++)
        print_row_named(f, i, first_col, ncols, variable_map, node_numbers, variables, dots);
    // Ends a line of dots still open when the last rows printed were empty.
    if (dots > 0) fputc('\n', f);
}
