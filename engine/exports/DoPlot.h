// Plot scheduling: the plots, monitors and exports groups of a run, each plot
// drawn by its do_plot under the problem's plot lock with two evaluators bound
// to the current solution.
#pragma once

#include "containers/NVector.h"

class BString;
class Drawing;
class PDEData;
class Plot;
class PlotStyle;
struct PlotTime;

namespace DoPlot {

// Draws one plots group (the plot numbers of the list).  An export item in the
// list is the script error "Export in plotlist".
void show_plots(PDEData& pd, const NVector& list);
// Draws one monitors group when it is due (at least min_ms since the last one, or
// BUSYMONITOR); the drawing time in ms, 0 when nothing was drawn.
int show_monitors(PDEData& pd, const NVector& list, int min_ms);
// The plots group of an eigenvalue problem: the text of the eigenvalue page's
// SUMMARY, mode by mode the plots of that mode, then the plots of no mode.  The
// page itself is a picture (not drawn in this build: one log line and warning).
void show_eig_plots(PDEData& pd);
// Runs every export item of the list; in an eigenvalue problem mode by mode, each
// replica writing through its source item's writer and file.
void do_exports(PDEData& pd, const NVector& list);

// Where a drawn group goes in the graphics file: the group's records of the drawn
// plots (filled by the room that writes plot records; while empty a group with a
// drawn picture stops with an error naming it).
struct GroupHooks {
    void (*write_group)(PDEData& pd, const NVector& list, int drawn) = nullptr;
};
extern GroupHooks group_hooks;

// One scheduled group of a time run: its plots and exports, or its monitors.
void draw_time_group(PDEData& pd, const PlotTime& group, bool monitor);

// The run status line every plot's bottom strip and the eigenvalue page begin
// with: the problem name, the cycle, time and step of a time run or the grid
// number, the polynomial order, nodes, cells and the RMS error.
void status_text(PDEData& pd, BString& out);
// A number with d significant digits, without leading blanks.
const char* number_text(BString& out, double x, int d);
// The title strip (list 3) of a picture in the style: the TITLE on the left, the
// run's date and the version on the right.  The current list stays the strip.
void title_strip(PDEData& pd, Drawing& d, const PlotStyle& style);
// Selects the bottom strip (list 4) and writes the text at (0, row).
void bottom_strip(Drawing& d, const PlotStyle& style, double row, const char* text);

// Fills the plot records' slots with this room's text and data exports.
void install();

} // namespace DoPlot
