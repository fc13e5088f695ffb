// The geometry of a line plot: the FROM ... TO frame, the test whether a cell meets
// the line, the bisection for a region change along a segment, the region crossings
// of a line plot mesh, and the axis coordinate of a plot node.
#pragma once

#include "containers/DPoint.h"

class CompMesh;
class CoreMesh;
class Evaluator;
class PlotBase;
class PlotMesh;

namespace LineGeometry {

DPoint3 sub(const DPoint3& a, const DPoint3& b);
double dot(const DPoint3& a, const DPoint3& b);
double distance(const DPoint3& a, const DPoint3& b);

// Evaluates FROM and TO into the domain's line frame: direction, length, axis tag
// (1, 2, 3 when the line runs within 0.95 along x, y, z) and the planes through the
// line.  "ZERO Length Plot Axis" at the plot clause when the points coincide.
void fromtopoints(PlotBase& base, Evaluator& e);
// Cell c of m meets the segment FROM-TO within tolerance eps.
bool cut_cell(const PlotBase& base, const CoreMesh& m, int c, double eps);
// Widens the axis range of the plot nodes by x or by a coordinate of p (axis tag).
void boxer1(PlotBase& base, double x, const DPoint3& p);
// The axis coordinate of plot node i (its distance, or a coordinate of its reference
// position by the axis tag); its natural logarithm with log_x.
double plot_spot(const PlotBase& base, const PlotMesh& line, int i, bool log_x);

// The point between a (parameter ta, in region r) and b (tb) where the region of
// mesh m (0 outside) changes, bisected to 1e-6 of |a - b| in at most 30 halvings.
// The crossing's parameter, point and cell (negative: outside) come back; true when
// the bisection converged.
struct Crossing {
    double t = 0;
    DPoint3 point = {0, 0, 0};
    int cell = 0;
};
bool bracket_1d(CoreMesh& m, DPoint3 a, DPoint3 b, double ta, double tb, int r, Crossing& out);

// Pulls the ends of the line mesh onto the domain's boundaries and splits its segments
// at region interfaces (m: the mesh the nodes were located in, whose cells map to
// computational cells through its cell map); fills the crossing list.
void pull_boundaries_1d(PlotBase& base, PlotMesh& line, PlotMesh& m);

} // namespace LineGeometry
