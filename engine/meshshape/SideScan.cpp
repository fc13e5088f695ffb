// The side scan of a triangle mesh: a triangle longer than twice its node
// scale is subdivided by the refinement's bisection; otherwise the first of
// its sides whose flip inside a convex quadrilateral makes the two triangles
// more equal in area is flipped.  Domain edges, sides between two held nodes
// and the cells of aligned regions are left alone.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "math/Geometry.h"
#include "mesh/CoreMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/TraceStack.h"

using namespace point_ops;

namespace {

constexpr uint8_t held = 32;

// Flips the diagonal of cells i and D (i's slot k, D's slot m) and keeps the
// side tables with it: the two outer sides that change cells follow them, the
// diagonal keeps its number with the new ends.
void flip(CoreMesh& m, int i, int k, int D, int l) {
    int nodes[2][3], sides[2][3];
    const int cells[2] = {i, D};
    const bool tables = m.validsides && m.sidix.rows >= std::max(i, D);
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < 3; t++) {
            nodes[c][t] = m.nodix(cells[c], t + 1);
            sides[c][t] = tables ? m.sidix(cells[c], t + 1) : 0;
        }
    m.swap_side2(i, k, D, l);
    if (!tables) return;
    // The side of an unordered node pair before the flip.
    auto side_of = [&](int a, int b, int& owner) {
        for (int c = 0; c < 2; c++)
            for (int t = 0; t < 3; t++) {
                const int p = nodes[c][(t + 1) % 3], q = nodes[c][(t + 2) % 3];
                if ((p == a && q == b) || (p == b && q == a)) {
                    owner = c;
                    return sides[c][t];
                }
            }
        owner = -1;
        return 0;
    };
    const int diagonal = sides[0][k - 1];
    for (int c = 0; c < 2; c++)
        for (int t = 1; t <= 3; t++) {
            int a, b, owner;
            m.cell_side_nodes(cells[c], t, a, b);
            int s = side_of(a, b, owner);
            if (owner < 0) s = diagonal; // the new diagonal, the only new pair
            m.sidix(cells[c], t) = s;
            if (owner >= 0 && owner != c) m.fix_sidecell(s, cells[owner], cells[c]);
        }
    if (m.validsiderefs && diagonal >= 1 && diagonal <= m.srefnode.length()) {
        const int owner = m.sidecells(diagonal, 1);
        for (int t = 1; t <= 3; t++)
            if (m.sidix(owner, t) == diagonal)
                m.srefnode.elem[diagonal] = m.nodix(owner, tri_side_nodes[t][0]);
    }
}

// 1 - smaller / larger of two areas.
double imbalance(double a, double b) {
    const double hi = std::max(a, b);
    return hi > 0 ? 1 - std::min(a, b) / hi : 0;
}

} // namespace

int CoreMesh::scan_legs2(const LVector* aligned) {
    TRACE_FN_HINT("CoreMesh::scan_legs2", owner_thread);
    const int entry_cells = ncells;
    int changed = 0;
    auto scale = [&](int n) { return n <= nodescale.length() ? nodescale.elem[n] : 0.0; };
    for (int i = 1; i <= entry_cells; i++) {
        if (!is_live_cell(i) || (aligned && aligned->find(cellreg.elem[i]))) continue;
        const int* nd = nodix.row(i);
        // Too long for its nodes' scales (a mesh without scales has no such test).
        if (nodescale.length() > 0) {
            double longest = 0;
            for (int k = 0; k < 3; k++)
                longest =
                    std::max(longest, dist(pos.elem[nd[(k + 1) % 3]], pos.elem[nd[(k + 2) % 3]]));
            const double mean = (scale(nd[0]) + scale(nd[1]) + scale(nd[2])) / 3;
            if (longest > 2 * mean) {
                fprintf(log_file(), "SUBDIVIDE %d\n", i);
                const int before = ncells;
                CoreRefine::subdivide2(*this, i, true);
                if (ncells > before) {
                    ++changed;
                    continue;
                }
            }
        }
        for (int k = 1; k <= 3; k++) {
            const int x = nodix(i, k), y = nodix(i, k % 3 + 1), z = nodix(i, (k + 1) % 3 + 1);
            const int D = nabor(i, k);
            if (D <= 0) continue;
            if (domain) {
                if (domain->common_edge(nodekind.elem[y], nbdid.elem[y], nodekind.elem[z],
                                        nbdid.elem[z]) != 0)
                    continue;
            } else if (nodekind.elem[y] == 2 && nodekind.elem[z] == 2 && nbdid.elem[y] != 0 &&
                       nbdid.elem[y] == nbdid.elem[z]) {
                continue;
            }
            if ((nodeflags.elem[y] & held) && (nodeflags.elem[z] & held)) continue;
            const int m = which_nabor(D, i);
            if (m == 0) continue;
            const int w = nodix(D, m);
            const DPoint3 &X = pos.elem[x], &Y = pos.elem[y], &Z = pos.elem[z], &W = pos.elem[w];
            if (!(dist(W, X) < 0.8 * dist(Y, Z))) continue;
            const DPoint3 a = cross(sub(Y, W), sub(Y, X)), b = cross(sub(Z, X), sub(Z, W));
            if (!(a.x * b.x + a.y * b.y + a.z * b.z > 0)) continue; // not convex
            const double now = imbalance(triangle_area(X, Y, Z), triangle_area(W, Z, Y));
            const double flipped = imbalance(triangle_area(X, Z, W), triangle_area(W, Y, X));
            if (now > flipped) {
                flip(*this, i, k, D, m);
                ++changed;
                break;
            }
        }
    }
    return changed;
}
