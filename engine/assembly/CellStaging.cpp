#include "assembly/CellStaging.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "mesh/CompMesh.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Marks the coefficients of worker's cells: its own when no other worker's cell
// reached them before, -1 when one did.
void claim(LVector& owner, const LVector& cofs, int worker) {
    int32_t* o = owner.data();
    for (int i = 1; i <= cofs.length(); i++) {
        std::atomic_ref<int32_t> slot(o[cofs.data()[i]]);
        int32_t seen = slot.load(std::memory_order_relaxed);
        while (seen != worker && seen != -1) {
            if (seen == 0) {
                if (slot.compare_exchange_weak(seen, worker, std::memory_order_relaxed)) break;
                continue;
            }
            slot.store(-1, std::memory_order_relaxed);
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
    owner.reset();
    owners = nullptr;
    if (workers <= 1) return;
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
    auto mark = [&](int first, int last, int worker, int) {
        LVector cofs;
        for (int c = first; c <= last; c++) {
            if (!mesh.is_live_cell(c)) continue;
            mesh.cell_coefficients(cofs, c);
            claim(marks, cofs, worker);
        }
    };
    run(mark, "plan_cells");
    owners = owner->data();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.mesh = &mesh;
    cache.cells = cells;
    cache.coefficients = mesh.meshdof;
    cache.workers = workers;
    cache.owner = owner;
}

void CellPartition::run_chunks(int (*callback)(void*, int, int, int, int), void* data,
                               const char* name) {
    if (pool && pool->count() > 0)
        pool->parallel_service(callback, data, chunks, name);
    else
        callback(data, 1, chunks, 1, thread_number());
}

void sort_stage(RowStage& stage) {
    // Stable: the contributions to one entry keep the order of the cells.
    auto before = [](const StagedEntry& a, const StagedEntry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(stage.matrix.begin(), stage.matrix.end(), before))
        std::stable_sort(stage.matrix.begin(), stage.matrix.end(), before);
}

void merge_stages(MasterMatrix& mm, std::vector<RowStage>& stages) {
    TRACE_FN("merge_stages");
    // Each stage sorted by entry, then merged: the entries in ascending order,
    // each summing its contributions worker after worker.
    const size_t W = stages.size();
    std::vector<size_t> at(W, 0);
    for (RowStage& s : stages)
        sort_stage(s);
    int hint = 0, last_row = 0;
    for (;;) {
        int32_t r = 0, c = 0;
        bool any = false;
        for (size_t w = 0; w < W; w++) {
            if (at[w] == stages[w].matrix.size()) continue;
            const StagedEntry& e = stages[w].matrix[at[w]];
            if (!any || e.row < r || (e.row == r && e.column < c)) {
                r = e.row;
                c = e.column;
                any = true;
            }
        }
        if (!any) break;
        double sum = 0;
        bool first = true;
        for (size_t w = 0; w < W; w++) {
            const std::vector<StagedEntry>& m = stages[w].matrix;
            for (size_t& k = at[w]; k < m.size() && m[k].row == r && m[k].column == c; k++) {
                sum = first ? m[k].value : sum + m[k].value;
                first = false;
            }
        }
        if (r != last_row) {
            hint = 0;
            last_row = r;
            mm.fresh_row(r);
        }
        hint = mm.Tmx.add_element(r, c, sum, hint);
    }
    double* b = mm.rhs.data();
    for (const RowStage& s : stages)
        for (const StagedValue& x : s.vector)
            b[x.row] += x.value;
}
