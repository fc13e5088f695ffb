// Clipping a linear triangle plot mesh to a window: triangles wholly outside are
// dropped, triangles crossing its edges are cut back to it and replaced by a fan
// of the clipped polygon.  A crossing of a cell edge with a window line is made
// once, from the edge's end nodes in a fixed order, so that both cells of the edge
// share the node; the window's corners are nodes of their own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plots/PlotMesh.h"
#include "runtime/TraceStack.h"

namespace {

// A point of a clipped polygon and what it lies on: a node of the cell (kind 0,
// node a), the crossing of the cell edge a < b with window line l (kind 1), or the
// window's corner of lines l and b (kind 2).  Lines: 0 x = xmin, 1 x = xmax, 2 y =
// ymin, 3 y = ymax.
struct ClipPoint {
    double x, y;
    int kind, a, b, l;
    // The cell edge the point lies on towards its polygon successor, kept for nodes
    // as the pair (a, next node).
};

bool inside(const ClipPoint& p, int line, const DRect2& box) {
    switch (line) {
    case 0:
        return p.x >= box.xmin;
    case 1:
        return p.x <= box.xmax;
    case 2:
        return p.y >= box.ymin;
    default:
        return p.y <= box.ymax;
    }
}

double line_value(int line, const DRect2& box) {
    return line == 0 ? box.xmin : line == 1 ? box.xmax : line == 2 ? box.ymin : box.ymax;
}

// The cell edge a point lies on, given the edge of the polygon side it starts or ends:
// nodes lie on both their edges, crossings on theirs; corners on none.
bool on_edge(const ClipPoint& p, int a, int b) {
    if (p.kind == 0) return p.a == a || p.a == b;
    if (p.kind == 1) return p.a == std::min(a, b) && p.b == std::max(a, b);
    return false;
}

bool on_line(const ClipPoint& p, int l) {
    return (p.kind == 1 && p.l == l) || (p.kind == 2 && (p.l == l || p.b == l));
}

} // namespace

void PlotMesh::trimbox(const DRect2& box) {
    TRACE_FN_HINT("PlotMesh::trimbox", owner_thread);
    if (xbasis->function_count > 3 || dim != 2) return;
    auto in_box = [&](const DPoint3& p) {
        return p.x >= box.xmin && p.x <= box.xmax && p.y >= box.ymin && p.y <= box.ymax;
    };
    std::unordered_map<uint64_t, int> crossings; // (edge, line) -> node
    int corners[4] = {0, 0, 0, 0};
    bool cut = false;
    std::vector<ClipPoint> poly, next;
    std::vector<int> nodes;
    const int cells = ncells;
    for (int c = 1; c <= cells; c++) {
        if (!is_live_cell(c)) continue;
        const int v[3] = {nodix(c, 1), nodix(c, 2), nodix(c, 3)};
        if (in_box(pos.elem[v[0]]) && in_box(pos.elem[v[1]]) && in_box(pos.elem[v[2]])) continue;
        poly.clear();
        for (int n : v)
            poly.push_back({pos.elem[n].x, pos.elem[n].y, 0, n, 0, 0});
        // The cell edge of the polygon side p -> q (0 0 when it runs along a line).
        auto side_edge_of = [&](const ClipPoint& p, const ClipPoint& q, int& a, int& b) {
            for (int k = 0; k < 3; k++) {
                const int x = v[k], y = v[(k + 1) % 3];
                if (on_edge(p, x, y) && on_edge(q, x, y)) {
                    a = std::min(x, y), b = std::max(x, y);
                    return true;
                }
            }
            return false;
        };
        for (int line = 0; line < 4 && !poly.empty(); line++) {
            next.clear();
            const double value = line_value(line, box);
            const bool along_x = line < 2;
            for (size_t i = 0; i < poly.size(); i++) {
                const ClipPoint& q = poly[i];
                const ClipPoint& p = poly[(i + poly.size() - 1) % poly.size()];
                const bool qin = inside(q, line, box), pin = inside(p, line, box);
                if (qin != pin) {
                    ClipPoint r{0, 0, 0, 0, 0, line};
                    int a = 0, b = 0;
                    if (side_edge_of(p, q, a, b)) {
                        const DPoint3 &A = pos.elem[a], &B = pos.elem[b];
                        const double t =
                            along_x ? (value - A.x) / (B.x - A.x) : (value - A.y) / (B.y - A.y);
                        r.kind = 1, r.a = a, r.b = b;
                        r.x = along_x ? value : A.x + t * (B.x - A.x);
                        r.y = along_x ? A.y + t * (B.y - A.y) : value;
                    } else {
                        // A side along another window line meets this one at a corner.
                        int other = -1;
                        for (int l = 0; l < 4; l++)
                            if (l != line && on_line(p, l) && on_line(q, l)) other = l;
                        if (other >= 0) {
                            r.kind = 2, r.b = other;
                            r.x = along_x ? value : line_value(other, box);
                            r.y = along_x ? line_value(other, box) : value;
                        } else { // not reached for a triangle: a point of its own
                            const double t =
                                along_x ? (value - p.x) / (q.x - p.x) : (value - p.y) / (q.y - p.y);
                            r.kind = 3;
                            r.x = along_x ? value : p.x + t * (q.x - p.x);
                            r.y = along_x ? p.y + t * (q.y - p.y) : value;
                        }
                    }
                    next.push_back(r);
                }
                if (qin) next.push_back(q);
            }
            poly.swap(next);
        }
        cut = true;
        if (poly.size() < 3) {
            expunge(c);
            continue;
        }
        // Nodes of the polygon: the cell's own, shared crossings, the corners.
        // Copies: a new node can move the node tables.
        const DPoint3 P0 = pos.elem[v[0]], P1 = pos.elem[v[1]], P2 = pos.elem[v[2]];
        const double det = (P1.x - P0.x) * (P2.y - P0.y) - (P2.x - P0.x) * (P1.y - P0.y);
        // A cell without area draws nothing, and its weights of a new node would be 0/0.
        if (det == 0) {
            expunge(c);
            continue;
        }
        // A new node inside the cell, its reference position by its barycentric weights.
        auto barycentric = [&](const ClipPoint& p) {
            const double s = ((p.x - P0.x) * (P2.y - P0.y) - (P2.x - P0.x) * (p.y - P0.y)) / det;
            const double t = ((P1.x - P0.x) * (p.y - P0.y) - (p.x - P0.x) * (P1.y - P0.y)) / det;
            const double r = 1 - s - t;
            const int k = new_node({p.x, p.y, r * P0.z + s * P1.z + t * P2.z}, 0);
            nbdid.elem[k] = 0;
            nodekind.elem[k] = 0;
            const DPoint3 &R0 = REFPOS.elem[v[0]], &R1 = REFPOS.elem[v[1]], &R2 = REFPOS.elem[v[2]];
            REFPOS.elem[k] = {r * R0.x + s * R1.x + t * R2.x, r * R0.y + s * R1.y + t * R2.y,
                              r * R0.z + s * R1.z + t * R2.z};
            return k;
        };
        auto corner_node = [&](int line1, int line2) {
            const int x_line = line1 < 2 ? line1 : line2, y_line = line1 < 2 ? line2 : line1;
            const int corner = x_line + 2 * (y_line - 2);
            if (!corners[corner]) {
                ClipPoint p{line_value(x_line, box), line_value(y_line, box), 2, 0, 0, 0};
                corners[corner] = barycentric(p);
            }
            return corners[corner];
        };
        // A crossing at a window line across its own: that corner.
        auto crossing_corner = [&](const ClipPoint& p) {
            const double span = std::max(box.xmax - box.xmin, box.ymax - box.ymin);
            const double tol = 1e-12 * (span > 0 ? span : 1);
            for (int l = p.l < 2 ? 2 : 0, e = l + 2; l < e; l++)
                if (std::fabs((p.l < 2 ? p.y : p.x) - line_value(l, box)) <= tol) return l;
            return -1;
        };
        nodes.clear();
        for (const ClipPoint& p : poly) {
            int n = 0;
            if (p.kind == 0) {
                n = p.a;
            } else if (p.kind == 1 && crossing_corner(p) >= 0) {
                const int t = crossing_corner(p);
                const DPoint3 &A = pos.elem[p.a], &B = pos.elem[p.b];
                const double c0 = t < 2 ? line_value(t, box) : line_value(p.l, box);
                const double c1 = t < 2 ? line_value(p.l, box) : line_value(t, box);
                // An end node at the corner is that node.
                if (A.x == c0 && A.y == c1)
                    n = p.a;
                else if (B.x == c0 && B.y == c1)
                    n = p.b;
                else
                    n = corner_node(p.l, t);
            } else if (p.kind == 1) {
                const uint64_t key = (uint64_t(uint32_t(p.a)) << 34) |
                                     (uint64_t(uint32_t(p.b)) << 2) | uint64_t(p.l);
                const DPoint3 &A = pos.elem[p.a], &B = pos.elem[p.b];
                const bool along_x = p.l < 2;
                const double t = along_x ? (p.x - A.x) / (B.x - A.x) : (p.y - A.y) / (B.y - A.y);
                auto [it, made] = crossings.try_emplace(key, 0);
                if (t <= 0 || t >= 1) { // the crossing is an end node
                    it->second = t <= 0 ? p.a : p.b;
                } else if (made) {
                    const int bd = common_bdid2(p.a, p.b);
                    const int k = new_node({p.x, p.y, A.z + t * (B.z - A.z)}, bd);
                    nbdid.elem[k] = bd;
                    nodekind.elem[k] = bd > 0 ? 2 : 0;
                    const DPoint3 &RA = REFPOS.elem[p.a], &RB = REFPOS.elem[p.b];
                    REFPOS.elem[k] = {RA.x + t * (RB.x - RA.x), RA.y + t * (RB.y - RA.y),
                                      RA.z + t * (RB.z - RA.z)};
                    it->second = k;
                }
                n = it->second;
            } else if (p.kind == 3) {
                n = barycentric(p);
            } else {
                n = corner_node(p.l, p.b);
            }
            if (nodes.empty() || (nodes.back() != n && nodes.front() != n)) nodes.push_back(n);
        }
        // Points on a straight run of the polygon would make cells without area.
        for (size_t i = 0; nodes.size() >= 3 && i < nodes.size();) {
            const DPoint3& a = pos.elem[nodes[(i + nodes.size() - 1) % nodes.size()]];
            const DPoint3& b = pos.elem[nodes[i]];
            const DPoint3& d = pos.elem[nodes[(i + 1) % nodes.size()]];
            const double cross = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
            if (std::fabs(cross) <= 1e-12 * std::fabs(det))
                nodes.erase(nodes.begin() + (long)i);
            else
                i++;
        }
        if (nodes.size() >= 3) {
            for (size_t i = 1; i + 1 < nodes.size(); i++) {
                const int k = new_cell(cellreg.elem[c]);
                cellmat.elem[k] = cellmat.elem[c];
                cellflags.elem[k] = cellflags.elem[c];
                REFCELL.elem[k] = REFCELL.elem[c];
                refside.elem[k] = refside.elem[c];
                const int t[3] = {nodes[0], nodes[i], nodes[i + 1]};
                for (int j = 0; j < 3; j++) {
                    nodix(k, j + 1) = t[j];
                    new_nodecell(t[j], k);
                }
            }
        }
        expunge(c);
    }
    if (!cut) return;
    // The cut cells' links and sides are made afresh.
    resolve_nabors2();
    if (validsides) build_side_lists(false);
}
