/*
 * Turns the tetrahedron faces lying on an extrusion surface into a flat triangle mesh for
 * plotting. pmesh_from_surface runs the steps: map_3dsurface_cells marks the tetrahedra, these are
 * copied, refined, linearized and trimmed, and flatten_3dsurface lays out their surface faces. The
 * two ends are tied by base.surface_faces, which the mapping fills and the flattening reads, so
 * the order is fixed. Positions in space survive in REFPOS, while the drawn positions lose their
 * z.
 */
#include "plotmeshes/SurfaceMeshes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/CutPlanes.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace PlotMeshes {

namespace {

void poll(const PlotBase& base, int i) {
    if ((i & 4095) == 0 && base.problem) base.problem->test_interrupt(base.thread);
}

bool listed(const NVector& list, int n) {
    // The sign is tested before the cast, since -1 would wrap to 65535 and might match an entry.
    // find gives 0 for a number that is not in the list.
    return n > 0 && list.find((uint16_t)n) != 0;
}

// The first face of tetrahedron c (in face order) on the surface; 0 when none.
int surface_face_of(const PlotBase& base, const CoreMesh& m, int c) {
    // Without side records no face can be matched to the surface, so no tetrahedron qualifies.
    if (!m.validsides) return 0;
    for (int k = 1; k <= 4; k++)
        if (listed(base.surface_faces, m.cell_side_bdid(c, k))) return k;
    return 0;
}

} // namespace

// Works in two passes: the domain's faces first give the lists of surface faces and supplying
// regions, then the mesh cells are tested against both lists.
void map_3dsurface_cells(PlotBase& base, CompMesh& m) {
    TRACE_FN("PlotBase::map_3dsurface_cells");
    clear_marks(base, m);
    base.surface_faces.resize(0, 0);
    base.surface_regions.resize(0, 0);
    const Domain* d = base.problem ? base.problem->domain.get() : nullptr;
    if (!d) Exec_Error("A plot on an extrusion surface needs the problem's domain");
    for (int f = 1; f <= d->faces.count; f++) {
        const Face* face = d->faces[f];
        if (!face || face->shape != face_surface || face->layer != base.surface) continue;
        // An empty region list admits each base region.
        if (base.regions.length() > 0 && !listed(base.regions, face->base)) continue;
        base.surface_faces.push((uint16_t)f);
        const int below = face->left, above = face->right;
        if (base.layers.length() == 0) {
            // The tetrahedra of the region with the larger number, or of the other one
            // when that region's record asks for it (a void region above, say).
            int r = std::max(below, above);
            if (r < 1) continue;
            const Region* reg = d->regions[r];
            // Between regions 3 and 5 the tetrahedra come from 5, or from 3 when region 5 has its
            // void_flag set. The smaller number can be 0 at the outside of the domain, hence the
            // second test of r.
            if (reg && reg->void_flag) r = std::min(below, above);
            if (r > 0) base.surface_regions.add_unique((uint16_t)r);
        } else {
            // With layers given, both neighbours can qualify, and the surface is then supplied
            // from both sides.
            for (int r : {below, above}) {
                const Region* reg = r > 0 ? d->regions[r] : nullptr;
                if (reg && listed(base.layers, reg->layer))
                    base.surface_regions.add_unique((uint16_t)r);
            }
        }
    }
    const bool window = base.zoom != 0;
    // The extent is reset before the loop because the marked tetrahedra build it up.
    clear_extent(base);
    for (int c = 1; c <= m.ncells; c++) {
        poll(base, c);
        if (!m.is_live_cell(c) || !listed(base.surface_regions, m.cellreg[c])) continue;
        const int k = surface_face_of(base, m, c);
        if (k == 0) continue;
        // One corner of the surface face in the frame is enough, edges included. Only x and y
        // count, and the tetrahedron's fourth node is not looked at.
        if (window) {
            bool in = false;
            for (int i = 0; i < 3 && !in; i++) {
                const DPoint3& p = m.pos[m.nodix(c, tet_face_nodes[k][i])];
                in = p.x >= base.frame_rect[0] && p.x <= base.frame_rect[2] &&
                     p.y >= base.frame_rect[1] && p.y <= base.frame_rect[3];
            }
            if (!in) continue;
        }
        mark_tetrahedron(base, m, c);
    }
}

// The returned mesh belongs to the caller; until the release at the end an exception frees it.
PlotMesh* flatten_3dsurface(PlotBase& base, PlotMesh& p) {
    TRACE_FN("PlotBase::flatten_3dsurface");
    const Domain* dom = base.problem ? base.problem->domain.get() : nullptr;
    std::unique_ptr<PlotMesh> q(new_flat_mesh(base, p));
    PlotMesh& Q = *q;
    // Maps a node of p to its flat node, with 0 for not made yet. Triangles that share a corner
    // thus share one node and the mesh hangs together.
    std::vector<int> node_map((size_t)p.nnodes + 1, 0);
    auto node_of = [&](int n) {
        int& k = node_map[(size_t)n];
        if (k == 0) k = Q.new_node(p.pos[n], 0);
        return k;
    };
    for (int c = 1; c <= p.ncells; c++) {
        poll(base, c);
        if (!p.is_live_cell(c)) continue;
        // A tetrahedron with two faces on the surface gives two triangles.
        for (int k = 1; k <= 4; k++) {
            if (!listed(base.surface_faces, p.validsides ? p.cell_side_bdid(c, k) : 0)) continue;
            int old[3], nodes[3];
            for (int i = 0; i < 3; i++) {
                old[i] = p.nodix(c, tet_face_nodes[k][i]);
                nodes[i] = node_of(old[i]);
            }
            const int t = Q.new_cell(p.cellreg[c]);
            Q.cellmat[t] = p.cellmat[c];
            // The reference is handed on from p, so the triangle names the computational
            // tetrahedron and not the plot mesh's copy.
            Q.REFCELL[t] = p.REFCELL[c];
            for (int s = 0; s < 3; s++) {
                // Side s + 1 lies opposite corner s + 1: for s = 0 it joins the second and third
                // corners.
                const int a = nodes[(s + 1) % 3], b = nodes[(s + 2) % 3];
                // If an earlier triangle already has this edge, its side is shared; otherwise a
                // new side is made.
                const int other = Q.common_cell(a, b);
                const int slot = other > 0 ? Q.side_slot(other, a, b) : 0;
                int side = slot > 0 ? Q.sidix(other, slot) : 0;
                if (side > 0) {
                    Q.add_sidecell(side, t);
                } else {
                    side = Q.new_side(t, 0);
                    // The tetrahedron nodes are used here because they carry the kind and boundary
                    // number that common_edge needs. A side on an edge of the domain keeps that
                    // edge's number.
                    const int i = old[(s + 1) % 3], j = old[(s + 2) % 3];
                    const int e =
                        dom ? dom->common_edge(p.nodekind[i], p.nbdid[i], p.nodekind[j], p.nbdid[j])
                            : 0;
                    if (e > 0) Q.sbdid[side] = e;
                }
                Q.sidix(t, s + 1) = side;
            }
            // Triangle t is entered at its nodes only after its sides are settled, so the search
            // above is for earlier triangles.
            for (int i = 0; i < 3; i++) {
                Q.nodix(t, i + 1) = nodes[i];
                Q.new_nodecell(nodes[i], t);
            }
        }
    }
    for (int n = 1; n <= Q.nnodes; n++) {
        // The point in space must be saved before z is cleared: a node at (2, 3, 5) is drawn at
        // (2, 3, 0) and evaluated at (2, 3, 5).
        Q.REFPOS[n] = Q.pos[n];
        Q.pos[n].z = 0;
    }
    finish_flat_mesh(base, Q);
    if (base.field_values && p.source) Q.replicate2(p.source);
    return q.release();
}

void pmesh_from_surface(PlotBase& base, CompMesh& m, Evaluator& e) {
    TRACE_FN("PlotBase::pmesh_from_surface");
    map_3dsurface_cells(base, m);
    // The higher of the two orders sets the room asked for: quadratic cells need 2 * 2 * 2 = 8 per
    // tetrahedron.
    const int pieces = std::max(m.order, m.geoorder);
    std::unique_ptr<PlotMesh> p(copy_marked(base, m, nullptr, pieces * pieces * pieces));
    // Nothing was marked, so the function ends before the base is given a new mesh.
    if (p->nnodes == 0) return;
    // A count below 2 would make the divisor points - 1 zero or negative; 101 points give 100
    // steps.
    if (base.points[0] < 2) base.points[0] = 101;
    const BasisKind& basis = base.mesh_form ? *m.xbasis : *m.ubasis;
    if (base.field_values) {
        const int order = std::max(1, (int)basis.order);
        // The size grows with the order because linearize cuts the cells further: a diagonal of 10
        // with 101 points and order 2 gives 0.2.
        refine_3d_plotmesh(base, *p, order * extent_diagonal(base) / (base.points[0] - 1), 0, e);
    }
    p->linearize(basis);
    trim_3d_plotmesh(base, *p, e);
    // The base gets the flat mesh only; the tetrahedra in p are freed when the function returns.
    PlotDomainMesh::set_plot_mesh(base, flatten_3dsurface(base, *p));
    if (base.problem) base.problem->test_interrupt(base.thread);
}

} // namespace PlotMeshes
