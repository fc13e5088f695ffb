// Sampling of the HISTORY plots: one value per expression and point appended to
// every history of the axis each time a time run accepts a step ('T') or a
// stage ends ('S').
#pragma once

#include "containers/DPoint.h"

class Evaluator;
class HistoryPlot;
class PDEData;
class SolutionSet;

namespace HistoryPlots {

// Appends one sample of solution u at abscissa x (time or stage number) to every
// history of axis 'T' or 'S', under the problem's plot lock ("history_point").
// Nothing when the problem has no histories.  A time sample also records x in
// the problem's history times.
void sample_histories(PDEData& pd, SolutionSet& u, double x, char axis);
// The same with an evaluator the caller has bound to the solution at x.
void sample_with(PDEData& pd, Evaluator& e, double x, char axis);
// The position of AT point j: a mesh node by its number (above the node count:
// "'AT' location not found!"), else the value of its coordinate expressions.
DPoint3 at_position(PDEData& pd, const HistoryPlot& h, Evaluator& e, int j);
// One sample of one history (the caller holds the plot lock).
void sample_one(PDEData& pd, HistoryPlot& h, Evaluator& e);

// Fills the sampling slot of the time runs and the picture slot of kind 10.
void install();
// Fills the picture slot of kind 10 (its frame comes through the plot's frame slots).
void install_picture();

} // namespace HistoryPlots
