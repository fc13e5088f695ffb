// Three-dimensional splits and merges: the ring of tetrahedra around a leg,
// its split at the leg's midpoint, conforming bisection, node insertion and
// the merge of the cell pairs around a split node.
#include "refine/CoreRefine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

// Local leg joining local nodes i and j (1..4), 0 for i == j.
const int8_t leg_between[5][5] = {
    {0, 0, 0, 0, 0}, {0, 0, 3, 2, 4}, {0, 3, 0, 1, 5}, {0, 2, 1, 0, 6}, {0, 4, 5, 6, 0}};

// One ring cell as the split sees it: its local slots of the leg's ends and of
// the third nodes of its left and right faces, and its old legs by node pair.
struct RingCell {
    // v is the old cell, which stays at e1 and takes the new node in place of e2; w is the new
    // cell that takes over the e2 end.
    int v = 0, w = 0;
    int j1 = 0, j2 = 0, lf = 0, rf = 0;
    int XL = 0, XR = 0; // third nodes of the left and right face
    int legs[5][5] = {};
};

// The two faces of a cell at its leg from slot j1 to slot j2: the left one
// meets j1 then j2 in its own order, the right one j2 then j1.
void leg_faces(int j1, int j2, int& left, int& right) {
    for (int f = 1; f <= 4; f++) {
        // Face f lies opposite node f, so skipping j1 and j2 leaves the two faces that hold both
        // ends. Consistently ordered faces run through a shared leg in opposite directions, so one
        // goes to left and the other to right.
        if (f == j1 || f == j2) continue;
        int p1 = -1, p2 = -1;
        for (int q = 0; q < 3; q++) {
            if (tet_face_nodes[f][q] == j1) p1 = q;
            if (tet_face_nodes[f][q] == j2) p2 = q;
        }
        (p2 == (p1 + 1) % 3 ? left : right) = f;
    }
}

// The slot (1..4) of node n in a tetrahedron's node row, 0 when absent.
int node_slot(const int32_t* row, int n) {
    return row[0] == n ? 1 : row[1] == n ? 2 : row[2] == n ? 3 : row[3] == n ? 4 : 0;
}

// Raises text with "%s" replaced by the positions of the leg p-q.
[[noreturn]] void leg_error(const CoreMesh& m, const char* text, int p, int q) {
    const DPoint3 &P = m.pos.elem[p], &Q = m.pos.elem[q];
    char leg[160], message[320];
    snprintf(leg, sizeof leg, "(%g,%g,%g)-(%g,%g,%g)", P.x, P.y, P.z, Q.x, Q.y, Q.z);
    // The text itself serves as the format, so it must hold exactly one %s and no other
    // conversion. Both buffers are bounded, and a longer message is cut.
    snprintf(message, sizeof message, text, leg);
    Exec_Error(message);
}

} // namespace

namespace CoreRefine {

// Orders the cells around the leg e1-e2 by stepping from left neighbour to left neighbour. Returns
// 1 for a closed ring and 0 for one open chain; both are usable. A negative result means no ring:
// -1 without common cells or with a cell that lacks an end, 1 - norights for several chains, -2
// when a chain stops early and no start remains. The entry's lists are overwritten even then.
int gather_ring(CoreMesh& m, int e1, int e2, SplitStackEntry& entry) {
    LVector& cells = entry.lcells;
    entry.kcells.resize(0, entry.kcells.capacity());
    entry.llegs.resize(0, entry.llegs.capacity());
    entry.leftnab.resize(0, entry.leftnab.capacity());
    entry.rightnab.resize(0, entry.rightnab.capacity());
    const int n = m.common_cells(cells, e1, e2);
    if (n == 0) return -1;
    // Six tables of n + 1 entries: on the stack for the usual ring, else on the heap.
    constexpr int tables = 6, inline_ring = 31;
    int inline_store[tables * (inline_ring + 1)];
    std::vector<int> heap_store;
    int* store = inline_store;
    if (n > inline_ring) {
        heap_store.resize(size_t(tables) * size_t(n + 1));
        store = heap_store.data();
    }
    std::fill(store, store + size_t(tables) * size_t(n + 1), 0);
    // The positions in these tables count from 1 like the cell list, which is why each has n + 1
    // entries and a position of 0 can mean no ring cell on that side. Only noright is filled from
    // index 0.
    int *leg = store, *left = leg + n + 1, *right = left + n + 1, *leftpos = right + n + 1,
        *rightpos = leftpos + n + 1, *noright = rightpos + n + 1;
    int norights = 0;
    for (int i = 1; i <= n; i++) {
        const int c = cells.elem[i];
        const int j1 = m.which_node(c, e1), j2 = m.which_node(c, e2);
        if (j1 == 0 || j2 == 0) return -1;
        leg[size_t(i)] = leg_between[j1][j2];
        leg_faces(j1, j2, left[size_t(i)], right[size_t(i)]);
        leftpos[size_t(i)] = cells.find(m.nabor(c, left[size_t(i)]));
        rightpos[size_t(i)] = cells.find(m.nabor(c, right[size_t(i)]));
        if (m.nabor(c, left[size_t(i)]) <= 0) leftpos[size_t(i)] = 0;
        if (m.nabor(c, right[size_t(i)]) <= 0) rightpos[size_t(i)] = 0;
        // A cell without a right neighbour in the ring begins an open chain. With no such cell the
        // ring is closed and the walk may start anywhere, so it takes the first cell.
        if (rightpos[size_t(i)] == 0) noright[norights++] = i;
    }
    int next = 0;
    int at = norights == 0 ? 1 : noright[next++];
    for (int step = 1; step <= n; step++) {
        // The chain ran out before all n cells were placed. A zero separates it from the next one:
        // with chains c1,c2 and c3, kcells becomes c1,c2,0,c3 and the result is 1 - 2 = -1.
        // split_cell3 raises an error on such a zero.
        if (at == 0) {
            entry.kcells.push(0);
            entry.llegs.push(0);
            entry.leftnab.push(0);
            entry.rightnab.push(0);
            if (next >= norights) return -2;
            at = noright[next++];
        }
        entry.kcells.push(cells.elem[at]);
        entry.llegs.push(leg[size_t(at)]);
        entry.leftnab.push(left[size_t(at)]);
        entry.rightnab.push(right[size_t(at)]);
        at = leftpos[size_t(at)];
    }
    return 1 - norights;
}

// Gives the same kind of answer as gather_ring for the regular cases, but reads the cell lists of
// both ends and follows the neighbour links directly. Any irregularity, such as lists that
// disagree, one-sided links or several chains, hands the whole job to gather_ring, which fills the
// entry afresh. The entry's four ring lists are therefore written only after all checks have
// passed.
int gather_ring_linked(CoreMesh& m, int e1, int e2, SplitStackEntry& entry) {
    if (e1 <= 0 || e2 <= 0 || e1 == e2 || m.vertices != 4) return gather_ring(m, e1, e2, entry);
    // The leg's cells: those of e1's list whose nodes hold e2 and which e2's
    // list holds, in e1's order.
    LVector& cells = entry.lcells;
    cells.resize(0, cells.capacity());
    const LVector &la = m.nodecells[e1], &lb = m.nodecells[e2];
    for (int i = 1; i <= la.length(); i++) {
        const int c = la.elem[i];
        if (c <= 0) return gather_ring(m, e1, e2, entry);
        const int32_t* r = m.nodix.row(c);
        if ((r[0] == e2) | (r[1] == e2) | (r[2] == e2) | (r[3] == e2)) {
            if (!lb.find(c)) return gather_ring(m, e1, e2, entry);
            cells.push(c);
        }
    }
    const int n = cells.length();
    if (n == 0) return gather_ring(m, e1, e2, entry);
    // The walk fills steps lo..hi around the first cell at mid: its left
    // neighbours upward, its right ones downward.
    struct Step {
        int c, leg, left, right;
    };
    constexpr int inline_ring = 31;
    // With the first cell at mid = n, at most n - 1 further steps go either way, so the indices
    // stay within 1 to 2n - 1. For n = 31 that is 1 to 61 in a table of 63.
    Step inline_steps[2 * inline_ring + 1];
    std::vector<Step> heap_steps;
    Step* steps = inline_steps;
    if (n > inline_ring) {
        heap_steps.resize(size_t(2 * n + 1));
        steps = heap_steps.data();
    }
    auto visit = [&](int c, Step& s) {
        const int32_t* r = m.nodix.row(c);
        const int j1 = node_slot(r, e1), j2 = node_slot(r, e2);
        if (j1 == 0 || j2 == 0) return false;
        s.c = c;
        s.left = s.right = 0;
        s.leg = leg_between[j1][j2];
        leg_faces(j1, j2, s.left, s.right);
        return true;
    };
    auto in_ring = [&](int c) { return c > 0 && cells.find(c) != 0; };
    const int mid = n;
    int lo = mid, hi = mid;
    if (!visit(cells.elem[1], steps[mid])) return gather_ring(m, e1, e2, entry);
    bool closed = false;
    for (;;) {
        const int next = m.nabor(steps[hi].c, steps[hi].left);
        if (next == steps[mid].c) {
            closed = true;
            break;
        }
        if (!in_ring(next)) break;
        // The length test stops a walk whose left links loop back to a cell other than the first,
        // which would otherwise never end. It comes before the increment, so hi stays inside the
        // table.
        if (hi - lo + 1 >= n || !visit(next, steps[++hi])) return gather_ring(m, e1, e2, entry);
    }
    if (closed) {
        // Every cell's right neighbour is a ring cell: the ring starts at the first.
        for (int k = lo; k <= hi; k++)
            if (!in_ring(m.nabor(steps[k].c, steps[k].right))) return gather_ring(m, e1, e2, entry);
    } else {
        for (;;) {
            const int next = m.nabor(steps[lo].c, steps[lo].right);
            if (!in_ring(next)) break;
            if (hi - lo + 1 >= n || !visit(next, steps[--lo])) return gather_ring(m, e1, e2, entry);
        }
        // One chain: only its first cell lacks a right neighbour in the ring,
        // and the left neighbours lead from it through every cell.
        for (int k = lo; k < mid; k++)
            if (m.nabor(steps[k].c, steps[k].left) != steps[k + 1].c)
                return gather_ring(m, e1, e2, entry);
        for (int k = mid + 1; k <= hi; k++)
            if (!in_ring(m.nabor(steps[k].c, steps[k].right))) return gather_ring(m, e1, e2, entry);
    }
    // A closed ring or a single chain can be sound in itself and still miss cells of the leg, as
    // when the leg joins two separate groups. Only a walk that met all n cells is accepted.
    if (hi - lo + 1 != n) return gather_ring(m, e1, e2, entry);
    entry.kcells.resize(0, entry.kcells.capacity());
    entry.llegs.resize(0, entry.llegs.capacity());
    entry.leftnab.resize(0, entry.leftnab.capacity());
    entry.rightnab.resize(0, entry.rightnab.capacity());
    for (int k = lo; k <= hi; k++) {
        entry.kcells.push(steps[k].c);
        entry.llegs.push(steps[k].leg);
        entry.leftnab.push(steps[k].left);
        entry.rightnab.push(steps[k].right);
    }
    return closed ? 1 : 0;
}

// Splits the leg for the ring that gather_ring left in entry, and returns the new node. Each old
// cell v keeps e1 and is paired with a new cell w at e2; the new cells end up in entry.lcells in
// ring order. The ring must have no gaps. Without images, a negative neighbour across a face at
// the leg raises an error before the mesh is changed.
int split_cell3(CoreMesh& m, int e1, int e2, SplitStackEntry& entry, bool images) {
    TRACE_FN_HINT("CoreRefine::split_cell3", m.owner_thread);
    const LVector& K = entry.kcells;
    const int count = K.length();
    std::vector<RingCell> ring(size_t(count) + 2);
    bool closed = true;
    for (int k = 1; k <= count; k++) {
        RingCell& r = ring[size_t(k)];
        r.v = K.elem[k];
        if (r.v <= 0) Exec_Error("The ring of a split leg has a gap");
        r.j1 = m.which_node(r.v, e1);
        r.j2 = m.which_node(r.v, e2);
        r.lf = entry.leftnab.elem[k];
        r.rf = entry.rightnab.elem[k];
        // A face lies opposite the node of its own number, so the third node of the left face is
        // the node opposite the right face, and the other way round.
        r.XL = m.nodix(r.v, r.rf);
        r.XR = m.nodix(r.v, r.lf);
        if (!images && (m.nabor(r.v, r.lf) < 0 || m.nabor(r.v, r.rf) < 0))
            Exec_Error("Splitting a leg on a periodic face of a three-dimensional mesh is "
                       "available only in refinement, which splits its image too");
        if (m.validlegs)
            for (int a = 1; a <= 4; a++)
                for (int b = 1; b <= 4; b++)
                    if (a != b) r.legs[a][b] = m.legix(r.v, leg_between[a][b]);
    }
    // In an open chain the first cell has no right neighbour in the ring, so its right neighbour
    // can be the last cell only when the ring closes. A chain of two cells therefore stays open
    // although the cells touch.
    closed = m.nabor(ring[1].v, ring[1].rf) == ring[size_t(count)].v && count > 1;
    if (count == 1) closed = false;
    entry.lcells.resize(count, count);
    m.push_cells(m.contexts, K);

    const int v1 = ring[1].v;
    const DPoint3 &P = m.pos.elem[e1], &Q = m.pos.elem[e2];
    const int n =
        m.new_node({(P.x + Q.x) / 2, (P.y + Q.y) / 2, (P.z + Q.z) / 2}, m.cellreg.elem[v1]);
    if (m.keepscale && m.nodescale.length() >= m.nnodes)
        m.nodescale.elem[n] = (m.nodescale.elem[e1] + m.nodescale.elem[e2]) / 2;

    const bool legs = m.validlegs && m.validsides;
    const bool bulges = m.curved && m.bulge.length() > 0;
    int L = 0, L2 = 0;
    DPoint3 Lbulge = {0, 0, 0};
    if (m.validlegs) {
        L = m.legix(v1, entry.llegs.elem[1]);
        // L lives on as the half e1-n and L2 becomes the half n-e2. The half and the new node
        // inherit the kind and boundary number of L.
        L2 = m.new_leg(0, 0);
        m.legkind.elem[L2] = m.legkind.elem[L];
        m.lbdid.elem[L2] = m.lbdid.elem[L];
        m.nodekind.elem[n] = m.legkind.elem[L];
        m.nbdid.elem[n] = m.lbdid.elem[L];
        if (m.domain) {
            const int f1 = m.side_face(e1, e2), f2 = m.side_face(e1, n);
            if (f1 > 0 && f1 != f2) {
                FILE* f = m.log_file();
                fprintf(f, "Split node %d between nodes (%d,%d) Faces (%d,%d)\n", n, e1, e2, f1,
                        f2);
                m.print_node(f, n);
                m.print_node_list(f, {e1, e2});
                m.print_leg_header(f);
                m.print_leg(f, L);
                m.print_leg(f, L2);
                Exec_Error("FACE NODE DISAGREES WITH LEG KIND");
            }
        }
        // A bulge is the offset of a leg's middle from the middle of its chord, so the new node
        // moves by the full bulge. Each half keeps a quarter: on a parabola the point at a quarter
        // of the leg is offset by 3/4 of the bulge, the chord of the half by 1/2, which leaves
        // 1/4.
        if ((m.legflags.elem[L] & mesh_flag::warped) && bulges && L2 <= m.bulge.length()) {
            Lbulge = m.bulge.elem[L];
            DPoint3& at = m.pos.elem[n];
            at = {at.x + Lbulge.x, at.y + Lbulge.y, at.z + Lbulge.z};
            const DPoint3 quarter = {Lbulge.x * 0.25, Lbulge.y * 0.25, Lbulge.z * 0.25};
            m.bulge.elem[L] = quarter;
            m.bulge.elem[L2] = quarter;
            m.legflags.elem[L2] |= mesh_flag::warped;
        }
        // The reference node gives a leg its direction, and both halves must run the way the whole
        // leg did. From e1, the halves start at e1 and n; from e2, they start at n and e2.
        if (m.validlegrefs && L2 <= m.lrefnode.length()) {
            if (m.lrefnode.elem[L] == e1)
                m.lrefnode.elem[L2] = n;
            else {
                m.lrefnode.elem[L] = n;
                m.lrefnode.elem[L2] = e2;
            }
        }
    }

    // The ring nodes: j = k the left face of cell k, j = 0 the right face of
    // the first cell of an open chain.  New leg n-X_j and the e2 half of the
    // face cut along it.
    std::vector<int> X(size_t(count) + 1), NL(size_t(count) + 1), H(size_t(count) + 1),
        S(size_t(count) + 1);
    // A closed ring has as many faces at the leg as cells, an open chain one more. An open chain
    // of three cells thus runs j from 0 to 3 and gets four new legs and four half faces. The old
    // side stays with the e1 half.
    for (int j = closed ? 1 : 0; j <= count; j++) {
        const RingCell& r = ring[size_t(j == 0 ? 1 : j)];
        X[size_t(j)] = j == 0 ? r.XR : r.XL;
        if (!legs) continue;
        S[size_t(j)] = m.sidix(r.v, j == 0 ? r.rf : r.lf);
        const int s = S[size_t(j)];
        const int l = m.new_leg(0, 0);
        NL[size_t(j)] = l;
        if (m.validlegrefs && l <= m.lrefnode.length()) m.lrefnode.elem[l] = n;
        const int h = m.new_side(0, 0);
        H[size_t(j)] = h;
        m.sidekind.elem[h] = m.sidekind.elem[s];
        m.sbdid.elem[h] = m.sbdid.elem[s];
        m.sideflags.elem[h] = m.sideflags.elem[s];
        if ((m.sideflags.elem[s] & mesh_flag::warped) && bulges && l <= m.bulge.length()) {
            const Face* face =
                m.domain && m.sbdid.elem[s] > 0 ? m.domain->faces[m.sbdid.elem[s]] : nullptr;
            const bool flat = face && !face->curve;
            if (!flat) {
                const int jx = m.which_node(r.v, X[size_t(j)]);
                const int la = r.legs[jx][r.j1], lb = r.legs[jx][r.j2];
                const DPoint3 &A = m.bulge.elem[la], &B = m.bulge.elem[lb];
                // This is the middle of n-X on the quadratic surface through the face's three
                // legs. At weights 1/4, 1/4, 1/2 the surface is offset by A/2 + B/2 + Lbulge/4,
                // while the chord already carries Lbulge/2 from the shifted node n, which leaves
                // minus a quarter of Lbulge. A leg that is not warped contributes zero.
                m.bulge.elem[l] = {(A.x + B.x) / 2 - 0.25 * Lbulge.x,
                                   (A.y + B.y) / 2 - 0.25 * Lbulge.y,
                                   (A.z + B.z) / 2 - 0.25 * Lbulge.z};
                m.legflags.elem[l] |= mesh_flag::warped;
            }
        }
    }
    auto left_node = [&](int k) { return k; };
    // The right face of cell k is the left face of cell k - 1, so both cells find the same new leg
    // and half face. For the first cell this is face count in a closed ring and face 0 in an open
    // chain.
    auto right_node = [&](int k) { return k > 1 ? k - 1 : closed ? count : 0; };

    const uint16_t carried = mesh_flag::boundary | mesh_flag::curved | 0x80 | mesh_flag::jump_cell;
    // All new cells are made before any is linked, because the loop below needs the new cells of
    // both ring neighbours, including ones further on.
    for (int k = 1; k <= count; k++) {
        RingCell& r = ring[size_t(k)];
        r.w = m.new_cell(m.cellreg.elem[r.v]);
        m.cellmat.elem[r.w] = m.cellmat.elem[r.v];
        m.cellflags.elem[r.w] |= m.cellflags.elem[r.v] & carried;
        entry.lcells.elem[k] = r.w;
    }
    const bool tags = m.keeptags && m.sbdid_tags.rows >= m.ncells;
    for (int k = 1; k <= count; k++) {
        RingCell& r = ring[size_t(k)];
        const int v = r.v, w = r.w;
        // w = v with e1 replaced by n, reordered to (e2, n, X, Y) evenly.
        int order[4] = {r.j2, r.j1, 0, 0}, o = 2;
        for (int q = 1; q <= 4; q++)
            if (q != r.j1 && q != r.j2) order[o++] = q;
        // An odd number of inversions would turn the cell inside out, so the last two nodes are
        // then exchanged. With e1 in slot 1 and e2 in slot 2 the order 2,1,3,4 has one inversion
        // and becomes 2,1,4,3, which makes w the nodes (e2, n, node 4, node 3) of v.
        int inversions = 0;
        for (int a = 0; a < 4; a++)
            for (int b = a + 1; b < 4; b++)
                if (order[a] > order[b]) ++inversions;
        if (inversions & 1) std::swap(order[2], order[3]);
        for (int q = 0; q < 4; q++)
            m.nodix(w, q + 1) = q == 1 ? n : m.nodix(v, order[q]);
        const int wXL = m.which_node(w, r.XL), wXR = m.which_node(w, r.XR);
        if (m.nodix(w, 1) != e2 || wXL < 3 || wXR < 3) Exec_Error("SPLIT_CELL3 ROTATION ERROR");
        // Must follow the copy above, which still reads e2 from this slot of v.
        m.nodix(v, r.j2) = n;

        // The face of v opposite e1 belongs to the e2 half, so its neighbour passes to w, and the
        // neighbour's back link is turned from v to w. The freed face of v and face 1 of w become
        // the cut between the two. merge_pairs3 relies on this layout of w: e2 in slot 1, n in
        // slot 2, the outer neighbour across face 2.
        const int outer = m.nabor(v, r.j1);
        m.nabor(v, r.j1) = w;
        m.nabor(w, 1) = v;
        m.nabor(w, 2) = outer;
        m.dbfix(outer, v, w);
        const int kl = k < count ? k + 1 : closed ? 1 : 0;
        const int kr = k > 1 ? k - 1 : closed ? count : 0;
        // Across its left and right faces w meets the new cells of the ring neighbours, just as v
        // goes on meeting the old ones. At the ends of an open chain w takes over whatever v has
        // there.
        m.nabor(w, wXR) = kl ? ring[size_t(kl)].w : m.nabor(v, r.lf);
        m.nabor(w, wXL) = kr ? ring[size_t(kr)].w : m.nabor(v, r.rf);
        m.new_nodecell(r.XL, w);
        m.new_nodecell(r.XR, w);
        m.new_nodecell(n, v);
        m.new_nodecell(n, w);
        // v no longer touches e2, so its place in that node's list goes to w. The list of e1 needs
        // no change.
        m.patch_nodecell(e2, v, w);
        if (tags) {
            m.sbdid_tags(w, 1) = 0;
            m.sbdid_tags(w, 2) = m.sbdid_tags(v, r.j1);
            m.sbdid_tags(w, wXR) = m.sbdid_tags(v, r.lf);
            m.sbdid_tags(w, wXL) = m.sbdid_tags(v, r.rf);
            m.sbdid_tags(v, r.j1) = 0;
        }
        if (legs) {
            const int fo = m.sidix(v, r.j1);
            const int fi = m.new_side(v, w);
            m.sidix(w, 2) = fo;
            m.fix_sidecell(fo, v, w);
            m.sidix(v, r.j1) = fi;
            m.sidix(w, 1) = fi;
            const int hl = H[size_t(left_node(k))], hr = H[size_t(right_node(k))];
            m.sidix(w, wXR) = hl;
            m.sidix(w, wXL) = hr;
            m.add_sidecell(hl, w);
            m.add_sidecell(hr, w);
            // Legs of v: n joins XL and XR where e2 did; w takes the old ones.
            const int jl = m.which_node(v, r.XL), jr = m.which_node(v, r.XR);
            const int nl = NL[size_t(left_node(k))], nr = NL[size_t(right_node(k))];
            m.legix(v, leg_between[r.j2][jl]) = nl;
            m.legix(v, leg_between[r.j2][jr]) = nr;
            m.add_legcell(nl, v);
            m.add_legcell(nr, v);
            // The old legs come from the copy made before the split, since the slots of v have
            // just been overwritten with the legs to n. The two legs at e2 move from v to w, while
            // the leg opposite the split one now belongs to both cells.
            const int oldL = r.legs[r.j2][jl], oldR = r.legs[r.j2][jr], xy = r.legs[jl][jr];
            m.legix(w, leg_between[1][2]) = L2;
            m.legix(w, leg_between[1][wXL]) = oldL;
            m.legix(w, leg_between[1][wXR]) = oldR;
            m.legix(w, leg_between[wXL][wXR]) = xy;
            m.legix(w, leg_between[2][wXL]) = nl;
            m.legix(w, leg_between[2][wXR]) = nr;
            m.fix_legcell(oldL, v, w);
            m.fix_legcell(oldR, v, w);
            m.add_legcell(xy, w);
            m.add_legcell(nl, w);
            m.add_legcell(nr, w);
            m.add_legcell(L2, w);
        }
    }
    for (int k = 1; k <= count; k++) {
        fix_bflag3(m, ring[size_t(k)].v);
        fix_bflag3(m, ring[size_t(k)].w);
    }
    for (int k = 1; k <= count; k++) {
        const RingCell& r = ring[size_t(k)];
        const int v = r.v, w = r.w;
        const int jl = m.which_node(v, r.XL), jr = m.which_node(v, r.XR);
        const int wXL = m.which_node(w, r.XL), wXR = m.which_node(w, r.XR);
        // Bits 0 to 3 stand for nodes, 4 to 7 for faces and 8 to 13 for legs. With e1 in slot 1
        // and e2 in slot 2, the replaced node sets bit 1 and the halved leg, number 3, sets bit
        // 10. The cut face is marked in v alone.
        const int vmask = 1 << (r.j2 - 1) | 1 << (leg_between[r.j1][r.j2] + 7) |
                          1 << (leg_between[r.j2][jl] + 7) | 1 << (leg_between[r.j2][jr] + 7) |
                          1 << (r.j1 + 3) | 1 << (r.lf + 3) | 1 << (r.rf + 3) | 0x4000;
        const int wmask = 1 << (leg_between[1][2] + 7) | 1 << (wXL + 3) | 1 << (wXR + 3) | 0x4000;
        m.fix_split3(v, r.j1, r.j2, vmask, w, wmask, k);
    }
    return n;
}

// Returns 0 without splitting when the leg has no single ring or chain of cells; otherwise returns
// the new node.
int split_leg3(CoreMesh& m, int a, int b, SplitStackEntry& entry, bool images) {
    if (gather_ring(m, a, b, entry) < 0) return 0;
    return split_cell3(m, a, b, entry, images);
}

// Repeats the split just recorded on its periodic images. Each image split opens a record of its
// own, is matched, and is then followed to further images by recursion, since an image leg can lie
// on other periodic faces too. Depths 1 to 4 do work; only depth 1 judges the outcome, once all
// images have been tried.
void subdivide_image3(CoreMesh& m, int depth) {
    TRACE_FN_HINT("CoreRefine::subdivide_image3", m.owner_thread);
    // The list is copied because the loop still reads it while push_front and the recursion change
    // the record.
    const FixList own = m.splitrec.lists[0];
    if (own.count == 0 || depth > 4) return;
    const int p = own.nodes[0], q = own.nodes[1];
    if (depth == 1 && own.count == 2) {
        // A leg on the axis of a rotation is its own image: its ring held both
        // periodic faces, so the split made the halves on both sides, which
        // link among themselves (each face finds only the kept end's image).
        bool axis = true;
        for (int i = 1; i <= 2 && axis; i++) {
            const FixEntry& f = own.entries[i];
            int pi = 0, qi = 0, map = 0;
            axis = !m.find_split_image(p, q, f.cell1, f.side1, pi, qi, map) &&
                   ((pi == p && qi == 0) || (qi == q && pi == 0));
        }
        if (axis) {
            m.link_axis_images();
            if (!m.split_images_matched()) Exec_Error("Unmatchable Split Image");
            return;
        }
    }
    int split = 0;
    for (int i = 1; i <= own.count; i++) {
        const FixEntry& f = own.entries[i];
        int pi = 0, qi = 0, map = 0;
        // Not found once an earlier pair's image split took the leg.
        if (!m.find_split_image(p, q, f.cell1, f.side1, pi, qi, map)) continue;
        SplitLevel level(m, 0);
        m.splitrec.push_front();
        if (split_leg3(m, pi, qi, level.entry, true) == 0) {
            leg_error(m, "The periodic image %s of a split leg has no ring of cells", pi, qi);
        }
        m.match_split_images();
        subdivide_image3(m, depth + 1);
        ++split;
    }
    // At a deeper level it is normal to find nothing left to split, because the image there may be
    // the leg the recursion came from. At the first level it is an error.
    if (depth > 1) return;
    if (split == 0) {
        leg_error(m, "The periodic image of the split leg %s was not found", p, q);
    }
    if (!m.split_images_matched()) Exec_Error("Unmatchable Split Image");
}

// Replaces cell c by four cells around p, which must lie inside c. With c = (A,B,C,D), c itself
// becomes (A,B,C,p) and keeps its neighbour across face 4. Each new cell is c with one of A, B, C
// replaced by p, with its nodes listed in an even reordering so that the orientation stays.
void insert_node3(CoreMesh& m, int c, int p) {
    TRACE_FN_HINT("CoreRefine::insert_node3", m.owner_thread);
    const int A = m.nodix(c, 1), B = m.nodix(c, 2), C = m.nodix(c, 3), D = m.nodix(c, 4);
    // Saved now because the pairing loop at the end overwrites these three links of c.
    const int n1 = m.nabor(c, 1), n2 = m.nabor(c, 2), n3 = m.nabor(c, 3);
    m.nodecells[p].resize(0, m.nodecells[p].capacity());
    const int region = m.cellreg.elem[c];
    const int t[4] = {c, m.new_tetrahedron(B, D, C, p, region),
                      m.new_tetrahedron(C, D, A, p, region), m.new_tetrahedron(A, D, B, p, region)};
    for (int i = 1; i < 4; i++)
        m.cellmat.elem[t[i]] = m.cellmat.elem[c];
    m.nodix(c, 4) = p;
    m.remove_nodecell(D, c);
    m.new_nodecell(p, c);
    // Old neighbours across faces 1, 2, 3 face the new cells across their face 4.
    m.nabor(t[1], 4) = n1;
    m.nabor(t[2], 4) = n2;
    m.nabor(t[3], 4) = n3;
    m.dbfix(n1, c, t[1]);
    m.dbfix(n2, c, t[2]);
    m.dbfix(n3, c, t[3]);
    for (int i = 0; i < 4; i++)
        for (int f = 1; f <= 4; f++) {
            int x, y, z;
            m.face_nodes(t[i], f, x, y, z);
            // A face without p is an outer one, and its link is already right. The others are
            // inner faces, each shared by two of the four cells: twelve links for six faces, found
            // by comparing nodes.
            if (x != p && y != p && z != p) continue;
            for (int j = 0; j < 4; j++)
                if (j != i && m.face_slot(t[j], x, y, z)) m.nabor(t[i], f) = t[j];
        }
}

// Returns the leg number 1 to 6 with its end nodes and length, or 0 with all outputs zero when the
// mesh is not three-dimensional or the cell is not live. Among equal lengths the lowest number
// wins.
int shortest_leg(CoreMesh& m, int c, int& e1, int& e2, double& length) {
    e1 = e2 = 0;
    length = 0;
    if (m.dim != 3 || !m.is_live_cell(c)) return 0;
    int best = 0;
    for (int k = 1; k <= 6; k++) {
        int a, b;
        m.cell_leg_nodes(c, k, a, b);
        double len = point_ops::dist(m.pos.elem[a], m.pos.elem[b]);
        // A warped leg counts as its chord plus the size of its bulge, an estimate rather than the
        // arc length: a chord of 2 with a bulge of 0.5 counts as 2.5.
        if (m.validlegs && m.curved && m.legix.rows >= c) {
            const int l = m.legix(c, k);
            if (l >= 1 && l <= m.nlegs && (m.legflags.elem[l] & mesh_flag::warped) &&
                l <= m.bulge.length())
                len += point_ops::norm(m.bulge.elem[l]);
        }
        if (best == 0 || len < length) best = k, length = len, e1 = a, e2 = b;
    }
    return best;
}

// Bisects cell a at its longest leg, but first splits any ring cell whose own longest leg is
// another one. Returns the new node, or 0 when no usable ring is found. Once splitnest reaches the
// nesting limit the neighbours are no longer asked and the leg is split as it stands.
int subdivide3(CoreMesh& m, int a, bool image) {
    TRACE_FN_HINT("CoreRefine::subdivide3", m.owner_thread);
    SplitLevel level(m, 0);
    SplitStackEntry& entry = level.entry;
    int f = 0, g = 0;
    double len = 0;
    auto gather = [&]() {
        const int k = m.longest_leg(a, 0, 0, f, g, len);
        if (k == 0) return -1;
        entry.number = m.validlegs ? m.legix(a, k) : k;
        return gather_ring(m, f, g, entry);
    };
    if (gather() < 0) return 0;
    const int nest = global_data.split_nest.load();
    while (m.splitnest < nest) {
        bool agree = true;
        for (int i = 1; i <= entry.kcells.length() && agree; i++) {
            const int c = entry.kcells.elem[i];
            if (c == 0) continue;
            int p, q;
            double l;
            m.longest_leg(c, f, g, p, q, l);
            if ((p == f && q == g) || (p == g && q == f)) continue;
            // A neighbour that cannot be split is passed over and does not hold up this split.
            // After a successful one the ring is stale and a itself may have changed, so the
            // longest leg and its ring are gathered again and the check starts over.
            if (subdivide3(m, c, true) == 0) continue;
            agree = false;
            if (gather() < 0) return 0;
        }
        if (agree) break;
    }
    // The nested splits used the same record, so it is cleared right before this split;
    // subdivide_image3 must find only the present one in it.
    m.splitrec.reset();
    const int n = split_cell3(m, f, g, entry, image);
    if (image) subdivide_image3(m);
    return n;
}

// Undoes split_cell3 for all pairs around one split node n: each survivor gets the far end E back
// in the slot of n, and its partner is deleted. All pairs must share n, since a single node is
// removed at the end. Returns the number of pairs; empty lists give 0.
int merge_pairs3(CoreMesh& m, const LVector& survivors, const LVector& partners) {
    TRACE_FN_HINT("CoreRefine::merge_pairs3", m.owner_thread);
    m.merge_prepare3(survivors, partners);
    const int count = survivors.length();
    const bool links = m.validsides && m.validlegs;
    std::vector<int> dead_sides, dead_legs;
    int n = 0;
    for (int k = 1; k <= count; k++) {
        const int b = survivors.elem[k], w = partners.elem[k];
        NVector& hb = m.splitnode[b];
        // The last entry tells of the latest split, so splits are undone in reverse order. It
        // packs two slots, je of the kept end and jn of the split node. The partner must hold 18,
        // that is 1 << 4 | 2, the slots 1 and 2 that split_cell3 gives to e2 and n.
        const int entry = hb.length() ? hb.elem[hb.length()] : 0;
        const int je = (entry >> 4) & 15, jn = entry & 15;
        if (je < 1 || je > 4 || jn < 1 || jn > 4 || m.nabor(b, je) != w)
            Exec_Error("Merge Pairs don't match");
        const NVector& hw = m.splitnode[w];
        if (hw.length() == 0 || hw.elem[hw.length()] != 18) Exec_Error("Bad Cell Pair");
        const int e1 = m.nodix(b, je);
        n = m.nodix(b, jn);
        const int E = m.nodix(w, 1);
        int others[2], o = 0;
        for (int q = 1; q <= 4; q++)
            if (q != je && q != jn) others[o++] = q;
        m.nodix(b, jn) = E;
        const int outer = m.nabor(w, 2);
        m.nabor(b, je) = outer;
        m.dbfix(outer, w, b);
        m.patch_nodecell(E, w, b);
        for (int q : others)
            m.remove_nodecell(m.nodix(b, q), w);
        if (m.keeptags && m.sbdid_tags.rows >= m.ncells) m.sbdid_tags(b, je) = m.sbdid_tags(w, 2);
        if (links) {
            // The cut face and the two halves at E go. Neighbouring pairs share these halves, so
            // they are listed twice, and deletion waits until no pair needs them. A closed ring of
            // four pairs lists twelve sides, of which eight are distinct.
            dead_sides.push_back(m.sidix(b, je));
            dead_sides.push_back(m.sidix(w, 3));
            dead_sides.push_back(m.sidix(w, 4));
            const int fo = m.sidix(w, 2);
            m.sidix(b, je) = fo;
            m.fix_sidecell(fo, w, b);
            for (int q : others) {
                const int X = m.nodix(b, q), wq = m.which_node(w, X);
                const int slot = leg_between[jn][q];
                dead_legs.push_back(m.legix(b, slot));
                const int taken = m.legix(w, leg_between[1][wq]);
                // The leg n-X gives way to the partner's leg E-X. Its slot in w is cleared, so
                // that the dying cell no longer names a leg that lives on in b.
                m.legix(b, slot) = taken;
                m.fix_legcell(taken, w, b);
                m.legix(w, leg_between[1][wq]) = 0;
            }
            dead_legs.push_back(m.legix(w, leg_between[1][2]));
            const int wx = m.which_node(w, m.nodix(b, others[0])),
                      wy = m.which_node(w, m.nodix(b, others[1]));
            const int xy = m.legix(w, leg_between[wx][wy]);
            m.fix_legcell(xy, w, 0);
            m.legix(w, leg_between[wx][wy]) = 0;
            for (int q = 1; q <= 4; q++)
                m.sidix(w, q) = 0;
            // The leg e1-E is common to all survivors, so its restoration is done once. The new
            // bulge is the offset of n from the middle of the chord: ends at (0,0,0) and (2,0,0)
            // with n at (1,0.2,0) give (0,0.2,0). This needs the position of n, which is why the
            // node is deleted last.
            if (k == 1) {
                const int L = m.legix(b, leg_between[je][jn]);
                if (m.curved && (m.legflags.elem[L] & mesh_flag::warped) && L <= m.bulge.length()) {
                    const DPoint3 &P = m.pos.elem[n], &A = m.pos.elem[e1], &B = m.pos.elem[E];
                    m.bulge.elem[L] = {P.x - (A.x + B.x) / 2, P.y - (A.y + B.y) / 2,
                                       P.z - (A.z + B.z) / 2};
                }
                if (m.validlegrefs && L <= m.lrefnode.length() && m.lrefnode.elem[L] == n)
                    m.lrefnode.elem[L] = E;
            }
        }
        m.merge_values3(b, 0xFFFF, w, k);
        if (hb.length()) hb.pop();
        m.cellflags.elem[b] |= mesh_flag::merged;
        for (int q = 1; q <= 4; q++)
            m.nabor(w, q) = 0;
        m.delete_cell(w);
    }
    for (int s : dead_sides)
        if (s >= 1 && s <= m.nsides && (m.sideflags.elem[s] & 1)) {
            m.sidecells(s, 1) = m.sidecells(s, 2) = 0;
            m.delete_side(s);
        }
    // The same leg can be listed by several pairs, the half n-E even by all of them, so the range
    // and flag tests are repeated for each entry before anything is deleted.
    for (int l : dead_legs)
        if (l >= 1 && l <= m.nlegs && (m.legflags.elem[l] & 1)) {
            m.legcells[l].resize(0, m.legcells[l].capacity());
            m.delete_leg(l);
        }
    if (n > 0) {
        m.nodecells[n].resize(0, m.nodecells[n].capacity());
        m.delete_node(n);
    }
    for (int k = 1; k <= count; k++)
        fix_bflag3(m, survivors.elem[k]);
    return count;
}

} // namespace CoreRefine
