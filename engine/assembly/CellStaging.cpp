#include "assembly/CellStaging.h"

#include <algorithm>
#include <atomic>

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

} // namespace

void CellPartition::plan(const CompMesh& mesh, ServiceThreadVector* p) {
    TRACE_FN("CellPartition::plan");
    pool = p;
    cells = mesh.ncells;
    chunks = cells <= 0 ? 0 : (cells - 1) / chunk + 1;
    workers = pool && pool->count() > 0 ? pool->count() : 1;
    if (workers <= 1) return;
    owner.resize(mesh.meshdof, std::max(owner.capacity(), mesh.meshdof));
    owner.fill(0);
    auto mark = [&](int first, int last, int worker, int) {
        LVector cofs;
        for (int c = first; c <= last; c++) {
            if (!mesh.is_live_cell(c)) continue;
            mesh.cell_coefficients(cofs, c);
            claim(owner, cofs, worker);
        }
    };
    run(mark, "plan_cells");
}

void CellPartition::run_chunks(int (*callback)(void*, int, int, int, int), void* data,
                               const char* name) {
    if (pool && pool->count() > 0)
        pool->parallel_service(callback, data, chunks, name);
    else
        callback(data, 1, chunks, 1, thread_number());
}

void merge_stages(MasterMatrix& mm, std::vector<RowStage>& stages) {
    TRACE_FN("merge_stages");
    size_t n = 0;
    for (const RowStage& s : stages)
        n += s.matrix.size();
    if (n > 0) {
        std::vector<StagedEntry> all;
        all.reserve(n);
        for (const RowStage& s : stages)
            all.insert(all.end(), s.matrix.begin(), s.matrix.end());
        // Stable: the contributions to one entry keep the order of the cells.
        std::stable_sort(all.begin(), all.end(), [](const StagedEntry& a, const StagedEntry& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        int hint = 0;
        for (size_t i = 0; i < all.size();) {
            const int r = all[i].row, c = all[i].column;
            double sum = all[i].value;
            size_t j = i + 1;
            for (; j < all.size() && all[j].row == r && all[j].column == c; j++)
                sum += all[j].value;
            if (i == 0 || all[i - 1].row != r) {
                hint = 0;
                mm.fresh_row(r);
            }
            hint = mm.Tmx.add_element(r, c, sum, hint);
            i = j;
        }
    }
    double* b = mm.rhs.data();
    for (const RowStage& s : stages)
        for (const StagedValue& x : s.vector)
            b[x.row] += x.value;
}
