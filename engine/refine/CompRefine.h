// Adaptive refinement of the computational mesh: the driver that merges cells
// whose error measure lies below the merge limit and splits cells above the
// split limit, and the merge tests that decide whether a recorded split can
// be undone.
#pragma once

#include "mesh/CompMesh.h"

namespace CompRefine {

// One refinement after a solve: cells with an error measure far below the
// merge limit are merged back (merge switch, low byte), cells above the split
// limit are split, passes repeat while the merge limit (1.5 times per pass)
// allows; the mesh is compressed when anything was deleted.  Returns the
// merges made plus the splits called.
int refine(CompMesh& m, double split_limit, double merge_limit, int cell_limit, int merge_switch);

} // namespace CompRefine

namespace CompRefine_2d {

// Undoes the newest split of cell c when every cell at its node has a measure
// not above the limit: 0 nothing merged, 1 a boundary pair, 2 the four cells
// of an interior side or a periodic image pair.
int merge_cell2(CompMesh& m, int c, double limit);
// True when the cells at node n may be merged; their list is then in merge
// order (the first cell made by the split's first part).
bool merge_node_check(CompMesh& m, int n, double limit);

} // namespace CompRefine_2d

namespace CompRefine_3d {

// Undoes the newest split of tetrahedron c; the cell pairs merged.
int merge_cell3(CompMesh& m, int c, double limit);
// The ring around the leg from end node e to split node n in the entry, with
// each ring cell's partner in lcells; ring receives the gathering result.
bool merge_ring_check(CompMesh& m, int e, int n, SplitStackEntry& entry, double limit, int& ring);

} // namespace CompRefine_3d
