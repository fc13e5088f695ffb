// Contour plots of plane plot domains: the plotted values on the plot mesh,
// levels and their legend, contour lines or painted bands, field lines, the
// domain's boundary over the picture, the plot integrals, and the steps of a
// contour plot's drawing (the picture slot of its kind).
#pragma once

#include <cstdio>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"

class Drawing;
class Evaluator;
class Plot;
class PlotBase;
struct PlotRange;

namespace ContourPlots {

// The values of expression k of the served plot at the nodes of the domain's
// plot mesh (1-based by node), each node evaluated once inside the first cell
// holding it, a little towards that cell's centre; the data extremes and their
// positions into r (widened from r with keep_range).  False for a matrix
// domain with fewer than two rows or columns.
bool build_contour_data(PlotBase& base, int k, DVector& values, PlotRange& r, Evaluator& e,
                        bool keep_range);
// One contour per level in the level colours, labelled "%d%c" (prefix > 0),
// "%c" (prefix 0) or not at all (prefix < 0), then the boundary.
void show_contours(PlotBase& base, Drawing& d, const DVector& values, const DVector& levels,
                   DPoint2Vector& taken, int prefix, FILE* print);
// One field line per start point that lies in the plot mesh, then the boundary.
void show_field(PlotBase& base, Drawing& d, const DVector& values,
                const std::vector<DPoint3>& starts, FILE* print);
// Every cell painted in bands between the levels (MERGECONTOURS: only the cells
// of merge_paint_contours), then the boundary.
void paint_contours(PlotBase& base, Drawing& d, const DVector& values, const DVector& levels,
                    bool fixed_range);
// The cells whose nodes lie in different bands (or in none); logged.
void merge_paint_contours(PlotBase& base, const DVector& values, const DVector& levels,
                          LVector& cells);
// The domain's boundary sides (black) and feature sides (grey by FEATUREPLOT).
void show_boundary(PlotBase& base, Drawing& d);
// The integral of the values over the plot mesh; over the body of revolution
// (SURF_INTEGRATE, VOL_INTEGRATE) in the axisymmetric systems.
double integrate_2dplot(Plot& plot, const DVector& values);
// The picture of the first expression; count <= 0: the given levels stand.
void contour_plot(Plot& plot, const double window[4], PlotRange& r, const DVector& values,
                  DVector& levels, int count, int prefix, const std::vector<DPoint3>& starts);
// The second expression's contours over the first.
void add_contour_plot(Plot& plot, const double window[4], PlotRange& r, const DVector& values,
                      DVector& levels, int count);
// The plot's AT points (fixed points of the mesh or evaluated point expressions).
void get_atpoints(Plot& plot, Evaluator& e, std::vector<DPoint3>& points);
// The drawing steps of a contour plot.
void do_plot(Plot& plot, bool record, Evaluator* e1, Evaluator* e2);
// Fills the picture and text-export slots of contour plots.
void install();

} // namespace ContourPlots
