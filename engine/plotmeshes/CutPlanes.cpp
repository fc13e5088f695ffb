/*
 * Cuts a tetrahedral mesh with a plane and builds the flat triangle mesh that a cut plot draws.
 * infer_cutplane must run first: it leaves the plane, its two axes and their inverse in PlotBase,
 * where the distance and projection functions read them. pmesh_from_cut then marks the crossed
 * cells, copies them, refines and straightens the copy, trims it, and has flatten_3dcut turn each
 * remaining tetrahedron into triangles. Marks and extent are also kept in PlotBase, so each new
 * marking replaces the last. Trimming and refining work for surface plots too, when base.cut is 0.
 */
#include "plotmeshes/CutPlanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "math/Geometry.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace PlotMeshes {

namespace {

// Called from the long loops with their index; the interrupt test itself runs once in 4096 steps
// to keep its cost low.
void poll(const PlotBase& base, int i) {
    if ((i & 4095) == 0 && base.problem) base.problem->test_interrupt(base.thread);
}

DPoint3 sub(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
DPoint3 cross(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
DPoint3 from(const double* v) {
    return {v[0], v[1], v[2]};
}
void store(double* v, const DPoint3& p) {
    v[0] = p.x, v[1] = p.y, v[2] = p.z;
}

double domain_tolerance(const PlotBase& base) {
    const PDEData* pd = base.problem;
    return pd && pd->domain ? pd->domain->tol.effective : 0;
}

// The window is held as low x, low y, high x, high y, and its limits count as inside.
bool in_window(const double w[4], double x, double y) {
    return x >= w[0] && x <= w[2] && y >= w[1] && y <= w[3];
}

// The window doubled about its centre.
void double_window(double w[4]) {
    // Half the width is added on either side: limits 2 and 4 become 1 and 5.
    const double hx = (w[2] - w[0]) / 2, hy = (w[3] - w[1]) / 2;
    w[0] -= hx, w[2] += hx, w[1] -= hy, w[3] += hy;
}

// The number of cells a zoomed plot should show at least, capped by count so that a small mesh can
// meet it: 12 cells with a minimum of 20 give 12.
int minimum_cells(const PlotBase& base, int count) {
    const int least = base.problem ? base.problem->minimum_plot_cells : 20;
    return std::min(count, least);
}

// Whether the served plot maps its mesh through two grid expressions.
const Plot* mapping_plot(const PlotBase& base) {
    const Plot* served = base.served;
    return base.mesh_form && served && served->expressions.length() >= 2 ? served : nullptr;
}

// The nodes of a mesh under construction by position: a point within the
// tolerance of an existing node on every axis is that node (the lowest number when
// several are), as CoreMesh::make_node finds it, through a grid of cells as wide
// as the tolerance.
class NodeGrid {
public:
    NodeGrid(CoreMesh& m, double tolerance) : m_(m), tol_(tolerance > 0 ? tolerance : 1e-300) {}
    int make(const DPoint3& p, int bdid) {
        // Cells are as wide as the tolerance, so a point closer than that on each axis lies at
        // most one cell away. With a tolerance of 0.1, 0.99 falls in cell 9 and 1.01 in cell 10,
        // and the search over the neighbours still joins them.
        const long long i = cell(p.x), j = cell(p.y), k = cell(p.z);
        int best = 0;
        for (long long a = i - 1; a <= i + 1; a++)
            for (long long b = j - 1; b <= j + 1; b++)
                for (long long c = k - 1; c <= k + 1; c++) {
                    // Different cells may share a key; the coordinate test below separates their
                    // nodes.
                    auto it = cells_.find(key(a, b, c));
                    if (it == cells_.end()) continue;
                    for (int n : it->second) {
                        const DPoint3& q = m_.pos[n];
                        if (std::fabs(q.x - p.x) < tol_ && std::fabs(q.y - p.y) < tol_ &&
                            std::fabs(q.z - p.z) < tol_ && (best == 0 || n < best))
                            best = n;
                    }
                }
        if (best) return best;
        // bdid is used only for a new node; one that was found keeps what it had. Nodes added to
        // the mesh by other means are not known to this grid.
        const int n = m_.new_node(p, bdid);
        cells_[key(i, j, k)].push_back(n);
        return n;
    }

private:
    long long cell(double x) const { return (long long)std::floor(x / tol_); }
    static uint64_t key(long long i, long long j, long long k) {
        // The unsigned casts give negative cell numbers a defined, wrapping product.
        return (uint64_t(i) * 73856093u) ^ (uint64_t(j) * 19349663u) ^ (uint64_t(k) * 83492791u);
    }
    CoreMesh& m_;
    double tol_;
    std::unordered_map<uint64_t, std::vector<int>> cells_;
};

// The boundary id of the face of tetrahedron t through the three nodes, 0 when the
// cell has no such face.
int face_bdid(const CoreMesh& p, int t, int a, int b, int c) {
    // The result is also 0 when the mesh has no valid side tables.
    const int k = p.face_slot(t, a, b, c);
    return k > 0 && p.validsides ? p.cell_side_bdid(t, k) : 0;
}

// Sets the boundary id of the side of cell c between nodes a and b (ids of 0 or
// less leave it).
void side_id(CoreMesh& q, int c, int a, int b, int id) {
    // A cell of 0 is accepted, so the result of a triangle that was not made can be passed on.
    if (c <= 0 || id <= 0) return;
    const int k = q.side_slot(c, a, b);
    const int s = k > 0 ? q.sidix(c, k) : 0;
    if (s > 0) q.sbdid[s] = id;
}

} // namespace

// The limits start inside out, so that the first marked node sets both ends. Until then
// extent_diagonal is infinite.
void clear_extent(PlotBase& base) {
    double* x = base.extent;
    x[0] = x[1] = x[2] = 1e300;
    x[3] = x[4] = x[5] = -1e300;
}

// Marks the cell with its nodes, sides and legs, as far as those tables are valid, and widens the
// extent by its corners. The extent thus covers whole tetrahedra, not just the cut through them.
void mark_tetrahedron(PlotBase& base, const CoreMesh& m, int c) {
    base.cell_marks.set(c);
    double* x = base.extent;
    for (int k = 1; k <= 4; k++) {
        const int n = m.nodix(c, k);
        base.node_marks.set(n);
        const DPoint3& p = m.pos[n];
        x[0] = std::min(x[0], p.x), x[1] = std::min(x[1], p.y);
        x[2] = std::min(x[2], p.z), x[3] = std::max(x[3], p.x);
        x[4] = std::max(x[4], p.y), x[5] = std::max(x[5], p.z);
        if (m.validsides && m.sidix(c, k) > 0) base.side_marks.set(m.sidix(c, k));
    }
    if (m.validlegs)
        for (int k = 1; k <= 6; k++)
            if (m.legix(c, k) > 0) base.leg_marks.set(m.legix(c, k));
}

double extent_diagonal(const PlotBase& base) {
    const double* x = base.extent;
    return std::sqrt((x[3] - x[0]) * (x[3] - x[0]) + (x[4] - x[1]) * (x[4] - x[1]) +
                     (x[5] - x[2]) * (x[5] - x[2]));
}

// The caller owns the result. Its cells are triangles, but it is set up with three coordinates
// because flatten_3dcut fills it with points in space before projecting them.
PlotMesh* new_flat_mesh(const PlotBase& base, const PlotMesh& p) {
    auto* q = new PlotMesh(base.problem, 2, nullptr);
    q->maxdim = 3;
    q->refdim = 3;
    q->regions = p.regions;
    q->materials = p.materials;
    q->validsides = 1;
    q->source = p.source;
    return q;
}

// Replaces the boundary ids of the sides by line kinds: 1 on the outside or between materials;
// within one material 2, or 0 when FEATUREPLOT is 255. The neighbours must be resolved first. A
// side shared by two triangles is reached from both and ends with the same kind.
void finish_flat_mesh(const PlotBase& base, PlotMesh& q) {
    q.resolve_nabors2();
    const PDEData* pd = base.problem;
    const bool keep_features = !pd || pd->FEATUREPLOT != 255;
    for (int c = 1; c <= q.ncells; c++) {
        if (!q.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++) {
            const int s = q.sidix(c, k);
            if (s <= 0 || q.sbdid[s] <= 0) continue;
            q.sbdid[s] = 1;
            const int nb = q.nabor(c, k);
            if (nb > 0 && q.cellmat[nb] == q.cellmat[c]) {
                q.sbdid[s] = keep_features ? 2 : 0;
                if (keep_features) q.sideflags[s] |= 0x80;
            }
        }
    }
    q.mesh_bounds();
}

// A signed distance, positive on the side the normal points to, because infer_cutplane has scaled
// the normal to unit length.
double plane_distance(const PlotBase& base, const DPoint3& p) {
    return base.plane[0] * p.x + base.plane[1] * p.y + base.plane[2] * p.z - base.plane[3];
}

// Dividing the linear function by the length of its gradient gives the signed distance. For 2z - 6
// the gradient is (0,0,2) and the value at the origin -6, so the normal is (0,0,1), the offset -3
// and plane[3] is 3; the point (0,0,4) has distance 1.
void infer_cutplane(PlotBase& base, const CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::infer_cutplane");
    CompMesh& mesh = const_cast<CompMesh&>(m);
    // The function is linear: its value and gradient at the origin, in any cell.
    int cell = 1;
    // The evaluator needs some loaded cell; the first live one will do, since the function is the
    // same in each.
    while (cell < mesh.ncells && !mesh.is_live_cell(cell))
        cell++;
    if (mesh.ncells > 0) {
        mesh.load_cell(e.cx, cell);
        e.load_slices();
    }
    e.restore_point();
    e.cx.point.set_global({0, 0, 0});
    DPoint3 g = {0, 0, 0};
    // The gradient's three derivative trees.
    const Tree* grad = base.cut_gradient;
    if (grad && grad->arity >= 3) {
        g.x = e.eval_root(grad->child(1));
        g.y = e.eval_root(grad->child(2));
        g.z = e.eval_root(grad->child(3));
    }
    const double d = base.cut_function ? e.eval_root(base.cut_function) : 0;
    const double L = std::sqrt(dot(g, g));
    // The negated test also catches a NaN length. The division that follows relies on this call
    // not returning.
    if (!(L > 0)) script_error_at(base.cut_function, "ZERO GRADIENT");
    DPoint3 n = {g.x / L, g.y / L, g.z / L};
    double offset = d / L;
    // The plane is stored before any turn of the normal below, so it keeps the sign of the user's
    // function while base.normal and base.offset may have the opposite one.
    base.plane[0] = n.x, base.plane[1] = n.y, base.plane[2] = n.z, base.plane[3] = -offset;
    const double a = n.x, b = n.y, c = n.z;
    DPoint3 u;
    if (std::fabs(a) >= std::fabs(b) && std::fabs(a) >= std::fabs(c)) {
        // The y axis projected into the plane.
        base.dominant_axis = 1;
        // This is the length of the projected y axis. With a the largest component, b * b is at
        // most one half, so the length cannot come near zero.
        const double s = std::sqrt((1 - b * b) * (1 - b * b) + a * b * a * b + b * c * b * c);
        u = {-a * b / s, (1 - b * b) / s, -b * c / s};
    } else {
        if (std::fabs(b) > std::fabs(c)) {
            base.dominant_axis = 2;
            // For a plane with normal (0,1,0), u is (1,0,0) and n x u would be (0,0,-1); with the
            // normal turned, v is (0,0,1) and z points up in the plot. The offset changes sign
            // too, so that both still describe the same plane.
            n = {-n.x, -n.y, -n.z};
            offset = -offset;
        } else {
            base.dominant_axis = 3;
        }
        // The x axis projected into the plane.
        const double A = n.x, B = n.y, C = n.z;
        const double s = std::sqrt((1 - A * A) * (1 - A * A) + A * B * A * B + A * C * A * C);
        u = {(1 - A * A) / s, -A * B / s, -A * C / s};
    }
    const DPoint3 v = cross(n, u);
    store(base.normal, n);
    base.offset = offset;
    store(base.axes[0], u);
    store(base.axes[1], v);
    // The inverse holds the vectors that turn plane coordinates back into a point in space. Two
    // rows are enough, since unproject finds the part along the normal from the offset.
    const double D = dot(u, cross(v, n));
    const DPoint3 c1 = cross(v, n), c2 = cross(n, u);
    base.inverse[0][0] = c1.x / D, base.inverse[0][1] = c1.y / D, base.inverse[0][2] = c1.z / D;
    base.inverse[1][0] = c2.x / D, base.inverse[1][1] = c2.y / D, base.inverse[1][2] = c2.z / D;
}

// Gives the coordinates along the two plane axes and drops the distance from the plane, so points
// off the plane are accepted. In other dimensions x and y pass through unchanged.
DPoint3 project(const PlotBase& base, const DPoint3& p) {
    if (!base.problem || base.problem->dimension != 3) return {p.x, p.y, 0};
    return {dot(from(base.axes[0]), p), dot(from(base.axes[1]), p), 0};
}

// The two coordinates first give a point on the parallel plane through the origin, which is then
// shifted along the normal. With normal (0,0,1), offset -3 and the x and y axes, (2,1) becomes
// (2,1,0) and then (2,1,3).
DPoint3 unproject(const PlotBase& base, const DPoint3& p) {
    if (!base.problem || base.problem->dimension != 3) return {p.x, p.y, 0};
    const DPoint3 c1 = from(base.inverse[0]), c2 = from(base.inverse[1]), n = from(base.normal);
    DPoint3 q = {p.x * c1.x + p.y * c2.x, p.x * c1.y + p.y * c2.y, p.x * c1.z + p.y * c2.z};
    const double off = dot(n, q) + base.offset;
    return {q.x - off * n.x, q.y - off * n.y, q.z - off * n.z};
}

// b holds the low corner and then the high corner. Projection is linear, so the extremes lie at
// the eight corners; box[2] and box[5] are not touched.
void project_box(PlotBase& base, const double b[6]) {
    const double big = double(1e37f);
    base.box[0] = base.box[1] = big;
    base.box[3] = base.box[4] = -big;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < 2; k++) {
                const DPoint3 q = project(base, {b[3 * i], b[1 + 3 * j], b[2 + 3 * k]});
                base.box[0] = std::min(base.box[0], q.x);
                base.box[1] = std::min(base.box[1], q.y);
                base.box[3] = std::max(base.box[3], q.x);
                base.box[4] = std::max(base.box[4], q.y);
            }
}

// Marks the tetrahedra that the plane crosses or touches, limited to the listed regions and layers
// and, when zoomed, to the window. A window that shows too few cells is doubled and the marking
// starts again.
void map_3dcut_cells(PlotBase& base, CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::map_3dcut_cells");
    clear_marks(base, m);
    const double a = domain_tolerance(base);
    const Domain* d = base.problem ? base.problem->domain.get() : nullptr;
    const bool window = base.zoom != 0;
    const Plot* mapped = mapping_plot(base);
    double w[4] = {base.frame_rect[0], base.frame_rect[1], base.frame_rect[2], base.frame_rect[3]};
    // The sides of the plane each node lies on (bits 1, 2), fixed; the window bits
    // (4 in the window, 8 and 16 strictly between its x and its y limits) per pass.
    std::vector<uint8_t> side((size_t)m.nnodes + 1, 0), inside((size_t)m.nnodes + 1, 0);
    for (int n = 1; n <= m.nnodes; n++) {
        poll(base, n);
        if (!m.is_live_node(n)) continue;
        const double delta = plane_distance(base, m.pos[n]);
        // A node within the tolerance of the plane gets both bits. With a tolerance of 0.1,
        // distances 0.5, 0.05 and -0.5 give 1, 3 and 2, so a cell with a single node on the plane
        // already counts as crossed.
        side[(size_t)n] = uint8_t((delta > -a ? 1 : 0) | (delta < a ? 2 : 0));
    }
    // The cells of the listed regions and layers.
    auto selected = [&](int c) {
        // An empty list sets no limit; when both are filled, a cell must match both. Without a
        // domain nothing can match a filled list.
        if (base.regions.length() == 0 && base.layers.length() == 0) return true;
        const Region* r = d ? d->regions[m.cellreg[c]] : nullptr;
        if (!r) return false;
        return (base.regions.length() == 0 || base.regions.find((uint16_t)r->base)) &&
               (base.layers.length() == 0 || base.layers.find((uint16_t)r->layer));
    };
    for (;;) {
        base.node_marks.zero();
        base.cell_marks.zero();
        base.side_marks.zero();
        base.leg_marks.zero();
        for (int n = 1; n <= m.nnodes; n++) {
            poll(base, n);
            if (!window) {
                inside[(size_t)n] = 4;
                continue;
            }
            if (!m.is_live_node(n)) continue;
            DPoint3 q = project(base, m.pos[n]);
            // The window is given in plotted coordinates, so a mapped plot compares the mapped
            // position, evaluated in the first cell that holds the node.
            if (mapped && m.nodecells[n].length() > 0)
                q = gridmap(base, q, m.nodecells[n][1], *mapped, e);
            inside[(size_t)n] =
                uint8_t((in_window(w, q.x, q.y) ? 4 : 0) | (q.x > w[0] && q.x < w[2] ? 8 : 0) |
                        (q.y > w[1] && q.y < w[3] ? 16 : 0));
        }
        clear_extent(base);
        int marked = 0, crossed = 0;
        for (int c = 1; c <= m.ncells; c++) {
            poll(base, c);
            if (!m.is_live_cell(c) || !selected(c)) continue;
            uint8_t any = 0, where = 0;
            for (int k = 1; k <= 4; k++) {
                const int n = m.nodix(c, k);
                any |= side[(size_t)n];
                where |= inside[(size_t)n];
            }
            if ((any & 3) != 3) continue;
            crossed++;
            // A large cell can cover the window with no corner inside it. It stays when some node
            // lies between the x limits and some node between the y limits: for a window from 0 to
            // 1 both ways, nodes at (0.5, 5) and (-4, 0.5) are enough.
            if (window && !(where & 4) && (where & 24) != 24) continue;
            mark_tetrahedron(base, m, c);
            marked++;
        }
        // A wider window cannot mark more than the plane crosses.
        if (!window || marked >= std::min(crossed, minimum_cells(base, m.ncells))) break;
        double_window(w);
    }
    if (base.problem) base.problem->test_interrupt(base.thread);
}

// Keeps the tetrahedra that meet the plane or, when there is no cut, those with a face on a listed
// surface, and compresses the mesh. Cell and node numbers taken before the call may no longer hold
// after it.
void trim_3d_plotmesh(PlotBase& base, PlotMesh& p, Evaluator& e) {
    TRACE_FN("PlotBase::trim_3d_plotmesh");
    const double a = domain_tolerance(base);
    const bool cut = base.cut != 0, window = base.zoom != 0;
    const Plot* mapped = mapping_plot(base);
    double w[4] = {base.frame_rect[0], base.frame_rect[1], base.frame_rect[2], base.frame_rect[3]};
    auto on_surface = [&](int c) {
        for (int k = 1; k <= 4; k++) {
            const int id = p.validsides ? p.cell_side_bdid(c, k) : 0;
            if (id > 0 && base.surface_faces.find((uint16_t)id)) return true;
        }
        return false;
    };
    for (;;) {
        int live = 0, kept = 0;
        for (int c = 1; c <= p.ncells; c++) {
            poll(base, c);
            // The test looks at the nodes and not at the live flag, because a cell switched off
            // for one window must be able to come back when the window is doubled.
            if (p.nodix(c, 1) <= 0) continue;
            bool keep;
            if (cut) {
                bool below = false, above = false;
                for (int k = 1; k <= 4; k++) {
                    const double delta = plane_distance(base, p.pos[p.nodix(c, k)]);
                    below = below || delta < a;
                    above = above || delta > -a;
                }
                keep = below && above;
            } else {
                keep = on_surface(c);
            }
            kept += keep;
            if (keep && window) {
                bool in = false;
                for (int k = 1; k <= 4 && !in; k++) {
                    const DPoint3& at = p.pos[p.nodix(c, k)];
                    // A surface plot is windowed on x and y as they are; a cut is windowed in the
                    // plane's own axes.
                    DPoint3 q = cut ? project(base, at) : DPoint3{at.x, at.y, 0};
                    if (mapped) q = gridmap(base, q, p.REFCELL[c], *mapped, e);
                    in = in_window(w, q.x, q.y);
                }
                keep = in;
            }
            if (keep) {
                p.cellflags[c] |= mesh_flag::live;
                live++;
            } else {
                p.cellflags[c] &= uint16_t(~mesh_flag::live);
            }
        }
        // A wider window cannot keep more than the plane or surface holds.
        if (!window || live >= std::min(kept, minimum_cells(base, p.ncells))) break;
        double_window(w);
    }
    // The nodes of live cells stay; the compression drops the rest, and the faces and
    // legs no live cell holds.
    std::vector<uint8_t> used((size_t)p.nnodes + 1, 0);
    // A node may be shared by live and dropped cells, so use is collected over all live cells
    // before any node is flagged.
    for (int c = 1; c <= p.ncells; c++)
        if (p.is_live_cell(c))
            for (int k = 1; k <= 4; k++)
                used[(size_t)p.nodix(c, k)] = 1;
    int dead = 0;
    for (int n = 1; n <= p.nnodes; n++) {
        if (used[(size_t)n]) {
            p.nodeflags[n] |= 1;
        } else {
            p.nodeflags[n] &= uint8_t(~1);
            dead++;
        }
    }
    p.deadnodes = dead;
    p.mesh_compress(0, false);
}

// Splits tetrahedra that are too large for the size h or have a leg that bulges by more than r
// times its length. A value of 0 turns that test off, and at most ten passes are made.
void refine_3d_plotmesh(PlotBase& base, PlotMesh& p, double h, double r, Evaluator& e) {
    TRACE_FN("PlotBase::refine_3d_plotmesh");
    if (!(h > 0) && !(r > 0)) return;
    for (int pass = 1; pass <= 10; pass++) {
        // The count is fixed for the pass, so cells added by a split are examined in the next one.
        const int n = p.ncells;
        int split = 0;
        for (int c = 1; c <= n; c++) {
            poll(base, c);
            if (!p.is_live_cell(c)) continue;
            // The pointers are taken afresh for each cell and not used after the split, which may
            // add nodes and move the position table.
            const DPoint3* v[4];
            for (int k = 0; k < 4; k++)
                v[k] = &p.pos[p.nodix(c, k + 1)];
            bool wanted = false;
            if (h > 0) {
                const double V = CoreMesh::tetra_volume(*v[0], *v[1], *v[2], *v[3]);
                double S = 0;
                for (int l = 1; l <= 6; l++) {
                    const DPoint3 d = sub(*v[tet_leg_nodes[l][0] - 1], *v[tet_leg_nodes[l][1] - 1]);
                    S += dot(d, d);
                }
                // The volume limit is twice that of a regular tetrahedron with edge h. The mean
                // squared leg is tested as well, because a flat sliver can have long legs and
                // hardly any volume.
                wanted = V > 2 * 0.11785 * h * h * h || S / 6 > h * h;
            }
            if (!wanted && r > 0 && (p.cellflags[c] & mesh_flag::curved) && p.validlegs)
                for (int l = 1; l <= 6 && !wanted; l++) {
                    const int leg = p.legix(c, l);
                    // A leg without a bulge entry, or not flagged as warped, counts as straight.
                    if (leg < 1 || leg > p.nlegs || leg > p.bulge.length() ||
                        !(p.legflags[leg] & mesh_flag::warped))
                        continue;
                    const DPoint3 d = sub(*v[tet_leg_nodes[l][0] - 1], *v[tet_leg_nodes[l][1] - 1]);
                    const DPoint3& b = p.bulge[leg];
                    // With r = 0.05, a leg of length 2 asks for a split when its bulge is longer
                    // than 0.1.
                    wanted = std::sqrt(dot(b, b)) > r * std::sqrt(dot(d, d));
                }
            // Only splits that succeeded are counted, so the passes end when no wanted cell can be
            // divided.
            if (wanted && CoreRefine::subdivide3(p, c, false) > 0) split++;
        }
        if (split == 0) break;
        // Pieces that no longer meet the plane or surface are dropped between passes, so
        // refinement is not spent on them.
        trim_3d_plotmesh(base, p, e);
    }
}

// Adds the triangle a, b, c and returns its number, negative when two nodes were exchanged to face
// it along the plane's normal. Returns 0 when nodes coincide or the triangle already exists.
// Positions must still be points in space, since the normal is computed from them.
int flat_cell(PlotBase& base, PlotMesh& q, int a, int b, int c, int region) {
    if (a == b || b == c || a == c) return 0;
    Plane3 plane;
    plane.through_points(q.pos[a], q.pos[b], q.pos[c]);
    const bool turned = dot(plane.n, from(base.plane)) < 0;
    if (turned) std::swap(b, c);
    // A face lying in the plane is offered by both tetrahedra that share it; the second offer is
    // recognised by its three nodes.
    const LVector& cells = q.nodecells[a];
    for (int i = 1; i <= cells.length(); i++) {
        const int k = cells[i];
        int hits = 0;
        for (int v = 1; v <= 3; v++) {
            const int n = q.nodix(k, v);
            hits += n == a || n == b || n == c;
        }
        if (hits == 3) return 0;
    }
    const int t = q.new_cell(region);
    const int nodes[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
        const int x = nodes[(k + 1) % 3], y = nodes[(k + 2) % 3];
        // The new triangle's nodes are stored only after this loop, so a cell found here is an
        // earlier one, and its side is shared instead of doubled. Side k + 1 lies opposite node k
        // + 1.
        const int other = q.common_cell(x, y);
        const int slot = other > 0 ? q.side_slot(other, x, y) : 0;
        int s = slot > 0 ? q.sidix(other, slot) : 0;
        if (s > 0)
            q.add_sidecell(s, t);
        else
            s = q.new_side(t, 0);
        q.sidix(t, k + 1) = s;
    }
    for (int k = 0; k < 3; k++)
        q.nodix(t, k + 1) = nodes[k];
    for (int k = 0; k < 3; k++) {
        q.new_nodecell(nodes[k], t);
        q.REFPOS[nodes[k]] = q.pos[nodes[k]];
    }
    return turned ? -t : t;
}

// Builds the triangles in space, so that points can be matched and triangles oriented there, and
// projects them at the end. It also moves nodes of p that are very near the plane. The caller owns
// the result.
PlotMesh* flatten_3dcut(PlotBase& base, PlotMesh& p, double spacing) {
    TRACE_FN("PlotBase::flatten_3dcut");
    PDEData* pd = base.problem;
    const DPoint3 n = from(base.plane);
    std::vector<double> delta((size_t)p.nnodes + 1, 0);
    for (int i = 1; i <= p.nnodes; i++) {
        const double dist = plane_distance(base, p.pos[i]);
        delta[(size_t)i] = dist;
        // Nodes this close are moved onto the plane and treated as lying on it, which avoids tiny
        // triangles beside them. A spacing of 0.01 moves nodes nearer than 0.00001.
        if (std::fabs(dist) < 0.001 * spacing) {
            DPoint3& at = p.pos[i];
            at = {at.x - dist * n.x, at.y - dist * n.y, at.z - dist * n.z};
            delta[(size_t)i] = 0;
        }
    }
    PlotDomainMesh::set_plot_mesh(base, nullptr);
    // Held here until the end, so that an exception during the cutting frees the unfinished mesh.
    std::unique_ptr<PlotMesh> q(new_flat_mesh(base, p));
    PlotMesh& Q = *q;
    Q.reserve_nodes(p.nnodes);
    Q.reserve_cells(p.ncells);
    Q.reserve_sides(p.nsides);
    const double d = domain_tolerance(base);
    // Without a domain tolerance, points are joined within a billionth of the spacing, or of 1 if
    // the spacing is smaller: 50 gives 0.00000005.
    NodeGrid grid(Q, d > 0 ? d : 1e-9 * std::max(1.0, spacing));
    const Domain* dom = pd ? pd->domain.get() : nullptr;

    // Nodes: an on-plane node moved onto the plane, an edge point between nodes on
    // opposite sides (computed from the lower-numbered end); each node and leg of p
    // gives its point once, the grid asked only for new ones.
    std::vector<int> node_point((size_t)p.nnodes + 1, 0);
    std::vector<int> leg_point(p.validlegs ? (size_t)p.nlegs + 1 : 0, 0);
    int t = 0; // the tetrahedron being cut
    auto on_plane = [&](int i, int bdid) {
        // Zero means that the point is not made yet; the reference lets the result be stored in
        // the table directly.
        int& k = node_point[(size_t)i];
        if (k) return k;
        const double dist = plane_distance(base, p.pos[i]);
        const DPoint3& at = p.pos[i];
        return k = grid.make({at.x - dist * n.x, at.y - dist * n.y, at.z - dist * n.z}, bdid);
    };
    auto edge_point = [&](int i, int j, int region) {
        int* known = nullptr;
        for (int l = 1; l <= 6 && !known && !leg_point.empty(); l++) {
            const int a = p.nodix(t, tet_leg_nodes[l][0]), b = p.nodix(t, tet_leg_nodes[l][1]);
            const int leg = p.legix(t, l);
            if (((a == i && b == j) || (a == j && b == i)) && leg >= 1 && leg <= p.nlegs)
                known = &leg_point[(size_t)leg];
        }
        if (known && *known) return *known;
        // Ordering the ends by number makes each tetrahedron around the edge do the same
        // arithmetic and reach the same point.
        if (j < i) std::swap(i, j);
        const double di = delta[(size_t)i], dj = delta[(size_t)j];
        // The ends lie on opposite sides, so the divisor is not zero. Distances 0.3 and -0.1 give
        // 0.3 / 0.4 = 0.75, a point three quarters of the way to j.
        const double w = std::fabs(di) / std::fabs(di - dj);
        const DPoint3 &P = p.pos[i], &R = p.pos[j];
        const int k = grid.make(
            {(1 - w) * P.x + w * R.x, (1 - w) * P.y + w * R.y, (1 - w) * P.z + w * R.z}, region);
        if (known) *known = k;
        return k;
    };
    auto common_edge = [&](int i, int j) {
        return dom ? dom->common_edge(p.nodekind[i], p.nbdid[i], p.nodekind[j], p.nbdid[j]) : 0;
    };
    auto common_face = [&](int i, int j) {
        return dom ? dom->common_face(p.nodekind[i], p.nbdid[i], p.nodekind[j], p.nbdid[j]) : 0;
    };
    // A triangle of the tetrahedron t; its cell map and material are t's.
    auto triangle = [&](int t, int a, int b, int c) {
        // The sign tells only whether the triangle was turned, which does not matter here.
        const int k = std::abs(flat_cell(base, Q, a, b, c, p.cellreg[t]));
        if (k > 0) {
            Q.REFCELL[k] = p.REFCELL[t];
            Q.cellmat[k] = p.cellmat[t];
        }
        return k;
    };

    // This is the outer t and not a new variable: edge_point reads it to find the legs of the
    // current tetrahedron.
    for (t = 1; t <= p.ncells; t++) {
        poll(base, t);
        if (!p.is_live_cell(t)) continue;
        // The corners are sorted into above, below and on the plane. A tetrahedron that merely
        // touches the plane with one corner or one edge matches none of the cases below and gives
        // no triangle.
        int A[4], B[4], O[4], na = 0, nb = 0, no = 0;
        for (int k = 1; k <= 4; k++) {
            const int v = p.nodix(t, k);
            const double dist = delta[(size_t)v];
            if (dist > d)
                A[na++] = v;
            else if (dist < -d)
                B[nb++] = v;
            else
                O[no++] = v;
        }
        const int region = p.cellreg[t];
        if (no >= 3) {
            int x[3];
            for (int k = 0; k < 3; k++)
                x[k] = on_plane(O[k], 0);
            const int k = triangle(t, x[0], x[1], x[2]);
            // The neighbour across this face has already made the triangle and set its side ids.
            if (k == 0) continue;
            const int F = face_bdid(p, t, O[0], O[1], O[2]);
            const int fourth = na ? A[0] : nb ? B[0] : O[3];
            for (int s = 0; s < 3; s++) {
                const int i = O[s], j = O[(s + 1) % 3];
                // An edge of the face takes its id from the tetrahedron's other face along it,
                // then from a domain edge that both nodes share, then from a shared domain face.
                // The id F of the face in the plane itself is refused, as it would draw lines
                // across the whole face.
                int id = face_bdid(p, t, i, j, fourth);
                if (id <= 0) id = common_edge(i, j);
                if (id <= 0) {
                    id = common_face(i, j);
                    if (id == F) id = 0;
                }
                side_id(Q, k, x[s], x[(s + 1) % 3], id);
            }
        } else if (no == 2 && na == 1 && nb == 1) {
            // The plane holds one edge of the tetrahedron and cuts the opposite edge at X.
            const int X = edge_point(A[0], B[0], region);
            const int o1 = on_plane(O[0], 0), o2 = on_plane(O[1], 0);
            const int k = triangle(t, X, o1, o2);
            if (k == 0) continue;
            // This side is itself an edge of the tetrahedron and belongs to no single face, so the
            // domain is asked; the other two sides each lie in one face.
            side_id(Q, k, o1, o2, common_face(O[0], O[1]));
            side_id(Q, k, X, o1, face_bdid(p, t, O[0], A[0], B[0]));
            side_id(Q, k, X, o2, face_bdid(p, t, O[1], A[0], B[0]));
        } else if (no <= 1 && (na == 1 || nb == 1)) {
            // One corner lies alone on its side, and the cut runs through the three edges leaving
            // it. When only two corners lie opposite, the third point is the corner on the plane
            // itself.
            const bool lone_above = na == 1;
            const int L = lone_above ? A[0] : B[0];
            const int* others = lone_above ? B : A;
            const int count = lone_above ? nb : na;
            int o[3] = {others[0], others[1], count == 3 ? others[2] : O[0]};
            int x[3];
            for (int s = 0; s < 3; s++)
                x[s] = count < 3 && s == 2 ? on_plane(o[2], region) : edge_point(L, o[s], region);
            const int k = triangle(t, x[0], x[1], x[2]);
            if (k == 0) continue;
            for (int s = 0; s < 3; s++) {
                const int e = (s + 1) % 3;
                // The line between two cut points lies in the tetrahedron's face through the lone
                // corner and the two other ends.
                side_id(Q, k, x[s], x[e], face_bdid(p, t, L, o[s], o[e]));
            }
        } else if (na == 2 && nb == 2) {
            const int P0 = edge_point(A[0], B[0], region), P1 = edge_point(A[0], B[1], region);
            const int P2 = edge_point(A[1], B[0], region), P3 = edge_point(A[1], B[1], region);
            // Two corners on either side give a quadrilateral with the points in the order P0, P1,
            // P3, P2. It is divided along the shorter diagonal, which gives the better shaped
            // triangles.
            const DPoint3 d03 = sub(Q.pos[P0], Q.pos[P3]), d12 = sub(Q.pos[P1], Q.pos[P2]);
            int k1, k2;
            if (dot(d03, d03) < dot(d12, d12)) {
                k1 = triangle(t, P0, P1, P3);
                k2 = triangle(t, P0, P3, P2);
            } else {
                k1 = triangle(t, P0, P1, P2);
                k2 = triangle(t, P1, P3, P2);
            }
            // The quadrilateral's edges, each in one of the two triangles.
            const int edges[4][3] = {{P1, P3, face_bdid(p, t, A[0], A[1], B[1])},
                                     {P0, P2, face_bdid(p, t, A[0], A[1], B[0])},
                                     {P0, P1, face_bdid(p, t, A[0], B[0], B[1])},
                                     {P2, P3, face_bdid(p, t, A[1], B[0], B[1])}};
            for (const auto& e : edges)
                for (int k : {k1, k2})
                    if (k > 0 && Q.side_slot(k, e[0], e[1]) > 0) side_id(Q, k, e[0], e[1], e[2]);
        }
    }
    for (int i = 1; i <= Q.nnodes; i++) {
        // The position in space must be saved before the next line overwrites it with plane
        // coordinates.
        Q.REFPOS[i] = Q.pos[i];
        Q.pos[i] = project(base, Q.pos[i]);
    }
    finish_flat_mesh(base, Q);
    return q.release();
}

// Runs the whole cut and hands the mesh to the base. If nothing was marked it returns early,
// before the extent is used, and sets no mesh.
void pmesh_from_cut(PlotBase& base, CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::pmesh_from_cut");
    map_3dcut_cells(base, m, e);
    // The piece count is the cube of the higher order: 2 gives 8 and 3 gives 27.
    const int pieces = std::max(m.order, m.geoorder);
    std::unique_ptr<PlotMesh> p(copy_marked(base, m, nullptr, pieces * pieces * pieces));
    if (p->nnodes == 0) return;
    const double bulge = base.problem ? base.problem->SPLITBULGE : 0.05;
    // Refinement reads the curved flags and leg bulges, so it comes before the mesh is made
    // linear; the trim then tests the cells as they stand afterwards.
    refine_3d_plotmesh(base, *p, 0, bulge, e);
    p->linearize(base.mesh_form ? *m.xbasis : *m.ubasis);
    trim_3d_plotmesh(base, *p, e);
    // Fewer than two points would make the divisor below zero or negative; 101 points give a
    // spacing of a hundredth of the diagonal.
    if (base.points[0] < 2) base.points[0] = 101;
    const double spacing = extent_diagonal(base) / (base.points[0] - 1);
    PlotMesh* q = flatten_3dcut(base, *p, spacing);
    PlotDomainMesh::set_plot_mesh(base, q);
    if (!base.mesh_form && !base.vector) {
        const int before = q->nnodes;
        refine_2d_plotmesh(base, *q, spacing);
        // Nodes added by the refinement have only plane coordinates, so their place in space is
        // computed back. The earlier nodes keep the positions that flatten_3dcut saved.
        for (int n = before + 1; n <= q->nnodes; n++)
            q->REFPOS[n] = unproject(base, q->pos[n]);
    }
    if (base.field_values) q->replicate2(&m);
    if (base.problem) base.problem->test_interrupt(base.thread);
}

} // namespace PlotMeshes
