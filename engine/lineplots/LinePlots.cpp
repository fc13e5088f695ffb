/*
 * Connects the line plot kinds to the plot hooks and runs their steps in order. A step validates
 * the line domain, which gives the plot mesh; the curves are then evaluated into plot.data and the
 * first range, and Lineout::elevation draws from both before labels and picture are finished.
 * Array plots skip the line domain and go to ArrayPlot. The text export reuses the curves the
 * picture step left in plot.data, and evaluates them itself for a print-only plot.
 */
#include "lineplots/LinePlots.h"

#include "evaluation/Evaluator.h"
#include "lineplots/ArrayPlot.h"
#include "lineplots/LineExport.h"
#include "lineplots/LineMeshes.h"
#include "lineplots/Lineout.h"
#include "lineplots/LoopMeshes.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace LinePlots {

namespace {

CompMesh& mesh_of(Plot& plot) {
    if (!plot.problem || !plot.problem->mesh)
        Exec_Error("Line plots need the run's computational mesh, and the problem has none");
    return *plot.problem->mesh;
}

// A picture is framed and shown (plot scheduling records it in the graphics file).
bool pictures_recorded() {
    return Plot::framing_available();
}

Evaluator& need(Evaluator* e) {
    if (!e) Exec_Error("Line plots need an evaluator");
    return *e;
}

// Evaluation writes its extremes into this range and the drawing reads them back, so both must use
// the same element; an empty list gets one default range first.
PlotRange& first_range(Plot& plot) {
    if (plot.ranges.empty()) plot.ranges.assign(1, PlotRange());
    return plot.ranges[0];
}

void finish(Plot& plot, bool record, Evaluator* e1) {
    plot.plot_labels(true, e1);
    plot.show_picture();
    if (record) plot.check_bmp();
}

// The line domain validated and the curves evaluated (integrated when asked);
// false when the path selects nothing.
bool line_data(Plot& plot, Evaluator& e1, Evaluator* e2) {
    CompMesh& mesh = mesh_of(plot);
    plot.base->served = &plot;
    // A false return leaves plot.data as it was, so callers clear it themselves, before the call
    // or after it.
    if (!plot.base->validate_1d_plotmesh(mesh, e1)) return false;
    Lineout::build_lineout_data(plot, mesh, plot.data, first_range(plot), e1, e2);
    if (plot.integrate) Lineout::integrate_1dplot(plot, plot.integrals, plot.data);
    return true;
}

} // namespace

void elevation_steps(Plot& plot, bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("ElevationPlot::do_plot");
    if (!pictures_recorded()) {
        // No graphics file: the curves are still evaluated for the text export.
        if (!plot.array_flag && plot.export_flag) {
            // Cleared first because an empty path returns before the curves are rebuilt;
            // elevation_export then finds no data and writes nothing.
            plot.data.clear();
            line_data(plot, need(e1), e2);
        }
        plot.log_not_drawn();
        return;
    }
    if (plot.array_flag) {
        ArrayPlot::array_plot(plot, first_range(plot), need(e1));
        finish(plot, record, e1);
        return;
    }
    bool drawn = false;
    try {
        drawn = line_data(plot, need(e1), e2);
    } catch (const RTException& x) {
        // stop_parse and categories from 100 up go on to the caller. Other failures end only this
        // plot: the partly filled curves are dropped, so that the export can't print them, and a
        // crash picture is drawn.
        if (x.category == stop_parse || x.category >= 100) throw;
        plot.data.clear();
        plot.plot_crash();
        return;
    }
    if (!drawn) {
        plot.data.clear();
        plot.empty_plot();
        return;
    }
    Lineout::elevation(plot, first_range(plot), plot.data);
    finish(plot, record, e1);
}

void mesh1d_steps(Plot& plot, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("MeshPlot::do_plot");
    if (!pictures_recorded()) {
        plot.log_not_drawn();
        return;
    }
    CompMesh& mesh = mesh_of(plot);
    Evaluator& e = need(e1);
    plot.base->served = &plot;
    if (!plot.base->validate_1d_plotmesh(mesh, e)) {
        plot.empty_plot();
        return;
    }
    plot.data.clear();
    // build_meshplot1 fills an existing vector, so the single curve must be there before data[0]
    // is passed.
    plot.data.resize(1);
    LineMeshes::build_meshplot1(*plot.base, mesh, plot.data[0], first_range(plot), e);
    Lineout::elevation(plot, first_range(plot), plot.data);
    finish(plot, record, e1);
}

void elevation_export(Plot& plot, Evaluator* e1) {
    TRACE_FN("Plot::print_lineout");
    if (plot.array_flag) return; // the array plot writes its own export
    // Without a picture the curves are evaluated here.
    if (plot.print_only) {
        plot.data.clear();
        if (!line_data(plot, need(e1), nullptr)) return;
    }
    // An empty plot or a crashed one has cleared its data and stops here.
    if (!plot.base || !plot.base->valid || plot.data.empty()) return;
    LineExport::print_lineout(plot, plot.data, plot.integrals);
}

void install() {
    plot_hooks.picture[plot_kind::elevation] = &elevation_steps;
    plot_hooks.picture[plot_kind::mesh1d] = &mesh1d_steps;
    plot_hooks.kind_text_export[plot_kind::elevation] = &elevation_export;
    plot_hooks.meshes.validate_1d = &LineMeshes::validate_1d_plotmesh;
    plot_hooks.loop_points = &LoopMeshes::get_loop_points;
}

} // namespace LinePlots
