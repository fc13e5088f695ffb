// Compact row-compressed snapshot of a SparseMatrix for products and
// triangular solves: one column array and one value array for all rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "containers/VectorCore.h"
#include "runtime/PoolLoop.h"

class SparseMatrix;
class DVector;
class ServiceThreadVector;
class LevelSchedule;

// An allocator that leaves new elements uninitialised: the large arrays of the
// compact matrices are written right after they are sized, on the workers, so a
// zero fill would only be one more serial pass over the memory.  Large blocks
// ask for huge pages (one fault per 2 MiB on first touch), as the vectors do.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(vector_detail::alloc_raw(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { vector_detail::free_storage(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T> using FlatArray = std::vector<T, UninitialisedAllocator<T>>;

// A matrix's rows in pieces of consecutive rows, by stages: left of the
// diagonal a piece's rows name only rows of their own piece and of earlier
// stages' pieces (right of it, of their own piece and of later stages'), so the
// pieces of a stage sweep side by side and the stages in turn.
struct SweepPieces {
    std::vector<std::vector<std::pair<int32_t, int32_t>>> stages; // first and last rows
};

// piece(first, last) for each range of one stage, the ranges taken in turn by
// the pool's workers as they come free (one range on the calling thread runs
// there).
template <class F>
void pieces_each(ServiceThreadVector* pool, const std::vector<std::pair<int32_t, int32_t>>& ranges,
                 F&& piece);

class CompactMatrix {
public:
    int n = 0; // rows
    int m = 0; // columns
    FlatArray<int64_t>
        start;               // row i holds entries start[i] .. start[i + 1] - 1 (0-based), i = 1..n
    FlatArray<int64_t> diag; // first entry of row i with column >= i
    FlatArray<int32_t> col;
    FlatArray<double> val;
    // The pieces the triangular sweeps and the incomplete Cholesky build run
    // by (null: by levels); the factor takes its matrix's.  Every load drops them.
    std::shared_ptr<const SweepPieces> pieces;

    CompactMatrix();
    explicit CompactMatrix(const SparseMatrix& a);
    ~CompactMatrix();

    // Takes a's rows 1..n (storage is reused when it is large enough), copied
    // by rows on the pool's workers when there is one.
    void load(const SparseMatrix& a, ServiceThreadVector* pool = nullptr);
    // this = P a P^T for the square a: row i is a's row perm[i] (1-based,
    // perm[0] unused), its columns c renumbered inv[c] and sorted, copied by
    // rows on the pool's workers when there is one.
    void load_permuted(const CompactMatrix& a, const int32_t* perm, const int32_t* inv,
                       ServiceThreadVector* pool = nullptr);
    // this = src transposed, rows sorted.
    void load_transpose(const CompactMatrix& src);
    // Refreshes the values from a matrix of the same pattern; false when the pattern differs.
    bool refresh_values(const SparseMatrix& a);
    // this = the incomplete Cholesky factor of the symmetric a (a square compact
    // matrix with sorted rows), built on the pool's workers: row i holds L's row,
    // its diagonal the reciprocal square root of the pivot, then L^T's, in a's
    // pattern with the mirrors a lacks added.  Rows above pivot_row_limit (0: none)
    // may take a negative pivot as its magnitude.  False when a row has no
    // usable pivot (this is then unspecified).  The same factor for any pool.
    bool ic_factor(const CompactMatrix& a, int pivot_row_limit, ServiceThreadVector* pool);
    int64_t entries() const { return start.empty() ? 0 : start[n + 1]; }
    // Rows below which a product stays on the calling thread.
    int row_threshold() const;

    // y = A x (y gets length n), rows split among the pool's workers; every y(i)
    // is summed in column order by one worker, so the result does not depend on
    // the worker count.  x must have length m.
    void multiply(DVector& y, const DVector& x, ServiceThreadVector* pool) const;
    // y = Dl A Dr x with the diagonals dl and dr (1-based arrays of length n and
    // m; null for the identity), returning (u, y) when u is given (0 otherwise).
    // The same values as the separate scalings, product and pooled dot product.
    double multiply_scaled(DVector& y, const DVector& x, const double* dl, const double* dr,
                           const double* u, ServiceThreadVector* pool,
                           std::vector<double>& partials) const;
    // The product above of x' = r + beta x with dl = dr = d, x' written to xn
    // for the rows as they go, returning (x', y): a CG step's direction update
    // and its product in one pass, with the values of the two passes.  x, r
    // and xn must have length m = n; xn must be neither x nor r.
    double multiply_updated(DVector& y, const DVector& x, const DVector& r, double beta,
                            DVector& xn, const double* d, ServiceThreadVector* pool,
                            std::vector<double>& partials) const;
    // Rows first..last of y = A x on raw arrays (1-based).
    void multiply_rows(double* y, const double* x, int first, int last) const;

    // Triangular solves of the incomplete factors (z gets r's length; z may be
    // r). A shorter r solves the leading system of its length. With a pool of
    // several workers a large square factor is solved by levels on the workers,
    // with the same values as the serial sweep.
    void lower_solve(DVector& z, const DVector& r, ServiceThreadVector* pool = nullptr) const;
    void upper_solve(DVector& z, const DVector& r, ServiceThreadVector* pool = nullptr) const;
    // The products and full-length sweeps above for k vectors stored interleaved
    // (entry j of vector q at (j - 1) k + q, 0-based, arrays of n k values),
    // each vector with the arithmetic of its own single-vector call.  z may be r.
    void multiply_block(double* y, const double* x, int k, ServiceThreadVector* pool) const;
    void lower_solve_block(double* z, const double* r, int k, ServiceThreadVector* pool) const;
    void upper_solve_block(double* z, const double* r, int k, ServiceThreadVector* pool) const;
    void lu_solve(DVector& z, const DVector& u, const DVector& r,
                  ServiceThreadVector* pool = nullptr) const;
    // U^T L^T z = r, by levels of the transposed factor on a pool of several workers
    // (built on first use), with the same values as the serial sweep.
    void lu_solve_transposed(DVector& z, const DVector& u, const DVector& r,
                             ServiceThreadVector* pool = nullptr) const;

    // The schedule of a sweep on this pool, built on first use; null when the
    // sweep stays serial.
    const LevelSchedule* schedule(bool forward, ServiceThreadVector* pool) const;
    // Builds now what the pooled triangular solves on this pool would build on
    // first use: both sweeps' schedules (or the rows of a matrix in pieces
    // apart by direction) and, with `transposed`, the transpose
    // lu_solve_transposed sweeps and its schedules.
    void prepare_sweeps(ServiceThreadVector* pool, bool transposed) const;

    // The entries each sweep passes (see LevelSchedule::span), in arrays of
    // their own so that a sweep streams only its half of the factor: row i's
    // forward entries f_col/f_val[f_start[i] .. f_start[i + 1] - 1], f_low[i] of
    // them left of the diagonal; its backward ones from b_start[i].
    struct SweepRows {
        FlatArray<int64_t> f_start, b_start;
        FlatArray<int32_t> f_low, f_col, b_col;
        FlatArray<double> f_val, b_val;
    };
    // Those of this matrix, made on first use (on the pool when there is one).
    const SweepRows& sweep_rows(ServiceThreadVector* pool) const;
    // Whether the triangular sweeps go to the pool's workers (square, large enough).
    bool pooled_sweeps(ServiceThreadVector* pool) const;

private:
    // Whether this holds a's rows' columns (start and col equal).
    bool same_pattern(const CompactMatrix& a, ServiceThreadVector* pool) const;
    // Takes a's start, diag and col unless `held` (they are equal already).
    void keep_pattern(const CompactMatrix& a, ServiceThreadVector* pool, bool held);
    // Sizes start, diag and col for a's, with their ends; rows first .. last of
    // a's start, diag and col to these.
    void size_pattern(const CompactMatrix& a);
    void copy_pattern_rows(const CompactMatrix& a, int first, int last);
    void index_diagonal();
    // The first entry of row i at or right of column i (diag[i]).
    int64_t first_at_or_right(int i) const;
    // Forgets the schedules and the transpose, which copy the entries.
    void drop_derived();
    // The transpose the pooled lu_solve_transposed sweeps, built on first use.
    const CompactMatrix& transpose() const;
    // The forward sweep's schedule object (made when there is none; built or not).
    LevelSchedule& forward_schedule();
    // r of length n, u at least n long; z gets length n.
    void lu_lengths(DVector& z, const DVector& u, const DVector& r) const;
    // The first entry of row i right of its diagonal.
    int64_t after_diagonal(int i) const;
    mutable std::vector<double> scratch_; // accumulator of lu_solve_transposed
    // Sweep schedules (forward, backward) for the pool size they were built for.
    mutable std::unique_ptr<LevelSchedule> sweeps_[2];
    // The transpose the pooled lu_solve_transposed sweeps, built on first use.
    mutable std::unique_ptr<CompactMatrix> transpose_;
    mutable std::unique_ptr<SweepRows> sweep_rows_;
};

template <class F>
void pieces_each(ServiceThreadVector* pool, const std::vector<std::pair<int32_t, int32_t>>& ranges,
                 F&& piece) {
    const int count = int(ranges.size());
    if (count == 0) return;
    if (!pool || pool->count() <= 1 || count == 1) {
        for (const auto& r : ranges)
            piece(r.first, r.second);
        return;
    }
    std::atomic<int> next{0};
    pool_loop::each_worker(*pool, "CompactMatrix::pieces", [&](int) {
        for (int p = next.fetch_add(1, std::memory_order_relaxed); p < count;
             p = next.fetch_add(1, std::memory_order_relaxed))
            piece(ranges[size_t(p)].first, ranges[size_t(p)].second);
    });
}

// "VECTOR LENGTH ERROR" with the length given and the length expected.
[[noreturn]] void vector_length_error(int given, int expected);
