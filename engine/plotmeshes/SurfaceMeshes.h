// Plot meshes on an extrusion surface (ON SURFACE): the tetrahedron faces on it,
// refined for the plot's grid, linearized and laid out in the x-y plane, each
// triangle remembering its tetrahedron and each node its point in space.
#pragma once

#include "plotmeshes/CutPlanes.h"

namespace PlotMeshes {

// The plot mesh of the domain's surface; none when no live cell (in the window)
// has a face on it.
void pmesh_from_surface(PlotBase& base, CompMesh& m, Evaluator& e);
// The domain faces on the surface (of the listed base regions) and the regions
// beside them that supply their tetrahedra; the tetrahedra with a face on the
// surface (one of its nodes in the frame with a window) marked with their nodes,
// faces and legs, and their extent.
void map_3dsurface_cells(PlotBase& base, CompMesh& m);
// The surface faces of p's tetrahedra as triangles of the x-y plane.
PlotMesh* flatten_3dsurface(PlotBase& base, PlotMesh& p);

} // namespace PlotMeshes
