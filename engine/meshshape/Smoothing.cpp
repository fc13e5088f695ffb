// Node-moving schemes besides the energy relaxation: the apex smoothing of a
// triangle mesh (relax_mesh with ortho2), the centroid stretching of a
// triangle mesh and of a tetrahedral region, and the choice among them.
// Nodes of a surface mesh stay on their region's surface; without surface
// tables the surface is the plane z = 0.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "containers/PointOps.h"
#include "curves/SurfacePush.h"
#include "evaluation/Evaluator.h"
#include "math/RanfGenerator.h"
#include "mesh/CoreMesh.h"
#include "meshtools/NodeRelaxer.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "trees/TreeVector.h"

namespace {

// Upper bounds on the passes; each loop stops earlier once its step measure meets the tolerance.
constexpr int smoothing_passes = 40;
constexpr int stretch3_passes = 101;
// Apex iterations of ortho2; the fixed point is reached in a handful.
constexpr int apex_limit = 100;

// Returned by reference, so each draw advances the shared sequence. Results of ortho2 therefore
// depend on how many draws came before and on the order in which cells are visited.
RanfGenerator& generator(Evaluator* e) {
    return e && e->problem && e->problem->random ? *e->problem->random : program_ranf;
}

// A null table yields a null tree, which callers treat as the plane, so the table pointers can be
// passed on unchecked.
const Tree* table_entry(const TreeVector* t, int r) {
    return t ? t->get(r) : nullptr;
}

bool has_entries(const TreeVector* t) {
    return t && t->length() > 0;
}

// Moves p onto region r's surface (nothing on the plane of a flat mesh).
void push(DPoint3& p, const TreeVector* F, const TreeVector* G, int r, double size, Evaluator* e) {
    // Leaving before the evaluator is checked lets a flat mesh be smoothed with a null evaluator;
    // it is required only when the region has a surface tree.
    const Tree* f = table_entry(F, r);
    if (!f) return;
    if (!e) Exec_Error("Moving a node onto a surface needs an evaluator");
    curves::push_to_surface(p, f, table_entry(G, r), size, *e);
}

// Prints from the destructor, so a break or an exception still reports the time. The switch is
// read once at construction, and "on" must stay declared before "start", whose initializer uses
// it. The format must take exactly one int.
struct Timer {
    const CoreMesh& mesh;
    const char* format;
    bool on = timing_switch.load();
    int start = on ? GlobalData::elapsed_ms(0) : 0;
    Timer(const CoreMesh& m, const char* f) : mesh(m), format(f) {}
    ~Timer() {
        if (on) fprintf(mesh.log_file(), format, GlobalData::elapsed_ms(start));
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
};

} // namespace

// Finds the apex a triangle over the base p-q should have, adds it to S times a weight and returns
// that weight; the caller divides the sum by the total weight. The apex lies on the side of n x (q
// - p): for p = (0,0,0), q = (1,0,0) and n = (0,0,1) that is +y. Swapping p and q would put it on
// the other side.
double CoreMesh::ortho2(DPoint3& S, const DPoint3& p, const DPoint3& q, double s, const Tree* F,
                        const Tree* G, Evaluator* e) {
    DPoint3 M = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
    DPoint3 n = {0, 0, 1};
    if (F) {
        if (!e) Exec_Error("CoreMesh::ortho2: a surface needs an evaluator");
        curves::push_to_surface(M, F, G, s, *e);
        if (G) e->eval_vec_root(G, n, M);
    }
    const DPoint3 d = {q.x - p.x, q.y - p.y, q.z - p.z};
    const DPoint3 N = {n.y * d.z - n.z * d.y, n.z * d.x - n.x * d.z, n.x * d.y - n.y * d.x};
    double B = point_ops::norm(d);
    // A base of zero length has no side to point to and would be divided by below. Weight 0 with S
    // untouched leaves this cell out of the node's mean.
    if (B == 0) return 0;
    double f, w;
    // N is as long as the base when n is a unit vector, so f * B is the first height: 0.55 * s
    // here, or that of an equilateral triangle without a scale. The weight 1 / s makes cells of
    // small scale pull harder.
    if (s > 0) {
        f = 0.55 * s / B;
        w = 1 / s;
    } else {
        f = 0.8660254037844386 / B;
        w = 1;
    }
    RanfGenerator& random = generator(e);
    DPoint3 T = M;
    // On the plane f * B stays constant while B takes the blended value O, so height and B meet at
    // the square root of their first product. With s = 1, base 1 and mu = 0.5, the height goes
    // 0.55, 0.71, 0.74 and stops near sqrt(0.55). On a surface the push alters H, so the height is
    // measured again each round.
    for (int it = 1; it <= apex_limit; it++) {
        T = {M.x + f * N.x, M.y + f * N.y, M.z + f * N.z};
        if (F) curves::push_to_surface(T, F, G, s, *e);
        const double mu = 0.4 + 0.2 * random.ranf();
        const double H = point_ops::dist(T, M);
        const double O = (1 - mu) * H + mu * B;
        if (0.01 * O > std::fabs(B - O)) break;
        f *= B / O;
        B = O;
    }
    S.x += w * T.x;
    S.y += w * T.y;
    S.z += w * T.z;
    return w;
}

// Each pass first gathers the wanted apexes of all interior nodes from unchanged positions, then
// moves the nodes. Merging the two loops would make the result depend on the cell numbering.
void CoreMesh::relax_mesh(double tolerance, const DVector* scales, const TreeVector* F,
                          const TreeVector* G, Evaluator* e) {
    TRACE_FN_HINT("CoreMesh::relax_mesh", owner_thread);
    Timer timer(*this, "Relax_Mesh ms=%d\n");
    const bool scaled = scales && scales->length() > 0;
    DPoint3Vector xyz;
    DVector wr;
    xyz.name = "xyz";
    wr.name = "wr";
    xyz.resize(nnodes, nnodes);
    wr.resize(nnodes, nnodes);
    // The box of the moved nodes, starting as the origin.
    DPoint3 lo = {0, 0, 0}, hi = {0, 0, 0};
    for (int pass = 1; pass <= smoothing_passes; pass++) {
        xyz.fill({0, 0, 0});
        wr.fill(0);
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c)) continue;
            const int* nd = nodix.row(c);
            const double s = scaled ? (node_scale(scales, nd[0]) + node_scale(scales, nd[1]) +
                                       node_scale(scales, nd[2])) /
                                          3
                                    : 1;
            const int R = cellreg.elem[c];
            for (int k = 0; k < 3; k++) {
                const int v = nd[k];
                if (nodekind.elem[v] != 0) continue;
                // The two other nodes are taken in cyclic order after v, which gives ortho2 a base
                // directed so that, in a counterclockwise cell, the apex falls on v's side.
                const int a = nd[(k + 1) % 3], b = nd[(k + 2) % 3];
                wr.elem[v] += ortho2(xyz.elem[v], pos.elem[a], pos.elem[b], s, table_entry(F, R),
                                     table_entry(G, R), e);
            }
        }
        double sum = 0;
        for (int v = 1; v <= nnodes; v++) {
            if (!is_live_node(v) || nodekind.elem[v] != 0 || !(wr.elem[v] > 0)) continue;
            DPoint3& P = pos.elem[v];
            // The box takes positions from before the move and is not reset between passes, so it
            // can only grow.
            lo = {std::min(lo.x, P.x), std::min(lo.y, P.y), std::min(lo.z, P.z)};
            hi = {std::max(hi.x, P.x), std::max(hi.y, P.y), std::max(hi.z, P.z)};
            const double r = wr.elem[v];
            const DPoint3 D = {xyz.elem[v].x / r - P.x, xyz.elem[v].y / r - P.y,
                               xyz.elem[v].z / r - P.z};
            // Moves half way: a node at x = 1 with its mean apex at 3 goes to 2. The sum below
            // still counts the full distance of 2.
            P = {P.x + D.x / 2, P.y + D.y / 2, P.z + D.z / 2};
            sum += D.x * D.x + D.y * D.y + D.z * D.z;
            // The region of the node's first cell selects the surface; a node without cells is not
            // pushed.
            const LVector& cells = nodecells[v];
            if (cells.length() > 0)
                push(P, F, G, cellreg.elem[cells.elem[1]], node_scale(scales, v), e);
        }
        if (std::sqrt(sum) <= tolerance * point_ops::dist(hi, lo)) break;
    }
}

// Moves each free node half way to the weighted mean of its cells' centroids, the weight being the
// squared distance from node to centroid, so far centroids pull harder. On a line, a node at 0
// with centroids at 1 and -3 has weights 1 and 9, a target of -2.6 and a new place of -1.3.
void CoreMesh::stretch_mesh(double tolerance, const DVector* scales, const TreeVector* F,
                            const TreeVector* G, Evaluator* e, const LVector* aligned) {
    TRACE_FN_HINT("CoreMesh::stretch_mesh", owner_thread);
    if (ncells == 0) return;
    Timer timer(*this, "Stretch_Mesh ms=%d\n");
    const bool scaled = scales && scales->length() > 0;
    const bool surface = has_entries(F);
    BVector skipcell;
    DPoint3Vector xyz;
    DVector wr;
    skipcell.name = "skipcell";
    xyz.name = "xyz";
    wr.name = "wr";
    skipcell.resize(ncells, ncells);
    xyz.resize(nnodes, nnodes);
    wr.resize(nnodes, nnodes);
    // Cells of aligned regions add no centroid. A node with only such cells keeps weight 0 and
    // stays, while one shared with another region can still move.
    for (int c = 1; c <= ncells; c++)
        skipcell.elem[c] = is_live_cell(c) && aligned && aligned->find(cellreg.elem[c]) ? 1 : 0;
    for (int pass = 1; pass <= smoothing_passes; pass++) {
        for (int v = 1; v <= nnodes; v++)
            if (is_live_node(v)) xyz.elem[v] = {0, 0, 0}, wr.elem[v] = 0;
        double cellsum = 0;
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c) || skipcell.elem[c]) continue;
            const int* nd = nodix.row(c);
            DPoint3 C = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                C.x += pos.elem[nd[k]].x / 3;
                C.y += pos.elem[nd[k]].y / 3;
                C.z += pos.elem[nd[k]].z / 3;
            }
            // The mean of three points on a curved surface generally lies off it, so the centroid
            // is pushed back before distances are taken.
            if (surface)
                push(C, F, G, cellreg.elem[c],
                     std::min({node_scale(scales, nd[0]), node_scale(scales, nd[1]),
                               node_scale(scales, nd[2])}),
                     e);
            for (int k = 0; k < 3; k++) {
                const int v = nd[k];
                const DPoint3& P = pos.elem[v];
                const double w = (P.x - C.x) * (P.x - C.x) + (P.y - C.y) * (P.y - C.y) +
                                 (P.z - C.z) * (P.z - C.z);
                xyz.elem[v].x += w * C.x;
                xyz.elem[v].y += w * C.y;
                xyz.elem[v].z += w * C.z;
                wr.elem[v] += w;
                cellsum += w;
            }
        }
        const double m = std::sqrt(cellsum / ncells);
        double sum = 0;
        int moved = 0;
        for (int v = 1; v <= nnodes; v++) {
            // Bit 32 is the one SideScan.cpp names held. Such nodes and border nodes still shape
            // the centroids but do not move.
            if (!is_live_node(v) || nodekind.elem[v] != 0 || (nodeflags.elem[v] & 32) ||
                !(wr.elem[v] > 0))
                continue;
            DPoint3& P = pos.elem[v];
            const double r = wr.elem[v];
            DPoint3 T = {xyz.elem[v].x / r, xyz.elem[v].y / r, xyz.elem[v].z / r};
            const LVector& cells = nodecells[v];
            const int R = cells.length() > 0 ? cellreg.elem[cells.elem[1]] : 0;
            if (surface) push(T, F, G, R, node_scale(scales, v), e);
            double D2 =
                (T.x - P.x) * (T.x - P.x) + (T.y - P.y) * (T.y - P.y) + (T.z - P.z) * (T.z - P.z);
            // Measures the step in units of the node's own scale: a step of 0.02 at scale 0.5
            // counts as 0.04. That is why the scaled stop test below compares with the bare
            // tolerance, and the unscaled one with tolerance * m.
            if (scaled) D2 /= node_scale(scales, v) * node_scale(scales, v);
            P = {P.x + (T.x - P.x) / 2, P.y + (T.y - P.y) / 2, P.z + (T.z - P.z) / 2};
            // The midpoint of two surface points can leave a curved surface, so a second push is
            // needed after the one on T.
            if (surface) push(P, F, G, R, node_scale(scales, v), e);
            sum += D2;
            ++moved;
        }
        const double rho = moved > 0 ? std::sqrt(sum / moved) : 0;
        // Nothing left to move (a mesh of degenerate cells gives m = 0) ends it too.
        if (scaled ? rho <= tolerance : (rho == 0 || rho <= tolerance * m)) break;
    }
}

// The centroid scheme for tetrahedra, with a check against inverted cells. A region of 0 or less
// takes the whole mesh and applies no step limit.
void CoreMesh::stretch_mesh3(double tolerance, int region, const DVector* scales) {
    TRACE_FN_HINT("CoreMesh::stretch_mesh3", owner_thread);
    Timer timer(*this, "Timing: Stretch_Mesh ms=%d\n");
    LVector docells, donodes;
    DPoint3Vector pnew;
    DVector wr, dlimit;
    docells.name = "docells";
    donodes.name = "donodes";
    pnew.name = "pnew";
    wr.name = "wr";
    dlimit.name = "dlimit";
    pnew.resize(nnodes, nnodes);
    wr.resize(nnodes, nnodes);
    for (int c = 1; c <= ncells; c++)
        if (is_live_cell(c) && (region <= 0 || cellreg.elem[c] == region)) docells.push(c);
    for (int v = 1; v <= nnodes; v++)
        if (is_live_node(v) && nodekind.elem[v] == 0 && (region <= 0 || nbdid.elem[v] == region))
            donodes.push(v);
    // The limit is the distance to the nearest neighbour, measured once before the first pass and
    // not updated as nodes move.
    if (region > 0) {
        dlimit.resize(nnodes, nnodes);
        LVector around;
        around.name = "around";
        for (int v : donodes) {
            node_neighbours(around, v);
            double l = 1e37;
            for (int u : around) {
                const DPoint3 &a = pos.elem[v], &b = pos.elem[u];
                l = std::min(l, point_ops::dist(a, b));
            }
            dlimit.elem[v] = l;
        }
    }
    for (int pass = 1; pass <= stretch3_passes; pass++) {
        // Only the nodes to be moved are cleared. Others also collect sums below, but those are
        // not read.
        for (int v : donodes)
            pnew.elem[v] = {0, 0, 0}, wr.elem[v] = 0;
        for (int c : docells) {
            const int* nd = nodix.row(c);
            DPoint3 C = {0, 0, 0};
            double mean = 0;
            for (int k = 0; k < 4; k++) {
                C.x += pos.elem[nd[k]].x / 4;
                C.y += pos.elem[nd[k]].y / 4;
                C.z += pos.elem[nd[k]].z / 4;
                mean += node_scale(scales, nd[k]) / 4;
            }
            // Dividing by the squared mean scale favours cells meant to be small: a centroid at
            // distance 1 weighs 1 at mean scale 1, but 0.25 at mean scale 2.
            const double W = mean * mean;
            for (int k = 0; k < 4; k++) {
                const DPoint3& P = pos.elem[nd[k]];
                const double w = ((C.x - P.x) * (C.x - P.x) + (C.y - P.y) * (C.y - P.y) +
                                  (C.z - P.z) * (C.z - P.z)) /
                                 W;
                pnew.elem[nd[k]].x += w * C.x;
                pnew.elem[nd[k]].y += w * C.y;
                pnew.elem[nd[k]].z += w * C.z;
                wr.elem[nd[k]] += w;
            }
        }
        double sum = 0;
        for (int v : donodes) {
            const double r = wr.elem[v];
            if (r == 0) continue;
            DPoint3& P = pos.elem[v];
            DPoint3 D = {pnew.elem[v].x / r - P.x, pnew.elem[v].y / r - P.y,
                         pnew.elem[v].z / r - P.z};
            const double len = point_ops::norm(D);
            // With limit 1, a step of 4 is cut to 0.5 and the first attempt below halves it to
            // 0.25; a step of 0.9 is not cut and tries 0.45.
            if (region > 0 && len > dlimit.elem[v]) {
                const double f = 0.5 * dlimit.elem[v] / len;
                D = {D.x * f, D.y * f, D.z * f};
            }
            sum += D.x * D.x + D.y * D.y + D.z * D.z;
            const DPoint3 start = P;
            const LVector& cells = nodecells[v];
            // Tries 1/2, 1/4, 1/8, 1/16 and 1/32 of the step and keeps the first that leaves every
            // cell of the node with positive volume; otherwise the node returns to its start. P
            // refers into pos, so each trial is visible to the volume test, as are nodes moved
            // earlier in this pass.
            for (int attempt = 1; attempt <= 5; attempt++) {
                D = {D.x / 2, D.y / 2, D.z / 2};
                P = {start.x + D.x, start.y + D.y, start.z + D.z};
                bool inverted = false;
                for (int i = 1; i <= cells.length() && !inverted; i++)
                    inverted = tet_cell_volume(cells.elem[i]) <= 0;
                if (!inverted) break;
                P = start;
            }
        }
        // The tolerance is an absolute length here, and the strict comparison means a tolerance of
        // 0 runs all passes.
        if (std::sqrt(sum) < tolerance) break;
    }
}


// Only method 1 honours the aligned regions, and method 3 is not given the surfaces. Any other
// number leaves the mesh as it is.
void CoreMesh::do_relax2(double tolerance, int method, const DVector* scales, const TreeVector* F,
                         const TreeVector* G, Evaluator* e, const LVector* aligned) {
    switch (method) {
    case 1:
        stretch_mesh(tolerance, scales, F, G, e, aligned);
        break;
    case 2:
        relax_mesh(tolerance, scales, F, G, e);
        break;
    case 3:
        relax2(tolerance, 0, scales);
        break;
    default:
        break;
    }
}
