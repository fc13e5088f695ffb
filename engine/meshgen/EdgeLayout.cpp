// Nodes laid out along the domain's edges at the spacing of their size
// profiles: one node per unit of the running cell count, the surface slope
// included; the graded distribution along a straight segment by the same rule.
#include "meshgen/EdgeLayout.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "domain/Domain.h"
#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainContext.h"
#include "geometry/SizeFeatures.h"
#include "mesh/CompMesh.h"
#include "meshgen/PeriodicLinks.h"
#include "meshgen/TableMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// The format must take exactly two integers. The message is built in the thread's text buffer and
// cut off at its size.
[[noreturn]] void layout_error(int owner, const char* format, int a, int b) {
    char* text = thread_context(owner)->text;
    snprintf(text, ThreadContext::text_size, format, a, b);
    Exec_Error(text);
}

// The running count of cells over the samples of a profile and the walk that
// finds, for ascending counts, the sample interval and the fraction in it.
struct RunningCount {
    DVector sumn;
    // The interval is remembered between calls, so one object serves a single ascending series of
    // counts; a smaller count later on would not move it back.
    int i = 1;

    RunningCount() { sumn.name = "sumn"; }

    double total() const { return sumn[sumn.length()]; }
    // Moves the interval forward to hold count T; the fraction of T in it.
    double locate(double T) {
        const int n = sumn.length();
        while (i < n - 1 && T >= sumn.elem[i + 1])
            ++i;
        const double span = sumn.elem[i + 1] - sumn.elem[i];
        return span > 0 ? (T - sumn.elem[i]) / span : 0;
    }
};

// The number of intervals: S rounded, halves away from zero, at least 1.
int interval_count(double S) {
    // 2.4 gives 2, 2.5 gives 3 and 0.3 is raised to 1.
    const int N = (int)std::lround(S);
    return N < 1 ? 1 : N;
}

// One Newton step in z onto region r's surface F = 0 at p: F / (dF/dz).
double surface_step(const Domain& d, int r, const DPoint3& p, Evaluator* ev) {
    const Tree* F = d.sheetreg.get(r);
    const Tree* G = d.gradsheet.get(r);
    // A region without a surface function or gradient gives a zero step, and for it no evaluator
    // is required.
    if (!F || !G) return 0;
    if (!ev) Exec_Error("The surface of an edge node needs the grid evaluator");
    // The region is set before either evaluation, because the expressions are evaluated in the
    // context of ev->cx.
    ev->cx.region = r;
    const double f = ev->eval_root_p3(F, p);
    DPoint3 g = {0, 0, 0};
    ev->eval_vec_root(G, g, p);
    if (g.z == 0) {
        char* text = thread_context(-1)->text;
        snprintf(text, ThreadContext::text_size,
                 "Bad Gradient: the surface of region %d is vertical at (%g,%g,%g)", r, p.x, p.y,
                 p.z);
        Exec_Error(text);
    }
    // The caller subtracts this from z. One step lands on the surface when F is linear in z: for F
    // = z - 3 at z = 0 the step is -3 and the new z is 3.
    return f / g.z;
}

} // namespace

int joint_node(const CompMesh& m, int j, int e) {
    if (j < 1 || j > m.jnodelist.length() || m.jnodelist[j].length() == 0)
        layout_error(m.owner_thread, "Edge %d: joint %d has no mesh node", e, j);
    return m.jnodelist[j].elem[1];
}

// The mesh of surface k - 1 of the extrusion that the mesh's domain was cut from.
static const CompMesh& surface_below(const CompMesh& m, int k, int e) {
    const DomainSpec* spec = as_spec(m.domain->description);
    const CompMesh* below = spec ? spec->sheet_mesh(k - 1) : nullptr;
    if (!below)
        layout_error(m.owner_thread, "Edge %d matches an edge of surface %d, which has no mesh", e,
                     k - 1);
    return *below;
}

int edge_region(const CompMesh& m, int e) {
    const Edge& edge = m.domain->edges.at(e);
    const int R = edge.regions.length() > 0 ? edge.regions[1] : 0;
    if (R == 0) {
        fprintf(m.log_file(), "EDGE %d LREGION=%d (%d,%d)\n", e, 0, edge.side[0], edge.side[1]);
        Exec_Error("No Region Attached to Edge");
    }
    return R;
}

// The joints must have their mesh nodes already, since the edge rows begin and end with them. An
// edge's row comes from the surface below, from the table layout or from its size profile, while
// periodic images wait for copy_periodics, after their masters are done.
void grid_edges(CompMesh& m, int surface, const DomainContext& ctx) {
    TRACE_FN_HINT("grid_edges", m.owner_thread);
    if (!m.domain) Exec_Error("The edge layout of a mesh without a domain");
    Domain& d = *m.domain;
    std::unique_ptr<TableLayout> table;
    if (d.regular_mesh) table = std::make_unique<TableLayout>(m);
    LVector2& enodelist = m.enodelist;
    enodelist.name = "enodelist";
    enodelist.owner = -1;
    enodelist.Resize(d.edges.count, d.edges.count);
    // All rows are emptied before any edge is laid out, so edges that are not live end with an
    // empty row.
    for (int e = 1; e <= d.edges.count; e++) {
        enodelist.rows[e].name = "enodelist";
        enodelist.rows[e].resize(0, enodelist.rows[e].capacity());
    }
    for (int e = 1; e <= d.edges.count; e++) {
        const Edge& edge = d.edges.at(e);
        if (!edge.live()) continue;
        if (edge.match_below > 0) {
            if (surface <= 1) Exec_Error("Illegal Sheet Unification");
            copy_enodelist(m, e, surface_below(m, surface, e), edge.match_below, ctx);
            continue;
        }
        if (edge.image_of) continue; // laid out from its master below
        if (table)
            table->edge_table(e);
        else
            edge_layout(m, e, ctx);
    }
    copy_periodics(m);
}

// Builds the running cell count along the edge and places a node at each equal share of it. The
// row is ordered from the start joint to the end joint.
void edge_layout(CompMesh& m, int e, const DomainContext& ctx) {
    TRACE_FN_HINT("edge_layout", m.owner_thread);
    Domain& d = *m.domain;
    const Edge& edge = d.edges.at(e);
    const int R = edge_region(m, e);
    const int n = edge.fscale.length();
    if (n < 1 || edge.fdist.length() != n || edge.fpoint.length() != n)
        layout_error(m.owner_thread, "Edge %d has no size profile (%d samples)", e, n);
    const DPoint3Vector& p = edge.fpoint;
    const DVector &s = edge.fdist, &h = edge.fscale;
    SizeFeatures features(d, ctx);
    RunningCount count;
    count.sumn.resize(n, n);
    count.sumn.elem[1] = 0;
    for (int k = 2; k <= n; k++) {
        const DPoint3 &a = p.elem[k - 1], &b = p.elem[k];
        const DPoint3 mid = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0}, dir = {b.x - a.x, b.y - a.y, 0};
        const double g = features.threed_feature(mid, dir, R);
        // The mean size of the interval times the slope factor at its midpoint. A stretch of 0.3
        // between sizes 0.1 and 0.2 with factor 1 adds 0.3 / 0.15 = 2 cells.
        const double w = 0.5 * (h.elem[k - 1] + h.elem[k]) * g;
        // Written as a negated comparison so that a NaN is rejected too.
        if (!(w > 0)) layout_error(m.owner_thread, "Edge %d: size sample %d is not positive", e, k);
        count.sumn.elem[k] = count.sumn.elem[k - 1] + (s.elem[k] - s.elem[k - 1]) / w;
    }
    const double S = count.total();
    LVector& row = m.enodelist[e];
    row.resize(0, row.capacity());

    const int first = joint_node(m, edge.start, e);
    m.drop_fixed_point(first);
    if (m.keepscale) m.nodescale.elem[first] = h.elem[1];
    Joint& start = d.joints.at(edge.start);
    const double z0 = surface_height(d, R, start.pos, ctx.evaluator);
    m.pos.elem[first] = {start.pos.x, start.pos.y, z0};
    start.pos.z = z0;
    row.push(first);

    // Spreads the rounding over the whole edge: S = 7.5 gives 8 intervals of 0.9375 counts each.
    // With a single sample S is 0 and N is 1, so the loop does not run and locate is never called.
    const int N = interval_count(S);
    const double step = S / N;
    for (int k = 1; k < N; k++) {
        const double phi = count.locate(k * step);
        const int i = count.i;
        // The distance is interpolated between samples, but the point is taken from the edge
        // itself, so nodes follow the curve rather than the chords.
        const double sigma = s.elem[i] + phi * (s.elem[i + 1] - s.elem[i]);
        const DPoint3 q = edge.point_at(sigma);
        const double size = h.elem[i] + phi * (h.elem[i + 1] - h.elem[i]);
        const int node = m.new_node({q.x, q.y, surface_height(d, R, q, ctx.evaluator)}, 0);
        // Kind 2 with the edge number marks a node inside an edge; fix_boundaries and group_cells
        // both read the pair this way.
        m.nodekind.elem[node] = 2;
        m.nbdid.elem[node] = e;
        if (m.keepscale) m.nodescale.elem[node] = size;
        row.push(node);
    }

    const int last = joint_node(m, edge.end, e);
    m.drop_fixed_point(last);
    if (m.keepscale) m.nodescale.elem[last] = h.elem[n];
    row.push(last);
}

void copy_enodelist(CompMesh& m, int e, const CompMesh& source, int r, const DomainContext& ctx) {
    TRACE_FN_HINT("copy_enodelist", m.owner_thread);
    Domain& d = *m.domain;
    const Edge& edge = d.edges.at(e);
    const int R = edge.side[0] > edge.side[1] ? edge.side[0] : edge.side[1];
    LVector& row = m.enodelist[e];
    row.resize(0, row.capacity());
    row.push(joint_node(m, edge.start, e));
    if (r < 1 || r > source.enodelist.length())
        layout_error(m.owner_thread, "Edge %d: the surface below has no node row %d", e, r);
    const LVector& from = source.enodelist[r];
    // Skips both ends of the source row, because the end nodes are this mesh's own joints: a row
    // of 5 gives 3 copies.
    for (int i = 2; i < from.length(); i++) {
        const int g = from.elem[i];
        const DPoint3& at = source.pos.elem[g];
        const int node = m.new_node(at, 0);
        m.nodekind.elem[node] = 2;
        m.nbdid.elem[node] = e;
        if (m.keepscale && g <= source.nodescale.length())
            m.nodescale.elem[node] = source.nodescale.elem[g];
        // The step starts from the height copied from the surface below and moves the node towards
        // this region's surface; x and y stay as copied.
        m.pos.elem[node].z -= surface_step(d, R, m.pos.elem[node], ctx.evaluator);
        row.push(node);
    }
    row.push(joint_node(m, edge.end, e));
}

void fix_boundaries(CompMesh& m, int count, const DomainContext& ctx) {
    TRACE_FN_HINT("fix_boundaries", m.owner_thread);
    if (!m.domain) return;
    const Domain& d = *m.domain;
    // Handles only nodes numbered above count, and of these only the ones inside an edge.
    for (int i = count + 1; i <= m.nnodes; i++) {
        if (m.nodekind.elem[i] != 2) continue;
        const Edge* edge = d.edges[m.nbdid.elem[i]];
        if (!edge) continue;
        DPoint3& p = m.pos.elem[i];
        edge->project_point(p);
        const int R = edge->regions.length() > 0 ? edge->regions[1] : 0;
        // The step is taken from z = 0, so the new height is simply its negative and the node's
        // previous z has no influence.
        p.z = -surface_step(d, R, {p.x, p.y, 0}, ctx.evaluator);
    }
}

// P receives the positions from 0 to L and Z the sizes there. The wanted size grows from h at the
// start and from o at the end with slope g, limited by m; c is the least number of intervals. With
// h = o = 0.1, g = 0.5, m = 1 and L = 2, the size at the middle is 0.6.
void spreadout(DVector& P, DVector& Z, double h, double m, double o, double L, double g, int c) {
    P.name = "dist";
    Z.name = "scal";
    if (L <= 0) {
        P.resize(1, P.capacity());
        Z.resize(1, Z.capacity());
        P.elem[1] = Z.elem[1] = 0;
        return;
    }
    // An end size that is not positive means no special refinement there, so the general size m is
    // used.
    if (h <= 0) h = m;
    if (o <= 0) o = m;
    const double t = std::fmin(std::fmin(h, o), m);
    // Samples the segment at about the smallest size: L = 1 with t = 0.3 gives 4 samples, a third
    // apart. There are always at least two, as locate requires.
    const double cells = std::floor(L / std::fmin(L, t)) + 1;
    const int n = cells > 2 ? (int)cells : 2;
    DVector distab, scaltab;
    distab.name = "distab";
    scaltab.name = "scaltab";
    distab.resize(n, n);
    scaltab.resize(n, n);
    for (int i = 1; i <= n; i++) {
        const double x = (i - 1) * L / (n - 1);
        distab.elem[i] = x;
        scaltab.elem[i] = std::fmin(std::fmin(x * g + h, (L - x) * g + o), m);
    }
    RunningCount count;
    count.sumn.resize(n, n);
    count.sumn.elem[1] = 0;
    for (int k = 2; k <= n; k++)
        count.sumn.elem[k] =
            count.sumn.elem[k - 1] +
            (distab.elem[k] - distab.elem[k - 1]) / (0.5 * (scaltab.elem[k - 1] + scaltab.elem[k]));
    const double S = count.total();
    int N = interval_count(S);
    // Raising N shortens the step S / N, so the extra intervals keep the same grading.
    if (N < c) N = c;
    P.resize(N + 1, P.capacity());
    Z.resize(N + 1, Z.capacity());
    for (int k = 0; k <= N; k++) {
        const double phi = count.locate(k * S / N);
        const int i = count.i;
        P.elem[k + 1] = distab.elem[i] + phi * (distab.elem[i + 1] - distab.elem[i]);
        Z.elem[k + 1] = scaltab.elem[i] + phi * (scaltab.elem[i + 1] - scaltab.elem[i]);
    }
    // The sizes are limited to the spacing actually obtained, which can be finer than wanted when
    // N was raised: the ends by their one interval, inner points by the mean of their two. N is at
    // least 1, so P[2] exists.
    Z.elem[1] = std::fmin(Z.elem[1], P.elem[2] - P.elem[1]);
    for (int k = 2; k <= N; k++)
        Z.elem[k] = std::fmin(Z.elem[k], (P.elem[k + 1] - P.elem[k - 1]) / 2);
    Z.elem[N + 1] = std::fmin(Z.elem[N + 1], P.elem[N + 1] - P.elem[N]);
}
