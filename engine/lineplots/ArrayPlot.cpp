/*
 * Evaluates each expression to a whole array and draws the arrays as curves over one shared
 * abscissa, writing them as text on the way when the plot is exported. The abscissa is the base
 * array or, without one, the element indices of the first data array, and later arrays must match
 * its length. A single array is exported inside the evaluation loop. Several are exported after
 * it, because one row needs a value from each of them.
 */
#include "lineplots/ArrayPlot.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "evaluation/Arrays.h"
#include "evaluation/Evaluator.h"
#include "exports/TextExport.h"
#include "lineplots/Lineout.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace ArrayPlot {

namespace {

void put_list(FILE* f, const DVector& v) {
    int count = 0;
    for (int i = 1; i <= v.length(); i++)
        TextExport::put_number(f, v[i], count);
    TextExport::end_numbers(f, count);
}

// There may be fewer legends than expressions, and the surplus expressions get an empty text
// instead of an index past the list.
const char* legend(const Plot& plot, int i) {
    return i <= plot.legends.length ? plot.legends[i].c_str() : "";
}

} // namespace

void array_plot(Plot& plot, PlotRange& range, Evaluator& e) {
    TRACE_FN("Plot::array_plot");
    PlotBase& base = *plot.base;
    Drawing& dr = plot.drawing;
    const int n = plot.expressions.length();
    DVector abscissa;
    bool have_abscissa = false;
    if (base.vs_arrays[0]) {
        if (arrays::eval_array(e, abscissa, base.vs_arrays[0]) != (int)ValueClass::Array)
            script_error_at(base.vs_arrays[0], "Illegal Plot Base.");
        have_abscissa = true;
    }
    const char* x_title = base.vs_texts[0].c_str();
    dr.select_list(2);
    dr.set_font_angle(0);
    TextExport::ExportFile f;
    if (plot.export_flag) {
        f = TextExport::get_print_file(plot, plot.sequence);
        if (f) {
            TextExport::print_header(plot, f, 0);
            if (have_abscissa && n == 1) {
                std::fprintf(f, "\n %s  %d\n", x_title, abscissa.length());
                put_list(f, abscissa);
            }
        }
    }
    plot.data.clear();
    plot.data.resize((size_t)n);
    plot.integrals.resize(n, n);
    // The range starts inverted so that the first value sets both ends.
    double lo = 1e300, hi = -1e300;
    for (int i = 1; i <= n; i++) {
        const Tree* t = plot.expressions.get(i);
        DVector& y = plot.data[i - 1];
        if (arrays::eval_array(e, y, t) != (int)ValueClass::Array)
            script_error_at(t, "Illegal Plot Data");
        // Without a base array the first data array fixes the abscissa: five values give 1, 2, 3,
        // 4, 5. The flag is then set, so the following arrays are checked against that length.
        if (!have_abscissa) {
            abscissa.resize(y.length(), y.length());
            for (int k = 1; k <= y.length(); k++)
                abscissa[k] = k;
            have_abscissa = true;
            if (f && n == 1) {
                std::fprintf(f, "\n index  %d\n", y.length());
                put_list(f, abscissa);
            }
        }
        // The row export and the curves index each array by the abscissa's length, so unequal
        // lengths cannot go on.
        if (y.length() != abscissa.length()) {
            script_error(&plot.position, "ARRAYS are different length (%d : %d)", y.length(),
                         abscissa.length());
        }
        for (int k = 1; k <= y.length(); k++)
            lo = std::min(lo, y[k]), hi = std::max(hi, y[k]);
        if (plot.integrate && y.length() >= 2) plot.integrals[i] = Lineout::simpsint(abscissa, y);
        if (f && n == 1) {
            std::fprintf(f, "\n DATA { %s : %s }\n",
                         plot.titles.length ? plot.titles[1].c_str() : "", legend(plot, i));
            if (plot.integrate) std::fprintf(f, "{ Integral=%14.10e }\n", plot.integrals[i]);
            put_list(f, y);
        }
    }
    if (f && n > 1) {
        // Without a FORMAT a row holds the abscissa and every value.
        const char* format = plot.format_flag ? plot.format.c_str() : "#D#R #I#E";
        DVector row(n);
        for (int k = 1; k <= abscissa.length(); k++) {
            for (int i = 1; i <= n; i++)
                row[i] = plot.data[i - 1][k];
            const DPoint3 at = {abscissa[k], 0, 0};
            TextExport::print_point(plot, f, at, at, abscissa[k], plot.problem->problem_time, row,
                                    format, plot.format_at, false);
        }
    }
    // Legend.
    const int rows = (int)plot.style.title_rows;
    // Legend lines are placed in units of title rows: with 20 rows the heading is at 18, curve 1
    // at 16 and curve 2 at 15.
    dr.set_extent(0, 0, 20, rows, false);
    dr.text_center(0, 0);
    dr.set_font_angle(0);
    dr.text_color(plot.style.text_color, false);
    dr.text_xy(1, rows - 2, "ARRAY");
    for (int i = 1; i <= n; i++) {
        char text[256];
        std::snprintf(text, sizeof text, "%c: %s", Drawing::label_char(i), legend(plot, i));
        dr.text_color(PlotStyle::level_color(&plot.style, i, plot.legends.length), false);
        dr.text_xy(1, rows - 4 - (i - 1), text);
    }
    // Window and curves.
    double x0 = 1e300, x1 = -1e300;
    for (int k = 1; k <= abscissa.length(); k++)
        x0 = std::min(x0, abscissa[k]), x1 = std::max(x1, abscissa[k]);
    double y0 = range.low, y1 = range.high;
    // A free range is widened by the data and not narrowed: 0 to 1 with data from 0.2 to 3 becomes
    // 0 to 3. The result goes back to the caller through range.
    if (!plot.fixed_range) y0 = std::min(y0, lo), y1 = std::max(y1, hi);
    range.low = y0, range.high = y1;
    const double box[4] = {x0, y0, x1, y1};
    dr.select_list(1);
    const int several = n > 1 ? 1 : 0;
    if (n >= 1) {
        // The drawing calls take a list of arrays, so each curve is copied into a list of one. The
        // first call alone gets the box and the axis title, so it has to precede the added curves.
        std::vector<DVector> first(1);
        first[0].copy(plot.data[0]);
        Lineout::line_plot(plot, box, abscissa, first, x_title, several, 0, n);
        for (int i = 2; i <= n; i++) {
            std::vector<DVector> next(1);
            next[0].copy(plot.data[i - 1]);
            Lineout::add_line_plot(plot, abscissa, next, Drawing::label_char(i), several, 0, i - 1,
                                   n);
        }
    }
    dr.unclip();
    if (f) f.close();
}

} // namespace ArrayPlot
