/*
 * Samples one or two expressions on a plot mesh and draws them as contour lines, painted bands or
 * field lines, with a text export beside the picture. do_plot drives the work: it validates the
 * plot mesh, fills a value vector and a range per expression, chooses the window, then draws the
 * first expression and lays the second over it. Sampling comes before drawing because levels that
 * the plot does not give are derived from the ranges. The steps share the PlotBase, which holds
 * the mesh, the served plot and the thread, and the plot's label positions, which run on from the
 * first expression to the second. install enters the picture and the export into the hook tables.
 */
#include "contours/ContourPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas/Drawing.h"
#include "containers/DPointVector.h"
#include "contours/ContourTracer.h"
#include "contours/PlaneExport.h"
#include "evaluation/Evaluator.h"
#include "evaluation/Matrices.h"
#include "assembly/AssemblyCall.h"
#include "exports/PointValues.h"
#include "exports/TextExport.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "linalg/DMatrix.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace ContourPlots {

namespace {

PlotMesh& plot_mesh_of(PlotBase& base) {
    if (!base.plot_mesh) Exec_Error("Contour plot without a plot mesh");
    return *base.plot_mesh;
}

void poll(PlotBase& base) {
    if (base.problem) base.problem->test_interrupt(base.thread);
}

void set_label_font(Drawing& d, const PlotStyle* style) {
    d.set_font((style ? style->label_rows : 45) + 10, 0, 0);
}

// The level colour of i of n as pen and text colour.
void level_colours(Drawing& d, const PlotStyle* style, int i, int n) {
    const int colour = PlotStyle::level_color(style, i, n);
    d.pen_color(colour);
    d.text_color(colour, false);
}

} // namespace

// Leaves one value per plot node in values and the extremes in r. Each node is evaluated once, in
// the first live cell that reaches it, so on a jump the lower-numbered cell decides the value. The
// result is false only for a matrix too small to form a grid.
bool build_contour_data(PlotBase& base, int k, DVector& values, PlotRange& r, Evaluator& e,
                        bool keep_range) {
    TRACE_FN("PlotBase::build_contour_data");
    // The start values are inverted, so the first ordinary value replaces both ends. With
    // keep_range the caller's range is widened instead.
    if (!keep_range) {
        r.data_min = 1e37;
        r.data_max = -1e37;
    }
    Plot& plot = *base.served;
    if (base.matrix) {
        // A matrix value on the grid of its rows and columns, row by row.
        PDEData& pd = *base.problem;
        if (!pd.mesh) Exec_Error("Matrix plot without a computational mesh");
        DMatrix a;
        Matrices::eval_matrix(e, a, plot.expressions.get(k));
        const int rows = a.rows, cols = a.cols;
        values.resize(rows * cols, rows * cols);
        // Fewer than two rows or columns enclose no grid cell, so no mesh is built and do_plot
        // ends the plot through plot_crash.
        if (rows < 2 || cols < 2) return false;
        int n = 0;
        for (int i = 1; i <= rows; i++)
            for (int j = 1; j <= cols; j++) {
                const double v = a(i, j);
                // Entry (i, j) lands at (i - 1) * cols + j: in a 3 by 4 matrix, a(2, 3) becomes
                // value 7. The order matters because the drawing steps look values up by plot node
                // number.
                values[++n] = v;
                r.data_max = std::max(r.data_max, v);
                r.data_min = std::min(r.data_min, v);
            }
        PlotMeshes::build_matrixgrid(base, *pd.mesh, rows, cols, e);
        return true;
    }
    PlotMesh& pm = plot_mesh_of(base);
    if (!base.source_mesh) Exec_Error("Contour plot: the plot domain has no computational mesh");
    CompMesh& m = const_cast<CompMesh&>(*base.source_mesh);
    values.resize(pm.nnodes, pm.nnodes);
    // Indexed by node number from 1, hence the extra element. Neighbouring cells share nodes, and
    // the flag spares them a second evaluation.
    std::vector<uint8_t> done((size_t)pm.nnodes + 1, 0);
    // On a cut plane the points take the plane's normal.
    DPoint3 normal;
    const bool cut = base.plane_normal(normal);
    // poll and the painting log read the thread from the base, so it is set before the loop can
    // poll.
    base.thread = plot.thread;
    try {
        for (int c = 1; c <= pm.ncells; c++) {
            if (!pm.is_live_cell(c)) continue;
            // Each plot cell is sampled inside the computational cell it came from, which also
            // supplies the region that selects the expression. A cell without an entry stops the
            // plot.
            const int source = c <= pm.REFCELL.length() ? pm.REFCELL[c] : 0;
            if (source == 0) Exec_Error("Invalid Plot Cell Map");
            const int d = pm.dim + 1;
            // Sums the cell's corner positions; the shifted point below needs the sum, which is d
            // times the centre.
            DPoint3 s{0, 0, 0};
            for (int j = 1; j <= d; j++) {
                const DPoint3& p = pm.REFPOS[pm.nodix(c, j)];
                s = {s.x + p.x, s.y + p.y, s.z + p.z};
            }
            bool loaded = false;
            for (int j = 1; j <= d; j++) {
                const int n = pm.nodix(c, j);
                if (done[(size_t)n]) continue;
                // The source cell is loaded only when the first unevaluated node turns up, so a
                // plot cell whose nodes are all done costs no load.
                if (!loaded) {
                    m.load_cell(e.cx, source);
                    e.load_slices();
                    loaded = true;
                }
                const DPoint3& p = pm.REFPOS[n];
                // Normalises the shifted point (p + 0.001 s) / w so that its weights add up to 1
                // and it stays inside the cell. For a triangle w is 1.003, and the point moves
                // 0.003 / 1.003, about 0.3 percent, of the way to the centre: with corners at x =
                // 0, 1 and 2, the node at 0 is sampled near 0.003.
                const double w = 1 + 0.001 * d;
                const Tree* tree = PointValues::expression(plot, k, m.cellreg[source]);
                if (tree && tree->value_class != (uint8_t)ValueClass::Scalar)
                    script_error_at(tree, "Invalid Plot Data");
                // The node's value as the loaded cell has it (its side of a jump);
                // where it is not finite there (a singular point), a point drawn a
                // little towards the cell's centre.
                e.restore_point();
                e.cx.point.set_global(p);
                if (cut) e.cx.point.set_normal(normal);
                double v = e.eval_root(tree);
                if (!std::isfinite(v)) {
                    e.restore_point();
                    e.cx.point.set_global({(p.x + 0.001 * s.x) / w, (p.y + 0.001 * s.y) / w,
                                           (p.z + 0.001 * s.z) / w});
                    if (cut) e.cx.point.set_normal(normal);
                    v = e.eval_root(tree);
                }
                values[n] = v;
                // A value that is still NaN after the second try is stored but moves neither end
                // of the range, since both comparisons are false for it.
                if (v > r.data_max) {
                    r.data_max = v;
                    // Extremes are recorded at pos, the node's place in the picture, while the
                    // sampling above used REFPOS. contour_plot puts its markers at these points.
                    r.max_at = {pm.pos[n].x, pm.pos[n].y, 0};
                }
                if (v < r.data_min) {
                    r.data_min = v;
                    r.min_at = {pm.pos[n].x, pm.pos[n].y, 0};
                }
                done[(size_t)n] = 1;
                if (n % 4096 == 0) poll(base);
            }
            if (c % 4096 == 0) poll(base);
        }
    } catch (const RTException& x) {
        // The evaluator's current node tells which expression failed, so the failure can be raised
        // again as a script error at that place.
        const Tree* node = e.current;
        if (!node || x.category == stop_parse) throw; // unknown, or already at its source
        e.log_failure("BUILD_CONTOUR_DATA", x.message, e.thread);
        script_error_from(node, x);
    }
    return true;
}

// Strokes the outline cell by cell: sides with a positive sbdid in black, feature sides in a grey
// chosen by the problem, and other sides not at all. Without a problem the setting counts as 255,
// which leaves feature sides out.
void show_boundary(PlotBase& base, Drawing& d) {
    PlotMesh& pm = plot_mesh_of(base);
    const int feature = base.problem ? base.problem->FEATUREPLOT : 255;
    // The first limit above the setting decides: 60 is below 75 and gives palette_gray60, 95 gives
    // palette_gray90. From 200 to 254 the setting itself is the palette index.
    const int grey = feature < 60    ? palette_gray50
                     : feature < 75  ? palette_gray60
                     : feature < 90  ? palette_gray75
                     : feature < 200 ? palette_gray90
                                     : feature;
    // The side tables are used only when they are marked valid and cover every cell with three
    // sides. Otherwise s stays 0 and the neighbour table decides what is outer boundary.
    const bool sides = pm.validsides && pm.sidix.rows >= pm.ncells && pm.sidix.cols >= 3;
    const int logs = (d.xlog ? 1 : 0) | (d.ylog ? 2 : 0);
    for (int c = 1; c <= pm.ncells; c++) {
        if (!pm.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++) {
            // Side k runs between the two nodes other than node k: k = 1 gives nodes 2 and 3, k =
            // 2 gives 3 and 1, k = 3 gives 1 and 2.
            const int a = pm.nodix(c, k % 3 + 1), b = pm.nodix(c, (k + 1) % 3 + 1);
            const int s = sides ? pm.sidix(c, k) : 0;
            int colour = 0;
            if (s > 0 && s <= pm.nsides) {
                if (pm.sbdid[s] <= 0) continue;
                const bool is_feature = pm.sideflags[s] & 0x80;
                if (is_feature && feature == 255) continue;
                colour = is_feature ? grey : palette_black;
            } else if (pm.nabor(c, k) == 0) {
                colour = palette_black; // no side tables: the mesh's outer boundary
            } else {
                continue;
            }
            d.pen_color(colour);
            d.move_log({pm.pos[a].x, pm.pos[a].y}, logs);
            // A bulged side is drawn as two straight strokes through its midpoint moved by the
            // bulge: from (0, 0) to (2, 0) with bulge (0, 0.1) the pen passes through (1, 0.1).
            if (s > 0 && s <= pm.nsides && (pm.sideflags[s] & 0x40) && s <= pm.bulge.length()) {
                const DPoint3& g = pm.bulge[s];
                d.draw_log(
                    {(pm.pos[a].x + pm.pos[b].x) / 2 + g.x, (pm.pos[a].y + pm.pos[b].y) / 2 + g.y},
                    logs);
            }
            d.draw_log({pm.pos[b].x, pm.pos[b].y}, logs);
        }
    }
}

// A positive prefix puts the expression's number before the level letter, 0 gives the letter
// alone, and a negative one draws the lines without labels, which is how notags is passed on.
void show_contours(PlotBase& base, Drawing& d, const DVector& values, const DVector& levels,
                   DPoint2Vector& taken, int prefix, FILE* print) {
    TRACE_FN("PlotBase::show_contours");
    PlotMesh& pm = plot_mesh_of(base);
    const PlotStyle* style = base.served ? &base.served->style : nullptr;
    set_label_font(d, style);
    ContourTracer tracer(pm);
    const int n = levels.length();
    for (int i = 1; i <= n; i++) {
        level_colours(d, style, i, n);
        char label[16];
        if (prefix > 0)
            std::snprintf(label, sizeof label, "%d%c", prefix, Drawing::level_letter(i));
        else
            std::snprintf(label, sizeof label, "%c", Drawing::level_letter(i));
        tracer.draw_contour(d, values, levels[i], taken, prefix >= 0 ? label : nullptr, print);
    }
    show_boundary(base, d);
    poll(base);
}

// Draws one field line per start point, coloured by its position in the list as if it were a
// level. Start points outside the plot mesh are skipped without a message, but the numbering of
// the others does not close up.
void show_field(PlotBase& base, Drawing& d, const DVector& values,
                const std::vector<DPoint3>& starts, FILE* print) {
    TRACE_FN("PlotBase::show_field");
    PlotMesh& pm = plot_mesh_of(base);
    const PlotStyle* style = base.served ? &base.served->style : nullptr;
    set_label_font(d, style);
    ContourTracer tracer(pm);
    const int count = (int)starts.size();
    for (int i = 1; i <= count; i++) {
        const DPoint3& p = starts[(size_t)i - 1];
        // The plot cell holding the point (the one it lies deepest in).
        int cell = 0;
        // The smallest barycentric weight is negative outside a triangle, so this start value
        // still accepts a point that rounding has put just beyond an edge. A positive weight, such
        // as 0.2, means strictly inside and ends the search; a point on an edge goes on to later
        // cells, and the last of equal ones is kept.
        double best = -1e-6;
        for (int c = 1; c <= pm.ncells; c++) {
            if (!pm.is_live_cell(c)) continue;
            double w[3];
            const double least =
                triangle_barycentric(w, pm.pos[pm.nodix(c, 1)], pm.pos[pm.nodix(c, 2)],
                                     pm.pos[pm.nodix(c, 3)], {p.x, p.y, 0});
            if (least >= best) {
                best = least;
                cell = c;
                if (least > 0) break;
            }
        }
        if (cell == 0) continue; // not in the plot mesh
        level_colours(d, style, i, count);
        tracer.start_field(d, values, {p.x, p.y, 0}, cell, i, print);
        poll(base);
    }
    show_boundary(base, d);
}

void merge_paint_contours(PlotBase& base, const DVector& values, const DVector& levels,
                          LVector& cells) {
    PlotMesh& pm = plot_mesh_of(base);
    cells.resize(0, cells.capacity());
    const int n = levels.length();
    char line[160];
    std::snprintf(line, sizeof line, "MERGE_PAINT_CONTOURS\nCLEVELS %d\n", n);
    thread_log_line(base.thread, line);
    // A single level bounds no band, so the cell list stays empty.
    if (n < 2) return;
    // Bands include their lower level and exclude their upper one: with levels 0, 1 and 2, the
    // value 1 is in band 2, while 2 and anything below 0 give 0, meaning no band.
    auto band = [&](int node) {
        const double v = values[node];
        for (int k = 1; k < n; k++)
            if (levels[k] <= v && v < levels[k + 1]) return k;
        return 0;
    };
    int inside = 0;
    for (int c = 1; c <= pm.ncells; c++) {
        if (!pm.is_live_cell(c)) continue;
        const int e = band(pm.nodix(c, 1));
        // Band 0 is ruled out first, because three nodes outside the levels may lie on opposite
        // sides of them and do not share a band.
        if (e != 0 && band(pm.nodix(c, 2)) == e && band(pm.nodix(c, 3)) == e) {
            ++inside;
            continue;
        }
        cells.push(c);
    }
    std::snprintf(line, sizeof line, "LEVELCELLS %d\nUNLISTED CELLS %d\n", inside, cells.length());
    thread_log_line(base.thread, line);
}

void paint_contours(PlotBase& base, Drawing& d, const DVector& values, const DVector& levels,
                    bool fixed_range) {
    TRACE_FN("PlotBase::paint_contours");
    PlotMesh& pm = plot_mesh_of(base);
    auto paint = [&](int c) {
        DPoint3 p[3];
        for (int j = 0; j < 3; j++) {
            const int node = pm.nodix(c, j + 1);
            // The value travels as the corner's third coordinate, next to its place in the
            // picture.
            p[j] = {pm.pos[node].x, pm.pos[node].y, values[node]};
        }
        d.paint_triangle(p[0], p[1], p[2], levels, fixed_range);
    };
    if (base.problem && base.problem->MERGECONTOURS) {
        LVector cells;
        merge_paint_contours(base, values, levels, cells);
        for (int i = 1; i <= cells.length(); i++)
            paint(cells[i]);
    } else {
        for (int c = 1; c <= pm.ncells; c++) {
            if (pm.is_live_cell(c)) paint(c);
            if (c % 4096 == 0) poll(base);
        }
    }
    // The outline follows the fill, which would otherwise cover it.
    show_boundary(base, d);
}

// For metric codes 5 and 6 with volume set, each node is weighted by the circumference of its
// circle of revolution, which turns the plane integral into one over the revolved body. The radius
// is y for code 5 and x for code 6. Other plots integrate over the plane area.
double integrate_2dplot(Plot& plot, const DVector& values) {
    PlotBase& base = *plot.base;
    PlotMesh& pm = plot_mesh_of(base);
    const int code = plot.problem && plot.problem->metric ? plot.problem->metric->code : 0;
    if ((code == 5 || code == 6) && plot.volume) {
        DVector w;
        w.resize(pm.nnodes, pm.nnodes);
        // atan(1) is a quarter of pi, so this is 2 pi; a node at radius 2 gets a weight of about
        // 12.57.
        const double two_pi = 8 * std::atan(1.0);
        for (int n = 1; n <= pm.nnodes; n++)
            w[n] = two_pi * (code == 5 ? pm.REFPOS[n].y : pm.REFPOS[n].x);
        return pm.integrate(values, &w);
    }
    return pm.integrate(values, nullptr);
}

namespace {

// Steps 2 and 3 of both pictures: the levels and the level legend.
void levels_and_legend(Plot& plot, const double window[4], PlotRange& r, DVector& levels, int count,
                       bool painted, int prefix, bool legend) {
    Drawing& d = plot.drawing;
    // A count of 0 with a filled list means the levels are given. Their first and last entries
    // then become the range, so they have to be in ascending order, and the range is marked as
    // fixed. In the other case the ranger derives the range and the number of levels from the
    // data, and the list is refilled.
    if (count <= 0 && levels.length() > 0) {
        r.low = levels[1];
        r.high = levels[levels.length()];
        plot.fixed_range = 1;
    } else {
        levels.resize(0, levels.capacity());
        const int n = plot.ranger(r, count > 0 ? count : plot.contours);
        plot.check_logs(window[0], window[1], r.low, 3);
        // Bit 4 of log_bits selects logarithmic levels; bits 1 and 2 concern the window's axes and
        // are passed on separately by contour_plot.
        if (plot.log_bits & 4)
            Drawing::log_levels(r.low, r.high, n, levels, painted);
        else
            Drawing::linear_levels(r.low, r.high, n, levels, painted, plot.fixed_range != 0);
    }
    // The legend goes to drawing list 2. Both callers select list 1 afterwards, before they draw
    // the picture itself.
    d.select_list(2);
    plot.check_logs(window[0], window[1], r.low, 3);
    // The second expression, prefix 2, passes no titles, so they are given once, with the first
    // legend. Painted pictures carry no line labels and pass 0 for the prefix.
    if (legend)
        d.level_legend(levels, plot.show_extremes != 0, (plot.log_bits & 4) != 0, painted,
                       r.data_min, r.data_max, prefix == 2 ? nullptr : &plot.titles,
                       painted ? 0 : prefix);
}

// Stretches a window about its centre: 0 to 10 with factor 1.01 has half-width 5.05 and becomes
// -0.05 to 10.05.
DRect2 scaled(const double w[4], double f) {
    const double cx = (w[0] + w[2]) / 2, cy = (w[1] + w[3]) / 2;
    const double hx = (w[2] - w[0]) / 2 * f, hy = (w[3] - w[1]) / 2 * f;
    return {cx - hx, cy - hy, cx + hx, cy + hy};
}

DPoint2Vector& label_positions(Plot& plot) {
    return plot.label_positions;
}

} // namespace

// Draws the first expression. fieldmap replaces the contours and the legend with field lines,
// while contour_fieldmap adds the lines on top of the contours. The prefix is 1 when a second
// expression follows and 0 otherwise.
void contour_plot(Plot& plot, const double window[4], PlotRange& r, const DVector& values,
                  DVector& levels, int count, int prefix, const std::vector<DPoint3>& starts) {
    TRACE_FN("Plot::contour_plot");
    PlotBase& base = *plot.base;
    Drawing& d = plot.drawing;
    DPoint2Vector& taken = label_positions(plot);
    // Label positions start afresh here. add_contour_plot continues the same list without clearing
    // it, so it has to run after this function.
    taken.resize(0, taken.capacity());
    // Saved on entry and put back at the end, so that a change of the bits during drawing does not
    // carry over to the next expression or picture.
    const uint8_t log_entry = plot.log_bits;
    TextExport::ExportFile print;
    if (plot.trace) {
        print = TextExport::get_print_file(plot, plot.sequence);
        if (print) TextExport::print_header(plot, print, 0);
    }
    const bool painted = plot.paint || plot.painted;
    const bool fields_only = plot.fieldmap != 0;
    levels_and_legend(plot, window, r, levels, count, painted, prefix, !fields_only);
    d.select_list(1);
    const bool equal = !(base.zoom || plot.matrix_plot || base.matrix);
    d.set_window_framed({window[0], window[1], window[2], window[3]}, plot.log_bits & 3, equal,
                        base.axis_titles[0].c_str(), base.axis_titles[1].c_str());
    // The slightly larger box keeps strokes that run exactly along the window's edge, such as the
    // domain outline, from being cut.
    d.clip_box(scaled(window, 1.01));
    if (fields_only) {
        show_field(base, d, values, starts, print);
    } else {
        if (painted)
            paint_contours(base, d, values, levels, plot.fixed_range != 0);
        else
            show_contours(base, d, values, levels, taken, plot.notags ? -1 : prefix, print);
        if (plot.show_extremes) {
            d.text_center(0.5, 0.5);
            d.text_color(plot.style.text_color, false);
            // The letter o marks the minimum and x the maximum, each centred on the node where
            // build_contour_data found it.
            d.text_at({r.min_at.x, r.min_at.y}, "o");
            d.text_at({r.max_at.x, r.max_at.y}, "x");
        }
        if (plot.contour_fieldmap) show_field(base, d, values, starts, print);
    }
    d.unclip();
    plot.log_bits = log_entry;
    if (print) print.close();
}

// Lays the second expression over the finished first picture, so it sets the same window without a
// frame. It is always drawn as lines, even over a painted first expression, and writes nothing to
// the print file.
void add_contour_plot(Plot& plot, const double window[4], PlotRange& r, const DVector& values,
                      DVector& levels, int count) {
    TRACE_FN("Plot::add_contour_plot");
    PlotBase& base = *plot.base;
    Drawing& d = plot.drawing;
    const uint8_t log_entry = plot.log_bits;
    levels_and_legend(plot, window, r, levels, count, false, 2, true);
    d.select_list(1);
    d.set_box({window[0], window[1], window[2], window[3]}, true);
    d.clip_box(scaled(window, 1.0));
    show_contours(base, d, values, levels, label_positions(plot), plot.notags ? -1 : 2, nullptr);
    d.unclip();
    plot.log_bits = log_entry;
}

// Appends one start point per AT entry, in script order. A non-zero code is a mesh node number and
// takes precedence over the entry's expression; a number beyond the mesh is a script error at the
// plot's position.
void get_atpoints(Plot& plot, Evaluator& e, std::vector<DPoint3>& points) {
    PDEData& pd = *plot.problem;
    const int count = plot.at_trees.length();
    for (int i = 1; i <= count; i++) {
        const int k = i <= plot.at_codes.length() ? plot.at_codes[i] : 0;
        DPoint3 p{0, 0, 0};
        if (k != 0) {
            if (!pd.mesh || k > pd.mesh->nnodes) {
                char text[96];
                std::snprintf(text, sizeof text, "AT point %d: node %d is not in the mesh", i, k);
                script_error(&plot.position, "%s", text);
            }
            p = pd.mesh->pos[k];
        } else {
            e.eval_point(plot.at_trees.get(i), p, pd.dimension);
        }
        points.push_back(p);
    }
}

void do_plot(Plot& plot, bool record, Evaluator* e1, Evaluator* e2) {
    (void)record;
    (void)e2;
    TRACE_FN("ContourPlot::do_plot");
    PDEData& pd = *plot.problem;
    const char* missing = !plot_hooks.meshes.validate ? "the plot meshes of plot domains"
                          : !plot_hooks.frame.labels  ? "the framing of pictures"
                                                      : nullptr;
    if (missing) {
        if (!(plot.not_drawn_logged & 1)) {
            // Bit 1 records that this message was logged, bit 8 below does the same for missing
            // field lines, so neither message suppresses the other.
            plot.not_drawn_logged |= 1;
            char line[200];
            std::snprintf(
                line, sizeof line,
                "Plot %d (CONTOUR, kind 6) not drawn in this build: its picture needs %s\n",
                plot.number, missing);
            pd.log_line(line);
            thread_log_line(plot.thread, line);
        }
        return;
    }
    if (!e1 || !plot.base || !pd.mesh) Exec_Error("Contour plot without its domain or evaluator");
    PlotBase& base = *plot.base;
    // Set before the mesh is validated and sampled, because build_contour_data finds its plot
    // through the base and the drawing steps take their style from it.
    base.served = &plot;
    if (!base.validate_plotmesh(*pd.mesh, *e1)) {
        plot.empty_plot();
        pd.test_interrupt(plot.thread);
        return;
    }
    // Expressions beyond the second are ignored. The data and range lists hold at least one entry,
    // because contour_plot below is handed the first of each unconditionally.
    const int n = std::min(plot.expressions.length(), 2);
    plot.data.resize((size_t)std::max(n, 1));
    plot.ranges.assign((size_t)std::max(n, 1), PlotRange{});
    plot.integrals.resize(n, n);
    for (int k = 1; k <= n; k++)
        if (!build_contour_data(base, k, plot.data[(size_t)k - 1], plot.ranges[(size_t)k - 1], *e1,
                                false)) {
            plot.plot_crash();
            return;
        }
    std::vector<DPoint3> starts;
    if (plot.fieldmap || plot.contour_fieldmap) {
        get_atpoints(plot, *e1, starts);
        // Without AT points the lines start along the plot domain's boundary path.
        if (starts.empty() && base.boundary > 0 && plot_hooks.loop_points) {
            DPoint3Vector along;
            plot_hooks.loop_points(plot, base.boundary,
                                   plot.field_lines > 0 ? plot.field_lines : plot.contours, along);
            for (int i = 1; i <= along.length(); i++)
                starts.push_back(along[i]);
        }
        if (starts.empty() && !(plot.not_drawn_logged & 8)) {
            // Start points along the whole domain's outer loop are not built: the
            // picture is drawn without field lines, and the run goes on.
            plot.not_drawn_logged |= 8;
            char text[200];
            std::snprintf(text, sizeof text,
                          "Plot %d: field lines need AT points or a boundary path (ON 'name'); "
                          "drawn without field lines\n",
                          plot.number);
            plot.problem->log_line(text);
            warning_message("Field lines not drawn", text);
        }
    }
    double* w = plot.window;
    // The data rectangle serves as window only when it is asked for and not empty, that is, when
    // its left edge does not exceed its right one. Otherwise the base's box is used, whose upper x
    // and y are entries 3 and 4, after three lower coordinates.
    const bool data = plot.data_window && base.data_rect[0] <= base.data_rect[2];
    w[0] = data ? base.data_rect[0] : base.box[0];
    w[1] = data ? base.data_rect[1] : base.box[1];
    w[2] = data ? base.data_rect[2] : base.box[3];
    w[3] = data ? base.data_rect[3] : base.box[4];
    if (plot.integrate)
        for (int k = 1; k <= n; k++)
            plot.integrals[k] = integrate_2dplot(plot, plot.data[(size_t)k - 1]);
    DVector levels;
    // A copy is passed because levels_and_legend may rewrite its list; the plot's own levels stay
    // as given for the next drawing.
    levels.copy(plot.levels);
    const int count = plot.levels.length() > 0 ? 0 : plot.contours;
    contour_plot(plot, w, plot.ranges[0], plot.data[0], levels, count, n > 1 ? 1 : 0, starts);
    if (n > 1) {
        DVector second;
        // The list is empty, so the second expression gets levels from its own range even when the
        // plot prescribes levels for the first.
        add_contour_plot(plot, w, plot.ranges[1], plot.data[1], second, plot.contours);
    }
    plot.plot_labels(true, e1);
    plot.show_picture();
    plot.check_bmp();
}

namespace {

void text_export(Plot& plot, Evaluator* e) {
    if (plot.trace && !plot.print_only) return; // the print file holds the traced lines
    if (!e) Exec_Error("ContourPlots::text_export: no evaluator");
    PlaneExport::print_plot_data(plot, *e);
}

} // namespace

// Has to run after the frame and mesh hooks are filled, since they are tested here once. do_plot
// tests them again for itself when it is called.
void install() {
    // The picture needs the framing of pictures and the plot meshes of plot domains:
    // without them contour plots stay undrawn (logged once per plot) and only their
    // text exports are written.
    if (plot_hooks.frame.labels && plot_hooks.meshes.validate)
        plot_hooks.picture[plot_kind::contour] = do_plot;
    plot_hooks.kind_text_export[plot_kind::contour] = text_export;
}

} // namespace ContourPlots
