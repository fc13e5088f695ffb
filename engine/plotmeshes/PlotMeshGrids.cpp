// Deformed grids, the arrow grid of vector plots, grid mapping and the matrix grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assembly/AssemblyCall.h"
#include "assembly/SolutionSet.h"
#include "evaluation/Arrays.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "exports/PointValues.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/CutPlanes.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace PlotMeshes {

namespace {

// The mask lets one count in 4096 through (0, 4096, 8192), so a long loop can be interrupted
// without paying for the test at each step.
void poll(PlotBase& base, int i) {
    if ((i & 4095) == 0 && base.problem) base.problem->test_interrupt(base.thread);
}

// The evaluator's solution for the duration of a scope, restored on every exit.
struct SolutionScope {
    Evaluator& e;
    const EvalSolution* solution;
    double time;
    explicit SolutionScope(Evaluator& ev) : e(ev), solution(ev.solution), time(ev.time) {}
    ~SolutionScope() { e.set_solution(solution, time); }
    // A copy would put the solution back a second time at the end of its own scope, so copying is
    // ruled out.
    SolutionScope(const SolutionScope&) = delete;
    SolutionScope& operator=(const SolutionScope&) = delete;
};

// Floor of a ratio that is an integer up to rounding (1 / (1 / 70) is 70).
int whole_steps(double span, double step) {
    // The slack is relative and tiny: a ratio of 69.99999999999999 gives 70, while 69.5 still
    // gives 69.
    return (int)std::floor(span / step * (1 + 1e-12));
}

} // namespace

// The loop runs over cells rather than nodes, because an expression can be evaluated only with the
// computational cell around the point loaded. Each node is moved by the first live cell that
// reaches it.
void deform_plot_mesh(PlotBase& base, CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::deform_plot_mesh");
    PlotMesh* p = base.plot_mesh;
    if (!p || !base.deform[0] || !base.deform[1]) return;
    PDEData& pd = *base.problem;
    SolutionScope keep(e);
    // Set 0 keeps the evaluator's current solution. Stored solutions are numbered from 1, and keep
    // puts the old one back when the function ends or throws.
    const int set = base.served ? base.served->solution_set : 0;
    if (set != 0) {
        if (!pd.solution_set_list || set < 1 || set > pd.solution_set_list->count) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Plot %d deforms its grid by stored solution %d, and the run holds no "
                          "such solution",
                          base.served->number, set);
            Exec_Error(text);
        }
        e.set_solution(&(*pd.solution_set_list)[set].eval_view(), 0);
    }
    // The extent starts inside out, so the first node counted sets all four sides.
    double rect[4] = {1e300, 1e300, -1e300, -1e300};
    // Indexed by node number, which starts at 1. Without it a node shared by several cells would
    // be visited again, and its moved position would then be tested against the old box.
    std::vector<char> moved((size_t)p->nnodes + 1, 0);
    for (int i = 1; i <= p->ncells; i++) {
        poll(base, i);
        if (!p->is_live_cell(i)) continue;
        // REFCELL leads from the plot cell to the computational cell, which must lie in 1..ncells
        // before it is loaded.
        const int c = p->REFCELL[i];
        if (c <= 0 || c > m.ncells) Exec_Error("Invalid Plot Cell Map");
        m.load_cell(e.cx, c);
        e.load_slices();
        e.restore_point();
        for (int k = 1; k <= 3; k++) {
            const int n = p->nodix(i, k);
            if (n <= 0 || moved[(size_t)n]) continue;
            poll(base, n);
            // The expressions are evaluated at the reference position, so the result does not
            // depend on where the plot node stands now.
            e.cx.point.set_global(p->REFPOS[n]);
            const DPoint3 at = p->pos[n];
            const double x = e.eval_root(base.deform[0]);
            const double y = e.eval_root(base.deform[1]);
            p->pos[n] = {x, y, at.z};
            // The old position decides whether a node counts: only nodes that lay in the old box
            // shape the new extent. The box itself must therefore stay unchanged until the loop is
            // done.
            if (at.x >= base.box[0] && at.x <= base.box[3] && at.y >= base.box[1] &&
                at.y <= base.box[4]) {
                rect[0] = std::min(rect[0], x);
                rect[1] = std::min(rect[1], y);
                rect[2] = std::max(rect[2], x);
                rect[3] = std::max(rect[3], y);
            }
            moved[(size_t)n] = 1;
        }
    }
    base.box[0] = rect[0], base.box[1] = rect[1];
    base.box[3] = rect[2], base.box[4] = rect[3];
    std::copy(rect, rect + 4, base.frame_rect);
    // The finder was set up for the old node positions, so it has to be built again before the
    // next search.
    p->finder.invalidate();
}

// Lays a regular grid of points centred on the data rectangle, finds the plot cell under each and
// drops the points that lie in none. The cells and nodes that carry arrows are marked on the way.
void vector_plot_mesh(PlotBase& base, Evaluator&) {
    TRACE_FN("PlotBase::vector_plot_mesh");
    PlotMesh* p = base.plot_mesh;
    base.arrow_points.resize(0, base.arrow_points.capacity());
    base.arrow_cells.resize(0, base.arrow_cells.capacity());
    if (!p) return;
    CellContext cx;
    cx.set_mesh(*p);
    p->finder.build_finder(*p, "vector_plot_mesh");
    // Fewer than two points in a direction would divide by zero.
    const int nx = std::max(2, (int)base.points[0]);
    // A second count of 0 means the same count in both directions, and the base keeps the
    // filled-in value.
    if (base.points[1] == 0) base.points[1] = base.points[0];
    const int ny = std::max(2, (int)base.points[1]);
    const double* r = base.data_rect;
    const double wx = r[2] - r[0], wy = r[3] - r[1];
    double dx = wx / (nx - 1), dy = wy / (ny - 1);
    // Without zoom both directions share the larger step. A 10 by 4 rectangle with 11 points each
    // way has steps 1 and 0.4, so both become 1 and the short side gets 5 rows.
    if (!base.zoom) dx = dy = std::max(dx, dy);
    // A flat rectangle steps along its other side; a point has no arrows.
    if (!(dx > 0)) dx = dy;
    if (!(dy > 0)) dy = dx;
    base.arrow_steps[0] = dx;
    base.arrow_steps[1] = dy;
    const int cells = p->ncells, nodes = p->nnodes;
    // The room asked for is never below the present capacity, so a smaller mesh does not give
    // storage back.
    base.cell_marks.resize(cells, std::max(cells, base.cell_marks.capacity()));
    base.cell_marks.zero();
    base.node_marks.resize(nodes, std::max(nodes, base.node_marks.capacity()));
    base.node_marks.zero();
    // Only a rectangle shrunk to a point gets here with no step. The marks and arrow lists are
    // already cleared, so nothing of an earlier drawing remains.
    if (!(dx > 0) || !(dy > 0)) return;
    // At least two steps are taken, even across a flat rectangle, whose outer points then lie one
    // step off the line and are dropped if no cell holds them.
    const int Mx = std::max(2, whole_steps(wx, dx)), My = std::max(2, whole_steps(wy, dy));
    const double cx0 = (r[0] + r[2]) / 2, cy0 = (r[1] + r[3]) / 2;
    int count = 0;
    for (int i = 0; i <= Mx; i++) {
        // Centring shares the remainder between both ends: a width of 10 with step 3 gives 3 steps
        // covering 9, and the points start 0.5 inside the edge.
        const double x = cx0 - dx * Mx / 2 + i * dx;
        for (int j = 0; j <= My; j++) {
            poll(base, ++count);
            const DPoint3 at = {x, cy0 - dy * My / 2 + j * dy, 0};
            const int c = p->finder.find_cell(cx.point, at, 0.001, false, 0);
            if (c <= 0) continue;
            // Points and cells are pushed together, so the same index in both lists means the same
            // arrow.
            base.arrow_points.push(at);
            base.arrow_cells.push(c);
            base.cell_marks.set(c);
            for (int k = 1; k <= 3; k++)
                base.node_marks.set(p->nodix(c, k));
        }
    }
}

DPoint3 gridmap(PlotBase& base, const DPoint3& at, int k, const Plot& plot, Evaluator& e) {
    TRACE_FN("PlotBase::gridmap");
    base.thread = e.thread;
    // The problem's own mesh comes first; the base's source mesh serves only when there is none.
    const CompMesh* m = base.problem ? base.problem->mesh.get() : nullptr;
    if (!m) m = base.source_mesh;
    if (!m) Exec_Error("Grid mapping of a plot needs the computational mesh, and there is none");
    // The cell number may carry a sign, as located, so its absolute value is used here and for the
    // region below.
    const_cast<CompMesh*>(m)->load_cell(e.cx, std::abs(k));
    e.load_slices();
    e.restore_point();
    // A point of a cut plane goes back into space.
    e.cx.point.set_global(unproject(base, at));
    if (plot.expressions.length() < 2)
        Exec_Error("Grid mapping needs the plot's two grid expressions, and the plot has fewer");
    const int region = m->cellreg[std::abs(k)];
    // The region picks the expression, so neighbouring cells may be mapped by different ones. A
    // missing expression maps to 0.
    const Tree* gx = PointValues::expression(plot, 1, region);
    const Tree* gy = PointValues::expression(plot, 2, region);
    for (const Tree* t : {gx, gy})
        if (t && t->value_class != (uint8_t)ValueClass::Scalar)
            script_error_at(t, "Invalid Plot Data");
    DPoint3 out = {0, 0, 0};
    try {
        out.x = gx ? e.eval_root(gx) : 0;
        out.y = gy ? e.eval_root(gy) : 0;
    } catch (const RTException& x) {
        // The node is read before the failure is logged, so that the script error points at the
        // tree under evaluation when it failed.
        const Tree* node = e.current;
        e.log_failure("GRIDMAP", x.message, e.thread);
        script_error_from(node, x);
    }
    return out;
}

// Rows run along x and columns along y. The nodes are the nx * ny coordinate pairs and each grid
// rectangle gives two triangles, so a 3 by 2 matrix has 6 nodes and 4 triangles.
void build_matrixgrid(PlotBase& base, CompMesh& m, int rows, int cols, Evaluator& e) {
    TRACE_FN("PlotBase::build_matrixgrid");
    base.source_mesh = &m;
    auto* p = new PlotMesh(base.problem, 2, nullptr);
    PlotDomainMesh::set_plot_mesh(base, p);
    p->set_element(2, 1, 1);
    p->source = &m;
    const int wanted[2] = {rows, cols};
    const char* index_titles[2] = {"Index 1", "Index 2"};
    for (int a = 0; a < 2; a++) {
        DVector& v = base.matrix_coords[a];
        const Tree* t = base.vs_arrays[a];
        if (t) {
            arrays::eval_array(e, v, t);
            // Coordinates of another length would leave values and nodes apart.
            if (v.length() != wanted[a])
                script_error_at(t, "%s has %d values, and the matrix has %d %s", "The VS array",
                                v.length(), wanted[a], a == 0 ? "rows" : "columns");
        } else {
            v.resize(wanted[a], std::max(wanted[a], v.capacity()));
            // Without a VS array the coordinates are the indices 1, 2, 3 and so on, and only then
            // is the axis title replaced.
            for (int i = 1; i <= wanted[a]; i++)
                v[i] = i;
            base.axis_titles[a].set(index_titles[a]);
        }
    }
    const DVector& X = base.matrix_coords[0];
    const DVector& Y = base.matrix_coords[1];
    const int nx = X.length(), ny = Y.length();
    base.box[0] = base.box[1] = 1e300;
    base.box[3] = base.box[4] = -1e300;
    base.box[2] = base.box[5] = 0;
    for (int i = 1; i <= nx; i++) {
        base.box[0] = std::min(base.box[0], X[i]);
        base.box[3] = std::max(base.box[3], X[i]);
    }
    for (int k = 1; k <= ny; k++) {
        base.box[1] = std::min(base.box[1], Y[k]);
        base.box[4] = std::max(base.box[4], Y[k]);
    }
    // The column index runs fastest, and the numbering in node() relies on that order: with ny =
    // 3, node(2, 1) is 4.
    for (int i = 1; i <= nx; i++)
        for (int k = 1; k <= ny; k++)
            p->new_node({X[i], Y[k], 0}, 0);
    auto node = [ny](int i, int k) { return (i - 1) * ny + k; };
    for (int i = 2; i <= nx; i++)
        for (int k = 1; k <= ny; k++) {
            // The two triangles of a rectangle share a diagonal. With ny = 2 the first rectangle
            // gives 1, 3, 2 and then 3, 4, 2, both counterclockwise when the coordinates rise.
            if (k > 1) p->new_triangle(node(i, k - 1), node(i, k), node(i - 1, k), 1);
            if (k < ny) p->new_triangle(node(i - 1, k), node(i, k), node(i - 1, k + 1), 1);
        }
    for (int n = 1; n <= p->nnodes; n++)
        p->REFPOS[n] = p->pos[n];
    // Neighbours are worked out last, once all triangles around a node exist.
    for (int n = 1; n <= p->nnodes; n++)
        p->naborize2(n);
}

} // namespace PlotMeshes
