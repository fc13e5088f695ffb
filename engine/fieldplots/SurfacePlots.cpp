// Surface plots: the plot-mesh nodes lifted to their values, projected through the
// plot's view point and drawn far to near, in colour bands or as light and shaded
// faces (MESH).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "fieldplots/FieldPlotParts.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"

// Draws the plot's first data set as a surface. The value range comes first, since the view is
// resolved against a box with that range as its height, and the window, the view line and the
// levels follow from the two; show_surface then draws into the finished window.
void Plot::surface_plot(const DVector& given_levels, int level_count) {
    TRACE_FN("Plot::surface_plot");
    if (!base || !base->plot_mesh) Exec_Error("SURFACE_PLOT: the plot domain has no plot mesh");
    if (data.empty() || ranges.empty()) Exec_Error("SURFACE_PLOT: the plot has no values");
    drawing.style = &style;
    PlotRange& r = ranges[0];
    const int n = ranger(r, level_count);
    check_logs(window[0], window[1], r.low, 3);

    DRect3 box;
    box.from_rect2({window[0], window[1], window[2], window[3]});
    drawing.select_list(1);
    Bounds b;
    b.min = {box.xmin, box.ymin, r.low};
    b.max = {box.xmax, box.ymax, r.high};
    b.update();
    view.resolve(b);
    const bool equal = !(base->zoom || matrix_plot);
    drawing.set_3d_window(b, log_bits, equal, false, 1.1);

    BString line;
    view_string(line, view);
    const int kept = titles.length;
    // The view line stands among the titles only while surface_levels runs. show_surface names the
    // value axis after titles[1], so a line left here would become that name on a plot without
    // titles.
    titles.append(line);

    DVector levels;
    FieldPlotParts::surface_levels(*this, r, given_levels, level_count, n, levels);
    titles.resize(kept, titles.capacity);

    drawing.select_list(1);
    drawing.set_box(drawing.plot, true);
    show_surface(data[0], levels, r);
}

void Plot::show_surface(const DVector& values, const DVector& levels, const PlotRange& r) {
    TRACE_FN("Plot::show_surface");
    const long long start = timing_switch ? clock_ms() : 0;
    const PlotMesh& pm = *base->plot_mesh;
    drawing.bounds.update();
    drawing.set_box(drawing.plot, true);
    drawing.set_viewpoint(view);

    // Nodes lifted and projected; their squared horizontal distance from the eye.
    const int nodes = pm.nnodes;
    std::vector<DPoint2> proj((size_t)nodes + 1);
    std::vector<double> vdist((size_t)nodes + 1, 0);
    const bool lx = drawing.xlog3, ly = drawing.ylog3, lz = drawing.zlog3;
    for (int j = 1; j <= nodes; j++) {
        const DPoint3& p = pm.pos[j];
        const double x = lx ? std::log(p.x) : p.x, y = ly ? std::log(p.y) : p.y;
        const double v = j <= values.length() ? values[j] : 0;
        // On a logarithmic axis values below the range are lifted to r.low, so zero or negative
        // values never reach the logarithm: with r.low 0.01 a value of -2 stands at log 0.01.
        const double z = lz ? std::log(std::fmax(r.low, v)) : v;
        proj[(size_t)j] = drawing.project({x, y, z});
        // The square is enough because the keys are only compared. The eye's height plays no part.
        vdist[(size_t)j] =
            (y - view.eye_y) * (y - view.eye_y) + (x - view.eye_x) * (x - view.eye_x);
    }
    // One depth key per live cell, the cells sorted nearest first (ties by number).
    std::vector<int> order;
    std::vector<double> cdist((size_t)pm.ncells + 1, 0);
    for (int c = 1; c <= pm.ncells; c++) {
        if (!pm.is_live_cell(c)) continue;
        // A cell is as near as its nearest corner.
        cdist[(size_t)c] = std::min({vdist[(size_t)pm.nodix(c, 1)], vdist[(size_t)pm.nodix(c, 2)],
                                     vdist[(size_t)pm.nodix(c, 3)]});
        order.push_back(c);
    }
    // Stable, so equal keys keep the order of cell numbers and repeated drawings overlap the same
    // way.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return cdist[(size_t)a] < cdist[(size_t)b]; });

    const int nl = levels.length();
    DRect3 axes;
    axes.from_rect2({window[0], window[1], window[2], window[3]});
    axes.zmin = nl >= 1 ? levels[1] : r.low;
    axes.zmax = nl >= 1 ? levels[nl] : r.high;
    // The nodes are already projected, so this new height range does not move the surface. It is
    // set for the axes, which span the levels rather than the data.
    drawing.bounds.min.z = lz ? std::log(std::fmax(axes.zmin, r.low)) : axes.zmin;
    drawing.bounds.max.z = lz ? std::log(std::fmax(axes.zmax, r.low)) : axes.zmax;
    drawing.draw_3d_axes(axes, base->axis_titles[0].c_str(), base->axis_titles[1].c_str(),
                         titles.length >= 1 ? titles[1].c_str() : "", false);

    // Walking the order backwards draws the farthest cell first, and nearer cells cover what lies
    // behind them.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int c = *it;
        const int a = pm.nodix(c, 1), b = pm.nodix(c, 2), d = pm.nodix(c, 3);
        const DPoint2 &p1 = proj[(size_t)a], &p2 = proj[(size_t)b], &p3 = proj[(size_t)d];
        if (mesh) {
            // The sign tells which way round the projected corners run: (0,0), (1,0), (0,1) gives
            // +0.5 and the light face. A facet seen from its other side, or edge on with area 0,
            // takes the grey one.
            const double area =
                0.5 * ((p3.y - p1.y) * (p2.x - p1.x) - (p2.y - p1.y) * (p3.x - p1.x));
            if (area > 0)
                drawing.fill_triangle(p1, p2, p3, palette_white, palette_black, 7);
            else
                drawing.fill_triangle(p1, p2, p3, palette_gray90, palette_gray60, 7);
        } else {
            // The third coordinate is the plain value, not the projected height or its logarithm,
            // because the colour bands are found by comparing it with the levels.
            drawing.paint_triangle({p1.x, p1.y, values[a]}, {p2.x, p2.y, values[b]},
                                   {p3.x, p3.y, values[d]}, levels, fixed_range != 0);
        }
    }
    if (timing_switch) {
        char line[64];
        std::snprintf(line, sizeof line, "Timing: SHOW_SURFACE = %d ms\n",
                      (int)(clock_ms() - start));
        thread_log_line(thread, line);
    }
}
