// Parallel schedule of a sparse triangular solve. Rows are grouped into levels
// (a row's level is one above the highest level of the rows it reads) and cut
// into blocks of consecutive rows; a segment is the rows of one block in a run
// of consecutive levels, large enough to pay for its wait, taken in the sweep's
// row order (a row reads only rows before it in that order, so the segment's
// own rows are done when it needs them, and neighbouring rows share the cache).
// Worker w is at home in blocks w, w + W, ... and runs their segments in
// order, each once the segments it reads are done, so the blocks form a
// pipeline. A worker that finds nothing ready at home takes a ready segment of
// another block, so a worker that loses its core holds up at most the segment
// it is in. The rows' entries are copied in that order, so a segment streams
// through memory. Every row is computed by the
// same formula as in the serial sweep, so the result does not depend on the
// number of workers or on which worker ran which segment.
#pragma once

#include <atomic>
#include <type_traits>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"

class LevelSchedule {
public:
    // Dependencies of row i: its entries left of the diagonal (forward sweep,
    // rows 1..n) or right of it (backward sweep, rows n..1).
    enum Direction { forward, backward };

    // Builds for `workers` workers; a schedule that would not pay (one worker,
    // too few rows per level, or blocks that mostly wait for each other) is
    // left empty and runs serially.  With a
    // pool (of any size; never called from one of its workers) the longer passes
    // of the build run on it.  Without `entries` the rows' entries are not copied
    // (for run_rows, or for load_entries later).
    // With `reversed`, that is made in the same passes as
    // reversed->build_reversed(*this, a, pool, entries) would make it.
    void build(const CompactMatrix& a, Direction dir, int workers,
               ServiceThreadVector* pool = nullptr, bool entries = true,
               LevelSchedule* reversed = nullptr);
    // Copies a's entries into a schedule built for a matrix of a's pattern
    // (only the values with values_only, when the columns are in already); false
    // when the rows' lengths differ.
    bool load_entries(const CompactMatrix& a, ServiceThreadVector* pool = nullptr,
                      bool values_only = false);
    // The backward sweep's schedule of a matrix whose every entry right of the
    // diagonal has its mirror left of it, from the forward one f built for that
    // pattern: f's blocks, segments and rows in reverse order, each segment
    // waiting for the segments that read its rows in f.  Cheaper than build and
    // as valid: it runs f's execution backwards.
    void build_reversed(const LevelSchedule& f, const CompactMatrix& a,
                        ServiceThreadVector* pool = nullptr, bool entries = true);
    // The row at place p (0 <= p < rows) of a parallel schedule.
    int row_at(int64_t p) const { return rows_[p]; }
    // Sizes the storage of the entries for filling place by place (fill_place).
    void size_entries();
    // Copies the entries of row rows_[p] of a matrix of the schedule's pattern
    // into place p: the values from v (a's value array or one in its pattern),
    // the columns too with `columns`.
    void fill_place(const CompactMatrix& a, int64_t p, const double* v, bool columns) {
        const Span e = span(a, dir_, rows_[p]);
        const int64_t to = ent_[p];
        for (int64_t k = 0; k < e.count; k++)
            val_[to + k] = v[e.first + k];
        if (columns)
            for (int64_t k = 0; k < e.count; k++)
                col_[to + k] = a.col[e.first + k];
    }
    void clear();
    // The schedule's tables in turn (not its entries), for comparing two builds.
    void fingerprint(std::vector<int64_t>& out) const;
    // The worker count it was built for (0: not built).
    int workers() const { return built_for_; }
    bool parallel() const { return !seg_first_.empty(); }
    int levels() const { return levels_; }
    // The entries a parallel schedule's sweep passes (see run).
    int64_t entries() const { return parallel() ? ent_[rows_count_] : 0; }

    // row(i, c, v, count, low) for every row i of a: in the sweep's order without
    // a pool (or when the schedule is serial), else by levels on the pool's
    // workers, whose count must equal workers(). c and v are count columns and
    // values: forward the entries left of the diagonal (low of them), then the
    // first entry at or right of it when there is one; backward the entries
    // from that one to the row's end.
    template <class F> void run(const CompactMatrix& a, ServiceThreadVector* pool, F&& row) const;
    // The same calls in the sweep's order on the calling thread.
    template <class F> static void serial(const CompactMatrix& a, Direction dir, F&& row);
    // row(i, p) for every row in the same order as run (serially in the sweep's
    // order when run would be serial, p = -1): a row starts after the rows it
    // reads are done; p is the row's place (see fill_place).
    template <class F> void run_rows(ServiceThreadVector* pool, F&& row) const;
    // As run_rows, and on workers that are free side(b, false) once for each
    // block b at any time, and side(b, true) once the block and every block up to
    // the last that reads its rows are done (after all rows when run_rows is
    // serial).
    template <class F, class G> void run_rows(ServiceThreadVector* pool, F&& row, G&& side) const;
    // The rows of block b (consecutive), first and last.
    std::pair<int, int> block_rows(int b) const { return {block_lo_[b], block_hi_[b]}; }
    // The places first .. last - 1 of the block holding the rows of block b of
    // the schedule f this one reverses (see build_reversed).
    std::pair<int64_t, int64_t> reversed_block_places(int b) const {
        const int r = blocks_ + 1 - b;
        return {seg_first_[block_seg_[r]], seg_first_[block_seg_[r + 1]]};
    }
    // The entries the sweep passes for row i (see run): a's entries first ..
    // first + count - 1.
    struct Span {
        int64_t first, count;
    };
    static Span span(const CompactMatrix& a, Direction dir, int i) {
        const int64_t b = a.start[i], q = a.diag[i], e = a.start[i + 1];
        return dir == forward ? Span{b, q - b + (q < e)} : Span{q, e - q};
    }

private:
    // Segments of a block: `claimed` taken, `finished` done (a block runs one
    // segment at a time, in level order).
    struct alignas(64) Block {
        std::atomic<int32_t> claimed{0};
        std::atomic<int32_t> finished{0};
        std::atomic<int32_t> sealed{0}; // the block's side calls taken (early, sealed)
        std::atomic<int32_t> early{0};
    };
    struct Job {
        const LevelSchedule* s;
        void* row;
        void (*call)(const LevelSchedule& s, void* row, int64_t first, int64_t last);
        void* seal = nullptr; // null: no side calls
        void (*seal_call)(void* seal, int b, bool sealed) = nullptr;
    };
    // Takes and makes one side call that is due (a sealed one first); false
    // when none is.
    bool try_seal(const Job& job) const;
    bool block_done(int b) const;
    // The speed-up the segments allow: the sweep's cost over the longest chain
    // of segments (a block's in turn and those each waits for), or over the
    // cost per worker when that is longer.
    double pipeline_speedup() const;
    // Empties the parallel tables, keeping what the serial sweep reads.
    void drop_tables();
    static int work(void* data, int, int, int worker, int);
    bool try_segment(const Job& job, int b) const;
    void start_run() const;
    // Makes the blocks' states and, with `entries`, copies a's entries in (ent_
    // holds where each place's entries begin).
    void finish(const CompactMatrix& a, ServiceThreadVector* pool, bool entries);
    // Levels (in level_) of the steps from `from` on, the levels before it in
    // place, with the highest so far; returns the highest level.
    int serial_levels(const CompactMatrix& a, int from, int top);
    // The working state of one build (defined with the build).
    struct Pass;
    // The levels by chunks of steps (on the pool when there is one and the
    // matrix is large), with what the later passes need of each row; returns
    // the highest level.
    int levels_by_chunks(const CompactMatrix& a, ServiceThreadVector* pool, Pass& pass);
    // Each block's rows placed by segments, with their entries' places.
    void place_blocks(const CompactMatrix& a, ServiceThreadVector* pool, Pass& pass,
                      LevelSchedule* reversed);
    // The reversed schedule's sizes, blocks and segments from f (false when f
    // is serial), and its segments' waits.
    bool reverse_tables(const LevelSchedule& f, const CompactMatrix& a);
    void reverse_waits(const LevelSchedule& f);
    // The segments of other blocks each segment waits for.
    void block_dependencies(const CompactMatrix& a, ServiceThreadVector* pool, Pass& pass);

    Direction dir_ = forward;
    int built_for_ = 0;
    int levels_ = 0;
    int blocks_ = 0;
    int rows_count_ = 0;
    FlatArray<int32_t> rows_; // block by block, segment by segment
    // The entries of rows_[p] (see run): ent_[p] .. ent_[p + 1] - 1, low_[p]
    // of them left of the diagonal.
    FlatArray<int64_t> ent_;
    FlatArray<int32_t> low_;
    FlatArray<int32_t> col_;
    FlatArray<double> val_;
    // Working arrays of the build, kept for the next: levels by row (guesses
    // until the blocks' pass adds their chunks' constants), and each block's
    // segment by level (entry b (levels_ + 1) + l).
    FlatArray<int32_t> level_, seg_map_;
    // The entries of each block in the other direction (for build_reversed).
    std::vector<int64_t> other_entries_;
    // Segment g covers rows_[seg_first_[g] .. seg_first_[g + 1] - 1]; block b
    // (1..B) has segments block_seg_[b] .. block_seg_[b + 1] - 1.
    std::vector<int64_t> seg_first_;
    std::vector<int64_t> block_seg_;
    // Block b holds the rows block_lo_[b] .. block_hi_[b].
    std::vector<int32_t> block_lo_, block_hi_;
    // Segment g first waits until block dep_block_[k] has finished
    // dep_count_[k] segments, k = dep_first_[g] .. dep_first_[g + 1] - 1.
    std::vector<int64_t> dep_first_;
    std::vector<int32_t> dep_block_, dep_count_;
    // The highest block that reads block b's rows (b itself when no other does).
    std::vector<int32_t> last_reader_;
    // Entries 1..B the blocks; entry 0's `claimed` non-zero once a worker failed.
    mutable std::unique_ptr<Block[]> state_;
};

template <class F> void LevelSchedule::serial(const CompactMatrix& a, Direction dir, F&& row) {
    const int32_t* c = a.col.data();
    const double* v = a.val.data();
    if (dir == forward) {
        for (int i = 1; i <= a.n; i++) {
            const Span e = span(a, forward, i);
            row(i, c + e.first, v + e.first, e.count, a.diag[i] - e.first);
        }
    } else {
        for (int i = a.n; i >= 1; i--) {
            const Span e = span(a, backward, i);
            row(i, c + e.first, v + e.first, e.count, int64_t(0));
        }
    }
}

template <class F>
void LevelSchedule::run(const CompactMatrix& a, ServiceThreadVector* pool, F&& row) const {
    if (!pool || pool->count() <= 1 || !parallel() || pool->count() != built_for_) {
        serial(a, dir_, row);
        return;
    }
    using R = std::remove_reference_t<F>;
    Job job{this, (void*)&row, [](const LevelSchedule& s, void* r, int64_t first, int64_t last) {
                R& f = *static_cast<R*>(r);
                const int32_t* c = s.col_.data();
                const double* v = s.val_.data();
                for (int64_t p = first; p < last; ++p) {
                    int64_t b = s.ent_[p];
                    f(s.rows_[p], c + b, v + b, s.ent_[p + 1] - b, int64_t(s.low_[p]));
                }
            }};
    start_run();
    pool->parallel_service(&LevelSchedule::work, &job, built_for_, "SparseMatrix::level_solve");
}

template <class F, class G>
void LevelSchedule::run_rows(ServiceThreadVector* pool, F&& row, G&& side) const {
    if (!pool || pool->count() <= 1 || !parallel() || pool->count() != built_for_) {
        run_rows(pool, row);
        for (int b = 1; b <= blocks_; b++) {
            side(b, false);
            side(b, true);
        }
        return;
    }
    using R = std::remove_reference_t<F>;
    using S = std::remove_reference_t<G>;
    Job job{this, (void*)&row,
            [](const LevelSchedule& s, void* r, int64_t first, int64_t last) {
                R& f = *static_cast<R*>(r);
                for (int64_t p = first; p < last; ++p)
                    f(s.rows_[p], p);
            },
            (void*)&side, [](void* g, int b, bool sealed) { (*static_cast<S*>(g))(b, sealed); }};
    start_run();
    pool->parallel_service(&LevelSchedule::work, &job, built_for_, "SparseMatrix::level_rows");
}

template <class F> void LevelSchedule::run_rows(ServiceThreadVector* pool, F&& row) const {
    if (!pool || pool->count() <= 1 || !parallel() || pool->count() != built_for_) {
        if (dir_ == forward)
            for (int i = 1; i <= rows_count_; i++)
                row(i, int64_t(-1));
        else
            for (int i = rows_count_; i >= 1; i--)
                row(i, int64_t(-1));
        return;
    }
    using R = std::remove_reference_t<F>;
    Job job{this, (void*)&row, [](const LevelSchedule& s, void* r, int64_t first, int64_t last) {
                R& f = *static_cast<R*>(r);
                for (int64_t p = first; p < last; ++p)
                    f(s.rows_[p], p);
            }};
    start_run();
    pool->parallel_service(&LevelSchedule::work, &job, built_for_, "SparseMatrix::level_rows");
}
