/*
 * Evaluates a plot's expressions along a line plot mesh, integrates the curves and draws them.
 * Curves are stored from index 0, but their values are indexed by plot node from 1. In elevation
 * the side legend comes first, because it sets the closed-path flag that the vertex labels read,
 * and the window must be set before frame and curves. line_plot and add_line_plot draw plain x-y
 * curves instead and share a per-thread list of label positions, which line_plot empties and later
 * groups extend.
 */
#include "lineplots/Lineout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assembly/AssemblyCall.h"
#include "evaluation/Evaluator.h"
#include "exports/PointValues.h"
#include "lineplots/LineGeometry.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace Lineout {

namespace {

const char* first_title(const Plot& plot) {
    return plot.titles.length >= 1 ? plot.titles[1].c_str() : "";
}

// The label positions of the curves of one line plot window (one drawing at a time
// per thread, under the plot lock).
DPoint2Vector& label_positions() {
    thread_local DPoint2Vector taken;
    return taken;
}

void list_failure(Evaluator& e, const RTException& x, int thread) {
    e.log_failure("build_lineout_data", x.message, thread);
}

} // namespace

// Walks the live segments, places the evaluator in the mesh cell that hosts the segment, and
// evaluates the expressions at its two end nodes. The result is always true; failures leave as
// exceptions.
bool build_lineout_data(Plot& plot, CompMesh& mesh, std::vector<DVector>& data, PlotRange& range,
                        Evaluator& e1, Evaluator* e2) {
    TRACE_FN("PlotBase::build_lineout_data");
    PlotBase& base = *plot.base;
    PlotMesh& P = *base.plot_mesh;
    // The extremes start reversed, so the first ordinary value replaces both. If no node is
    // evaluated they stay reversed.
    range.data_min = 1e37;
    range.data_max = -1e37;
    const int m = plot.expressions.length(), N = P.nnodes;
    data.clear();
    data.resize((size_t)m);
    for (DVector& d : data) {
        // Nodes that no usable segment reaches keep the value 0.
        d.resize(N, N);
        d.fill(0);
    }
    // Neighbouring segments share a node, but it is evaluated once, in the first live segment that
    // holds it, whose host cell also decides the region used for the expression.
    std::vector<char> visited((size_t)N + 1, 0);
    const bool from_to = base.from_to && !base.boundary;
    try {
        for (int c = 1; c <= P.ncells; c++) {
            if (!P.is_live_cell(c)) continue;
            const int host = P.REFCELL.elem[c];
            if (host < 1 || host > mesh.ncells) continue;
            PointValues::place(mesh, e1, host, P.REFPOS.elem[P.nodix(c, 1)]);
            // A path along an interface: the cell across it for the other side's values.
            const int s = P.refside.elem[c];
            bool interface = false;
            if (s > 0 && mesh.dim == 2 && e2 && mesh.nsides > 0) {
                const int side = mesh.sidix(host, s);
                const int across = mesh.nabor(host, s);
                // The neighbour index is negative across such a side, so its sign is flipped to
                // get the cell number. Since interface is set only when e2 exists, the node loop
                // may use e2 without a further test.
                if (side > 0 && (mesh.sideflags.elem[side] & 8) && across < 0) {
                    interface = true;
                    PointValues::place(mesh, *e2, -across, P.REFPOS.elem[P.nodix(c, 1)]);
                }
            }
            const DPoint3 &r1 = P.REFPOS.elem[P.nodix(c, 1)], &r2 = P.REFPOS.elem[P.nodix(c, 2)];
            const DPoint3 t = LineGeometry::sub(r2, r1);
            // A FROM ... TO line has one fixed normal. On other paths the segment direction is
            // turned by a right angle: for t = (1, 0) a nonzero orientation gives (0, -1) and zero
            // gives (0, 1). The vector keeps the segment's length here.
            const DPoint3 normal = from_to                 ? base.line.n1
                                   : base.line.orientation ? DPoint3{t.y, -t.x, 0}
                                                           : DPoint3{-t.y, t.x, 0};
            const int region = mesh.cellreg.elem[host];
            for (int k = 1; k <= 2; k++) {
                const int n = P.nodix(c, k);
                if (visited[n]) continue;
                e1.restore_point();
                e1.cx.point.set_global(P.REFPOS.elem[n]);
                e1.cx.point.set_normal(normal);
                if (interface) {
                    e2->restore_point();
                    e2->cx.point.set_global(P.REFPOS.elem[n]);
                    e2->cx.point.set_normal(normal);
                }
                for (int j = 1; j <= m; j++) {
                    const double v = e1.eval_root(PointValues::expression(plot, j, region));
                    data[j - 1][n] = v;
                    // The strict comparisons keep the first place where an extreme occurs when
                    // later nodes have the same value.
                    if (v > range.data_max) {
                        range.data_max = v;
                        range.max_at = {P.pos.elem[n].x, P.pos.elem[n].y, 0};
                    }
                    if (v < range.data_min) {
                        range.data_min = v;
                        range.min_at = {P.pos.elem[n].x, P.pos.elem[n].y, 0};
                    }
                }
                // Interrupts are tested at nodes 4096, 8192 and so on, which keeps the test cheap;
                // a path with fewer nodes runs through without one.
                if ((n & 4095) == 0 && plot.problem) plot.problem->test_interrupt(plot.thread);
                visited[n] = 1;
            }
        }
    } catch (const RTException& x) {
        // Without a current tree there is no expression to attach the error to, so it goes on
        // unchanged.
        if (!e1.current) throw;
        list_failure(e1, x, e1.thread);
        script_error_from(e1.current, x);
    }
    return true;
}

void integrate_1dplot(Plot& plot, DVector& integrals, const std::vector<DVector>& data) {
    TRACE_FN("Plot::integrate_1dplot");
    const int m = (int)data.size();
    integrals.resize(m, m);
    PlotMesh& P = *plot.base->plot_mesh;
    const PDEData* pd = plot.problem;
    const int code = pd && pd->metric ? pd->metric->code : 0;
    DVector weights;
    // Revolving the path multiplies each node's value by 2 pi r, where r is y for code 5 and x for
    // code 6. With code 6, a node at x = 2 gets the weight 4 pi, about 12.57. In other cases
    // weights stays empty and the integral is unweighted.
    if ((code == 5 || code == 6) && plot.volume) {
        const double two_pi = 8 * std::atan(1.0);
        weights.resize(P.nnodes, P.nnodes);
        for (int k = 1; k <= P.nnodes; k++)
            weights[k] = two_pi * (code == 5 ? P.REFPOS.elem[k].y : P.REFPOS.elem[k].x);
    }
    for (int j = 0; j < m; j++)
        integrals[j + 1] = P.integrate(data[j], weights.length() > 0 ? &weights : nullptr);
}

// Each step integrates the parabola through three points in divided-difference form, s being the
// first slope and d the second difference. For x = 0, 1, 3 and y = 0, 1, 9: g = 3, s = 1, d = (3 -
// 1) / 2 = 1, and the sum is 27 / 3 + 0 + 0 = 9, the exact integral of x squared.
double simpsint(const DVector& x, const DVector& y) {
    const int n = x.length();
    double sum = 0;
    int i = 1;
    while (i < n) {
        const double h1 = x[i + 1] - x[i];
        // At the last interval there is no third point: h2 = 0 avoids reading past the end and
        // selects the trapezoid.
        const double h2 = i + 1 < n ? x[i + 2] - x[i + 1] : 0, g = h1 + h2;
        // A parabola needs three distinct abscissae; a repeated one (a step in the
        // data) takes the trapezoid, which is zero over a zero-width interval.
        if (h1 != 0 && h2 != 0 && g != 0) {
            const double s = (y[i + 1] - y[i]) / h1;
            const double d = ((y[i + 2] - y[i]) / g - s) / h2;
            sum += d * g * g * g / 3 + (s - d * h1) * g * g / 2 + y[i] * g;
            i += 2;
        } else {
            // Moving on by one point lets the next parabola start behind a step. For x = 0, 1, 1,
            // 2 and y = 0, 0, 1, 1 the three trapezoids give 0 + 0 + 1 = 1.
            sum += (y[i] + y[i + 1]) / 2 * h1;
            i += 1;
        }
    }
    return sum;
}

void lineout_labeling(Plot& plot, PlotBase& base) {
    TRACE_FN("Plot::lineout_labeling");
    Drawing& dr = plot.drawing;
    const PDEData* pd = plot.problem;
    const PlotMesh& P = *base.plot_mesh;
    dr.select_list(2);
    dr.set_font_angle(0);
    // The mesh outline of the legend comes with the mesh picture's outline drawer.
    LineFrame& f = base.line;
    const int n = f.vertices.length();
    if (n > 0) {
        const DPoint3 &first = P.REFPOS.elem[f.vertices[1]], &last = P.REFPOS.elem[f.vertices[n]];
        // Without a source mesh, or with an empty one, the diagonal stays 0; no distance is below
        // that, so the path counts as open.
        double diagonal = 0;
        if (const CoreMesh* m = base.source_mesh) {
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (int k = 1; k <= m->nnodes; k++) {
                x0 = std::fmin(x0, m->pos.elem[k].x), x1 = std::fmax(x1, m->pos.elem[k].x);
                y0 = std::fmin(y0, m->pos.elem[k].y), y1 = std::fmax(y1, m->pos.elem[k].y);
            }
            if (x1 >= x0) diagonal = std::hypot(x1 - x0, y1 - y0);
        }
        // The ends count as one point when they are closer than a thousandth of the mesh diagonal:
        // 0.005 for a mesh measuring 3 by 4.
        f.closed = LineGeometry::distance(first, last) < 0.001 * diagonal ? 1 : 0;
        dr.text_color(palette.red, false);
        dr.text_center(0.5, 0.5);
        dr.pen_color(palette.blue);
        const bool three = pd && pd->dimension == 3;
        char label[2] = {0, 0};
        // The last vertex is left to the code after the loop, because on a closed path it repeats
        // the number 1 instead of taking its own.
        for (int i = 1; i < n; i++) {
            const DPoint3 &p = P.REFPOS.elem[f.vertices[i]], &q = P.REFPOS.elem[f.vertices[i + 1]];
            label[0] = Drawing::digit_char(i);
            if (three)
                dr.text_3d(p, label);
            else
                dr.text_at({p.x, p.y}, label);
            // A boundary path gets only its vertex numbers here, without straight strokes between
            // them.
            if (!base.boundary) {
                if (three)
                    dr.line_3d(p, q);
                else
                    dr.line_points({p.x, p.y}, {q.x, q.y});
            }
        }
        label[0] = f.closed ? '1' : Drawing::digit_char(n);
        if (three)
            dr.text_3d(last, label);
        else
            dr.text_at({last.x, last.y}, label);
    }
    const int rows = (int)plot.style.title_rows;
    // The extent changes from mesh coordinates to text rows, so the path must be drawn before
    // this.
    dr.set_extent(0, 0, 20, rows, false);
    dr.text_center(0, 0);
    dr.text_color(plot.style.text_color, false);
    // Rows count downwards. With 30 title rows and two titles, these stand at 28 and 27, row 26
    // stays blank, and the curve legend starts at 25.
    double row = rows - 2;
    for (int i = 1; i <= plot.titles.length; i++, row -= 1)
        dr.text_xy(1, row, plot.titles[i].c_str());
    const int m = plot.expressions.length();
    if (m > 0) {
        row -= 1;
        for (int j = 1; j <= m; j++, row -= 1) {
            char text[256];
            const char* name = j <= plot.legends.length ? plot.legends[j].c_str() : "";
            std::snprintf(text, sizeof text, "%c: %s", Drawing::label_char(j), name);
            dr.text_color(PlotStyle::level_color(&plot.style, j, m), false);
            dr.text_xy(1, row, text);
        }
    }
}

void show_lineout(Plot& plot, PlotBase& base, std::vector<DVector>& data, double low,
                  double baseline, bool no_labels) {
    TRACE_FN("PlotBase::show_lineout");
    Drawing& dr = plot.drawing;
    PlotMesh& P = *base.plot_mesh;
    const int N = P.nnodes;
    DVector axis(N);
    LVector mask(N);
    for (int i = 1; i <= N; i++) {
        axis[i] = LineGeometry::plot_spot(base, P, i, false);
        // Nodes beyond the end of the mark list count as inside a run, the flag 1 of mark_runs.
        mask[i] = i <= P.nodemark.length() ? P.nodemark.elem[i] : 1;
    }
    dr.clip_box(dr.plot);
    DPoint2Vector taken;
    const int m = (int)data.size();
    for (int i = 1; i <= m; i++) {
        const int c = PlotStyle::level_color(&plot.style, i, m);
        dr.pen_color(c);
        dr.text_color(c, true);
        char label[2] = {no_labels ? '\0' : Drawing::label_char(i), 0};
        DVector& y = data[i - 1];
        // On a logarithmic axis, values below the lower limit, including zero and negative ones,
        // are raised to it. This changes the caller's data, so later readers of the curves see the
        // raised values.
        if (dr.ylog)
            for (int k = 1; k <= y.length(); k++)
                if (y[k] < low) y[k] = low;
        dr.draw_curve_runs(axis, y, taken, label, mask);
    }
    // The markers sit on the lower edge of the plot, so clipping ends before they are drawn.
    dr.unclip();
    dr.text_color(palette.gray75, false);
    for (int i = 1; i <= base.line.markers.length(); i++)
        dr.text_xy(LineGeometry::plot_spot(base, P, base.line.markers[i], dr.xlog), baseline, "^");
}

void elevation(Plot& plot, PlotRange& range, std::vector<DVector>& data) {
    TRACE_FN("Plot::elevation");
    PlotBase& base = *plot.base;
    Drawing& dr = plot.drawing;
    lineout_labeling(plot, base);
    // The axis limits low and high are read from the range right after this call, so it must come
    // before the box is built.
    plot.ranger(range, 0);
    const DRect2 box = {base.line.x_min, range.low, base.line.x_max, range.high};
    dr.select_list(1);
    plot.check_logs(box.xmin, box.ymin, 0, 2);
    dr.set_window_padded(box, plot.log_bits & 3, false);
    // Taken after the window is set, so that markers and vertex numbers stand at the bottom of the
    // padded window and not at range.low.
    const double b = dr.plot.ymin;
    dr.draw_frame(base.axis_titles[0].c_str(), first_title(plot));
    if (flush_switch)
        if (FILE* log = thread_log_of(plot.thread)) std::fflush(log);
    show_lineout(plot, base, data, range.low, b, plot.notags);
    dr.text_color(palette.red, false);
    dr.text_center(0.5, 0);
    const PlotMesh& P = *base.plot_mesh;
    const int n = base.line.vertices.length();
    char label[2] = {0, 0};
    for (int i = 1; i < n; i++) {
        label[0] = Drawing::digit_char(i);
        dr.text_xy(LineGeometry::plot_spot(base, P, base.line.vertices[i], dr.xlog), b, label);
    }
    if (n > 0) {
        label[0] = base.line.closed ? '1' : Drawing::digit_char(n);
        dr.text_xy(LineGeometry::plot_spot(base, P, base.line.vertices[n], dr.xlog), b, label);
    }
}

void line_plot(Plot& plot, const double box[4], const DVector& x, const std::vector<DVector>& ys,
               const char* x_title, int p, int l, int colours) {
    TRACE_FN("Plot::line_plot");
    Drawing& dr = plot.drawing;
    double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    // The padding is 5% of the width, but at least 1e-4 of the middle value, which keeps some
    // width when both bounds agree. Bounds 0 and 10 give 0.5; bounds 200 and 200 give 0.02. In y
    // that minimum applies only when range_trees[0] is not set.
    double xpad_lo = std::fmax(std::fabs(x0 + x1) / 2 * 1e-4, 0.05 * (x1 - x0)), xpad_hi = xpad_lo;
    double ypad_lo = 0.05 * (y1 - y0);
    if (!plot.range_trees[0]) ypad_lo = std::fmax(std::fabs(y0 + y1) / 2 * 1e-4, ypad_lo);
    // An all-zero curve (a zero-flux history) would get no height: +-1 about zero.
    if (ypad_lo == 0 && y0 == 0 && y1 == 0) ypad_lo = 1;
    double ypad_hi = ypad_lo;
    // On a logarithmic axis each bound is padded by 5% of itself, so a positive lower bound stays
    // positive: 1 to 1000 becomes 0.95 to 1050.
    if (plot.log_bits & 1) xpad_lo = 0.05 * x0, xpad_hi = 0.05 * x1;
    if (plot.log_bits & 2) ypad_lo = 0.05 * y0, ypad_hi = 0.05 * y1;
    dr.set_window(x0 - xpad_lo, y0 - ypad_lo, x1 + xpad_hi, y1 + ypad_hi, plot.log_bits & 3, false);
    dr.draw_frame(x_title ? x_title : "", first_title(plot));
    dr.clip_box(dr.plot);
    label_positions().resize(0, 0);
    add_line_plot(plot, x, ys, '1', p, l, 0, colours);
}

// The label is put together by position: p = 1, l = 2 and c = '1' give "1" followed by the curve's
// letter. If p and l are equal, the letter replaces the prefix.
void add_line_plot(Plot& plot, const DVector& x, const std::vector<DVector>& ys, char c, int p,
                   int l, int offset, int colours) {
    TRACE_FN("Plot::add_line_plot");
    Drawing& dr = plot.drawing;
    if (plot.notags) p = l = 0;
    char label[4] = {0, 0, 0, 0};
    // Positions end at 3 because the fourth character must remain the terminating zero.
    const int end = std::max(p, l);
    if (end > 3) Exec_Error("Plot::add_line_plot: curve label positions above 3");
    if (p > 0) label[p - 1] = c;
    for (int i = 1; i <= (int)ys.size(); i++) {
        if (l > 0) label[l - 1] = Drawing::level_letter(i);
        // The offset continues the colour sequence over groups: with offset 3 this group's first
        // curve takes colour index 4. Letters don't use it and start again in each group.
        const int colour = PlotStyle::level_color(&plot.style, i + offset, colours);
        dr.pen_color(colour);
        dr.text_color(colour, true);
        dr.draw_curve(x, ys[i - 1], label_positions(), label);
    }
}

} // namespace Lineout
