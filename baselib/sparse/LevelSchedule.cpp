#include "sparse/LevelSchedule.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "runtime/PoolLoop.h"
#include "sparse/CompactMatrix.h"

namespace {

// Below this many rows per level and worker the waits cost more than the rows.
constexpr int min_rows_per_level = 16;
// Below this many entries a sweep is too short to pay for the pipeline's fill.
constexpr int64_t min_entries = 400000;
// Blocks of rows per worker: thin blocks give a segment more levels (its rows
// lie closer together in memory) and spread the pipeline over more blocks.
constexpr int blocks_per_worker = 4;
// Consecutive levels of a block share a segment until it holds this many
// entries: a wait and a hand-over per level cost more than a few small levels.
constexpr int64_t min_segment_entries = 4000;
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
    blocks_ = 0;
    rows_count_ = 0;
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

// f(b, step) on each worker for its blocks b, b + step, ... (its home blocks in
// the runs); on the calling thread for all blocks without a pool.
template <class F> void by_blocks(ServiceThreadVector* pool, F&& f) {
    if (!pool) {
        f(1, 1);
        return;
    }
    pool_loop::each_worker(*pool, "LevelSchedule::build", [&](int w) { f(w, pool->count()); });
}

// Step t (1..n) of the sweep in the direction and its row, one from the other.
inline int step_row(LevelSchedule::Direction dir, int n, int t) {
    return dir == LevelSchedule::forward ? t : n + 1 - t;
}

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

int LevelSchedule::levels_by_chunks(const CompactMatrix& a, ServiceThreadVector& pool) {
    // The steps cut into one chunk per worker.  Each worker finds its chunk's
    // levels from a window of the steps before it, taken as if they read
    // nothing before the window: a few bandwidths on, the levels of such
    // patterns as grids stand one constant above those found (the longest
    // paths into the chunk pass through the window), and the constant comes
    // from the level of the last step before the chunk, chunk after chunk.
    // Every level so guessed is then checked against its definition; from the
    // first step that fails, the levels are found step after step.
    const int n = a.n, P = pool.count();
    const int64_t size = (int64_t(n) + P - 1) / P;
    auto first_of = [&](int k) { return int(std::min<int64_t>(n + 1, 1 + (k - 1) * size)); };
    guess_.resize(size_t(n) + 1);
    int32_t* guess = guess_.data();
    int32_t* level = level_.data();
    const Direction dir = dir_;
    // Per chunk: the guess of the step before it (from its window), its highest
    // guess and the constant added to its guesses.
    std::vector<int32_t> before(P + 2, 0), highest(P + 2, 0), shift(P + 2, 0);
    pool_loop::each_worker(pool, "LevelSchedule::build", [&](int k) {
        const int t0 = first_of(k), t1 = first_of(k + 1); // steps t0 .. t1 - 1
        if (t0 >= t1) return;
        // The widest reach back of the chunk's first steps.
        int reach = 1;
        for (int t = t0; t < std::min(t1, t0 + window_probe); t++)
            rows_read(a, dir, step_row(dir, n, t), [&](int c) {
                const int back = t - step_row(dir, n, c); // step_row is its own inverse
                reach = std::max(reach, back);
            });
        const int from =
            k == 1 ? t0 : int(std::max<int64_t>(1, t0 - int64_t(window_reaches) * reach));
        // The window's guesses and the chunk's, by step from `from`.
        std::vector<int32_t> found(size_t(t1 - from));
        int32_t* at = found.data(); // step t at t - from
        for (int t = from; t < t1; t++) {
            int32_t l = 0;
            rows_read(a, dir, step_row(dir, n, t), [&](int c) {
                const int tc = step_row(dir, n, c);
                l = std::max(l, tc >= from ? at[tc - from] : 0);
            });
            at[t - from] = l + 1;
        }
        int32_t top = 0;
        for (int t = t0; t < t1; t++) {
            guess[step_row(dir, n, t)] = at[t - from];
            top = std::max(top, at[t - from]);
        }
        before[k] = from < t0 ? at[t0 - 1 - from] : 0;
        highest[k] = top;
    });
    int top = 0;
    for (int k = 1; k <= P; k++) {
        const int t0 = first_of(k);
        if (t0 >= first_of(k + 1)) break;
        shift[k] = k == 1 ? 0 : guess[step_row(dir, n, t0 - 1)] + shift[k - 1] - before[k];
        top = std::max(top, highest[k] + shift[k]);
    }
    // The check, by steps: each level the guess plus its chunk's constant, and
    // one above the highest level of the rows it reads.
    std::atomic<int> failed{n + 1};
    pool_loop::run(&pool, n, "LevelSchedule::build", [&](int first, int last) {
        int k = int((first - 1) / size) + 1;
        for (int t = first; t <= last; t++) {
            while (t >= first_of(k + 1))
                k++;
            const int i = step_row(dir, n, t);
            const int t0 = first_of(k), t00 = k > 1 ? first_of(k - 1) : 1;
            int32_t l = 0;
            rows_read(a, dir, i, [&](int c) {
                const int tc = step_row(dir, n, c);
                const int kc = tc >= t0 ? k : tc >= t00 ? k - 1 : int((tc - 1) / size) + 1;
                l = std::max(l, guess[c] + shift[kc]);
            });
            level[i] = guess[i] + shift[k];
            if (level[i] != l + 1) {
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
    // those before it).
    top = 0;
    for (int t = 1; t < from; t++)
        top = std::max(top, level[step_row(dir, n, t)]);
    return serial_levels(a, from, top);
}

void LevelSchedule::build(const CompactMatrix& a, Direction dir, int workers,
                          ServiceThreadVector* pool, bool entries) {
    clear();
    dir_ = dir;
    built_for_ = std::max(workers, 1);
    const int n = a.n;
    rows_count_ = n;
    const int W = built_for_;
    if (W <= 1 || n <= 0) return;
    // Levels in the sweep's order.
    // Working arrays, kept between builds.
    level_.resize(size_t(n) + 1);
    level_[0] = 0;
    ServiceThreadVector* on = pool && pool->count() > 1 ? pool : nullptr;
    const int top = on && n >= min_chunked_rows ? levels_by_chunks(a, *on) : serial_levels(a, 1, 0);
    const int32_t* level = level_.data();
    levels_ = top;
    if ((long long)n < (long long)top * min_rows_per_level * W || a.entries() < min_entries)
        return; // serial pays better
    // B blocks of consecutive rows with about equal entries, numbered in the
    // sweep's direction; dependencies run from block to block in that
    // direction, so the blocks form a pipeline.  Row i goes to block
    // min(B, 1 + (entries and rows before row i) B / total).
    const int B = W * blocks_per_worker;
    blocks_ = B;
    block_of_.resize(size_t(n) + 1);
    int32_t* block_of = block_of_.data();
    const int64_t total = a.entries() + n;
    auto block = [&](int i) {
        const int64_t before = a.start[i] + (i - 1);
        const int b = int(std::min<int64_t>(B, 1 + before * B / total));
        return dir == forward ? b : B + 1 - b;
    };
    // The rows of block b (consecutive): lo[b] .. hi[b] (an empty block n + 1 ..
    // 0), set where the block changes from one row to the next; then where its
    // places begin (the blocks' places follow the block numbers).
    std::vector<int> lo(B + 2, n + 1), hi(B + 2, 0);
    // The entries the sweep reads in each block, summed over the parts.
    std::unique_ptr<std::atomic<int64_t>[]> block_entries(new std::atomic<int64_t>[B + 2]);
    for (int b = 0; b <= B + 1; b++)
        block_entries[b].store(0, std::memory_order_relaxed);
    pool_loop::run(on, n, "LevelSchedule::build", [&](int first, int last) {
        int before = first > 1 ? block(first - 1) : 0;
        int64_t held = 0;
        for (int i = first; i <= last; i++) {
            const int b = block(i);
            block_of[i] = b;
            if (b != before) {
                lo[b] = i;
                if (before) {
                    hi[before] = i - 1;
                    block_entries[before].fetch_add(held, std::memory_order_relaxed);
                }
                before = b;
                held = 0;
            }
            held += span(a, dir, i).count;
        }
        block_entries[before].fetch_add(held, std::memory_order_relaxed);
        if (last == n) hi[before] = n;
    });
    block_lo_.assign(lo.begin(), lo.end());
    block_hi_.assign(hi.begin(), hi.end());
    // Where each block's places and entries begin (the blocks follow their numbers).
    std::vector<int64_t> base(B + 2, 0), entry_base(B + 2, 0);
    for (int b = 1; b <= B; b++) {
        base[b + 1] = base[b] + std::max(0, hi[b] - lo[b] + 1);
        entry_base[b + 1] = entry_base[b] + block_entries[b].load(std::memory_order_relaxed);
    }
    // Rows by block, then segment, then in the sweep's order: a counting sort on
    // the segment in each block, each place with where its entries begin.
    rows_.resize(n);
    ent_.resize(size_t(n) + 1);
    low_.resize(n);
    // Segments: runs of consecutive non-empty levels of a block with at least
    // min_segment_entries entries (the block's last may hold fewer);
    // seg_in_block[i] is the number of segments of row i's block up to and
    // including row i's.
    seg_in_block_.resize(size_t(n) + 1);
    int32_t* seg_in_block = seg_in_block_.data();
    std::vector<std::vector<int64_t>> segments(B + 1);
    by_blocks(on, [&](int b0, int step) {
        // Per level of the block: its rows and entries, and its segment.
        std::vector<int32_t> rows_at(size_t(top) + 1), seg_of(size_t(top) + 1);
        std::vector<int64_t> entries_at(size_t(top) + 1), next;
        for (int b = b0; b <= B; b += step) {
            std::fill(rows_at.begin(), rows_at.end(), 0);
            std::fill(entries_at.begin(), entries_at.end(), 0);
            for (int i = lo[b]; i <= hi[b]; i++) {
                rows_at[level[i]]++;
                entries_at[level[i]] += span(a, dir, i).count;
            }
            int32_t count = 0;
            int64_t held = min_segment_entries; // entries of the open segment
            int64_t at = base[b];
            next.assign(1, 0);
            for (int l = 1; l <= top; l++) {
                if (rows_at[l] == 0) continue;
                if (held >= min_segment_entries) {
                    segments[b].push_back(at);
                    next.push_back(at);
                    count++;
                    held = 0;
                }
                seg_of[l] = count;
                held += entries_at[l];
                at += rows_at[l];
            }
            // A segment's rows in the sweep's order: the rows a row reads in
            // its own segment come before it.
            auto place = [&](int i) {
                const int32_t k = seg_of[level[i]];
                rows_[next[k]++] = i;
                seg_in_block[i] = k;
            };
            if (dir == forward)
                for (int i = lo[b]; i <= hi[b]; i++)
                    place(i);
            else
                for (int i = hi[b]; i >= lo[b]; i--)
                    place(i);
            // Then the places in order, each with where its entries begin.
            int64_t entry = entry_base[b];
            for (int64_t p = base[b]; p < base[b + 1]; p++) {
                const int i = rows_[p];
                ent_[p] = entry;
                entry += span(a, dir, i).count;
                low_[p] = int32_t(a.diag[i] - a.start[i]);
            }
        }
    });
    block_seg_.assign(B + 2, 0);
    for (int b = 1; b <= B; b++) {
        block_seg_[b] = (int64_t)seg_first_.size();
        seg_first_.insert(seg_first_.end(), segments[b].begin(), segments[b].end());
    }
    block_seg_[B + 1] = (int64_t)seg_first_.size();
    const int64_t S = (int64_t)seg_first_.size();
    seg_first_.push_back(n);
    // Each segment waits for the segments of other blocks that hold rows it
    // reads (its own block runs in order); the blocks are independent.
    std::vector<std::vector<int64_t>> first(B + 1);
    std::vector<std::vector<int32_t>> dblock(B + 1), dcount(B + 1);
    by_blocks(on, [&](int b0, int step) {
        std::vector<int32_t> need;
        for (int b = b0; b <= B; b += step)
            segment_dependencies(a, b, lo[b], hi[b], block_of, seg_in_block, need, first[b],
                                 dblock[b], dcount[b]);
    });
    dep_first_.reserve(size_t(S) + 1);
    for (int b = 1; b <= B; b++) {
        const int64_t at = (int64_t)dep_block_.size();
        for (int64_t f : first[b])
            dep_first_.push_back(at + f);
        dep_block_.insert(dep_block_.end(), dblock[b].begin(), dblock[b].end());
        dep_count_.insert(dep_count_.end(), dcount[b].begin(), dcount[b].end());
    }
    dep_first_.push_back((int64_t)dep_block_.size());
    ent_[n] = entry_base[B + 1];
    finish(a, pool, entries);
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

void LevelSchedule::segment_dependencies(const CompactMatrix& a, int b, int lo, int hi,
                                         const int32_t* block_of, const int32_t* seg_in_block,
                                         std::vector<int32_t>& need, std::vector<int64_t>& first,
                                         std::vector<int32_t>& blocks,
                                         std::vector<int32_t>& counts) const {
    // need[(k - 1) (B + 1) + v]: the segments of block v that segment k of the
    // block waits for (0: none), from its rows in row order.
    const int B = blocks_;
    const int64_t segments = block_seg_[b + 1] - block_seg_[b];
    need.assign(size_t(segments) * size_t(B + 1), 0);
    if (segments > 0)
        for (int i = lo; i <= hi; i++) {
            int32_t* at = need.data() + size_t(seg_in_block[i] - 1) * size_t(B + 1);
            rows_read(a, dir_, i, [&](int c) {
                const int v = block_of[c];
                if (v != b) at[v] = std::max(at[v], seg_in_block[c]);
            });
        }
    for (int64_t k = 0; k < segments; k++) {
        first.push_back((int64_t)blocks.size());
        const int32_t* at = need.data() + size_t(k) * size_t(B + 1);
        for (int v = 1; v <= B; v++)
            if (at[v] > 0) {
                blocks.push_back(v);
                counts.push_back(at[v]);
            }
    }
}

void LevelSchedule::build_reversed(const LevelSchedule& f, const CompactMatrix& a,
                                   ServiceThreadVector* pool, bool entries) {
    clear();
    dir_ = f.dir_ == forward ? backward : forward;
    built_for_ = f.built_for_;
    rows_count_ = f.rows_count_;
    levels_ = f.levels_;
    if (!f.parallel() || a.n != f.rows_count_) return;
    const int n = rows_count_, B = f.blocks_;
    blocks_ = B;
    ServiceThreadVector* on = pool && pool->count() > 1 ? pool : nullptr;
    // Place q holds f's place n - 1 - q; block b is f's block B + 1 - b.
    rows_.resize(n);
    ent_.resize(size_t(n) + 1);
    low_.resize(n);
    // By parts of the places, each part's entries summed, then their offsets.
    const int P = on ? on->count() : 1;
    const int64_t size = (int64_t(n) + P - 1) / P;
    std::vector<int64_t> part_entries(P + 2, 0);
    auto by_parts = [&](auto&& part) {
        auto one = [&](int k) {
            part(k, int((k - 1) * size), int(std::min<int64_t>(n, k * size)));
        };
        if (on)
            pool_loop::each_worker(*on, "LevelSchedule::build", one);
        else
            for (int k = 1; k <= P; k++)
                one(k);
    };
    by_parts([&](int k, int q0, int q1) {
        int64_t count = 0;
        for (int q = q0; q < q1; q++) {
            const int i = f.rows_[n - 1 - q];
            rows_[q] = i;
            low_[q] = int32_t(a.diag[i] - a.start[i]);
            const int64_t c = span(a, dir_, i).count;
            ent_[q] = c;
            count += c;
        }
        part_entries[k + 1] = count;
    });
    for (int k = 1; k <= P; k++)
        part_entries[k + 1] += part_entries[k];
    by_parts([&](int k, int q0, int q1) {
        int64_t at = part_entries[k];
        for (int q = q0; q < q1; q++) {
            const int64_t c = ent_[q];
            ent_[q] = at;
            at += c;
        }
    });
    ent_[n] = part_entries[P + 1];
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
    finish(a, pool, entries);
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
