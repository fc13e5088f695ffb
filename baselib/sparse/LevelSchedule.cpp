#include "sparse/LevelSchedule.h"

#include <algorithm>
#include <thread>

#include "sparse/CompactMatrix.h"

namespace {

// Below this many rows per level and worker the waits cost more than the rows.
constexpr int min_rows_per_level = 16;
// Below this many entries a sweep is too short to pay for the pipeline's fill.
constexpr int64_t min_entries = 400000;
// Blocks of rows per worker.
constexpr int blocks_per_worker = 2;

} // namespace

void LevelSchedule::clear() {
    built_for_ = 0;
    levels_ = 0;
    rows_.clear();
    ent_.clear();
    low_.clear();
    col_.clear();
    val_.clear();
    seg_first_.clear();
    seg_level_.clear();
    worker_seg_.clear();
    dep_first_.clear();
    dep_worker_.clear();
    dep_level_.clear();
    progress_.reset();
}

void LevelSchedule::build(const CompactMatrix& a, Direction dir, int workers) {
    clear();
    dir_ = dir;
    built_for_ = std::max(workers, 1);
    const int n = a.n;
    const int W = built_for_;
    if (W <= 1 || n <= 0) return;
    const int32_t* col = a.col.data();
    // Levels in the sweep's order.
    std::vector<int32_t> level(size_t(n) + 1, 0);
    int top = 0;
    auto level_of = [&](int i) {
        int l = 0;
        if (dir == forward) {
            for (int64_t k = a.start[i], q = a.diag[i]; k < q; k++)
                l = std::max(l, level[col[k]]);
        } else {
            for (int64_t k = a.diag[i], e = a.start[i + 1]; k < e; k++)
                if (col[k] > i && col[k] <= n) l = std::max(l, level[col[k]]);
        }
        level[i] = l + 1;
        top = std::max(top, l + 1);
    };
    if (dir == forward)
        for (int i = 1; i <= n; i++)
            level_of(i);
    else
        for (int i = n; i >= 1; i--)
            level_of(i);
    levels_ = top;
    if ((long long)n < (long long)top * min_rows_per_level * W || a.entries() < min_entries)
        return; // serial pays better
    // Rows of each level in ascending order (counting sort).
    std::vector<int64_t> lstart(size_t(top) + 2, 0);
    for (int i = 1; i <= n; i++)
        lstart[level[i] + 1]++;
    for (int l = 1; l <= top; l++)
        lstart[l + 1] += lstart[l];
    std::vector<int32_t> by_level(n);
    {
        std::vector<int64_t> next(lstart.begin(), lstart.end());
        for (int i = 1; i <= n; i++)
            by_level[next[level[i]]++] = i;
    }
    // The rows are cut into B blocks of about equal entries, dealt to the
    // workers in turn (block b to worker (b - 1) % W + 1). Dependencies run
    // from block to block in the sweep's direction, so the blocks form a
    // pipeline; several short blocks per worker keep its fill short. Each
    // worker goes through its rows level by level; the rows of a block within
    // a level are a contiguous part of that level's rows.
    const int B = W * blocks_per_worker;
    std::vector<int32_t> first_row(B + 2, n + 1); // first row of block b
    first_row[1] = 1;
    {
        const int64_t total = a.entries() + n;
        int b = 1;
        for (int i = 1; i <= n && b < B; i++) {
            int64_t before = a.start[i] + (i - 1); // entries (and rows) before row i
            while (b < B && before * B >= total * b)
                first_row[++b] = i;
        }
        while (b < B)
            first_row[++b] = n + 1;
    }
    std::vector<int32_t> owner(size_t(n) + 1, 0);
    for (int b = 1; b <= B; b++)
        for (int i = first_row[b]; i < first_row[b + 1]; i++)
            owner[i] = (b - 1) % W + 1;
    // Position in level l's rows of the first row at or after row i.
    auto bound = [&](int l, int i) {
        const int32_t* r = by_level.data();
        return int64_t(std::lower_bound(r + lstart[l], r + lstart[l + 1], i) - r);
    };
    rows_.reserve(n);
    worker_seg_.assign(W + 2, 0);
    std::vector<int32_t> need(W + 1, 0);
    std::vector<int32_t> touched;
    for (int w = 1; w <= W; w++) {
        worker_seg_[w] = (int64_t)seg_level_.size();
        for (int l = 1; l <= top; l++) {
            size_t seg_rows = rows_.size();
            for (int blk = w; blk <= B; blk += W)
                for (int64_t p = bound(l, first_row[blk]), e = bound(l, first_row[blk + 1]); p < e;
                     p++)
                    rows_.push_back(by_level[p]);
            if (rows_.size() == seg_rows) continue;
            seg_first_.push_back((int64_t)seg_rows);
            seg_level_.push_back(l);
            dep_first_.push_back((int64_t)dep_worker_.size());
            for (size_t p = seg_rows; p < rows_.size(); p++) {
                int i = rows_[p];
                auto note = [&](int c) {
                    int v = owner[c];
                    if (v == w) return;
                    if (need[v] == 0) touched.push_back(v);
                    need[v] = std::max(need[v], level[c]);
                };
                if (dir == forward) {
                    for (int64_t k = a.start[i], q = a.diag[i]; k < q; k++)
                        note(col[k]);
                } else {
                    for (int64_t k = a.diag[i], e = a.start[i + 1]; k < e; k++)
                        if (col[k] > i && col[k] <= n) note(col[k]);
                }
            }
            std::sort(touched.begin(), touched.end());
            for (int v : touched) {
                dep_worker_.push_back(v);
                dep_level_.push_back(need[v]);
                need[v] = 0;
            }
            touched.clear();
        }
    }
    worker_seg_[W + 1] = (int64_t)seg_level_.size();
    // The entries in execution order.
    ent_.resize(rows_.size() + 1);
    low_.resize(rows_.size());
    int64_t count = 0;
    for (size_t p = 0; p < rows_.size(); p++) {
        int i = rows_[p];
        int64_t b = a.start[i], q = a.diag[i], e = a.start[i + 1];
        ent_[p] = count;
        low_[p] = int32_t(q - b);
        count += dir == forward ? q - b + (q < e) : e - q;
    }
    ent_[rows_.size()] = count;
    col_.resize(count);
    val_.resize(count);
    for (size_t p = 0; p < rows_.size(); p++) {
        int i = rows_[p];
        int64_t from = dir == forward ? a.start[i] : a.diag[i];
        int64_t len = ent_[p + 1] - ent_[p];
        std::copy(a.col.begin() + from, a.col.begin() + from + len, col_.begin() + ent_[p]);
        std::copy(a.val.begin() + from, a.val.begin() + from + len, val_.begin() + ent_[p]);
    }
    seg_first_.push_back((int64_t)rows_.size());
    dep_first_.push_back((int64_t)dep_worker_.size());
    progress_.reset(new Progress[W + 1]);
}

void LevelSchedule::reset_progress() const {
    for (int w = 0; w <= built_for_; w++)
        progress_[w].done.store(0, std::memory_order_relaxed);
}

int LevelSchedule::work(void* data, int, int, int worker, int) {
    const Job& job = *static_cast<const Job*>(data);
    const LevelSchedule& s = *job.s;
    Progress* progress = s.progress_.get();
    try {
        for (int64_t g = s.worker_seg_[worker]; g < s.worker_seg_[worker + 1]; g++) {
            for (int64_t k = s.dep_first_[g]; k < s.dep_first_[g + 1]; k++) {
                const std::atomic<int>& done = progress[s.dep_worker_[k]].done;
                const int want = s.dep_level_[k];
                for (unsigned spins = 0; done.load(std::memory_order_acquire) < want; spins++) {
                    if (progress[0].done.load(std::memory_order_relaxed)) return 0;
                    if (spins < 4096)
                        cpu_relax();
                    else
                        std::this_thread::yield(); // the awaited worker may lack a core
                }
            }
            job.call(s, job.row, s.seg_first_[g], s.seg_first_[g + 1]);
            progress[worker].done.store(s.seg_level_[g], std::memory_order_release);
        }
    } catch (...) {
        // The others stop at their next wait; the pool rethrows this error.
        progress[0].done.store(1, std::memory_order_relaxed);
        throw;
    }
    return 0;
}
