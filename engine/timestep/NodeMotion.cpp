// The nodes of a moving mesh where the mesh-moving variables put them, and
// the deformation of the cells over a step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "assembly/SolutionSet.h"
#include "containers/PointOps.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "timestep/TimeSolve.h"
#include "timestep/VolumeChange.h"

namespace TimeSolve {

namespace {

double& coordinate(DPoint3& p, int k) {
    return k == 1 ? p.x : k == 2 ? p.y : p.z;
}

double row_value(const DVector2& rows, int v, int c) {
    if (v < 1 || v > rows.length()) return 0;
    const DVector& r = rows[v];
    return c >= 1 && c <= r.length() ? r[c] : 0;
}

bool has_row(const DVector2& rows, int v, int c) {
    return v >= 1 && v <= rows.length() && c >= 1 && c <= rows[v].length();
}

} // namespace

// Writes positions and velocities from one level's coefficients, so the same call moves the mesh
// forward to a new level or back to an older one. Without a mesh or any mesh-moving variable
// nothing is touched.
void move_nodes(PDEData& pd, const DVector2& values, const DVector2& derivatives) {
    TRACE_FN("TimeSolve::move_nodes");
    if (!pd.mesh) return;
    CompMesh& mesh = *pd.mesh;
    int mover[4] = {0, 0, 0, 0};
    bool any = false;
    for (int k = 1; k <= 3; k++) {
        mover[k] = pd.variables.mover(k);
        any = any || mover[k] > 0;
    }
    if (!any) return;
    if (!mesh.keepvel) mesh.keepvel = 1;
    mesh.keep_reference_positions();
    // After the mesh has changed size the velocities already held are kept and the added ones
    // start at zero, since a node without a coefficient is never written below.
    if (mesh.nodevel.length() != mesh.nnodes) {
        const int had = std::min(mesh.nodevel.length(), mesh.nnodes);
        mesh.nodevel.resize(mesh.nnodes, std::max(mesh.nodecap, mesh.nnodes));
        for (int n = had + 1; n <= mesh.nnodes; n++)
            mesh.nodevel.elem[n] = {0, 0, 0};
    }
    const bool node_coefs = mesh.nodecoflist.length() > 0;
    for (int n = 1; n <= mesh.nnodes; n++) {
        const int c = node_coefs ? mesh.nodecoflist[1][n] : 0;
        // A node whose entry is below 1 has no coefficient of its own and stays where it is.
        if (c < 1) continue;
        for (int k = 1; k <= 3; k++) {
            const int v = mover[k];
            // The row is tested before it is read: row_value gives 0 for a missing entry, which
            // would pull the node to coordinate 0.
            if (!v || !has_row(values, v, c)) continue;
            coordinate(mesh.pos.elem[n], k) = values[v][c];
            coordinate(mesh.nodevel.elem[n], k) = row_value(derivatives, v, c);
        }
    }
    // The mid-points of the sides (2-D) or legs (3-D): a curved one follows the
    // movers' coefficient on it, a straight one has none.
    const bool sides = mesh.dim == 2;
    const int count = sides ? mesh.nsides : mesh.dim == 3 ? mesh.nlegs : 0;
    if (count == 0 || mesh.bulge.length() < count) return;
    const BVector& flags = sides ? mesh.sideflags : mesh.legflags;
    const LVector2& coefs = sides ? mesh.sidecoflist : mesh.legcoflist;
    for (int s = 1; s <= count; s++) {
        const bool curved = s <= flags.length() && (flags[s] & mesh_flag::warped);
        const int c = coefs.length() > 0 && s <= coefs[1].length() ? coefs[1][s] : 0;
        for (int k = 1; k <= 3; k++) {
            if (!mover[k]) continue;
            coordinate(mesh.bulge.elem[s], k) = curved ? row_value(values, mover[k], c) : 0;
        }
    }
}

// Packs the corners and velocities of the live cells, per = dim + 1 to a cell, and hands them to
// volume_change with the current step. The result is its measure; cell and kind tell where and
// how, with cell 0 and kind 'x' when there is nothing to measure.
double vol_change(PDEData& pd, int& cell, char& kind) {
    TRACE_FN("TimeSolve::vol_change");
    cell = 0;
    kind = 'x';
    if (!pd.mesh) return 0;
    CompMesh& mesh = *pd.mesh;
    const int dim = mesh.dim, per = dim + 1;
    if (dim < 1 || dim > 3) return 0;
    std::vector<DPoint3> corners, velocities;
    std::vector<int> live;
    corners.reserve((size_t)mesh.ncells * per);
    velocities.reserve((size_t)mesh.ncells * per);
    const bool moving = mesh.nodevel.length() >= mesh.nnodes;
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c)) continue;
        // Remembers the mesh number of each packed cell, because volume_change counts only the
        // cells it is given. With cells 1 and 3 live, its cell 2 is mesh cell 3.
        live.push_back(c);
        for (int k = 1; k <= per; k++) {
            const int n = mesh.nodix(c, k);
            corners.push_back(mesh.pos.elem[n]);
            velocities.push_back(moving ? mesh.nodevel.elem[n] : DPoint3{0, 0, 0});
        }
    }
    DeformationLimits limits;
    // The base error limit: ERRLIM as the run uses it.
    limits.base = pd.effective_errlim > 0 ? pd.effective_errlim : pd.ERRLIM > 0 ? pd.ERRLIM : 0.002;
    if (pd.VOLCHANGE > 0) limits.volchange = pd.VOLCHANGE;
    if (pd.SKEWCHANGE > 0) limits.skewchange = pd.SKEWCHANGE;
    const int e = pd.ENORM >= 1 && pd.ENORM <= 4 ? pd.ENORM : 3;
    // ENORM 1 to 4 gives the powers 2, 4, 8 and 16; a value outside that range counts as 3, so 8.
    limits.power = 1 << e;
    const Deformation d = volume_change(dim, corners, velocities, pd.timestate.dt, limits);
    cell = d.cell >= 1 && d.cell <= (int)live.size() ? live[(size_t)d.cell - 1] : 0;
    kind = d.kind;
    return d.value;
}

// Gives the first live cell whose signed size is not positive, or 0 when there is none. Only the
// sign matters, so the areas and volumes are left as plain products without their factors 1/2 and
// 1/6.
int inverted_cell(const PDEData& pd) {
    if (!pd.mesh) return 0;
    const CompMesh& m = *pd.mesh;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const DPoint3& a = m.pos.elem[m.nodix(c, 1)];
        const DPoint3& b = m.pos.elem[m.nodix(c, 2)];
        double measure;
        if (m.dim == 1) {
            // The absolute length drops the orientation, so in one dimension only a cell of zero
            // or undefined length is reported.
            measure = std::fabs(b.x - a.x);
        } else if (m.dim == 2) {
            const DPoint3& p = m.pos.elem[m.nodix(c, 3)];
            // Corners (0,0), (1,0), (0,1) give 1 * 1 - 0 * 0 = 1; with the last two exchanged the
            // result is -1, a cell turned over.
            measure = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        } else {
            const DPoint3 u = point_ops::sub(b, a);
            const DPoint3 v = point_ops::sub(m.pos.elem[m.nodix(c, 3)], a);
            const DPoint3 w = point_ops::sub(m.pos.elem[m.nodix(c, 4)], a);
            measure = point_ops::dot(w, point_ops::cross(u, v));
        }
        // Written as a negation so that a NaN from broken coordinates counts as inverted too.
        if (!(measure > 0)) return c;
    }
    return 0;
}

void dberrvol3(PDEData& pd, int cell, FILE* log) {
    if (!log || !pd.mesh) return;
    CompMesh& mesh = *pd.mesh;
    if (mesh.dim != 3 || cell < 1 || cell > mesh.ncells) return;
    std::fprintf(log, "VOL CHANGE CELL %d REGION %d\n", cell, (int)mesh.cellreg[cell]);
    mesh.print_cell_links(log, cell);
    std::fprintf(log, "NODES \n");
    const bool moving = mesh.nodevel.length() >= mesh.nnodes;
    DPoint3 p[4], v[4];
    for (int k = 0; k < 4; k++) {
        const int n = mesh.nodix(cell, k + 1);
        mesh.print_node(log, n);
        p[k] = mesh.pos.elem[n];
        v[k] = moving ? mesh.nodevel.elem[n] : DPoint3{0, 0, 0};
    }
    const TetraVolumeChange t = tetra_volume_change(p, v, pd.timestate.dt);
    std::fprintf(log, "VN=%g VP=%g ERRV1=%g ERRV=%g\n", t.old_volume, t.predicted, t.ratio,
                 t.error);
}

} // namespace TimeSolve
