/*
 * Shows one history: picks the stretch of samples, cuts that stretch out of every curve, lists it
 * in the print file and plots it beside a legend. Control enters at draw_history, which picks the
 * value range and calls time_plot; that asks shown_samples for the stretch and its abscissae. The
 * cut curves lie row by row in one flat vector, read by both the print file and the plotter. The
 * print file is closed before the expressions and curves are drawn, so a run without pictures can
 * stop there.
 */
#include "histories/HistoryPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "containers/DPoint.h"
#include "evaluation/Evaluator.h"
#include "exports/TextExport.h"
#include "histories/HistorySampling.h"
#include "lineplots/Lineout.h"
#include "mesh/CompMesh.h"
#include "domain/Domain.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/CoordinateMetric.h"

namespace HistoryPlots {

void shown_samples(const HistoryPlot& h, ShownSamples& s) {
    const PDEData& pd = *h.problem;
    s.abscissa.resize(0, 0);
    s.first = 1;
    s.count = 0;
    auto range = [&] {
        if (s.count == 0) return;
        const double* a = s.abscissa.begin();
        s.x0 = *std::min_element(a, a + s.count);
        s.x1 = *std::max_element(a, a + s.count);
    };
    if (h.axis != 'T' || h.versus) {
        s.x_title = h.abscissa_label;
        s.count = h.abscissae.length();
        s.abscissa.assign(h.abscissae);
        range();
        return;
    }
    const DVector& t = pd.history_times;
    const int n = t.length();
    const BStringVector& names = pd.name_lists[1];
    const int tn = CoordinateMetric::name_time;
    s.x_title.set(tn <= names.length && !names[tn].empty() ? names[tn].c_str() : "t");
    int first = 1, last = n;
    bool fixed_x = false;
    // START wins over both windows, and a value at or below -1e37 counts as not given. The test is
    // strict: with times 0, 1, 2, 3 and START 1, first becomes 3 and two samples are shown.
    if (h.start > -1e37) {
        while (first <= n && t[first] <= h.start)
            first++;
    } else if (h.window_width > 0) {
        // The width counts back from the current time: at time 4, with samples at 0, 1, 2, 3, 4
        // and a width of 2, from is 2, first is 3 and three samples are shown.
        const double from = pd.timestate.t[0] - h.window_width;
        while (first <= n && t[first] < from)
            first++;
    } else if (h.window_to > h.window_from) {
        while (first <= n && t[first] < h.window_from)
            first++;
        // Starting one before first lets a window that falls between samples come out empty: with
        // times 0, 1, 2, 3 and a window from 1.5 to 1.8, first is 3, last stays 2 and the count is
        // 0.
        last = first - 1;
        while (last + 1 <= n && t[last + 1] <= h.window_to)
            last++;
        fixed_x = true;
    }
    s.first = first;
    s.count = std::max(0, last - first + 1);
    s.abscissa.resize(s.count, s.count);
    for (int i = 1; i <= s.count; i++)
        s.abscissa[i] = t[first + i - 1];
    range();
    // A window given by its two ends keeps them as the axis range, even where the samples cover
    // less of it.
    if (fixed_x) s.x0 = h.window_from, s.x1 = h.window_to;
}

namespace {

// The shown samples a print lists: those at the plot's print times when it has
// any, else all shown (0-based offsets into the stretch).
std::vector<int> printed_samples(const HistoryPlot& h, const ShownSamples& s) {
    std::vector<int> out;
    for (int i = 1; i <= s.count; i++) {
        // A print time counts when it equals a sample's abscissa exactly; one that falls between
        // samples selects nothing.
        bool take = h.print_times.length() == 0;
        for (int k = 1; !take && k <= h.print_times.length(); k++)
            take = h.print_times[k] == s.abscissa[i];
        if (take) out.push_back(i - 1);
    }
    return out;
}

} // namespace

void time_plot(HistoryPlot& h, PlotRange& range, Evaluator* e, bool picture) {
    TRACE_FN("Plot::time_plot");
    PDEData& pd = *h.problem;
    ShownSamples s;
    shown_samples(h, s);
    const int d = h.table_rows, per = h.table_columns, curves = d * per;
    const int points = h.at_trees.length();
    std::vector<DPoint3> at;
    if (points > 0 && !e) Exec_Error("History AT points need an evaluator");
    for (int j = 1; j <= points; j++)
        at.push_back(at_position(pd, h, *e, j));
    // A curve needs two samples. The AT positions are worked out first, so a point that cannot be
    // found is still an error here, but no print file is opened and no integral is set.
    if (s.count < 2) return;
    Drawing& dr = h.drawing;
    const PlotStyle* style = &h.style;
    if (picture) {
        dr.select_list(2);
        dr.set_font_angle(0);
        // The legend shows the mesh outline in the domain's box; the AT points are
        // marked in it.
        if (pd.mesh && pd.domain) {
            Bounds box = pd.domain->tol.bounds;
            pd.mesh->draw_outline(dr, box, pd.default_view, pd.coordinate_name(1),
                                  pd.coordinate_name(2), pd.coordinate_name(3));
        }
        dr.set_font_angle(0);
        dr.text_color(h.style.frame_color, false);
        dr.text_center(0.5, 0.5);
        for (int j = 1; j <= points; j++) {
            const int c = PlotStyle::level_color(style, j, curves);
            dr.text_color(c, false);
            const char letter[2] = {Drawing::level_letter(j), 0};
            if (pd.dimension == 3)
                dr.text_3d(at[size_t(j - 1)], letter);
            else
                dr.text_at({at[size_t(j - 1)].x, at[size_t(j - 1)].y}, letter);
        }
    }
    struct {
        TextExport::ExportFile f;
    } out;
    // Without a format the file gets the abscissae once and then a DATA block per curve; with one
    // it gets a print_point call per listed sample, which has to wait until every curve has been
    // cut.
    const bool plain = h.format.empty();
    std::vector<int> printed;
    if (h.export_flag) {
        out.f = TextExport::get_print_file(h, 1);
        printed = printed_samples(h, s);
        if (out.f) {
            TextExport::print_header(h, out.f, 0);
            if (plain) {
                const int listed =
                    h.print_times.length() > 0 ? h.print_times.length() : (int)printed.size();
                std::fprintf(out.f, "\n %s  %d\n", s.x_title.c_str(), listed);
                int col = 0;
                for (int i : printed)
                    TextExport::put_number(out.f, s.abscissa[i + 1], col);
                TextExport::end_numbers(out.f, col);
            }
        }
    }
    double vmin = 1e300, vmax = -1e300;
    std::vector<DVector> stretch((size_t)curves);
    const char* title = h.titles.length > 0 ? h.titles[1].c_str() : "";
    for (int i = 1; i <= d; i++)
        for (int j = 1; j <= per; j++) {
            const DVector& c = h.curve(i, j);
            // Curves are flattened row by row: with 2 rows of 3, curve (2, 1) is stretch[3], while
            // its 1-based number n is 4.
            DVector& y = stretch[size_t((i - 1) * per + j - 1)];
            y.resize(s.count, s.count);
            for (int k = 1; k <= s.count; k++) {
                const int at_k = s.first + k - 1;
                // A curve shorter than the abscissae is filled up with 0, and those zeros count in
                // the value range and the integral.
                y[k] = at_k <= c.length() ? c[at_k] : 0;
                vmin = std::min(vmin, y[k]);
                vmax = std::max(vmax, y[k]);
            }
            const int n = (i - 1) * per + j;
            if (h.integrate) h.integral_values[n] = Lineout::simpsint(s.abscissa, y);
            if (!out.f || !plain) continue;
            // In mode layout 1 the rows are modes of one expression, so each of them takes the
            // first legend.
            const int text_row = h.mode_layout == 1 ? 1 : i;
            const char* expr = text_row <= h.legends.length ? h.legends[text_row].c_str() : "";
            if (points > 0) {
                const DPoint3& p = at[size_t(j - 1)];
                std::fprintf(out.f, "\n DATA { %s : %s AT (%g", title, expr, p.x);
                if (pd.dimension >= 2) std::fprintf(out.f, ",%g", p.y);
                if (pd.dimension >= 3) std::fprintf(out.f, ",%g", p.z);
                std::fprintf(out.f, ") }\n");
            } else {
                std::fprintf(out.f, "\n DATA { %s : %s }\n", title, expr);
            }
            if (h.integrate) std::fprintf(out.f, "{ Integral=%14.10e }\n", h.integral_values[n]);
            int col = 0;
            for (int k : printed)
                TextExport::put_number(out.f, y[k + 1], col);
            TextExport::end_numbers(out.f, col);
        }
    if (out.f && !plain) {
        DVector row(curves);
        for (int k : printed) {
            for (int c = 1; c <= curves; c++)
                row[c] = stretch[size_t(c - 1)][k + 1];
            const double x = s.abscissa[k + 1];
            const DPoint3 origin{0, 0, 0};
            TextExport::print_point(h, out.f, origin, origin, x, x, row, h.format.c_str(),
                                    h.format_at, false);
        }
    }
    if (out.f) out.f.close();
    if (!picture) return;
    // Side legend: the expressions in their colours.
    const double rows = h.style.label_rows;
    dr.set_extent(0, 0, 20, rows, false);
    dr.text_center(0, 0);
    dr.set_font_angle(0);
    dr.text_color(h.style.text_color, false);
    dr.text_xy(1, rows - 2, "HISTORY");
    const int texts = h.legends.length;
    double row_y = rows - 4;
    for (int i = 1; i <= texts; i++, row_y -= 1) {
        dr.text_color(PlotStyle::level_color(style, i, texts), false);
        std::string line = h.legends[i].c_str();
        if (texts > 1) line = std::string(1, Drawing::label_char(i)) + ": " + line;
        dr.text_xy(1, row_y, line.c_str());
    }
    // row_y now stands one row below the last expression. Layout 1 numbers its modes, since they
    // are the rows; otherwise they are the columns and go by letter.
    if (pd.eigenvalue && pd.MODES > 1 && h.mode_layout != 0) {
        char line[32];
        if (h.mode_layout == 1)
            std::snprintf(line, sizeof line, "Modes 1-%d", pd.MODES);
        else
            std::snprintf(line, sizeof line, "Modes a-%c", Drawing::level_letter(pd.MODES));
        dr.text_color(h.style.text_color, false);
        dr.text_xy(1, row_y, line);
    }
    // The window: the x range, the value range widened to the data (an all-zero
    // history gets -1 to 1 from the curve plotter).
    double y0 = range.low, y1 = range.high;
    // The given range can grow but not shrink: 0 to 5 with data from -1 to 3 becomes -1 to 5. The
    // caller's range is left unchanged.
    if (!h.fixed_range) y0 = std::min(y0, vmin), y1 = std::max(y1, vmax);
    const double box[4] = {s.x0, y0, s.x1, y1};
    // Curve labels: the expression's prefix and the point's letter.
    const int prefix_at = curves >= 2 && d > 1 ? 1 : 0;
    const int letter_at = curves >= 2 && per > 1 ? (d > 1 ? 2 : 1) : 0;
    dr.select_list(1);
    for (int i = 1; i <= d; i++) {
        std::vector<DVector> group((size_t)per);
        for (int j = 1; j <= per; j++)
            group[size_t(j - 1)].assign(stretch[size_t((i - 1) * per + j - 1)]);
        // The first row opens the plot with the window and the axis title; later rows are added to
        // it, so it has to come first. Their offset carries the curve count on, 3 for the second
        // row of three.
        if (i == 1)
            Lineout::line_plot(h, box, s.abscissa, group, s.x_title.c_str(), prefix_at, letter_at,
                               curves);
        else
            Lineout::add_line_plot(h, s.abscissa, group, Drawing::label_char(i), prefix_at,
                                   letter_at, (i - 1) * per, curves);
    }
    dr.unclip();
}

void draw_history(Plot& plot, bool record, Evaluator* e1, Evaluator*) {
    auto& h = static_cast<HistoryPlot&>(plot);
    if (!e1) Exec_Error("A HISTORY plot is drawn without an evaluator");
    PlotRange whole;
    PlotRange& r = h.ranges.empty() ? whole : h.ranges[0];
    // Without the pictures' frame its print file is still written.
    const bool recorded = Plot::framing_available();
    // A print-only history needs no frame, so it passes this branch and ends after time_plot.
    if (!recorded && !h.print_only) {
        if (h.export_flag) time_plot(h, r, e1, false);
        h.log_not_drawn();
        return;
    }
    time_plot(h, r, e1, !h.print_only);
    if (h.print_only) return;
    h.plot_labels(true, e1);
    h.show_picture();
    if (record) h.check_bmp();
}

} // namespace HistoryPlots
