/*
 * Draws the text around a plot's picture and the messages that replace it, puts finished lists on
 * show and writes the picture files. Once install has run, these functions are reached through
 * plot_hooks.frame. They share plot.drawing: plot_labels only adds text to it, while empty_plot
 * and plot_crash go through centred_message, which ends in show_picture. check_bmp belongs after
 * show_picture, because it exports the picture that is shown. The list swap and the vector exports
 * are offered to the task thread first and done directly when run_on_task_thread returns false.
 */
#include "graphics/PlotFrame.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "exports/DoPlot.h"
#include "exports/TextExport.h"
#include "graphics/SummaryPicture.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotHooks.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "style/Palette.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/TreeVector.h"

namespace PlotFrame {

namespace {

// Bit of Plot::not_drawn_logged: the bitmap line was written.
constexpr uint8_t bitmap_logged = 4;

// Prefers the analysed tree of value k and falls back to the value itself when the analysed list
// is shorter than k or holds null there. k counts from 1 and must lie within r.values, as it does
// in the loop of plot_labels.
const Tree* report_tree(const ReportItem& r, int k) {
    return r.analysed.length() >= k && r.analysed.get(k) ? r.analysed.get(k) : r.values.get(k);
}

// The prefix of an integral's label by coordinate system, cut and kind.
const char* integral_prefix(const Plot& p) {
    const PDEData& pd = *p.problem;
    // The metric may be null, which counts as not cylindrical. This case is tested first, so
    // cut_flag has no influence here: a contour with volume set gives "Vol_" whether or not it is
    // a cut.
    const bool cylinder = pd.metric && pd.metric->family == 2 && pd.metric->dimension == 2;
    if (cylinder) {
        if (p.kind == plot_kind::elevation) return p.volume ? "Surf_" : "Line_";
        if (p.kind == plot_kind::contour || p.kind == plot_kind::surface)
            return p.volume ? "Vol_" : "Area_";
        return "";
    }
    if (p.cut_flag) return p.kind == plot_kind::elevation ? "Line_" : "Surf_";
    return "";
}

// Draws in whichever list is selected, so the caller chooses the list beforehand. The extent is
// the unit square, which makes (0.5, 0.5) the middle of the picture; the text centring is set back
// to 0, 0 before the picture is shown.
void centred_message(Plot& plot, const char* text) {
    Drawing& d = plot.drawing;
    d.set_extent(0, 0, 1, 1, false);
    d.unclip();
    d.text_center(0.5, 0.5);
    d.set_font(20, plot.style.font_style, 0);
    d.text_color(palette_red, false);
    d.text_xy(0.5, 0.5, text);
    d.text_center(0, 0);
    show_picture(plot);
}

} // namespace

void plot_labels(Plot& plot, bool report_line, Evaluator* e) {
    TRACE_FN("Plot::plot_labels");
    PDEData& pd = *plot.problem;
    Drawing& d = plot.drawing;
    // The strips and rows below may select other lists; the selection found here is restored at
    // the end so that the caller goes on in its own list.
    const int kept = d.selector;
    DoPlot::title_strip(pd, d, plot.style);
    BString status, a, b;
    DoPlot::status_text(pd, status);
    std::string line = status.c_str();
    if (pd.eigenvalue && plot.mode > 0) {
        const int m = plot.mode;
        // Modes count from 1. A mode beyond the stored eigenvalues prints as 0 instead of reading
        // past the list.
        const double re = m <= pd.eigvalr.length() ? pd.eigvalr[m] : 0;
        const double im = m <= pd.eigvali.length() ? pd.eigvali[m] : 0;
        line += " Mode " + std::to_string(m);
        // The imaginary part is shown only when it is more than 1e-9 of the real part: with re = 4
        // the limit is 4e-9, so im = 1e-10 prints the plain real form. Two zeros also take the
        // real form, since the test is strict.
        if (std::fabs(im) > 1e-9 * std::fabs(re))
            line += std::string(" Lambda=(") + DoPlot::number_text(a, re, 6) + "," +
                    DoPlot::number_text(b, im, 6) + ")  ";
        else
            line += std::string(" Lambda=") + DoPlot::number_text(a, re, 6) + "  ";
    }
    if (pd.STAGES > 0) line += " Stage " + std::to_string(pd.stage) + "  ";
    DoPlot::bottom_strip(d, plot.style, 2, line.c_str());
    double row = 1;
    if (report_line && !plot.reports.empty()) {
        std::string r = "   ";
        BString value;
        for (const ReportItem& item : plot.reports) {
            r += item.name.c_str();
            for (int k = 1; k <= item.values.length(); k++) {
                pd.point_value_text(value, report_tree(item, k), e);
                // Leading blanks are skipped so that the number follows the "= " or ", " directly;
                // an item with values 3 and 4 reads "name= 3, 4".
                const char* v = value.c_str();
                while (*v == ' ')
                    ++v;
                r += k == 1 ? "= " : ", ";
                r += v;
            }
            r += "  ";
        }
        d.text_xy(0, 1, r.c_str());
        // The report values have taken row 1, so the integrals move to row 0; without a report
        // line they use row 1 themselves.
        row = 0;
    }
    if (plot.integrate && plot.integrals.length() > 0) {
        std::string r = "   ";
        const char* prefix = integral_prefix(plot);
        const int n = plot.integrals.length();
        for (int i = 1; i <= n; i++) {
            r += prefix;
            if (n == 1)
                r += "Integral= ";
            else
                r += std::string("Integral(") + Drawing::label_char(i) + ")= ";
            r += DoPlot::number_text(a, plot.integrals[i], 8);
            r += "  ";
        }
        d.text_xy(0, row, r.c_str());
    }
    d.select_list(kept);
}

void empty_plot(Plot& plot) {
    TRACE_FN("Plot::empty_plot");
    plot.drawing.select_list(1);
    centred_message(plot, "EMPTY PLOT DOMAIN");
}

void plot_crash(Plot& plot) {
    TRACE_FN("Plot::plot_crash");
    drawing_debug_level = 2;
    centred_message(plot, "ARITHMETIC ERROR");
}

void show_picture(Plot& plot) {
    Drawing& d = plot.drawing;
    if (!run_on_task_thread(swaplists_task, d.page_list, 0, nullptr, 0, "FDrawing::swap_redraw"))
        d.page_list->swap_lists();
    // The redraw comes after the swap, otherwise it would still paint the old lists.
    d.refresh();
}

void check_bmp(Plot& plot) {
    TRACE_FN("Plot::check_bmp");
    bool any = false;
    for (const PictureExport& x : plot.pictures)
        any = any || x.size != 0;
    // Without a requested size in any format, no file name is built and nothing is exported.
    if (!any) return;
    const std::string name =
        TextExport::print_file_name(plot, "", false, TextExport::number_in_name, plot.sequence);
    Drawing& d = plot.drawing;
    for (int f = Plot::emf; f <= Plot::svg; f++) {
        const PictureExport& x = plot.pictures[f];
        if (x.size == 0) continue;
        // Export format numbers are one higher than the index into plot.pictures, here and for the
        // bitmaps below.
        const int format = f + 1;
        // The task takes one integer, so the size goes above the low byte and the value into it:
        // size 23 with value 1 gives 23 * 256 + 1 = 5889. The direct call passes the same two
        // numbers separately.
        const int value = ((int)(uint16_t)x.size << 8) | (x.value & 0xFF);
        if (!run_on_task_thread(exportdrawing_task, &d, format, const_cast<char*>(name.c_str()),
                                value, "FDrawing::exportplot"))
            d.export_drawing(name.c_str(), format, (uint16_t)x.size, x.value & 0xFF);
        if (!d.export_error.empty() && plot.problem) plot.problem->output_failed(d.export_error);
    }
    // PNG and JPEG are drawn from the pane that shows the plot, where the program
    // has panes.
    bool bitmap = false;
    for (int f = Plot::png; f <= Plot::jpeg; f++) {
        const PictureExport& x = plot.pictures[f];
        if (x.size == 0) continue;
        if (!ui_services().exportbitmap(plot.problem->plot_panel, plot.pane, name.c_str(), f + 1,
                                        (uint16_t)x.size, x.value & 0xFF))
            bitmap = true;
    }
    // Both bitmap formats share one message, and the bit kept in the plot silences later calls;
    // the other bits of not_drawn_logged stay as they are.
    if (bitmap && !(plot.not_drawn_logged & bitmap_logged)) {
        plot.not_drawn_logged |= bitmap_logged;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Plot %d (%s): PNG and JPEG pictures are not written by this program\n",
                      plot.number, plot_kind::name(plot.kind));
        plot.problem->log_line(text);
    }
}

void install() {
    SummaryPicture::install();
    plot_hooks.frame.labels = plot_labels;
    plot_hooks.frame.empty = empty_plot;
    plot_hooks.frame.crash = plot_crash;
    plot_hooks.frame.show = show_picture;
    plot_hooks.frame.exports = check_bmp;
}

} // namespace PlotFrame
