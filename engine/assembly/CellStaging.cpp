#include "assembly/CellStaging.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

#include "mesh/CompMesh.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Marks the coefficients of a part's cells: the part's when no other part's
// cell reached them before, else minus the lowest part that reaches them.
void claim(LVector& owner, const LVector& cofs, int part) {
    int32_t* o = owner.data();
    for (int i = 1; i <= cofs.length(); i++) {
        std::atomic_ref<int32_t> slot(o[cofs.data()[i]]);
        int32_t seen = slot.load(std::memory_order_relaxed);
        for (;;) {
            const int32_t lowest = seen > 0 ? seen : -seen;
            const int32_t mark = seen == 0      ? part
                                 : seen == part ? part
                                                : -std::min(lowest, (int32_t)part);
            if (mark == seen || slot.compare_exchange_weak(seen, mark, std::memory_order_relaxed))
                break;
        }
    }
}

// The last plan's owners, for plans that may reuse them.
struct PlanCache {
    std::mutex lock;
    const CompMesh* mesh = nullptr;
    int cells = 0, coefficients = 0, workers = 0;
    std::shared_ptr<LVector> owner;
};

PlanCache& plan_cache() {
    static PlanCache cache;
    return cache;
}

} // namespace

void CellPartition::plan(const CompMesh& mesh, ServiceThreadVector* p, bool reuse) {
    TRACE_FN("CellPartition::plan");
    pool = p;
    cells = mesh.ncells;
    chunks = cells <= 0 ? 0 : (cells - 1) / chunk + 1;
    workers = pool && pool->count() > 0 ? pool->count() : 1;
    parts = workers <= 1 ? 1 : std::max(1, std::min(chunks, workers * parts_per_worker));
    owner.reset();
    owners = nullptr;
    if (parts <= 1) return;
    PlanCache& cache = plan_cache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        const bool same = cache.owner && cache.mesh == &mesh && cache.cells == cells &&
                          cache.coefficients == mesh.meshdof && cache.workers == workers;
        if (reuse && same) {
            owner = cache.owner;
            owners = owner->data();
            return;
        }
        // The cached rows again when no other plan holds them.
        if (cache.owner && cache.owner.use_count() == 1) owner = std::move(cache.owner);
        cache.owner.reset();
        cache.mesh = nullptr;
    }
    if (!owner) owner = std::make_shared<LVector>();
    owner->resize(mesh.meshdof, std::max(owner->capacity(), mesh.meshdof));
    owner->fill(0);
    LVector& marks = *owner;
    auto mark = [&](int first, int last, int part, int) {
        LVector cofs;
        for (int c = first; c <= last; c++) {
            if (!mesh.is_live_cell(c)) continue;
            mesh.cell_coefficients(cofs, c);
            claim(marks, cofs, part);
        }
        return true;
    };
    std::function<void(int)> later = std::move(tail);
    tail = nullptr;
    run(mark, "plan_cells");
    tail = std::move(later);
    owners = owner->data();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.mesh = &mesh;
    cache.cells = cells;
    cache.coefficients = mesh.meshdof;
    cache.workers = workers;
    cache.owner = owner;
}

void CellPartition::run_parts(int (*callback)(void*, int, int, int, int), void* data,
                              const char* name) {
    // Each worker takes parts until none is left.
    if (pool && pool->count() > 0)
        pool->parallel_service(callback, data, pool->count(), name);
    else
        callback(data, 1, parts, 1, thread_number());
}

void sort_stage(RowStage& stage) {
    // Stable: the contributions to one entry keep the order of the cells.
    auto before = [](const StagedEntry& a, const StagedEntry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(stage.matrix.begin(), stage.matrix.end(), before))
        std::stable_sort(stage.matrix.begin(), stage.matrix.end(), before);
    stage.sorted = true;
}

namespace {

// The staged entries of rows below limit from positions at on (each stage's),
// added into the matrix: the entries in ascending order, each taking its
// contributions one by one, part after part (after those the lowest part of a
// shared row added at once).  Row by row: a row is mostly staged by one or two
// parts, whose entries are merged by column.
void merge_rows(MasterMatrix& mm, const std::vector<RowStage>& stages, std::vector<size_t> at,
                int32_t limit) {
    std::vector<size_t> active, with, end;
    for (size_t w = 0; w < stages.size(); w++)
        if (at[w] < stages[w].matrix.size() && stages[w].matrix[at[w]].row < limit)
            active.push_back(w);
    while (!active.empty()) {
        // The lowest row left and the stages that hold it, each to the row's end.
        int32_t r = INT32_MAX;
        for (size_t w : active)
            r = std::min(r, stages[w].matrix[at[w]].row);
        with.clear();
        end.clear();
        for (size_t w : active) {
            const std::vector<StagedEntry>& m = stages[w].matrix;
            if (m[at[w]].row != r) continue;
            size_t k = at[w];
            while (k < m.size() && m[k].row == r)
                k++;
            with.push_back(w);
            end.push_back(k);
        }
        mm.fresh_row(r);
        int hint = 0;
        for (;;) {
            int32_t c = INT32_MAX;
            for (size_t i = 0; i < with.size(); i++)
                if (at[with[i]] < end[i])
                    c = std::min(c, stages[with[i]].matrix[at[with[i]]].column);
            if (c == INT32_MAX) break;
            for (size_t i = 0; i < with.size(); i++) {
                const std::vector<StagedEntry>& m = stages[with[i]].matrix;
                for (size_t& k = at[with[i]]; k < end[i] && m[k].column == c; k++)
                    hint = mm.Tmx.add_element(r, c, m[k].value, hint);
            }
        }
        // The stages done with the rows below limit leave.
        size_t kept = 0;
        for (size_t w : active)
            if (at[w] < stages[w].matrix.size() && stages[w].matrix[at[w]].row < limit)
                active[kept++] = w;
        active.resize(kept);
    }
}

} // namespace

void merge_stages(MasterMatrix& mm, std::vector<RowStage>& stages, ServiceThreadVector* pool) {
    TRACE_FN("merge_stages");
    // Each stage sorted by entry, then merged in parts of whole rows (on the
    // pool when there are enough entries), split where the staged entries of
    // all stages together fall into about equal shares.
    const size_t W = stages.size();
    size_t total = 0;
    for (size_t w = 0; w < W; w++) {
        if (!stages[w].sorted) sort_stage(stages[w]);
        total += stages[w].matrix.size();
    }
    // One part per worker but one: the pool hands each its own then.
    const int parts =
        pool && pool->count() > 2 && total >= 4096 ? std::min(pool->count() - 1, 64) : 1;
    std::vector<int32_t> limits((size_t)parts + 1, INT32_MAX);
    limits[0] = 0;
    if (parts > 1) {
        // The rows of every step-th entry of each stage, in order.
        const size_t step = std::max<size_t>(1, total / ((size_t)parts * 64));
        std::vector<int32_t> sample;
        for (const RowStage& s : stages)
            for (size_t k = 0; k < s.matrix.size(); k += step)
                sample.push_back(s.matrix[k].row);
        std::sort(sample.begin(), sample.end());
        for (int p = 1; p < parts; p++)
            limits[(size_t)p] = sample[sample.size() * (size_t)p / (size_t)parts];
    }
    auto part = [&](int p0, int p1) {
        for (int p = p0; p <= p1; p++) {
            const int32_t from = limits[(size_t)p - 1], to = limits[(size_t)p];
            if (from >= to) continue;
            std::vector<size_t> at(W);
            for (size_t w = 0; w < W; w++) {
                const std::vector<StagedEntry>& m = stages[w].matrix;
                at[w] = (size_t)(std::lower_bound(m.begin(), m.end(), from,
                                                  [](const StagedEntry& e, int32_t row) {
                                                      return e.row < row;
                                                  }) -
                                 m.begin());
            }
            merge_rows(mm, stages, std::move(at), to);
        }
    };
    pool_loop::run(parts > 1 ? pool : nullptr, parts, "merge_stages", part, 1);
    double* b = mm.rhs.data();
    for (const RowStage& s : stages)
        for (const StagedValue& x : s.vector)
            b[x.row] += x.value;
}
