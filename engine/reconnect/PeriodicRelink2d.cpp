// The relinking of a moving triangle mesh at its periodic boundaries: a cell
// on a master edge that has grown obtuse opposite its boundary side moves
// across the map to the image side, next to the cell there, so that the
// boundary follows the mesh.  The cell keeps its number, region, material and
// interior; its corner off the boundary gets an image node, the two sides it
// leaves behind become periodic sides paired with its two new ones.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "domain/Domain.h"
#include "math/TriShape.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

inline int next3(int k) {
    return k % 3 + 1;
}
inline int third3(int k) {
    return next3(next3(k));
}

constexpr int cell_bit = 0x4000, side_live = 0x01, side_periodic = 0x10, side_curved = 0x40;
constexpr int side_boundary_kind = 2, node_edge_kind = 2;

// The map's offset when it is a pure translation.
bool translation(const Transform3& t, DPoint3& offset) {
    const bool identity = t.m00 == 1 && t.m11 == 1 && t.m22 == 1 && t.m01 == 0 && t.m02 == 0 &&
                          t.m10 == 0 && t.m12 == 0 && t.m20 == 0 && t.m21 == 0;
    offset = {t.t0, t.t1, t.t2};
    return identity;
}

bool curved(const CompMesh& m, int s) {
    return s >= 1 && s <= m.nsides && (m.sideflags.elem[s] & side_curved);
}

void set_image(CompMesh& m, int s, int t) {
    m.sideimage.elem[s] = t;
    m.sideimage.elem[t] = s;
}

// Side s made a periodic side of boundary edge e, its cell first and the
// image cell (negated) second.
void make_periodic(CompMesh& m, int s, int e, int cell, int image) {
    m.sidekind.elem[s] = side_boundary_kind;
    m.sbdid.elem[s] = e;
    m.sideflags.elem[s] |= side_periodic;
    m.set_sidecell(s, cell, -image);
}

// The cosine of the angle opposite side k of the record.
double opposite_cosine(const TriShape& r, int k) {
    const double u = r.side[k - 1], o = r.side[next3(k) - 1], t = r.side[third3(k) - 1];
    return (o * o + t * t - u * u) * 0.5 / (o * t);
}

} // namespace

namespace CompRefine_2d {

void check_periodic_maps(PDEData& pd) {
    if (!pd.domain) return;
    const PeriodicList& maps = pd.domain->periodics;
    char text[256];
    for (int k = 1; k <= maps.count; k++) {
        const Periodic& map = maps.at(k);
        DPoint3 offset;
        if (!translation(map.transform[1], offset)) {
            snprintf(text, sizeof text,
                     "RECONNECT on a moving mesh across periodic map %d is not available in this "
                     "build: the periodic relinking carries cells by translation only, and this "
                     "map rotates or scales",
                     k);
            Fatal_Error(text);
        }
        // The moving-mesh variables are not mapped: they hold the positions.
        for (int v = 1; v <= map.sign.length() || v <= map.variable_map.length(); v++) {
            if (v <= pd.variables.count() && pd.variables[v].moves) continue;
            const bool flipped = v <= map.sign.length() && !(map.sign[v] > 0);
            const bool exchanged = v <= map.variable_map.length() && map.variable_map[v] != 0 &&
                                   map.variable_map[v] != v;
            if (!flipped && !exchanged) continue;
            snprintf(text, sizeof text,
                     "RECONNECT on a moving mesh across periodic map %d is not available in this "
                     "build: the periodic relinking carries values unchanged, and this map %s "
                     "variable %d",
                     k, flipped ? "changes the sign of" : "exchanges", v);
            Fatal_Error(text);
        }
    }
}

bool relink_2d_periodic(CompMesh& m, int a, int k, int c, int j, int map_number,
                        const std::vector<int8_t>& axis, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::relink_2d_periodic", m.owner_thread);
    const int k1 = next3(k), k2 = third3(k);
    const int h = m.nabor(a, k1), mm = m.nabor(a, k2);
    const int apex = m.nodix(a, k), end1 = m.nodix(a, k1), end2 = m.nodix(a, k2);
    const int b = m.sidix(a, k), old1 = m.sidix(a, k1), old2 = m.sidix(a, k2), sc = m.sidix(c, j);
    // Only a cell whose two other sides are inner sides of its own region,
    // around an inner apex, moves: the boundary then runs through the apex.
    if (h < 1 || mm < 1 || !m.is_live_cell(h) || !m.is_live_cell(mm)) return false;
    if (m.nodekind.elem[apex] != 0) return false;
    if (m.cellreg.elem[c] != m.cellreg.elem[a] || m.cellmat.elem[c] != m.cellmat.elem[a])
        return false;
    for (int s : {b, old1, old2, sc})
        if (curved(m, s)) return false;
    DPoint3 offset;
    translation(m.domain->periodics.at(map_number).transform[1], offset);
    const int master = m.sbdid.elem[b], image = m.sbdid.elem[sc];
    const int c1 = m.nodix(c, next3(j)), c2 = m.nodix(c, third3(j));

    m.push_one_cell(m.contexts, a);
    const DPoint3& q = m.pos.elem[apex];
    const int P = m.new_node({q.x + offset.x, q.y + offset.y, q.z + offset.z}, image);
    m.nodekind.elem[P] = node_edge_kind;
    if (m.keepvel && P <= m.nodevel.length()) m.nodevel.elem[P] = m.nodevel.elem[apex];
    if (P <= m.refpos.length() && apex <= m.refpos.length()) {
        const DPoint3& r = m.refpos.elem[apex];
        m.refpos.elem[P] = {r.x + offset.x, r.y + offset.y, r.z + offset.z};
    }
    if (m.keepscale) m.nodescale.elem[P] = m.nodescale.elem[apex];
    m.nodekind.elem[apex] = node_edge_kind;
    m.nbdid.elem[apex] = master;
    m.set_image_pair(apex, P);

    // The cell on the image side: P, then the image ends of its old side.
    for (int n : {apex, end1, end2})
        m.remove_nodecell(n, a);
    m.nodix(a, k) = P;
    m.nodix(a, k1) = c2;
    m.nodix(a, k2) = c1;
    for (int n : {P, c1, c2})
        m.new_nodecell(n, a);

    // c's boundary side becomes the inner side between c and a; a's old
    // boundary side goes.
    m.sidekind.elem[sc] = 0;
    m.sbdid.elem[sc] = 0;
    m.sideflags.elem[sc] &= uint8_t(~side_periodic);
    m.set_sidecell(sc, c, a);
    m.sideimage.elem[sc] = 0;
    m.sideimage.elem[b] = 0;
    m.delete_side(b);
    // The sides a leaves to h and mm pair with its two new ones.
    const int new1 = m.new_side(a, -h), new2 = m.new_side(a, -mm);
    make_periodic(m, new1, image, a, h);
    make_periodic(m, new2, image, a, mm);
    make_periodic(m, old1, master, h, a);
    make_periodic(m, old2, master, mm, a);
    set_image(m, old1, new1);
    set_image(m, old2, new2);
    if (m.validsiderefs) {
        // Each new side's reference node is the image of its partner's.
        auto image_of = [&](int n) { return n == apex ? P : n == end1 ? c2 : c1; };
        m.srefnode.elem[new1] = image_of(m.srefnode.elem[old1]);
        m.srefnode.elem[new2] = image_of(m.srefnode.elem[old2]);
    }
    m.sidix(a, k) = sc;
    m.sidix(a, k1) = new1;
    m.sidix(a, k2) = new2;
    m.nabor(c, j) = a;
    m.nabor(a, k) = c;
    m.nabor(a, k1) = -h;
    m.nabor(a, k2) = -mm;
    m.dbfix(h, a, -a);
    m.dbfix(mm, a, -a);
    if (a <= m.splitnode.length()) m.splitnode[a].resize(0, m.splitnode[a].capacity());
    if (m.keephistory && a <= m.cell_history.length())
        m.cell_history[a].resize(0, m.cell_history[a].capacity());
    for (int x : {a, c, h, mm})
        CoreRefine::fix_bflag2(m, x);

    // The new node and sides take the cell's own values, carried across.
    m.klist.resize(0, std::max(m.klist.capacity(), 1));
    m.flist.resize(0, std::max(m.flist.capacity(), 1));
    m.klist.push(a);
    m.flist.push(cell_bit | 1 << (k - 1) | 1 << (k1 + 3) | 1 << (k2 + 3));
    if (m.ucoflist.length() > 0) {
        CompMesh::ValueShift shift;
        shift.offset = offset;
        shift.axis = &axis;
        m.transfer_values(m.klist, m.flist, m.alist, m.contexts, 1, 1, 0.001, &shift);
    }
    if (m.reconnect && a <= m.circles.length()) CompRefine::mark_relinked(m, a, &e);
    return true;
}

int reconnect_2d_periodics(CompMesh& m, const std::vector<int8_t>& axis, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_2d::reconnect_2d_periodics", m.owner_thread);
    if (!m.domain || m.domain->periodics.count == 0 || !m.validsides) return 0;
    Domain& d = *m.domain;
    m.keep_side_images();
    char text[160];
    int moved = 0;
    LVector sides;
    sides.name = "relinksides";
    for (int map_number = 1; map_number <= d.periodics.count; map_number++) {
        const Periodic& map = d.periodics.at(map_number);
        if (map.zperiodic) continue;
        for (int i = 1; i <= map.edges.count(); i++) {
            const int edge = map.edges[i].first;
            const Edge* g = d.edges[edge];
            if (!g || !g->live()) continue;
            // The edge's sides as they stand (relinking kills some and makes
            // others), read from the side table: the moving edge's node path
            // may meet an inner side that joins two of its nodes.
            sides.resize(0, sides.capacity());
            for (int s = 1; s <= m.nsides; s++)
                if ((m.sideflags.elem[s] & side_live) && m.sidekind.elem[s] == side_boundary_kind &&
                    m.sbdid.elem[s] == edge)
                    sides.push(s);
            for (int l = 1; l <= sides.length(); l++) {
                const int b = sides.elem[l];
                if (!(m.sideflags.elem[b] & side_live)) continue;
                const int t = m.sideimage.elem[b];
                const int D = m.sidecells(b, 1), E = m.sidecells(b, 2);
                const int F = t >= 1 ? m.sidecells(t, 1) : 0, G = t >= 1 ? m.sidecells(t, 2) : 0;
                if (t < 1 || D != -G || E != -F) {
                    snprintf(text, sizeof text,
                             "PERIODIC MISMATCH(%d,%d)(%d,%d) IN RECONNECT_2D_PERIODICS", D, G, E,
                             F);
                    Exec_Error(text);
                }
                if (D < 1 || F < 1) continue;
                int k = 0;
                for (int s = 1; s <= 3; s++)
                    if (m.sidix(D, s) == b) k = s;
                if (k == 0) continue;
                // The cell's shape where it stands now (the driver's records
                // are a step old, or never made with every operation off).
                TriShape r;
                const DPoint3 &p1 = m.pos.elem[m.nodix(D, 1)], &p2 = m.pos.elem[m.nodix(D, 2)],
                              &p3 = m.pos.elem[m.nodix(D, 3)];
                r.evaluate({p1.x, p1.y}, {p2.x, p2.y}, {p3.x, p3.y});
                if (r.longest != k || !(opposite_cosine(r, k) < -0.1)) continue;
                const int slot = m.which_nabor(F, -D);
                if (slot == 0) continue;
                if (relink_2d_periodic(m, D, k, F, slot, map_number, axis, e)) moved++;
            }
        }
    }
    return moved;
}

} // namespace CompRefine_2d
