// Curves along a line plot mesh: the values of a plot's expressions at its nodes,
// their integrals, the elevation picture with its side legend, and the curve
// plotter that array and history plots share.
#pragma once

#include <vector>

#include "containers/DPointVector.h"
#include "containers/DVector.h"

class CompMesh;
class Evaluator;
class Plot;
class PlotBase;
struct PlotRange;

namespace Lineout {

// One curve per expression, indexed by plot node; the range's data extremes.
// Evaluation errors are listed in the thread's log and raised at the expression.
bool build_lineout_data(Plot& plot, CompMesh& mesh, std::vector<DVector>& data, PlotRange& range,
                        Evaluator& e1, Evaluator* e2);
// The integral of every curve along the plot mesh (2 pi r weighted for a volume
// integral of an axisymmetric problem).
void integrate_1dplot(Plot& plot, DVector& integrals, const std::vector<DVector>& data);
// The integral of sampled data by parabolas through point triples (unequal spacing
// allowed), an even count ending with a trapezoid; n >= 2.
double simpsint(const DVector& x, const DVector& y);

// The elevation picture: side legend, window, frame, curves and vertex labels.
void elevation(Plot& plot, PlotRange& range, std::vector<DVector>& data);
// The side legend: the path with its vertex numbers, the title lines and the
// curve legend; sets the domain's closed-path flag.
void lineout_labeling(Plot& plot, PlotBase& base);
// The curves over the plot nodes in runs, then the "^" markers at the baseline.
void show_lineout(Plot& plot, PlotBase& base, std::vector<DVector>& data, double low,
                  double baseline, bool no_labels);

// The window box (x0, y0, x1, y1) padded, framed and clipped, and the first group of
// curves: labels with a prefix "1" at position p and the curve letter at position l
// (0: none), colours of `colours`.
void line_plot(Plot& plot, const double box[4], const DVector& x, const std::vector<DVector>& ys,
               const char* x_title, int p, int l, int colours);
// A further group of curves in the same window (prefix character c, colour offset).
void add_line_plot(Plot& plot, const DVector& x, const std::vector<DVector>& ys, char c, int p,
                   int l, int offset, int colours);

} // namespace Lineout
