// The surface meshes of an extrusion made to agree: shared edges given equal
// node rows (by copying nodes, or by splitting cells after a refinement), the
// bend-adapted refinement of the first surface, and the pinched-out regions
// whose upper sheet becomes a copy of the lower one.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "extrusion/ExtrusionMesher.h"
#include "geometry/DomainPictures.h"
#include "geometry/ExtrudedDomain.h"
#include "geometry/SurfaceFunctions.h"
#include "math/Geometry.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

double dist(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

void empty(LVector& v) {
    v.resize(0, v.capacity());
}

// The live edges of surface domain x by their three-dimensional edge (row k of
// the map): the first of x's edges made for each.
std::unordered_map<int, int> by_shared_edge(const DomainSpec& s, const Domain& x, int k) {
    std::unordered_map<int, int> out;
    // A map entry of 0 means no shared edge and is left out. emplace does not overwrite: if edges
    // 3 and 7 both map to 12, edge 3 stays.
    for (int e = 1; e <= x.edges.count; ++e)
        if (x.edges.at(e).live())
            if (const int E = DomainSpec::map_at(s.sheetedgemap, k, e)) out.emplace(E, e);
    return out;
}

// Calls f(e, a, f2, b) for every live edge e of surface domain k (row a of mesh
// A) that shares its three-dimensional edge with edge f2 of surface domain k + 1
// (row b of mesh B), both rows non-empty.
template <class F> void for_shared_rows(const DomainSpec& s, int k, CompMesh& A, CompMesh& B, F f) {
    const Domain &SA = *s.sheet(k), &SB = *s.sheet(k + 1);
    const auto upper = by_shared_edge(s, SB, k + 1);
    for (int e = 1; e <= SA.edges.count; ++e) {
        if (!SA.edges.at(e).live()) continue;
        // An edge without a shared edge looks up 0, a key by_shared_edge does not store, so it is
        // passed over.
        auto it = upper.find(DomainSpec::map_at(s.sheetedgemap, k, e));
        if (it == upper.end()) continue;
        const int e2 = it->second;
        if (e > A.enodelist.length() || e2 > B.enodelist.length()) continue;
        LVector &a = A.enodelist[e], &b = B.enodelist[e2];
        if (a.length() > 0 && b.length() > 0) f(e, a, e2, b);
    }
}

// Row t (of mesh T, edge te) given the length and the inner positions and sizes
// of row f of mesh F: inner nodes moved, missing ones made, the end node kept.
void take_row(CompMesh& T, LVector& t, int te, const CompMesh& F, const LVector& f) {
    // Expects t to be no longer than f; a longer t would keep its extra nodes. With t = (a, b, c)
    // and five nodes in f, b moves to f's second place, c is taken off, two nodes are made at f's
    // third and fourth places, and c goes back on the end.
    const int nt = t.length(), nf = f.length();
    for (int j = 2; j < std::min(nt, nf); ++j) {
        T.pos.elem[t[j]] = F.pos.elem[f[j]];
        if (T.keepscale) T.nodescale.elem[t[j]] = F.nodescale.elem[f[j]];
    }
    if (nt >= nf) return;
    const int last = t[nt];
    t.resize(nt - 1, t.capacity());
    for (int j = nt; j < nf; ++j) {
        const int n = T.new_node(F.pos.elem[f[j]], 0);
        // Kind 2 marks a node inside an edge, with the edge's number in nbdid; kind 1 goes with a
        // joint and kind 0 with a region. sheet_pinchout finds a region's nodes by these pairs.
        T.nodekind.elem[n] = 2;
        T.nbdid.elem[n] = te;
        if (T.keepscale) T.nodescale.elem[n] = F.nodescale.elem[f[j]];
        t.push(n);
    }
    t.push(last);
}

} // namespace

// The longer row is the pattern, so no node is dropped: rows of 5 and 3 both end with 5. Equal
// lengths leave the choice to upward. The nodes made here belong to no cell, so this suits rows
// that are not yet sides of triangles; align_edges_split handles sheets that already have cells.
void ExtrusionMesher::align_edges(int k, bool upward) {
    TRACE_FN("DomainSpec::align_edges");
    CompMesh &A = sheet_mesh(k), &B = sheet_mesh(k + 1);
    for_shared_rows(s, k, A, B, [&](int e, LVector& a, int f, LVector& b) {
        const int na = a.length(), nb = b.length();
        if (nb < na || (na == nb && upward))
            take_row(B, b, f, A, a);
        else
            take_row(A, a, e, B, b);
    });
}

// Walks both rows together from position 1. Where the next nodes coincide it steps on, otherwise
// it splits the longer side and compares again at the same position. Example: A has nodes at 0 and
// 4, B at 0, 2 and 4. The ends 4 and 2 differ, so A's side is split; a new node at 2 matches B's,
// and the walk goes on to the pair at 4.
void ExtrusionMesher::align_edges_split(int k) {
    TRACE_FN("DomainSpec::align_edges");
    CompMesh &A = sheet_mesh(k), &B = sheet_mesh(k + 1);
    // Splits the side x-y of mesh m (edge e's row, the new node after position
    // l); the new node, 0 when the side has no cell.
    auto split = [&](CompMesh& m, LVector& row, int l, int e) {
        const int x = row[l], y = row[l + 1];
        const int c = m.common_cell(x, y);
        if (!c) return 0;
        const int side = m.side_slot(c, x, y);
        if (!side) return 0;
        // A side on the sheet's rim has no neighbour and passes 0 for both the cell and its slot;
        // an inner side has its neighbour split with it, so that no node is left hanging on an
        // unsplit side.
        const int nb = m.nabor(c, side);
        // The node count before the split tells fix_boundaries where the new nodes start.
        const int before = m.nnodes;
        const int p =
            CoreRefine::split_cell2(m, c, side, nb > 0 ? nb : 0, nb > 0 ? m.which_nabor(nb, c) : 0);
        m.nodekind.elem[p] = 2;
        m.nbdid.elem[p] = e;
        fix_boundaries(m, before, ctx);
        // Inserted between the side's ends, the new node becomes position l + 1, which the caller
        // compares next without moving l.
        row.insert(l + 1, p);
        return p;
    };
    for_shared_rows(s, k, A, B, [&](int e, LVector& a, int f, LVector& b) {
        int guard = 0;
        // The cap is fixed from the lengths before any split: rows of 5 and 3 nodes allow 512
        // steps. Both loops count towards it, so rows that do not meet end in a message and not in
        // endless splitting.
        const int cap = 64 * (a.length() + b.length());
        int l = 1;
        while (l + 1 <= a.length() && l + 1 <= b.length()) {
            if (++guard > cap) {
                align_failure(f, k);
                break;
            }
            const DPoint3 *a0 = &A.pos.elem[a[l]], *a1 = &A.pos.elem[a[l + 1]];
            const DPoint3 *b0 = &B.pos.elem[b[l]], *b1 = &B.pos.elem[b[l + 1]];
            double G = std::max(dist(*a0, *a1), dist(*b0, *b1));
            // Nodes count as equal within a hundredth of the longer of the two sides, so the test
            // scales with the local mesh size.
            if (dist(*a1, *b1) < 0.01 * G) {
                ++l;
                continue;
            }
            bool matched = false;
            // A is split while its side is clearly the longer one. The factor 0.99 keeps rounding
            // from deciding between nearly equal sides; those fall through to the split of B.
            while (dist(*b0, *b1) < 0.99 * dist(*a0, *a1)) {
                const int p = split(A, a, l, e);
                if (!p) break;
                // A new node within a tenth of G of its counterpart is put exactly on it, so the
                // next comparison finds distance 0. One farther away stays, as a step towards the
                // match.
                if (dist(A.pos.elem[p], B.pos.elem[b[l + 1]]) < 0.1 * G)
                    A.pos.elem[p] = B.pos.elem[b[l + 1]];
                // Taken again after each split: the row has a new node at l + 1, and adding a node
                // may have moved the position array, which would leave the old pointers dangling.
                a0 = &A.pos.elem[a[l]];
                a1 = &A.pos.elem[a[l + 1]];
                b0 = &B.pos.elem[b[l]];
                b1 = &B.pos.elem[b[l + 1]];
                G = std::max(dist(*a0, *a1), dist(*b0, *b1));
                if (dist(*a1, *b1) < 0.01 * G) {
                    matched = true;
                    break;
                }
                if (++guard > cap) break;
            }
            // Back to the outer test, which sees the match and moves l on; going further would
            // split B at a place that already agrees.
            if (matched) continue;
            const int p = split(B, b, l, f);
            // The break ends the walk along this edge only; the remaining shared edges are still
            // aligned.
            if (!p) {
                align_failure(f, k);
                break;
            }
            if (dist(B.pos.elem[p], A.pos.elem[a[l + 1]]) < 0.1 * G)
                B.pos.elem[p] = A.pos.elem[a[l + 1]];
        }
    });
}

void ExtrusionMesher::align_failure(int e, int k) {
    TRACE_FN("DomainSpec::align_failure");
    const Domain& S = *s.sheet(k + 1);
    const Edge& edge = S.edges.at(e);
    const DPoint3 &p = edge.start_point(), &q = edge.end_point();
    // The edge is reported by the last number in its base list, or by its own number when the list
    // is empty: a list of 4 and 9 prints 9.
    const int base = edge.base.length() ? edge.base[edge.base.length()] : e;
    const std::string text =
        format_text("Can't Align Edge %d in Layer %d\n(%g,%g) to (%g,%g)\nClick 'Domain' to "
                    "examine boundaries.",
                    base, k, p.x, p.y, q.x, q.y);
    SurfaceFunctions(s, ctx).show_sheets(p);
    ctx.pause_at(text.c_str(), &edge.source);
}

// Works in steps that depend on each other: cells of sheet 1 are split where a surface bends too
// much for its layer, node sizes are lowered to the new spacing and smoothed, cells too long for
// those sizes are split, and the edge rows are then carried to the other surfaces at their own
// heights. If nothing bends too much, it returns before the sizes and rows are touched. The rows
// are carried over by edge number, so edge k must be the same edge on every surface.
void ExtrusionMesher::broken_sheets() {
    TRACE_FN("DomainSpec::broken_sheets");
    CompMesh& m = sheet_mesh(1);
    const Domain& first = *s.sheet(1);
    const int N = s.surface_total();
    // Refinement stops at about twice the starting number of nodes: from 500 nodes, no further
    // cell is taken up once 1000 are reached.
    const int limit = 2 * m.nnodes;
    const double bend = ctx.bend_fraction();
    Evaluator* e = ctx.evaluator;
    bool any = false;
    std::vector<double> zc((size_t)N + 1), zs((size_t)N + 1);
    // The regions of surface j are those of surface 1 by base region.
    auto region_on = [&](int j, int r) {
        // Region numbers may differ between surfaces, so r is matched anew on each; 0 stands for
        // no region there.
        const Region* reg = first.regions[r];
        return reg ? ExtrudedDomain::match_region(*s.sheet(j), *reg) : 0;
    };
    for (bool split = true; split && m.nnodes < limit;) {
        split = false;
        // The count is taken before the pass, so cells appended by a split wait for the next pass,
        // and the loop does not chase its own additions.
        const int cells = m.ncells;
        for (int c = 1; c <= cells && m.nnodes < limit; ++c) {
            if (!m.is_live_cell(c)) continue;
            const DPoint3 &p1 = m.pos.elem[m.nodix(c, 1)], &p2 = m.pos.elem[m.nodix(c, 2)],
                          &p3 = m.pos.elem[m.nodix(c, 3)];
            const DPoint3 centre = {(p1.x + p2.x + p3.x) / 3, (p1.y + p2.y + p3.y) / 3, 0};
            const int r = m.cellreg.elem[c];
            for (int j = 1; j <= N; ++j) {
                const Domain& S = *s.sheet(j);
                const int rj = j == 1 ? r : region_on(j, r);
                // zc is the height of the flat triangle at its centre, the mean of its corners; zs
                // is the height of the surface itself there. Their difference is how far the flat
                // cell misses the surface.
                zc[(size_t)j] = (surface_height(S, rj, p1, e) + surface_height(S, rj, p2, e) +
                                 surface_height(S, rj, p3, e)) /
                                3;
                zs[(size_t)j] = surface_height(S, rj, centre, e);
            }
            // d is the largest miss into a layer as a fraction of its thickness t. With the lower
            // surface at zc = 0, zs = 0.1 and the upper at zc = 1.3, zs = 1.0, t is 1.0 and the
            // fractions are 0.1 and 0.3, so d = 0.3. Bends away from the layer come out negative
            // and do not count; a layer with no positive thickness is skipped before the division.
            double d = 0;
            for (int j = 2; j <= N; ++j) {
                const double t = zs[(size_t)j] - zc[(size_t)j - 1];
                if (!(t > 0)) continue;
                d = std::max({d, (zs[(size_t)j - 1] - zc[(size_t)j - 1]) / t,
                              (zc[(size_t)j] - zs[(size_t)j]) / t});
            }
            if (d > bend && CoreRefine::subdivide2(m, c, true)) split = any = true;
        }
    }
    if (!any) return;
    LVector nbrs;
    for (int n = 1; n <= m.nnodes; ++n) {
        if (!m.is_live_node(n)) continue;
        m.node_neighbours(nbrs, n);
        if (nbrs.length() == 0) continue;
        // The size becomes the root mean square distance to the neighbours if that is smaller:
        // neighbours at 3 and 4 give about 3.54. A node without neighbours keeps its size.
        double sum = 0;
        for (int q : nbrs)
            sum += std::pow(dist(m.pos.elem[n], m.pos.elem[q]), 2);
        m.nodescale.elem[n] = std::min(m.nodescale.elem[n], std::sqrt(sum / nbrs.length()));
    }
    const double g = ctx.grow2d();
    // Each sweep caps a node's size at a neighbour's size plus g times their distance: with g =
    // 0.5, a neighbour of size 1 at distance 2 allows at most 2. Sizes only go down and are
    // updated in place, so one sweep can carry a small size far. The sweeps end when the root mean
    // square relative change is at most 1 percent.
    for (int sweep = 0; sweep < 1000; ++sweep) {
        double change = 0;
        int counted = 0;
        for (int n = 1; n <= m.nnodes; ++n) {
            if (!m.is_live_node(n)) continue;
            m.node_neighbours(nbrs, n);
            const double old = m.nodescale.elem[n];
            double size = old;
            for (int q : nbrs)
                size = std::min(size, dist(m.pos.elem[n], m.pos.elem[q]) * g + m.nodescale.elem[q]);
            m.nodescale.elem[n] = size;
            if (old > 0) change += std::pow((old - size) / old, 2);
            ++counted;
        }
        if (counted == 0 || std::sqrt(change / counted) <= 0.01) break;
    }
    for (bool split = true; split && m.nnodes < limit;) {
        split = false;
        const int cells = m.ncells;
        for (int c = 1; c <= cells && m.nnodes < limit; ++c) {
            if (!m.is_live_cell(c)) continue;
            bool too_long = false;
            for (int k = 1; k <= 3 && !too_long; ++k) {
                int a, b;
                m.cell_side_nodes(c, k, a, b);
                // A side may be one and a half times the mean size of its ends: sizes 1 and 3
                // allow a length of 3.
                too_long = dist(m.pos.elem[a], m.pos.elem[b]) >
                           1.5 * (m.nodescale.elem[a] + m.nodescale.elem[b]) / 2;
            }
            if (too_long && CoreRefine::subdivide_cell(m, c)) split = true;
        }
    }
    // The splits put new nodes on the edges, so the rows are built again before they are copied to
    // the other surfaces.
    m.build_enodelist();
    for (int j = 2; j <= N; ++j) {
        CompMesh& mj = sheet_mesh(j);
        const Domain& Sj = *s.sheet(j);
        for (int k = 1; k <= first.edges.count && k <= m.enodelist.length(); ++k) {
            if (k > mj.enodelist.length()) break;
            const LVector& row = m.enodelist[k];
            LVector& out = mj.enodelist[k];
            empty(out);
            const Edge& edge = first.edges.at(k);
            for (int i = 1; i <= row.length(); ++i) {
                const int n = row[i];
                DPoint3 p = m.pos.elem[n];
                // The height on surface j depends on the region, taken here from the first cell at
                // the node; a node without cells uses region 0.
                const int cell = m.nodecells[n].length() ? m.nodecells[n][1] : 0;
                const int r = cell ? region_on(j, m.cellreg.elem[cell]) : 0;
                p.z = surface_height(Sj, r, p, e);
                // The tolerance for make_node follows the local spacing: the distance between the
                // two row neighbours for an inner node, the node's size at an end, where one
                // neighbour is missing.
                const double near = i > 1 && i < row.length()
                                        ? dist(m.pos.elem[row[i - 1]], m.pos.elem[row[i + 1]])
                                        : m.nodescale.elem[n];
                const int q = mj.make_node(p, 1e-6 * near, 0);
                const bool end = i == 1 || i == row.length();
                mj.nodekind.elem[q] = end ? 1 : 2;
                // The ends of a row are joints and take the joint's number, the first from
                // edge.start and the last from edge.end; the nodes between take the edge's number
                // k.
                mj.nbdid.elem[q] = end ? (i == 1 ? edge.start : edge.end) : k;
                if (mj.keepscale) mj.nodescale.elem[q] = m.nodescale.elem[n];
                out.push(q);
            }
        }
    }
    if (ctx.domain_only() || ctx.review()) {
        std::fprintf(ctx.log(), "BROKEN_SHEETS Domainonly=%d db=%d\n", ctx.domain_only() ? 1 : 0,
                     ctx.review() ? 1 : 0);
        ctx.pause("Bend-Adapted Mesh", true);
    }
}

// The normal is added as evaluated, without scaling it or dividing by a count, so the caller must
// set sum before the first call.
double ExtrusionMesher::avg_normal(DPoint3& sum, const Tree* normal, const DPoint3& x,
                                   Evaluator& e) {
    DPoint3 n = {0, 0, 0};
    e.eval_vec_root(normal, n, x);
    sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    return sum.z;
}

void ExtrusionMesher::check_pinchouts(int k) {
    TRACE_FN("DomainSpec::check_pinchouts");
    Domain& L = *s.layer(k);
    for (int i = 1; i <= L.regions.count; ++i) {
        Region& reg = *L.regions[i];
        // A void region (VOID, MERGE) has no volume to pinch.
        if (reg.kind != includereg || reg.void_flag) continue;
        if (!sheet_pinchout(k, i)) continue;
        // The region is marked in the layer's domain and, where it has a counterpart, in the
        // three-dimensional one, so that both agree that it has no volume. sheet_pinchout has by
        // then rewritten sheet k + 1.
        reg.kind = pinchedreg;
        if (const int R = DomainSpec::map_at(s.layeregmap, k, i)) d3.regions[R]->kind = pinchedreg;
    }
}

// Decides first, then rebuilds. The region counts as pinched when it exists on both surfaces, all
// its upper edges are merged, both sheets have equally many boundary nodes, and the two surfaces
// agree within Z at the upper interior nodes. The boundary nodes are then paired and the upper
// sheet's region is made a copy of the lower one, node for node and cell for cell, before the
// upper face is merged into the lower.
bool ExtrusionMesher::sheet_pinchout(int k, int i) {
    TRACE_FN("DomainSpec::sheet_pinchout");
    CompMesh &A = sheet_mesh(k), &B = sheet_mesh(k + 1);
    const Domain &S = *s.sheet(k), &U = *s.sheet(k + 1), &L = *s.layer(k);
    const double Z = s.tol.effective;
    const Region& li = *L.regions[i];
    const int m = ExtrudedDomain::match_region(S, li), h = ExtrudedDomain::match_region(U, li);
    if (!m || !h) return false;
    std::vector<char> edges_u((size_t)U.edges.count + 1, 0), edges_s((size_t)S.edges.count + 1, 0);
    for (int e = 1; e <= U.edges.count; ++e) {
        const Edge& edge = U.edges.at(e);
        if (!edge.live() || (edge.side[0] != h && edge.side[1] != h)) continue;
        // One upper edge that is not merged means the surfaces part along it, so the region keeps
        // a volume.
        if (edge.merge <= 0) return false;
        edges_u[(size_t)e] = 1;
    }
    for (int e = 1; e <= S.edges.count; ++e) {
        const Edge& edge = S.edges.at(e);
        if (edge.live() && (edge.side[0] == m || edge.side[1] == m)) edges_s[(size_t)e] = 1;
    }
    struct Part {
        std::vector<int> boundary, interior, cells;
    };
    // Gathers the nodes on the region's edges and joints, its inner nodes and its cells, each in
    // ascending order; the pairing below relies on that order for its first guess.
    auto collect = [](const CompMesh& mesh, const Domain& x, int r, const std::vector<char>& on) {
        Part p;
        for (int n = 1; n <= mesh.nnodes; ++n) {
            if (!mesh.is_live_node(n)) continue;
            const int kind = mesh.nodekind.elem[n], id = mesh.nbdid.elem[n];
            if (kind == 2 && id >= 1 && id < (int)on.size() && on[(size_t)id])
                p.boundary.push_back(n);
            else if (kind == 1 && x.joints[id] && x.joints.at(id).regions.find(r))
                p.boundary.push_back(n);
            else if (kind == 0 && id == r)
                p.interior.push_back(n);
        }
        for (int c = 1; c <= mesh.ncells; ++c)
            if (mesh.is_live_cell(c) && mesh.cellreg.elem[c] == r) p.cells.push_back(c);
        return p;
    };
    const Part a = collect(A, S, m, edges_s), b = collect(B, U, h, edges_u);
    // The pairing is one to one, so unequal counts rule out a pinch-out.
    if (a.boundary.size() != b.boundary.size()) return false;
    Evaluator* e = ctx.evaluator;
    // Compares the surface functions at the node and not the meshed heights, so the two sheets may
    // be triangulated differently. A region without inner nodes passes on its boundary alone.
    for (int n : b.interior)
        if (std::fabs(surface_height(U, h, B.pos.elem[n], e) -
                      surface_height(S, m, B.pos.elem[n], e)) > Z)
            return false;
    // Boundary pairs: in list order where that pair lies together, else the
    // nearest unpaired upper node.
    std::vector<int> partner(a.boundary.size(), 0);
    std::vector<char> used(b.boundary.size(), 0);
    for (size_t i = 0; i < a.boundary.size(); ++i) {
        const DPoint3& p = A.pos.elem[a.boundary[i]];
        size_t best = i;
        // Position i may have been taken already as the nearest partner of an earlier node. Both
        // lists have the same length and each step uses one upper node, so a free one remains for
        // every lower node.
        if (used[i] || dist(p, B.pos.elem[b.boundary[i]]) > Z) {
            double least = 1e300;
            for (size_t j = 0; j < b.boundary.size(); ++j) {
                if (used[j]) continue;
                const double d = dist(p, B.pos.elem[b.boundary[j]]);
                if (d < least) least = d, best = j;
            }
        }
        used[best] = 1;
        partner[i] = b.boundary[best];
        const int lower = a.boundary[i], upper = partner[i];
        const double d = dist(p, B.pos.elem[upper]);
        if (d <= Z) continue;
        // A gap above Z is still closed if it is under a twentieth of both node sizes: sizes 1 and
        // 2 allow less than 0.05. The upper node moves, since the lower sheet is the pattern.
        if (d < 0.05 * A.nodescale.elem[lower] && d < 0.05 * B.nodescale.elem[upper]) {
            B.pos.elem[upper] = p;
            continue;
        }
        const DPoint3& q = B.pos.elem[upper];
        const std::string text = format_text(
            "Boundary Node Pinchout Mismatch in Layer %d\n(%g, %g, %g) cannot merge with (%g, %g, "
            "%g)\nBoundary nodes must appear in both surfaces %d and %d\n",
            k, p.x, p.y, p.z, q.x, q.y, q.z, k, k + 1);
        std::fputs(text.c_str(), ctx.log());
        // sheetlocs counts from 0, so entry k belongs to surface k + 1: for k = 2 it is the third
        // entry. Without such an entry no location is passed.
        ctx.pause_at(text.c_str(),
                     k + 1 <= (int)s.sheetlocs.size() ? &s.sheetlocs[(size_t)k] : nullptr);
    }
    // The upper region rebuilt as a copy of the lower one.
    LVector mapnode1, mapnode2, mapcell1, mapcell2;
    mapnode1.name = "mapnode1";
    mapnode2.name = "mapnode2";
    mapcell1.name = "mapcell1";
    mapcell2.name = "mapcell2";
    mapnode1.resize(A.nnodes, A.nnodes);
    mapnode1.fill(0);
    mapcell1.resize(A.ncells, A.ncells);
    mapcell1.fill(0);
    // Recorded while both lists still show the old counts; it decides at the end whether sheet k +
    // 1 must be compressed.
    const bool changed = a.interior.size() != b.interior.size() || a.cells.size() != b.cells.size();
    std::vector<int> interior = b.interior, cells = b.cells;
    // Existing upper nodes are used again as far as they go. With 3 lower and 5 upper inner nodes
    // the last two upper ones are deleted; with 5 and 3, two are made.
    for (size_t j = a.interior.size(); j < b.interior.size(); ++j)
        B.delete_node(b.interior[j]);
    interior.resize(std::min(a.interior.size(), b.interior.size()));
    for (size_t j = b.interior.size(); j < a.interior.size(); ++j)
        interior.push_back(B.new_node(A.pos.elem[a.interior[j]], h));
    for (size_t j = 0; j < a.boundary.size(); ++j)
        mapnode1[a.boundary[j]] = partner[j];
    // Inner nodes take the lower node's position and size. Boundary partners keep their own kind
    // and number, because they still belong to edges and joints of the upper surface.
    for (size_t j = 0; j < a.interior.size(); ++j) {
        const int lower = a.interior[j], upper = interior[j];
        mapnode1[lower] = upper;
        B.pos.elem[upper] = A.pos.elem[lower];
        B.nodekind.elem[upper] = 0;
        B.nbdid.elem[upper] = h;
        if (B.keepscale) B.nodescale.elem[upper] = A.nodescale.elem[lower];
    }
    mapnode2.resize(B.nnodes, B.nnodes);
    mapnode2.fill(0);
    for (int n = 1; n <= A.nnodes; ++n)
        if (mapnode1[n]) mapnode2[mapnode1[n]] = n;
    // Every node of the rebuilt region loses its region-h cells first.
    std::vector<int> touched = interior;
    // Boundary partners also have cells in neighbouring regions, so only cells of region h are
    // taken off their lists. This must come before the cells are written again, or nodes would
    // keep cells they no longer touch.
    touched.insert(touched.end(), partner.begin(), partner.end());
    // The list is walked from its end because remove shifts the later entries down.
    for (int n : touched)
        for (int q = B.nodecells[n].length(); q >= 1; --q) {
            const int c = B.nodecells[n][q];
            if (c >= 1 && c <= B.ncells && B.cellreg.elem[c] == h) B.nodecells[n].remove(q);
        }
    for (size_t j = a.cells.size(); j < b.cells.size(); ++j)
        B.delete_cell(b.cells[j]);
    cells.resize(std::min(a.cells.size(), b.cells.size()));
    for (size_t j = b.cells.size(); j < a.cells.size(); ++j)
        cells.push_back(B.new_cell(h));
    mapcell2.resize(B.ncells, B.ncells);
    mapcell2.fill(0);
    for (size_t j = 0; j < a.cells.size(); ++j) {
        const int lower = a.cells[j], upper = cells[j];
        mapcell1[lower] = upper;
        mapcell2[upper] = lower;
        // Corners are copied in the lower cell's order, so both triangles turn the same way. A
        // corner without a partner stops the work, as the cell could not be completed.
        for (int v = 1; v <= 3; ++v) {
            const int n = mapnode1[A.nodix(lower, v)];
            if (!n) Exec_Error("Pinched region: a lower node has no partner");
            B.nodix(upper, v) = n;
            B.new_nodecell(n, upper);
        }
        B.cellreg.elem[upper] = h;
        for (int v = 1; v <= 3; ++v)
            B.nabor(upper, v) = 0;
    }
    // Neighbours are linked only after all cells have their new corners; boundary nodes are
    // included, so that the region is joined again to the cells across its edges.
    for (int n : touched)
        B.naborize2(n);
    // The upper face merges into the lower one.
    Domain& D = d3;
    const int Fu = DomainSpec::map_at(s.sheetfacemap, k + 1, h);
    const int Fl = DomainSpec::map_at(s.sheetfacemap, k, m);
    if (Fu && Fl && Fu != Fl) {
        // Later lookups of this region on surface k + 1 now give Fl, so a pinch-out in the layer
        // above merges its face into the same one.
        s.sheetfacemap[k + 1][h] = Fl;
        if (const int R = DomainSpec::map_at(s.layeregmap, k, i)) {
            // The sign of an entry is kept: -Fu becomes -Fl.
            LVector& faces = D.regions[R]->faces;
            for (int q = 1; q <= faces.length(); ++q)
                if (std::abs(faces[q]) == Fu) faces[q] = faces[q] < 0 ? -Fl : Fl;
        }
        auto replace = [&](LVector& list) {
            for (int q = 1; q <= list.length(); ++q)
                if (list[q] == Fu) list[q] = Fl;
        };
        for (int x = 1; x <= D.edges.count; ++x)
            replace(D.edges.at(x).faces);
        for (int x = 1; x <= D.joints.count; ++x)
            replace(D.joints.at(x).faces);
        Face &upper = *D.faces[Fu], &lower = *D.faces[Fl];
        // With the layer's region gone from between them, the merged face takes over the upper
        // face's right side; merge_target records where the upper face went.
        lower.right = upper.right;
        upper.merge_target = Fl;
        // Conditions on both faces are merged, a condition on the upper face alone moves down, and
        // one on the lower face alone stays as it is.
        if (ctx.bc_sets && upper.bcset > 0)
            lower.bcset =
                lower.bcset > 0 ? ctx.bc_sets->merge(lower.bcset, upper.bcset) : upper.bcset;
    }
    // Nodes or cells were deleted or added, so the sheet is compressed and its joint and edge
    // lists, which hold node numbers, are built again. With equal counts every number was used
    // again in place and the lists still hold.
    if (changed) {
        B.mesh_compress(319, false);
        B.build_jnodelist();
        B.build_enodelist();
    }
    // The side lists describe the old cells of the region, so they are renewed even when the
    // counts did not change.
    if (B.validsides) B.build_side_lists(false);
    return true;
}
