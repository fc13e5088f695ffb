// Pictures of pieces of a mesh that mesh generation could not handle: the
// open front, a node with the lines to its ring, a taco, a collapsed cell.
// Each is drawn in three dimensions seen from the problem's view point, with
// node labels, into a drawing of its own and recorded in the run's graphics
// file; with a pause the run then asks to go on or stop.  A mesh without a
// problem draws nothing (its text goes to the log).
#pragma once

#include "containers/DPoint.h"

class CoreMesh;

namespace debug_mesh {

// Option bits: 1 cell normals, 2 labels "node(parent)", 4 no screen refresh.
constexpr int normals = 1, parent_labels = 2, no_refresh = 4;

// The live cells of the mesh (its front), with a scale bar of the given
// length from the lower corner (none at 0).
void show_front(CoreMesh& m, const char* title, double scale_bar, bool pause, int options);
// Node n with the lines to the nodes joined to it and to the target point.
void show_node_links(CoreMesh& m, int n, const char* title, const DPoint3* target, bool pause);
// The taco of the four nodes: the hinge b-c in magenta, its four edges in red,
// the closing leg a-d in green.
void show_node_taco(CoreMesh& m, int a, int b, int c, int d, const char* title, bool pause,
                    int options);
// The neighbourhood of cell c's nodes, then the go-on-or-stop question.
void show_cell_and_ask(CoreMesh& m, int c, int options, const char* title);

} // namespace debug_mesh
