#include "histories/HistoryPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "containers/DPoint.h"
#include "evaluation/Evaluator.h"
#include "exports/TextExport.h"
#include "histories/HistorySampling.h"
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
    if (h.start > -1e37) {
        while (first <= n && t[first] <= h.start)
            first++;
    } else if (h.window_width > 0) {
        const double from = pd.timestate.t[0] - h.window_width;
        while (first <= n && t[first] < from)
            first++;
    } else if (h.window_to > h.window_from) {
        while (first <= n && t[first] < h.window_from)
            first++;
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
    if (fixed_x) s.x0 = h.window_from, s.x1 = h.window_to;
}

double simpson(const double* x, const double* y, int n) {
    double sum = 0;
    int i = 0;
    while (i < n - 1) {
        const double h1 = x[i + 1] - x[i];
        if (i + 2 < n) {
            const double h2 = x[i + 2] - x[i + 1], g = h1 + h2;
            const double s = (y[i + 1] - y[i]) / h1;
            const double d = ((y[i + 2] - y[i]) / g - s) / h2;
            sum += d * g * g * g / 3 + (s - d * h1) * g * g / 2 + y[i] * g;
            i += 2;
        } else {
            sum += (y[i] + y[i + 1]) / 2 * h1;
            i += 1;
        }
    }
    return sum;
}

namespace {

struct PrintFile {
    FILE* f = nullptr;
    ~PrintFile() {
        if (f) std::fclose(f);
    }
};

// The shown samples a print lists: those at the plot's print times when it has
// any, else all shown (0-based offsets into the stretch).
std::vector<int> printed_samples(const HistoryPlot& h, const ShownSamples& s) {
    std::vector<int> out;
    for (int i = 1; i <= s.count; i++) {
        bool take = h.print_times.length() == 0;
        for (int k = 1; !take && k <= h.print_times.length(); k++)
            take = h.print_times[k] == s.abscissa[i];
        if (take) out.push_back(i - 1);
    }
    return out;
}

// A curve's label: prefix character at position p, the letter at l (1-based).
struct CurveLabel {
    char text[4] = {0, 0, 0, 0};
    int prefix_at = 0, letter_at = 0;
    CurveLabel(int p, int l) : prefix_at(p), letter_at(l) {}
    // Null when the curves carry no labels.
    const char* make(char prefix, int curve) {
        if (prefix_at == 0 && letter_at == 0) return nullptr;
        const int n = std::max(prefix_at, letter_at);
        std::fill(text, text + 4, 0);
        if (prefix_at > 0) text[prefix_at - 1] = prefix;
        if (letter_at > 0) text[letter_at - 1] = Drawing::level_letter(curve);
        text[n] = 0;
        return text;
    }
};

void log_once(HistoryPlot& h, uint8_t bit, const char* what) {
    if (h.not_drawn_logged & bit) return;
    h.not_drawn_logged |= bit;
    char line[200];
    std::snprintf(line, sizeof line, "Plot %d (HISTORY, kind 10): %s is not drawn in this build\n",
                  h.number, what);
    h.problem->log_line(line);
    thread_log_line(h.thread, line);
}

} // namespace

void time_plot(HistoryPlot& h, PlotRange& range, Evaluator* e) {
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
    if (s.count < 2) return;
    Drawing& dr = h.drawing;
    const PlotStyle* style = &h.style;
    const bool picture = !h.print_only;
    if (picture) {
        dr.select_list(2);
        dr.set_font_angle(0);
        // The legend shows the domain's box; the AT points are marked in it.
        const PlotBase* b = h.base;
        if (b && b->box[3] > b->box[0])
            dr.set_window(b->box[0], b->box[1], b->box[3], std::max(b->box[4], b->box[1] + 1e-30),
                          0, true);
        log_once(h, 4, "the mesh outline of its legend");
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
    PrintFile out;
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
            DVector& y = stretch[size_t((i - 1) * per + j - 1)];
            y.resize(s.count, s.count);
            for (int k = 1; k <= s.count; k++) {
                const int at_k = s.first + k - 1;
                y[k] = at_k <= c.length() ? c[at_k] : 0;
                vmin = std::min(vmin, y[k]);
                vmax = std::max(vmax, y[k]);
            }
            const int n = (i - 1) * per + j;
            if (h.integrate) h.integral_values[n] = simpson(s.abscissa.begin(), y.begin(), s.count);
            if (!out.f || !plain) continue;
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
    if (pd.eigenvalue && pd.MODES > 1 && h.mode_layout != 0) {
        char line[32];
        if (h.mode_layout == 1)
            std::snprintf(line, sizeof line, "Modes 1-%d", pd.MODES);
        else
            std::snprintf(line, sizeof line, "Modes a-%c", Drawing::level_letter(pd.MODES));
        dr.text_color(h.style.text_color, false);
        dr.text_xy(1, row_y, line);
    }
    // The window: the x range, the value range widened to the data.
    double y0 = range.low, y1 = range.high;
    if (!h.fixed_range) y0 = std::min(y0, vmin), y1 = std::max(y1, vmax);
    // An all-zero history (a zero flux) would get a window of no height.
    if (y0 == 0 && y1 == 0) y0 = -1, y1 = 1;
    double x0 = s.x0, x1 = s.x1;
    const int log_bits = h.log_bits & 3;
    double xpad = std::max(std::fabs(x0 + x1) / 2 * 1e-4, 0.05 * (x1 - x0));
    double ypad = 0.05 * (y1 - y0);
    if (!h.range_trees[0]) ypad = std::max(std::fabs(y0 + y1) / 2 * 1e-4, ypad);
    double xlow = x0 - xpad, xhigh = x1 + xpad, ylow = y0 - ypad, yhigh = y1 + ypad;
    if (log_bits & 1) xlow = x0 - 0.05 * x0, xhigh = x1 + 0.05 * x1;
    if (log_bits & 2) ylow = y0 - 0.05 * y0, yhigh = y1 + 0.05 * y1;
    dr.select_list(1);
    dr.set_window(xlow, ylow, xhigh, yhigh, log_bits, false);
    dr.draw_frame(s.x_title.c_str(), title);
    dr.clip_box(dr.plot);
    // Curve labels: the expression's prefix and the point's letter.
    const bool tags = curves >= 2 && !h.notags;
    CurveLabel label(tags && d > 1 ? 1 : 0, tags && per > 1 ? (d > 1 ? 2 : 1) : 0);
    DPoint2Vector taken;
    for (int i = 1; i <= d; i++)
        for (int j = 1; j <= per; j++) {
            const int n = (i - 1) * per + j;
            const int c = PlotStyle::level_color(style, n, curves);
            dr.pen_color(c);
            dr.text_color(c, true);
            dr.draw_curve(s.abscissa, stretch[size_t(n - 1)], taken,
                          label.make(Drawing::label_char(i), j));
        }
    dr.unclip();
}

void draw_history(Plot& plot, bool record, Evaluator* e1, Evaluator*) {
    auto& h = static_cast<HistoryPlot&>(plot);
    if (!e1) Exec_Error("A HISTORY plot is drawn without an evaluator");
    PlotRange whole;
    PlotRange& r = h.ranges.empty() ? whole : h.ranges[0];
    time_plot(h, r, e1);
    if (h.print_only) return;
    h.plot_labels(true, e1);
    h.show_picture();
    if (record) h.check_bmp();
}

} // namespace HistoryPlots
