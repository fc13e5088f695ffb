// Vector plots: the plot's vector expression at the plot-mesh nodes, and the
// arrows of those vectors interpolated at the points of the domain's arrow grid.
#include <cmath>
#include <cstdio>

#include "contours/ContourPlots.h"
#include "evaluation/Evaluator.h"
#include "exports/PointValues.h"
#include "fieldplots/FieldPlotParts.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotmeshes/CutPlanes.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

// Evaluates the vector expression once per plot-mesh node and gathers the range of the lengths
// with the places of its extremes. A node shared by several cells takes its vector from the first
// live cell that reaches it, so on a region border the lowest-numbered plot cell decides whose
// expression counts. The result is true or an exception.
bool PlotBase::build_vector_data(CompMesh& m, DPoint2Vector& vectors, PlotRange& range, Plot& plot,
                                 Evaluator& e) {
    TRACE_FN("PlotBase::build_vector_data");
    if (!plot_mesh) Exec_Error("BUILD_VECTOR_DATA: the plot domain has no plot mesh");
    PlotMesh& pm = *plot_mesh;
    // Reversed limits, so the first length measured replaces both. They stay reversed when no node
    // is evaluated.
    range.data_min = 1e37;
    range.data_max = -1e37;
    vectors.resize(pm.nnodes, pm.nnodes);
    for (int n = 1; n <= pm.nnodes; n++)
        vectors[n] = {0, 0};
    std::vector<uint8_t> visited((size_t)pm.nnodes + 1, 0);
    const int corners = pm.dim + 1;
    // On a cut plane the points take its normal, and vectors of three components are
    // projected into the plot plane.
    DPoint3 normal;
    const bool cut = plane_normal(normal) && problem && problem->dimension == 3;
    try {
        for (int c = 1; c <= pm.ncells; c++) {
            if (!pm.is_live_cell(c)) continue;
            // A plot cell knows the mesh cell it was taken from. The expression is evaluated
            // there, at REFPOS, while pm.pos is the node's place in the plot and goes into the
            // range.
            const int source = pm.REFCELL[c];
            m.load_cell(e.cx, source);
            e.load_slices();
            const Tree* t = PointValues::expression(plot, 1, m.cellreg[source]);
            for (int k = 1; k <= corners; k++) {
                const int n = pm.nodix(c, k);
                if (n < 1 || visited[(size_t)n]) continue;
                e.restore_point();
                // The point belongs to the loaded cell's context, so it is restored and placed
                // anew for each node, and the normal is set after it.
                e.cx.point.set_global(pm.REFPOS[n]);
                if (cut) e.cx.point.set_normal(normal);
                DPoint3 full;
                DPoint2 v = FieldPlotParts::vector_value(e, t, cut ? &full : nullptr);
                // Two components given (VECTOR(a, b)) are the plot plane's own.
                if (cut && !(t && t->op == op::vector && t->arity < 3)) {
                    const DPoint3 q = PlotMeshes::project(*this, full);
                    v = {q.x, q.y};
                }
                vectors[n] = v;
                const double r = std::hypot(v.x, v.y);
                const DPoint3& at = pm.pos[n];
                // Strict comparisons keep the first of equal extremes, and a length that is not a
                // number changes neither limit.
                if (r > range.data_max) range.data_max = r, range.max_at = at;
                if (r < range.data_min) range.data_min = r, range.min_at = at;
                visited[(size_t)n] = 1;
                if (n % 4096 == 0 && problem) problem->test_interrupt(plot.thread);
            }
            if (c % 4096 == 0 && problem) problem->test_interrupt(plot.thread);
        }
    } catch (const RTException& x) {
        FieldPlotParts::evaluation_failed(e, x, "BUILD_VECTOR_DATA");
        throw;
    }
    return true;
}

void Plot::vector_plot(const double w[4], const PlotRange& r, const DPoint2Vector& vectors,
                       const DPoint3Vector& points, const LVector& cells, double step_x,
                       double step_y, int level_count, DPoint2Vector* arrows) {
    TRACE_FN("Plot::vector_plot");
    if (!base || !base->plot_mesh) Exec_Error("VECTOR_PLOT: the plot domain has no plot mesh");
    const PlotMesh& pm = *base->plot_mesh;
    const int count = points.length();
    DPoint2Vector local;
    // The interpolated vectors land in the caller's array when one is given, else in a local one
    // that lasts for this drawing.
    DPoint2Vector& at = arrows ? *arrows : local;
    at.resize(count, count);
    // The tiny positive start for hi keeps the scale s / hi finite when there are no points or
    // only zero vectors.
    double lo = 1e300, hi = 1e-300;
    for (int i = 1; i <= count; i++) {
        at[i] = FieldPlotParts::interpolate(pm, cells[i], points[i], vectors);
        const double m = std::hypot(at[i].x, at[i].y);
        if (m < lo) lo = m;
        if (m > hi) hi = m;
    }
    if (fixed_range) lo = r.low, hi = r.high;
    // Keeps low at least one percent under a positive hi, so a uniform field still has a band of
    // some width: lengths all 5 give low 4.95.
    const double low = std::fmin(0.99 * hi, lo);
    DVector levels;
    const int n = Drawing::linear_levels(low, hi, level_count, levels, false, false);
    const double band = n >= 2 ? levels[2] - levels[1] : levels[1] * 1e-5;

    drawing.style = &style;
    drawing.select_list(1);
    const bool zoomed = base->zoom != 0;
    const DRect2 box = {w[0], w[1], w[2], w[3]};
    drawing.set_window_framed(box, log_bits, !zoomed, base->axis_titles[0].c_str(),
                              base->axis_titles[1].c_str());
    const DRect2 window = drawing.plot;
    drawing.clip_box(window);
    // The length of the longest arrow: one grid step when all arrows are drawn equally long, two
    // when the length shows the size.
    const double unit = std::fmin(step_x, step_y) * (norm ? 1 : 2);
    const double W = window.xmax - window.xmin, H = window.ymax - window.ymin;
    // In a zoomed window the arrows are stretched along its longer side. With W = 2 and H = 1, a
    // is 0.5 and b is 1, so a horizontal vector doubles its length and a vertical one keeps it.
    const double a = std::fmin(1, H / W), b = std::fmin(1, W / H);
    for (int i = 1; i <= count; i++) {
        const DPoint3& p = points[i];
        if (p.x < window.xmin || p.x > window.xmax || p.y < window.ymin || p.y > window.ymax)
            continue;
        const double vx = at[i].x, vy = at[i].y;
        const double R = std::hypot(vx, vy);
        // A zero vector has no direction and would divide by zero below. With a fixed range,
        // lengths outside it are left out as well.
        if (R == 0 || R < low || (fixed_range && R > hi)) continue;
        // With low 1 and band 0.5 a length of 2.2 falls in band 3. The clamps catch the top of the
        // range, where the quotient can run one past the last level.
        int k = (int)((R - low) / band) + 1;
        if (k > n) k = n;
        if (k < 1) k = 1;
        drawing.pen_color(PlotStyle::level_color(&style, k, n));
        double s = unit;
        if (zoomed) s *= R / std::sqrt((b * vy) * (b * vy) + (a * vx) * (a * vx));
        // Without norm a vector half as long as hi gets half of s; with norm each arrow gets the
        // full s.
        const double f = norm ? s / R : s / hi;
        const double dx = vx * f, dy = vy * f;
        if (notips)
            drawing.line(p.x - dx / 2, p.y - dy / 2, p.x + dx / 2, p.y + dy / 2);
        else
            drawing.arrow({p.x, p.y}, dx, dy, 0.333);
    }
    // Drawn after the arrows and before the clipping ends, so the boundary lies on top of them and
    // stays inside the window.
    ContourPlots::show_boundary(*base, drawing);
    drawing.unclip();
    drawing.select_list(2);
    drawing.level_legend(levels, true, false, true, low, hi, &titles, 0);
}
