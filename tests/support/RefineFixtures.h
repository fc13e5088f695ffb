// Test helpers for refinement: computational meshes on small domains whose
// nodes know the joints and edges under them (a square, an L-shape, a quarter
// disc with curved sides), and the geometric measures the tests compare.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "support/DomainFixtures.h"
#include "support/FieldMesh.h"
#include "support/MeshFixtures.h"

class RefineMesh : public CompMesh {
public:
    std::vector<std::string> questions;
    RefineMesh() : CompMesh(nullptr, false, true) {
        problem_pause_quit = [this](const char* m, int) { questions.emplace_back(m); };
    }
};

// A domain and a mesh on it.
struct DomainMesh {
    Domain domain{nullptr};
    RefineMesh mesh;
    DVector u; // one field, when the caller adds it
    DomainMesh() = default;
    DomainMesh(const DomainMesh&) = delete;
    DomainMesh& operator=(const DomainMesh&) = delete;
};

// Nodes at a joint become joint nodes, nodes on an edge edge nodes.
inline void attach_to_domain(CompMesh& m, Domain& d) {
    m.domain = &d;
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& p = m.pos[n];
        m.nodekind[n] = 0;
        m.nbdid[n] = 0;
        for (int j = 1; j <= d.joints.count; j++) {
            const DPoint3& q = d.joints[j]->pos;
            if (std::hypot(p.x - q.x, p.y - q.y) < 1e-12) {
                m.nodekind[n] = 1;
                m.nbdid[n] = j;
            }
        }
        if (m.nodekind[n]) continue;
        for (int e = 1; e <= d.edges.count; e++) {
            DPoint3 q;
            if (d.edges[e]->nearest_point(p, q, 1e-9) < 1e-9) {
                m.nodekind[n] = 2;
                m.nbdid[n] = e;
            }
        }
    }
}

// A triangle mesh on the domain of the given basis and geometry order, with
// neighbours, sides and coefficients; with_field adds one value vector.
inline void build_on_domain(DomainMesh& dm, const std::vector<DPoint3>& pts,
                            const std::vector<std::array<int, 3>>& tris, int order, int geometry,
                            bool with_field) {
    BasisTable::build();
    CompMesh& m = dm.mesh;
    if (with_field) m.ucoflist.push(&dm.u);
    m.set_basis(2, order, geometry);
    for (const DPoint3& p : pts)
        m.new_node(p, 0);
    for (const auto& t : tris)
        m.new_triangle(t[0], t[1], t[2], 1);
    attach_to_domain(m, dm.domain);
    m.resolve_nabors2();
    m.build_side_lists(order > 2);
    m.build_coefficients();
}

// The unit square in two triangles.
inline void square_mesh(DomainMesh& dm, int order, bool with_field = false) {
    line_loop(dm.domain, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    dm.domain.edges.joinings();
    build_on_domain(dm, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 4}, {1, 4, 3}}, order,
                    1, with_field);
}

// The L-shape [0,2]^2 without [1,2]^2 in six triangles (area 3).
inline void lshape_mesh(DomainMesh& dm, int order, bool with_field = false) {
    line_loop(dm.domain, {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    dm.domain.edges.joinings();
    build_on_domain(
        dm,
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 2, 0}, {1, 2, 0}},
        {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}, {4, 5, 8}, {4, 8, 7}}, order, 1, with_field);
}

// The quarter of the unit disc in the first quadrant: two P2 triangles with
// quadratic geometry; the two sides on the arc bulge to the arc's points over
// their midpoints.
inline void quarter_disc_mesh(DomainMesh& dm, bool with_field = false) {
    Domain& d = dm.domain;
    const int o = joint_at(d, 0, 0), a = joint_at(d, 1, 0), b = joint_at(d, 0, 1);
    const int loop = d.loops.new_loop();
    d.loops.add_edge(loop, d.edges.make_line_edge(o, a, d.tol, ""));
    d.loops.add_edge(loop, d.edges.make_arc_edge(a, b, 0, two_point_center, {0, 0, 0}, 1, 0, d.tol,
                                                 nullptr, ""));
    d.loops.add_edge(loop, d.edges.make_line_edge(b, o, d.tol, ""));
    d.edges.joinings();
    const double h = std::sqrt(0.5);
    build_on_domain(dm, {{0, 0, 0}, {1, 0, 0}, {h, h, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, 2, 2,
                    with_field);
    CompMesh& m = dm.mesh;
    for (int s = 1; s <= m.nsides; s++) {
        const int e = m.sbdid[s];
        if (e < 1 || !(m.sideflags[s] & mesh_flag::warped)) continue;
        int p, q;
        m.side_owner_nodes(s, p, q);
        const DPoint3 mid = {(m.pos[p].x + m.pos[q].x) / 2, (m.pos[p].y + m.pos[q].y) / 2, 0};
        DPoint3 on = mid;
        d.edges[e]->project_point(on);
        m.bulge[s] = {on.x - mid.x, on.y - mid.y, 0};
    }
}

// Sum of the straight triangles' areas.
inline double straight_area(const CompMesh& m) {
    double sum = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags[c] & 1)) continue;
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &e = m.pos[m.nodix(c, 3)];
        sum += 0.5 * ((b.x - a.x) * (e.y - a.y) - (e.x - a.x) * (b.y - a.y));
    }
    return sum;
}

// The smallest corner angle of the live straight triangles, in degrees.
inline double smallest_angle(const CompMesh& m) {
    double best = 180;
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags[c] & 1)) continue;
        for (int k = 1; k <= 3; k++) {
            const DPoint3 &p = m.pos[m.nodix(c, k)], &q = m.pos[m.nodix(c, k % 3 + 1)],
                          &r = m.pos[m.nodix(c, (k + 1) % 3 + 1)];
            const double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
            const double angle = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
            best = std::min(best, angle * 180 / M_PI);
        }
    }
    return best;
}

// Every live interior side (no boundary id) has two cells, every boundary
// side one; the count of sides that break it.
inline int side_pair_faults(const CompMesh& m) {
    int faults = 0;
    for (int s = 1; s <= m.nsides; s++) {
        if (!(m.sideflags[s] & 1)) continue;
        const int cells = (m.sidecells(s, 1) > 0) + (m.sidecells(s, 2) > 0);
        if (cells != (m.sbdid[s] > 0 ? 1 : 2)) ++faults;
    }
    return faults;
}

// The largest deviation of the field u on the live cells from f, at a few
// points per cell.
inline double field_error(CompMesh& m, const DVector& u,
                          const std::function<double(const DPoint3&)>& f) {
    CellContext cx;
    double worst = 0;
    const double pts[4][3] = {
        {1. / 3, 1. / 3, 1. / 3}, {0.6, 0.3, 0.1}, {0.1, 0.1, 0.8}, {0.25, 0.7, 0.05}};
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags[c] & 1)) continue;
        m.load_cell(cx, c);
        cx.load_time_slice(u, 0);
        for (const auto& l : pts) {
            LocalCoords lc;
            if (m.dim == 1)
                lc.set(l[0], 1 - l[0]);
            else if (m.dim == 2)
                lc.set(l[0], l[1], l[2]);
            else
                lc.set(l[0] * 0.75, l[1] * 0.75, l[2] * 0.75, 0.25);
            cx.point.set_cell(&cx);
            cx.point.set_local(lc);
            worst =
                std::max(worst, std::fabs(cx.point.interpolate(cx.tslice) - f(cx.point.position)));
        }
    }
    return worst;
}
