// Edge removal: the tetrahedra around an interior leg form a ring whose outer
// boundary is a polygon of ring nodes with the leg's ends as apexes; the leg
// goes, the polygon is triangulated anew by the best cavity pattern and every
// triangle becomes two tetrahedra, one toward each apex.
#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "containers/PointOps.h"
#include "mesh/CoreMesh.h"
#include "refine/CavityLinkSet.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace CoreRefine {

namespace {

// Volume of the regular tetrahedron of unit edge.
constexpr double regular_volume = 0.11785;

// The two nodes of cell c off the leg (a, b).
void off_leg(const CoreMesh& m, int c, int a, int b, int& x, int& y) {
    x = y = 0;
    for (int k = 1; k <= 4; k++) {
        const int n = m.nodix(c, k);
        if (n == a || n == b) continue;
        (x ? y : x) = n;
    }
}

double squared_distance(const DPoint3& a, const DPoint3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Whether the closed ring of four to nine cells around the leg e1-e2 has
// only diagonals (node pairs off its polygon's sides) longer than limit (a
// margin above rounding), told from the cells' off-leg node pairs, which are
// the polygon's sides, before the ring is walked; false where it cannot tell.
bool diagonals_too_long(const CoreMesh& m, int e1, int e2, double limit) {
    if (e1 <= 0 || e2 <= 0 || e1 == e2 || m.vertices != 4) return false;
    constexpr int most = 9;
    const LVector &la = m.nodecells[e1], &lb = m.nodecells[e2];
    int side[most][2], n = 0;
    for (int i = 1; i <= la.length(); i++) {
        const int c = la.elem[i];
        if (c <= 0) return false;
        const int32_t* r = m.nodix.row(c);
        if (r[0] != e2 && r[1] != e2 && r[2] != e2 && r[3] != e2) continue;
        if (n == most || !lb.find(c)) return false;
        int x = 0, y = 0;
        for (int k = 0; k < 4; k++)
            if (r[k] != e1 && r[k] != e2) (x ? y : x) = r[k];
        if (x <= 0 || y <= 0 || x == y) return false;
        side[n][0] = x;
        side[n][1] = y;
        ++n;
    }
    if (n < 4) return false;
    // A closed ring has n nodes, each on two sides: its neighbours there.
    int node[most], next[most][2], nodes = 0, sides[most] = {};
    for (int i = 0; i < n; i++)
        for (int e = 0; e < 2; e++) {
            const int v = side[i][e];
            int k = 0;
            while (k < nodes && node[k] != v)
                ++k;
            if (k == nodes) {
                if (nodes == n) return false;
                node[nodes++] = v;
            }
            if (sides[k] == 2) return false;
            next[k][sides[k]++] = side[i][1 - e];
        }
    if (nodes != n) return false;
    // As fmin from 1e300: squared distances are never below zero.
    double shortest = 1e300;
    for (int k = 0; k < n; k++)
        for (int j = k + 1; j < n; j++) {
            if (node[j] == next[k][0] || node[j] == next[k][1]) continue;
            const double d = squared_distance(m.pos.elem[node[k]], m.pos.elem[node[j]]);
            if (d < shortest) shortest = d;
        }
    return shortest > limit * limit * (1 + 1e-6);
}

// Whether the leg f-l (either way) is among the legs removed in this pass.
bool removed_before(const CoreMesh& m, int f, int l) {
    const int n = m.removed_leg1.length();
    const int32_t *P = m.removed_leg1.elem, *Q = m.removed_leg2.elem;
    int i = 1;
#if defined(__SSE2__)
    const __m128i F = _mm_set1_epi32(f), L = _mm_set1_epi32(l);
    for (; i + 3 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Q + i));
        const __m128i hit =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(p, F), _mm_cmpeq_epi32(q, L)),
                         _mm_and_si128(_mm_cmpeq_epi32(p, L), _mm_cmpeq_epi32(q, F)));
        if (_mm_movemask_epi8(hit)) return true;
    }
#endif
    for (; i <= n; i++)
        if ((P[i] == f && Q[i] == l) || (P[i] == l && Q[i] == f)) return true;
    return false;
}

} // namespace

bool remove_leg(CoreMesh& m, int e1, int e2, double factor, double floor_factor) {
    return try_remove_leg(m, e1, e2, factor, floor_factor) == LegRemoval::removed;
}

LegRemoval try_remove_leg(CoreMesh& m, int e1, int e2, double factor, double floor_factor) {
    TRACE_FN_HINT("CoreRefine::remove_leg", m.owner_thread);
    constexpr LegRemoval refused = LegRemoval::refused;
    const double s = m.keepscale && m.nodescale.length() >= std::max(e1, e2)
                         ? (m.nodescale.elem[e1] + m.nodescale.elem[e2]) / 2
                         : m.maxscale;
    // The test of the diagonals below, spared the walk when it can be told.
    if (diagonals_too_long(m, e1, e2, factor * s)) return refused;
    SplitLevel level(m, 0);
    SplitStackEntry& entry = level.entry;
    if (gather_ring_linked(m, e1, e2, entry) != 1) return refused;
    const LVector& K = entry.kcells;
    const int n = K.length();
    if (n < 3) return refused;
    for (int i = 1; i <= n; i++)
        if (K.elem[i] <= 0 || m.cellreg.elem[K.elem[i]] != m.cellreg.elem[K.elem[1]])
            return refused;
    // The ring polygon: the first cell's two nodes off the leg, the one in the
    // last ring cell first, then one new node per further cell.
    LVector ring;
    ring.name = "ring";
    int x, y;
    off_leg(m, K.elem[1], e1, e2, x, y);
    if (m.which_node(K.elem[n], x)) {
        ring.push(x);
        ring.push(y);
    } else if (m.which_node(K.elem[n], y)) {
        ring.push(y);
        ring.push(x);
    } else {
        Exec_Error("Can't Orient Node Ring!");
    }
    for (int i = 2; i <= n - 1; i++) {
        off_leg(m, K.elem[i], e1, e2, x, y);
        const int last = ring.elem[ring.length()];
        if (x == last)
            ring.push(y);
        else if (y == last)
            ring.push(x);
        else
            Exec_Error("Broken Node Ring!");
    }
    if (ring.length() > 9) return refused;
    // Every pattern's measure (the root mean square of its n - 3 diagonals)
    // is at least the shortest diagonal: a ring whose diagonals are all too
    // long (a margin above rounding) takes none.
    if (n >= 4) {
        double shortest = 1e300;
        for (int k = 1; k <= n; k++)
            for (int j = k + 2; j <= n; j++)
                if (!(k == 1 && j == n))
                    shortest = std::fmin(shortest, squared_distance(m.pos.elem[ring.elem[k]],
                                                                    m.pos.elem[ring.elem[j]]));
        const double limit = factor * s;
        if (shortest > limit * limit * (1 + 1e-6)) return refused;
    }
    LVector forbidden;
    forbidden.name = "forbidden";
    for (int k = 1; k <= n; k++)
        for (int j = k + 2; j <= n; j++)
            if (!(k == 1 && j == n) && m.side_face(ring.elem[k], ring.elem[j]) > 0)
                forbidden.push(k << 8 | j);
    const bool first = m.tet_volume(ring.elem[1], ring.elem[2], e1, e2) > 0;
    const int A = first ? e1 : e2, B = first ? e2 : e1;
    CavityLinkSet cavity;
    const int T = cavity.pick_pattern(m, A, ring, 3, forbidden, false);
    if (T == 0 || cavity.measure > factor * s) return refused;
    const double F = regular_volume * floor_factor * s * s * s;
    for (int j = 1; j <= T; j++) {
        const int f = cavity.cutnodes(j, 1), mid = cavity.cutnodes(j, 2), l = cavity.cutnodes(j, 3);
        if (!(m.tet_volume(mid, f, l, A) >= F) || !(m.tet_volume(mid, l, f, B) >= F))
            return refused;
        if (removed_before(m, f, l)) return LegRemoval::refused_recent;
    }
    // The ring's cells become the new ones (more appended, the surplus dropped).
    LVector cells;
    cells.name = "ringcells";
    cells.copy(K);
    m.save_cavity_faces(cells);
    for (int i = 1; i <= n; i++) {
        const int c = cells.elem[i];
        for (int k = 1; k <= 4; k++) {
            m.remove_nodecell(m.nodix(c, k), c);
            m.nabor(c, k) = 0;
        }
    }
    const int needed = 2 * T, region = m.cellreg.elem[cells.elem[1]];
    while (cells.length() < needed)
        cells.push(m.new_cell(region));
    for (int i = cells.length(); i > needed; i--) {
        const int c = cells.elem[i];
        m.cellflags.elem[c] &= uint16_t(~mesh_flag::live);
        ++m.deadcells;
        for (int k = 1; k <= 4; k++)
            m.nodix(c, k) = 0;
        cells.resize(i - 1, cells.capacity());
    }
    for (int j = 1; j <= T; j++) {
        const int f = cavity.cutnodes(j, 1), mid = cavity.cutnodes(j, 2), l = cavity.cutnodes(j, 3);
        const int c1 = cells.elem[2 * j - 1], c2 = cells.elem[2 * j];
        m.set_cell_nodes(c1, mid, f, l, A);
        m.set_cell_nodes(c2, mid, l, f, B);
        m.new_nodecell(A, c1);
        m.new_nodecell(B, c2);
        for (int v : {f, mid, l}) {
            m.new_nodecell(v, c1);
            m.new_nodecell(v, c2);
        }
    }
    m.restore_cavity_faces(cells);
    m.pair_faces3(cells);
    m.removed_leg1.name = "removedleg1";
    m.removed_leg2.name = "removedleg2";
    m.removed_leg1.push(A);
    m.removed_leg2.push(B);
    return LegRemoval::removed;
}

} // namespace CoreRefine
