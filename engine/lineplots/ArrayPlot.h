// The elevation plot of ARRAY values: each expression evaluated whole and drawn
// against the base array (or the element indices), optionally exported.
#pragma once

class Evaluator;
class Plot;
struct PlotRange;

namespace ArrayPlot {

// Evaluates, checks ("ARRAYS are different length (%d : %d)"), integrates, exports
// and draws the plot's arrays.
void array_plot(Plot& plot, PlotRange& range, Evaluator& e);

} // namespace ArrayPlot
