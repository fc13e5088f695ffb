// Contact (jump) boundaries: the mesh cut along them.  The cells around a
// boundary node fall into groups of regions that stay connected across plain
// interfaces; a node between two groups is duplicated for the second, the
// cells across name each other negated, and each cut side becomes two sides
// that are each other's image.
#include "meshgen/ContactSplit.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

// Drops the entries but asks for the same capacity, so work lists can be refilled node after node.
void empty(LVector& list) {
    list.resize(0, list.capacity());
}

// The distinct non-zero regions of the list, ascending.
void sorted_regions(LVector& out, const LVector& regions) {
    empty(out);
    for (int i = 1; i <= regions.length(); i++)
        if (regions.elem[i] > 0) out.insert_sorted(regions.elem[i]);
}

// Every region its own group.
int own_groups(const LVector& regions, LVector& groups) {
    groups.resize(regions.length(), regions.length());
    for (int k = 1; k <= regions.length(); k++)
        groups.elem[k] = k;
    return regions.length();
}

// The node's cells of each listed region.
void group(const CompMesh& m, int node, LVector2& cells, const LVector& regions) {
    // Row k of cells belongs to entry k of regions. Cells whose region is not listed are left out.
    cells.name = "regcells";
    cells.Resize(regions.length(), regions.length());
    for (int k = 1; k <= regions.length(); k++) {
        cells.rows[k].name = "regcells";
        empty(cells.rows[k]);
    }
    const LVector& list = m.nodecells[node];
    for (int i = 1; i <= list.length(); i++) {
        const int c = list.elem[i];
        const int k = regions.find(m.cellreg.elem[c]);
        if (k) cells[k].push(c);
    }
}

// The last pending cut made: cell d leaves its side at slot l to the cell e
// across (its slot k) and gets a new side, the old one's image.
int cut_side(CompMesh& m, int* cell = nullptr, int* slot = nullptr, int* across = nullptr,
             int* across_slot = nullptr) {
    // The four cut lists are parallel stacks and must be popped together. A caller that needs the
    // node pair of this cut has to read it before the call.
    const int d = m.cutcells.pop();
    const int l = m.cutslots.pop();
    m.cutold.pop();
    m.cutnew.pop();
    // A pending cut is stored as negated neighbours in both cells. If slot l of d holds -17, then
    // e is 17 and k is the slot of cell 17 that holds -d. The signs stay negative after the cut.
    const int e = -m.nabor(d, l);
    const int k = e > 0 ? m.which_nabor(e, -d) : 0;
    if (!k) Exec_Error("A cut of a contact boundary lost its neighbour");
    const int old = m.sidix(d, l);
    // The cell across keeps the old side, so d is taken off it before d's slot is given the new
    // number.
    m.fix_sidecell(old, d, 0);
    const int s = m.new_side(d, 0);
    m.sidix(d, l) = s;
    // The attributes are read through e's slot, because d's slot already names the new side.
    const int from = m.sidix(e, k);
    m.sbdid.elem[s] = m.sbdid.elem[from];
    m.sidekind.elem[s] = m.sidekind.elem[from];
    m.sideflags.elem[s] = m.sideflags.elem[from];
    m.sideimage.elem[s] = old;
    m.sideimage.elem[old] = s;
    // The four outputs go together: a caller that passes cell must pass the other three as well.
    if (cell) *cell = d, *slot = l, *across = e, *across_slot = k;
    return s;
}

} // namespace

// Union-find over positions in regions, not over region numbers. With regions {2,5,7,9} and the
// single pair (5,9), positions 2 and 4 are joined, the groups become 1,2,3,2 and the result is 3.
int assign_groups(const LVector& regions, LVector& groups, const LVector& first,
                  const LVector& second) {
    const int n = regions.length();
    groups.name = "groupix";
    groups.resize(n, n);
    std::vector<int> parent((size_t)n + 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int k) {
        // Shortens the path while climbing, by pointing each visited entry at its grandparent.
        while (parent[(size_t)k] != k)
            k = parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
        return k;
    };
    for (int i = 1; i <= first.length() && i <= second.length(); i++) {
        const int a = regions.find(first.elem[i]), b = regions.find(second.elem[i]);
        // A pair naming a region that is not in the list joins nothing.
        if (!a || !b) continue;
        const int ra = root(a), rb = root(b);
        // The smaller position always becomes the root, so a set's root is its first region.
        if (ra != rb) parent[(size_t)std::max(ra, rb)] = std::min(ra, rb);
    }
    // Groups numbered in the order of their first region.
    std::vector<int> label((size_t)n + 1, 0);
    int count = 0;
    for (int k = 1; k <= n; k++) {
        const int r = root(k);
        if (!label[(size_t)r]) label[(size_t)r] = ++count;
        groups.elem[k] = label[(size_t)r];
    }
    return count;
}

// A return of 0 comes before the cells are gathered, so cells may still hold the rows of an
// earlier node; use them only when the count is positive. A count of 1 means that everything stays
// connected.
int group_cells(CompMesh& m, int node, LVector2& cells, LVector& regions, LVector& groups) {
    const Domain& d = *m.domain;
    const int kind = m.nodekind.elem[node], id = m.nbdid.elem[node];
    regions.name = "regions";
    empty(regions);
    int count = 0;
    if (m.dim == 1) {
        const Joint* joint = kind == 1 ? d.joints[id] : nullptr;
        if (!joint || !(joint->flags & joint_jump)) return 0;
        sorted_regions(regions, joint->regions);
        count = own_groups(regions, groups);
    } else if (m.dim == 2) {
        if (kind == 1) {
            const Joint* joint = d.joints[id];
            if (!joint) return 0;
            sorted_regions(regions, joint->regions);
            LVector first, second;
            int outer = 0, contact = 0;
            // Only plain interfaces join regions, while contact and outer edges separate them.
            // With regions 1, 2, 3 around the joint, a plain edge 1-2 and contact edges 2-3 and
            // 3-1, the groups are 1,1,2 and the count is 2.
            for (int i = 1; i <= joint->edges.length(); i++) {
                const Edge* e = d.edges[joint->edges.elem[i]];
                if (!e || !e->live()) continue;
                if (e->side[0] <= 0 || e->side[1] <= 0)
                    ++outer;
                else if (e->flags & edge_jump)
                    ++contact;
                else {
                    first.push(e->side[0]);
                    second.push(e->side[1]);
                }
            }
            // It takes two separating edges to divide the surroundings of a joint. A single
            // contact edge ending here leaves the cells connected around its tip, so the node
            // stays whole.
            if (outer + contact < 2) return 0;
            count = assign_groups(regions, groups, first, second);
        } else if (kind == 2) {
            const Edge* e = d.edges[id];
            if (!e || !(e->flags & edge_jump) || e->side[0] <= 0 || e->side[1] <= 0) return 0;
            // Written in ascending order, like the sorted lists of the other cases, so the lower
            // region is group 1 and keeps the original node in split_jumps.
            regions.push(std::min(e->side[0], e->side[1]));
            regions.push(std::max(e->side[0], e->side[1]));
            count = own_groups(regions, groups);
        } else
            return 0;
    } else if (kind == 3) {
        const Face* f = d.faces[id];
        if (!f || !f->jump || f->left <= 0 || f->right <= 0) return 0;
        regions.push(std::min(f->left, f->right));
        regions.push(std::max(f->left, f->right));
        count = own_groups(regions, groups);
    } else if (kind == 1 || kind == 2) {
        const LVector* faces = nullptr;
        if (kind == 1) {
            if (const Joint* joint = d.joints[id]) faces = &joint->faces;
        } else if (const Edge* e = d.edges[id]) {
            faces = &e->faces;
        }
        if (!faces) return 0;
        const LVector& list = m.nodecells[node];
        // In three dimensions the regions are taken from the cells that meet at the node, and the
        // domain's faces only decide how they are joined.
        for (int i = 1; i <= list.length(); i++)
            if (m.cellreg.elem[list.elem[i]] > 0)
                regions.insert_sorted(m.cellreg.elem[list.elem[i]]);
        LVector first, second;
        int outer = 0, contact = 0;
        for (int i = 1; i <= faces->length(); i++) {
            // The face list holds signed numbers, and only the magnitude selects the face.
            const Face* f = d.faces[std::abs(faces->elem[i])];
            if (!f || !f->live) continue;
            if (f->left <= 0 || f->right <= 0)
                ++outer;
            else if (f->jump)
                ++contact;
            else {
                first.push(f->left);
                second.push(f->right);
            }
        }
        if (outer + contact < 2) return 0;
        count = assign_groups(regions, groups, first, second);
    } else
        return 0;
    group(m, node, cells, regions);
    return count;
}

// Works in two stages. The node loop duplicates nodes, negates the links across the contact and
// queues the cuts; fix_jumps then makes the sides. The sides wait because the other nodes of a cut
// face may not have been duplicated yet when the cut is queued.
void split_jumps(CompMesh& m) {
    TRACE_FN_HINT("split_jumps", m.owner_thread);
    if (!m.domain) return;
    for (LVector* list : {&m.cutcells, &m.cutold, &m.cutnew, &m.dupold, &m.dupnew})
        empty(*list);
    m.cutslots.resize(0, m.cutslots.capacity());
    m.keep_side_images();
    LVector2 cells;
    LVector regions, groups, before, second;
    before.name = "nodecells";
    const int count = m.nnodes; // the duplicates made here are not split again
    for (int p = 1; p <= count; p++) {
        // Nodes of kind 0 lie on no joint, edge or face of the domain and cannot need a cut.
        if (!(m.nodeflags.elem[p] & 1) || m.nodekind.elem[p] == 0) continue;
        const int g = group_cells(m, p, cells, regions, groups);
        if (g <= 1) continue;
        // A node gets one duplicate, so no more than two groups can be told apart. For a joint,
        // the error is reported with its place in the input.
        if (g > 2) {
            const char* text = "Intersecting Contact boundaries are not supported.";
            const Joint* joint =
                m.nodekind.elem[p] == 1 ? m.domain->joints[m.nbdid.elem[p]] : nullptr;
            if (joint) domain_error(&joint->source, text);
            Parse_Error(text);
        }
        // The node's own list shrinks as cells move to the duplicate, but the neighbour test below
        // needs all the cells that met here before the split.
        before.copy(m.nodecells[p]);
        empty(second);
        int kept = 0;
        for (int k = 1; k <= regions.length(); k++)
            for (int i = 1; i <= cells[k].length(); i++)
                if (groups.elem[k] == 2)
                    second.push(cells[k].elem[i]);
                else
                    ++kept;
        // If either group has no cells at this node there is nothing to separate, and no duplicate
        // is made.
        if (kept == 0 || second.length() == 0) continue;
        auto in_second = [&](int c) {
            const int k = regions.find(m.cellreg.elem[c]);
            return k && groups.elem[k] == 2;
        };
        const int q = m.new_node(m.pos.elem[p], 0);
        m.dupold.push(p);
        m.dupnew.push(q);
        m.nodekind.elem[q] = m.nodekind.elem[p];
        m.nbdid.elem[q] = m.nbdid.elem[p];
        m.nodeflags.elem[q] = m.nodeflags.elem[p];
        if (m.keepscale && q <= m.nodescale.length()) m.nodescale.elem[q] = m.nodescale.elem[p];
        for (int i = 1; i <= second.length(); i++) {
            const int o = second.elem[i];
            m.remove_nodecell(p, o);
            m.new_nodecell(q, o);
            m.replace_node(o, p, q);
            if (m.dim == 2 && m.validsiderefs)
                for (int k = 1; k <= 3; k++) {
                    const int s = m.sidix(o, k);
                    if (s >= 1 && m.srefnode.elem[s] == p) m.srefnode.elem[s] = q;
                }
            for (int l = 1; l <= m.vertices; l++) {
                const int t = m.nabor(o, l);
                // Takes only neighbours that also met at p and belong to the first group. A link
                // already negated from another node of the same face is skipped, so each face is
                // queued once although several of its nodes are split.
                if (t <= 0 || !before.find(t) || in_second(t)) continue;
                m.nabor(o, l) = -t;
                // The slot in t is looked up by the positive number o, so it has to be found
                // before it is negated.
                if (const int kt = m.which_nabor(t, o)) m.nabor(t, kt) = -o;
                // The node pair is stored with the cut because fix_jumps3d uses it to line up the
                // two copies of the face.
                m.cutcells.push(o);
                m.cutslots.push((uint8_t)l);
                m.cutold.push(p);
                m.cutnew.push(q);
            }
        }
    }
    fix_jumps(m);
}

void fix_jumps(CompMesh& m) {
    switch (m.dim) {
    case 1:
        fix_jumps1d(m);
        break;
    case 2:
        fix_jumps2d(m);
        break;
    default:
        fix_jumps3d(m);
    }
}

void fix_jumps1d(CompMesh& m) {
    TRACE_FN_HINT("fix_jumps1d", m.owner_thread);
    while (m.cutcells.length() > 0)
        cut_side(m);
}

void fix_jumps2d(CompMesh& m) {
    TRACE_FN_HINT("fix_jumps2d", m.owner_thread);
    while (m.cutcells.length() > 0) {
        int d, l, e, k;
        const int s = cut_side(m, &d, &l, &e, &k);
        // cut_side has just linked the two sides as images, so the old side is reached through the
        // new one.
        const int old = m.sideimage.elem[s];
        if ((m.sideflags.elem[old] & mesh_flag::warped) && old <= m.bulge.length() &&
            s <= m.bulge.length())
            m.bulge.elem[s] = m.bulge.elem[old];
        if (!m.validsiderefs) continue;
        int d0, d1, e0, e1;
        m.cell_side_nodes(d, l, d0, d1);
        m.cell_side_nodes(e, k, e0, e1);
        // The two cells run along their common side in opposite directions, so d0 stands at the
        // place of e1 and d1 at that of e0. Starting the new side at d0 and the old one at e1
        // gives both the same direction, which the copied bulge relies on.
        m.srefnode.elem[s] = d0;
        m.srefnode.elem[old] = e1;
        // The other two sides of d may still refer to a node on the far side of the cut; it is
        // replaced by its counterpart in d. Where an end was not duplicated the two numbers are
        // equal and nothing changes.
        for (int j = 1; j <= 3; j++) {
            if (j == l) continue;
            int& r = m.srefnode.elem[m.sidix(d, j)];
            if (r == e1)
                r = d0;
            else if (r == e0)
                r = d1;
        }
    }
}

// Finds the cells to move by their common nodes r and s, so the nodes must already have been
// replaced in the cells and in the node lists. Cells on the other side of the cut keep leg.
void clone_leg(CompMesh& m, int r, int s, int a, int b, int leg, LVector& cells) {
    m.common_cells(cells, r, s);
    const int l = m.new_leg(0, 0);
    m.legkind.elem[l] = m.legkind.elem[leg];
    m.lbdid.elem[l] = m.lbdid.elem[leg];
    const bool warped = (m.legflags.elem[leg] & mesh_flag::warped) != 0;
    if (warped) {
        m.legflags.elem[l] |= mesh_flag::warped;
        if (leg <= m.bulge.length() && l <= m.bulge.length()) m.bulge.elem[l] = m.bulge.elem[leg];
    }
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (warped) m.cellflags.elem[c] |= 16;
        m.legcells[leg].remove_value(c);
        m.legcells[l].add_unique(c);
        // Relabelling all these cells at once is what prevents a second copy: a later cut face
        // with the same leg finds the new number, which fix_jumps3d skips.
        for (int k = 1; k <= 6; k++)
            if (m.legix(c, k) == leg) m.legix(c, k) = l;
    }
    if (m.validlegrefs) {
        // The copy starts at the counterpart of the original's reference node, so both legs keep
        // the same direction.
        if (m.lrefnode.elem[leg] == a)
            m.lrefnode.elem[l] = r;
        else if (m.lrefnode.elem[leg] == b)
            m.lrefnode.elem[l] = s;
    }
}

void fix_jumps3d(CompMesh& m) {
    TRACE_FN_HINT("fix_jumps3d", m.owner_thread);
    const int legs = m.nlegs; // legs made here are copies, never copied again
    LVector cells;
    cells.name = "legcells";
    while (m.cutcells.length() > 0) {
        // Read from the top of the stacks before cut_side pops them.
        const int c = m.cutold.elem[m.cutold.length()], n = m.cutnew.elem[m.cutnew.length()];
        int d, l, e, k;
        cut_side(m, &d, &l, &e, &k);
        // The face's nodes and the legs opposite them, in each cell's cyclic
        // order from the duplicate (d) and from the old node (e).
        int dn[3], dl[3], en[3];
        for (int j = 0; j < 3; j++) {
            dn[j] = m.nodix(d, tet_face_nodes[l][j]);
            dl[j] = m.legix(d, tet_face_legs[l][j]);
            en[j] = m.nodix(e, tet_face_nodes[k][j]);
        }
        // Rotation changes the starting node but keeps the cyclic order, and the legs turn with
        // their opposite nodes. The limit of three turns ends the loop even if the node is not on
        // the face.
        for (int turn = 0; turn < 3 && dn[0] != n; turn++) {
            std::rotate(dn, dn + 1, dn + 3);
            std::rotate(dl, dl + 1, dl + 3);
        }
        for (int turn = 0; turn < 3 && en[0] != c; turn++)
            std::rotate(en, en + 1, en + 3);
        // d's second and third nodes stand across from e's third and second.
        const int across[3] = {0, 2, 1};
        for (int j = 0; j < 3; j++) {
            const int L = dl[j];
            if (L < 1 || L > legs) continue;
            // Leg j lies opposite node j, so its ends are the other two nodes: for j = 0 they are
            // dn[1] and dn[2], with en[2] and en[1] across.
            const int r = dn[(j + 1) % 3], s = dn[(j + 2) % 3];
            const int a = en[across[(j + 1) % 3]], b = en[across[(j + 2) % 3]];
            // If neither end was duplicated, the leg lies on the rim of the contact and remains
            // common to both sides.
            if (r == a && s == b) continue;
            clone_leg(m, r, s, a, b, L, cells);
        }
    }
    if (!m.validlegrefs) return;
    // Legs that leave a duplicate without lying on a cut face are not cloned, yet may still refer
    // to the old node. This pass moves their reference to the duplicate.
    for (int i = 1; i <= m.dupold.length() && i <= m.dupnew.length(); i++) {
        const int old = m.dupold.elem[i], q = m.dupnew.elem[i];
        const LVector& list = m.nodecells[q];
        for (int j = 1; j <= list.length(); j++)
            for (int k = 1; k <= 6; k++) {
                const int L = m.legix(list.elem[j], k);
                if (L >= 1 && m.lrefnode.elem[L] == old) m.lrefnode.elem[L] = q;
            }
    }
}
