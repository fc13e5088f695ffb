// Between the linking passes of the three-dimensional front: tacos chopped
// by splitting the front edge that crosses between their apexes, the prisms
// of a thin layer filled straight between its two sheets, and the front split
// into its connected pieces.
#include <cmath>
#include <cstdio>
#include <vector>

#include "containers/PointOps.h"
#include "front/FrontMesh.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

using namespace point_ops;

namespace {

double sq(const DPoint3& a, const DPoint3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

// Builds the tacos, then takes them one by one until none is picked, and returns how many were
// chopped.
int FrontMesh::chopup() {
    TRACE_FN_HINT("FrontMesh::chopup", owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    node_resize();
    cell_resize();
    build_tacos();
    int count = 0;
    uint16_t chops = 0;
    Taco t;
    while (pick_taco(t)) {
        // The counter rises only on success, so an interrupt is looked for at every pick until the
        // first chop and then around every 4096th. Its wrap at 65536 does no harm, as that is a
        // multiple of 4096.
        if (chops % 4096 == 0) test_interrupt();
        if (chop_taco(t)) {
            ++count;
            ++chops;
        }
        // Cleared whether or not the chop worked, so that a refused taco does not stay marked.
        taco_flag(t.cell1, t.side1) = 0;
    }
    if (timing) fprintf(log_file(), "CHOPUP TIME = %d MS\n", GlobalData::elapsed_ms(start));
    return count;
}

// The angle is compared first because the search behind it runs over all front cells.
bool FrontMesh::chop_taco(const Taco& t) {
    if (t.angle > max_taco_angle) return false;
    return split_crossing_edge(t) > 0;
}

// Takes the front edge whose midpoint lies nearest the midpoint of the line between the two apexes
// and splits it if the two nearly cross. Returns the new node, or 0 if no edge qualifies or the
// split fails.
int FrontMesh::split_crossing_edge(const Taco& t) {
    TRACE_FN_HINT("FrontMesh::split_crossing_edge", owner_thread);
    const int A1 = t.apex1, A2 = t.apex2;
    const DPoint3 &X1 = pos.elem[A1], &X2 = pos.elem[A2];
    const double d = dist(X1, X2);
    const DPoint3 M = mul(add(X1, X2), 0.5);
    int bp = 0, bq = 0;
    double best = 1e300;
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c) || c == t.cell1 || c == t.cell2) continue;
        for (int k = 1; k <= 3; k++) {
            // A side shared by two cells is looked at from the higher-numbered one: for cells 4
            // and 9 it is taken at 9 and skipped at 4.
            if (nabor(c, k) >= c) continue;
            const int p = nodix(c, tri_side_nodes[k][0]), q = nodix(c, tri_side_nodes[k][1]);
            if (p == A1 || p == A2 || q == A1 || q == A2) continue;
            const double e = sq(mul(add(pos.elem[p], pos.elem[q]), 0.5), M);
            if (e < best) {
                best = e;
                bp = p;
                bq = q;
            }
        }
    }
    if (!bp) return 0;
    const int pp = parent.elem[bp], pq = parent.elem[bq];
    if (target->side_face(pp, pq) != 0) return 0;
    // The midpoints must lie within a tenth of the shorter of the two lengths. With the apexes 1
    // apart and an edge of 0.8, the limit is 0.08.
    if (!(std::sqrt(best) < 0.1 * std::fmin(d, dist(pos.elem[bp], pos.elem[bq])))) return 0;
    CoreRefine::SplitLevel level(*target, 0);
    const int J = CoreRefine::split_side2(*this, bp, bq);
    if (!J) return 0;
    // The new node gets its final place before its ring and its neighbours are rebuilt, since
    // those steps work from positions.
    place_split_node(J, bp, bq, level.entry);
    node_ring(nearset[J], J);
    work3.copy(nearset[J]);
    for (int i = 1; i <= work3.length(); i++)
        rebuild_vertex(work3.elem[i]);
    return J;
}

// For a cell b on one sheet it finds an upright wall cell v on one of its sides, then a cell R of
// the other sheet at the wall's far corner w, and has sheet_link fill the prism between b and R.
// Returns the number of tetrahedra made.
int FrontMesh::sheet_links() {
    TRACE_FN_HINT("FrontMesh::sheet_links", owner_thread);
    node_resize();
    cell_resize();
    for (int c = 1; c <= ncells; c++)
        face_data(c);
    for (int n = 1; n <= nnodes; n++)
        rebuild_vertex(n);
    build_tacos();
    int total = 0;
    for (;;) {
        int pass = 0;
        for (int b = 1; b <= ncells; b++) {
            if (!is_live_cell(b)) continue;
            const int face = cellface.elem[b];
            if (face == 0 || (face != sheet_face[0] && face != sheet_face[1])) continue;
            const int other = face == sheet_face[0] ? sheet_face[1] : sheet_face[0];
            for (int k = 1; k <= 3 && is_live_cell(b); k++) {
                const int f = nodix(b, k), g = nodix(b, k % 3 + 1), h = nodix(b, (k + 1) % 3 + 1);
                int v = common_cell(g, h);
                // The lookup may return b itself, as b also holds g and h; the last common cell
                // then gives the one on the other side of the edge.
                if (v == b) v = last_common_cell(g, h);
                if (!v || v == b) continue;
                const double angle = cellplane[size_t(b)].plane.dihedral_angle(
                    cellplane[size_t(v)].plane, sub(pos.elem[g], pos.elem[h]));
                // The wall must stand within 0.1 radian, almost 6 degrees, of a right angle to the
                // sheet.
                if (!(std::fabs(angle - M_PI / 2) <= 0.1)) continue;
                int w = 0;
                for (int j = 1; j <= 3; j++)
                    if (nodix(v, j) != g && nodix(v, j) != h) w = nodix(v, j);
                if (!w) continue;
                const double D = cellplane[size_t(b)].plane.distance(pos.elem[w]);
                // D is the thickness of the layer at w and must stay below a tenth of the smaller
                // node size. A negative D passes here, but then gives a negative limit that no
                // distance below can meet.
                if (!(D < 0.1 * std::fmin(nodescale.elem[f], nodescale.elem[w]))) continue;
                const double limit = 1.1 * D;
                // A copy, because filling a prism changes the cell list of w.
                work1.copy(nodecells[w]);
                bool linked = false;
                for (int i = 1; i <= work1.length() && !linked; i++) {
                    const int R = work1.elem[i];
                    if (!is_live_cell(R) || cellface.elem[R] != other) continue;
                    const int s = which_node(R, w);
                    const int w1 = nodix(R, s % 3 + 1), w2 = nodix(R, (s + 1) % 3 + 1);
                    // l pairs with f, m with h, o with g; rR is the slot of l in R.
                    int pl, pm, po, rR;
                    // The corner of b nearer to w decides which one w pairs with. R runs round the
                    // opposite way to b, so its cyclic order l, m, o faces f, h, g. The slot rR
                    // lets sheet_link read the same three corners back.
                    if (dist(pos.elem[h], pos.elem[w]) <= dist(pos.elem[g], pos.elem[w])) {
                        pm = w, po = w1, pl = w2;
                        rR = (s + 1) % 3 + 1;
                    } else {
                        po = w, pl = w1, pm = w2;
                        rR = s % 3 + 1;
                    }
                    if (dist(pos.elem[f], pos.elem[pl]) < limit &&
                        dist(pos.elem[g], pos.elem[po]) < limit &&
                        dist(pos.elem[h], pos.elem[pm]) < limit) {
                        pass += sheet_link(b, k, R, rR);
                        linked = true;
                    }
                }
                if (linked) break;
            }
        }
        total += pass;
        // A filled prism changes the walls by which its neighbours are found, so the passes go on
        // until one makes no tetrahedron.
        if (pass <= 0) break;
    }
    return total;
}

// Fills the prism between b and R according to the diagonals already present on its three walls.
// Corner rb of b faces corner rR of R, and the edges g-o and h-m must already exist. Returns the
// tetrahedra made, or 0 if no pattern fits.
int FrontMesh::sheet_link(int b, int rb, int R, int rR) {
    TRACE_FN_HINT("FrontMesh::sheet_link", owner_thread);
    int f = nodix(b, rb), g = nodix(b, rb % 3 + 1), h = nodix(b, (rb + 1) % 3 + 1);
    int l = nodix(R, rR), m = nodix(R, rR % 3 + 1), o = nodix(R, (rR + 1) % 3 + 1);
    if (!in_ring(o, g)) pause_quit("MISSING 2-2 LINK", 0);
    if (!in_ring(m, h)) pause_quit("MISSING 3-3 LINK", 0);
    auto digit = [&](int x, int y, int xp, int yp) {
        // Quad (X, Y | X', Y'): type 1 the diagonal X'-Y, type 2 Y'-X.
        if (in_ring(xp, y)) return 1;
        if (in_ring(yp, x)) return 2;
        return 0;
    };
    // One hexadecimal digit per wall, in the order g-h, h-f, f-g, with 0 for a wall without a
    // diagonal. With diagonals o-h and l-h and none on the third wall, the pattern is 0x120.
    int pattern = digit(g, h, o, m) << 8 | digit(h, f, m, l) << 4 | digit(f, g, l, o);
    // The prisms closed by three simple tacos: the patterns of each row and
    // its tetrahedra (first apex, hinges, second apex) in the corners f, g, h,
    // l, m, o (0 to 5).
    struct Row {
        int patterns[3];
        int tets[3][4];
    };
    // The -1 only fills the row, as a pattern is never negative.
    static const Row rows[] = {
        {{0x100, 0x110, 0x112}, {{0, 1, 2, 5}, {0, 5, 2, 4}, {0, 5, 4, 3}}},
        {{0x200, 0x210, 0x212}, {{0, 1, 2, 4}, {0, 1, 4, 5}, {0, 5, 4, 3}}},
        {{0x120, 0x121, -1}, {{1, 2, 0, 3}, {3, 1, 2, 5}, {3, 5, 2, 4}}},
        {{0x220, 0x221, -1}, {{1, 2, 0, 3}, {1, 2, 3, 4}, {1, 4, 3, 5}}},
    };
    for (int attempt = 0; attempt < 3; attempt++) {
        const int corner[6] = {f, g, h, l, m, o};
        int made = -1, expected = 3;
        for (const Row& row : rows)
            if (pattern == row.patterns[0] || pattern == row.patterns[1] ||
                pattern == row.patterns[2]) {
                made = 0;
                for (const auto& t : row.tets)
                    made += simple_taco(corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]);
            }
        // With all three diagonals turning the same way, no tetrahedra on the six corners alone
        // can fill the prism, hence the extra node. These patterns look the same after a turn, so
        // if the split fails, the next attempt tries it with another pair of apexes.
        if (pattern == 0x111 || pattern == 0x222) {
            // One new node on the quad diagonal the chord crosses, two tetrahedra.
            expected = 2;
            const bool first = pattern == 0x111;
            const Taco t = first ? create_taco(g, h, f, m) : create_taco(h, f, g, o);
            const int v = split_crossing_edge(t);
            if (v > 0) {
                made = simple_taco(f, g, h, v);
                made += first ? simple_taco(v, h, f, m) : simple_taco(v, f, g, o);
            }
        }
        // A value of -1 means that nothing was tried or the split failed, and the prism is turned.
        // Once a row was tried the result is final, even if some of its tacos failed.
        if (made >= 0) {
            if (made != expected) {
                char text[64];
                snprintf(text, sizeof text, "SHEET_LINK %03x FAILED!", pattern);
                pause_quit(text, 0);
            }
            return made;
        }
        // Turns the prism by one corner, moving the first digit to the end: 0x012 fits no row, but
        // becomes 0x120, which does. Both triangles are renamed together, so that f still faces l,
        // g faces o and h faces m.
        pattern = (pattern & 0xFF) << 4 | pattern >> 8;
        const int f0 = f;
        f = g, g = h, h = f0;
        const int l0 = l;
        l = o, o = m, m = l0;
    }
    return 0;
}

// Collects each connected piece of the front as a row of nodes and a row of cells. The pieces are
// counted by the length of the two lists; the value returned is the number of live nodes.
int FrontMesh::build_chains(LVector2& nodechain, LVector2& cellchain) {
    TRACE_FN_HINT("FrontMesh::build_chains", owner_thread);
    nodechain.Resize(0, nodechain.capacity());
    cellchain.Resize(0, cellchain.capacity());
    std::vector<uint8_t> seen(size_t(nnodes) + 1, 0);
    // The chain each node and cell joined first (0: none), for the overlap check.
    std::vector<int> node_in(size_t(nnodes) + 1, 0), cell_in(size_t(ncells) + 1, 0);
    // The marks hold the last chain that listed a node or cell, so duplicates within a chain are
    // found without clearing the arrays between chains.
    std::vector<int> node_mark(size_t(nnodes) + 1, 0), cell_mark(size_t(ncells) + 1, 0);
    LVector ring;
    FILE* log = log_file();
    bool node_overlap = false, cell_overlap = false;
    int chains = 0;
    for (int j = 1; j <= nnodes; j++) {
        if (!is_live_node(j) || seen[size_t(j)]) continue;
        ++chains;
        nodechain.Resize(chains, std::max(chains, nodechain.capacity()));
        cellchain.Resize(chains, std::max(chains, cellchain.capacity()));
        LVector& nodes = nodechain[chains];
        LVector& cells = cellchain[chains];
        nodes.name = "nodechain";
        cells.name = "cellchain";
        // A chain lists a node at most once, so room for nnodes is enough for any of them.
        nodes.resize(0, std::max(nnodes, nodes.capacity()));
        cells.resize(0, cells.capacity());
        auto add_node = [&](int n) {
            if (node_mark[size_t(n)] == chains) return;
            node_mark[size_t(n)] = chains;
            nodes.push(n);
            // A chain starts from a node that no earlier one expanded, so this happens when the
            // neighbour relation is one-sided: if node 7 lists node 1 but was not reached from it,
            // node 1 turns up in a second chain.
            if (node_in[size_t(n)] && node_in[size_t(n)] != chains) {
                fprintf(log, "NODE %d IS IN CHAINS %d AND %d\n", n, node_in[size_t(n)], chains);
                node_overlap = true;
            } else {
                node_in[size_t(n)] = chains;
            }
        };
        auto add_cell = [&](int c) {
            if (cell_mark[size_t(c)] == chains) return;
            cell_mark[size_t(c)] = chains;
            cells.push(c);
            if (cell_in[size_t(c)] && cell_in[size_t(c)] != chains) {
                fprintf(log, "CELL %d IS IN CHAINS %d AND %d\n", c, cell_in[size_t(c)], chains);
                cell_overlap = true;
            } else {
                cell_in[size_t(c)] = chains;
            }
        };
        add_node(j);
        for (bool again = true; again;) {
            again = false;
            // The length is fixed before the sweep; nodes added during it are expanded in the next
            // one. The growth ends with a sweep that finds every listed node already seen.
            const int present = nodes.length();
            for (int i = 1; i <= present; i++) {
                const int n = nodes.elem[i];
                if (seen[size_t(n)]) continue;
                seen[size_t(n)] = 1;
                again = true;
                node_neighbours(ring, n);
                for (int r = 1; r <= ring.length(); r++)
                    add_node(ring.elem[r]);
                const LVector& own = nodecells[n];
                for (int r = 1; r <= own.length(); r++)
                    add_cell(own.elem[r]);
            }
        }
    }
    int live = 0;
    for (int n = 1; n <= nnodes; n++) {
        if ((n & 4095) == 0) test_interrupt();
        if (is_live_node(n)) ++live;
    }
    // The stops wait until all chains are built, so that the log holds every overlap first.
    if (node_overlap) pause_quit("NODESET OVERLAP!", 0);
    if (cell_overlap) pause_quit("CELLSET OVERLAP!", 0);
    return live;
}
