// The picture and text export of a HISTORY plot: the samples shown, their
// integrals, the print file and the curves against time, stage or abscissa.
#pragma once

#include "containers/BString.h"
#include "containers/DVector.h"

class Evaluator;
class HistoryPlot;
class Plot;
struct PlotRange;

namespace HistoryPlots {

// The samples a history shows: a contiguous stretch first .. first + count - 1 of
// every curve, their abscissae and the x range and title.
struct ShownSamples {
    DVector abscissa; // the shown samples' abscissae, 1..count
    int first = 1;
    int count = 0;
    double x0 = 0, x1 = 0;
    BString x_title;
};
// By the axis: a stage or abscissa-expression history shows all samples; a time
// history those after its START, within its WINDOW width before the current
// time, or within its WINDOW(t0, t1), else all.
void shown_samples(const HistoryPlot& h, ShownSamples& out);

// The history's drawing step after the plot set-up: samples shown, integrals,
// print file and, with picture, legend and curves (Plot::time_plot).  The evaluator
// gives the AT points' positions (none needed without AT points).
void time_plot(HistoryPlot& h, PlotRange& range, Evaluator* e, bool picture = true);

// The picture slot of kind 10: the drawing step, then the frame, the show and the
// picture exports of a recorded drawing.  While no graphics file records pictures
// the plot logs that it is not drawn and writes only its print file.
void draw_history(Plot& plot, bool record, Evaluator* e1, Evaluator* e2);

} // namespace HistoryPlots
