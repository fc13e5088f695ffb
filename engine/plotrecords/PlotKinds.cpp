/*
 * Builds the plot object for a kind number and gives each kind its way through drawing. The
 * constructors hand over to Plot_init, and the picture kinds draw through draw_steps, differing
 * here just in its last argument. Two kinds depart from this: a history may call its picture hook
 * directly, and a data export leaves its work to a hook in plot_hooks. These two also hold a
 * resource of their own, a tree and a writer, which their destructors release.
 */
#include "plotrecords/PlotKinds.h"

#include <cstdio>

#include "plotrecords/PlotHooks.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

ElevationPlot::ElevationPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void ElevationPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("ElevationPlot::do_plot");
    draw_steps(record, e1, e2, !array_flag);
}

MeshPlot::MeshPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void MeshPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("MeshPlot::do_plot");
    draw_steps(record, e1, e2, false);
}

ContourPlot::ContourPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void ContourPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("ContourPlot::do_plot");
    draw_steps(record, e1, e2, !trace);
}

SurfacePlot::SurfacePlot(int k, PDEData* p) {
    own_thread_context_checked(thread, "SurfacePlot"); // built on its owner thread
    Plot_init(k, p);
}
void SurfacePlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("SurfacePlot::do_plot");
    draw_steps(record, e1, e2, true);
}

VectorPlot::VectorPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void VectorPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("VectorPlot::do_plot");
    draw_steps(record, e1, e2, true);
}

HistoryPlot::HistoryPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
HistoryPlot::~HistoryPlot() {
    Tree::free_tree(&abscissa);
}
// Starts a new table: whatever was sampled before is dropped, and a column count of 0 or less is
// stored as 1. size_tables(3, 0) gives 3 rows of 1 column, so 3 empty curves and 3 integrals.
// References from curve() do not survive this call.
void HistoryPlot::size_tables(int rows, int columns) {
    table_rows = rows;
    table_columns = columns > 1 ? columns : 1;
    // Emptied first, since resize alone would keep the old curves and their samples at the front.
    samples.clear();
    samples.resize(size_t(table_rows) * size_t(table_columns));
    integral_values.resize(0, 0);
    integral_values.resize(table_rows * table_columns, table_rows * table_columns);
}
DVector& HistoryPlot::curve(int e, int k) {
    // Shares the range check and the index arithmetic of the const overload; casting const away is
    // legal because this object is not const here.
    return const_cast<DVector&>(static_cast<const HistoryPlot&>(*this).curve(e, k));
}
const DVector& HistoryPlot::curve(int e, int k) const {
    // Both indices are tested on their own, because a column too far would still land inside the
    // vector: in a table of 3 x 4, curve(1, 5) would be the curve of (2, 1).
    if (e < 1 || e > table_rows || k < 1 || k > table_columns) {
        char text[128];
        std::snprintf(text, sizeof text, "History curve (%d, %d) outside its table of %d x %d", e,
                      k, table_rows, table_columns);
        Exec_Error(text);
    }
    // With 4 columns, curve(2, 3) is samples[1 * 4 + 2], the seventh curve.
    return samples[size_t(e - 1) * size_t(table_columns) + size_t(k - 1)];
}
// Carries over the settings of the history but not its data: the table sizes, samples, integrals
// and abscissae are left as the target has them. The cast is unchecked, so p must be a
// HistoryPlot.
void HistoryPlot::copy_kind(Plot& p) const {
    auto& h = static_cast<HistoryPlot&>(p);
    h.axis = axis;
    h.abscissa_label = abscissa_label;
    h.start = start;
    h.window_width = window_width;
    h.window_from = window_from;
    h.window_to = window_to;
    // The destructor frees this tree, so the target needs one of its own and not the same pointer.
    // The target's old pointer is overwritten here, so it should hold no tree yet.
    h.abscissa = Tree::copy(abscissa);
    h.versus = versus;
    h.mode_layout = mode_layout;
}
void HistoryPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("HistoryPlot::do_plot");
    // The history's drawing step writes its print file too, also for EXPORT ONLY.
    auto picture = plot_hooks.picture[plot_kind::history];
    // Just a print-only history with a filled picture slot takes the direct way below; with an
    // empty slot draw_steps handles it like the others.
    if (!print_only || !picture) {
        draw_steps(record, e1, e2, false);
        return;
    }
    // The direct way bypasses draw_steps, so the setup before the picture and the interrupt test
    // after it are called here.
    plot_setup(record, e1, e2);
    picture(*this, record, e1, e2);
    problem->test_interrupt(thread);
}

SummaryPlot::SummaryPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void SummaryPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("SummaryPlot::do_plot");
    draw_steps(record, e1, e2, true);
}

GLMeshPlot::GLMeshPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void GLMeshPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("GLMeshPlot::do_plot");
    draw_steps(record, e1, e2, false);
}

GLContourPlot::GLContourPlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void GLContourPlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("GLContourPlot::do_plot");
    draw_steps(record, e1, e2, false);
}

GLSurfacePlot::GLSurfacePlot(int k, PDEData* p) {
    Plot_init(k, p);
}
void GLSurfacePlot::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("GLSurfacePlot::do_plot");
    draw_steps(record, e1, e2, true);
}

DataExport::DataExport(int k, PDEData* p) {
    Plot_init(k, p);
}
DataExport::~DataExport() {
    drop_writer();
}
void DataExport::drop_writer() {
    // Without a deleter the writer is not this plot's to free and the pointer is just forgotten.
    // Clearing both members makes a second call harmless, as when the destructor follows an
    // explicit drop.
    if (writer && writer_deleter) writer_deleter(writer);
    writer = nullptr;
    writer_deleter = nullptr;
}
void DataExport::do_plot(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("DataExport::do_plot");
    if (!plot_hooks.data_export) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Data exports (%s, kind %d) are not available in this build",
                      plot_kind::name(kind), kind);
        Exec_Error(text);
    }
    plot_hooks.data_export(*this, record, e1, e2);
}

// The caller owns the new plot and must test for null before using it.
Plot* make_plot(int kind, PDEData* p) {
    switch (kind) {
    case plot_kind::elevation:
        return new ElevationPlot(kind, p);
    // The four mesh kinds share one class; the kind number passed on tells them apart.
    case plot_kind::mesh1d:
    case plot_kind::mesh2d:
    case plot_kind::mesh3dview:
    case plot_kind::mesh3d:
        return new MeshPlot(kind, p);
    case plot_kind::contour:
        return new ContourPlot(kind, p);
    case plot_kind::surface:
        return new SurfacePlot(kind, p);
    case plot_kind::vector:
        return new VectorPlot(kind, p);
    case plot_kind::history:
        return new HistoryPlot(kind, p);
    case plot_kind::summary:
    case plot_kind::modal_summary:
        return new SummaryPlot(kind, p);
    case plot_kind::glmesh:
        return new GLMeshPlot(kind, p);
    case plot_kind::glcontour:
        return new GLContourPlot(kind, p);
    case plot_kind::glsurface:
        return new GLSurfacePlot(kind, p);
    default:
        // The data export kinds form a range of numbers, so they are tested here and not listed as
        // cases.
        if (plot_kind::is_data_export(kind)) return new DataExport(kind, p);
        return nullptr;
    }
}
