// The three-dimensional mesh views: which boundary faces of a tetrahedral mesh a
// view shows, and the face set (SurfaceFaceSet) of those faces or of the triangles
// of a surface mesh, seen from a view point; they serve the GRID plots of
// three-dimensional problems (kinds 4 and 5) and the GL plots.
#pragma once

#include <functional>

#include "plotrecords/Plot.h"

class CompMesh;
class Drawing;
class Evaluator;
class NVector;
class PlotBase;
class SurfaceFaceSet;
class Tree;
struct ViewPoint;

namespace DoPlot {

// Where the face set's points go: the mesh's own positions (empty), or the values
// of three coordinate expressions (k = 1..3, the tree of the cell's region).
using CoordinateTrees = std::function<const Tree*(int k, int region)>;

// The boundary faces of the regions (base regions of the extrusion) and layers, in
// cell and face order: both lists empty, every face without a neighbour; else the
// faces of the cells selected whose neighbour is absent or not selected; a region
// and layer pair that matches no region selects nothing.  A two-dimensional mesh
// lists its triangles (of the regions) as faces 0.
void surface_list(const CompMesh& m, MeshFaceList& out, const NVector& regions,
                  const NVector& layers);

// The listed faces into the face set, each mesh node and mid-edge point once (a
// curved mesh's faces curved, through the midpoints of their legs): colour `fixed`
// (or, 0 or less, the level colour of the cell's region (by_region) or material among
// count) with `colour`, else white.  With `record`, every face's cell and region go
// into the face set's two lists and mid-edge points are made on straight meshes too
// (the GL plots triangulate through them).  The set is finished.
struct FaceSetOptions {
    CoordinateTrees coordinates;
    bool colour = true, by_region = true, record = false;
    int fixed = 0, count = 0;
};
void map_plot_surface(Drawing& d, SurfaceFaceSet& set, CompMesh& m, const MeshFaceList& faces,
                      const FaceSetOptions& o, Evaluator& e);
// Every live triangle of a surface mesh (a two-dimensional mesh in space) into the
// face set, coloured as above.
void map_mesh_faces(Drawing& d, SurfaceFaceSet& set, const CompMesh& m, const FaceSetOptions& o);
// The boundary faces of the mesh (of region and layer, 0 every one) drawn from the
// view point into the drawing's main list; a surface mesh's triangles; axis names
// the problem's three coordinates.  Nothing is drawn for two vertices or fewer.
void show_3d_mesh(Drawing& d, SurfaceFaceSet& set, CompMesh& m, ViewPoint& view, Evaluator& e,
                  const char* const names[3], bool colour, bool by_region, int region, int layer,
                  int count, int fixed, bool cull);
// A built face set framed in its box (margin factor 1.1) and drawn from the view
// point into the drawing's current list; nothing for two vertices or fewer.
void draw_face_set(Drawing& d, SurfaceFaceSet& set, ViewPoint& view, bool cull);
// The boundary surface of a GRID plot of a three-dimensional problem (kind 5) at its
// coordinate expressions, in its face set, from its view point; false when there is
// nothing to draw.
bool show_plot_surface(CompMesh& m, Plot& plot, Evaluator& e);
// The number of regions and of materials of the mesh's live cells (at least 1).
int region_count(const CompMesh& m);
int material_count(const CompMesh& m);

} // namespace DoPlot
