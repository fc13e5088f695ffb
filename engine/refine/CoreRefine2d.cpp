// Two-dimensional splits and merges: the side choice, the split of a triangle
// pair at a side, conforming bisection with its periodic image, node
// insertion and the merge of an interior side split.
#include "refine/CoreRefine.h"

#include "runtime/TraceStack.h"

namespace {

// Cyclic successor of a local number: 1 to 2, 2 to 3, 3 to 1.
inline int next3(int k) {
    return k % 3 + 1;
}

// The rotation of side k: apex, first and second end of the side.
struct Rotation {
    int r1, r2, r3;
    // Side 2 gives the rotation (2, 3, 1): apex in slot 2, the side from slot 3 to slot 1.
    explicit Rotation(int k) : r1(k), r2(next3(k)), r3(next3(next3(k))) {}
};

double squared_length(const DPoint3& p, const DPoint3& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

// Lowers the split-stack depth on every exit of two-dimensional subdivision.
struct DepthGuard {
    CoreMesh& m;
    // Only the depth count moves; no stack entry is filled, since a two-dimensional split keeps
    // its state in local variables.
    explicit DepthGuard(CoreMesh& mesh) : m(mesh) { ++m.splitnest; }
    ~DepthGuard() { --m.splitnest; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

} // namespace

namespace CoreRefine {

int choose_split_side(CoreMesh& m, int c, int preferred, bool any_side) {
    double len[4];
    const bool sides = m.validsides && m.sidix.rows >= c;
    const bool bulged = sides && m.curved && (m.cellflags.elem[c] & mesh_flag::curved);
    for (int k = 1; k <= 3; k++) {
        int a, b;
        m.cell_side_nodes(c, k, a, b);
        // Lengths stay squared throughout, which saves the roots and leaves the order unchanged.
        len[k] = squared_length(m.pos.elem[a], m.pos.elem[b]);
        if (bulged) {
            const int s = m.sidix(c, k);
            if (s >= 1 && s <= m.bulge.length()) {
                const DPoint3& w = m.bulge.elem[s];
                // A curved side counts as longer by the squared length of its bulge vector, the
                // offset of its middle from the chord.
                len[k] += w.x * w.x + w.y * w.y + w.z * w.z;
            }
        }
    }
    auto allowed = [&](int k) {
        if (any_side || !sides) return true;
        const int s = m.sidix(c, k);
        return s < 1 || s > m.nsides || m.sbdid.elem[s] == 0;
    };
    int plain = 0;
    double longest = -1;
    for (int k = 1; k <= 3; k++)
        if (len[k] > longest) {
            longest = len[k];
            if (allowed(k)) plain = k;
        }
    if (preferred == 0) return plain;
    // The factor is 0.8 squared, because the lengths are squared. With a longest side of 10 the
    // limit is 64, so a side shared with the preferred cell must be longer than 8. This tolerance
    // lets neighbours agree on a side and shortens the chain of splits.
    const double L = 0.64 * longest;
    for (int k = 1; k <= 3; k++)
        if (m.nabor(c, k) == preferred && len[k] > L && allowed(k)) return k;
    for (int k = 3; k >= 1; k--) {
        const int n = m.nabor(c, k);
        // The sign is dropped here so that a preferred cell reached through a periodic image
        // matches as well.
        if ((n < 0 ? -n : n) == preferred && len[k] > L) return k;
    }
    return plain;
}

// With a = (A, E1, E2) and idx = (F, E2, E1) around the shared side, the result is a = (A, E1, p),
// c = (A, p, E2), idx = (F, p, E1) and d = (F, E2, p). The old cells keep the half at E1 and the
// new ones take the half at E2. Sides b and i must be the same side seen from both cells.
int split_cell2(CoreMesh& m, int a, int b, int idx, int i, int* new_d, int* new_c) {
    TRACE_FN_HINT("CoreRefine::split_cell2", m.owner_thread);
    const Rotation r(b);
    const bool pair = idx >= 1;
    const Rotation s(pair ? i : 1);
    const int A = m.nodix(a, r.r1), E1 = m.nodix(a, r.r2), E2 = m.nodix(a, r.r3);
    const int F = pair ? m.nodix(idx, s.r1) : 0;
    const bool sides = m.validsides != 0;
    const int S = sides ? m.sidix(a, b) : 0;

    // The new node at the image of the side's midpoint under a's map.
    const DPoint3 &P1 = m.pos.elem[E1], &P2 = m.pos.elem[E2];
    DPoint3 at = {(P1.x + P2.x) / 2, (P1.y + P2.y) / 2, (P1.z + P2.z) / 2};
    const bool a_curved = m.curved && (m.cellflags.elem[a] & mesh_flag::curved);
    const bool bulged = a_curved && S >= 1 && S <= m.bulge.length();
    if (bulged) {
        const DPoint3& w = m.bulge.elem[S];
        // The middle of a curved side lies off its chord: ends (0, 0) and (4, 0) with bulge (0, 1)
        // put the node at (2, 1).
        at = {at.x + w.x, at.y + w.y, at.z + w.z};
    }
    // The cells are recorded while their corners are still the old ones.
    if (pair)
        m.push_cell_pair(m.contexts, a, idx);
    else
        m.push_one_cell(m.contexts, a);
    const int p = m.new_node(at, m.cellreg.elem[a]);

    // Only these flags pass from parent to half; other flags of the parent stay with it.
    const uint16_t carried = mesh_flag::boundary | mesh_flag::curved | 0x80 | mesh_flag::jump_cell;
    const int c = m.new_cell(m.cellreg.elem[a]);
    const int d = pair ? m.new_cell(m.cellreg.elem[idx]) : 0;
    // A new half of parent: its corners and neighbours in the parent's
    // rotation; outer, the parent's old neighbour it takes, is told of it.
    auto make_half = [&](int half, int parent, const Rotation& q, const int(&corner)[3],
                         const int(&next)[3], int outer) {
        m.nodix(half, q.r1) = corner[0];
        m.nodix(half, q.r2) = corner[1];
        m.nodix(half, q.r3) = corner[2];
        m.nabor(half, q.r1) = next[0];
        m.nabor(half, q.r2) = next[1];
        m.nabor(half, q.r3) = next[2];
        // The outer neighbour still names the parent and is redirected to the half that now
        // borders it. The first corner belongs to both halves and gains a cell, while E2 leaves
        // the parent altogether.
        m.dbfix(outer, parent, half);
        m.new_nodecell(corner[0], half);
        m.patch_nodecell(E2, parent, half);
        m.cellmat.elem[half] = m.cellmat.elem[parent];
        m.cellflags.elem[half] |= m.cellflags.elem[parent] & carried;
    };
    // Read before the slot is overwritten with c below. Without a neighbour d is 0, which marks
    // the outer half of c as boundary.
    const int outer_a = m.nabor(a, r.r2);
    make_half(c, a, r, {A, p, E2}, {d, outer_a, a}, outer_a);
    if (pair) {
        // The side of idx is traversed the other way round, so its slot r3 holds E1, and the
        // neighbour opposite E1 goes to d.
        const int outer_i = m.nabor(idx, s.r3);
        make_half(d, idx, s, {F, E2, p}, {c, idx, outer_i}, outer_i);
    }
    m.nodix(a, r.r3) = p;
    m.nabor(a, r.r2) = c;
    // The list of p is in order of creation, not cyclic; the merge test orders it when it needs
    // to.
    m.new_nodecell(p, a);
    m.new_nodecell(p, c);
    if (pair) {
        m.nodix(idx, s.r2) = p;
        m.nabor(idx, s.r3) = d;
        m.new_nodecell(p, idx);
        m.new_nodecell(p, d);
    }

    // S stays with the half between a and idx, and Sn is the half between c and d. The sides ac
    // and id run from p to the two apexes.
    if (sides) {
        const int ac = m.new_side(a, c);
        const int Sn = m.new_side(c, d);
        const int id = pair ? m.new_side(idx, d) : 0;
        const bool refs = m.validsiderefs && m.srefnode.length() >= m.nsides;
        if (refs) {
            m.srefnode.elem[S] = p;
            m.srefnode.elem[ac] = p;
            m.srefnode.elem[Sn] = p;
            if (pair) m.srefnode.elem[id] = F;
        }
        // The second half lies on the same boundary or interface as the first and inherits its
        // kind, boundary number and flags.
        m.sidekind.elem[Sn] = m.sidekind.elem[S];
        m.sbdid.elem[Sn] = m.sbdid.elem[S];
        m.sideflags.elem[Sn] = m.sideflags.elem[S];
        const int old_a = m.sidix(a, r.r2);
        m.sidix(c, r.r1) = Sn;
        m.sidix(c, r.r2) = old_a;
        m.fix_sidecell(old_a, a, c);
        m.sidix(c, r.r3) = ac;
        m.sidix(a, r.r2) = ac;
        if (pair) {
            const int old_i = m.sidix(idx, s.r3);
            m.sidix(d, s.r1) = Sn;
            m.sidix(d, s.r2) = id;
            m.sidix(d, s.r3) = old_i;
            m.fix_sidecell(old_i, idx, d);
            m.sidix(idx, s.r3) = id;
        }
        // The boundary flags are derived anew only after all side slots of the cells are in place.
        fix_bflag2(m, a);
        fix_bflag2(m, c);
        if (pair) {
            fix_bflag2(m, idx);
            fix_bflag2(m, d);
        }
        if (bulged && Sn <= m.bulge.length()) {
            DPoint3& w = m.bulge.elem[S];
            // Halving a parabolic arc leaves a quarter of the offset on each half: a bulge of (0,
            // 1) becomes (0, 0.25) for both.
            w = {w.x * 0.25, w.y * 0.25, w.z * 0.25};
            m.bulge.elem[Sn] = w;
        }
        if (m.sbdid.elem[S] > 0) {
            m.nodekind.elem[p] = 2;
            m.nbdid.elem[p] = m.sbdid.elem[S];
        }
    }
    if (m.keepscale && m.nodescale.length() >= m.nnodes)
        m.nodescale.elem[p] = (m.nodescale.elem[E2] + m.nodescale.elem[E1]) / 2;
    // The hook comes last, when corners, neighbours and sides describe the finished split.
    m.fix_split2(a, b, idx, i, d, c);
    if (new_d) *new_d = d;
    if (new_c) *new_c = c;
    return p;
}

int split_side2(CoreMesh& m, int a, int b) {
    const int c1 = m.common_cell(a, b), c2 = m.last_common_cell(a, b);
    // The first and the last common cell coincide when only one cell has the side, and then
    // nothing is split.
    if (c1 == 0 || c1 == c2) return 0;
    const int k1 = m.which_nabor(c1, c2), k2 = m.which_nabor(c2, c1);
    if (k1 == 0 || k2 == 0) return 0;
    return split_cell2(m, c1, k1, c2, k2);
}

// The neighbour across side 3 needs no change, because c keeps the side from A to B. Those across
// sides 1 and 2 now border c1 and c2 and are redirected at the end. Node p must not belong to
// other cells yet, as its list is emptied.
void insert_node2(CoreMesh& m, int c, int p) {
    TRACE_FN_HINT("CoreRefine::insert_node2", m.owner_thread);
    const int A = m.nodix(c, 1), B = m.nodix(c, 2), C = m.nodix(c, 3);
    const int n1 = m.nabor(c, 1), n2 = m.nabor(c, 2);
    m.nodecells[p].resize(0, m.nodecells[p].capacity());
    const int region = m.cellreg.elem[c];
    const int c1 = m.new_triangle(B, C, p, region);
    const int c2 = m.new_triangle(C, A, p, region);
    m.cellmat.elem[c1] = m.cellmat.elem[c2] = m.cellmat.elem[c];
    m.nodix(c, 3) = p;
    m.remove_nodecell(C, c);
    m.new_nodecell(p, c);
    m.nabor(c, 1) = c1;
    m.nabor(c, 2) = c2;
    m.nabor(c1, 1) = c2;
    m.nabor(c1, 2) = c;
    m.nabor(c1, 3) = n1;
    m.nabor(c2, 1) = c;
    m.nabor(c2, 2) = c1;
    m.nabor(c2, 3) = n2;
    m.dbfix(n1, c, c1);
    m.dbfix(n2, c, c2);
}

// Moves (7, 8, 9, 4) to (8, 9, 4, 7), so the cyclic order survives and only the starting cell
// changes.
void rotate_nodecells(CoreMesh& m, int n) {
    LVector& list = m.nodecells[n];
    const int L = list.length();
    if (L < 2) return;
    const int first = list.elem[1];
    for (int i = 1; i < L; i++)
        list.elem[i] = list.elem[i + 1];
    list.elem[L] = first;
}

int subdivide2(CoreMesh& m, int a, bool any_side) {
    TRACE_FN_HINT("CoreRefine::subdivide2", m.owner_thread);
    DepthGuard depth(m);
    // Splitting the neighbour first can replace the cell across the chosen side, so after it the
    // side and the neighbour are looked up afresh.
    for (;;) {
        const int s = choose_split_side(m, a, 0, any_side);
        if (s == 0) return 0;
        const int d = m.nabor(a, s);
        int t = 0;
        if (d > 0) {
            t = choose_split_side(m, d, a, any_side);
            // The neighbour prefers another side and is split first, which keeps the mesh
            // conforming without thin cells. If it has no side to split or its split yields
            // nothing, the shared side is used all the same.
            if (t == 0 || m.nabor(d, t) != a) {
                if (t != 0 && subdivide2(m, d, any_side) != 0) continue;
                t = m.which_nabor(d, a);
            }
        } else if (d == -a) {
            return 0;
        }
        // Emptied for each split, so the records that the image step reads belong to this one
        // alone.
        m.splitrec.reset();
        const int p = split_cell2(m, a, s, d, t);
        if (d < 0) {
            const int g = -d;
            // The image side is split in its own cell alone, as a boundary side. Its record is
            // kept apart from the first by push_front. A cell number returned by the image repair
            // is split in turn, away from boundary sides.
            const int k = m.which_nabor(g, -a);
            if (k != 0) {
                m.splitrec.push_front();
                split_cell2(m, g, k, 0, 0);
                if (const int again = m.fix_split_images2()) subdivide2(m, again, false);
            }
        }
        return p;
    }
}

// In the list (c1, c2, c3, c4) around n, c1 absorbs c4 and c2 absorbs c3. Called with any other
// starting cell, the wrong pairs would be joined.
void merge_cells2(CoreMesh& m, int n) {
    TRACE_FN_HINT("CoreRefine::merge_cells2", m.owner_thread);
    const LVector& list = m.nodecells[n];
    const int c1 = list.elem[1], c2 = list.elem[2], c3 = list.elem[3], c4 = list.elem[4];
    m.merge_prepare2(c1, c2, c3, c4);
    // The far end of the split side.
    int E2 = 0;
    // Besides n, the absorbed cells share only the far end of the split side.
    for (int k = 1; k <= 3 && !E2; k++) {
        const int x = m.nodix(c3, k);
        if (x != n && m.which_node(c4, x)) E2 = x;
    }
    // Slots: each survivor's neighbour slot towards its absorbed half, and the
    // absorbed half's slot opposite n (its outer side).
    const int k1 = m.which_nabor(c1, c4), k2 = m.which_nabor(c2, c3);
    const int o4 = m.which_node(c4, n), o3 = m.which_node(c3, n);
    // The slots of the side between c1 and c2 are found before corners move. This side remains and
    // grows back to full length.
    const int r1 = m.which_nabor(c1, c2), r2 = m.which_nabor(c2, c1);
    for (int k = 1; k <= 3; k++) {
        const int x4 = m.nodix(c4, k), x3 = m.nodix(c3, k);
        // The apexes lose the absorbed cells, while E2 has them replaced by the survivors below,
        // so it is left out here.
        if (x4 != n && x4 != E2) m.remove_nodecell(x4, c4);
        if (x3 != n && x3 != E2) m.remove_nodecell(x3, c3);
    }
    m.replace_node(c1, n, E2);
    m.replace_node(c2, n, E2);
    m.patch_nodecell(E2, c4, c1);
    m.patch_nodecell(E2, c3, c2);
    // Each survivor takes the outer neighbour of its absorbed half, and that neighbour is told of
    // its new cell.
    const int out4 = m.nabor(c4, o4), out3 = m.nabor(c3, o3);
    m.nabor(c1, k1) = out4;
    m.dbfix(out4, c4, c1);
    m.nabor(c2, k2) = out3;
    m.dbfix(out3, c3, c2);
    for (int k = 1; k <= 3; k++)
        m.nabor(c3, k) = m.nabor(c4, k) = 0;
    if (m.validsides) {
        const int s14 = m.sidix(c1, k1), s23 = m.sidix(c2, k2);
        // The second half of the split side lies between c3 and c4.
        int half = 0;
        for (int k = 1; k <= 3 && !half; k++) {
            const int s = m.sidix(c4, k);
            if (s >= 1 && (m.sidecells(s, 1) == c3 || m.sidecells(s, 2) == c3)) half = s;
        }
        // The outer sides are read before the inner ones are deleted and the slots overwritten.
        // Three sides disappear: the two between the merged halves and the second half of the
        // split side.
        const int outer4 = m.sidix(c4, o4), outer3 = m.sidix(c3, o3);
        m.delete_side(s14);
        m.delete_side(s23);
        if (half) m.delete_side(half);
        m.sidix(c1, k1) = outer4;
        m.fix_sidecell(outer4, c4, c1);
        m.sidix(c2, k2) = outer3;
        m.fix_sidecell(outer3, c3, c2);
        for (int k = 1; k <= 3; k++)
            m.sidix(c3, k) = m.sidix(c4, k) = 0;
        fix_bflag2(m, c1);
        fix_bflag2(m, c2);
        const int S = m.sidix(c1, r1);
        if (S >= 1) {
            int a, b;
            m.cell_side_nodes(c1, r1, a, b);
            if ((m.cellflags.elem[c1] & mesh_flag::curved) && m.curved && S <= m.bulge.length()) {
                const DPoint3 &P = m.pos.elem[n], &A = m.pos.elem[a], &B = m.pos.elem[b];
                // The bulge comes from the position of n, which must still exist: n at (2, 1)
                // between ends (0, 0) and (4, 0) gives back (0, 1). The ends are already the full
                // side's, since n was replaced by E2 above.
                m.bulge.elem[S] = {P.x - (A.x + B.x) / 2, P.y - (A.y + B.y) / 2,
                                   P.z - (A.z + B.z) / 2};
            }
            // A reference to the vanishing node is moved to E2, which stays an end of the side.
            if (m.validsiderefs && S <= m.srefnode.length() && m.srefnode.elem[S] == n)
                m.srefnode.elem[S] = E2;
        }
    }
    // Values are merged before n and the absorbed cells are deleted, as they are still needed as
    // sources.
    m.merge_values2(n, c1, r1, c2, r2, c3, c4);
    m.nodecells[n].resize(0, m.nodecells[n].capacity());
    m.delete_cell(c3);
    m.delete_cell(c4);
    m.delete_node(n);
}

} // namespace CoreRefine
