// Relaxation sweeps: every live interior node of the filter's region, in
// number order, moved by the relaxer, until the RMS move in node scales is
// at most the tolerance (20 sweeps at most).
#include "meshtools/Relaxation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "mesh/CompMesh.h"
#include "meshtools/NodeRelaxer.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

constexpr int sweep_limit = 20;

bool relaxable(const CoreMesh& m, int n, int filter) {
    return (m.nodeflags.elem[n] & 1) && m.nodekind.elem[n] == 0 &&
           (filter == 0 || m.nbdid.elem[n] == filter);
}

// Moves node n; its squared move in units of its scale.
template <class Move, class Unit> double moved(CoreMesh& m, int n, Move& move, Unit& unit) {
    const DPoint3 old = m.pos.elem[n];
    move(n);
    const DPoint3& p = m.pos.elem[n];
    const double dx = p.x - old.x, dy = p.y - old.y, dz = p.z - old.z;
    const double u = unit(n);
    return (dx * dx + dy * dy + dz * dz) / (u * u);
}

// One relaxation run; move(n) relaxes node n, unit(n) is its scale for the measure.
template <class Move, class Unit>
void sweep_nodes(CoreMesh& m, double tolerance, int filter, Move move, Unit unit) {
    for (int sweep = 1; sweep <= sweep_limit; sweep++) {
        double sum = 0;
        int count = 0;
        for (int n = 1; n <= m.nnodes; n++) {
            if (!relaxable(m, n, filter)) continue;
            sum += moved(m, n, move, unit);
            ++count;
        }
        const double measure = count > 0 ? std::sqrt(sum / count) : 0;
        m.test_interrupt();
        if (measure <= tolerance) break;
    }
}

} // namespace

namespace {

// Loads asked for ahead of the moves: the cell list and position of the
// node after next, the positions of the next node's ring where the memo
// holds it, else the rows of its cells (its list came in a move ago).
inline void ahead(const CoreMesh& m, const GatherMemo& memo, int next, int after) {
    if (after > 0) {
        __builtin_prefetch(m.nodecells[after].elem + 1);
        __builtin_prefetch(m.pos.elem + after);
    }
    if (next > 0 && !memo.ask_ahead(m, next)) {
        const LVector& cells = m.nodecells[next];
        const int32_t* cl = cells.elem + 1;
        const int K = cells.length();
        const auto* rows = m.nodix.elem;
        const size_t width = size_t(m.nodix.cols);
        for (int j = 0; j < K; j++)
            if (cl[j] > 0) __builtin_prefetch(rows + size_t(cl[j] - 1) * width);
    }
}

// Sweeps at least this long go to the pool by levels.
constexpr int pooled_sweep = 2048;

// One sweep of relax3_around with the serial sweep's result on the pool.  A
// node reads the positions of the nodes it shares a cell with: those before
// it in the sweep must have moved, those after it not yet.  Level L holds the
// nodes whose earlier cell-sharing nodes all lie in lower levels, so the nodes
// of one level share no cell and move side by side.  moves[i] receives the
// squared move of active[i].
void pooled_sweep_moves(CompMesh& m, ServiceThreadVector& pool, const std::vector<int32_t>& active,
                        std::vector<double>& moves, const DVector* scales, double weight,
                        std::vector<std::unique_ptr<NodeRelaxer>>& relaxers, GatherMemo& memo,
                        std::vector<int32_t>& cell_level, std::vector<int32_t>& order) {
    const size_t N = active.size();
    cell_level.assign(size_t(m.ncells) + 1, 0);
    std::vector<int32_t> level(N), count;
    for (size_t i = 0; i < N; i++) {
        const LVector& cells = m.nodecells[active[i]];
        int32_t L = 0;
        for (int j = 1; j <= cells.length(); j++)
            if (cells.elem[j] > 0) L = std::max(L, cell_level[size_t(cells.elem[j])]);
        ++L;
        for (int j = 1; j <= cells.length(); j++)
            if (cells.elem[j] > 0) cell_level[size_t(cells.elem[j])] = L;
        level[i] = L;
        if (count.size() <= size_t(L)) count.resize(size_t(L) + 1, 0);
        ++count[size_t(L)];
    }
    // The active indices by level, ascending within each.
    std::vector<int32_t> start(count.size() + 1, 0);
    for (size_t L = 1; L < count.size(); L++)
        start[L + 1] = start[L] + count[L];
    order.resize(N);
    std::vector<int32_t> at(start.begin(), start.end() - 1);
    for (size_t i = 0; i < N; i++)
        order[size_t(at[size_t(level[i])]++)] = int32_t(i);
    moves.assign(N, 0);
    struct Job {
        CompMesh& m;
        const std::vector<int32_t>& active;
        const int32_t* items;
        std::vector<double>& moves;
        std::vector<std::unique_ptr<NodeRelaxer>>& relaxers;
        GatherMemo& memo;
        const DVector* scales;
        double weight;
    };
    auto body = [](void* data, int first, int last, int worker, int) {
        Job& job = *static_cast<Job*>(data);
        NodeRelaxer& relaxer = *job.relaxers[size_t(worker)];
        auto move = [&](int n) { relaxer.move3(n, job.scales, job.weight, &job.memo); };
        auto unit = [&](int n) { return job.weight * node_scale(job.scales, n); };
        for (int k = first; k <= last; k++) {
            const int32_t i = job.items[k - 1];
            ahead(job.m, job.memo, k < last ? job.active[size_t(job.items[k])] : 0,
                  k + 1 < last ? job.active[size_t(job.items[k + 1])] : 0);
            job.moves[size_t(i)] = moved(job.m, job.active[size_t(i)], move, unit);
        }
        return 0;
    };
    for (size_t L = 1; L < count.size(); L++) {
        Job job{m, active, order.data() + start[L], moves, relaxers, memo, scales, weight};
        const int items = count[L];
        if (items < 64)
            body(&job, 1, items, 0, 0);
        else
            pool.parallel_service(body, &job, items, "relax3_around");
    }
}

} // namespace

void relax3_around(CompMesh& m, const LVector& seeds, double tolerance, int filter, double weight,
                   ServiceThreadVector* pool) {
    TRACE_FN_HINT("relax3_around", m.owner_thread);
    NodeRelaxer relaxer(m, 4);
    const DVector* scales = m.nodescale.length() > 0 ? &m.nodescale : nullptr;
    // The cells and scales stay as they are through the run.
    GatherMemo memo(m.nnodes);
    auto move = [&](int n) { relaxer.move3(n, scales, weight, &memo); };
    auto unit = [&](int n) { return weight * node_scale(scales, n); };
    if (pool && pool->count() <= 1) pool = nullptr;
    // One relaxer per worker (slot 0 the calling thread's).
    std::vector<std::unique_ptr<NodeRelaxer>> relaxers;
    std::vector<int32_t> cell_level, order;
    std::vector<double> moves;
    // The nodes of a sweep, in number order, each once.
    std::vector<int32_t> active, next;
    std::vector<uint8_t> listed(size_t(m.nnodes) + 1, 0);
    // The node tables stay in place through the run: read through locals, not
    // again after each store of a byte of listed.
    const int nodes = m.nnodes;
    const auto* flags = m.nodeflags.elem;
    const auto* kinds = m.nodekind.elem;
    const auto* regions = m.nbdid.elem;
    uint8_t* const marks = listed.data();
    auto add = [&, nodes, flags, kinds, regions, marks](int n) {
        if (n < 1 || n > nodes || marks[n]) return;
        if (!(flags[n] & 1) || kinds[n] != 0 || (filter != 0 && regions[n] != filter)) return;
        marks[n] = 1;
        next.push_back(n);
    };
    for (int i = 1; i <= seeds.length(); i++)
        add(seeds.elem[i]);
    const double limit = 9 * tolerance * tolerance; // a move of three tolerances
    for (int sweep = 1; sweep <= sweep_limit && !next.empty(); sweep++) {
        active.swap(next);
        next.clear();
        std::sort(active.begin(), active.end());
        for (int32_t n : active)
            listed[size_t(n)] = 0;
        memo.reserve(m, active.data(), active.size());
        if (pool && active.size() >= size_t(pooled_sweep)) {
            if (relaxers.empty())
                for (int w = 0; w <= pool->count(); w++)
                    relaxers.push_back(std::make_unique<NodeRelaxer>(m, 4));
            pooled_sweep_moves(m, *pool, active, moves, scales, weight, relaxers, memo, cell_level,
                               order);
            // A node that moved on brings itself and the nodes of its cells into the next sweep.
            for (size_t i = 0; i < active.size(); i++) {
                if (moves[i] <= limit) continue;
                const int n = active[i];
                add(n);
                const LVector& cells = m.nodecells[n];
                for (int j = 1; j <= cells.length(); j++) {
                    if (cells.elem[j] <= 0) continue;
                    const int* row = m.nodix.row(cells.elem[j]);
                    for (int k = 0; k < 4; k++)
                        add(row[k]);
                }
            }
        } else {
            for (size_t i = 0; i < active.size(); i++) {
                const int n = active[i];
                ahead(m, memo, i + 1 < active.size() ? active[i + 1] : 0,
                      i + 2 < active.size() ? active[i + 2] : 0);
                if (moved(m, n, move, unit) <= limit) continue;
                // A node that moved on brings itself and its neighbours into the next sweep.
                add(n);
                const LVector& ring = relaxer.last_ring();
                for (int j = 1; j <= ring.length(); j++)
                    add(ring.elem[j]);
            }
        }
        m.test_interrupt();
    }
}

void CoreMesh::relax2(double tolerance, int filter, const DVector* scales) {
    TRACE_FN_HINT("CoreMesh::relax2", owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    NodeRelaxer relaxer(*this, 4);
    sweep_nodes(
        *this, tolerance, filter, [&](int n) { relaxer.move2(n, scales, 1); },
        [&](int n) { return node_scale(scales, n); });
    if (timing) fprintf(log_file(), "RELAX2 = %d MS\n", GlobalData::elapsed_ms(start));
}

void CompMesh::relax3(double tolerance, int filter, double weight) {
    TRACE_FN_HINT("CompMesh::relax3", owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    NodeRelaxer relaxer(*this, 4);
    const DVector* scales = nodescale.length() > 0 ? &nodescale : nullptr;
    sweep_nodes(
        *this, tolerance, filter, [&](int n) { relaxer.move3(n, scales, weight); },
        [&](int n) { return weight * node_scale(scales, n); });
    if (timing) fprintf(log_file(), "RELAX3 = %d MS\n", GlobalData::elapsed_ms(start));
}

void CompMesh::do_relax3(double tolerance, int method, int filter, double weight) {
    if (method == 6) relax3(tolerance, filter, weight);
}
