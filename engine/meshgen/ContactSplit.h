// Contact boundaries: the mesh cut along them.  The cut state (the pending
// cuts, the duplicated nodes) is kept in the mesh's cut and dup lists.
#pragma once

class CompMesh;
class LVector;
class LVector2;

// Every node where contact edges separate two groups of regions is duplicated
// for the second group, and the cut sides are split.
void split_jumps(CompMesh& m);
// The groups of regions at a node: the regions met (sorted), the node's cells
// per region and the group of each region; 0 where no contact or outer
// boundary separates them.
int group_cells(CompMesh& m, int node, LVector2& cells, LVector& regions, LVector& groups);
// The connected sets of regions under the pairs (first[i], second[i]),
// numbered in the order of their first region; their count.
int assign_groups(const LVector& regions, LVector& groups, const LVector& first,
                  const LVector& second);
// The pending cuts made, by the mesh's dimension.
void fix_jumps(CompMesh& m);
void fix_jumps1d(CompMesh& m);
void fix_jumps2d(CompMesh& m);
void fix_jumps3d(CompMesh& m);
// The cells shared by the nodes r and s (the copies of a and b) get a copy
// of leg (its kind, boundary id and curve); cells: work list.
void clone_leg(CompMesh& m, int r, int s, int a, int b, int leg, LVector& cells);
