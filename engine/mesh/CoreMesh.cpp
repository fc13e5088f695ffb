/*
 * Keeps the tables of a mesh's cells, nodes, sides and legs in step while entities are added,
 * removed and copied. Entities are numbered from 1, with 0 for none. new_cell, new_node, new_side
 * and new_leg take the next number, size the tables through set_lengths_* or more_*, and then fill
 * the row; a count and the lengths of its tables must agree, or an index runs past the end.
 * Deletion clears the live bit and raises a dead count, so the other numbers stay as they are.
 * Optional tables are sized just while their switches are set, so code must test the switch before
 * indexing one.
 */
#include "mesh/CoreMesh.h"

#include <cmath>
#include <cstring>

#include "mesh/ListScan.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

// Side k lies opposite node k, and row 0 is padding so that k starts at 1: side 1 joins nodes 2
// and 3.
const int8_t tri_side_nodes[4][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}};
// Face k likewise leaves out node k: face 2 has nodes 1, 3 and 4.
const int8_t tet_face_nodes[5][3] = {{0, 0, 0}, {2, 4, 3}, {1, 3, 4}, {1, 4, 2}, {1, 2, 3}};
// Legs 1 to 3 match the triangle's sides; legs 4 to 6 run from node 4 to nodes 1, 2 and 3.
const int8_t tet_leg_nodes[7][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}, {4, 1}, {4, 2}, {4, 3}};
// Entry j is the leg opposite the face's node j. Face 1 has nodes 2, 4, 3, so its legs are 6
// (nodes 4, 3), 1 (nodes 2, 3) and 5 (nodes 4, 2). A change to the order in one of these tables
// must be carried into the others.
const int8_t tet_face_legs[5][3] = {{0, 0, 0}, {6, 1, 5}, {6, 4, 2}, {5, 3, 4}, {1, 2, 3}};

// entries is filled from index 1, and a third entry is dropped without notice.
void FixList::add(int cell1, int s1, int cell2, int s2) {
    if (count >= 2) return;
    ++count;
    entries[count] = {cell1, uint8_t(s1), cell2, uint8_t(s2)};
}

void SplitRecord::reset() {
    for (FixList& f : lists)
        f = FixList();
    lead = 1;
}

// Moves each list one place back, starting at the far end so that none is overwritten before it is
// moved. The oldest, in lists[5], falls out, and lead stops at 6. The previous split is then in
// lists[1], where fix_split_images2 expects it.
void SplitRecord::push_front() {
    for (int i = 5; i >= 1; i--)
        lists[i] = lists[i - 1];
    lists[0] = FixList();
    if (lead < 6) ++lead;
}

SplitStackEntry::SplitStackEntry() {
    kcells.name = "kcells";
    lcells.name = "lcells";
    llegs.name = "llegs";
    leftnab.name = "leftnab";
    rightnab.name = "rightnab";
    kflags.name = "kflags";
    lflags.name = "lflags";
}

CoreMesh::CoreMesh() {
    owner_thread = int16_t(thread_number());
    name_tables();
    context.set_mesh(*this);
}

CoreMesh::~CoreMesh() = default;

// Also called by adopt_storage after storage has changed hands, so that the tables carry their own
// names again.
void CoreMesh::name_tables() {
    nodix.name = "nodix";
    nabor.name = "nabor";
    cellflags.name = "cellflags";
    cellreg.name = "cellreg";
    cellmat.name = "cellmat";
    splitnode.name = "splitnode";
    sidix.name = "sidix";
    sbdid_tags.name = "sbdid_tags";
    legix.name = "legix";
    cell_history.name = "cell_history";
    pos.name = "pos";
    nodeflags.name = "nodeflags";
    nodekind.name = "nodekind";
    nbdid.name = "nbdid";
    nodecells.name = "nodecells";
    nodescale.name = "nodescale";
    nodeimage.name = "nodeimage";
    node_history.name = "node_history";
    sidecells.name = "sidecells";
    sideflags.name = "sideflags";
    sidekind.name = "sidekind";
    sbdid.name = "sbdid";
    bulge.name = "bulge";
    srefnode.name = "srefnode";
    legcells.name = "legcells";
    legflags.name = "legflags";
    legkind.name = "legkind";
    lbdid.name = "lbdid";
    axibulge.name = "axibulge";
    lrefnode.name = "lrefnode";
    cellremap.name = "cellremap";
    noderemap.name = "noderemap";
    sideremap.name = "sideremap";
    legremap.name = "legremap";
    borderfeatures.name = "borders";
    orderlcells.name = "orderlcells";
    didleg.name = "didleg";
}

// Falls back to stderr when the owner thread has no context or no log, so the caller can print
// without a test.
FILE* CoreMesh::log_file() const {
    ThreadContext* t = thread_context(owner_thread);
    return t && t->log ? t->log : stderr;
}

// ---------------------------------------------------------------------------
// Growth

namespace {

// Steps 1-4 of the growth rule; returns the new count.
int grow_capacity(int n, int c, int count, int32_t& capacity, int32_t& step) {
    // A request below the present count is raised to it, so growth does not cut off entities in
    // use.
    if (n < count) n = count;
    if (c < n) c = n;
    // Rounds c up to a whole number of steps: c = 1050 with step 500 gives 1500. The sum is formed
    // in long long so that it cannot overflow an int.
    if (c > capacity) capacity = int32_t(((long long)c + step - 1) / step * step);
    // Once the capacity passes 32 steps the step doubles, which makes reallocations rarer as the
    // mesh grows; with step 500 this happens above 16000.
    if (capacity > 32LL * step) step *= 2;
    return n;
}

// Does nothing when length and capacity already suit, so repeated calls with the same size cost
// little.
template <class V> void size_vec(V& v, int n, int cap) {
    if (v.length() != n || v.capacity() < cap) v.resize(n, cap);
}
template <class M> void size_mat(M& m, int n, int cols, int cap) {
    if (m.rows != n || m.cols != cols || m.row_capacity() < cap) m.Resize(n, cols, cap);
}
template <class R> void size_rows(R& r, int n, int cap) {
    if (r.length() != n || r.capacity() < cap) r.Resize(n, cap);
}

} // namespace

// Sizes the cell tables for n rows with capacity cellcap, so cellcap must be brought up to date
// first, as more_cells does. ncells is left to the caller.
void CoreMesh::set_lengths_cells(int n) {
    const int cap = cellcap;
    size_mat(nodix, n, vertices, cap);
    size_mat(nabor, n, vertices, cap);
    size_vec(cellflags, n, cap);
    size_vec(cellreg, n, cap);
    size_vec(cellmat, n, cap);
    if (validsides) size_mat(sidix, n, vertices, cap);
    if (keeptags) size_mat(sbdid_tags, n, vertices, cap);
    if (validlegs) size_mat(legix, n, 6, cap);
    if (keephistory) size_rows(cell_history, n, cap);
}

void CoreMesh::set_lengths_nodes(int n) {
    const int cap = nodecap;
    size_vec(pos, n, cap);
    size_vec(nodeflags, n, cap);
    size_vec(nodekind, n, cap);
    size_vec(nbdid, n, cap);
    size_rows(nodecells, n, cap);
    if (keepscale) size_vec(nodescale, n, cap);
    if (keepnodeimage) size_vec(nodeimage, n, cap);
    if (keephistory) size_rows(node_history, n, cap);
}

void CoreMesh::set_lengths_sides(int n) {
    const int cap = sidecap;
    size_mat(sidecells, n, 2, cap);
    size_vec(sideflags, n, cap);
    size_vec(sidekind, n, cap);
    size_vec(sbdid, n, cap);
    // bulge is indexed by side in two dimensions and by leg in three, so dim decides whether this
    // function or set_lengths_legs sizes it.
    if (dim == 2 && curved) size_vec(bulge, n, cap);
    if (validsiderefs) size_vec(srefnode, n, cap);
}

void CoreMesh::set_lengths_legs(int n) {
    const int cap = legcap;
    size_rows(legcells, n, cap);
    size_vec(legflags, n, cap);
    size_vec(legkind, n, cap);
    size_vec(lbdid, n, cap);
    if (curved && dim == 3) size_vec(bulge, n, cap);
    if (axis && dim == 3) size_vec(axibulge, n, cap);
    if (validlegrefs) size_vec(lrefnode, n, cap);
}

// n is the wanted count and c the wanted capacity. grow_capacity updates cellcap and cellstep by
// reference, then the tables are sized, and ncells follows last. The node, side and leg versions
// work alike.
void CoreMesh::more_cells(int n, int c) {
    TRACE_FN_HINT("CoreMesh::more_cells", owner_thread);
    n = grow_capacity(n, c, ncells, cellcap, cellstep);
    set_lengths_cells(n);
    ncells = n;
}

void CoreMesh::more_nodes(int n, int c) {
    TRACE_FN_HINT("CoreMesh::more_nodes", owner_thread);
    n = grow_capacity(n, c, nnodes, nodecap, nodestep);
    set_lengths_nodes(n);
    nnodes = n;
}

void CoreMesh::more_sides(int n, int c) {
    TRACE_FN_HINT("CoreMesh::more_sides", owner_thread);
    n = grow_capacity(n, c, nsides, sidecap, sidestep);
    set_lengths_sides(n);
    nsides = n;
}

void CoreMesh::more_legs(int n, int c) {
    TRACE_FN_HINT("CoreMesh::more_legs", owner_thread);
    n = grow_capacity(n, c, nlegs, legcap, legstep);
    set_lengths_legs(n);
    nlegs = n;
}

// Never shrinks the mesh. The added rows are not initialised here; init_cell does that for one
// row.
void CoreMesh::grow_cells_to(int n) {
    // Asks for a full step beyond the old capacity if that is enough: capacity 1000 and step 500
    // give 1500 for n = 1200, while n = 1800 is rounded up to 2000.
    if (n > cellcap)
        more_cells(n, cellcap + cellstep > n ? cellcap + cellstep : n);
    else if (n > ncells) {
        set_lengths_cells(n);
        ncells = n;
    }
}

void CoreMesh::grow_nodes_to(int n) {
    if (n > nodecap)
        more_nodes(n, nodecap + nodestep > n ? nodecap + nodestep : n);
    else if (n > nnodes) {
        set_lengths_nodes(n);
        nnodes = n;
    }
}

// Passes the present count along, so the capacity changes and no cell is added.
void CoreMesh::reserve_cells(int n) {
    if (n > cellcap) more_cells(ncells, n);
}

void CoreMesh::reserve_nodes(int n) {
    if (n > nodecap) more_nodes(nnodes, n);
}

void CoreMesh::reserve_sides(int n) {
    if (n > sidecap) more_sides(nsides, n);
}

namespace {

// Frees the storage of to, takes over that of from, and sets the length to 0 while asking for the
// same capacity.
template <class V> void adopt_vec(V& to, V& from) {
    to.release();
    to.relocate_from(from);
    to.resize(0, to.capacity());
}
template <class M> void adopt_mat(M& to, M& from) {
    to.Move(from);
    to.Resize(0, to.cols, 0);
}

} // namespace

void CoreMesh::adopt_storage(CoreMesh& d) {
    TRACE_FN_HINT("CoreMesh::adopt_storage", owner_thread);
    // Adoption releases the tables held here, so a mesh that still has entities is refused.
    if (ncells + nnodes + nsides + nlegs > 0) Exec_Error("adopt_storage: the mesh is not empty");
    adopt_mat(nodix, d.nodix);
    adopt_mat(nabor, d.nabor);
    adopt_mat(sidix, d.sidix);
    adopt_vec(cellflags, d.cellflags);
    adopt_vec(cellreg, d.cellreg);
    adopt_vec(cellmat, d.cellmat);
    adopt_vec(pos, d.pos);
    adopt_vec(nodeflags, d.nodeflags);
    adopt_vec(nodekind, d.nodekind);
    adopt_vec(nbdid, d.nbdid);
    nodecells.Release(true);
    nodecells.relocate_from(d.nodecells);
    // Each row is itself a list; the rows are emptied so that a node placed there later does not
    // inherit old cells.
    nodecells.clear_rows();
    nodecells.Resize(0, nodecells.capacity());
    adopt_mat(sidecells, d.sidecells);
    adopt_vec(sideflags, d.sideflags);
    adopt_vec(sidekind, d.sidekind);
    adopt_vec(sbdid, d.sbdid);
    adopt_vec(bulge, d.bulge);
    name_tables();
    // The storage of d is gone, so its counts and capacities must say so; its next new entity then
    // goes through more_*.
    d.ncells = d.nnodes = d.nsides = 0;
    d.cellcap = d.nodecap = d.sidecap = 0;
}

// ---------------------------------------------------------------------------
// New entities

int CoreMesh::new_cell(int region) {
    TRACE_FN_HINT("CoreMesh::new_cell", owner_thread);
    const int c = ncells + 1;
    if (c > cellcap)
        more_cells(c, cellcap + cellstep);
    else {
        set_lengths_cells(c);
        ncells = c;
    }
    // The row must exist before it is filled. init_cell does not set nodix, so the caller writes
    // the nodes, as new_triangle does.
    init_cell(c, region);
    return c;
}

void CoreMesh::init_cell(int c, int region) {
    int32_t* nb = nabor.row(c);
    // row() gives a pointer counted from 0, whereas nabor(c, k) counts from 1.
    for (int k = 0; k < vertices; k++)
        nb[k] = 0;
    if (validsides) {
        int32_t* sd = sidix.row(c);
        for (int k = 0; k < vertices; k++)
            sd[k] = 0;
    }
    if (keeptags)
        for (int k = 1; k <= vertices; k++)
            sbdid_tags(c, k) = 0;
    if (validlegs)
        for (int k = 1; k <= 6; k++)
            legix(c, k) = 0;
    // A plain assignment, so flags left in the row by an earlier cell are dropped.
    cellflags.elem[c] = mesh_flag::live;
    cellreg.elem[c] = region;
    if (keephistory) cell_history[c].resize(0, cell_history[c].capacity());
}

int CoreMesh::new_node(const DPoint3& p, int bdid) {
    TRACE_FN_HINT("CoreMesh::new_node", owner_thread);
    const int n = nnodes + 1;
    if (n > nodecap)
        more_nodes(n, nodecap + nodestep);
    else {
        set_lengths_nodes(n);
        nnodes = n;
    }
    init_node(n, p, bdid);
    return n;
}

void CoreMesh::init_node(int n, const DPoint3& p, int bdid) {
    pos.elem[n] = p;
    LVector& row = nodecells[n];
    row.name = "nodecells";
    if (row.length() != 0) row.resize(0, row.capacity());
    // Bit 0 is the live bit, which delete_node clears; kind 0 is an interior node.
    nodeflags.elem[n] = 1;
    nodekind.elem[n] = 0;
    nbdid.elem[n] = bdid;
    if (keephistory) node_history[n].resize(0, node_history[n].capacity());
    if (keepnodeimage) nodeimage.elem[n] = 0;
}

int CoreMesh::new_side(int c1, int c2) {
    TRACE_FN_HINT("CoreMesh::new_side", owner_thread);
    const int s = nsides + 1;
    if (s > sidecap)
        more_sides(s, sidecap + sidestep);
    else {
        set_lengths_sides(s);
        nsides = s;
    }
    init_side(s, c1, c2);
    return s;
}

void CoreMesh::init_side(int s, int c1, int c2) {
    int32_t* r = sidecells.row(s);
    r[0] = c1;
    r[1] = c2;
    sideflags.elem[s] = 1;
    sidekind.elem[s] = 0;
    sbdid.elem[s] = 0;
    // In three dimensions bulge is indexed by leg, so a side must not touch it.
    if (dim == 2) {
        if (curved) bulge.elem[s] = {0, 0, 0};
        if (validsiderefs) srefnode.elem[s] = 0;
    }
}

int CoreMesh::new_leg(int c1, int c2) {
    TRACE_FN_HINT("CoreMesh::new_leg", owner_thread);
    const int l = nlegs + 1;
    if (l > legcap)
        more_legs(l, legcap + legstep);
    else {
        set_lengths_legs(l);
        nlegs = l;
    }
    LVector& row = legcells[l];
    row.name = "legcells";
    if (row.length() != 0) row.resize(0, row.capacity());
    // Cells of 0 or less are left out and a repeated cell is entered once: new_leg(7, 7) starts
    // with the single entry 7.
    if (c1 > 0) row.push(c1);
    if (c2 > 0 && c2 != c1) row.push(c2);
    legflags.elem[l] = 1;
    legkind.elem[l] = 0;
    lbdid.elem[l] = 0;
    if (curved && dim == 3) bulge.elem[l] = {0, 0, 0};
    if (validlegrefs) lrefnode.elem[l] = 0;
    return l;
}

// One sixth of the triple product of the edges from p1, with its sign. The points (0,0,0),
// (1,0,0), (0,1,0), (0,0,1) give 1/6; exchanging two of them gives -1/6.
double CoreMesh::tetra_volume(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                              const DPoint3& p4) {
    const double ax = p2.x - p1.x, ay = p2.y - p1.y, az = p2.z - p1.z;
    const double bx = p3.x - p1.x, by = p3.y - p1.y, bz = p3.z - p1.z;
    const double cx = p4.x - p1.x, cy = p4.y - p1.y, cz = p4.z - p1.z;
    return (cx * (ay * bz - az * by) + cy * (az * bx - ax * bz) + cz * (ax * by - ay * bx)) / 6;
}

int CoreMesh::new_triangle(int a, int b, int c, int region) {
    TRACE_FN_HINT("CoreMesh::new_triangle", owner_thread);
    const int t = new_cell(region);
    int32_t* r = nodix.row(t);
    r[0] = a;
    r[1] = b;
    r[2] = c;
    new_nodecell(a, t);
    new_nodecell(b, t);
    new_nodecell(c, t);
    const DPoint3 &A = pos.elem[a], &B = pos.elem[b], &C = pos.elem[c];
    const double ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
    const double vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
    // Half the length of the cross product is the area, also for a triangle tilted out of the
    // plane, and it is never negative. Edges 3 and 4 at a right angle add 6.
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    totalmeasure += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    return t;
}

int CoreMesh::new_tetrahedron(int a, int b, int c, int d, int region) {
    TRACE_FN_HINT("CoreMesh::new_tetrahedron", owner_thread);
    const int t = new_cell(region);
    int32_t* r = nodix.row(t);
    r[0] = a;
    r[1] = b;
    r[2] = c;
    r[3] = d;
    new_nodecell(a, t);
    new_nodecell(b, t);
    new_nodecell(c, t);
    new_nodecell(d, t);
    // The volume is signed: a tetrahedron with its nodes in the opposite order lowers
    // totalmeasure.
    totalmeasure += tetra_volume(pos.elem[a], pos.elem[b], pos.elem[c], pos.elem[d]);
    return t;
}

int CoreMesh::new_segment(int a, int b, int region) {
    TRACE_FN_HINT("CoreMesh::new_segment", owner_thread);
    const int t = new_cell(region);
    nodix(t, 1) = a;
    nodix(t, 2) = b;
    new_nodecell(a, t);
    new_nodecell(b, t);
    return t;
}

// Returns the lowest-numbered node among the first n whose coordinates each differ from those of p
// by less than tol, or else makes a new node with boundary id 0. The test is a box rather than a
// sphere, and tol = 0 never matches, even at the same point.
int CoreMesh::make_node(const DPoint3& p, double tol, int n) {
    TRACE_FN_HINT("CoreMesh::make_node", owner_thread);
    // An n of 0 or beyond nnodes means all nodes; a negative n skips the search.
    if (n == 0 || n > nnodes) n = nnodes;
    if (n > 0)
        for (int k = 1; k <= n; k++) {
            const DPoint3& q = pos.elem[k];
            if (std::fabs(q.x - p.x) < tol && std::fabs(q.y - p.y) < tol &&
                std::fabs(q.z - p.z) < tol)
                return k;
        }
    return new_node(p, 0);
}

// ---------------------------------------------------------------------------
// Node and leg cell lists

void CoreMesh::bad_nodecell(int n, int c) {
    TRACE_FN_HINT("CoreMesh::new_nodecell", owner_thread);
    fprintf(log_file(), "NEW_NODECELL NODE %d CELL %d\n", n, c);
    Exec_Error("BAD NODECELL");
}

// Enters c once in the list of n. Cells of 0 or less are ignored, and a node out of range goes to
// bad_nodecell, which logs both numbers before it raises the error.
void CoreMesh::new_nodecell(int n, int c) {
    if (c <= 0) return;
    if (n < 1 || n > nnodes) bad_nodecell(n, c);
    LVector& row = nodecells[n];
    row.name = "nodecells";
    if (list_find(row, c) == 0) row.push(c);
    // Remembers the latest node whose list was found longer than crowdlimit.
    if (row.length() > crowdlimit) crowdnode = n;
}

void CoreMesh::new_nodecell(int n, int k, const int* cells) {
    for (int i = 0; i < k; i++) {
        TRACE_FN_HINT("CoreMesh::new_nodecell", owner_thread);
        new_nodecell(n, cells[i]);
    }
}

void CoreMesh::remove_nodecell(int n, int c) {
    if (n >= 1 && n <= nnodes) nodecells[n].remove_value(c);
}

void CoreMesh::remove_legcell(int l, int c) {
    if (l >= 1 && l <= nlegs) legcells[l].remove_value(c);
}

// Walks the list of a from its end, so the last shared cell there wins: lists 4, 9, 12 and 9, 4
// give 9. Returns 0 when the nodes share none.
int CoreMesh::last_common_cell(int a, int b) const {
    if (a == 0 || b == 0) return 0;
    const LVector &la = nodecells[a], &lb = nodecells[b];
    for (int i = la.length(); i >= 1; i--)
        if (list_find(lb, la.elem[i])) return la.elem[i];
    return 0;
}

// ---------------------------------------------------------------------------
// Deletion

void CoreMesh::delete_cell(int c) {
    // Detaches c from its neighbours, sides and legs but not from the nodecells lists; expunge
    // takes care of those.
    TRACE_FN_HINT("CoreMesh::delete_cell", owner_thread);
    if (c < 1 || c > ncells) return;
    ++deadcells;
    int32_t* nd = nodix.row(c);
    int32_t* nb = nabor.row(c);
    for (int k = 0; k < vertices; k++) {
        nd[k] = 0;
        const int m = nb[k];
        // A positive link is an ordinary neighbour, whose link back is cleared too. Negative
        // links, which mark periodic images, stay in place.
        if (m > 0) {
            replace_nabor(m, c, 0);
            nb[k] = 0;
        }
    }
    cellflags.elem[c] = 0;
    cellreg.elem[c] = 0;
    cellmat.elem[c] = 0;
    if (validsides)
        for (int k = 1; k <= vertices; k++)
            fix_sidecell(sidix(c, k), c, 0);
    if (validlegs)
        for (int k = 1; k <= 6; k++) {
            const int l = legix(c, k);
            if (l >= 1 && l <= nlegs) legcells[l].swap_remove(c);
        }
}

// Clears the live bit and keeps the other flags: 0x05 becomes 0x04. The row stays where it is, so
// no other node changes its number.
void CoreMesh::delete_node(int n) {
    ++deadnodes;
    nodeflags.elem[n] &= uint8_t(~1);
}

void CoreMesh::delete_side(int s) {
    ++deadsides;
    sideflags.elem[s] &= uint8_t(~1);
}

void CoreMesh::delete_leg(int l) {
    ++deadlegs;
    legflags.elem[l] &= uint8_t(~1);
}

// Removes c together with those of its nodes, sides and legs that no other cell uses.
void CoreMesh::expunge(int c) {
    TRACE_FN_HINT("CoreMesh::expunge", owner_thread);
    for (int k = 1; k <= vertices; k++) {
        const int n = nodix(c, k);
        if (n < 1 || n > nnodes) continue;
        nodecells[n].remove_value(c);
        if (nodecells[n].length() == 0) delete_node(n);
    }
    if (validsides)
        for (int k = 1; k <= vertices; k++) {
            const int s = sidix(c, k);
            if (s < 1 || s > nsides) continue;
            fix_sidecell(s, c, 0);
            // Reads slot 1 alone, so it relies on fix_sidecell to leave a remaining cell there.
            if (sidecells(s, 1) == 0) delete_side(s);
        }
    if (validlegs && dim == 3)
        for (int k = 1; k <= 6; k++) {
            TRACE_FN_HINT("CoreMesh::fix_legcell", owner_thread);
            const int l = legix(c, k);
            if (l < 1 || l > nlegs) continue;
            legcells[l].swap_remove(c);
            if (legcells[l].length() == 0) delete_leg(l);
        }
    // Comes last, because delete_cell sets the nodix entries to 0 and the node loop above needs
    // them.
    delete_cell(c);
}

// ---------------------------------------------------------------------------
// Copies

void CoreMesh::copy_cell(int a, int b) {
    TRACE_FN_HINT("CoreMesh::copy_cell", owner_thread);
    cellflags.elem[a] = cellflags.elem[b];
    cellreg.elem[a] = cellreg.elem[b];
    cellmat.elem[a] = cellmat.elem[b];
    // Row a now holds the links of b, but the neighbours, sides, legs and node lists still name b;
    // renumbering them is left to the caller.
    for (int k = 1; k <= vertices; k++) {
        nabor(a, k) = nabor(b, k);
        nodix(a, k) = nodix(b, k);
    }
    if (validsides)
        for (int k = 1; k <= vertices; k++)
            sidix(a, k) = sidix(b, k);
    if (keeptags && sbdid_tags.rows >= a && sbdid_tags.rows >= b)
        for (int k = 1; k <= vertices; k++)
            sbdid_tags(a, k) = sbdid_tags(b, k);
    if (validlegs)
        for (int k = 1; k <= 6; k++)
            legix(a, k) = legix(b, k);
    if (keephistory && cell_history.length() >= a && cell_history.length() >= b)
        cell_history[a].copy(cell_history[b]);
}

void CoreMesh::copy_node(int a, int b) {
    TRACE_FN_HINT("CoreMesh::copy_node", owner_thread);
    pos.elem[a] = pos.elem[b];
    nodeflags.elem[a] = nodeflags.elem[b];
    nodekind.elem[a] = nodekind.elem[b];
    nbdid.elem[a] = nbdid.elem[b];
    nodecells[a].copy(nodecells[b]);
    // The cell list moves from b to a instead of being shared. a and b must differ, or the node
    // would lose its list.
    nodecells[b].resize(0, nodecells[b].capacity());
    if (keepscale && nodescale.length() >= a && nodescale.length() >= b)
        nodescale.elem[a] = nodescale.elem[b];
    if (keepnodeimage && nodeimage.length() >= a && nodeimage.length() >= b)
        nodeimage.elem[a] = nodeimage.elem[b];
}

void CoreMesh::copy_side(int a, int b) {
    TRACE_FN_HINT("CoreMesh::copy_side", owner_thread);
    sideflags.elem[a] = sideflags.elem[b];
    sidecells(a, 1) = sidecells(b, 1);
    sidecells(a, 2) = sidecells(b, 2);
    // As with nodes, b gives up its cells, so a and b must differ here too.
    sidecells(b, 1) = sidecells(b, 2) = 0;
    sidekind.elem[a] = sidekind.elem[b];
    sbdid.elem[a] = sbdid.elem[b];
    if (dim == 2) {
        if (curved && bulge.length() >= a && bulge.length() >= b) {
            bulge.elem[a] = bulge.elem[b];
            bulge.elem[b] = {0, 0, 0};
        }
        if (validsiderefs && srefnode.length() >= a && srefnode.length() >= b) {
            srefnode.elem[a] = srefnode.elem[b];
            srefnode.elem[b] = 0;
        }
    }
}

void CoreMesh::copy_leg(int a, int b) {
    TRACE_FN_HINT("CoreMesh::copy_leg", owner_thread);
    legflags.elem[a] = legflags.elem[b];
    legcells[a].copy(legcells[b]);
    legcells[b].resize(0, legcells[b].capacity());
    legkind.elem[a] = legkind.elem[b];
    lbdid.elem[a] = lbdid.elem[b];
    if (curved && bulge.length() >= a && bulge.length() >= b) {
        bulge.elem[a] = bulge.elem[b];
        bulge.elem[b] = {0, 0, 0};
        if (axis && axibulge.length() >= a && axibulge.length() >= b) {
            axibulge.elem[a] = axibulge.elem[b];
            axibulge.elem[b] = {0, 0};
        }
    }
    if (validlegrefs && lrefnode.length() >= a && lrefnode.length() >= b) {
        lrefnode.elem[a] = lrefnode.elem[b];
        lrefnode.elem[b] = 0;
    }
}

void CoreMesh::copy_core(const CoreMesh& s) {
    TRACE_FN_HINT("CoreMesh::copy_core", owner_thread);
    domain = s.domain;
    problem = s.problem;
    ubasis = s.ubasis;
    xbasis = s.xbasis;
    lbasis = s.lbasis;
    // Counts, capacities and switches are copied along with the tables below; a table copied
    // without its count or switch would break the agreement that set_lengths_* keeps.
    nnodes = s.nnodes;
    ncells = s.ncells;
    nsides = s.nsides;
    nlegs = s.nlegs;
    vertices = s.vertices;
    unodes = s.unodes;
    xnodes = s.xnodes;
    dim = s.dim;
    maxdim = s.maxdim;
    bulgelinks = s.bulgelinks;
    order = s.order;
    geoorder = s.geoorder;
    crowdlimit = s.crowdlimit;
    nodecap = s.nodecap;
    cellcap = s.cellcap;
    sidecap = s.sidecap;
    legcap = s.legcap;
    nodestep = s.nodestep;
    cellstep = s.cellstep;
    sidestep = s.sidestep;
    legstep = s.legstep;
    deadcells = s.deadcells;
    deadnodes = s.deadnodes;
    livecells = s.livecells;
    bounds[0] = s.bounds[0];
    bounds[1] = s.bounds[1];
    warpopt = s.warpopt;
    curved = s.curved;
    keepvel = s.keepvel;
    keepscale = s.keepscale;
    validnabors = s.validnabors;
    validsides = s.validsides;
    validsiderefs = s.validsiderefs;
    validlegs = s.validlegs;
    validlegrefs = s.validlegrefs;
    axis = s.axis;
    nodix.copy(s.nodix);
    nabor.copy(s.nabor);
    cellflags.copy(s.cellflags);
    cellreg.copy(s.cellreg);
    cellmat.copy(s.cellmat);
    pos.copy(s.pos);
    nodeflags.copy(s.nodeflags);
    nodekind.copy(s.nodekind);
    nbdid.copy(s.nbdid);
    nodecells.copy(s.nodecells);
    nodescale.copy(s.nodescale);
    sidix.copy(s.sidix);
    sidecells.copy(s.sidecells);
    sideflags.copy(s.sideflags);
    sidekind.copy(s.sidekind);
    sbdid.copy(s.sbdid);
    srefnode.copy(s.srefnode);
    legix.copy(s.legix);
    legcells.copy(s.legcells);
    legflags.copy(s.legflags);
    legkind.copy(s.legkind);
    lbdid.copy(s.lbdid);
    lrefnode.copy(s.lrefnode);
    bulge.copy(s.bulge);
    borderfeatures.copy(s.borderfeatures);
    // The context is tied to this mesh again, as in the constructor, and not to s.
    context.set_mesh(*this);
}

int CoreMesh::longest_leg(int c, int b, int d, int& e1, int& e2, double& length) {
    e1 = e2 = 0;
    length = 0;
    // For a dead cell or a mesh of another dimension the result is 0, with both end nodes and the
    // length at 0.
    if (dim != 3 || !is_live_cell(c)) return 0;
    const bool bulged = validlegs && curved && legix.rows >= c;
    double len[7];
    int best = 0;
    for (int k = 1; k <= 6; k++) {
        const DPoint3 &p = pos.elem[nodix(c, tet_leg_nodes[k][0])],
                      &q = pos.elem[nodix(c, tet_leg_nodes[k][1])];
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        len[k] = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (bulged) {
            const int l = legix(c, k);
            if (l >= 1 && l <= nlegs && (legflags.elem[l] & mesh_flag::warped) &&
                l <= bulge.length()) {
                const DPoint3& w = bulge.elem[l];
                // Adds the length of the bulge to the chord as an estimate for a curved leg: chord
                // 3 and bulge (0, 0.4, 0) give 3.4.
                len[k] += std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
            }
        }
        if (best == 0 || len[k] > len[best]) best = k;
    }
    int choice = best;
    // The leg joining b and d is preferred if it exceeds 0.8 of the longest: with a longest leg of
    // 10, a length of 8.5 is taken and 7.9 is not. If the cell has no such leg, the longest
    // stands.
    if (b > 0 && d > 0)
        for (int k = 1; k <= 6; k++) {
            const int p = nodix(c, tet_leg_nodes[k][0]), q = nodix(c, tet_leg_nodes[k][1]);
            if (((p == b && q == d) || (p == d && q == b)) && len[k] > 0.8 * len[best]) choice = k;
        }
    cell_leg_nodes(c, choice, e1, e2);
    length = len[choice];
    return choice;
}
