// Plot scheduling: the plots, monitors and exports groups of a run, each plot
// drawn by its do_plot under the problem's plot lock with two evaluators bound
// to the current solution.
#pragma once

#include "canvas/Drawing.h"
#include "containers/NVector.h"
#include "style/PlotStyle.h"

class BString;
class Drawing;
class PDEData;
class Plot;
class PlotStyle;
struct PlotTime;

// The eigenvalue page's own drawing (when the problem has no eigenvalue SUMMARY).
struct EigenPage {
    PlotStyle style;
    Drawing drawing{nullptr, &style};
};

namespace DoPlot {

// Holds the problem's plot lock for one drawing step (owner text for the lock's
// trace); while another thread holds it the gauge says "Wait for Plot Action".
struct PlotLock {
    PDEData& pd;
    PlotLock(PDEData& p, const char* owner);
    ~PlotLock();
    PlotLock(const PlotLock&) = delete;
    PlotLock& operator=(const PlotLock&) = delete;
};

// Draws one plots group (the plot numbers of the list) and records the plots
// drawn as one group of the graphics file.  An export item in the list is the
// script error "Export in plotlist".
void show_plots(PDEData& pd, const NVector& list);
// Draws one monitors group when it is due (at least min_ms since the last one, or
// BUSYMONITOR), recorded with HARDMONITOR; the drawing time in ms, 0 when nothing
// was drawn.
int show_monitors(PDEData& pd, const NVector& list, int min_ms);
// The plots group of an eigenvalue problem: the eigenvalue page, mode by mode the
// plots of that mode, then the plots of no mode; recorded as one group whose count
// is the records written (the page first).
void show_eig_plots(PDEData& pd);
// The monitors of an eigenvalue problem in the same order, with the page; never
// recorded (HARDMONITOR is cleared in eigenvalue problems).
void show_eig_monitors(PDEData& pd);
// Draws and shows the eigenvalue page (the eigenvalue SUMMARY's items, or the
// numbered eigenvalues) and with record writes its record.
void eig_list(PDEData& pd, bool record);
// Closes the run's graphics file; a failed close is a lost output, as is the
// first failed write of a group (the file then records no more groups).
void close_graphics(PDEData& pd);
// Runs every export item of the list; in an eigenvalue problem mode by mode, each
// replica writing through its source item's writer and file.
void do_exports(PDEData& pd, const NVector& list);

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
