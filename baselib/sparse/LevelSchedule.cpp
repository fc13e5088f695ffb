#include "sparse/LevelSchedule.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "runtime/PoolLoop.h"
#include "sparse/CompactMatrix.h"

namespace {

// From this many rows per level and worker the waits cost less than the rows.
constexpr int min_rows_per_level = 16;
// Fewer rows per level are tried too, from this many: the schedule is kept
// when the estimate of its pipeline's speed-up reaches min_speedup (blocks that
// run side by side over many levels pay without wide levels).
constexpr int min_rows_per_level_tried = 4;
constexpr double min_speedup = 1.5;
// Below this many entries a sweep is too short to pay for the pipeline's fill.
constexpr int64_t min_entries = 400000;
// Blocks of rows per worker: thin blocks give a segment more levels (its rows
// lie closer together in memory) and spread the pipeline over more blocks.
constexpr int blocks_per_worker = 4;
// Consecutive levels of a block share a segment until it holds this many
// entries: a wait and a hand-over per level cost more than a few small levels.
constexpr int64_t min_segment_entries = 4000;
// What a segment's hand-over costs in entries of the sweep (for the estimate
// of the pipeline's speed-up).
constexpr int64_t segment_overhead = 256;
// Polls with nothing ready at home between looks at the other blocks.
constexpr unsigned polls_before_taking = 64;
// Polls with nothing ready at home between looks for a due sealed call.
constexpr unsigned polls_before_sealing = 16;
// From this many rows the levels are found by chunks on the pool; the window
// before a chunk covers this many times the widest reach back of its first
// window_probe rows.
constexpr int min_chunked_rows = 65536;
constexpr int window_reaches = 2;
constexpr int window_probe = 4096;

} // namespace

void LevelSchedule::clear() {
    built_for_ = 0;
    levels_ = 0;
    rows_count_ = 0;
    drop_tables();
}

void LevelSchedule::drop_tables() {
    blocks_ = 0;
    rows_.clear();
    ent_.clear();
    low_.clear();
    col_.clear();
    val_.clear();
    seg_first_.clear();
    block_seg_.clear();
    block_lo_.clear();
    block_hi_.clear();
    dep_first_.clear();
    dep_block_.clear();
    dep_count_.clear();
    other_entries_.clear();
    state_.reset();
}

void LevelSchedule::fingerprint(std::vector<int64_t>& out) const {
    out.insert(out.end(), {int64_t(dir_), built_for_, levels_, blocks_, rows_count_});
    auto add = [&](const auto& v) {
        out.push_back(int64_t(v.size()));
        out.insert(out.end(), v.begin(), v.end());
    };
    if (!parallel()) return;
    add(rows_);
    add(ent_);
    add(low_);
    add(seg_first_);
    add(block_seg_);
    add(dep_first_);
    add(dep_block_);
    add(dep_count_);
}

namespace {

// The rows row i of a reads in the sweep's direction: its entries left of the
// diagonal (forward) or right of it (backward).
template <class F>
void rows_read(const CompactMatrix& a, LevelSchedule::Direction dir, int i, F&& f) {
    const int32_t* col = a.col.data();
    if (dir == LevelSchedule::forward) {
        for (int64_t k = a.start[i], q = a.diag[i]; k < q; k++)
            f(col[k]);
    } else {
        for (int64_t k = a.diag[i], e = a.start[i + 1]; k < e; k++)
            if (col[k] > i && col[k] <= a.n) f(col[k]);
    }
}

} // namespace

namespace {

// f(b0, b1) on each worker for a run of consecutive blocks b0 .. b1 - 1 of
// 1..B (the run of worker w covers about the rows of the w-th chunk of the
// level pass, which are in its cache); on the calling thread for all blocks
// without a pool.
template <class F> void by_blocks(ServiceThreadVector* pool, int B, F&& f) {
    if (!pool) {
        f(1, B + 1);
        return;
    }
    const int P = pool->count();
    pool_loop::each_worker(*pool, "LevelSchedule::build", [&](int w) {
        f(1 + int(int64_t(w - 1) * B / P), 1 + int(int64_t(w) * B / P));
    });
}

// Step t (1..n) of the sweep in the direction and its row, one from the other.
template <LevelSchedule::Direction D> inline int step_of(int n, int t) {
    return D == LevelSchedule::forward ? t : n + 1 - t;
}
inline int step_row(LevelSchedule::Direction dir, int n, int t) {
    return dir == LevelSchedule::forward ? step_of<LevelSchedule::forward>(n, t)
                                         : step_of<LevelSchedule::backward>(n, t);
}
// The other direction's sweep.
template <LevelSchedule::Direction D>
constexpr LevelSchedule::Direction opposite =
    D == LevelSchedule::forward ? LevelSchedule::backward : LevelSchedule::forward;

} // namespace

int LevelSchedule::serial_levels(const CompactMatrix& a, int from, int top) {
    // Row i's level from the levels of the rows it reads, step after step.
    const int n = a.n;
    int32_t* level = level_.data();
    for (int t = from; t <= n; t++) {
        const int i = step_row(dir_, n, t);
        int l = 0;
        rows_read(a, dir_, i, [&](int c) { l = std::max(l, level[c]); });
        level[i] = l + 1;
        top = std::max(top, l + 1);
    }
    return top;
}

// What the passes of one build share: the chunks of steps of the level pass
// and each chunk's constant, the blocks' first steps, and per chunk the
// entries of each block and the steps that need a second look.
struct LevelSchedule::Pass {
    int chunks = 1;
    int64_t size = 0; // steps per chunk
    int B = 0;
    // Block b (1..B) holds the steps first[b] .. first[b + 1] - 1.
    std::vector<int> first;
    std::vector<int32_t> shift; // by chunk (0 once the levels are in level_)
    struct Notes {
        std::vector<int64_t> entries, other; // by block: the sweep's and the other direction's
        std::vector<int32_t> check;          // steps reading outside the chunk, or nothing
        std::vector<int32_t> cross;          // steps whose rows read rows of another block
    };
    std::vector<Notes> notes; // by chunk
    // Per block, where each segment's places begin.
    std::vector<std::vector<int64_t>> segments;
    std::vector<std::vector<int64_t>> dep_first;
    std::vector<std::vector<int32_t>> dep_block, dep_count;
    int chunk_of(int t) const { return int((t - 1) / size) + 1; }
};

namespace {

// The guesses of one chunk of steps t0 .. t1 - 1 of the level pass (see
// levels_by_chunks): the window's from t0 - from on in w, the chunk's in
// level, with the chunk's notes.
struct ChunkGuess {
    const CompactMatrix& a;
    int32_t* level;
    int32_t* w;
    const int* first; // the blocks' first steps
    int n, from, t0, t1;
    bool checked; // the chunk's guesses are checked (not the first chunk)
    // By block, the entries in the sweep's direction and in the other; the
    // steps to check and those reading another block.
    std::vector<int64_t>& entries;
    std::vector<int64_t>& other;
    std::vector<int32_t>& check;
    std::vector<int32_t>& cross;

    // The highest level step t reads (its guess less one) and the earliest
    // step it reads (t when none); `last` is the guess of step t - 1.
    template <LevelSchedule::Direction D, bool window>
    int32_t reads(int t, int i, int32_t last, int& low) const {
        const int64_t* start = a.start.data();
        const int32_t* col = a.col.data();
        const int64_t k0 = D == LevelSchedule::forward ? start[i] : a.diag[i];
        const int64_t k1 = D == LevelSchedule::forward ? a.diag[i] : start[i + 1];
        int32_t l = 0;
        int lo = t;
        for (int64_t k = k0; k < k1; k++) {
            const int c = col[k];
            if (D == LevelSchedule::backward && (c <= i || c > n)) continue;
            const int tc = step_of<D>(n, c);
            lo = tc < lo ? tc : lo;
            const int32_t v = tc == t - 1           ? last
                              : !window && tc >= t0 ? level[c]
                              : tc >= from          ? w[tc - from]
                                                    : 0;
            l = v > l ? v : l;
        }
        low = lo;
        return l;
    }
    // Returns the chunk's highest guess.
    template <LevelSchedule::Direction D> int32_t run() const {
        int32_t last = 0;
        for (int t = from; t < t0; t++) {
            int low;
            last = reads<D, true>(t, step_of<D>(n, t), last, low) + 1;
            w[t - from] = last;
        }
        int b = int(std::upper_bound(first + 1, first + int(entries.size()), t0) - first) - 1;
        int32_t top = 0;
        int64_t sums[2] = {0, 0}; // block b's entries so far, both directions
        for (int t = t0; t < t1; t++) {
            while (first[b + 1] <= t) {
                entries[b] += sums[0];
                other[b] += sums[1];
                sums[0] = sums[1] = 0;
                b++;
            }
            const int i = step_of<D>(n, t);
            int low;
            last = reads<D, false>(t, i, last, low) + 1;
            level[i] = last;
            top = last > top ? last : top;
            if (checked && (low < t0 || low == t)) check.push_back(t);
            if (low < first[b]) cross.push_back(t);
            sums[0] += LevelSchedule::span(a, D, i).count;
            sums[1] += LevelSchedule::span(a, opposite<D>, i).count;
        }
        entries[b] += sums[0];
        other[b] += sums[1];
        return top;
    }
};

} // namespace

int LevelSchedule::levels_by_chunks(const CompactMatrix& a, ServiceThreadVector* pool, Pass& pass) {
    // The steps cut into one chunk per worker.  Each worker finds its chunk's
    // levels from a window of the steps before it, taken as if they read
    // nothing before the window: a few bandwidths on, the levels of such
    // patterns as grids stand one constant above those found (the longest
    // paths into the chunk pass through the window), and the constant comes
    // from the level of the last step before the chunk, chunk after chunk.
    // A level so guessed is right when its row reads only rows of its own
    // chunk (the guesses there follow the definition, one constant above), so
    // only the rows that read outside it, or nothing, are checked; from the
    // first step that fails, the levels are found step after step.  One chunk
    // (no pool, or few rows) finds the levels themselves.
    const int n = a.n, B = pass.B;
    const int P = pool && n >= min_chunked_rows ? pool->count() : 1;
    pass.chunks = P;
    pass.size = (int64_t(n) + P - 1) / P;
    const int64_t size = pass.size;
    auto first_of = [&](int k) { return int(std::min<int64_t>(n + 1, 1 + (k - 1) * size)); };
    int32_t* level = level_.data();
    const Direction dir = dir_;
    const int* fs = pass.first.data();
    pass.notes.resize(size_t(P) + 1);
    // Per chunk: the guess of the step before it (from its window) and its
    // highest guess.
    std::vector<int32_t> before(P + 2, 0), highest(P + 2, 0);
    auto guess = [&](int k, Pass::Notes& out) {
        const int t0 = first_of(k), t1 = first_of(k + 1); // steps t0 .. t1 - 1
        out.entries.assign(size_t(B) + 2, 0);
        out.other.assign(size_t(B) + 2, 0);
        if (t0 >= t1) return;
        int from = t0;
        if (k > 1) {
            // The widest reach back of the chunk's first steps.
            int reach = 1;
            for (int t = t0; t < std::min(t1, t0 + window_probe); t++)
                rows_read(a, dir, step_row(dir, n, t), [&](int c) {
                    const int back = t - step_row(dir, n, c); // step_row is its own inverse
                    reach = std::max(reach, back);
                });
            from = int(std::max<int64_t>(1, t0 - int64_t(window_reaches) * reach));
        }
        // The window's guesses (step t at t - from), then the chunk's in level.
        std::vector<int32_t> window(size_t(t0 - from));
        ChunkGuess g{a,  level, window.data(), fs,        n,         from,     t0,
                     t1, k > 1, out.entries,   out.other, out.check, out.cross};
        int32_t top = dir == forward ? g.run<forward>() : g.run<backward>();
        const int32_t* w = window.data();
        before[k] = from < t0 ? w[t0 - 1 - from] : 0;
        highest[k] = top;
    };
    // Each chunk's notes filled apart and moved in at the end (the notes of
    // neighbouring chunks share cache lines).
    auto chunk = [&](int k) {
        Pass::Notes out;
        guess(k, out);
        pass.notes[k] = std::move(out);
    };
    if (P > 1)
        pool_loop::each_worker(*pool, "LevelSchedule::build", chunk);
    else
        chunk(1);
    pass.shift.assign(size_t(P) + 2, 0);
    int32_t* shift = pass.shift.data();
    int top = 0;
    for (int k = 1; k <= P; k++) {
        const int t0 = first_of(k);
        if (t0 >= first_of(k + 1)) break;
        shift[k] = k == 1 ? 0 : level[step_row(dir, n, t0 - 1)] + shift[k - 1] - before[k];
        top = std::max(top, highest[k] + shift[k]);
    }
    if (P == 1) return top;
    // The check: each level the guess plus its chunk's constant, and one above
    // the highest level of the rows it reads.
    std::atomic<int> failed{n + 1};
    pool_loop::each_worker(*pool, "LevelSchedule::build", [&](int k) {
        if (k == 1 || k > P) return;
        for (const int t : pass.notes[k].check) {
            const int i = step_row(dir, n, t);
            int32_t l = 0;
            rows_read(a, dir, i, [&](int c) {
                l = std::max(l, level[c] + shift[pass.chunk_of(step_row(dir, n, c))]);
            });
            if (level[i] + shift[k] != l + 1) {
                int seen = failed.load(std::memory_order_relaxed);
                while (t < seen &&
                       !failed.compare_exchange_weak(seen, t, std::memory_order_relaxed))
                    ;
                return;
            }
        }
    });
    const int from = failed.load();
    if (from > n) return top;
    // The levels before the first step that failed stand (each follows from
    // those before it); they take their constants now.
    top = 0;
    for (int t = 1; t < from; t++) {
        int32_t& l = level[step_row(dir, n, t)];
        l += shift[pass.chunk_of(t)];
        top = std::max(top, l);
    }
    std::fill(pass.shift.begin(), pass.shift.end(), 0);
    return serial_levels(a, from, top);
}

void LevelSchedule::build(const CompactMatrix& a, Direction dir, int workers,
                          ServiceThreadVector* pool, bool entries, LevelSchedule* reversed) {
    clear();
    if (reversed) reversed->clear();
    dir_ = dir;
    built_for_ = std::max(workers, 1);
    const int n = a.n;
    rows_count_ = n;
    const int W = built_for_;
    if (W <= 1 || n <= 0) {
        if (reversed) reversed->reverse_tables(*this, a);
        return;
    }
    ServiceThreadVector* on = pool && pool->count() > 1 ? pool : nullptr;
    // B blocks of consecutive rows with about equal entries, numbered in the
    // sweep's direction; dependencies run from block to block in that
    // direction, so the blocks form a pipeline.  Row i goes to block
    // min(B, 1 + (entries and rows before row i) B / total) counted forward,
    // so each block's first row follows by bisection.
    const int B = W * blocks_per_worker;
    const int64_t total = a.entries() + n;
    std::vector<int> first_row(B + 2); // first_row[q]: the first row of forward block q on
    for (int q = 1; q <= B + 1; q++) {
        int lo = 1, hi = n + 1;
        while (lo < hi) {
            const int i = lo + (hi - lo) / 2;
            const int64_t bf = std::min<int64_t>(B, 1 + (a.start[i] + (i - 1)) * B / total);
            if (bf >= q)
                hi = i;
            else
                lo = i + 1;
        }
        first_row[q] = lo;
    }
    Pass pass;
    pass.B = B;
    pass.first.assign(B + 2, n + 1);
    std::vector<int> lo(B + 2, n + 1), hi(B + 2, 0);
    for (int b = 1; b <= B + 1; b++)
        pass.first[b] = dir == forward ? first_row[b] : n + 2 - first_row[B + 2 - b];
    for (int b = 1; b <= B; b++) {
        const int q = dir == forward ? b : B + 1 - b;
        if (first_row[q] < first_row[q + 1]) {
            lo[b] = first_row[q];
            hi[b] = first_row[q + 1] - 1;
        }
    }
    // Levels in the sweep's order.
    level_.resize(size_t(n) + 1);
    level_[0] = 0;
    const int top = levels_by_chunks(a, on, pass);
    levels_ = top;
    const bool wide = (long long)n >= (long long)top * min_rows_per_level * W;
    if ((long long)n < (long long)top * min_rows_per_level_tried * W || a.entries() < min_entries) {
        if (reversed) reversed->reverse_tables(*this, a);
        return; // serial pays better
    }
    blocks_ = B;
    block_lo_.assign(lo.begin(), lo.end());
    block_hi_.assign(hi.begin(), hi.end());
    other_entries_.assign(size_t(B) + 2, 0);
    rows_.resize(n);
    ent_.resize(size_t(n) + 1);
    low_.resize(n);
    seg_map_.resize(size_t(B + 1) * size_t(top + 1));
    if (reversed) {
        reversed->rows_.resize(n);
        reversed->ent_.resize(size_t(n) + 1);
        reversed->low_.resize(n);
    }
    place_blocks(a, on, pass, reversed);
    block_seg_.assign(B + 2, 0);
    for (int b = 1; b <= B; b++) {
        block_seg_[b] = (int64_t)seg_first_.size();
        seg_first_.insert(seg_first_.end(), pass.segments[b].begin(), pass.segments[b].end());
    }
    block_seg_[B + 1] = (int64_t)seg_first_.size();
    const int64_t S = (int64_t)seg_first_.size();
    seg_first_.push_back(n);
    block_dependencies(a, on, pass);
    dep_first_.reserve(size_t(S) + 1);
    for (int b = 1; b <= B; b++) {
        const int64_t at = (int64_t)dep_block_.size();
        for (int64_t f : pass.dep_first[b])
            dep_first_.push_back(at + f);
        dep_block_.insert(dep_block_.end(), pass.dep_block[b].begin(), pass.dep_block[b].end());
        dep_count_.insert(dep_count_.end(), pass.dep_count[b].begin(), pass.dep_count[b].end());
    }
    dep_first_.push_back((int64_t)dep_block_.size());
    if (!wide && pipeline_speedup() < min_speedup) {
        // Serial pays better after all.
        drop_tables();
        if (reversed) {
            reversed->clear();
            reversed->reverse_tables(*this, a);
        }
        return;
    }
    finish(a, pool, entries);
    if (reversed) {
        reversed->reverse_tables(*this, a);
        int64_t other = 0;
        for (int b = 1; b <= B; b++)
            other += other_entries_[b];
        reversed->ent_[n] = other;
        reversed->reverse_waits(*this);
        reversed->finish(a, pool, entries);
    }
}

namespace {

// Places the rows of blocks (see place_blocks), with working arrays for one
// block at a time.
struct BlockPlacer {
    const CompactMatrix& a;
    int32_t* level;
    int32_t* seg_map;
    int32_t* rows;
    int64_t* ent;
    int32_t* low;
    int n, top;
    // The reversed schedule's arrays, when it is made too (place q there holds
    // place n - 1 - q here).
    int32_t* rrows = nullptr;
    int64_t* rent = nullptr;
    int32_t* rlow = nullptr;
    // Per level of the block: its rows and entries, and its segment; per
    // segment the next place; per step of the block its row's level, entries
    // in both directions and entries left of its diagonal.
    std::vector<int32_t> rows_at = std::vector<int32_t>(size_t(top) + 1);
    std::vector<int64_t> entries_at = std::vector<int64_t>(size_t(top) + 1), next = {};
    std::vector<int32_t> levels = {}, counts = {}, others = {}, lows = {};

    // Steps t0 .. t1 - 1 of the block from step s0: their levels, counted.
    template <LevelSchedule::Direction D> void count_levels(int s0, int t0, int t1, int32_t shift) {
        if (t0 == s0) {
            std::fill(rows_at.begin(), rows_at.end(), 0);
            std::fill(entries_at.begin(), entries_at.end(), 0);
        }
        const size_t len = size_t(t1 - s0);
        if (levels.size() < len) {
            levels.resize(len);
            counts.resize(len);
            others.resize(len);
            lows.resize(len);
        }
        const int64_t* start = a.start.data();
        const int64_t* diag = a.diag.data();
        int32_t* lv = levels.data() - s0;
        int32_t* cn = counts.data() - s0;
        int32_t* ot = others.data() - s0;
        int32_t* lw = lows.data() - s0;
        int32_t* at = rows_at.data();
        int64_t* en = entries_at.data();
        for (int t = t0; t < t1; t++) {
            const int i = step_of<D>(n, t);
            const int32_t l = level[i] + shift;
            level[i] = l;
            lv[t] = l;
            const int32_t c = int32_t(LevelSchedule::span(a, D, i).count);
            cn[t] = c;
            ot[t] = int32_t(LevelSchedule::span(a, opposite<D>, i).count);
            lw[t] = int32_t(diag[i] - start[i]);
            at[l]++;
            en[l] += c;
        }
    }
    // Block b's segments (their first places to `segments`) and its rows in
    // places p0 on, their entries from e0 on; in the reversed schedule the
    // entries end at r1.
    template <LevelSchedule::Direction D>
    void place(int b, int s0, int s1, int64_t p0, int64_t e0, int64_t r1,
               std::vector<int64_t>& segments) {
        int32_t* seg_of = seg_map + size_t(b) * size_t(top + 1);
        int32_t segs = 0;
        int64_t held = min_segment_entries; // entries of the open segment
        int64_t at = p0;
        next.assign(1, 0);
        for (int l = 1; l <= top; l++) {
            if (rows_at[l] == 0) continue;
            if (held >= min_segment_entries) {
                segments.push_back(at);
                next.push_back(at);
                segs++;
                held = 0;
            }
            seg_of[l] = segs;
            held += entries_at[l];
            at += rows_at[l];
        }
        // A segment's rows in the sweep's order: the rows a row reads in its
        // own segment come before it.  Then the places in order, each with
        // where its entries begin.
        const int32_t* lv = levels.data();
        int64_t* nx = next.data();
        const int len = s1 - s0;
        for (int u = 0; u < len; u++)
            rows[nx[seg_of[lv[u]]]++] = step_of<D>(n, s0 + u);
        const int32_t* cn = counts.data();
        const int32_t* lw = lows.data();
        int64_t e = e0;
        for (int64_t p = p0; p < at; p++) {
            const int u = step_of<D>(n, rows[p]) - s0;
            ent[p] = e;
            e += cn[u];
            low[p] = lw[u];
        }
        if (!rrows) return;
        const int32_t* ot = others.data();
        int64_t r = r1;
        for (int64_t p = p0; p < at; p++) {
            const int i = rows[p];
            const int u = step_of<D>(n, i) - s0;
            const int64_t q = n - 1 - p;
            r -= ot[u];
            rrows[q] = i;
            rent[q] = r;
            rlow[q] = lw[u];
        }
    }
};

} // namespace

void LevelSchedule::place_blocks(const CompactMatrix& a, ServiceThreadVector* pool, Pass& pass,
                                 LevelSchedule* reversed) {
    // Where each block's places and entries begin (the blocks follow their numbers).
    const int n = a.n, B = pass.B, top = levels_;
    const Direction dir = dir_;
    std::vector<int64_t> base(B + 2, 0), entry_base(B + 2, 0);
    for (int b = 1; b <= B; b++) {
        int64_t e = 0, o = 0;
        for (int k = 1; k <= pass.chunks; k++) {
            e += pass.notes[k].entries[b];
            o += pass.notes[k].other[b];
        }
        base[b + 1] = base[b] + (pass.first[b + 1] - pass.first[b]);
        entry_base[b + 1] = entry_base[b] + e;
        other_entries_[b] = o;
    }
    ent_[n] = entry_base[B + 1];
    // The entries in the other direction from block b on (the reversed
    // schedule's places of block b end where its entries reach this).
    std::vector<int64_t> other_from(B + 2, 0);
    for (int b = B; b >= 1; b--)
        other_from[b] = other_from[b + 1] + other_entries_[b];
    // Rows by block, then segment, then in the sweep's order: a counting sort on
    // the segment in each block, each place with where its entries begin.
    // Segments: runs of consecutive non-empty levels of a block with at least
    // min_segment_entries entries (the block's last may hold fewer).  The
    // levels take their chunks' constants here.
    pass.segments.assign(B + 1, {});
    by_blocks(pool, B, [&](int b0, int b1) {
        BlockPlacer p{a,  level_.data(), seg_map_.data(), rows_.data(), ent_.data(), low_.data(), n,
                      top};
        if (reversed) {
            p.rrows = reversed->rows_.data();
            p.rent = reversed->ent_.data();
            p.rlow = reversed->low_.data();
        }
        for (int b = b0; b < b1; b++) {
            const int s0 = pass.first[b], s1 = pass.first[b + 1];
            if (s0 >= s1) continue;
            // The levels take their chunks' constants, piece by piece.
            for (int t = s0; t < s1;) {
                const int k = pass.chunk_of(t);
                const int end = int(std::min<int64_t>(s1, k * pass.size + 1));
                if (dir == forward)
                    p.count_levels<forward>(s0, t, end, pass.shift[k]);
                else
                    p.count_levels<backward>(s0, t, end, pass.shift[k]);
                t = end;
            }
            if (dir == forward)
                p.place<forward>(b, s0, s1, base[b], entry_base[b], other_from[b],
                                 pass.segments[b]);
            else
                p.place<backward>(b, s0, s1, base[b], entry_base[b], other_from[b],
                                  pass.segments[b]);
        }
    });
}

void LevelSchedule::block_dependencies(const CompactMatrix& a, ServiceThreadVector* pool,
                                       Pass& pass) {
    // Each segment waits for the segments of other blocks that hold rows it
    // reads (its own block runs in order); the blocks are independent.
    // need[(k - 1) (B + 1) + v]: the segments of block v that segment k of the
    // block waits for (0: none), from the rows that read another block.
    const int n = a.n, B = pass.B, top = levels_;
    const Direction dir = dir_;
    const int* fs = pass.first.data();
    const int32_t* level = level_.data();
    const int32_t* seg_map = seg_map_.data();
    pass.dep_first.assign(B + 1, {});
    pass.dep_block.assign(B + 1, {});
    pass.dep_count.assign(B + 1, {});
    by_blocks(pool, B, [&](int b0, int b1) {
        std::vector<int32_t> need;
        for (int b = b0; b < b1; b++) {
            const int64_t segments = block_seg_[b + 1] - block_seg_[b];
            need.assign(size_t(segments) * size_t(B + 1), 0);
            const int s0 = fs[b], s1 = fs[b + 1];
            const int32_t* seg_of = seg_map + size_t(b) * size_t(top + 1);
            for (int k = s0 < s1 ? pass.chunk_of(s0) : pass.chunks + 1;
                 k <= pass.chunks && 1 + (k - 1) * pass.size < s1; k++) {
                const std::vector<int32_t>& cross = pass.notes[k].cross;
                for (auto it = std::lower_bound(cross.begin(), cross.end(), s0);
                     it != cross.end() && *it < s1; ++it) {
                    const int i = step_row(dir, n, *it);
                    int32_t* at = need.data() + size_t(seg_of[level[i]] - 1) * size_t(B + 1);
                    rows_read(a, dir, i, [&](int c) {
                        const int tc = step_row(dir, n, c);
                        if (tc >= s0) return; // in the block
                        int v = b - 1;
                        while (fs[v] > tc)
                            v--;
                        at[v] = std::max(at[v],
                                         seg_map[size_t(v) * size_t(top + 1) + size_t(level[c])]);
                    });
                }
            }
            for (int64_t k = 0; k < segments; k++) {
                pass.dep_first[b].push_back((int64_t)pass.dep_block[b].size());
                const int32_t* at = need.data() + size_t(k) * size_t(B + 1);
                for (int v = 1; v <= B; v++)
                    if (at[v] > 0) {
                        pass.dep_block[b].push_back(v);
                        pass.dep_count[b].push_back(at[v]);
                    }
            }
        }
    });
}

double LevelSchedule::pipeline_speedup() const {
    // Each segment costs its entries and rows and a hand-over; it starts once
    // its block's previous segment and the segments it waits for are done
    // (theirs are blocks before its own), as if a worker were always free.
    const int64_t S = int64_t(seg_first_.size()) - 1;
    if (S <= 0) return 1;
    std::vector<int64_t> done(size_t(S), 0);
    int64_t total = 0, path = 0;
    for (int b = 1; b <= blocks_; b++) {
        int64_t at = 0;
        for (int64_t g = block_seg_[b]; g < block_seg_[b + 1]; g++) {
            for (int64_t d = dep_first_[g]; d < dep_first_[g + 1]; d++)
                at = std::max(at, done[size_t(block_seg_[dep_block_[d]] + dep_count_[d] - 1)]);
            const int64_t cost = ent_[seg_first_[g + 1]] - ent_[seg_first_[g]] +
                                 (seg_first_[g + 1] - seg_first_[g]) + segment_overhead;
            at += cost;
            total += cost;
            done[size_t(g)] = at;
        }
        path = std::max(path, at);
    }
    return double(total) / double(std::max(path, total / std::max(built_for_, 1)));
}

void LevelSchedule::finish(const CompactMatrix& a, ServiceThreadVector* pool, bool entries) {
    state_.reset(new Block[size_t(blocks_) + 1]);
    last_reader_.assign(size_t(blocks_) + 2, 0);
    for (int b = 1; b <= blocks_; b++) {
        last_reader_[b] = std::max(last_reader_[b], b);
        for (int64_t d = dep_first_[block_seg_[b]]; d < dep_first_[block_seg_[b + 1]]; d++)
            last_reader_[dep_block_[d]] = std::max(last_reader_[dep_block_[d]], b);
    }
    if (entries) load_entries(a, pool);
}

void LevelSchedule::build_reversed(const LevelSchedule& f, const CompactMatrix& a,
                                   ServiceThreadVector* pool, bool entries) {
    clear();
    if (!reverse_tables(f, a)) return;
    const int n = rows_count_, B = blocks_;
    ServiceThreadVector* on = pool && pool->count() > 1 ? pool : nullptr;
    // Block by block, each block's entries starting where f's build counted
    // them in this direction; a block whose count differs (a not of f's
    // pattern) moves the later blocks' entries.
    rows_.resize(n);
    ent_.resize(size_t(n) + 1);
    low_.resize(n);
    std::vector<int64_t> base(B + 2, 0), found(B + 2, 0);
    for (int b = 1; b <= B; b++)
        base[b + 1] = base[b] + (f.other_entries_.empty() ? 0 : f.other_entries_[B + 1 - b]);
    std::atomic<bool> differs{false};
    // Each worker takes the blocks of f it placed (block b here is f's B + 1 - b).
    by_blocks(on, B, [&](int b0, int b1) {
        for (int fb = b0; fb < b1; fb++) {
            const int b = B + 1 - fb;
            int64_t at = base[b];
            for (int64_t q = seg_first_[block_seg_[b]], q1 = seg_first_[block_seg_[b + 1]]; q < q1;
                 q++) {
                const int i = f.rows_[n - 1 - q];
                rows_[q] = i;
                low_[q] = int32_t(a.diag[i] - a.start[i]);
                ent_[q] = at;
                at += span(a, dir_, i).count;
            }
            found[b] = at - base[b];
            if (at != base[b + 1]) differs.store(true, std::memory_order_relaxed);
        }
    });
    if (differs.load()) {
        std::vector<int64_t> move(B + 2, 0);
        int64_t at = 0;
        for (int b = 1; b <= B; b++) {
            move[b] = at - base[b];
            at += found[b];
        }
        by_blocks(on, B, [&](int b0, int b1) {
            for (int b = b0; b < b1; b++)
                for (int64_t q = seg_first_[block_seg_[b]], q1 = seg_first_[block_seg_[b + 1]];
                     q < q1; q++)
                    ent_[q] += move[b];
        });
        base[B + 1] = at;
    }
    ent_[n] = base[B + 1];
    reverse_waits(f);
    finish(a, pool, entries);
}

bool LevelSchedule::reverse_tables(const LevelSchedule& f, const CompactMatrix& a) {
    dir_ = f.dir_ == forward ? backward : forward;
    built_for_ = f.built_for_;
    rows_count_ = f.rows_count_;
    levels_ = f.levels_;
    if (!f.parallel() || a.n != f.rows_count_) return false;
    const int n = rows_count_, B = f.blocks_;
    blocks_ = B;
    // Place q holds f's place n - 1 - q; block b is f's block B + 1 - b.
    const int64_t S = int64_t(f.seg_first_.size()) - 1;
    seg_first_.resize(size_t(S) + 1);
    for (int64_t h = 0; h <= S; h++)
        seg_first_[h] = n - f.seg_first_[S - h];
    block_seg_.assign(B + 2, 0);
    for (int b = 1; b <= B + 1; b++)
        block_seg_[b] = S - f.block_seg_[B + 2 - b];
    block_lo_.assign(B + 2, n + 1);
    block_hi_.assign(B + 2, 0);
    for (int b = 1; b <= B; b++) {
        block_lo_[b] = f.block_lo_[B + 1 - b];
        block_hi_[b] = f.block_hi_[B + 1 - b];
    }
    return true;
}

void LevelSchedule::reverse_waits(const LevelSchedule& f) {
    const int B = blocks_;
    const int64_t S = int64_t(seg_first_.size()) - 1;
    // f's segment j of block b waits for c segments of block v: reversed, each of
    // v's first c segments waits until b has run its segments from j on, that
    // is S_b - j of them in reverse.  For each pair (b, v) the least such j per
    // segment of v, found in one pass over b's segments as c grows.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> waits(static_cast<size_t>(S));
    std::vector<int32_t> reached(B + 1);
    for (int b = 1; b <= B; b++) {
        std::fill(reached.begin(), reached.end(), 0);
        const int64_t g0 = f.block_seg_[b], sb = f.block_seg_[b + 1] - g0;
        for (int64_t g = g0; g < g0 + sb; g++)
            for (int64_t d = f.dep_first_[g]; d < f.dep_first_[g + 1]; d++) {
                const int v = f.dep_block_[d], c = f.dep_count_[d];
                for (int k = reached[v]; k < c; k++) {
                    const int64_t h = S - 1 - (f.block_seg_[v] + k); // reversed segment
                    waits[h].push_back({int32_t(B + 1 - b), int32_t(sb - (g - g0))});
                }
                reached[v] = std::max(reached[v], c);
            }
    }
    dep_first_.reserve(size_t(S) + 1);
    for (int64_t h = 0; h < S; h++) {
        dep_first_.push_back(int64_t(dep_block_.size()));
        std::sort(waits[h].begin(), waits[h].end());
        for (const auto& w : waits[h]) {
            dep_block_.push_back(w.first);
            dep_count_.push_back(w.second);
        }
    }
    dep_first_.push_back(int64_t(dep_block_.size()));
}

void LevelSchedule::size_entries() {
    if (!parallel()) return;
    col_.resize(size_t(ent_[rows_count_]));
    val_.resize(size_t(ent_[rows_count_]));
}

bool LevelSchedule::load_entries(const CompactMatrix& a, ServiceThreadVector* pool,
                                 bool values_only) {
    if (!parallel()) return true;
    const int n = rows_count_;
    if (a.n != n) return false;
    col_.resize(size_t(ent_[n]));
    val_.resize(size_t(ent_[n]));
    // In execution order: each worker writes a run of the places.  A row of
    // another length than the schedule's makes the copy useless.
    std::atomic<bool> differs{false};
    pool_loop::run(pool && pool->count() > 1 ? pool : nullptr, n, "LevelSchedule::load_entries",
                   [&](int first, int last) {
                       bool bad = false;
                       for (int p = first - 1; p < last; p++) {
                           const int i = rows_[p];
                           const Span e = span(a, dir_, i);
                           const int64_t to = ent_[p], len = ent_[p + 1] - to;
                           if (e.count != len || a.diag[i] - a.start[i] != low_[p]) {
                               bad = true;
                               continue;
                           }
                           if (!values_only)
                               std::copy(a.col.data() + e.first, a.col.data() + e.first + len,
                                         col_.data() + to);
                           std::copy(a.val.data() + e.first, a.val.data() + e.first + len,
                                     val_.data() + to);
                       }
                       if (bad) differs.store(true, std::memory_order_relaxed);
                   });
    return !differs.load();
}

void LevelSchedule::start_run() const {
    for (int b = 0; b <= blocks_; b++) {
        state_[b].claimed.store(0, std::memory_order_relaxed);
        state_[b].finished.store(0, std::memory_order_relaxed);
        state_[b].sealed.store(0, std::memory_order_relaxed);
        state_[b].early.store(0, std::memory_order_relaxed);
    }
}

// Runs block b's next segment when no other worker is in the block and the
// segments it reads are done; false otherwise.
bool LevelSchedule::try_segment(const Job& job, int b) const {
    Block& blk = state_[b];
    int32_t k = blk.claimed.load(std::memory_order_acquire);
    const int64_t g = block_seg_[b] + k;
    if (g >= block_seg_[b + 1] || blk.finished.load(std::memory_order_acquire) != k) return false;
    for (int64_t d = dep_first_[g]; d < dep_first_[g + 1]; d++)
        if (state_[dep_block_[d]].finished.load(std::memory_order_acquire) < dep_count_[d])
            return false;
    if (!blk.claimed.compare_exchange_strong(k, k + 1, std::memory_order_acq_rel)) return false;
    job.call(*this, job.row, seg_first_[g], seg_first_[g + 1]);
    blk.finished.store(k + 1, std::memory_order_release);
    return true;
}

bool LevelSchedule::block_done(int b) const {
    return state_[b].finished.load(std::memory_order_acquire) == block_seg_[b + 1] - block_seg_[b];
}

bool LevelSchedule::try_seal(const Job& job) const {
    for (int b = 1; b <= blocks_; b++) {
        if (state_[b].sealed.load(std::memory_order_relaxed)) continue;
        bool due = true;
        for (int v = b; v <= last_reader_[b] && due; v++)
            due = block_done(v);
        if (!due) continue; // a later block needs this one or one before it
        if (state_[b].sealed.exchange(1, std::memory_order_acq_rel)) continue;
        job.seal_call(job.seal, b, true);
        return true;
    }
    for (int b = 1; b <= blocks_; b++) {
        if (state_[b].early.load(std::memory_order_relaxed) ||
            state_[b].early.exchange(1, std::memory_order_acq_rel))
            continue;
        job.seal_call(job.seal, b, false);
        return true;
    }
    return false;
}

int LevelSchedule::work(void* data, int, int, int worker, int) {
    const Job& job = *static_cast<const Job*>(data);
    const LevelSchedule& s = *job.s;
    const int W = s.built_for_, B = s.blocks_;
    std::atomic<int32_t>& failed = s.state_[0].claimed;
    try {
        for (unsigned idle = 0;;) {
            bool ran = false;
            for (int b = worker; b <= B; b += W)
                while (s.try_segment(job, b))
                    ran = true;
            if (ran) {
                idle = 0;
                continue;
            }
            // Nothing ready at home: a sealed call that is due, now and then.
            if (job.seal && ++idle % polls_before_sealing == 1 && s.try_seal(job)) {
                idle = 0;
                continue;
            }
            if (!job.seal) ++idle;
            // Now and then (the other blocks' counters are hot in their owners'
            // caches) see whether all is taken, and take a ready segment of
            // another block.
            if (idle % polls_before_taking == 0) {
                bool open = false;
                for (int b = 1; b <= B && !ran; b++) {
                    const Block& blk = s.state_[b];
                    if (blk.claimed.load(std::memory_order_relaxed) ==
                        s.block_seg_[b + 1] - s.block_seg_[b])
                        continue;
                    open = true;
                    ran = (b - worker) % W != 0 && s.try_segment(job, b);
                }
                if (failed.load(std::memory_order_relaxed)) return 0;
                if (!open) {
                    // Every segment is taken; the sealed calls left wait for
                    // the blocks still running.
                    if (!job.seal) break;
                    if (s.try_seal(job)) {
                        idle = 0;
                        continue;
                    }
                    bool all = true;
                    for (int b = 1; b <= B && all; b++)
                        all = s.state_[b].sealed.load(std::memory_order_relaxed) &&
                              s.state_[b].early.load(std::memory_order_relaxed);
                    if (all) break;
                }
            }
            if (ran)
                idle = 0;
            else if (idle < 4096)
                cpu_relax();
            else
                std::this_thread::yield(); // the awaited worker may lack a core
        }
    } catch (...) {
        // The others stop at their next wait; the pool rethrows this error.
        failed.store(1, std::memory_order_relaxed);
        throw;
    }
    return 0;
}
