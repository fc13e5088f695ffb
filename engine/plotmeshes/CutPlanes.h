// Plot meshes of three-dimensional plot domains on a cut plane (ON e1 = e2): the
// plane's frame and the projections between space and the plot plane, the
// tetrahedra the plane crosses, the refinement and trimming of three-dimensional
// plot meshes (shared with the surface plots) and their intersection with the
// plane into a triangle mesh of the plot plane, whose cells remember their
// tetrahedron and whose nodes their point in space.
#pragma once

#include "containers/DPoint.h"

class CompMesh;
class CoreMesh;
class Evaluator;
class PlotBase;
class PlotMesh;

namespace PlotMeshes {

// The frame of the domain's cut plane from its cut function (taken as linear) and
// its gradient at the origin: unit normal, offset, dominant axis, in-plane axes and
// the inverse frame.  A zero gradient is the script error "ZERO GRADIENT" at the
// cut function.
void infer_cutplane(PlotBase& base, const CompMesh& m, Evaluator& e);
// A point in space into the plot plane: (u . p, v . p, 0) on a cut (or, with the
// flat view of a surface, (x, y, 0)); the identity in a two-dimensional problem.
DPoint3 project(const PlotBase& base, const DPoint3& p);
// A point of the plot plane back into space, on the plane; (s, t, 0) in a
// two-dimensional problem.
DPoint3 unproject(const PlotBase& base, const DPoint3& p);
// The plot box's x and y limits: the projections of the corners of the box (x0, y0,
// z0, x1, y1, z1); its z limits are left alone.
void project_box(PlotBase& base, const double box[6]);
// n . p - w of the cut plane.
double plane_distance(const PlotBase& base, const DPoint3& p);

// The three-dimensional extent emptied; tetrahedron c marked with its nodes, faces
// and legs, the extent widened by its nodes; the length of the extent's diagonal.
void clear_extent(PlotBase& base);
void mark_tetrahedron(PlotBase& base, const CoreMesh& m, int c);
double extent_diagonal(const PlotBase& base);
// A flattened mesh for the three-dimensional plot mesh p (triangles, sides kept, p's
// source and counts); finished by linking its neighbours and marking its boundary
// sides (1; between cells of one material 0, or 2 with the feature bit 0x80 when
// FEATUREPLOT keeps them).
PlotMesh* new_flat_mesh(const PlotBase& base, const PlotMesh& p);
void finish_flat_mesh(const PlotBase& base, PlotMesh& q);

// The plot mesh of the cut: the crossed tetrahedra copied, their curved ones split,
// cut into linear pieces, trimmed, intersected with the plane, and (unless a mesh or
// vector plot) refined to the grid spacing; none when the plane misses the selection.
void pmesh_from_cut(PlotBase& base, CompMesh& m, Evaluator& e);
// Marks the live tetrahedra of the selected regions and layers that the plane
// crosses (within the window, which doubles until enough are found), with their
// nodes, faces and legs, and the extent of their nodes.
void map_3dcut_cells(PlotBase& base, CompMesh& m, Evaluator& e);
// The triangles of the plane's intersection with the tetrahedra of p, in the plot
// plane; nodes within 0.001 spacing of the plane are moved onto it.
PlotMesh* flatten_3dcut(PlotBase& base, PlotMesh& p, double spacing);
// A triangle (p, q, r) of the flattened mesh turned along the plane's normal; its
// number, negative when it was turned, 0 for a repeated node or a triangle already
// made.
int flat_cell(PlotBase& base, PlotMesh& m, int p, int q, int r, int region);

// Splits tetrahedra larger than size h (h > 0) and curved ones whose boundary legs
// bulge more than r of their length (r > 0), in passes (at most 10), trimming after
// each pass that split.
void refine_3d_plotmesh(PlotBase& base, PlotMesh& p, double h, double r, Evaluator& e);
// Keeps the tetrahedra the plane crosses (a surface plot: those with a face on the
// surface), within the window doubled until enough are kept; drops the rest and
// the nodes, faces and legs they alone held.
void trim_3d_plotmesh(PlotBase& base, PlotMesh& p, Evaluator& e);

} // namespace PlotMeshes
