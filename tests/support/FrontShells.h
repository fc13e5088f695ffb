// Test helper: closed triangle shells of axis-aligned boxes for the
// three-dimensional front, built by hand without a domain.  Boxes lie on a
// lattice of grid lines per axis; every box face is a grid of lattice squares
// cut into two triangles each, made as a surface mesh whose nodes are nodes of
// one computational mesh shared by all boxes.  A lattice point is a joint
// where three distinct face planes meet, an edge node where two do, else a
// node of its face (numbered per plane rectangle, so that two regions that
// share a face share its number).  A region's shell is its boxes' faces
// activated into a NodeFront3d: the bottom and top (z) faces as sheets with
// the region as filter, the others as vertical faces, each oriented with its
// normal toward the region.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fe/BasisTable.h"
#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"

namespace front_shells {

using Lattice = std::array<int, 3>;

struct Box {
    int region;
    Lattice lo, hi;
    bool cavity; // the region lies around the box
};

struct Shells {
    CompMesh mesh{nullptr, true, false};
    std::vector<double> coords[3];
    std::vector<Box> boxes;
    double size = 1;
    std::vector<std::string> pauses;

    // node_scale: the size at every shell node and the mesh's largest size.
    explicit Shells(double node_scale) : size(node_scale) {
        BasisTable::build();
        mesh.set_element(3, 1, 1);
        mesh.keeptags = 1;
        mesh.maxscale = node_scale;
        mesh.problem_pause_quit = [this](const char* message, int) { pauses.push_back(message); };
    }

    // Grid lines of axis a, ascending.
    void axis(int a, std::vector<double> values) { coords[a] = std::move(values); }
    // n + 1 equal grid lines from lo to hi.
    void axis(int a, double lo, double hi, int n) {
        coords[a].clear();
        for (int i = 0; i <= n; i++)
            coords[a].push_back(lo + (hi - lo) * i / n);
    }
    void box(int region, Lattice lo, Lattice hi, bool cavity = false) {
        boxes.push_back({region, lo, hi, cavity});
    }

    // The face rectangles of every box: (axis, plane index, lo, hi).
    using Rect = std::tuple<int, int, Lattice, Lattice>;
    std::vector<Rect> rects() const {
        std::vector<Rect> out;
        for (const Box& b : boxes)
            for (int a = 0; a < 3; a++)
                for (int side = 0; side < 2; side++) {
                    Lattice lo = b.lo, hi = b.hi;
                    lo[size_t(a)] = hi[size_t(a)] = side ? b.hi[size_t(a)] : b.lo[size_t(a)];
                    out.push_back({a, lo[size_t(a)], lo, hi});
                }
        return out;
    }
    static bool holds(const Rect& r, const Lattice& q) {
        const Lattice &lo = std::get<2>(r), &hi = std::get<3>(r);
        for (int a = 0; a < 3; a++)
            if (q[size_t(a)] < lo[size_t(a)] || q[size_t(a)] > hi[size_t(a)]) return false;
        return true;
    }
    int face_number(const Rect& r) {
        auto it = face_numbers.find(r);
        if (it != face_numbers.end()) return it->second;
        const int n = int(face_numbers.size()) + 1;
        face_numbers[r] = n;
        return n;
    }

    // Kind and boundary number of a lattice point from the distinct planes of
    // all face rectangles through it.
    std::pair<int, int> entity(const Lattice& q, int face) {
        std::set<std::pair<int, int>> planes;
        for (const Rect& r : rects())
            if (holds(r, q)) planes.insert({std::get<0>(r), std::get<1>(r)});
        if (planes.size() >= 3) return {1, 1 + q[0] + 100 * q[1] + 10000 * q[2]};
        if (planes.size() == 2) {
            int along = 3;
            for (const auto& p : planes)
                along -= p.first;
            Lattice line = q;
            line[size_t(along)] = 0;
            return {2, 1 + along + 3 * (line[0] + 100 * line[1] + 10000 * line[2])};
        }
        return {3, face};
    }

    int node(const Lattice& q, int face) {
        auto it = nodes.find(q);
        if (it != nodes.end()) return it->second;
        const auto [kind, bdid] = entity(q, face);
        const int n = mesh.new_node(
            {coords[0][size_t(q[0])], coords[1][size_t(q[1])], coords[2][size_t(q[2])]}, 0);
        mesh.nodekind[n] = uint8_t(kind);
        mesh.nbdid[n] = bdid;
        mesh.nodescale[n] = size;
        nodes[q] = n;
        return n;
    }

    // The surface mesh of a face rectangle, its normal along +axis when
    // `plus`, cells of the given region.
    std::unique_ptr<CompMesh> face(const Rect& r, bool plus, int region) {
        const int a = std::get<0>(r);
        const Lattice &lo = std::get<2>(r), &hi = std::get<3>(r);
        const int number = face_number(r);
        auto s = std::make_unique<CompMesh>(nullptr, true, false);
        s->set_element(2, 1, 1);
        const int u = (a + 1) % 3, w = (a + 2) % 3;
        const int nu = hi[size_t(u)] - lo[size_t(u)], nw = hi[size_t(w)] - lo[size_t(w)];
        std::vector<int> grid(size_t((nu + 1) * (nw + 1)));
        for (int j = 0; j <= nw; j++)
            for (int i = 0; i <= nu; i++) {
                Lattice q = lo;
                q[size_t(u)] += i;
                q[size_t(w)] += j;
                const int m = node(q, number);
                const int n = s->new_node(mesh.pos[m], 0);
                s->nodekind[n] = mesh.nodekind[m];
                s->nbdid[n] = mesh.nbdid[m];
                s->nodescale[n] = size;
                s->nodeassign.push(m);
                grid[size_t(j * (nu + 1) + i)] = n;
            }
        auto at = [&](int i, int j) { return grid[size_t(j * (nu + 1) + i)]; };
        for (int j = 0; j < nw; j++)
            for (int i = 0; i < nu; i++) {
                const int p = at(i, j), q = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                // The diagonals alternate: no corner gets a lopsided fan.
                std::array<int, 3> t[2] = {{p, q, c}, {p, c, d}};
                if ((i + j) % 2 == 1) t[0] = {p, q, d}, t[1] = {q, c, d};
                for (auto& tri : t) {
                    if (!plus) std::swap(tri[1], tri[2]);
                    const int cell = s->new_cell(region);
                    for (int k = 0; k < 3; k++) {
                        s->nodix(cell, k + 1) = tri[size_t(k)];
                        s->new_nodecell(tri[size_t(k)], cell);
                    }
                }
            }
        return s;
    }

    // The shell of one region activated into a new front on the mesh, split
    // and resolved: the boxes' bottom faces (sheets) first, the walls, then
    // the tops (sheets).
    std::unique_ptr<NodeFront3d> front(int region, bool use_index = true) {
        auto f = std::make_unique<NodeFront3d>(nullptr, mesh, nullptr, true, size, 4.0);
        f->front->use_index = use_index;
        f->region_number = region;
        f->front->region_number = region;
        std::vector<std::unique_ptr<CompMesh>> made;
        for (int pass = 0; pass < 3; pass++)
            for (const Box& b : boxes) {
                if (b.region != region) continue;
                for (int a = 0; a < 3; a++)
                    for (int side = 0; side < 2; side++) {
                        const bool sheet = a == 2;
                        if ((pass == 0) != (sheet && side == 0) ||
                            (pass == 2) != (sheet && side == 1))
                            continue;
                        Lattice lo = b.lo, hi = b.hi;
                        lo[size_t(a)] = hi[size_t(a)] = side ? b.hi[size_t(a)] : b.lo[size_t(a)];
                        const Rect r{a, lo[size_t(a)], lo, hi};
                        // Inward: +axis on the low side of a box, -axis on its high side.
                        const bool plus = (side == 0) != b.cavity;
                        made.push_back(face(r, plus, sheet ? region : 0));
                        f->activate_face(*made.back(), sheet ? region : 0, face_number(r), false);
                    }
            }
        f->bifurcate(false);
        f->front->resolve_nabors2();
        return f;
    }

    // The region filled: its shell's front grown; true when it closed.  With
    // tunnels the front closes facing triangles as a surface import's does.
    bool fill(int region, bool use_index = true, bool tunnels = false) {
        auto f = front(region, use_index);
        f->imported_surface = tunnels;
        f->growfront3("test", region, 1);
        mesh.resolve_nabors3(region);
        return f->nactive <= 0;
    }

    // Sum of the signed volumes of the live tetrahedra of a region (0: all);
    // the least one in `least`.
    double volume(int region, double& least) const {
        double total = 0;
        least = 1e300;
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c) || (region && mesh.cellreg[c] != region)) continue;
            const double v =
                CoreMesh::tetra_volume(mesh.pos[mesh.nodix(c, 1)], mesh.pos[mesh.nodix(c, 2)],
                                       mesh.pos[mesh.nodix(c, 3)], mesh.pos[mesh.nodix(c, 4)]);
            total += v;
            least = std::fmin(least, v);
        }
        return total;
    }

private:
    std::map<Lattice, int> nodes;
    std::map<Rect, int> face_numbers;
};

// The least dihedral angle (degrees) of a tetrahedron.
inline double least_dihedral(const DPoint3& a, const DPoint3& b, const DPoint3& c,
                             const DPoint3& d) {
    const DPoint3 p[4] = {a, b, c, d};
    auto sub = [](const DPoint3& x, const DPoint3& y) {
        return DPoint3{x.x - y.x, x.y - y.y, x.z - y.z};
    };
    auto cross = [](const DPoint3& x, const DPoint3& y) {
        return DPoint3{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    };
    auto dot = [](const DPoint3& x, const DPoint3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    double least = 180;
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) {
            int k = 0, l = 0;
            for (int m = 0, s = 0; m < 4; m++)
                if (m != i && m != j) (s++ == 0 ? k : l) = m;
            // The faces (i, j, k) and (i, j, l) seen along the edge i-j.
            const DPoint3 e = sub(p[j], p[i]);
            const DPoint3 u = cross(e, sub(p[k], p[i])), v = cross(e, sub(p[l], p[i]));
            const double c = dot(u, v) / std::sqrt(dot(u, u) * dot(v, v));
            least = std::fmin(least, std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * 180 / M_PI);
        }
    return least;
}

inline double least_dihedral(const CompMesh& m, int region) {
    double least = 180;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c) && (!region || m.cellreg[c] == region))
            least = std::fmin(least, least_dihedral(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                                    m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]));
    return least;
}

} // namespace front_shells
