/*
 * Builds the one-dimensional mesh on which a line plot is evaluated. validate_1d_plotmesh sets the
 * line frame, then fills base.plot_mesh by tracing a boundary, copying a one-dimensional mesh, or
 * laying even nodes along the line. For the last, skewer_cells_overlay copies the cells met into a
 * temporary mesh T, overlays the nodes, pulls them onto boundaries, sorts them and marks the run
 * ends, in that order. In such a mesh pos.x is the distance along the line, REFPOS the place in
 * space, and KMAP and REFCELL name cells of the computational mesh.
 */
#include "lineplots/LineMeshes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "exports/PointValues.h"
#include "fe/CellContext.h"
#include "lineplots/LineGeometry.h"
#include "lineplots/LoopMeshes.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "symbolic/CoordinateMetric.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace LineMeshes {

using LineGeometry::distance;

namespace {

// An empty list sets no limit, and with both lists given a cell must pass both. The layer test is
// skipped for a region without a record in the domain.
bool region_selected(const PlotBase& base, const CoreMesh& m, int c) {
    const int r = m.cellreg.elem[c];
    if (base.regions.length() > 0 && !base.regions.find((uint16_t)r)) return false;
    if (base.layers.length() > 0 && m.domain && r >= 1 && r <= m.domain->regions.count &&
        m.domain->regions[r] && !base.layers.find((uint16_t)m.domain->regions[r]->layer))
        return false;
    return true;
}

double domain_tolerance(const CoreMesh& m) {
    return m.domain ? m.domain->tol.effective : 0;
}

void poll(PlotBase& base, int i) {
    // The loops count from 1, so the first check comes at 4096 and shorter loops get none from
    // here.
    if (base.problem && (i & 4095) == 0) base.problem->test_interrupt(base.thread);
}

// The cells met by the FROM ... TO line, with their nodes, sides and legs.
void map_lineplot_cells(PlotBase& base, CompMesh& m, PlotDomainMesh::Marks& marks) {
    TRACE_FN("PlotBase::map_lineplot_cells");
    marks.cells.resize(m.ncells, m.ncells > 0 ? m.ncells : 1);
    marks.nodes.resize(m.nnodes, m.nnodes > 0 ? m.nnodes : 1);
    marks.sides.resize(m.nsides, m.nsides > 0 ? m.nsides : 1);
    marks.legs.resize(m.nlegs, m.nlegs > 0 ? m.nlegs : 1);
    marks.cells.zero(), marks.nodes.zero(), marks.sides.zero(), marks.legs.zero();
    const LineFrame& f = base.line;
    const double eps = domain_tolerance(m);
    // The line may run towards smaller x, so its ends are sorted before cells are compared.
    const double lo = std::min(f.from.x, f.to.x), hi = std::max(f.from.x, f.to.x);
    for (int c = 1; c <= m.ncells; c++) {
        poll(base, c);
        if (!m.is_live_cell(c) || !region_selected(base, m, c)) continue;
        bool met;
        if (m.dim == 1) {
            const double a = m.pos.elem[m.nodix(c, 1)].x, b = m.pos.elem[m.nodix(c, 2)].x;
            // Touching is enough: a cell from 1 to 2 is met by a line from 2 to 3.
            met = std::max(a, b) >= lo && std::min(a, b) <= hi;
        } else {
            met = LineGeometry::cut_cell(base, m, c, eps);
        }
        if (!met) continue;
        marks.cells.set(c);
        for (int k = 1; k <= m.dim + 1; k++)
            marks.nodes.set(m.nodix(c, k));
        if (m.dim >= 2 && m.nsides > 0)
            for (int k = 1; k <= m.dim + 1; k++)
                if (m.sidix(c, k) > 0) marks.sides.set(m.sidix(c, k));
        if (m.dim == 3 && m.nlegs > 0)
            for (int k = 1; k <= 6; k++)
                if (m.legix(c, k) > 0) marks.legs.set(m.legix(c, k));
    }
    // This gives meshes of fewer than 4096 cells their one interrupt check.
    if (base.problem) base.problem->test_interrupt(base.thread);
}

DPoint3 along(const DPoint3& a, const DPoint3& b, double t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The point of the segment FROM-TO nearest to p, as its distance from FROM.
double segment_parameter(const LineFrame& f, const DPoint3& p) {
    // The projection relies on direction having unit length. Points before FROM give 0 and points
    // past TO give the full length.
    double s = LineGeometry::dot(LineGeometry::sub(p, f.from), f.direction);
    return std::clamp(s, 0.0, f.length);
}

// A line end outside T replaced by the point where the line enters (leaves) it.
void clip_end(PlotBase& base, PlotMesh& T, CellContext& cx, bool entry) {
    LineFrame& f = base.line;
    const DPoint3 end = entry ? f.from : f.to;
    const int c = T.finder.find_cell(cx.point, end, 1e-4, false, 0);
    // A positive cell contains the end, so nothing is clipped. A negative one names a cell near an
    // end that lies outside.
    if (c > 0) return;
    if (c == 0) return; // no cell at all: nothing to clip against
    // The nearest point of cell -c to the end, and the segment's point nearest to it.
    const int k = -c;
    DPoint3 best = T.pos.elem[T.nodix(k, 1)];
    double sbest = segment_parameter(f, best), dbest = 1e300;
    const int n = T.dim + 1;
    for (int i = 1; i <= n; i++) {
        const DPoint3 p = T.pos.elem[T.nodix(k, i)];
        const double s = segment_parameter(f, p);
        // The corner chosen is the one whose projection falls nearest to the end being clipped.
        // With a length of 10 and corners at 2, 3 and 4, the entry is then sought between 0 and 2.
        const double d = std::fabs(s - (entry ? 0 : f.length));
        if (d < dbest) dbest = d, sbest = s, best = p;
    }
    const DPoint3 q = along(f.from, f.to, sbest / f.length);
    LineGeometry::Crossing x;
    if (entry) {
        // bracket_1d expects the region of its first point. That is 0 for a FROM outside the mesh,
        // while the exit search starts from q and so needs the region found there.
        LineGeometry::bracket_1d(T, f.from, q, 0, sbest, 0, x);
        f.from = x.point;
    } else {
        const int qc = T.finder.find_cell(cx.point, q, 1e-4, false, 0);
        const int r = qc > 0 ? T.cellreg.elem[qc] : 0;
        LineGeometry::bracket_1d(T, q, f.to, sbest, f.length, r, x);
        f.to = x.point;
    }
}

// Evenly spaced nodes along the part of the line inside T, chained into runs of
// segments where a node or its predecessor lies inside.
void overlay_1d(PlotBase& base, PlotMesh& P, PlotMesh& T, int order) {
    TRACE_FN("PlotBase::overlay_1d");
    // The basis order multiplies the intervals: order 2 with 100 points gives 200 intervals and up
    // to 201 nodes. With one interval or fewer, P stays empty.
    const int n = order * base.points[0];
    if (n <= 1) return;
    LineFrame& f = base.line;
    CellContext cx;
    cx.set_mesh(T);
    // The finder is built before the clipping, which already searches T for the line's ends.
    T.finder.build_finder(T, "Skewer_Cells_Overlay");
    clip_end(base, T, cx, true);
    clip_end(base, T, cx, false);
    const double u = distance(f.to, f.from);
    f.length = u; // the part of the line inside the mesh
    if (u == 0) return;
    P.more_nodes(0, n + 1);
    P.more_cells(0, n);
    // A sample whose node is still 0 has not entered the mesh. Samples outside get a node only
    // when a segment needs them, apart from the first one.
    struct Pending {
        DPoint3 ref;
        double s;
        int cell, region, node;
    };
    auto locate = [&](const DPoint3& p, int& region) {
        const int c = T.finder.find_cell(cx.point, p, 0.001, false, 0);
        region = c > 0 ? T.cellreg.elem[c] : 0;
        return c;
    };
    // Repeated calls give the same node, because its number is stored in q. Neighbouring segments
    // share a node this way once here is copied to prev.
    auto make = [&](Pending& q) {
        if (q.node) return q.node;
        q.node = P.new_node({q.s, 0, 0}, 0);
        P.REFPOS.elem[q.node] = q.ref;
        P.KMAP.elem[q.node] = q.cell > 0 ? T.REFCELL.elem[q.cell] : 0;
        P.RMAP.elem[q.node] = q.region;
        // Samples outside the mesh do not widen the axis range.
        if (q.cell > 0) LineGeometry::boxer1(base, q.s, q.ref);
        return q.node;
    };
    Pending prev{f.from, 0, 0, 0, 0};
    prev.cell = locate(prev.ref, prev.region);
    // The first sample becomes a node even when it lies outside, so node 1 is the start of the
    // path that pull_boundaries_1d lists.
    make(prev);
    int last_cell = 0;
    for (int k = 1; k <= n; k++) {
        poll(base, k);
        const double s = k * u / n;
        Pending here{along(f.from, f.to, s / u), s, 0, 0, 0};
        here.cell = locate(here.ref, here.region);
        // One end inside is enough for a segment. The overhanging node is what pull_boundaries_1d
        // later moves back onto the boundary.
        if (prev.cell > 0 || here.cell > 0) {
            const int a = make(prev), b = make(here);
            const DPoint3 mid = along(prev.ref, here.ref, 0.5);
            int mid_region = 0;
            int mc = locate(mid, mid_region);
            // The midpoint can miss the mesh although an end lies inside. The cell of that end
            // then stands in, and the condition above ensures that there is one.
            if (mc <= 0)
                mc = prev.cell > 0 ? prev.cell : here.cell, mid_region = T.cellreg.elem[mc];
            const int c = P.new_segment(a, b, mid_region);
            P.REFCELL.elem[c] = T.REFCELL.elem[mc];
            P.refside.elem[c] = 0;
            P.nabor(c, left) = last_cell;
            P.nabor(c, right) = 0;
            if (last_cell > 0) P.nabor(last_cell, right) = c;
            last_cell = c;
        } else {
            // Forgetting the last segment breaks the chain, so the next one starts a new run
            // without a left neighbour.
            last_cell = 0;
        }
        prev = here;
    }
}

} // namespace

// The caller owns the new mesh until it is handed to set_plot_mesh. DOKMAP is on by default, and
// order_pnodes copies KMAP and RMAP only while it is set.
PlotMesh* new_line_mesh(PlotBase& base, CompMesh& mesh) {
    auto* line = new PlotMesh(base.problem, 1, mesh.domain);
    line->DOKMAP = 1;
    line->refdim = mesh.dim;
    line->source = &mesh;
    line->owner_thread = base.thread;
    return line;
}

// Nodes are marked 1, then the start of a run becomes 2 and its end 3. The marks depend on the
// neighbour links, so those must be complete before this runs.
void mark_runs(PlotMesh& line) {
    line.nodemark.resize(line.nnodes, line.nnodes > 0 ? line.nnodes : 1);
    for (int i = 1; i <= line.nnodes; i++)
        line.nodemark.elem[i] = 1;
    for (int c = 1; c <= line.ncells; c++) {
        if (!line.is_live_cell(c)) continue;
        if (line.nabor(c, left) <= 0) line.nodemark.elem[line.nodix(c, 1)] = 2;
        if (line.nabor(c, right) <= 0) line.nodemark.elem[line.nodix(c, 2)] = 3;
    }
}

// Replaces the mesh by a copy whose nodes are sorted by pos.x, and deletes the old one. References
// to the old mesh are dead afterwards, and the caller's pointer is changed to the copy. With full
// set, boundary numbers, node kinds, cell maps and marks are carried over too.
void order_pnodes(PlotBase& base, PlotMesh*& line, bool full) {
    TRACE_FN("PlotBase::order_pnodes");
    PlotMesh& P = *line;
    const int n = P.nnodes;
    if (n == 0) return;
    std::vector<int> old(n);
    std::iota(old.begin(), old.end(), 1);
    // Nodes at equal distance keep their former order. Positions 0, 5, 2 give the order 1, 3, 2,
    // so node 3 becomes 2 and node 2 becomes 3.
    std::stable_sort(old.begin(), old.end(),
                     [&](int a, int b) { return P.pos.elem[a].x < P.pos.elem[b].x; });
    std::vector<int> renumber(n + 1, 0);
    for (int i = 0; i < n; i++)
        renumber[old[i]] = i + 1;
    auto* Q = new PlotMesh(P.problem ? static_cast<PDEData*>(P.problem) : nullptr, 1, P.domain);
    Q->DOKMAP = P.DOKMAP;
    Q->refdim = P.refdim;
    Q->source = P.source;
    Q->owner_thread = P.owner_thread;
    Q->more_nodes(0, n);
    for (int i = 0; i < n; i++) {
        const int o = old[i];
        const int q = Q->new_node(P.pos.elem[o], full ? P.nbdid.elem[o] : 0);
        Q->REFPOS.elem[q] = P.REFPOS.elem[o];
        if (full) {
            Q->nodekind.elem[q] = P.nodekind.elem[o];
            if (P.DOKMAP) {
                Q->KMAP.elem[q] = P.KMAP.elem[o];
                Q->RMAP.elem[q] = P.RMAP.elem[o];
            }
        }
    }
    Q->more_cells(0, P.ncells);
    // Dead segments are copied too, with their live flag cleared. Segment numbers therefore stay
    // the same, and the neighbour links below can be copied without translation.
    for (int c = 1; c <= P.ncells; c++) {
        const int d =
            Q->new_segment(renumber[P.nodix(c, 1)], renumber[P.nodix(c, 2)], P.cellreg.elem[c]);
        Q->REFCELL.elem[d] = P.REFCELL.elem[c];
        Q->refside.elem[d] = P.refside.elem[c];
        Q->cellmat.elem[d] = P.cellmat.elem[c];
        if (!P.is_live_cell(c)) Q->cellflags.elem[d] &= ~1;
    }
    for (int c = 1; c <= P.ncells; c++) {
        Q->nabor(c, 1) = P.nabor(c, 1);
        Q->nabor(c, 2) = P.nabor(c, 2);
    }
    if (full && P.nodemark.length() >= n) {
        Q->nodemark.resize(n, n);
        for (int i = 1; i <= n; i++)
            Q->nodemark.elem[renumber[i]] = P.nodemark.elem[i];
    }
    // The lists in the line frame hold node numbers and have to follow the sort. Entries outside 1
    // to n are left alone.
    for (LVector* list : {&base.line.vertices, &base.line.markers, &base.line.crossings})
        for (int i = 1; i <= list->length(); i++)
            if ((*list)[i] >= 1 && (*list)[i] <= n) (*list)[i] = renumber[(*list)[i]];
    // The base is pointed at the copy before the old mesh is deleted, so it does not keep a
    // dangling pointer.
    if (base.plot_mesh == line) base.plot_mesh = Q;
    delete line;
    line = Q;
}

void skewer_cells_overlay(PlotBase& base, CompMesh& mesh) {
    TRACE_FN("PlotBase::skewer_cells_overlay");
    PlotDomainMesh::Marks marks;
    map_lineplot_cells(base, mesh, marks);
    PlotMesh* T = PlotDomainMesh::copy_pmesh(base, mesh, &marks);
    // When the line meets no cell, the empty copy itself becomes the plot mesh, and
    // validate_1d_plotmesh then reports failure by its node count.
    if (T->nnodes == 0) {
        PlotDomainMesh::set_plot_mesh(base, T);
        return;
    }
    PlotMesh* P = new_line_mesh(base, mesh);
    const int order = mesh.ubasis ? std::max(1, (int)mesh.ubasis->order) : 1;
    overlay_1d(base, *P, *T, order);
    // The pull searches T, so T must live until here. It also appends the nodes of splits at the
    // end of the numbering, which is why the sort follows it.
    LineGeometry::pull_boundaries_1d(base, *P, *T);
    order_pnodes(base, P, true);
    mark_runs(*P);
    delete T;
    PlotDomainMesh::set_plot_mesh(base, P);
}

void plotgrid_1d(PlotBase& base, CompMesh& mesh) {
    TRACE_FN("PlotBase::plotgrid_1d");
    PlotMesh* P = new_line_mesh(base, mesh);
    P->DOKMAP = 0;
    P->more_nodes(0, mesh.nnodes);
    // Dead nodes are copied as well, so node numbers match those of the source and the segments
    // can use nodix directly.
    for (int n = 1; n <= mesh.nnodes; n++) {
        const int q = P->new_node(mesh.pos.elem[n], mesh.nbdid.elem[n]);
        P->nodekind.elem[q] = mesh.nodekind.elem[n];
        if (!mesh.is_live_node(n)) P->nodeflags.elem[q] &= ~1;
    }
    P->more_cells(0, mesh.ncells);
    // Dead cells are skipped, so segment numbers can differ from cell numbers and this table
    // translates them.
    std::vector<int> cell_of(mesh.ncells + 1, 0);
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c)) continue;
        const int d = P->new_segment(mesh.nodix(c, 1), mesh.nodix(c, 2), mesh.cellreg.elem[c]);
        P->REFCELL.elem[d] = c;
        cell_of[c] = d;
    }
    // The links need a second pass because a neighbour may have a higher number than the cell. A
    // neighbour that was not copied becomes 0, which mark_runs takes as the end of a run.
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!cell_of[c]) continue;
        for (int k = 1; k <= 2; k++) {
            const int nb = mesh.nabor(c, k);
            P->nabor(cell_of[c], k) = nb > 0 && nb <= mesh.ncells ? cell_of[nb] : 0;
        }
    }
    order_pnodes(base, P, false);
    mark_runs(*P);
    PlotDomainMesh::set_plot_mesh(base, P);
}

bool validate_1d_plotmesh(PlotBase& base, const CompMesh& cmesh, Evaluator& e) {
    TRACE_FN("PlotBase::validate_1d_plotmesh");
    base.thread = e.thread;
    // The thread is taken over even when the existing mesh is kept.
    if (base.valid) return true;
    CompMesh& mesh = const_cast<CompMesh&>(cmesh);
    PDEData* pd = base.problem;
    const int dim = pd ? pd->dimension : mesh.dim;
    PlotDomainMesh::set_plot_mesh(base, nullptr);
    LineFrame& f = base.line;
    // The range starts inverted for boxer1 to widen.
    f.x_min = 1e30;
    f.x_max = -1e30;
    f.crossings.resize(0, 0);
    if (base.from_to) LineGeometry::fromtopoints(base, e);
    if (dim == 1) {
        double lo = 1e300, hi = -1e300;
        for (int n = 1; n <= mesh.nnodes; n++) {
            lo = std::min(lo, mesh.pos.elem[n].x);
            hi = std::max(hi, mesh.pos.elem[n].x);
        }
        if (!base.from_to) {
            f.direction = {1, 0, 0};
            f.from = {lo, 0, 0};
            f.to = {hi, 0, 0};
        } else {
            // Both ends into the mesh's range, whichever way the line runs: a line
            // wholly past one end keeps no length.
            f.from.x = std::clamp(f.from.x, lo, hi);
            f.to.x = std::clamp(f.to.x, lo, hi);
        }
        f.length = distance(f.to, f.from);
        f.x_min = f.from.x;
        f.x_max = f.to.x;
        base.box[0] = f.from.x, base.box[3] = f.to.x;
        base.box[1] = base.box[2] = base.box[4] = base.box[5] = 0;
        base.axis_tag = 1;
    }
    base.source_mesh = &mesh;
    if (base.boundary)
        LoopMeshes::trace_loop(base, mesh);
    else if (base.mesh_form)
        plotgrid_1d(base, mesh);
    else
        skewer_cells_overlay(base, mesh);
    // Fewer than two nodes make no segment. The valid flag stays unset, so a later call builds
    // again.
    if (!base.plot_mesh || base.plot_mesh->nnodes <= 1) return false;
    PlotMesh& P = *base.plot_mesh;
    // Off-axis guard of axisymmetric problems.
    const int code = pd && pd->metric ? pd->metric->code : 0;
    // Points on or near the axis are lifted to the domain tolerance in y for code 5 and in x for
    // code 6. Only REFPOS changes, so distances along the path stay as they were.
    if (code == 5 || code == 6) {
        const double d = domain_tolerance(mesh);
        for (int n = 1; n <= P.nnodes; n++) {
            DPoint3& r = P.REFPOS.elem[n];
            if (code == 5)
                r.y = std::max(d, r.y);
            else
                r.x = std::max(d, r.x);
        }
    }
    if (base.axis_tag >= 1 && base.axis_tag <= 3 && pd)
        base.axis_titles[0].set(pd->coordinate_name(base.axis_tag));
    else if (base.axis_tag != 8)
        base.axis_titles[0].set("Distance");
    base.valid = 1;
    if (pd) ui_services().progress_increment(pd->gauge, 1);
    return true;
}

// Needs the mesh made by validate_1d_plotmesh and overwrites it: pos.x of a node becomes the value
// of the first expression there, and values receives the node numbers. The distance along the path
// is no longer held in pos.x afterwards.
void build_meshplot1(PlotBase& base, CompMesh& mesh, DVector& values, PlotRange& range,
                     Evaluator& e) {
    TRACE_FN("PlotBase::build_meshplot1");
    base.thread = e.thread;
    range.data_min = 9.999999933815813e36;
    range.data_max = -9.999999933815813e36;
    PlotMesh& P = *base.plot_mesh;
    const int N = P.nnodes;
    values.resize(N, N);
    std::vector<char> done(N + 1, 0);
    const Plot* plot = base.served;
    for (int c = 1; c <= P.ncells; c++) {
        if (!P.is_live_cell(c)) continue;
        const int host = P.REFCELL.elem[c];
        if (host < 1) continue;
        PointValues::place(mesh, e, host, P.REFPOS.elem[P.nodix(c, 1)]);
        for (int k = 1; k <= 2; k++) {
            const int n = P.nodix(c, k);
            // A node shared by two segments is evaluated once, in the host cell of the first
            // segment that reaches it.
            if (done[n]) continue;
            e.restore_point();
            e.cx.point.set_global(P.REFPOS.elem[n]);
            const Tree* t =
                plot ? PointValues::expression(*plot, 1, mesh.cellreg.elem[host]) : nullptr;
            // Without an expression for the region the node keeps its former pos.x.
            if (t) P.pos.elem[n].x = e.eval_root(t);
            done[n] = 1;
        }
    }
    for (int i = 1; i <= N; i++)
        values[i] = i;
    // The range covers node numbers here, not expression values: 50 nodes and an incoming range of
    // 0 to 1 give 0 to 50.
    range.low = range.data_min = std::min(range.low, 0.0);
    range.high = range.data_max = std::max(range.high, (double)N);
}

} // namespace LineMeshes
