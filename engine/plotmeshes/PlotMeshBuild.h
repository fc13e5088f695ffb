// The plot meshes of two-dimensional plot domains: the validation of a domain
// before it is drawn (plot box, frame and data rectangles, the plot mesh with its
// cell map and reference positions), the two-dimensional pipeline (select, copy,
// refine, linearize, clip), deformed grids, the arrow grid of vector plots, the
// off-axis guard of axisymmetric problems, grid mapping of mesh-form plots and the
// grid mesh of matrix plots.
#pragma once

#include "containers/DPoint.h"

class CompMesh;
class CoreMesh;
class Evaluator;
class PlotBase;
class Plot;
class PlotMesh;

namespace PlotMeshes {

// Brings the domain's plot mesh up to date (a valid domain or a matrix plot returns
// true at once); false when the selection holds nothing to plot.  One-dimensional
// problems are the script error "This Plot Form is not supported in 1D".
bool validate_plotmesh(PlotBase& base, const CompMesh& mesh, Evaluator& e);

// The two-dimensional pipeline: cells selected, copied, refined to the grid count,
// cut into linear cells, clipped to the frame, feature sides flagged, material
// interfaces split.  With reuse (the domain's old plot mesh) the new one takes its
// storage.
void pmesh_from_cmesh(PlotBase& base, CompMesh& m, Evaluator& e, PlotMesh* reuse = nullptr);
// Marks the cells (with their nodes and sides) of the computational mesh to copy:
// the live cells of the region list, else those meeting the frame rectangle of a
// window, else every live cell.
void map_2dplot_cells(PlotBase& base, CompMesh& m, Evaluator& e);
// The node, cell, side and leg marks sized to m and cleared.
void clear_marks(PlotBase& base, const CoreMesh& m);
// A new plot mesh (the caller's) of the marked entities of m; reuse and room as
// PlotDomainMesh::copy_pmesh.
PlotMesh* copy_marked(PlotBase& base, CompMesh& m, PlotMesh* reuse, int room);
// Marks cell c of m with its nodes and sides.
void include_cell(PlotBase& base, const CoreMesh& m, int c);
// Marks the cells holding the four corners of rect (x0, y0, x1, y1) and records
// them (signed, as located) as the domain's corner cells.
void include_box(PlotBase& base, CoreMesh& m, const double rect[4]);
// Splits every live cell whose area exceeds h^2 / 2, in passes (at most 10) until
// a pass splits nothing; a size of 0 or less (a window without area) splits nothing.
void refine_2d_plotmesh(PlotBase& base, PlotMesh& p, double h);
// Moves every plot node to the values of the first two deformation expressions at
// its reference position; the plot box and frame become the moved extent.
void deform_plot_mesh(PlotBase& base, CompMesh& m, Evaluator& e);
// The regular arrow grid of a vector plot over the data rectangle.
void vector_plot_mesh(PlotBase& base, Evaluator& e);
// Keeps reference positions off the axis of an axisymmetric problem (codes 5 to 8).
void off_axis2(PlotBase& base, int code);
// The point of the plot plane p in computational cell k mapped by the two grid
// expressions of a mesh-form plot (those of the cell's region).
DPoint3 gridmap(PlotBase& base, const DPoint3& p, int k, const Plot& plot, Evaluator& e);
// The grid mesh of a matrix plot of r rows and c columns (VS arrays or indices).
void build_matrixgrid(PlotBase& base, CompMesh& m, int rows, int cols, Evaluator& e);

} // namespace PlotMeshes
