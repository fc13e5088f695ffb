// Repairs of a tetrahedral mesh by edge removal: flat cells lose their
// longest leg off the domain faces, over-long legs at interior nodes go.
#include <cmath>
#include <cstdio>
#include <vector>

#include "containers/PointOps.h"
#include "math/Geometry.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

using namespace point_ops;

namespace {

// A lower bound of the distance of the segments p0-p1 and q0-q1: that of their
// lines, 0 when they are near parallel (where its rounding grows).
double line_distance(const DPoint3& p0, const DPoint3& p1, const DPoint3& q0, const DPoint3& q1) {
    const DPoint3 u = sub(p1, p0), v = sub(q1, q0);
    const DPoint3 n = cross(u, v);
    const double nn = norm(n);
    if (!(nn > 1e-3 * norm(u) * norm(v))) return 0;
    return std::fabs(dot(sub(q0, p0), n)) / nn;
}

} // namespace

int CompMesh::scan_flat_cells(int region) {
    TRACE_FN_HINT("CompMesh::scan_flat_cells", owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    int total = 0, processed = 0;
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c) || (region && cellreg.elem[c] != region)) continue;
        if (processed++ % 4096 == 0) test_interrupt();
        int ends[7][2];
        double length[7];
        int face[7];
        int shortest = 1;
        double longest = 0;
        const int32_t* row = nodix.row(c);
        for (int k = 1; k <= 6; k++) {
            ends[k][0] = row[tet_leg_nodes[k][0] - 1];
            ends[k][1] = row[tet_leg_nodes[k][1] - 1];
            length[k] = dist(pos.elem[ends[k][0]], pos.elem[ends[k][1]]);
            if (length[k] < length[shortest]) shortest = k;
            // As fmax: a length that is not a number leaves the longest.
            if (length[k] > longest) longest = length[k];
        }
        if (!(tet_cell_volume(c) < 0)) {
            // Flat when two opposite legs come close; the distance of their
            // lines (a margin above rounding) spares most segment distances.
            const double limit = 0.4 * length[shortest], margin = 1e-9 * longest;
            bool close = false;
            for (int k = 1; k <= 3 && !close; k++) {
                const DPoint3 &p0 = pos.elem[ends[k][0]], &p1 = pos.elem[ends[k][1]],
                              &q0 = pos.elem[ends[k + 3][0]], &q1 = pos.elem[ends[k + 3][1]];
                if (line_distance(p0, p1, q0, q1) > limit + margin) continue;
                close = segment_distance3(p0, p1, q0, q1) < limit;
            }
            if (!close) continue;
        }
        for (int k = 1; k <= 6; k++)
            face[k] = side_face(ends[k][0], ends[k][1]);
        for (int attempt = 1; attempt <= 6; attempt++) {
            int best = 0;
            for (int k = 1; k <= 6; k++)
                if (face[k] == 0 && (best == 0 || length[k] > length[best])) best = k;
            if (best == 0) continue;
            if (CoreRefine::remove_leg(*this, ends[best][0], ends[best][1], 2.0, 0.2)) {
                ++total;
                break;
            }
            length[best] *= 0.01;
        }
    }
    if (timing)
        fprintf(log_file(), "Timing: Scan_Flat_Cells ms=%d\n", GlobalData::elapsed_ms(start));
    return total;
}

int CompMesh::scan_legs_3d(double x, int selector) {
    TRACE_FN_HINT("CompMesh::scan_legs_3d", owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    int total = 0;
    LVector around;
    around.name = "around";
    std::vector<int32_t> met;
    for (int i = 1; i <= nnodes; i++) {
        if (i % 4096 == 0) test_interrupt();
        if (!is_live_node(i) || nodekind.elem[i] != 0) continue;
        if (selector != 0 && nbdid.elem[i] != selector) continue;
        node_neighbours(around, i, &met);
        double largest = 0;
        int other = 0;
        for (int j = 1; j <= around.length(); j++) {
            const int k = around.elem[j];
            const double d = dist(pos.elem[i], pos.elem[k]);
            const double e = d * d / (nodescale.elem[i] * nodescale.elem[k]);
            // Legs on a domain face never go; asked only of a leg that would lead.
            if (e > largest && side_face(i, k) == 0) {
                largest = e;
                other = k;
            }
        }
        if (other && largest > x * x && CoreRefine::remove_leg(*this, i, other, x, 0.2)) ++total;
    }
    if (timing)
        fprintf(log_file(), "Timing: SCAN_LEGS3 TIME = %d MS\n", GlobalData::elapsed_ms(start));
    return total;
}
