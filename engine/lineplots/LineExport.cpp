/*
 * Writes the curves of an elevation plot to a text file. The sample points come first, each with
 * its axis coordinate, reference position and curve values, and are then written as formatted rows
 * or as one list per quantity. Resampling walks the plot nodes forward only, so they must be
 * ordered by pos.x, the distance along the path.
 */
#include "lineplots/LineExport.h"

#include <algorithm>
#include <cstdio>

#include "exports/TextExport.h"
#include "lineplots/LineGeometry.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace LineExport {

void print_lineout(Plot& plot, const std::vector<DVector>& data, const DVector& integrals) {
    TRACE_FN("Plot::print_lineout");
    PlotBase& base = *plot.base;
    if (!base.plot_mesh) return;
    const PlotMesh& P = *base.plot_mesh;
    TextExport::ExportFile f = TextExport::get_print_file(plot, plot.sequence);
    if (!f) return;
    const int line = TextExport::report_filename(plot);
    TextExport::print_header(plot, f, 0);
    const int N = P.nnodes, m = (int)data.size();
    // The sample points: the nodes, or n even distances along the line.
    const int count = plot.export_counts[0] >= 2 ? plot.export_counts[0] : 0;
    const int samples = count > 0 ? count : N;
    DVector axis(samples);
    std::vector<DPoint3> refs((size_t)samples + 1);
    std::vector<DVector> values((size_t)m);
    for (DVector& v : values)
        v.resize(samples, samples);
    // The bracket index is kept between samples: the distances do not decrease, so it need not
    // start over.
    int i = 1;
    for (int k = 1; k <= samples; k++) {
        if (count == 0) {
            axis[k] = LineGeometry::plot_spot(base, P, k, false);
            refs[k] = P.REFPOS.elem[k];
            for (int j = 0; j < m; j++)
                values[j][k] = data[j][k];
            continue;
        }
        // Over the whole axis: the path's length, and the gaps of a path in pieces.
        const double s1 = P.pos.elem[1].x, span = P.pos.elem[N].x - s1;
        // Nodes spanning 0 to 10 with a count of 5 give 0, 2.5, 5, 7.5 and 10.
        const double s = s1 + (k - 1) * span / (count - 1);
        // The test with <= steps past nodes at the same distance, and the bound N - 1 keeps node i
        // + 1 in range.
        while (i < N - 1 && P.pos.elem[i + 1].x <= s)
            i++;
        const int i2 = N > 1 ? i + 1 : i;
        const double h = P.pos.elem[i2].x - P.pos.elem[i].x;
        // A bracket of no length, or a mesh of one node, takes the values of node i. The clamp
        // keeps rounding at the last sample from extrapolating.
        const double t = h != 0 ? std::clamp((s - P.pos.elem[i].x) / h, 0.0, 1.0) : 0;
        const DPoint3 &a = P.REFPOS.elem[i], &b = P.REFPOS.elem[i2];
        refs[k] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        // The axis may show a coordinate instead of the distance, so it is interpolated on its own
        // between the two nodes.
        const double xa = LineGeometry::plot_spot(base, P, i, false);
        const double xb = LineGeometry::plot_spot(base, P, i2, false);
        axis[k] = xa + t * (xb - xa);
        for (int j = 0; j < m; j++)
            values[j][k] = data[j][i] + t * (data[j][i2] - data[j][i]);
    }
    const double time = plot.problem ? plot.problem->problem_time : 0;
    if (plot.format_flag) {
        DVector row(m);
        for (int k = 1; k <= samples; k++) {
            for (int j = 0; j < m; j++)
                row[j + 1] = values[j][k];
            TextExport::print_point(plot, f, refs[k], refs[k], axis[k], time, row,
                                    plot.format.c_str(), plot.format_at, false);
        }
    } else {
        std::fprintf(f, "\n %s  %d\n", Plot::quoted_name(base.axis_titles[0].c_str()), samples);
        int n = 0;
        for (int k = 1; k <= samples; k++)
            TextExport::put_number(f, axis[k], n);
        TextExport::end_numbers(f, n);
        for (int j = 0; j < m; j++) {
            std::fprintf(f, "\n DATA { %s }\n",
                         j + 1 <= plot.legends.length ? plot.legends[j + 1].c_str() : "");
            if (plot.integrate && j + 1 <= integrals.length())
                std::fprintf(f, "{ Integral=%14.10e }\n", integrals[j + 1]);
            n = 0;
            for (int k = 1; k <= samples; k++)
                TextExport::put_number(f, values[j][k], n);
            TextExport::end_numbers(f, n);
        }
    }
    f.close();
    TextExport::clear_report(plot, line);
}

} // namespace LineExport
