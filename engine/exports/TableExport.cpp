/*
 * Samples the plotted expressions on a regular grid over the plot's export box and writes them to
 * the table file. Without a FORMAT the file holds a block per coordinate and then a DATA block per
 * expression; with one it holds a row per grid point with all expressions together. Each point is
 * first located in the mesh, then the evaluator is placed in that cell, and only then are
 * expressions evaluated. Both forms run x fastest, then y, then z.
 */
#include "exports/TableExport.h"

#include <cstdio>
#include <vector>

#include "domain/Domain.h"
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
#include "runtime/UIServices.h"

namespace TableExport {

void table_export(Plot& plot, Evaluator& e) {
    TRACE_FN("DataExport::table_export");
    PDEData& pd = *plot.problem;
    if (!pd.mesh) Exec_Error("TABLE export: the problem has no computational mesh");
    if (!plot.base) Exec_Error("No Pbase!");
    CompMesh& m = *pd.mesh;
    PlotBase& base = *plot.base;
    PlotDomainMesh::get_zoombox(base, e);
    // The finder is built before the first point is located in the loops below.
    m.finder.build_finder(m, "table_export");
    TextExport::ExportFile f = TextExport::get_table_file(plot, plot.sequence);
    if (!f) return;
    // Has to follow get_table_file, which sets the output name shown here. The returned line is
    // needed by clear_report on both later exits.
    const int line = TextExport::report_filename(plot);
    TextExport::print_header(plot, f, 0);
    const bool format = plot.format_flag != 0;
    double box[6];
    PlotDomainMesh::export_box(base, box);
    // An export count wins over the plot's own points, and y and z fall back on nx. Counts of 40,
    // 0, 0 with base points 20, 0, 0 give a grid of 40 by 40 by 40.
    const int nx = plot.export_counts[0] > 0 ? plot.export_counts[0] : base.points[0];
    const int ny = plot.export_counts[1] > 0 ? plot.export_counts[1]
                   : base.points[1] > 0      ? base.points[1]
                                             : nx;
    const int nz = plot.export_counts[2] > 0 ? plot.export_counts[2]
                   : base.points[2] > 0      ? base.points[2]
                                             : nx;
    const int dim = pd.dimension > 0 ? pd.dimension : m.dim;
    const std::vector<double> xs = TextExport::grid(box[0], box[3], nx);
    // A coordinate beyond the dimension keeps its single value 0, so the same three nested loops
    // serve one, two and three dimensions.
    std::vector<double> ys(1, 0.0), zs(1, 0.0);
    if (!format) {
        PlotDomainMesh::fix_labels(base);
        TextExport::put_block(f, pd.coordinate_name(1), xs);
    }
    if (dim >= 2) {
        ys = TextExport::grid(box[1], box[4], ny);
        if (!format) TextExport::put_block(f, pd.coordinate_name(2), ys);
        if (dim == 3) {
            if (base.surface > 0 || base.cut) {
                warning_message(pd.name.c_str(), "TABLE on Surface not yet implemented.");
                f.close();
                TextExport::clear_report(plot, line);
                return;
            }
            zs = TextExport::grid(box[2], box[5], nz);
            if (!format) TextExport::put_block(f, pd.coordinate_name(3), zs);
        }
    }
    const int n = plot.expressions.length();
    DVector values;
    if (!format) {
        for (int k = 1; k <= n; k++) {
            std::fprintf(f, "\n DATA { %s }\n", plot.legends[k].c_str());
            for (double z : zs)
                for (double y : ys) {
                    int count = 0;
                    for (double x : xs) {
                        const DPoint3 p{x, y, z};
                        // A negative cell is where the search stopped: -17 is still evaluated,
                        // with the region of cell 17. Only 0 leaves the value at 0, so every grid
                        // point has its number and the blocks keep their length.
                        const int c = PointValues::locate(m, e, p, 0.01, false);
                        double v = 0;
                        if (c != 0) {
                            PointValues::place(m, e, c, p);
                            v = e.eval_root(
                                PointValues::expression(plot, k, m.cellreg[c < 0 ? -c : c]));
                        }
                        TextExport::put_number(f, v, count);
                    }
                    // With 7 x values this ends the line after the last two; with 10 the line has
                    // already ended. The blank line that follows separates the rows of the grid.
                    TextExport::end_numbers(f, count);
                    std::fputc('\n', f);
                    pd.test_interrupt(pd.thread_number);
                }
        }
    } else {
        for (double z : zs)
            for (double y : ys) {
                for (double x : xs) {
                    const DPoint3 p{x, y, z};
                    const int c = PointValues::locate(m, e, p, 0.1, false);
                    if (c == 0) {
                        // A point without a cell still gets its row, with zeros for all n
                        // expressions.
                        values.resize(n, n);
                        for (int k = 1; k <= n; k++)
                            values[k] = 0;
                    } else {
                        PointValues::place(m, e, c, p);
                        PointValues::evaluate(plot, m, e, c, values);
                    }
                    // The grid point serves as both plot point and space point, and the distance
                    // is 0. A row is marked exterior only for a negative cell with plot.dropout
                    // set; a cell of 0 is not marked.
                    TextExport::print_point(plot, f, p, p, 0, pd.problem_time, values,
                                            plot.format.c_str(), plot.format_at,
                                            c < 0 && plot.dropout);
                }
                pd.test_interrupt(pd.thread_number);
            }
    }
    f.close();
    TextExport::clear_report(plot, line);
}

} // namespace TableExport
