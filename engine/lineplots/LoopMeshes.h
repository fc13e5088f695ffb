// The line plot mesh of a named boundary path, and start points spaced along a path.
#pragma once

#include "containers/DPointVector.h"
#include "containers/LVector.h"

class CompMesh;
class Domain;
class Plot;
class PlotBase;
class PlotMesh;

namespace LoopMeshes {

// The signed edges of boundary path `path` (Domain::find_path_name) in path order:
// the loop of that name, else the edges carrying the name.
void path_edges(const Domain& d, int path, LVector& out);
// Builds the domain's plot mesh along its boundary path: the mesh sides on the
// path's edges chained in path order, cut to pieces of at most the path length over
// the grid count, with vertex and marker lists; a jump between separate pieces.
// "Plot path selects no cells!..." at the path's first edge when no cell lies on it.
// The result is the new plot mesh's node count.
int trace_loop(PlotBase& base, CompMesh& mesh);
// About n points along boundary path `path`, edge by edge, appended to points: evenly
// spaced by arc length (one at the middle of an edge shorter than the spacing), or,
// with the plot's FLUX_SPACING, by equal flux of its first data vector across the
// path.  Arc lengths and fluxes are measured along the boundary sides of the plot's
// two-dimensional plot mesh (the edges' own lengths without one).
void get_loop_points(const Plot& plot, int path, int n, DPoint3Vector& points);

} // namespace LoopMeshes
