// Relaxation sweeps: every live interior node of the filter's region, in
// number order, moved by the relaxer, until the RMS move in node scales is
// at most the tolerance (20 sweeps at most).
#include "meshtools/Relaxation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mesh/CompMesh.h"
#include "meshtools/NodeRelaxer.h"
#include "runtime/RunSwitches.h"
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

void relax3_around(CompMesh& m, const LVector& seeds, double tolerance, int filter, double weight) {
    TRACE_FN_HINT("relax3_around", m.owner_thread);
    NodeRelaxer relaxer(m, 4);
    const DVector* scales = m.nodescale.length() > 0 ? &m.nodescale : nullptr;
    auto move = [&](int n) { relaxer.move3(n, scales, weight); };
    auto unit = [&](int n) { return weight * node_scale(scales, n); };
    // The nodes of a sweep, in number order, each once.
    std::vector<int32_t> active, next;
    std::vector<uint8_t> listed(size_t(m.nnodes) + 1, 0);
    auto add = [&](int n) {
        if (n < 1 || n > m.nnodes || listed[size_t(n)] || !relaxable(m, n, filter)) return;
        listed[size_t(n)] = 1;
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
        for (int32_t n : active) {
            if (moved(m, n, move, unit) <= limit) continue;
            // A node that moved on brings itself and its neighbours into the next sweep.
            add(n);
            const LVector& ring = relaxer.last_ring();
            for (int j = 1; j <= ring.length(); j++)
                add(ring.elem[j]);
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
