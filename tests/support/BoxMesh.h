// Test helper: hand-built three-dimensional meshes.  A box [x0, x1] x [y0, y1]
// extruded through surfaces z = z_1 < ... < z_S, as the extrusion builds it: its
// domain (a joint per corner and surface, four edges on every surface and a
// vertical edge per corner and layer, a surface face per surface, four side faces
// and a region per layer) and a structured mesh of tetrahedra on it, six or five
// to each cube, whose nodes know the joint, edge or face under them, so that the
// side and leg builds give the boundary faces their face numbers.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "domain/Domain.h"
#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"

struct BoxSpec {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    std::vector<double> surfaces = {0, 1}; // z of each surface, ascending
    int nx = 2, ny = 2;
    std::vector<int> nz = {2};  // cubes across each layer; one entry serves every layer
    int per_cube = 6;           // six (paths along the axes) or five tetrahedra per cube
    std::vector<int> materials; // per layer; empty: material 1 everywhere
    double slope = 0;           // every surface (and node) raised by slope * x
    std::string path;           // a name the edges of every surface carry (a boundary path)
    int layers() const { return int(surfaces.size()) - 1; }
    int cubes_in_layer(int k) const { return nz.size() == 1 ? nz[0] : nz[size_t(k - 1)]; }
    int material(int layer) const { return materials.empty() ? 1 : materials[size_t(layer - 1)]; }
};

// The numbers of the box domain's entities (1-based; corner c = 1..4 of the base
// square (x0, y0), (x1, y0), (x1, y1), (x0, y1); side i = 1..4 the base edge from
// corner i to corner i + 1).
struct BoxNumbers {
    int S = 2;
    int joint(int surface, int corner) const { return 4 * (surface - 1) + corner; }
    // Surface k's edges come first, then (k > 1) the vertical edges of layer k - 1.
    int edge(int surface, int side) const {
        return 8 * (surface - 1) + side - (surface > 1 ? 4 : 0);
    }
    int vertical_edge(int layer, int corner) const { return 8 * layer + corner; }
    // Surface k's face, then (k > 1) the four side faces of layer k - 1.
    int surface_face(int surface) const { return surface == 1 ? 1 : 5 * (surface - 1) - 3; }
    int side_face(int layer, int side) const { return surface_face(layer + 1) + side; }
};

inline void build_box_domain(Domain& d, const BoxSpec& b) {
    const int S = int(b.surfaces.size()), L = S - 1;
    const BoxNumbers num{S};
    d.dimension = 3;
    d.surface_count = S;
    const double cx[4] = {b.x0, b.x1, b.x1, b.x0}, cy[4] = {b.y0, b.y0, b.y1, b.y1};
    for (int k = 1; k <= S; k++) {
        for (int c = 0; c < 4; c++) {
            const double z = b.surfaces[size_t(k - 1)] + b.slope * cx[c];
            const int j = d.joints.add({cx[c], cy[c], z}, 0);
            d.joints[j]->surfaces.push(k);
            d.tol.bounds.include3(cx[c], cy[c], z);
        }
        for (int i = 1; i <= 4; i++) {
            const int e = d.edges.new_edge(num.joint(k, i), num.joint(k, i % 4 + 1), "");
            d.edges[e]->sheet = k;
            d.edges[e]->flags |= edge_live;
            if (!b.path.empty()) d.edges[e]->names.append(b.path.c_str());
        }
        const int f = d.faces.add(face_surface);
        Face& face = *d.faces[f];
        face.layer = k;
        face.base = 1;
        face.left = k > 1 ? k - 1 : 0; // below
        face.right = k < S ? k : 0;    // above
        if (k > 1) {
            const int layer = k - 1;
            for (int c = 1; c <= 4; c++) {
                const int e = d.edges.new_edge(num.joint(layer, c), num.joint(k, c), "");
                d.edges[e]->kind = edge_vline;
                d.edges[e]->layer = layer;
                d.edges[e]->flags |= edge_live;
            }
            for (int i = 1; i <= 4; i++) {
                const int s = d.faces.add(face_side);
                d.faces[s]->layer = layer;
                d.faces[s]->base = 1;
                d.faces[s]->left = layer;
            }
            const int r = d.regions.add(includereg, 1, layer);
            d.regions[r]->material = b.material(layer);
        }
    }
    d.tol.bounds.update();
    d.tol.update();
    d.edges.joinings();
    int materials = 0;
    for (int r = 1; r <= L; r++) {
        Region& reg = *d.regions[r];
        materials = std::max(materials, reg.material);
        reg.faces.push(-num.surface_face(r));
        reg.faces.push(num.surface_face(r + 1));
        for (int i = 1; i <= 4; i++)
            reg.faces.push(num.side_face(r, i));
    }
    d.material_count = materials;
    // Each edge on its faces, each joint on its edges' faces and regions.
    auto add_face = [&](int e, int f) {
        d.edges[e]->faces.add_unique(f);
        for (int j : {d.edges[e]->start, d.edges[e]->end})
            d.joints[j]->faces.add_unique(f);
    };
    for (int k = 1; k <= S; k++)
        for (int i = 1; i <= 4; i++) {
            const int e = num.edge(k, i);
            add_face(e, num.surface_face(k));
            if (k > 1) add_face(e, num.side_face(k - 1, i));
            if (k < S) add_face(e, num.side_face(k, i));
        }
    for (int layer = 1; layer <= L; layer++)
        for (int c = 1; c <= 4; c++) {
            const int e = num.vertical_edge(layer, c);
            add_face(e, num.side_face(layer, c));
            add_face(e, num.side_face(layer, (c + 2) % 4 + 1));
        }
    for (int f = 1; f <= d.faces.count; f++)
        for (int r : {d.faces[f]->left, d.faces[f]->right})
            if (r > 0)
                for (int e = 1; e <= d.edges.count; e++)
                    if (d.edges[e]->has_face(f)) {
                        d.edges[e]->regions.add_unique(r);
                        for (int j : {d.edges[e]->start, d.edges[e]->end})
                            d.joints[j]->regions.add_unique(r);
                    }
}

// The tetrahedra of one cube of corners v[0..7] (corner bits x, y, z), each turned
// positively: six along the paths from corner 0 to corner 7, or five, the middle
// one joining corners 1, 2, 4, 7 (odd parity: 0, 3, 5, 6), so that cubes of
// alternating parity share their face diagonals.
inline std::vector<std::array<int, 4>> cube_tetrahedra(const int v[8], const DPoint3 p[8],
                                                       int per_cube, int parity) {
    std::vector<std::array<int, 4>> out;
    auto turned = [&](std::array<int, 4> t) {
        int q[4];
        for (int k = 0; k < 4; k++)
            for (int c = 0; c < 8; c++)
                if (v[c] == t[size_t(k)]) q[k] = c;
        if (CoreMesh::tetra_volume(p[q[0]], p[q[1]], p[q[2]], p[q[3]]) < 0) std::swap(t[2], t[3]);
        out.push_back(t);
    };
    if (per_cube == 5) {
        const int mid[2][4] = {{1, 2, 4, 7}, {0, 3, 5, 6}};
        const int* m = mid[parity & 1];
        turned({v[m[0]], v[m[1]], v[m[2]], v[m[3]]});
        for (int c = 0; c < 8; c++) {
            bool in_middle = false;
            for (int k = 0; k < 4; k++)
                in_middle = in_middle || m[k] == c;
            if (!in_middle) turned({v[c], v[c ^ 1], v[c ^ 2], v[c ^ 4]});
        }
        return out;
    }
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& perm : perms) {
        int at = 0;
        std::array<int, 4> t;
        t[0] = v[0];
        for (int s = 0; s < 3; s++) {
            at |= 1 << perm[s];
            t[size_t(s + 1)] = v[at];
        }
        turned(t);
    }
    return out;
}

// The mesh of the box (basis order `order`, geometric order `geometry`); with a
// domain (built by build_box_domain on the same spec) the nodes take the joints,
// edges and faces under them and the cells the region of their layer with its
// material (without one: region 1, no material).  Nodes are numbered x fastest, then y, then z;
// cells cube by cube in the same order.  Neighbours, sides and legs are built.
inline void build_box_mesh(CompMesh& m, const BoxSpec& b, Domain* d, int order = 1,
                           int geometry = 1) {
    BasisTable::build();
    m.set_basis(3, order, geometry);
    const int S = int(b.surfaces.size()), L = S - 1;
    const BoxNumbers num{S};
    std::vector<double> zs;    // every node plane
    std::vector<int> plane_of; // surface number of a plane, 0 inside a layer
    std::vector<int> layer_of; // the layer of the cubes above plane i
    for (int k = 1; k <= L; k++) {
        const int n = b.cubes_in_layer(k);
        const double z0 = b.surfaces[size_t(k - 1)], z1 = b.surfaces[size_t(k)];
        for (int i = 0; i < n; i++) {
            zs.push_back(z0 + (z1 - z0) * i / n);
            plane_of.push_back(i == 0 ? k : 0);
            layer_of.push_back(k);
        }
    }
    zs.push_back(b.surfaces.back());
    plane_of.push_back(S);
    layer_of.push_back(L);
    const int nx = b.nx, ny = b.ny, nzp = int(zs.size());
    auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
    for (int k = 0; k < nzp; k++)
        for (int j = 0; j <= ny; j++)
            for (int i = 0; i <= nx; i++) {
                const double x = b.x0 + (b.x1 - b.x0) * i / nx;
                const DPoint3 p = {x, b.y0 + (b.y1 - b.y0) * j / ny, zs[size_t(k)] + b.slope * x};
                const int n = m.new_node(p, 0);
                if (!d) continue;
                // Corner c of the base square, or side i the node lies on.
                const bool xe = i == 0 || i == nx, ye = j == 0 || j == ny;
                int corner = 0, side = 0;
                if (xe && ye)
                    corner = i == 0 ? (j == 0 ? 1 : 4) : (j == 0 ? 2 : 3);
                else if (ye)
                    side = j == 0 ? 1 : 3;
                else if (xe)
                    side = i == 0 ? 4 : 2;
                const int surface = plane_of[size_t(k)];
                const int layer = k < nzp - 1 ? layer_of[size_t(k)] : L;
                int kind = 0, bdid = 0;
                if (surface > 0 && corner)
                    kind = 1, bdid = num.joint(surface, corner);
                else if (surface > 0 && side)
                    kind = 2, bdid = num.edge(surface, side);
                else if (surface > 0)
                    kind = 3, bdid = num.surface_face(surface);
                else if (corner)
                    kind = 2, bdid = num.vertical_edge(layer, corner);
                else if (side)
                    kind = 3, bdid = num.side_face(layer, side);
                m.nodekind[n] = uint8_t(kind);
                m.nbdid[n] = bdid;
            }
    for (int k = 0; k < nzp - 1; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                int v[8];
                DPoint3 p[8];
                for (int c = 0; c < 8; c++) {
                    v[c] = id(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2 & 1));
                    p[c] = m.pos[v[c]];
                }
                const int layer = layer_of[size_t(k)];
                for (const auto& t : cube_tetrahedra(v, p, b.per_cube, i + j + k)) {
                    const int c = m.new_tetrahedron(t[0], t[1], t[2], t[3], d ? layer : 1);
                    if (d) m.cellmat[c] = b.material(layer);
                }
            }
    m.domain = d;
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(order > 2);
    m.mesh_bounds();
}

// The boundary faces of a box mesh: its sides with one cell.
inline int box_boundary_faces(const CoreMesh& m) {
    int n = 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c))
            for (int k = 1; k <= 4; k++)
                n += m.nabor(c, k) == 0;
    return n;
}
