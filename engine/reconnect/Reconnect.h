// Mesh reconnection of moving meshes: after a time step the driver scores
// the cells, nodes and links (sides in 2-D, legs in 3-D) changed lately for
// five operations (swap, split, insert, purge, recenter) and performs them
// best score first, in passes, carrying the solution into every cell an
// operation makes or changes.  Scores, evaluations and operations return the
// result codes below (0: done); only the driver's count and the errors of a
// broken mesh leave as exceptions.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/CompMesh.h"

class Evaluator;
class PDEData;

// Reconnection result codes.
enum ReconnectResult : int {
    RECONNECTOK = 0,
    FLAGOFF = 1,
    NOTINTERIOR = 2,
    MATERIALBOUNDARY = 3,
    BUSYCELL = 4,
    BUSYLEG = 5,
    DEADCELL = 6,
    DEADNODE = 7,
    DEADSIDE = 8,
    DEADLEG = 9,
    NOTFLAT = 10,
    BCBOUNDARY = 11,
    CONCAVE = 12,
    WORSERATIO = 13,
    WORSELENGTH = 14,
    INVERTED = 15,
    BADCUTUP = 16,
    BADRECONNECT = 17,
    BADBOUNDARY = 18,
    BADDIVV = 19,
    LOOPING = 20,
    BLOCKED = 21,
};

// Operation tags, as the script's operation list and the candidates hold them.
enum ReconnectTag : int {
    NORECONNECT = 0,
    SWAPLEG = 1,
    SPLITLEG = 2,
    INSERTNODE = 3,
    PURGENODE = 4,
    RECENTERNODE = 5,
};

// The operations of one mesh dimension: the shape data of a cell, the border
// lists, a scoring function per tag (entity, score out; a result code) and an
// operation per tag (entity; a result code).  A dimension without its table
// cannot be reconnected.
struct ReconnectOperations {
    void (*cell_data)(CompMesh& m, int c, Evaluator* e) = nullptr;
    void (*border_lists)(CompMesh& m, Evaluator* e) = nullptr;
    int (*score[6])(CompMesh& m, int entity, double& score) = {};
    int (*perform[6])(CompMesh& m, int entity, Evaluator& e) = {};
};

namespace CompRefine {

// The reconnection services of the mesh: its reconnection data slot, so that
// splits and merges keep the shape data current.  The evaluator for mesh
// controls given as expressions is bound to the problem.
void install_reconnection(CompMesh& m, PDEData& pd);

// The driver's preparation: the border lists, every live cell's shape data
// and the work sets sized, every entity marked changed.
void prepare_reconnections(CompMesh& m, Evaluator& e);

// The driver: RECONNECT_PASSES passes of the operation list over the entities
// marked changed, then compression and the mesh check when anything changed.
// The number of operations that succeeded.
int do_reconnections(CompMesh& m, Evaluator& e);

// The operation table of a mesh dimension (its shape data and scores; its
// operations where they are built); null for a dimension without one.
const ReconnectOperations* operations_for(int dim);
// True when the table holds every operation, so that the driver can run.
bool complete(const ReconnectOperations& t);

// Marks a cell that an operation made or changed (with its nodes and links)
// and recomputes its shape data.
void mark_relinked(CompMesh& m, int c, Evaluator* e);

// The node's scale from the size field of its region (and, on the boundary,
// of its edge and of every region it touches).
void update_nodescale(CompMesh& m, int n, Evaluator* e);

// The evaluation passes of the swap (tag 1) and recenter (tag 5) operations;
// the number of candidates listed.
int evaluate_swaps(CompMesh& m);
int evaluate_recenters(CompMesh& m);

} // namespace CompRefine

namespace CompRefine_3d {

// The evaluation passes of the split (tag 2), insert (tag 3) and purge (tag 4)
// operations, for both dimensions; the number of candidates listed.
int evaluate_splits(CompMesh& m);
int evaluate_inserts(CompMesh& m);
int evaluate_purges(CompMesh& m);

// A tetrahedron's shape record ("spheres") and its nodes' scales, lowered by
// CELLSCALE when the script gives it.
void get_cell_reconnect_data_3d(CompMesh& m, int c, Evaluator* e);
// The cell's "spheres" record, when reconnection looks at the cell; false when
// it does not.  Reads only the cell's nodes: safe on the pool, a cell a worker.
bool shape_of_cell(CompMesh& m, int c);
// The regions' border lists: per region the nodes of the legs on its domain
// faces with their boundary sizes (curved legs limited by their bulge), and
// the regions' border boxes.
void build_border_lists(CompMesh& m, Evaluator* e);

// Scores (ReconnectOperations::score); a curved tetrahedron enters with its
// jacobian ratios.
int evaluate_swapleg(CompMesh& m, int l, double& score);
int evaluate_splitleg(CompMesh& m, int l, double& score);
int evaluate_insert_3dnode(CompMesh& m, int c, double& score);
int evaluate_purge_3dnode(CompMesh& m, int n, double& score);
int evaluate_recenter_3dnode(CompMesh& m, int n, double& score);

// The operations.  Insertion, purge and swap fill their cavity again with
// the front's taco closing; a fill that fails is undone (BADRECONNECT).
int insert_3dnode(CompMesh& m, int c, Evaluator& e);
int purge_3dnode(CompMesh& m, int n, Evaluator& e);
int recenter_3dnode(CompMesh& m, int n, Evaluator& e);
int split_leg(CompMesh& m, int l, Evaluator& e);
int swap_leg(CompMesh& m, int l, Evaluator& e);
// The new cells of a filled cavity linked among themselves (a side for each
// face pair) and given their legs, the cavity's saved ones where they match;
// the masks select the interiors, the new inner faces and the new legs.
void inner_links(CompMesh& m, const LVector& cells, LVector& flags);

} // namespace CompRefine_3d

namespace CompRefine_2d {

// The border lists of the regions: per region its boundary nodes with their
// sizes, curved sides limited by their bulge.
void build_border_lists(CompMesh& m, Evaluator* e);

// Scores (ReconnectOperations::score).  The swap evaluation detaches a side
// from a domain edge without boundary conditions.
int evaluate_swapside(CompMesh& m, int s, double& score);
int evaluate_splitside(CompMesh& m, int s, double& score);
int evaluate_insert_2dnode(CompMesh& m, int c, double& score);
int evaluate_purge_2dnode(CompMesh& m, int n, double& score);
int evaluate_recenter_2dnode(CompMesh& m, int n, double& score);

// The operations.
int insert_2dnode(CompMesh& m, int c, Evaluator& e);
int purge_2dnode(CompMesh& m, int n, Evaluator& e);
int recenter_2dnode(CompMesh& m, int n, Evaluator& e);
int split_side(CompMesh& m, int s, Evaluator& e);
int swap_side(CompMesh& m, int s, Evaluator& e);
// The five triangles around a new node at A's centre in place of the cells
// A, B1, B2 around the ring R1..R5.
int insert_pentagon(CompMesh& m, const int cells[3], const int ring[5], Evaluator& e);

// Periodic relinking, before each reconnection of a moving mesh with periodic
// maps: every cell on a master edge whose boundary side is its longest, the
// angle opposite wider than about 95.7 degrees (cosine below -0.1), moves
// across the map next to the image cell.  axis: per value row of the mesh,
// the coordinate (1 to 3) it holds as a moving-mesh variable's value, else 0.
// The number of cells moved; a side and its image that do not name each
// other's cells raise "PERIODIC MISMATCH".
int reconnect_2d_periodics(CompMesh& m, const std::vector<int8_t>& axis, Evaluator& e);
// Cell a, whose side opposite corner slot k lies on the master edge, moved
// next to image cell c (its slot j facing a) by periodic map map_number: a
// node at the image of a's apex, the sides a leaves behind paired with its
// new ones, the values carried across.  False, with nothing changed, for a
// cell it does not move (a neighbour across a boundary, an apex on the
// boundary, a curved side, another region or material across the map).
bool relink_2d_periodic(CompMesh& m, int a, int k, int c, int j, int map_number,
                        const std::vector<int8_t>& axis, Evaluator& e);
// The periodic maps the relinking can carry values across (translations that
// keep every variable but the moving mesh's, and its sign); any other raises
// its error.
void check_periodic_maps(PDEData& pd);

} // namespace CompRefine_2d
