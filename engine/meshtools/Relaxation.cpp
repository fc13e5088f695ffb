// Relaxation sweeps: every live interior node of the filter's region, in
// number order, moved by the relaxer, until the RMS move in node scales is
// at most the tolerance (20 sweeps at most).
#include <cmath>
#include <cstdio>

#include "mesh/CompMesh.h"
#include "meshtools/NodeRelaxer.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

constexpr int sweep_limit = 20;

// One relaxation run; move(n) relaxes node n, unit(n) is its scale for the measure.
template <class Move, class Unit>
void sweep_nodes(CoreMesh& m, double tolerance, int filter, Move move, Unit unit) {
    for (int sweep = 1; sweep <= sweep_limit; sweep++) {
        double sum = 0;
        int count = 0;
        for (int n = 1; n <= m.nnodes; n++) {
            if (!(m.nodeflags.elem[n] & 1) || m.nodekind.elem[n] != 0) continue;
            if (filter != 0 && m.nbdid.elem[n] != filter) continue;
            const DPoint3 old = m.pos.elem[n];
            move(n);
            const DPoint3& p = m.pos.elem[n];
            const double dx = p.x - old.x, dy = p.y - old.y, dz = p.z - old.z;
            const double u = unit(n);
            sum += (dx * dx + dy * dy + dz * dz) / (u * u);
            ++count;
        }
        const double measure = count > 0 ? std::sqrt(sum / count) : 0;
        m.test_interrupt();
        if (measure <= tolerance) break;
    }
}

} // namespace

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
