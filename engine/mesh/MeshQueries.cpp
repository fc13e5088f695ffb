// Small queries and local edits of the mesh topology.
#include <cmath>

#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"
#include "domain/Domain.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// An empty slot in the domain's table gives a null list, as in the two lookups below, so callers
// test the pointer before they search it.
const LVector* joint_faces(const Domain& d, int j) {
    const Joint* p = d.joints[j];
    return p ? &p->faces : nullptr;
}
const LVector* edge_faces(const Domain& d, int e) {
    const Edge* p = d.edges[e];
    return p ? &p->faces : nullptr;
}
const LVector* region_faces(const Domain& d, int r) {
    const Region* p = d.regions[r];
    return p ? &p->faces : nullptr;
}

// Slots count from 1 and wrap: next3 takes 1, 2, 3 to 2, 3, 1, and prev3 takes them to 3, 1, 2.
inline int next3(int k) {
    return k % 3 + 1;
}
inline int prev3(int k) {
    return (k + 1) % 3 + 1;
}
double distance(const DPoint3& a, const DPoint3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Gives the first cell in a's list that b's list also holds, or 0 if there is none or a node is 0.
int CoreMesh::common_cell(int a, int b) const {
    if (a == 0 || b == 0) return 0;
    const LVector &la = nodecells[a], &lb = nodecells[b];
    const uint64_t sb = list_sketch(lb);
    for (int i = 1; i <= la.length(); i++) {
        const int e = la.elem[i];
        // A bit missing from the sketch rules the cell out without a search. A bit that is set may
        // come from another cell, so list_holds has to confirm it.
        if ((sb & sketch_bit(e)) && list_holds(lb, e)) return e;
    }
    return 0;
}

int CoreMesh::common_cell3(int a, int b, int c) const {
    if (a == 0 || b == 0 || c == 0) return 0;
    const LVector &la = nodecells[a], &lb = nodecells[b], &lc = nodecells[c];
    // Only bits set for both b and c survive, so a cell is searched for only if neither sketch
    // rules it out.
    const uint64_t sbc = node_sketch(b) & node_sketch(c);
    for (int i = 1; i <= la.length(); i++) {
        const int e = la.elem[i];
        if ((sbc & sketch_bit(e)) && list_holds(lb, e) && list_holds(lc, e)) return e;
    }
    return 0;
}

// The match is exact, so asking for m = 0 gives the first slot with no neighbour. The result 0
// means that no slot matched.
int CoreMesh::which_nabor(int c, int m) const {
    if (c <= 0) return 0;
    for (int k = 1; k <= vertices; k++)
        if (nabor(c, k) == m) return k;
    return 0;
}

// The leg table may have fewer rows than there are cells; a cell beyond it has no legs to find.
int CoreMesh::which_leg(int c, int l) const {
    if (c <= 0 || legix.rows < c) return 0;
    for (int k = 1; k <= 6; k++)
        if (legix(c, k) == l) return k;
    return 0;
}

// The order of the nodes counts: if a slot runs from a to b, asking for b to a does not find that
// slot.
int CoreMesh::oriented_side_slot(int c, int a, int b) const {
    if (c <= 0) return 0;
    for (int k = 1; k <= 3; k++)
        if (nodix(c, tri_side_nodes[k][0]) == a && nodix(c, tri_side_nodes[k][1]) == b) return k;
    return 0;
}

int CoreMesh::side_slot(int c, int a, int b) const {
    if (c <= 0) return 0;
    const int k = oriented_side_slot(c, a, b);
    return k ? k : oriented_side_slot(c, b, a);
}

// Returns the number of the side, not its slot, and only for the direction a to b. A caller that
// does not know the direction asks twice, as node_sides does.
int CoreMesh::side_of_node_pair(int c, int a, int b) const {
    if (c < 1) return 0;
    const int k = oriented_side_slot(c, a, b);
    return k && sidix.rows >= c ? sidix(c, k) : 0;
}

// P picks the first corner closer than t, and Q must then be close to one of the other two. The
// slot returned is that of the corner left over: P at corner 1 and Q at corner 3 give 2. Once P
// has matched a corner, no later corner is tried for it.
int CoreMesh::side_at_points(int c, const DPoint3& P, const DPoint3& Q, double t) const {
    const DPoint3 &A = pos.elem[nodix(c, 1)], &B = pos.elem[nodix(c, 2)],
                  &C = pos.elem[nodix(c, 3)];
    if (distance(A, P) < t) return distance(B, Q) < t ? 3 : distance(C, Q) < t ? 2 : 0;
    if (distance(B, P) < t) return distance(A, Q) < t ? 3 : distance(C, Q) < t ? 1 : 0;
    if (distance(C, P) < t) return distance(A, Q) < t ? 2 : distance(B, Q) < t ? 1 : 0;
    return 0;
}

void CoreMesh::cell_side_nodes(int c, int k, int& a, int& b) const {
    a = nodix(c, tri_side_nodes[k][0]);
    b = nodix(c, tri_side_nodes[k][1]);
}

// The list gets two nodes in 2D and three in 3D. In any other dimension its old entries stay, and
// only the name is set.
void CoreMesh::side_nodes(LVector& list, int c, int k) const {
    list.name = "snodes";
    if (dim == 2) {
        list.resize(2, 2);
        cell_side_nodes(c, k, list.elem[1], list.elem[2]);
    } else if (dim == 3) {
        list.resize(3, 3);
        face_nodes(c, k, list.elem[1], list.elem[2], list.elem[3]);
    }
}

void CoreMesh::face_nodes(int c, int k, int& a, int& b, int& d) const {
    a = nodix(c, tet_face_nodes[k][0]);
    b = nodix(c, tet_face_nodes[k][1]);
    d = nodix(c, tet_face_nodes[k][2]);
}

void CoreMesh::cell_leg_nodes(int c, int k, int& a, int& b) const {
    a = nodix(c, tet_leg_nodes[k][0]);
    b = nodix(c, tet_leg_nodes[k][1]);
}

void CoreMesh::face_legs(int c, int k, int& l1, int& l2, int& l3) const {
    l1 = legix(c, tet_face_legs[k][0]);
    l2 = legix(c, tet_face_legs[k][1]);
    l3 = legix(c, tet_face_legs[k][2]);
}

// Below 3D the list is emptied but keeps its capacity.
void CoreMesh::side_legs(LVector& list, int c, int k) const {
    list.name = "slegs";
    if (dim < 3) {
        list.resize(0, list.capacity());
        return;
    }
    list.resize(3, 3);
    face_legs(c, k, list.elem[1], list.elem[2], list.elem[3]);
}

int CoreMesh::cell_side_bdid(int c, int k) const {
    const int s = sidix(c, k);
    return s >= 1 && s <= nsides ? sbdid.elem[s] : 0;
}

// Looks only at the side's first cell and returns the slot there. On a result of 0, a and b are
// left as they were, so test it before using them.
int CoreMesh::side_end_nodes(int s, int& a, int& b) const {
    const int c = sidecells(s, 1);
    if (c < 1) return 0;
    int slot = 0;
    for (int k = 1; k <= 3; k++)
        if (sidix(c, k) == s) slot = k;
    if (slot) cell_side_nodes(c, slot, a, b);
    return slot;
}

// Unlike side_end_nodes this returns the cell, not the slot, and it turns to the second cell when
// the first entry is 0.
int CoreMesh::side_owner_nodes(int s, int& a, int& b) const {
    const int c = sidecells(s, 1) ? sidecells(s, 1) : sidecells(s, 2);
    if (c < 1) return 0;
    for (int k = 1; k <= 3; k++)
        if (sidix(c, k) == s) {
            cell_side_nodes(c, k, a, b);
            return c;
        }
    return 0;
}

// The first cell in the leg's list decides the slot, 1 to 6, and thereby the order of a and b.
// Both stay unset when the result is 0.
int CoreMesh::leg_end_nodes(int l, int& a, int& b) const {
    const LVector& list = legcells[l];
    if (list.length() == 0) return 0;
    const int c = list.elem[1];
    int slot = 0;
    for (int k = 1; k <= 6; k++)
        if (legix(c, k) == l) slot = k;
    if (slot) cell_leg_nodes(c, slot, a, b);
    return slot;
}

void CoreMesh::copy_nodecells(LVector& list, int n) const {
    list.copy(nodecells[n]);
}

// Collects the other nodes of all cells at n, each once, in the order met. With a table, mark[m]
// == n says that m is already in the list, so the table needs no clearing between different nodes.
// A second call for the same n does need it cleared, or the old marks would hide its neighbours.
void CoreMesh::node_neighbours(LVector& list, int n, std::vector<int32_t>* met) const {
    list.resize(0, list.capacity());
    // Nodes count from 1, hence one entry more than nnodes. New entries are 0, which matches no
    // node.
    if (met && met->size() <= size_t(nnodes)) met->resize(size_t(nnodes) + 1, 0);
    const LVector& cells = nodecells[n];
    const int L = cells.length(), V = vertices;
    if (met) {
        int32_t* mark = met->data();
        auto visit = [&](int m) {
            if (m == n || m == 0 || mark[m] == n) return;
            mark[m] = n;
            list.push(m);
        };
        for (int i = 1; i <= L; i++) {
            const int32_t* row = nodix.row(cells.elem[i]);
            if (V == 4) {
                visit(row[0]);
                visit(row[1]);
                visit(row[2]);
                visit(row[3]);
            } else {
                for (int k = 0; k < V; k++)
                    visit(row[k]);
            }
        }
        return;
    }
    // Without a table: a small open hash of the nodes met, while the list is
    // short enough for it; a longer list is searched.
    constexpr uint32_t slots = 128, most = 64;
    // Zero marks a free slot, which works because node 0 is filtered out before fresh is called.
    // At most 64 of the 128 slots are filled, so the probe below always reaches a free one.
    int32_t seen[slots] = {};
    auto fresh = [&](int m) {
        // Each node found fresh is pushed by the caller, so the list holds all those met and can
        // take over from the hash once it has 64 entries.
        if (uint32_t(list.length()) >= most) return !list_holds(list, m);
        // The shift by 25 keeps the top 7 bits of the 32-bit product, which gives a slot from 0 to
        // 127.
        uint32_t h = uint32_t(m) * 0x9E3779B1u >> 25;
        for (; seen[h] != 0; h = (h + 1) & (slots - 1))
            if (seen[h] == m) return false;
        seen[h] = m;
        return true;
    };
    for (int i = 1; i <= L; i++) {
        const int32_t* row = nodix.row(cells.elem[i]);
        for (int k = 0; k < V; k++) {
            const int m = row[k];
            if (m != n && m != 0 && fresh(m)) list.push(m);
        }
    }
}

// For each neighbour m of n, finds a cell holding both and reads the number of the side between
// them. Neighbours are worked out here if the caller passes none. Outside 2D the list comes back
// empty.
void CoreMesh::node_sides(LVector& list, int n, const LVector* nbrs) const {
    LVector own;
    if (!nbrs) {
        node_neighbours(own, n);
        nbrs = &own;
    }
    list.resize(0, list.capacity());
    if (dim != 2) return;
    const LVector& cells = nodecells[n];
    for (int i = 1; i <= nbrs->length(); i++) {
        const int m = nbrs->elem[i];
        int cell = 0;
        for (int j = 1; j <= cells.length() && !cell; j++)
            if (which_node(cells.elem[j], m)) cell = cells.elem[j];
        if (!cell) continue;
        // The cell may run through the side from n to m or from m to n, so both directions are
        // tried.
        int s = side_of_node_pair(cell, n, m);
        if (s == 0) s = side_of_node_pair(cell, m, n);
        if (s != 0 && !list_find(list, s)) list.push(s);
    }
}

// Sorts the cells at n so that each is followed by its neighbour around n. The result is the cell
// after the last one: the first cell again for a single closed ring, 0 where an open fan ends or
// the list is empty. It is -1 if no starting cell works.
int CoreMesh::order_nodecells(int n) {
    LVector& list = nodecells[n];
    const int L = list.length();
    if (L == 0) return 0;
    orderlcells.resize(L, L);
    // The cell after c around n: across the side that follows n's corner.
    auto after = [&](int c) {
        // The general case uses slots from 1 and the triangle case places from 0 in the raw rows.
        // Both read the neighbour opposite the corner after n.
        if (vertices != 3) {
            const int corner = which_node(c, n);
            return corner ? nabor(c, next3(corner)) : 0;
        }
        if (c <= 0) return 0;
        const int32_t* r = nodix.row(c);
        const int32_t* across = nabor.row(c);
        const int k = triangle_place(r, n);
        return k < 0 ? 0 : across[next_place(k)];
    };
    for (int t = 1; t <= L; t++) {
        const int s = list.elem[t];
        orderlcells.elem[1] = s;
        int current = s, mark = s;
        bool ok = true;
        for (int p = 2; p <= L; p++) {
            int next = after(current);
            if (next <= 0) {
                ok = false;
                break;
            }
            if (next == mark) {
                next = list.elem[p];
                mark = next;
            }
            orderlcells.elem[p] = next;
            current = next;
        }
        // An open fan can be walked in full only from its first cell. With a chain 5, 8, 9 a start
        // at 8 runs out after 9, so the next entry is tried. The list is written only after a full
        // walk, so a result of -1 leaves it as it was.
        if (!ok) continue;
        for (int p = 1; p <= L; p++)
            list.elem[p] = orderlcells.elem[p];
        return after(current);
    }
    return -1;
}

// Turns the cyclic order until the first and last cells have different values, so that no run of
// equal values is cut by the end of the list. Values 5, 7, 5 become 7, 5, 5. Cells without an
// entry in v count as 0.
void CoreMesh::rotate_nodecells(int n, const LVector& v) {
    LVector& list = nodecells[n];
    const int L = list.length();
    if (L < 2) return;
    auto val = [&](int c) { return c >= 1 && c <= v.length() ? v.elem[c] : 0; };
    bool differs = false;
    for (int i = 2; i <= L; i++)
        if (val(list.elem[i]) != val(list.elem[1])) differs = true;
    // If all values were equal, the loop below would never end.
    if (!differs) return;
    while (val(list.elem[1]) == val(list.elem[L])) {
        const int first = list.elem[1];
        for (int i = 1; i < L; i++)
            list.elem[i] = list.elem[i + 1];
        list.elem[L] = first;
    }
}

// Tells whether the cells at n with some value fall into more than one run: values 1, 1, 2, 2 give
// false and 1, 2, 1, 2 give true. Cells that cannot be put in order count as split. The list of n
// is reordered on the way.
bool CoreMesh::split_fan(int n, const LVector& v) {
    if (order_nodecells(n) < 0) return true;
    rotate_nodecells(n, v);
    const LVector& list = nodecells[n];
    auto val = [&](int c) { return c >= 1 && c <= v.length() ? v.elem[c] : 0; };
    LVector seen;
    seen.name = "seen";
    seen.resize(0, 10);
    if (list.length() == 0) return false;
    int last = val(list.elem[1]);
    seen.push(last);
    for (int i = 2; i <= list.length(); i++) {
        const int x = val(list.elem[i]);
        if (x == last) continue;
        // A value that differs from the last one but was seen before starts a second run.
        if (list_find(seen, x)) return true;
        seen.push(x);
        last = x;
    }
    return false;
}

// Reorders the list so that each node is a mesh neighbour of the one before, beginning with its
// first entry and then second. When it returns false the list may hold just the part chained so
// far, so callers that need the old contents must keep a copy.
bool CoreMesh::chain_nodes(LVector& list, int second) const {
    const int total = list.length();
    if (total == 0) return true;
    LVector work, nbrs;
    work.copy(list);
    list.resize(0, list.capacity());
    auto take = [&](int node) {
        list.push(node);
        work.swap_remove(node);
    };
    // Candidates are the neighbours of x still in work, that is, not yet placed in the chain.
    auto candidates = [&](LVector& out, int x) {
        node_neighbours(nbrs, x);
        out.resize(0, out.capacity());
        for (int i = 1; i <= nbrs.length(); i++)
            if (list_find(work, nbrs.elem[i])) out.push(nbrs.elem[i]);
    };
    take(work.elem[1]);
    LVector cand;
    candidates(cand, list.elem[1]);
    if (list.length() == total) return true;
    // second is accepted only as one of the first two candidates of the starting node.
    if (!(cand.length() >= 1 && cand.elem[1] == second) &&
        !(cand.length() >= 2 && cand.elem[2] == second))
        return false;
    take(second);
    while (list.length() < total) {
        candidates(cand, list.elem[list.length()]);
        if (cand.length() == 0) return false;
        // The first candidate is taken and never undone, so where the nodes branch, a dead end
        // makes the whole call fail.
        take(cand.elem[1]);
    }
    return true;
}

// Steps along a boundary edge: from side s0 at node n it finds another side at n that lies on edge
// e, or 0 if the edge does not go on.
int CoreMesh::next_edge_side(int n, int e, int s0) const {
    if (dim != 2) return 0;
    LVector sides;
    const LVector& cells = nodecells[n];
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        // The side in the slot of n's own corner lies opposite n and does not touch it, so it is
        // left out.
        const int corner = which_node(c, n);
        for (int k = 1; k <= 3; k++)
            if (k != corner && sidix.rows >= c && sidix(c, k) && !list_find(sides, sidix(c, k)))
                sides.push(sidix(c, k));
    }
    for (int i = 1; i <= sides.length(); i++) {
        const int s = sides.elem[i];
        if (s != s0 && sidekind.elem[s] == 2 && sbdid.elem[s] == e) return s;
    }
    return 0;
}

// Finds the one face on which all the nodes lie. Node kinds 1, 2 and 3 mean joint, edge and face,
// and nbdid is the number within that kind; a node of kind 0 rules out any face. At least one face
// node is needed to name the candidate.
int CoreMesh::nodes_face(const LVector& list) const {
    if (!domain || list.length() == 0) return 0;
    int candidate = 0;
    for (int i = 1; i <= list.length(); i++) {
        const int n = list.elem[i];
        if (nodekind.elem[n] == 0) return 0;
        if (nodekind.elem[n] == 3) candidate = nbdid.elem[n];
    }
    if (candidate == 0) return 0;
    // Face lists may hold signed numbers, so the search ignores the sign.
    auto holds = [&](const LVector* faces) { return faces && faces->find_abs(candidate) != 0; };
    for (int i = 1; i <= list.length(); i++) {
        const int n = list.elem[i];
        switch (nodekind.elem[n]) {
        case 3:
            // With face nodes on faces 4 and 6 the later one makes 6 the candidate, and the node
            // on 4 then fails here.
            if (nbdid.elem[n] != candidate) return 0;
            break;
        case 2:
            if (!holds(edge_faces(*domain, nbdid.elem[n]))) return 0;
            break;
        case 1:
            if (!holds(joint_faces(*domain, nbdid.elem[n]))) return 0;
            break;
        }
    }
    return candidate;
}

int CoreMesh::common_face_of_nodes(const LVector& list) const {
    if (!domain || list.length() == 0) return 0;
    for (int i = 1; i <= list.length(); i++) {
        const int kind = nodekind.elem[list.elem[i]];
        if (kind == 0) return 0;
        // One face node settles the candidate, and nodes_face checks the whole list again,
        // including nodes not yet reached here.
        if (kind == 3) return nodes_face(list);
    }
    // Joint and edge nodes only: the first face of the first node that every
    // other node has among its faces.
    auto faces_of = [&](int n) {
        return nodekind.elem[n] == 1 ? joint_faces(*domain, nbdid.elem[n])
                                     : edge_faces(*domain, nbdid.elem[n]);
    };
    const LVector* first = faces_of(list.elem[1]);
    if (!first) return 0;
    for (int k = 1; k <= first->length(); k++) {
        const int f = std::abs(first->elem[k]);
        bool all = f != 0;
        for (int i = 2; i <= list.length() && all; i++) {
            const LVector* other = faces_of(list.elem[i]);
            all = other && other->find_abs(f) != 0;
        }
        if (all) return f;
    }
    return 0;
}

// Finds the face holding side (a, b, d) of cell c. It first tries the faces shared by the regions
// on both sides, then the faces common to the three nodes, cut down to those bordering the cell's
// region. Returns 0 if none is left and -1 if several are.
int CoreMesh::side_face3(int a, int b, int d, int c) const {
    if (!domain || nodekind.elem[a] == 0 || nodekind.elem[b] == 0 || nodekind.elem[d] == 0)
        return 0;
    int s = oriented_face_slot(c, a, b, d);
    // Reversing the nodes gives the opposite sense of the same face.
    if (!s) s = oriented_face_slot(c, d, b, a);
    const int r = cellreg.elem[c];
    const int e = s ? nabor(c, s) : 0;
    if (e > 0 && cellreg.elem[e] != r) {
        const LVector *fr = region_faces(*domain, r), *fe = region_faces(*domain, cellreg.elem[e]);
        int found = 0, count = 0;
        if (fr && fe)
            for (int i = 1; i <= fr->length(); i++) {
                const int f = std::abs(fr->elem[i]);
                // Comparing with found keeps a face listed twice in a row from being counted
                // twice. Two different shared faces, say 4 and 6, make count 2, and the nodes must
                // decide.
                if (fe->find_abs(f) && f != found) found = f, ++count;
            }
        if (count == 1) return found;
    }
    // Candidates from the nodes, cut down node by node.
    LVector cand;
    const int nodes[3] = {a, b, d};
    auto add_all = [&](const LVector* faces) {
        if (faces)
            for (int i = 1; i <= faces->length(); i++)
                cand.add_unique(std::abs(faces->elem[i]));
    };
    for (int n : nodes) {
        const int kind = nodekind.elem[n], id = nbdid.elem[n];
        if (kind == 1) add_all(joint_faces(*domain, id));
        if (kind == 2) add_all(edge_faces(*domain, id));
        if (kind == 3) cand.add_unique(id);
    }
    for (int n : nodes) {
        const int kind = nodekind.elem[n], id = nbdid.elem[n];
        const LVector* faces = kind == 1   ? joint_faces(*domain, id)
                               : kind == 2 ? edge_faces(*domain, id)
                                           : nullptr;
        // Going backwards means that removing entry i does not make the loop skip one it has yet
        // to test.
        for (int i = cand.length(); i >= 1; i--) {
            const int f = cand.elem[i];
            const bool keep = kind == 3 ? f == id : faces && faces->find_abs(f) != 0;
            if (!keep) cand.remove(i);
        }
    }
    for (int i = cand.length(); i >= 1; i--) {
        const Face* face = domain->faces[cand.elem[i]];
        // A face stays only if the cell's region is on its left or right.
        const int left = face ? face->left : 0, right = face ? face->right : 0;
        if (left != r && right != r) cand.remove(i);
    }
    if (cand.length() == 0) return 0;
    if (cand.length() == 1) return cand.elem[1];
    // Several surface faces of one extrusion surface are decided in the
    // surface's own domain; that needs the extruded domain, not built yet.
    fprintf(log_file(), "Ambiguous Common_Face (%d,%d,%d)", a, b, d);
    return -1;
}

// Changes only the cell's own row; nodecells of a and b must be brought into line separately.
// Returns the slot changed, or 0 if a is not in the cell.
int CoreMesh::replace_node(int c, int a, int b) {
    const int k = which_node(c, a);
    if (k) nodix(c, k) = b;
    return k;
}

int CoreMesh::replace_leg(int c, int a, int b) {
    const int k = which_leg(c, a);
    if (k) legix(c, k) = b;
    return k;
}

// Puts b in the very place of a, so the order of the cells around n is kept. A list that does not
// hold a is treated as an error.
void CoreMesh::patch_nodecell(int n, int a, int b) {
    LVector& list = nodecells[n];
    const int k = list_find(list, a);
    if (k)
        list.elem[k] = b;
    else
        pause_quit("Bad Nodecell Patch", 0);
}

// A node of 0 or less means leave that slot alone: (c, 0, 8) changes slot 2 only. The longer forms
// below follow the same rule.
void CoreMesh::set_cell_nodes(int c, int a, int b) {
    if (a > 0) nodix(c, 1) = a;
    if (b > 0) nodix(c, 2) = b;
}

void CoreMesh::set_cell_nodes(int c, int a, int b, int d) {
    set_cell_nodes(c, a, b);
    if (d > 0) nodix(c, 3) = d;
}

void CoreMesh::set_cell_nodes(int c, int a, int b, int d, int e) {
    set_cell_nodes(c, a, b, d);
    if (e > 0) nodix(c, 4) = e;
}

namespace {

// Looks among the first n nodes for one of the same kind and boundary number close to p, and makes
// a new node only if there is none. An n of 0 or above nnodes searches them all. The comparisons
// are strict, so a tolerance of 0 in any coordinate never matches, even for equal values.
int make_kind_node(CoreMesh& m, int kind, const DPoint3& p, int bdid, const DPoint3& tol, int n) {
    if (n == 0 || n > m.nnodes) n = m.nnodes;
    for (int k = 1; k <= n; k++) {
        if (m.nodekind.elem[k] != kind || m.nbdid.elem[k] != bdid) continue;
        const DPoint3& q = m.pos.elem[k];
        if (std::fabs(q.x - p.x) < tol.x && std::fabs(q.y - p.y) < tol.y &&
            std::fabs(q.z - p.z) < tol.z)
            return k;
    }
    const int k = m.new_node(p, 0);
    m.nodekind.elem[k] = uint8_t(kind);
    m.nbdid.elem[k] = bdid;
    return k;
}

} // namespace

int CoreMesh::make_joint_node(const DPoint3& p, int bdid, const DPoint3& tol, int n) {
    return make_kind_node(*this, 1, p, bdid, tol, n);
}
int CoreMesh::make_edge_node(const DPoint3& p, int bdid, const DPoint3& tol, int n) {
    return make_kind_node(*this, 2, p, bdid, tol, n);
}
int CoreMesh::make_face_node(const DPoint3& p, int bdid, const DPoint3& tol, int n) {
    return make_kind_node(*this, 3, p, bdid, tol, n);
}

// Each node stores the other, after the table has been grown to cover all nodes. An earlier
// partner keeps its old entry: after pairs (3,5) and (3,7), node 5 still points to 3.
void CoreMesh::set_image_pair(int a, int b) {
    if (nodeimage.length() < nnodes) {
        nodeimage.name = "nodeimage";
        nodeimage.resize(nnodes, nodecap);
        keepnodeimage = 1;
    }
    nodeimage.elem[a] = b;
    nodeimage.elem[b] = a;
}

// Both entries must agree, which rejects such a one-sided leftover.
bool CoreMesh::are_images(int a, int b) const {
    return keepnodeimage && a >= 1 && b >= 1 && a <= nodeimage.length() &&
           b <= nodeimage.length() && nodeimage.elem[a] == b && nodeimage.elem[b] == a;
}

void CoreMesh::mesh_bounds() {
    // The box starts inside out so that the first node counted sets both corners. If no node has
    // the low flag bit set, it stays that way.
    bounds[0] = {1e300, 1e300, 1e300};
    bounds[1] = {-1e300, -1e300, -1e300};
    for (int n = 1; n <= nnodes; n++) {
        if (!(nodeflags.elem[n] & 1)) continue;
        const DPoint3& p = pos.elem[n];
        bounds[0] = {std::fmin(bounds[0].x, p.x), std::fmin(bounds[0].y, p.y),
                     std::fmin(bounds[0].z, p.z)};
        bounds[1] = {std::fmax(bounds[1].x, p.x), std::fmax(bounds[1].y, p.y),
                     std::fmax(bounds[1].z, p.z)};
    }
}

// Merges node b into a, which keeps its number. Cells holding both nodes collapse: they come back
// in common and are taken out of the node lists, but are not deleted here. A caller that already
// has the joined cell list can pass it in cells; an empty one is built.
int CoreMesh::merge_nodes(int a, int b, LVector& cells, LVector& common) {
    TRACE_FN_HINT("CoreMesh::merge_nodes", owner_thread);
    if (cells.length() == 0) {
        cells.copy(nodecells[a]);
        cells.merge(nodecells[b]);
    }
    common_cells(common, a, b);
    for (int i = 1; i <= common.length(); i++)
        cells.remove_value(common.elem[i]);
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        for (int k = 1; k <= vertices; k++) {
            int& n = nodix(c, k);
            // Surviving cells take a in place of b, and their other nodes forget the collapsed
            // cells.
            if (n == b)
                n = a;
            else if (n > 0)
                for (int j = 1; j <= common.length(); j++)
                    nodecells[n].remove_value(common.elem[j]);
        }
    }
    nodecells[a].copy(cells);
    if (dim == 2)
        naborize2(a);
    else if (dim == 3)
        naborize3(a);
    // b is deleted once, however many cells the collapsed leg had.
    delete_node(b);
    return a;
}

// Turns the side shared by cells a and c, at slot b of a and slot d of c. Cells (1,2,3) and
// (4,3,2) with shared side 2-3 become (1,2,4) and (4,3,1), joined along 1-4. No node or cell is
// made or removed.
void CoreMesh::swap_side2(int a, int b, int c, int d) {
    TRACE_FN_HINT("CoreMesh::swap_side2", owner_thread);
    // All old nodes and neighbours are read first, because the writes below overwrite the very
    // slots they come from.
    const int h = nodix(a, b), g = nodix(c, d);
    const int x = nodix(a, next3(b)), y = nodix(a, prev3(b));
    const int m = nabor(a, next3(b)), l = nabor(c, next3(d));
    nodix(a, prev3(b)) = g;
    nodix(c, prev3(d)) = h;
    nabor(a, b) = l;
    nabor(a, next3(b)) = c;
    nabor(c, d) = m;
    nabor(c, next3(d)) = a;
    // The outer neighbours m and l change owner, so their links back must change too.
    dbfix(m, a, c);
    dbfix(l, c, a);
    nodecells[y].remove_value(a);
    nodecells[x].remove_value(c);
    new_nodecell(h, c);
    new_nodecell(g, a);
}

// Removes p, which must have exactly two cells, by stretching a over e. With e = (p, r, g) and a =
// (p, g, q), a becomes (r, g, q). The list must run from e to a around p, the order
// order_nodecells gives, since the slots of g are derived from it.
void CoreMesh::merge_pair2(int p) {
    TRACE_FN_HINT("CoreMesh::merge_pair2", owner_thread);
    const LVector& list = nodecells[p];
    if (list.length() != 2) return;
    const int e = list.elem[1], a = list.elem[2];
    const int L = which_node(a, p), M = which_node(e, p);
    const int g = nodix(a, next3(L)), q = nodix(a, prev3(L));
    const int r = nodix(e, next3(M));
    const int Lq = prev3(L), Lg = next3(L); // slots of q and g in a
    const int Mg = prev3(M);                // slot of g in e
    merge_prepare2(a, 0, 0, e);
    nodix(a, L) = r;
    patch_nodecell(r, e, a);
    remove_nodecell(g, e);
    // e's neighbour opposite p is across (r, g).
    const int across = nabor(e, M);
    nabor(a, Lq) = across;
    dbfix(across, e, a);
    if (validsides) {
        // The sides p-r and p-g vanish. Side r-g moves from e to a, and the old side q-p keeps its
        // number as q-r.
        delete_side(sidix(e, Mg));
        delete_side(sidix(a, Lq));
        const int s = sidix(e, M);
        sidix(a, Lq) = s;
        fix_sidecell(s, e, a);
        CoreRefine::fix_bflag2(*this, a);
        const int bs = sidix(a, Lg);
        if ((cellflags.elem[a] & mesh_flag::curved) && bs >= 1 && bs <= bulge.length()) {
            const DPoint3 &P = pos.elem[p], &R = pos.elem[r], &Q = pos.elem[q];
            // The bulge is set so that the middle of q-r falls on p: R = (0,0), Q = (2,0) and P =
            // (1,0.1) give (0,0.1).
            bulge.elem[bs] = {P.x - (R.x + Q.x) / 2, P.y - (R.y + Q.y) / 2, P.z - (R.z + Q.z) / 2};
        }
        if (validsiderefs && bs >= 1 && bs <= srefnode.length() && srefnode.elem[bs] == p)
            srefnode.elem[bs] = r;
    }
    // This call takes p and e as arguments, so it comes before both are deleted.
    merge_values2(p, a, next3(L), 0, 0, 0, e);
    delete_cell(e);
    delete_node(p);
}

// Tests whether P4 lies within the triangle, which must run counterclockwise about the normal in
// plane[0..2]. Being outside a side by more than the tolerance T gives false; a point on a side
// passes when T is 0 or more.
bool CoreMesh::cut_test(const DPoint3& P1, const DPoint3& P2, const DPoint3& P3, const DPoint3& P4,
                        const double* plane, double t) {
    const double T = t * t * plane[4];
    const DPoint3* P[3] = {&P1, &P2, &P3};
    for (int i = 0; i < 3; i++) {
        const DPoint3 &A = *P[i], &B = *P[(i + 1) % 3];
        const double ux = P4.x - A.x, uy = P4.y - A.y, uz = P4.z - A.z;
        const double vx = B.x - A.x, vy = B.y - A.y, vz = B.z - A.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        // With normal (0,0,1) and a side from (0,0) to (1,0), the point (0.2,0.3) gives -0.3 and
        // passes, while (0.2,-0.3) gives 0.3 and fails if T is smaller.
        if (plane[0] * cx + plane[1] * cy + plane[2] * cz > T) return false;
    }
    return true;
}
