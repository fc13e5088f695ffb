// The two-dimensional reconnection operations: a node inserted into the three
// triangles around a long cell, a node purged and its polygon triangulated
// anew, a node moved to the centre of its star, a boundary side split, the
// diagonal of two triangles swapped.  Each re-checks its entity, changes the
// tables in place, computes the changed coefficients from the old cells and
// marks the cells it made or changed.  A refusal leaves the mesh unchanged.
#include <algorithm>
#include <cmath>

#include "math/TriShape.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"
#include "refine/CavityLinkSet.h"
#include "refine/CoreRefine.h"
#include "runtime/TraceStack.h"

namespace {

// Slots run from 1 to 3 in a circle: next3 takes 1, 2, 3 to 2, 3, 1 and third3 takes them to 3, 1,
// 2, so k, next3(k) and third3(k) name the corners in turn.
inline int next3(int k) {
    return k % 3 + 1;
}
inline int third3(int k) {
    return next3(next3(k));
}

// Bits of a cell's mask: corner k stands at bit k - 1, side k at bit k + 3 and the interior at bit
// 14. Corners fill bits 0 to 2 and sides bits 4 to 6, so they do not overlap.
constexpr int cell_bit = 0x4000;
inline int node_bit(int k) {
    return 1 << (k - 1);
}
inline int side_bit(int k) {
    return 1 << (k + 3);
}

// Positive when a, b, c run counter-clockwise in x and y; z is not read. Collinear points give
// zero, which the callers refuse together with negative areas.
double signed_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

bool busy(const CompMesh& m, int c) {
    return m.relinkedcells.test(c);
}

// Side s with the outer neighbour passes from cell old to cell now: its cell
// pair, the neighbour's entry and, across a periodic boundary, the image
// side's negated entry.
void pass_side(CompMesh& m, int s, int old, int now, int outer) {
    // A side number below 1 means no side is recorded, yet the neighbour's entry is still passed
    // on. An outer of 0 is the domain's boundary, where there is no entry to change.
    if (s >= 1) m.fix_sidecell(s, old, now);
    if (outer == 0) return;
    m.dbfix(outer, old, now);
    if (outer < 0 && s >= 1 && m.keepsideimage && s <= m.sideimage.length()) {
        const int image = m.sideimage.elem[s];
        if (image >= 1) m.fix_sidecell(image, -old, -now);
    }
}

// A live node whose cells are live and unchanged in this pass: 0, else the
// refusal; a dead cell is the dead-reference error.
int star_state(const CompMesh& m, int n) {
    if (!m.is_live_node(n)) return DEADNODE;
    const LVector& list = m.nodecells[n];
    for (int i = 1; i <= list.length(); i++) {
        const int c = list.elem[i];
        if (!m.is_live_cell(c)) m.dead_cell_error("node", n, c);
        if (busy(m, c)) return BUSYCELL;
    }
    return RECONNECTOK;
}

// klist and flist grow together, so entry i of one belongs to entry i of the other. The interior
// bit is set even when the mask is 0.
void list_cell(CompMesh& m, int c, int mask) {
    m.klist.push(c);
    m.flist.push(mask | cell_bit);
}

// The listed cells' values from the old cells in the contexts, then each
// marked relinked.
void transfer_and_mark(CompMesh& m, Evaluator& e) {
    // The values come from the contexts, so the callers push the old cells there before they
    // change a table. Marking does not depend on there being coefficients to carry.
    if (m.ucoflist.length() > 0) m.interpolate_split(m.klist, m.flist, m.alist, m.contexts, 0);
    for (int i = 1; i <= m.klist.length(); i++)
        CompRefine::mark_relinked(m, m.klist.elem[i], &e);
}

void start_lists(CompMesh& m) {
    m.klist.resize(0, std::max(m.klist.capacity(), 8));
    m.flist.resize(0, std::max(m.flist.capacity(), 8));
}

// A new node's velocity, the mean of the given nodes' (exact where the
// motion is linear and the node their centroid).
void mean_velocity(CompMesh& m, int n, std::initializer_list<int> from) {
    // Nothing is written when velocities are not kept or the table does not reach n. The list must
    // not be empty, since its size divides the sum.
    if (!m.keepvel || n > m.nodevel.length()) return;
    DPoint3 v = {0, 0, 0};
    for (int k : from) {
        const DPoint3& w = m.nodevel.elem[k];
        v = {v.x + w.x, v.y + w.y, v.z + w.z};
    }
    const double f = 1.0 / double(from.size());
    m.nodevel.elem[n] = {v.x * f, v.y * f, v.z * f};
}

} // namespace

namespace CompRefine_2d {

// ---------------------------------------------------------------------------
// Insertion

int insert_2dnode(CompMesh& m, int A, Evaluator& e) {
    if (!m.is_live_cell(A)) return DEADCELL;
    if (busy(m, A)) return BUSYCELL;
    // Side k lies opposite corner k, so N0 is the corner facing the shortest side, and the other
    // two sides of A meet in it.
    const int k = m.circles[A].shortest;
    const int N0 = m.nodix(A, k), N2 = m.nodix(A, next3(k)), N3 = m.nodix(A, third3(k));
    // B1 lies across the side N3-N0 and B2 across N0-N2. Inserting a node changes both, so both
    // must be cells of A's region.
    const int B1 = m.nabor(A, next3(k)), B2 = m.nabor(A, third3(k));
    const int region = m.cellreg.elem[A];
    // The test for an entry below 1 comes first: 0 is the boundary and a negative entry a periodic
    // neighbour, and neither can be looked up as a cell.
    for (int B : {B1, B2})
        if (B < 1 || !m.is_live_cell(B) || m.cellreg.elem[B] != region) return BADBOUNDARY;
    if (busy(m, B1) || busy(m, B2)) return BUSYCELL;
    // The corner of each neighbour that faces A, found through the slot in which it names A. With
    // A's corners they close the five-sided ring N0, R2, N2, N3, R5.
    const int R2 = m.nodix(B2, m.which_nabor(B2, A)), R5 = m.nodix(B1, m.which_nabor(B1, A));
    const int cells[3] = {A, B1, B2}, ring[5] = {N0, R2, N2, N3, R5};
    return insert_pentagon(m, cells, ring, e);
}

// Three triangles become five around the new node P: A, B1 and B2 keep their numbers with P in
// place of N0, and T1 and T2 fill the gap between P and N0. Nothing is refused here, so the caller
// must have checked the cells and must give A first and the ring from N0 on.
int insert_pentagon(CompMesh& m, const int cells[3], const int ring[5], Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::insert_pentagon", m.owner_thread);
    const int A = cells[0], B1 = cells[1], B2 = cells[2];
    const int N0 = ring[0], R2 = ring[1], N2 = ring[2], N3 = ring[3], R5 = ring[4];
    LVector old;
    old.name = "kcells";
    old.push3(A, B1, B2);
    m.push_cells(m.contexts, old);
    start_lists(m);
    // The new node stands at the position of the first context, which is A's because A heads the
    // pushed list.
    const DPoint3 at = m.contexts[1].position();
    const int region = m.cellreg.elem[A];
    const int P = m.new_node(at, region);
    mean_velocity(m, P, {N0, N2, N3});

    const int k = m.which_node(A, N0);
    m.nodix(A, k) = P;
    m.remove_nodecell(N0, A);
    const int kb1 = m.which_node(B1, N0), kb2 = m.which_node(B2, N0);
    m.nodix(B1, kb1) = P;
    m.nodix(B2, kb2) = P;
    m.remove_nodecell(N0, B1);
    m.remove_nodecell(N0, B2);

    // The two triangles share the side N0-P and have P as their third corner, so slot 3 of each is
    // its outer side.
    const int T1 = m.new_triangle(R5, N0, P, region);
    const int T2 = m.new_triangle(N0, R2, P, region);
    m.cellmat.elem[T1] = m.cellmat.elem[T2] = m.cellmat.elem[A];
    // B1 = (P, N3, R5) and B2 = (P, R2, N2) in their own rotations.
    const int b1N3 = m.which_node(B1, N3), b2N2 = m.which_node(B2, N2);
    // These slots held the outer sides N0-R5 and N0-R2. Their neighbours are read before the slots
    // are overwritten, because they now belong to T1 and T2, while B1 and B2 get the new sides
    // P-R5 and P-R2 there.
    const int C1 = m.nabor(B1, b1N3), C2 = m.nabor(B2, b2N2);
    m.set_nabors(T1, T2, B1, C1, 0);
    m.set_nabors(T2, B2, T1, C2, 0);
    m.nabor(B1, b1N3) = T1;
    m.nabor(B2, b2N2) = T2;
    if (m.validsides) {
        const int old1 = m.sidix(B1, b1N3), old2 = m.sidix(B2, b2N2);
        // S1 is P-R5, S2 is P-N0 and S3 is P-R2; the old outer sides keep their numbers and move
        // to slot 3 of T1 and T2.
        const int S1 = m.new_side(B1, T1), S2 = m.new_side(T1, T2), S3 = m.new_side(T2, B2);
        m.sidix(T1, 1) = S2;
        m.sidix(T1, 2) = S1;
        m.sidix(T1, 3) = old1;
        m.sidix(T2, 1) = S3;
        m.sidix(T2, 2) = S2;
        m.sidix(T2, 3) = old2;
        m.sidix(B1, b1N3) = S1;
        m.sidix(B2, b2N2) = S3;
        pass_side(m, old1, B1, T1, C1);
        pass_side(m, old2, B2, T2, C2);
        if (m.validsiderefs && m.srefnode.length() >= m.nsides) {
            m.srefnode.elem[S1] = R5;
            m.srefnode.elem[S2] = N0;
            m.srefnode.elem[S3] = R2;
            // These two sides of A ended at N0 and now end at P, so their reference node is set to
            // the end that did not change.
            m.srefnode.elem[m.sidix(A, next3(k))] = N3;
            m.srefnode.elem[m.sidix(A, third3(k))] = N2;
        }
    } else {
        if (C1 != 0) m.dbfix(C1, B1, T1);
        if (C2 != 0) m.dbfix(C2, B2, T2);
    }
    m.new_nodecell(P, A);
    m.new_nodecell(P, B1);
    m.new_nodecell(P, B2);

    // Node P and the sides P-N3 and P-N2 are given to A. With k = 1 the mask is 1 + 32 + 64, and
    // 16384 for the interior, 16481 in all.
    list_cell(m, A, node_bit(k) | side_bit(next3(k)) | side_bit(third3(k)));
    list_cell(m, B1, side_bit(m.which_node(B1, N3)));
    list_cell(m, B2, side_bit(m.which_node(B2, N2)));
    list_cell(m, T1, side_bit(1));
    // T2 needs only its interior: its sides at P are listed with T1 and B2, so that P and its five
    // sides are each computed once.
    list_cell(m, T2, 0);
    // Done once the neighbour entries are final, for the two new cells as well as the three
    // changed ones.
    for (int c : {A, B1, B2, T1, T2})
        CoreRefine::fix_bflag2(m, c);
    transfer_and_mark(m, e);
    return RECONNECTOK;
}

// ---------------------------------------------------------------------------
// Purge

int purge_2dnode(CompMesh& m, int n, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::purge_2dnode", m.owner_thread);
    if (const int refused = star_state(m, n)) return refused;
    const LVector& list = m.nodecells[n];
    // The star in cyclic order; only a closed one has a polygon to fill.
    if (list.length() < 3 || m.order_nodecells(n) != list.elem[1]) return BADCUTUP;
    LVector old, ring, corner;
    old.name = "kcells";
    ring.name = "ring";
    corner.name = "corners";
    // A copy, because the node's own list is emptied further down while the old cells are still
    // needed.
    old.copy(list);
    const int L = old.length();
    for (int i = 1; i <= L; i++) {
        // From corner k, where n sits, the next corner is the ring node that starts this cell's
        // outer side.
        const int c = old.elem[i], k = m.which_node(c, n);
        corner.push(k);
        ring.push(m.nodix(c, next3(k)));
    }
    // Each cell's outer side must end where the next cell's begins. The index wraps: with L = 5,
    // cell 5 is compared with ring node 1.
    for (int i = 1; i <= L; i++)
        if (m.nodix(old.elem[i], third3(corner.elem[i])) != ring.elem[i % L + 1]) return BADCUTUP;
    CavityLinkSet cavity;
    LVector forbidden;
    // The last refusal. T is the number of triangles in the pattern; a ring of five nodes, for
    // example, is filled by three.
    const int T = cavity.pick_pattern(m, n, ring, 2, forbidden, false);
    if (T == 0) return BADCUTUP;
    m.push_cells(m.contexts, old);
    start_lists(m);

    // Ring pair j (nodes j, j + 1) is cell j's side opposite n, with its
    // outer neighbour.
    auto ring_pair = [&](int a, int b) {
        // The direction counts: a ring side is found only from a to b, as the old cell had it. The
        // wrap j % L + 1 joins the last ring node to the first.
        for (int j = 1; j <= L; j++)
            if (ring.elem[j] == a && ring.elem[j % L + 1] == b) return j;
        return 0;
    };
    const int region = m.cellreg.elem[old.elem[1]], material = m.cellmat.elem[old.elem[1]];
    LVector made;
    made.name = "lcells";
    for (int t = 1; t <= T; t++) {
        const int c = m.new_triangle(cavity.cutnodes(t, 1), cavity.cutnodes(t, 2),
                                     cavity.cutnodes(t, 3), region);
        m.cellmat.elem[c] = material;
        made.push(c);
        int mask = 0;
        for (int k = 1; k <= 3; k++) {
            int Q, R;
            m.cell_side_nodes(c, k, Q, R);
            // A side on the ring keeps its old side number and neighbour, and the neighbour is
            // told of the new cell. Its values stay as they are, so no mask bit is set.
            if (const int j = ring_pair(Q, R)) {
                const int oc = old.elem[j], ok = corner.elem[j];
                const int outer = m.nabor(oc, ok), s = m.validsides ? m.sidix(oc, ok) : 0;
                m.nabor(c, k) = outer;
                if (m.validsides) m.sidix(c, k) = s;
                pass_side(m, s, oc, c, outer);
                continue;
            }
            // A diagonal is met twice, in opposite directions. The search runs over the triangles
            // made before c, which is itself the last in the list, and asks for the side as R to
            // Q.
            int shared = 0, slot = 0;
            for (int i = 1; i < made.length() && !shared; i++)
                if (const int o = m.oriented_side_slot(made.elem[i], R, Q)) shared = i, slot = o;
            if (shared) {
                const int d = made.elem[shared];
                m.nabor(c, k) = d;
                m.nabor(d, slot) = c;
                if (m.validsides) {
                    const int s = m.sidix(d, slot);
                    m.sidix(c, k) = s;
                    m.add_sidecell(s, c);
                }
                // The diagonal is computed with the earlier triangle. made and flist were filled
                // in step, so the same index serves both.
                m.flist.elem[shared] |= side_bit(slot);
                continue;
            }
            if (m.validsides) {
                // The first triangle at a diagonal makes its side with the second cell still 0;
                // the later triangle adds itself above.
                const int s = m.new_side(c, 0);
                m.sidix(c, k) = s;
                if (m.validsiderefs && m.srefnode.length() >= m.nsides) m.srefnode.elem[s] = Q;
            }
        }
        list_cell(m, c, mask);
    }
    // The old cells leave their nodes and go; so do the spokes and the node.
    for (int i = 1; i <= L; i++) {
        const int c = old.elem[i];
        for (int k = 1; k <= 3; k++) {
            const int x = m.nodix(c, k);
            if (x != n) m.remove_nodecell(x, c);
            m.nabor(c, k) = 0;
        }
        // Slot third3(corner) is the spoke from n to this cell's ring node. Taking one spoke per
        // cell deletes each spoke once, though two cells share it.
        if (m.validsides) m.delete_side(m.sidix(c, third3(corner.elem[i])));
    }
    m.nodecells[n].resize(0, m.nodecells[n].capacity());
    for (int i = 1; i <= L; i++)
        m.delete_cell(old.elem[i]);
    m.delete_node(n);
    for (int i = 1; i <= made.length(); i++)
        CoreRefine::fix_bflag2(m, made.elem[i]);
    transfer_and_mark(m, e);
    return RECONNECTOK;
}

// ---------------------------------------------------------------------------
// Recentring

int recenter_2dnode(CompMesh& m, int n, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::recenter_2dnode", m.owner_thread);
    if (const int refused = star_state(m, n)) return refused;
    const LVector& list = m.nodecells[n];
    if (list.length() <= 2 || m.nodekind.elem[n] != 0) return NOTINTERIOR;
    // The level lends a stack entry for the length of this call; the cell list is kept there,
    // apart from the node's own list.
    CoreRefine::SplitLevel level(m, n);
    SplitStackEntry& entry = level.entry;
    m.order_nodecells(n);
    entry.kcells.copy(m.nodecells[n]);
    const LVector& cells = entry.kcells;
    m.push_cells(m.contexts, cells);
    start_lists(m);
    DPoint3 sum = {0, 0, 0};
    for (int i = 1; i <= cells.length(); i++) {
        // Each cell contributes the spoke opposite its next corner. Around a closed star this
        // lists each spoke once.
        const int c = cells.elem[i], k = m.which_node(c, n);
        int a, b;
        m.cell_side_nodes(c, k, a, b);
        const DPoint3 &P = m.pos.elem[a], &Q = m.pos.elem[b];
        // Averages the midpoints of the star's outer sides. For a square ring with corners (0,0),
        // (2,0), (2,2), (0,2) the midpoints are (1,0), (2,1), (1,2), (0,1) and the centre is
        // (1,1).
        sum = {sum.x + (P.x + Q.x) / 2, sum.y + (P.y + Q.y) / 2, sum.z + (P.z + Q.z) / 2};
        // The node's values first: the sides at it are computed on them.
        list_cell(m, c, side_bit(next3(k)) | (i == 1 ? node_bit(k) : 0));
    }
    const double f = 1.0 / cells.length();
    const DPoint3 was = m.pos.elem[n];
    m.pos.elem[n] = {sum.x * f, sum.y * f, sum.z * f};
    // A star that is not convex enough for its centre keeps its node.
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (signed_area(m.pos.elem[m.nodix(c, 1)], m.pos.elem[m.nodix(c, 2)],
                        m.pos.elem[m.nodix(c, 3)]) <= 0) {
            // Only the position had changed so far, so putting it back is the whole undo.
            m.pos.elem[n] = was;
            return WORSERATIO;
        }
    }
    transfer_and_mark(m, e);
    return RECONNECTOK;
}

// ---------------------------------------------------------------------------
// Side split

int split_side(CompMesh& m, int s, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::split_side", m.owner_thread);
    if (s < 1 || s > m.nsides || !(m.sideflags.elem[s] & 1)) return DEADLEG;
    for (int i = 1; i <= 2; i++) {
        const int c = m.sidecells(s, i);
        if (c >= 1 && !m.is_live_cell(c)) m.dead_cell_error("side", s, c);
    }
    CoreRefine::SplitLevel level(m, s);
    int a, b;
    if (!m.side_end_nodes(s, a, b)) return BADRECONNECT;
    int p = CoreRefine::split_side2(m, a, b);
    // A side of one cell (the domain's boundary) splits with its cell alone.
    const int c = m.sidecells(s, 1);
    // Tried only when the general split gave no node. The slot must hold exactly 0, so a side with
    // a periodic neighbour, whose entry is negative, does not come this way.
    if (p < 1 && c >= 1 && m.sidecells(s, 2) < 1)
        if (const int k = m.side_slot(c, a, b); k && m.nabor(c, k) == 0)
            p = CoreRefine::split_cell2(m, c, k, 0, 0);
    if (p < 1) return BADRECONNECT;
    mean_velocity(m, p, {a, b});
    LVector cells;
    // The cells around the new node are those the split made or changed, and each is marked.
    cells.copy(m.nodecells[p]);
    for (int i = 1; i <= cells.length(); i++)
        CompRefine::mark_relinked(m, cells.elem[i], &e);
    return RECONNECTOK;
}

// ---------------------------------------------------------------------------
// Swap

int swap_side(CompMesh& m, int s, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::swap_side", m.owner_thread);
    if (s < 1 || s > m.nsides || !(m.sideflags.elem[s] & 1)) return DEADSIDE;
    const int A = m.sidecells(s, 1), B = m.sidecells(s, 2);
    if (A < 1 || B < 1) return NOTINTERIOR;
    if (!m.is_live_cell(A)) m.dead_cell_error("side", s, A);
    if (!m.is_live_cell(B)) m.dead_cell_error("side", s, B);
    if (busy(m, A) || busy(m, B)) return BUSYCELL;
    // Each cell's slot for the other is also the corner opposite the shared side: g = corner c of
    // A and t = corner d of B.
    const int c = m.which_nabor(A, B), d = m.which_nabor(B, A);
    if (c == 0 || d == 0) return NOTINTERIOR;
    // A is (g, mm, o) and B is (t, o, mm). The shared side mm-o is to be replaced by g-t, giving A
    // = (g, t, o) and B = (t, g, mm).
    const int g = m.nodix(A, c), mm = m.nodix(A, next3(c)), o = m.nodix(A, third3(c));
    const int t = m.nodix(B, d);
    const double dt = reconnect::time_step(m);
    const DPoint3 G = reconnect::predicted(m, g, dt), M = reconnect::predicted(m, mm, dt),
                  O = reconnect::predicted(m, o, dt), Tp = reconnect::predicted(m, t, dt);
    // The new triangles valid now and one step ahead.
    if (signed_area(G, Tp, O) <= 0 || signed_area(G, M, Tp) <= 0) return INVERTED;
    const DPoint3 &g0 = m.pos.elem[g], &m0 = m.pos.elem[mm], &o0 = m.pos.elem[o],
                  &t0 = m.pos.elem[t];
    if (signed_area(g0, t0, o0) <= 0 || signed_area(g0, m0, t0) <= 0) return INVERTED;
    TriShape T1, T2;
    T1.evaluate({G.x, G.y}, {Tp.x, Tp.y}, {O.x, O.y});
    T2.evaluate({G.x, G.y}, {M.x, M.y}, {Tp.x, Tp.y});
    // A larger ratio is a worse shape. New ratios 2.5 and 3 against old ones 4 and 1.5 pass, since
    // 3 does not exceed 4.
    if (std::max(T1.ratio, T2.ratio) > std::max(m.xcircles[A].ratio, m.xcircles[B].ratio))
        return WORSERATIO;

    m.push_cell_pair(m.contexts, A, B);
    // Slot nn_c of A is the side g-mm, which goes to B, and slot nn_d of B is t-o, which goes to
    // A. Neighbours and sides are read now, before their slots are reused.
    const int nn_c = third3(c), nn_d = third3(d);
    const int NA = m.nabor(A, nn_c), NB = m.nabor(B, nn_d);
    const int EA = m.validsides ? m.sidix(A, nn_c) : 0, EB = m.validsides ? m.sidix(B, nn_d) : 0;
    m.nodix(A, next3(c)) = t;
    m.nodix(B, next3(d)) = g;
    // After the exchange slot c of A is t-o and slot d of B is g-mm, while nn_c and nn_d both hold
    // the new diagonal. The side s keeps its number and its cell pair.
    m.nabor(A, c) = NB;
    m.nabor(A, nn_c) = B;
    m.nabor(B, d) = NA;
    m.nabor(B, nn_d) = A;
    m.replace_nabor(NB, B, A);
    m.replace_nabor(NA, A, B);
    if (m.validsides) {
        m.sidix(A, c) = EB;
        m.sidix(A, nn_c) = s;
        m.sidix(B, d) = EA;
        m.sidix(B, nn_d) = s;
        m.fix_sidecell(EB, B, A);
        m.fix_sidecell(EA, A, B);
        if (m.keepsideimage) {
            // Across a periodic boundary the image side names the cells with negated numbers, so
            // it must follow the change too.
            if (EB >= 1 && EB <= m.sideimage.length() && m.sideimage.elem[EB] >= 1)
                m.fix_sidecell(m.sideimage.elem[EB], -B, -A);
            if (EA >= 1 && EA <= m.sideimage.length() && m.sideimage.elem[EA] >= 1)
                m.fix_sidecell(m.sideimage.elem[EA], -A, -B);
        }
        // The side no longer ends at mm or o, so its reference node becomes g, one of its new
        // ends.
        if (m.validsiderefs && s <= m.srefnode.length()) m.srefnode.elem[s] = g;
    }
    m.remove_nodecell(o, B);
    m.remove_nodecell(mm, A);
    m.new_nodecell(g, B);
    m.new_nodecell(t, A);
    // Both numbers now stand for other triangles, so the lists kept for the old ones are emptied,
    // with their capacity retained.
    for (int x : {A, B}) {
        if (x <= m.splitnode.length()) m.splitnode[x].resize(0, m.splitnode[x].capacity());
        if (m.keephistory && x <= m.cell_history.length())
            m.cell_history[x].resize(0, m.cell_history[x].capacity());
    }
    start_lists(m);
    list_cell(m, A, side_bit(nn_c));
    list_cell(m, B, side_bit(nn_d));
    CoreRefine::fix_bflag2(m, A);
    CoreRefine::fix_bflag2(m, B);
    transfer_and_mark(m, e);
    return RECONNECTOK;
}

} // namespace CompRefine_2d
