// The two-dimensional GRID plot: the plot-mesh cells at the coordinates of two
// expressions, optionally painted by region or material, reduced to boundaries
// and interfaces, with node and cell numbers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"

namespace {

// A plot cell's outline: its corners from node 2, so that side l (opposite node l)
// runs from outline point l to l + 1.  Plot meshes are linear.
const int outline_nodes[4] = {2, 3, 1, 2};

} // namespace

// Builds the plot in layers that cover one another: cell fills first, then the side lines, then
// the node and cell numbers. x and y hold the two expressions' values by plot-mesh node number,
// while rx and ry only matter for the automatic frame.
void Plot::mesh_plot(const double w[4], const DVector& x, const DVector& y, const PlotRange& rx,
                     const PlotRange& ry) {
    TRACE_FN("Plot::mesh_plot");
    if (!base || !base->plot_mesh) Exec_Error("MESH_PLOT: the plot domain has no plot mesh");
    const PlotMesh& pm = *base->plot_mesh;
    drawing.style = &style;
    DRect2 box = {w[0], w[1], w[2], w[3]};
    // With neither a zoom nor a fixed frame, the box comes from the data ranges and is written
    // back to the plot base: the minima go to entries 0 and 1, the maxima to 3 and 4. Entries 2
    // and 5 are left alone.
    if (!base->zoom && !base->frame) {
        box = {rx.data_min, ry.data_min, rx.data_max, ry.data_max};
        base->box[0] = box.xmin, base->box[1] = box.ymin;
        base->box[3] = box.xmax, base->box[4] = box.ymax;
    }
    drawing.select_list(2);
    const DVector no_levels;
    drawing.level_legend(no_levels, false, false, false, 0, 0, &titles, 0);

    drawing.select_list(1);
    drawing.set_window_framed(box, log_bits, !base->zoom, base->axis_titles[0].c_str(),
                              base->axis_titles[1].c_str());
    drawing.clip_box(drawing.plot);

    DPoint2Vector outline;
    outline.resize(4, 4);
    // Fills points 1 to 4 with nodes 2, 3, 1, 2 of the cell, which closes the triangle. Side 1
    // then runs from node 2 to node 3, opposite node 1. draw_side reads this shared outline, so it
    // must be rebuilt for each cell first.
    auto build_outline = [&](int c) {
        for (int i = 0; i < 4; i++) {
            const int n = pm.nodix(c, outline_nodes[i]);
            outline[i + 1] = {x[n], y[n]};
        }
    };
    auto draw_side = [&](int l) { drawing.line_points(outline[l], outline[l + 1]); };

    const bool painted = paint || grid_paint;
    const bool by_region = paint_regions || base->paint_regions;
    if (painted) {
        int count = by_region ? pm.regions : pm.materials;
        // The declared count is raised to the highest number a live cell carries, so level_color
        // gets no number above its count: with 3 materials declared and a cell of material 5,
        // count becomes 5.
        for (int c = 1; c <= pm.ncells; c++)
            if (pm.is_live_cell(c)) {
                const int k = by_region ? pm.cellreg[c] : pm.cellmat[c];
                if (k > count) count = k;
            }
        // Fills have their own pass because a neighbour's fill, painted later, would cover half of
        // a line already drawn.
        for (int c = 1; c <= pm.ncells; c++) {
            if (!pm.is_live_cell(c)) continue;
            const int k = by_region ? pm.cellreg[c] : pm.cellmat[c];
            const int colour = PlotStyle::level_color(&style, k, count);
            build_outline(c);
            drawing.colors(colour, colour);
            drawing.polyfill(outline);
        }
    }

    const CompMesh* source = base->source_mesh;
    std::vector<double> sum_x, sum_y;
    std::vector<int> counts;
    if (label_cells && source) {
        // One extra entry lets source cell numbers, which start at 1, index the sums directly.
        sum_x.assign((size_t)source->ncells + 1, 0);
        sum_y.assign((size_t)source->ncells + 1, 0);
        counts.assign((size_t)source->ncells + 1, 0);
    }
    drawing.pen_color(palette_black);
    for (int c = 1; c <= pm.ncells; c++) {
        if (!pm.is_live_cell(c)) continue;
        build_outline(c);
        const int ref = pm.REFCELL[c];
        if (!counts.empty() && ref >= 1 && ref <= source->ncells) {
            // Sums the three corners of each plot cell under the source cell it came from. A
            // source cell split into four plot cells collects 12 corners, and the label goes to
            // their mean.
            for (int k = 1; k <= 3; k++) {
                const DPoint3& p = pm.pos[pm.nodix(c, k)];
                sum_x[(size_t)ref] += p.x;
                sum_y[(size_t)ref] += p.y;
            }
            counts[(size_t)ref] += 3;
        }
        if (nolines) {
            for (int l = 1; l <= 3; l++) {
                const int nb = std::abs(pm.nabor(c, l));
                // Keeps a side only at a missing or dead neighbour, a change of material or, when
                // regions are painted, a change of region.
                if (nb == 0 || !pm.is_live_cell(nb) || pm.cellmat[nb] != pm.cellmat[c] ||
                    (by_region && pm.cellreg[nb] != pm.cellreg[c]))
                    draw_side(l);
            }
        } else {
            for (int l = 1; l <= 3; l++) {
                const int nb = std::abs(pm.nabor(c, l));
                // Sides between plot cells of the same source cell are left out, so the lines show
                // the source mesh and not its subdivision.
                if (nb == 0 || !pm.is_live_cell(nb) || pm.REFCELL[nb] != ref) draw_side(l);
            }
        }
        if (c % 4096 == 0 && problem) problem->test_interrupt(thread);
    }

    if (label_nodes && source && source->dim == 2) {
        drawing.text_color(palette_black, false);
        drawing.text_center(0.5, 0.5);
        char text[16];
        for (int n = 1; n <= source->nnodes; n++) {
            if (!source->is_live_node(n)) continue;
            std::snprintf(text, sizeof text, "%d", n);
            drawing.text_at({source->pos[n].x, source->pos[n].y}, text);
        }
    }
    if (!counts.empty()) {
        drawing.text_color(palette_black, false);
        drawing.text_center(0.5, 0.5);
        char text[16];
        for (int c = 1; c <= source->ncells; c++) {
            // A source cell that no live plot cell refers to has a count of 0, and skipping it
            // avoids a division by zero.
            if (!source->is_live_cell(c) || counts[(size_t)c] == 0) continue;
            std::snprintf(text, sizeof text, "%d", c);
            drawing.text_at(
                {sum_x[(size_t)c] / counts[(size_t)c], sum_y[(size_t)c] / counts[(size_t)c]}, text);
        }
    }
    drawing.unclip();
}
