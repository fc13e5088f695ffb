/*
 * Describes the line of an elevation plot by planes that contain it, tests mesh cells against
 * them, and finds where the line changes region. fromtopoints has to fill base.line before
 * cut_cell reads it. pull_boundaries_1d walks the segments of a line mesh, calls bracket_1d where
 * the regions of the two ends differ, and then moves an end node or splits the segment there.
 * boxer1 and plot_spot choose the axis coordinate by base.axis_tag.
 */
#include "lineplots/LineGeometry.h"

#include <cmath>

#include "evaluation/Evaluator.h"
#include "fe/CellContext.h"
#include "lineplots/LineMeshes.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"

namespace LineGeometry {

DPoint3 sub(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double distance(const DPoint3& a, const DPoint3& b) {
    const DPoint3 d = sub(a, b);
    return std::sqrt(dot(d, d));
}

void fromtopoints(PlotBase& base, Evaluator& e) {
    TRACE_FN("PlotBase::fromtopoints");
    LineFrame& f = base.line;
    const int dim = base.problem ? base.problem->dimension : 2;
    f.from = f.to = {0, 0, 0};
    e.eval_point(base.from, f.from, dim);
    e.eval_point(base.to, f.to, dim);
    const DPoint3 d = sub(f.to, f.from);
    const double length = std::sqrt(dot(d, d));
    if (length == 0) script_error(&base.source, "ZERO Length Plot Axis");
    f.length = length;
    f.direction = {d.x / length, d.y / length, d.z / length};
    const DPoint3& u = f.direction;
    // Two components of a unit vector cannot both exceed 0.95, so at most one tag is set. A more
    // oblique line leaves the tag as it was.
    if (std::fabs(u.x) > 0.95) base.axis_tag = 1;
    if (std::fabs(u.y) > 0.95) base.axis_tag = 2;
    if (dim == 3) {
        const double ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
        // The normal is built from the axis with the smallest component of u. That component's
        // square is at most 1/3, so s is at least about 0.82 and the division is well conditioned.
        // For u = (0, 0, 1), n1 is (0, 1, 0) and n2 becomes (-1, 0, 0).
        if (ax <= ay && ax <= az) {
            const double s = std::sqrt(1 - u.x * u.x);
            f.n1 = {0, u.z / s, -u.y / s};
        } else if (ay <= az) {
            const double s = std::sqrt(1 - u.y * u.y);
            f.n1 = {-u.z / s, 0, u.x / s};
        } else {
            const double s = std::sqrt(1 - u.z * u.z);
            f.n1 = {u.y / s, -u.x / s, 0};
        }
        // With this constant, dot(n1, p) + c1 is the signed distance of p from the plane, zero at
        // FROM.
        f.c1 = -dot(f.n1, f.from);
        if (az > 0.95) base.axis_tag = 3;
        const DPoint3& n = f.n1;
        f.n2 = {u.y * n.z - u.z * n.y, u.z * n.x - u.x * n.z, u.x * n.y - u.y * n.x};
        f.c2 = -dot(f.n2, f.from);
    } else {
        f.n1 = {u.y, -u.x, 0};
        f.c1 = -dot(f.n1, f.from);
        f.n2 = {0, 0, 0};
        f.c2 = 0;
    }
}

// A cell is dropped only when all its corners lie on one side of a plane or beyond one end of the
// segment. The test can therefore keep a cell that the line merely passes close to, but it does
// not lose one whose interior the segment crosses.
bool cut_cell(const PlotBase& base, const CoreMesh& m, int c, double eps) {
    const LineFrame& f = base.line;
    const int n = m.dim + 1;
    bool above = false, below = false, above2 = false, below2 = false, after = false,
         before = false;
    for (int k = 1; k <= n; k++) {
        const DPoint3& p = m.pos.elem[m.nodix(c, k)];
        const double h1 = dot(f.n1, p) + f.c1;
        // With a positive eps a corner on the plane counts for both sides, so a line running along
        // a face takes the cells on both sides of it.
        if (h1 >= -eps) above = true;
        if (h1 < eps) below = true;
        const double h2 = dot(f.n2, p) + f.c2;
        if (h2 >= -eps) above2 = true;
        if (h2 < eps) below2 = true;
        const double s = dot(sub(p, f.from), f.direction);
        if (s >= -eps) after = true;
        if (s <= f.length + eps) before = true;
    }
    if (!above || !below) return false;
    // In two dimensions n2 is zero and gives no second plane, so its flags are ignored.
    if (m.dim == 3 && (!above2 || !below2)) return false;
    return after && before;
}

void boxer1(PlotBase& base, double x, const DPoint3& p) {
    double v = 0;
    switch (base.axis_tag) {
    case 0:
        v = x;
        break;
    case 1:
    case 8:
        v = p.x;
        break;
    case 2:
        v = p.y;
        break;
    case 3:
        v = p.z;
        break;
    default:
        Exec_Error("Illegal Axis Tag");
    }
    // The caller must first set x_min high and x_max low, as validate_1d_plotmesh does.
    base.line.x_min = std::fmin(base.line.x_min, v);
    base.line.x_max = std::fmax(base.line.x_max, v);
}

double plot_spot(const PlotBase& base, const PlotMesh& line, int i, bool log_x) {
    double v = 0;
    switch (base.axis_tag) {
    case 0:
    case 8:
        v = line.pos.elem[i].x;
        break;
    case 1:
        v = line.REFPOS.elem[i].x;
        break;
    case 2:
        v = line.REFPOS.elem[i].y;
        break;
    case 3:
        v = line.REFPOS.elem[i].z;
        break;
    default:
        Exec_Error("Illegal Axis Tag");
    }
    // The logarithm needs a positive coordinate, which is not checked here.
    return log_x ? std::log(v) : v;
}

// The bracket keeps a in region r and moves b to each midpoint found elsewhere, so with several
// changes between the ends it settles on one of them. Twenty halvings shrink it to about 9.5e-7 of
// the span, which meets the limit. The cell handed back is that of the last midpoint tested and
// may lie on either side of the change.
bool bracket_1d(CoreMesh& m, DPoint3 a, DPoint3 b, double ta, double tb, int r, Crossing& out) {
    CellContext cx;
    cx.set_mesh(m);
    m.finder.build_finder(m, "bracket_1d");
    const double span = distance(a, b);
    bool converged = span == 0;
    out.point = a;
    out.t = ta;
    for (int k = 0; k < 30 && !converged; k++) {
        const DPoint3 mid = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        const double tm = (ta + tb) / 2;
        const int c = m.finder.find_cell(cx.point, mid, 1e-6, false, 0);
        out.point = mid;
        out.t = tm;
        out.cell = c;
        const int region = c > 0 ? m.cellreg.elem[c] : 0;
        if (region == r) {
            a = mid;
            ta = tm;
        } else {
            b = mid;
            tb = tm;
        }
        converged = distance(a, b) <= 1e-6 * span;
    }
    // The middle of the last bracket: within half its width of the change.
    if (span > 0) {
        out.point = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        out.t = (ta + tb) / 2;
    }
    return converged;
}

void pull_boundaries_1d(PlotBase& base, PlotMesh& line, PlotMesh& m) {
    TRACE_FN("PlotBase::pull_boundaries_1d");
    LVector& list = base.line.crossings;
    list.resize(0, 0);
    if (line.nnodes >= 1) list.push(1);
    auto region_of = [&](int cell) {
        return cell > 0 && cell <= m.ncells ? m.cellreg.elem[cell] : 0;
    };
    // The count is taken before the loop because a split adds segments, and these are not visited
    // again.
    const int cells = line.ncells;
    int last = 0;
    for (int c = 1; c <= cells; c++) {
        if (!line.is_live_cell(c)) continue;
        const int a = line.nodix(c, 1), b = line.nodix(c, 2);
        if (line.RMAP.elem[a] == line.RMAP.elem[b]) continue;
        Crossing x;
        bracket_1d(m, line.REFPOS.elem[a], line.REFPOS.elem[b], line.pos.elem[a].x,
                   line.pos.elem[b].x, line.RMAP.elem[a], x);
        const int host = x.cell > 0 ? m.REFCELL.elem[x.cell] : 0;
        int v = 0;
        // A free end outside the mesh, with region 0 and no boundary number, is moved onto the
        // crossing, so no piece of the segment is left outside.
        if (line.RMAP.elem[a] == 0 && line.nbdid.elem[a] == 0) {
            v = a;
            line.pos.elem[a].x = x.t;
            line.REFPOS.elem[a] = x.point;
        } else if (line.RMAP.elem[b] != 0 || line.nbdid.elem[b] != 0) {
            // Split the segment at the interface: (a, v) keeps the cell, (v, b) is new.
            v = line.new_node({x.t, 0, 0}, 1);
            line.REFPOS.elem[v] = x.point;
            line.nodekind.elem[v] = 2;
            line.KMAP.elem[v] = host;
            line.RMAP.elem[v] = region_of(x.cell);
            // The right neighbour is saved here because the link is overwritten below. For a
            // segment from 2 to 3 with a crossing at 2.4, c shrinks to 2..2.4 and d takes 2.4..3
            // and this neighbour.
            const int right = line.nabor(c, LineMeshes::right);
            line.remove_nodecell(b, c);
            line.nodix(c, 2) = v;
            line.new_nodecell(v, c);
            const int d = line.new_segment(v, b, line.RMAP.elem[b]);
            // This has to come before the reference cell of c is changed, since d falls back on
            // the old one.
            line.REFCELL.elem[d] = line.KMAP.elem[b] > 0 ? line.KMAP.elem[b] : line.REFCELL.elem[c];
            line.refside.elem[d] = line.refside.elem[c];
            if (line.KMAP.elem[a] > 0) line.REFCELL.elem[c] = line.KMAP.elem[a];
            line.cellreg.elem[c] = line.RMAP.elem[a];
            line.nabor(c, LineMeshes::right) = d;
            line.nabor(d, LineMeshes::left) = c;
            line.nabor(d, LineMeshes::right) = right;
            if (right > 0) line.nabor(right, LineMeshes::left) = d;
        } else {
            v = b;
            line.pos.elem[b].x = x.t;
            line.REFPOS.elem[b] = x.point;
        }
        list.add_unique(v);
    }
    // The path's last node: the second node of the run's last segment.
    double far = -1e300;
    // The count is read anew to include the split pieces. The end is sought by distance, as nodes
    // added by a split are numbered after the others.
    for (int c = 1; c <= line.ncells; c++) {
        if (!line.is_live_cell(c)) continue;
        const int b = line.nodix(c, 2);
        if (line.pos.elem[b].x > far) far = line.pos.elem[b].x, last = b;
    }
    if (last > 0) list.add_unique(last);
}

} // namespace LineGeometry
