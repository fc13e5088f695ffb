// Splitting and merging cells of any mesh: the split primitives (a triangle
// pair at a side, the ring of tetrahedra around a leg, node insertion), the
// conforming bisection of one cell in one, two and three dimensions with its
// split stack, and the merges that undo recorded splits.  Every change runs
// the mesh's split and merge hooks, which carry a computational mesh's values
// across and do nothing elsewhere.
//
// Local numbering: triangle side k is opposite node k, its rotation r_k =
// (k, k+1, k+2) cyclically (apex r_k[1], the side runs r_k[2] to r_k[3]);
// tetrahedron legs and faces as tet_leg_nodes and tet_face_nodes.
#pragma once

#include "mesh/CoreMesh.h"

namespace CoreRefine {

// The split stack: an entry for cell or leg number, emptied; a push beyond
// split_nest_limit logs the depth and raises "SplitNest Overflow".
SplitStackEntry& push_split(CoreMesh& m, int number);
void pop_split(CoreMesh& m);

// One pushed level, popped on every exit of its scope.
class SplitLevel {
public:
    SplitLevel(CoreMesh& m, int number) : mesh_(m), entry(push_split(m, number)) {}
    ~SplitLevel() { pop_split(mesh_); }
    SplitLevel(const SplitLevel&) = delete;
    SplitLevel& operator=(const SplitLevel&) = delete;

private:
    CoreMesh& mesh_;

public:
    SplitStackEntry& entry;
};

// Splits cell c by the mesh's dimension; the new node, 0 when nothing was
// split.  "BAD BASIS" for a dimension other than 1, 2 or 3.
int subdivide_cell(CoreMesh& m, int c);

// 1-D: halves segment c; the new node.
int subdivide1(CoreMesh& m, int c);
// Merges the two segments at node p (a split's node); 1.
int merge_cells1(CoreMesh& m, int p);

// 2-D conforming bisection of triangle a at its longest side (boundary sides
// only with any_side), neighbours that prefer another side split first; the
// new node, 0 when nothing was split.
int subdivide2(CoreMesh& m, int a, bool any_side);
// The side of triangle c to split: the longest allowed one, or a side shared
// with the preferred neighbour that is longer than 0.8 of the longest; 0 when
// none.
int choose_split_side(CoreMesh& m, int c, int preferred, bool any_side);
// Splits triangle a at its side b and its neighbour idx (less than 1 for none)
// at its side i; the new node; new_d and new_c receive the cells made from idx
// (0 without) and from a.
int split_cell2(CoreMesh& m, int a, int b, int idx, int i, int* new_d = nullptr,
                int* new_c = nullptr);
// Splits the side between nodes a and b when two cells share it; 0 otherwise.
int split_side2(CoreMesh& m, int a, int b);
// Triangle c = (A, B, C) and its interior node p become (A, B, p), (B, C, p),
// (C, A, p).
void insert_node2(CoreMesh& m, int c, int p);
// Merges the four cells around the node of an interior side split (cell list
// in merge order, as the merge test leaves it).
void merge_cells2(CoreMesh& m, int n);
// The node's cell list moves its first cell to the end.
void rotate_nodecells(CoreMesh& m, int n);

// 3-D conforming bisection of tetrahedron a at its longest leg, the ring's
// cells that prefer another leg split first while the depth is below SPLITNEST;
// image runs the image hook.  The new node, 0 when nothing was split.
int subdivide3(CoreMesh& m, int a, bool image);
// The ring of cells around the leg e1-e2 into the entry: 1 closed ring, 0 one
// open chain (walked from its end without a right neighbour), negative
// otherwise.
int gather_ring(CoreMesh& m, int e1, int e2, SplitStackEntry& entry);
// The same ring where each node's cell list holds exactly the cells on it:
// walked from the leg's first cell through its face neighbours, which spares
// the search of the two lists; the list search decides where the walk meets
// anything but one closed ring or one open chain.
int gather_ring_linked(CoreMesh& m, int e1, int e2, SplitStackEntry& entry);
// Splits the gathered ring at the leg's midpoint; the new node.  A leg on a
// periodic face is split only with images (the caller then splits its image).
int split_cell3(CoreMesh& m, int e1, int e2, SplitStackEntry& entry, bool images = false);
// Gathers and splits the ring around the leg a-b; 0 when the gathering fails.
int split_leg3(CoreMesh& m, int a, int b, SplitStackEntry& entry, bool images = false);
// After a split whose periodic faces fill the newest image record: splits the
// image legs across those faces and links the halves, images of images in
// turn down to depth 4.
void subdivide_image3(CoreMesh& m, int depth = 1);
// Tetrahedron c = (A, B, C, D) and its interior node p become (A, B, C, p),
// (B, D, C, p), (C, D, A, p), (A, D, B, p).
void insert_node3(CoreMesh& m, int c, int p);
// The first shortest leg of tetrahedron c; its end nodes and length.
int shortest_leg(CoreMesh& m, int c, int& e1, int& e2, double& length);
// Edge removal: the interior leg e1-e2 goes, the polygon of its closed ring
// of cells (at most nine, one region) triangulated anew by the best cavity
// pattern, each triangle two tetrahedra toward the two ends.  Refused (false,
// nothing changed) when the pattern's new links are longer than factor times
// the ends' mean node scale, a new cell is below floor_factor times the
// regular volume of that scale, or a new link was removed before.  Sides,
// legs and values are not updated; the pair enters the removed-leg list.
bool remove_leg(CoreMesh& m, int e1, int e2, double factor, double floor_factor = 0.2);
// remove_leg's verdict: refused stays refused for any factor up to the one
// given while the leg's ends, their neighbours, the positions, cell lists and
// scales of these nodes and the floor stay as they are; refused_recent when a
// new link was removed before.
enum class LegRemoval { removed, refused, refused_recent };
LegRemoval try_remove_leg(CoreMesh& m, int e1, int e2, double factor, double floor_factor = 0.2);
// Merges each partner into its survivor around a split node; the pairs merged.
int merge_pairs3(CoreMesh& m, const LVector& survivors, const LVector& partners);

} // namespace CoreRefine
