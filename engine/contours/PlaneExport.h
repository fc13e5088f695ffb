// The grid export of plane plots (contour, surface and vector plots): the
// plotted values on a regular grid over the plot box, as coordinate blocks and
// a DATA block, or as FORMAT rows.
#pragma once

#include <functional>

#include "containers/DPoint.h"
#include "containers/DVector.h"

class CompMesh;
class Evaluator;
class Plot;

namespace PlaneExport {

// The values written at a point of cell c (placed in the evaluator; the nearest
// cell, by its number, for a point outside the mesh), 1-based.
using PointData = std::function<void(CompMesh& m, Evaluator& e, int c, DVector& out)>;

// Writes the grid export of the plot over box (x0, y0, x1, y1) to its print
// file: components values per point (1 or 2), taken from data, or the plotted
// expressions when data is empty.
void print_2dplotx(Plot& plot, const double box[4], int components, Evaluator& e,
                   const PointData& data = {});
// The box (x0, y0, x1, y1) of a plane plot's grid export: the plot domain's box,
// its ZOOM box also where no picture has set it, else the domain's extent.
void export_window(Plot& plot, Evaluator& e, double box[4]);
// The grid export of a plane plot's expressions over its export window.
void print_plot_data(Plot& plot, Evaluator& e);

} // namespace PlaneExport
