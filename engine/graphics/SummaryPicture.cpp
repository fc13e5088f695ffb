/*
 * Draws a summary plot as a page of text lines laid out by SummaryExport, then adds the frame
 * through the plot's own methods. install enters the one drawing function for two picture kinds.
 */
#include "graphics/SummaryPicture.h"

#include "canvas/Drawing.h"
#include "exports/SummaryExport.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotHooks.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace SummaryPicture {

void do_plot(Plot& plot, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("Plot::summary_plot");
    if (!e1) Exec_Error("Plot::summary_plot: no evaluator");
    const SummaryExport::Page page = SummaryExport::summary_plot(plot, *e1);
    Drawing& d = plot.drawing;
    const double R = page.rows;
    d.select_list(1);
    d.unclip();
    d.pen_color(plot.style.text_color);
    d.text_color(plot.style.text_color, false);
    d.set_font_size(R, 0);
    d.text_center(0, 0);
    // One unit is one row in both directions, so a page of 40 rows puts its title at height 38.
    d.set_extent(0, 0, R, R, false);
    if (!page.title.empty()) d.text_xy(1, R - 2, page.title.c_str());
    for (const SummaryExport::Line& l : page.items)
        d.text_xy(l.x, l.row, l.text.c_str());
    plot.plot_labels(false, e1);
    plot.show_picture();
    // Exports follow show_picture because they take the shown picture, and they run only for a
    // recorded drawing.
    if (record) plot.check_bmp();
}

void install() {
    plot_hooks.picture[11] = do_plot;
    plot_hooks.picture[12] = do_plot;
}

} // namespace SummaryPicture
