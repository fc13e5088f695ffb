// Shape measures of tetrahedra of the computational mesh: the Jacobian of a
// curved cell's map at its vertices and the distortion ratios built on it,
// the collapse of a short leg into its boundary end, and the error of a list
// that names a dead cell.
#include <algorithm>
#include <cstdio>

#include "containers/PointOps.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

using namespace point_ops;

namespace {

double det3(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    return dot(a, cross(b, c));
}

// The local leg joining vertices i and j (1-based), 0 for i = j.
int leg_of(int i, int j) {
    for (int k = 1; k <= 6; k++)
        if ((tet_leg_nodes[k][0] == i && tet_leg_nodes[k][1] == j) ||
            (tet_leg_nodes[k][0] == j && tet_leg_nodes[k][1] == i))
            return k;
    return 0;
}

} // namespace

double CompMesh::nodal_jacobian(int c, int k) const {
    DPoint3 P[5];
    for (int i = 1; i <= 4; i++)
        P[i] = pos.elem[nodix(c, i)];
    // The bulge of the leg joining vertices i and j (zero for a straight or a
    // missing leg).
    auto b = [&](int i, int j) -> DPoint3 {
        if (k == 0 || !validlegs || legix.rows < c) return {0, 0, 0};
        const int l = legix(c, leg_of(i, j));
        if (l < 1 || l > bulge.length()) return {0, 0, 0};
        return bulge.elem[l];
    };
    DPoint3 d[4];
    for (int j = 1; j <= 3; j++) {
        DPoint3 v = sub(P[j], P[4]);
        if (k == 4)
            v = add(v, mul(b(j, 4), 4));
        else if (k == j)
            v = sub(v, mul(b(k, 4), 4));
        else if (k >= 1)
            v = add(v, mul(sub(b(k, j), b(k, 4)), 4));
        d[j] = v;
    }
    return -det3(d[1], d[2], d[3]);
}

double CompMesh::jacobian_ratio(int c) {
    if (!(cellflags.elem[c] & mesh_flag::curved)) return 1;
    const double J0 = nodal_jacobian(c, 0);
    double m = 1e300;
    for (int k = 1; k <= dim + 1; k++)
        m = std::min(m, nodal_jacobian(c, k));
    return m > 0 ? J0 / m : 100;
}

bool CompMesh::max_jacobian_ratio(const LVector& cells, double& ratio) {
    ratio = 1;
    bool curved_met = false;
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (c < 1 || c > ncells || !(cellflags.elem[c] & mesh_flag::curved)) continue;
        curved_met = true;
        ratio = std::max(ratio, jacobian_ratio(c));
    }
    return curved_met;
}

double CompMesh::leg_jacobian_ratio(int a, int b, int L) {
    double ratio = 1;
    if (L < 1 || L > legcells.length()) return ratio;
    const LVector& cells = legcells[L];
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (!(cellflags.elem[c] & mesh_flag::curved)) continue;
        const double m =
            std::min(nodal_jacobian(c, which_node(c, a)), nodal_jacobian(c, which_node(c, b)));
        if (m > 0)
            ratio = std::max(ratio, nodal_jacobian(c, 0) / m);
        else
            ratio = 100;
    }
    return ratio;
}

int CompMesh::collapse_leg(int p, int q, LVector& cells, LVector& common) {
    TRACE_FN_HINT("CompMesh::collapse_leg", owner_thread);
    if (nodekind.elem[p] != 0 && nodekind.elem[q] != 0) return 0;
    if (nodekind.elem[q] != 0) std::swap(p, q);
    return merge_nodes(p, q, cells, common);
}

void CompMesh::dead_cell_error(const char* text, int index, int cell) {
    TRACE_FN_HINT("CompMesh::dead_cell_error", owner_thread);
    char message[256];
    snprintf(message, sizeof message, "%s %d References DEAD Cell %d", text ? text : "", index,
             cell);
    FILE* log = log_file();
    fprintf(log, "%s\n", message);
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(log, 10);
    fprintf(log, "\n");
    if (flush_switch.load()) fflush(log);
    Exec_Error(message);
}
