// The line plot meshes of line domains: a FROM ... TO line laid over the cells it
// crosses, the mesh of a one-dimensional problem, the validation that chooses the
// builder, and the node numbering along the path.
#pragma once

class CompMesh;
class DVector;
class Evaluator;
class PlotBase;
class PlotMesh;
struct PlotRange;

namespace LineMeshes {

// Neighbour slots of a segment, as the mesh keeps them: across the side opposite
// node k, so slot 2 holds the cell beyond the first node, slot 1 the one beyond the
// second.
constexpr int left = 2, right = 1;

// The domain's line plot mesh brought up to date (a valid domain returns at once):
// a boundary path, the mesh of a one-dimensional problem (mesh form) or a straight
// line; false when it has fewer than two nodes.
bool validate_1d_plotmesh(PlotBase& base, const CompMesh& mesh, Evaluator& e);
// The straight FROM ... TO path laid over the cells it crosses, its ends pulled onto
// the domain boundary, split at region interfaces and numbered along the path.
void skewer_cells_overlay(PlotBase& base, CompMesh& mesh);
// A one-dimensional computational mesh copied as the plot mesh, nodes by position.
void plotgrid_1d(PlotBase& base, CompMesh& mesh);
// Renumbers the nodes of a line mesh by increasing position (with every node table
// when full, else positions only), the vertex, marker and crossing lists with them.
void order_pnodes(PlotBase& base, PlotMesh*& line, bool full);
// The node flags of a line mesh: 1 inside a run, 2 its first node, 3 its last.
void mark_runs(PlotMesh& line);
// A new empty line plot mesh for the domain over the computational mesh.
PlotMesh* new_line_mesh(PlotBase& base, CompMesh& mesh);

// The data of a one-dimensional mesh plot: node positions from the plot's coordinate
// expression, node i valued i.
void build_meshplot1(PlotBase& base, CompMesh& mesh, DVector& values, PlotRange& range,
                     Evaluator& e);

} // namespace LineMeshes
