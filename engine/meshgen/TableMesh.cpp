/*
 * Builds a mesh that follows the lines of a rectangular height table: boundary edges get nodes
 * where they cross the grid's lines, and the regions are then filled with up to two triangles per
 * grid cell. TableLayout holds a copy of the table for heights and cell widths along the edges,
 * and edge_table writes one edge's nodes into enodelist. tablemesh has to come after the edges are
 * laid, because it looks up the nodes already in the mesh and reuses those lying at grid points.
 * The grid's axes and height rows are counted from 1.
 */
#include "meshgen/TableMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "tables/DLinearTable.h"

namespace {

// Two lines per axis are the least that give a cell width, so cell_after and mean_gap rely on this
// check. edge_table reads the grid directly, the constructor having passed through here already.
const TableGrid& grid_of(const CompMesh& m) {
    const TableGrid& g = m.domain->table_grid;
    if (g.x.length() < 2 || g.y.length() < 2 || g.f2.length() != g.y.length()) {
        char* text = thread_context(m.owner_thread)->text;
        snprintf(text, ThreadContext::text_size,
                 "The table grid of a regular mesh has %d x lines, %d y lines and %d rows of "
                 "heights",
                 g.x.length(), g.y.length(), g.f2.length());
        Exec_Error(text);
    }
    return g;
}

// The width of the grid cell after line k of an axis (before it at the last line).
double cell_after(const DVector& c, int k) {
    return k < c.length() ? c[k + 1] - c[k] : c[k] - c[k - 1];
}

// The mean of the gaps next to line k of an axis (the one gap at an end line).
double mean_gap(const DVector& c, int k) {
    if (k == 1) return c[2] - c[1];
    if (k == c.length()) return c[k] - c[k - 1];
    return (c[k + 1] - c[k - 1]) / 2;
}

struct Crossing {
    DPoint3 p;
    double arc = 0;
    int ix = 0, iy = 0; // the x line and the y line crossed; 0 for none
};

// The first of the first n nodes within tol of p on every axis, found through
// the nodes sorted by x (the lowest number among those within tol, as a scan
// in node order would give); 0 for none.
class NodeIndex {
public:
    // Only nodes 1 to n that are live now are indexed; nodes made later are not found, and the
    // positions of the indexed ones must not change while the index is in use, or the order by x
    // breaks.
    NodeIndex(const CompMesh& m, int n) : m(m) {
        for (int k = 1; k <= n; k++)
            if (m.is_live_node(k)) order.push_back(k);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return m.pos[a].x < m.pos[b].x; });
    }
    int find(const DPoint3& p, double tol) const {
        // The <= skips nodes exactly tol away, in line with the strict tests below: for p.x = 2
        // and tol = 0.01 the scan starts at the first x above 1.99 and stops at 2.01.
        auto at = std::lower_bound(order.begin(), order.end(), p.x - tol,
                                   [&](int k, double x) { return m.pos[k].x <= x; });
        int best = 0;
        for (; at != order.end() && m.pos[*at].x < p.x + tol; ++at) {
            const DPoint3& q = m.pos[*at];
            if (std::fabs(q.y - p.y) < tol && std::fabs(q.z - p.z) < tol &&
                (best == 0 || *at < best))
                best = *at;
        }
        return best;
    }

private:
    const CompMesh& m;
    std::vector<int> order;
};

} // namespace

TableLayout::TableLayout(CompMesh& mesh) : m(mesh), table(std::make_unique<DLinearTable>()) {
    const TableGrid& g = grid_of(m);
    table->dimensionality = 2;
    table->x_axis.copy(g.x);
    table->y_axis.copy(g.y);
    table->values2.copy(g.f2);
    for (const DVector* axis : {&g.x, &g.y})
        for (int k = 1; k <= axis->length(); k++)
            smallest = std::min(smallest, cell_after(*axis, k));
}

TableLayout::~TableLayout() = default;

double TableLayout::height(double x, double y, double& width) {
    // spacing() takes no point, so it is asked after evaluate() has been given one.
    const double v = table->evaluate(x, y, 0);
    width = table->spacing();
    return v;
}

void TableLayout::edge_table(int e) {
    TRACE_FN_HINT("CompMesh::edge_table", m.owner_thread);
    Domain& d = *m.domain;
    const Edge& edge = d.edges.at(e);
    edge_region(m, e);
    const TableGrid& g = d.table_grid;
    const DVector &X = g.x, &Y = g.y;
    const int nx = X.length(), ny = Y.length();
    std::vector<Crossing> c;
    c.push_back({edge.start_point(), 0, 0, 0});
    DPoint2Vector hits;
    auto add_hits = [&](const DPoint3& P, const DPoint3& Q, int ix, int iy) {
        edge.intersect_segment(hits, P, Q, 1e-6);
        for (int k = 1; k <= hits.length(); k++) {
            const DPoint3 p = {hits[k].x, hits[k].y, 0};
            c.push_back({p, edge.arc_position(p), ix, iy});
        }
    };
    // The grid's span widened by a tenth of its end cells.
    const double ylo = 1.1 * Y[1] - 0.1 * Y[2], yhi = 1.1 * Y[ny] - 0.1 * Y[ny - 1];
    // With X[1] = 0 and X[2] = 2, xlo is -0.2. The overhang lets an edge running along the grid's
    // border still meet the ends of the lines that cross it.
    const double xlo = 1.1 * X[1] - 0.1 * X[2], xhi = 1.1 * X[nx] - 0.1 * X[nx - 1];
    for (int l = 1; l <= nx; l++)
        add_hits({X[l], ylo, 0}, {X[l], yhi, 0}, l, 0);
    for (int i = 1; i <= ny; i++)
        add_hits({xlo, Y[i], 0}, {xhi, Y[i], 0}, 0, i);
    c.push_back({edge.end_point(), edge.length, 0, 0});
    // Stability keeps the start, pushed first, ahead of a crossing also at arc 0, and the end,
    // pushed last, behind one at the edge's full length. The first and last points are later taken
    // for the joints.
    std::stable_sort(c.begin(), c.end(),
                     [](const Crossing& a, const Crossing& b) { return a.arc < b.arc; });

    // An x-line and a y-line crossing close together near the grid vertex where
    // their lines meet become that vertex.
    std::vector<DPoint3> points;
    size_t a = 0;
    while (a + 1 < c.size()) {
        const Crossing &p = c[a], &q = c[a + 1];
        // The pair merges only if one entry brings the x line and the other the y line: (3, 0) and
        // (0, 5) give the vertex (X[3], Y[5]), while two x lines leave iy at 0. The edge's ends
        // carry no line, so they are never merged away.
        const int ix = p.ix ? p.ix : q.ix, iy = p.iy ? p.iy : q.iy;
        if (q.arc - p.arc < 0.05 * smallest && ix && iy && (p.ix == 0) != (q.ix == 0) &&
            (p.iy == 0) != (q.iy == 0)) {
            const DPoint3 V = {X[ix], Y[iy], 0};
            const double near = 0.1 * std::min(cell_after(X, ix), cell_after(Y, iy));
            if (std::hypot(p.p.x - V.x, p.p.y - V.y) < near &&
                std::hypot(q.p.x - V.x, q.p.y - V.y) < near) {
                points.push_back(V);
                // Both crossings are used up by the one vertex, so the row gets a single node
                // there.
                a += 2;
                continue;
            }
        }
        points.push_back(p.p);
        a += 1;
    }
    if (a + 1 == c.size()) points.push_back(c.back().p);

    LVector& row = m.enodelist[e];
    row.resize(0, row.capacity());
    double width = 0;
    const int first = joint_node(m, edge.start, e);
    m.drop_fixed_point(first);
    // Called for the width alone: the height is dropped and the joint's node is not moved.
    height(points.front().x, points.front().y, width);
    if (m.keepscale) m.nodescale.elem[first] = width;
    row.push(first);
    // The first and last points are skipped, as the joints' own nodes stand for them in the row.
    for (size_t k = 1; k + 1 < points.size(); k++) {
        const DPoint3& p = points[k];
        const double v = height(p.x, p.y, width);
        const int node = m.new_node({p.x, p.y, v}, 0);
        m.nodekind.elem[node] = 2;
        m.nbdid.elem[node] = e;
        if (m.keepscale) m.nodescale.elem[node] = 1.4 * width;
        row.push(node);
    }
    const int last = joint_node(m, edge.end, e);
    m.drop_fixed_point(last);
    height(points.back().x, points.back().y, width);
    if (m.keepscale) m.nodescale.elem[last] = width;
    row.push(last);
}

void tablemesh(CompMesh& m) {
    TRACE_FN_HINT("CompMesh::tablemesh", m.owner_thread);
    const Domain& d = *m.domain;
    const TableGrid& g = grid_of(m);
    const DVector &X = g.x, &Y = g.y;
    const int nx = X.length(), ny = Y.length();
    // Taken before any grid node is added, so that the index and the final check cover just the
    // nodes that were there before the fill.
    const int N0 = m.nnodes;
    const NodeIndex index(m, N0);
    // One entry per grid point, row by row, 0 where no node was placed. With nx = 4, node(2, 3)
    // reads entry 6.
    std::vector<int> nodemap((size_t)nx * ny, 0);
    auto node = [&](int i, int l) { return nodemap[(size_t)(i - 1) * nx + (l - 1)]; };
    for (int i = 1; i <= ny; i++) {
        const double gy = mean_gap(Y, i);
        for (int l = 1; l <= nx; l++) {
            const double gx = mean_gap(X, l);
            const DPoint3 P = {X[l], Y[i], g.f2[i][l]};
            // The tolerances are a hundredth of the mean gaps, so a grid point on an outline is
            // not lost to rounding.
            const int A = d.find_region(P, 0.01 * gx, 0.01 * gy);
            if (A <= 0) continue;
            const double C = std::hypot(gx, gy);
            // The match includes the height, so an edge node is reused only if its z agrees with
            // the table too. Gaps of 3 and 4 give C = 5 and a tolerance of 0.005.
            int n = index.find(P, 0.001 * C);
            if (n == 0) n = m.new_node(P, 0);
            nodemap[(size_t)(i - 1) * nx + (l - 1)] = n;
            // A node with an nbdid, such as the edge number set by edge_table, keeps it and its
            // node scale.
            if (m.nbdid.elem[n] == 0) {
                m.nbdid.elem[n] = A;
                if (m.keepscale) m.nodescale.elem[n] = C;
            }
        }
    }
    // The region is looked up at the centroid because corners may lie on an outline shared by two
    // regions, where they cannot tell which side the triangle is on.
    auto triangle = [&](int a, int b, int c) {
        const DPoint3 &A = m.pos[a], &B = m.pos[b], &C = m.pos[c];
        const DPoint3 centre = {(A.x + B.x + C.x) * (1.0 / 3), (A.y + B.y + C.y) * (1.0 / 3),
                                (A.z + B.z + C.z) * (1.0 / 3)};
        m.new_triangle(a, b, c, d.find_region(centre));
    };
    for (int i = 1; i < ny; i++)
        for (int l = 1; l < nx; l++) {
            // The corners run around the cell from p, and both triangles share the diagonal p-r.
            // Without q or s one triangle is left; without p or r there is none, even if the other
            // three corners have nodes.
            const int p = node(i, l), q = node(i, l + 1), r = node(i + 1, l + 1),
                      s = node(i + 1, l);
            if (!p) continue;
            if (q && r) triangle(p, q, r);
            if (r && s) triangle(p, r, s);
        }
    m.resolve_nabors2();
    // The joint and edge nodes are corners of the grid's triangles only where the
    // outlines follow its lines; one left outside every triangle would carry
    // unknowns of no cell.
    for (int n = 1; n <= N0; n++)
        if (m.is_live_node(n) && m.nodecells[n].length() == 0)
            domain_error(&d.source,
                         format_text("The regular mesh on the surface's table grid (REGULAR_MESH) "
                                     "leaves the boundary node at (%g, %g) outside its cells: the "
                                     "region outlines must follow the grid's lines",
                                     m.pos[n].x, m.pos[n].y));
}
