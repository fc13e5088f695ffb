/*
 * Samples values at the points of a regular grid over a box and writes them to the plot's print
 * file, either as two coordinate blocks and a DATA block or as one formatted row per point.
 * print_plot_data gets the box from export_window and hands it to print_2dplotx, which can also
 * take its values from a caller's function instead of the plotted expressions. At each point the
 * cell is located and the evaluator placed in it before values are taken. The y loop is the outer
 * one, so x varies fastest in the output.
 */
#include "contours/PlaneExport.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "exports/PointValues.h"
#include "exports/TextExport.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace PlaneExport {

void print_2dplotx(Plot& plot, const double box[4], int components, Evaluator& e,
                   const PointData& data) {
    TRACE_FN("Plot::print_2dplotx");
    PDEData& pd = *plot.problem;
    if (!pd.mesh) Exec_Error("Grid export: the problem has no computational mesh");
    if (!plot.base) Exec_Error("No Pbase!");
    CompMesh& m = *pd.mesh;
    PlotBase& base = *plot.base;
    const int expressions = plot.expressions.length();
    // The DATA block holds one number per point, so several expressions need a format.
    if (expressions > 1 && !plot.format_flag) {
        const Tree* last = plot.expressions.get(expressions);
        script_error(last ? &last->loc : &plot.position, "Too Many Table Functions");
    }
    m.finder.build_finder(m, "Print_2DPlot");
    TextExport::ExportFile f = TextExport::get_print_file(plot, plot.sequence);
    if (!f) return;
    const int line = TextExport::report_filename(plot);
    const int width = std::max(expressions, components);
    TextExport::print_header(plot, f, width);
    // Two components do not fit the DATA block either, so a default format is set on the plot
    // itself and stays set after the call.
    if (width > 1 && !plot.format_flag) {
        plot.format.set("#x #y   #1 #2");
        plot.format_flag = 1;
    }
    const bool format = plot.format_flag != 0;
    // A positive export count wins over the base's point count, and ny falls back to nx: export
    // counts 0, 0 with base points 40, 0 give a 40 by 40 grid.
    int nx = plot.export_counts[0] > 0 ? plot.export_counts[0] : base.points[0];
    int ny = plot.export_counts[1] > 0 ? plot.export_counts[1]
             : base.points[1] > 0      ? base.points[1]
                                       : nx;
    nx = std::max(nx, 1);
    ny = std::max(ny, 1);
    const std::vector<double> xs = TextExport::grid(box[0], box[2], nx);
    const std::vector<double> ys = TextExport::grid(box[1], box[3], ny);
    if (!format) {
        PlotDomainMesh::fix_labels(base);
        TextExport::put_block(f, Plot::quoted_name(base.axis_titles[0].c_str()), xs);
        TextExport::put_block(f, Plot::quoted_name(base.axis_titles[1].c_str()), ys);
        std::fprintf(f, "\n DATA \n");
    }
    DVector values;
    for (double y : ys) {
        int count = 0;
        for (double x : xs) {
            const DPoint3 p{x, y, 0};
            // Outside the mesh the nearest cell stands in.
            const int c = PointValues::locate(m, e, p, 0.1, true);
            const int n = std::max(components, expressions);
            if (c == 0) {
                values.resize(n, n);
                for (int k = 1; k <= n; k++)
                    values[k] = 0;
            } else {
                // A negative c stands for a point outside the mesh; data gets the plain cell
                // number, while the sign is still needed below for the dropout argument.
                PointValues::place(m, e, c, p);
                if (data)
                    data(m, e, std::abs(c), values);
                else
                    PointValues::evaluate(plot, m, e, c, values);
            }
            if (!format)
                TextExport::put_number(f, values.length() > 0 ? values[1] : 0, count);
            else
                TextExport::print_point(plot, f, p, p, 0, pd.problem_time, values,
                                        plot.format.c_str(), plot.format_at, c < 0 && plot.dropout);
        }
        if (!format) {
            TextExport::end_numbers(f, count);
            std::fputc('\n', f);
        }
        pd.test_interrupt(plot.thread);
    }
    f.close();
    TextExport::clear_report(plot, line);
}

void export_window(Plot& plot, Evaluator& e, double box[4]) {
    if (!plot.base) Exec_Error("No Pbase!");
    PlotBase& base = *plot.base;
    // Without a picture (PRINTONLY, or none in this build) no plot mesh set the box.
    if (base.box[3] - base.box[0] <= 0) PlotDomainMesh::get_zoombox(base, e);
    // b holds three lower and then three upper coordinates, so the upper x and y are b[3] and
    // b[4].
    double b[6];
    PlotDomainMesh::export_box(base, b);
    box[0] = b[0], box[1] = b[1], box[2] = b[3], box[3] = b[4];
}

void print_plot_data(Plot& plot, Evaluator& e) {
    double box[4];
    export_window(plot, e, box);
    print_2dplotx(plot, box, 1, e);
}

} // namespace PlaneExport
