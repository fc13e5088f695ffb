/*
 * Builds the mesh a plot is drawn from, starting from the computation mesh and the settings in
 * PlotBase. validate_plotmesh drives the work: it settles the plot box and its margin, picks the
 * two-dimensional, cut or surface builder, then deforms, labels and measures the result. The
 * two-dimensional path marks the wanted cells, copies them, refines the copy to the grid spacing,
 * cuts it into linear pieces and trims it to the window. The steps communicate through PlotBase:
 * the mark bit vectors say what to copy, frame_rect what to keep, and plot_mesh holds the result.
 * Marks must therefore be sized for a mesh before its cells are marked, and the box must be known
 * before cells are chosen.
 */
#include "plotmeshes/PlotMeshBuild.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/CutPlanes.h"
#include "plotmeshes/SurfaceMeshes.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/ScriptError.h"

namespace PlotMeshes {

namespace {

// Tests for an interrupt only when the index is a multiple of 4096, so the cell loops can call it
// on every turn at little cost.
void poll(PlotBase& base, int i) {
    if ((i & 4095) == 0 && base.problem) base.problem->test_interrupt(base.thread);
}

// The limits start inverted, so the first widen sets all four from its point. Until then in_rect
// finds nothing inside.
void empty_rect(double r[4]) {
    r[0] = r[1] = 1e300;
    r[2] = r[3] = -1e300;
}

void widen(double r[4], double x, double y) {
    r[0] = std::min(r[0], x);
    r[1] = std::min(r[1], y);
    r[2] = std::max(r[2], x);
    r[3] = std::max(r[3], y);
}

bool in_rect(const double r[4], double x, double y) {
    return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

// The problem domain's bounding box (the mesh's when there is no domain).
void domain_box(const PlotBase& base, const CompMesh& m, double box[6]) {
    const PDEData& pd = *base.problem;
    DPoint3 lo = m.bounds[0], hi = m.bounds[1];
    if (pd.domain) {
        lo = pd.domain->tol.bounds.min;
        hi = pd.domain->tol.bounds.max;
    }
    box[0] = lo.x, box[1] = lo.y, box[2] = lo.z;
    box[3] = hi.x, box[4] = hi.y, box[5] = hi.z;
}

// The plot box by the first rule that applies: fixed window, whole domain,
// evaluated window.
void plot_box(PlotBase& base, const CompMesh& m, Evaluator& e) {
    // Where no rule applies, base.box keeps the values it already had. A cut without window
    // settings takes the projected bounds of the mesh, which needs the plane's frame to be set
    // already.
    double dbox[6];
    domain_box(base, m, dbox);
    if (base.frame) {
        std::copy(base.window, base.window + 6, base.box);
        const double w =
            std::hypot(base.window[3] - base.window[0], base.window[4] - base.window[1]);
        const double d = std::hypot(dbox[3] - dbox[0], dbox[4] - dbox[1]);
        // Compares the x-y diagonals: a 3 by 4 window (5) on a 6 by 8 domain (10) is small, so
        // cells are later picked and trimmed by the window. A window at least as long as the
        // domain skips that work.
        base.small_window = w < d;
    } else if (base.whole_domain) {
        std::copy(dbox, dbox + 6, base.box);
    } else if (base.zoom) {
        PlotDomainMesh::get_zoombox(base, e);
    } else if (base.cut) {
        const double b[6] = {m.bounds[0].x, m.bounds[0].y, m.bounds[0].z,
                             m.bounds[1].x, m.bounds[1].y, m.bounds[1].z};
        project_box(base, b);
    }
}

// Half the cross product of two edges from the first corner. The absolute value makes the corner
// order irrelevant; z and any curvature of the sides are ignored.
double triangle_area(const CoreMesh& p, int c) {
    const DPoint3& a = p.pos[p.nodix(c, 1)];
    const DPoint3& b = p.pos[p.nodix(c, 2)];
    const DPoint3& d = p.pos[p.nodix(c, 3)];
    return 0.5 * std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
}

// The capacity asked for is never below the present one, so going to a smaller mesh does not
// request less storage.
void size_marks(BitVector& bits, int n) {
    bits.resize(n, std::max(n, bits.capacity()));
    bits.zero();
}

} // namespace

// Must run before include_cell on the same mesh, because the marks are indexed by that mesh's own
// node, cell, side and leg numbers.
void clear_marks(PlotBase& base, const CoreMesh& m) {
    size_marks(base.node_marks, m.nnodes);
    size_marks(base.cell_marks, m.ncells);
    size_marks(base.side_marks, m.nsides);
    size_marks(base.leg_marks, m.nlegs);
}

// The copier takes its marks in a structure of its own, so the domain's bit vectors are lent to it
// for the call. They are handed back on the exception path too, before rethrowing, so the domain
// has its marks again either way.
PlotMesh* copy_marked(PlotBase& base, CompMesh& m, PlotMesh* reuse, int room) {
    PlotDomainMesh::Marks marks;
    auto lend = [&] {
        marks.nodes.relocate_from(base.node_marks);
        marks.cells.relocate_from(base.cell_marks);
        marks.sides.relocate_from(base.side_marks);
        marks.legs.relocate_from(base.leg_marks);
    };
    auto give_back = [&] {
        base.node_marks.relocate_from(marks.nodes);
        base.cell_marks.relocate_from(marks.cells);
        base.side_marks.relocate_from(marks.sides);
        base.leg_marks.relocate_from(marks.legs);
    };
    lend();
    PlotMesh* copy = nullptr;
    try {
        copy = PlotDomainMesh::copy_pmesh(base, m, &marks, reuse, room);
    } catch (...) {
        give_back();
        throw;
    }
    give_back();
    return copy;
}

// A cell has dim + 1 corners and as many sides: three in a triangle, four in a tetrahedron. A side
// number of 0 means there is no side to mark. Legs are not marked here.
void include_cell(PlotBase& base, const CoreMesh& m, int c) {
    base.cell_marks.set(c);
    const int v = m.dim + 1;
    for (int k = 1; k <= v; k++) {
        base.node_marks.set(m.nodix(c, k));
        if (m.validsides) {
            const int s = m.sidix(c, k);
            if (s > 0) base.side_marks.set(s);
        }
    }
}

// Catches cells that the corner and centre test misses: a window lying wholly inside one large
// triangle may contain none of its test points, yet its own corners lie in that cell. The search
// result is stored for each corner, found or not.
void include_box(PlotBase& base, CoreMesh& m, const double rect[4]) {
    TRACE_FN("PlotBase::include_box");
    CellContext cx;
    cx.set_mesh(m);
    const DPoint3 corners[4] = {
        {rect[0], rect[1], 0}, {rect[2], rect[1], 0}, {rect[2], rect[3], 0}, {rect[0], rect[3], 0}};
    for (int i = 0; i < 4; i++) {
        const int c = m.finder.find_cell(cx.point, corners[i], 0.001, true, 0);
        if (c > 0) include_cell(base, m, c);
        base.corner_cells[i] = c;
    }
}

// A region list takes precedence over the window, so its cells are marked wherever they lie.
// Without a list or a window, the live cells are all marked.
void map_2dplot_cells(PlotBase& base, CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::map_2dplot_cells");
    clear_marks(base, m);
    if (base.regions.length() > 0) {
        int top = 0;
        for (int i = 1; i <= base.regions.length(); i++)
            top = std::max(top, (int)base.regions[i]);
        // A lookup table by region number: regions 2 and 5 give top = 5 and six entries, with 2
        // and 5 set. If no listed number is positive, top stays 0 and no cell is marked.
        std::vector<char> wanted((size_t)top + 1, 0);
        for (int i = 1; i <= base.regions.length(); i++)
            if (base.regions[i] > 0) wanted[(size_t)base.regions[i]] = 1;
        for (int c = 1; c <= m.ncells; c++) {
            poll(base, c);
            const int r = m.cellreg[c];
            // Dead cells would become cells without nodes in the copy.
            if (m.is_live_cell(c) && r > 0 && r <= top && wanted[(size_t)r])
                include_cell(base, m, c);
        }
    } else if (base.zoom || base.small_window) {
        const Plot* served = base.served;
        const bool mapped = base.mesh_form && served && served->expressions.length() >= 2;
        for (int c = 1; c <= m.ncells; c++) {
            poll(base, c);
            if (!m.is_live_cell(c)) continue;
            DPoint3 centre = {0, 0, 0};
            bool inside = false;
            // Tests the three corners and then the centroid, stopping at the first point inside.
            // The fourth turn is reached only when all corners failed, so the sum is complete by
            // then. It is summed from unmapped corners, and the centroid is mapped afterwards like
            // any other point.
            for (int k = 1; k <= 4 && !inside; k++) {
                DPoint3 p;
                if (k <= 3) {
                    p = m.pos[m.nodix(c, k)];
                    centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
                } else {
                    p = {centre.x / 3, centre.y / 3, centre.z / 3};
                }
                if (mapped) p = gridmap(base, p, c, *served, e);
                inside = in_rect(base.frame_rect, p.x, p.y);
            }
            if (inside) include_cell(base, m, c);
        }
        // The finder has to be built before include_box, whose corner searches go through it.
        m.finder.build_finder(m, "map_2dplot_cells");
        include_box(base, m, base.frame_rect);
    } else {
        for (int c = 1; c <= m.ncells; c++) {
            poll(base, c);
            if (m.is_live_cell(c)) include_cell(base, m, c);
        }
    }
    if (base.problem) base.problem->test_interrupt(base.thread);
}

void refine_2d_plotmesh(PlotBase& base, PlotMesh& p, double h) {
    TRACE_FN("PlotBase::refine_2d_plotmesh");
    // A window without area gives no size: every cell would be split in every pass.
    if (!(h > 0)) return;
    // The area of a right triangle with both legs h: for h = 2, triangles larger than 2 are split.
    const double limit = h * h / 2;
    for (int pass = 1; pass <= 10; pass++) {
        // The count is taken before the pass, so cells added by splitting wait for the next one.
        // Passes end when nothing was split, or after ten.
        const int n = p.ncells;
        int split = 0;
        for (int c = 1; c <= n; c++) {
            poll(base, c);
            if (!p.is_live_cell(c) || triangle_area(p, c) <= limit) continue;
            if (CoreRefine::subdivide_cell(p, c) > 0) split++;
        }
        if (split == 0) break;
    }
}

void pmesh_from_cmesh(PlotBase& base, CompMesh& m, Evaluator& e, PlotMesh* reuse) {
    TRACE_FN("PlotBase::pmesh_from_cmesh");
    map_2dplot_cells(base, m, e);
    // The cut into linear pieces makes p^2 cells of each, about as many nodes and sides.
    const int pieces = std::max(m.order, m.geoorder);
    PlotMesh* copy = copy_marked(base, m, reuse, pieces * pieces);
    // Attached before the later steps, so that if one of them throws an RTException, the handler
    // in validate_plotmesh detaches the unfinished mesh.
    PlotDomainMesh::set_plot_mesh(base, copy);
    PlotMesh& p = *copy;
    base.field_values = 1;
    if (base.points[0] > 0) {
        const double area =
            (base.frame_rect[2] - base.frame_rect[0]) * (base.frame_rect[3] - base.frame_rect[1]);
        const int order = std::max(1, (int)m.ubasis->order);
        // The cell size is the grid spacing times the order, since linearizing later divides each
        // cell further. A 10 by 10 window with 40 points and order 2 gives h = 10 * 2 / 40 = 0.5,
        // whose halves match the spacing of 0.25. This is why refinement comes before linearize.
        refine_2d_plotmesh(base, p, std::sqrt(std::fabs(area)) * order / base.points[0]);
    }
    p.linearize(*m.ubasis);
    // A mesh-form plot's window is in the mapped plane: its cells were chosen by their
    // mapped points, and its positions are mapped when it is drawn.
    const bool mapped = base.mesh_form && base.served && base.served->expressions.length() >= 2;
    if ((base.zoom || base.small_window) && !mapped)
        p.trimbox({base.frame_rect[0], base.frame_rect[1], base.frame_rect[2], base.frame_rect[3]});
    if (p.deadcells + p.deadnodes + p.deadsides + p.deadlegs > 0) p.mesh_compress(0, false);
    // Boundary sides inside one material between two plot cells are feature sides.
    if (p.validsides)
        for (int c = 1; c <= p.ncells; c++) {
            poll(base, c);
            if (!p.is_live_cell(c)) continue;
            for (int k = 1; k <= 3; k++) {
                const int s = p.sidix(c, k), nb = p.nabor(c, k);
                if (s > 0 && p.sbdid[s] > 0 && nb > 0 && p.cellmat[nb] == p.cellmat[c])
                    p.sideflags[s] |= 0x80;
            }
        }
    p.replicate2(&m);
    if (base.problem) base.problem->test_interrupt(base.thread);
}

// Moves reference positions away from zero by the domain's tolerance d. Codes 5 and 6 raise one
// coordinate to at least d, negative values included. Codes 7 and 8 change two coordinates, and
// only those closer to zero than d: with d = 0.001, -0.0002 becomes 0.001 while -3 stays. Other
// codes change nothing.
void off_axis2(PlotBase& base, int code) {
    PlotMesh* p = base.plot_mesh;
    if (!p || code < 5 || code > 8) return;
    const PDEData& pd = *base.problem;
    const double d = pd.domain ? pd.domain->tol.effective : 0;
    for (int n = 1; n <= p->nnodes; n++) {
        DPoint3& r = p->REFPOS[n];
        switch (code) {
        case 5:
            r.y = std::max(d, r.y);
            break;
        case 6:
            r.x = std::max(d, r.x);
            break;
        case 7:
            if (std::fabs(r.y) < d) r.y = d;
            if (std::fabs(r.z) < d) r.z = d;
            break;
        case 8:
            if (std::fabs(r.x) < d) r.x = d;
            if (std::fabs(r.z) < d) r.z = d;
            break;
        }
    }
}

// Returns at once when the mesh is still valid. Otherwise it rebuilds, and returns false without
// an error when the result has no nodes; valid then stays unset, so the next call builds again.
bool validate_plotmesh(PlotBase& base, const CompMesh& mesh, Evaluator& e) {
    TRACE_FN("PlotBase::validate_plotmesh");
    if (base.valid || base.matrix) return true;
    CompMesh& m = const_cast<CompMesh&>(mesh);
    PDEData& pd = *base.problem;
    // The old plot mesh goes, its storage to the new one.
    struct Old {
        PlotMesh* mesh;
        void (*deleter)(PlotMesh*);
        ~Old() {
            if (mesh && deleter)
                deleter(mesh);
            else
                delete mesh;
        }
    } old{base.plot_mesh, base.mesh_deleter};
    // The old mesh now belongs to the local guard, which deletes it on every way out, after the
    // two-dimensional builder has had the chance to reuse its storage.
    base.plot_mesh = nullptr;
    try {
        base.source_mesh = &m;
        // Comes before plot_box, which may project the mesh bounds with this plane's axes.
        if (base.cut) infer_cutplane(base, m, e);
        plot_box(base, m, e);
        empty_rect(base.data_rect);
        // The frame is the box widened by 5 percent on each side: limits 0 to 10 become -0.5 to
        // 10.5.
        const double wx = 0.05 * (base.box[3] - base.box[0]);
        const double wy = 0.05 * (base.box[4] - base.box[1]);
        base.frame_rect[0] = base.box[0] - wx;
        base.frame_rect[1] = base.box[1] - wy;
        base.frame_rect[2] = base.box[3] + wx;
        base.frame_rect[3] = base.box[4] + wy;
        if (m.dim == 1) script_error(&base.source, "This Plot Form is not supported in 1D");
        if (m.dim == 2) {
            pmesh_from_cmesh(base, m, e, old.mesh);
        } else if (base.cut) {
            pmesh_from_cut(base, m, e);
        } else {
            if (base.surface < 1) Exec_Error("no plot surface selector");
            pmesh_from_surface(base, m, e);
        }
        if (base.deform[0]) deform_plot_mesh(base, m, e);
        // Read back from the domain because the builders leave their result there, and a cut plane
        // that misses the selection leaves none.
        const PlotMesh* p = base.plot_mesh;
        const bool valid = p && p->nnodes > 0;
        if (valid) {
            if (pd.metric && pd.metric->family == 2) off_axis2(base, pd.metric->code);
            PlotDomainMesh::fix_labels(base);
            // Measured after deformation, so data_rect holds the extent of the nodes as displaced.
            for (int n = 1; n <= p->nnodes; n++)
                widen(base.data_rect, p->pos[n].x, p->pos[n].y);
            if (base.vector) vector_plot_mesh(base, e);
        }
        base.valid = valid;
        ui_services().progress_increment(pd.gauge, 1);
        return valid;
    } catch (const RTException& x) {
        const char* text = x.message ? x.message : "";
        log_printf_thread(base.thread, "ValidatePlotMesh catches Exception\n%s\n", text);
        log_printf("ValidatePlotMesh catches Exception\n%s\n", text);
        // A failed build leaves the domain invalid and without a plot mesh.
        base.valid = 0;
        PlotDomainMesh::set_plot_mesh(base, nullptr);
        throw;
    }
}

} // namespace PlotMeshes
