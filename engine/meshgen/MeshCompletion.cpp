// A generated mesh completed into a computational mesh: the triangles of the
// regions from the front generator, materials, relaxation, the element, the
// side lists, curved boundary points, periodic images, contact splits and the
// boundary lists; the segments of a one-dimensional mesh.
#include "meshgen/MeshCompletion.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "curves/SurfacePush.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/ContactSplit.h"
#include "meshgen/FrontGenerator.h"
#include "meshgen/PeriodicLinks.h"
#include "meshgen/TableMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "vocabulary/BCSet.h"

// Turns raw cells into a mesh ready for computing: newmesh2 takes its triangles from the table
// grid or from the generator in this slot, then adds what later steps read. Each step there relies
// on the ones before it: the basis decides whether sides can curve, the side lists carry the
// bulges and the periodic links, and the joint and edge lists come last. grid_surface wraps
// newmesh2 for one surface, while oned_cells builds segments straight from the edge node rows. The
// curved-leg step for tetrahedra, midsides3, uses trace_path and needs an evaluator. Nodes, cells,
// sides and legs count from 1, and 0 means none.
std::unique_ptr<FrontGenerator2d> (*make_front_generator2d)(CompMesh& mesh) = nullptr;

namespace {

// The cast is unchecked, so the mesh's problem must be a PDEData or null; null passes through and
// callers test for it.
const PDEData* owner(const CompMesh& m) {
    return static_cast<const PDEData*>(m.problem);
}

// The basis and geometric order the script selects; without a problem the
// mesh's own.
void script_orders(const CompMesh& m, int& p, int& g) {
    // A positive effective_order wins over ORDER: with ORDER 3 and effective_order 2, p is 2; with
    // effective_order 0, p is 3.
    if (const PDEData* pd = owner(m)) {
        p = pd->effective_order > 0 ? pd->effective_order : pd->ORDER;
        g = pd->geometric_order;
    } else {
        p = m.order;
        g = m.geoorder;
    }
}

// Whether the domain has contact boundaries of the mesh's dimension.
bool has_contacts(const CompMesh& m) {
    const Domain& d = *m.domain;
    return m.dim == 1 ? d.jump_joints.length() > 0 : d.jump_edges.length() > 0;
}

} // namespace

// The material of each live cell from its region.
void set_materials(CompMesh& m) {
    const Domain& d = *m.domain;
    for (int c = 1; c <= m.ncells; c++) {
        // Bit 1 of the cell flags marks a live cell; dead cells keep their old material.
        if (!(m.cellflags.elem[c] & 1)) continue;
        const int r = m.cellreg.elem[c];
        // A region number outside the map and a zero entry in it both lead to the region's own
        // material; if there is no region either, the cell gets 0.
        int material = r >= 1 && r <= d.matmap.length() ? d.matmap[r] : 0;
        if (material == 0)
            if (const Region* region = d.regions[r]) material = region->material;
        m.cellmat.elem[c] = material;
    }
}

void print_bc_sets(FILE* f, const CompMesh& m, const DomainContext& ctx) {
    if (!ctx.bc_sets) return;
    BStringVector names;
    // Without a problem the names stay empty and the sets are still printed.
    if (const PDEData* pd = owner(m)) {
        const int n = pd->variables.count();
        names.resize(n, n);
        for (int v = 1; v <= n; v++)
            names[v].set(pd->variables.name(v));
    }
    ctx.bc_sets->print(f, names);
}

bool newmesh2(CompMesh& m, const char* caption, int method, int flag, int surface,
              const DomainContext& ctx) {
    TRACE_FN_HINT("newmesh2", m.owner_thread);
    if (!m.domain) Exec_Error("The mesh generation of a mesh without a domain");
    m.keepscale = 1;
    if (m.domain->regular_mesh) {
        tablemesh(m);
        set_materials(m);
        m.check_mesh("AFTER TABLEMESH", 9, m.debug_compmesh);
    } else {
        if (!make_front_generator2d)
            Fatal_Error("Two-dimensional mesh generation is not available in this build");
        // The generator lives only to the end of this block, so relaxation has to happen inside
        // it.
        std::unique_ptr<FrontGenerator2d> front = make_front_generator2d(m);
        // On failure the call trace goes to the log and the function returns at once: no
        // materials, basis or side lists are set, so the caller must not treat the mesh as
        // complete.
        if (!front->meshgen(caption, surface, ctx)) {
            FILE* f = m.log_file();
            fprintf(f, "\n\nMESHGEN FAILED!!\n");
            ThreadContext* t = thread_context(m.owner_thread);
            if (t && t->trace) t->trace->chain(f, 10);
            fprintf(f, "\n");
            return false;
        }
        set_materials(m);
        const PDEData* pd = owner(m);
        // Relaxation is the default; only a problem with RELAX2 off skips it.
        if (!pd || pd->RELAX2) front->relax_hooks(method, flag, ctx);
        m.check_mesh("AFTER RELAX_HOOKS", 9, m.debug_compmesh);
        const bool listing = pd && (pd->getdbflag("GRID") || pd->getdbflag("MESH"));
        if (listing || m.debug_compmesh > 1) {
            m.print_mesh(m.log_file(), "RELAXED");
            print_bc_sets(m.log_file(), m, ctx);
        }
    }
    // The periodic linking below pairs nodes by their place in the edge rows and their positions,
    // so it can run after nodeimage is gone.
    if (m.keepnodeimage) {
        m.nodeimage.release();
        m.keepnodeimage = 0;
    }
    int p = 0, g = 0;
    script_orders(m, p, g);
    m.set_basis(2, p, g);
    const int script_order = owner(m) ? owner(m)->ORDER : m.order;
    // The argument follows ORDER, not the basis order p: with ORDER 3 and effective_order 2 the
    // basis is set with 2 and this flag is still true.
    m.build_side_lists(script_order > 2);
    // Three-node triangles have straight sides, so the mesh drops its curved flag. For other
    // elements midsides2 needs the side lists just built and returns without them.
    if (m.xbasis->id == tri3)
        m.curved = 0;
    else if (m.curved)
        midsides2(m);
    // Must follow midsides2: linking makes the neighbours across periodic sides negative, and
    // midsides2 skips such sides, so curved periodic boundaries would get no bulge.
    if (m.domain->periodics.count > 0) map_2d_periodics(m);
    if (has_contacts(m)) split_jumps(m);
    m.build_jnodelist();
    m.build_enodelist();
    return true;
}

bool grid_surface(CompMesh& m, int surface, const DomainContext& ctx) {
    TRACE_FN_HINT("grid_surface", m.owner_thread);
    if (!m.domain) Exec_Error("The surface mesh of a mesh without a domain");
    Domain& d = *m.domain;
    char caption[256];
    if (!d.surface_name.empty())
        snprintf(caption, sizeof caption, "Surface %d '%s' Mesh", surface, d.surface_name.c_str());
    else
        snprintf(caption, sizeof caption, "Surface %d Mesh", surface);
    const bool made = newmesh2(m, caption, 1, 0, surface, ctx);
    // Bounds take in the live nodes even when the front failed; the result is handed back only
    // after the optional pause.
    for (int n = 1; n <= m.nnodes; n++)
        if (m.is_live_node(n)) d.tol.bounds.include(m.pos[n]);
    d.tol.bounds.update();
    const PDEData* pd = owner(m);
    const bool domain_only = pd && pd->run_mode == 1;
    if (domain_only || m.debug_compmesh) {
        fprintf(ctx.log(), "GRID_SURFACE Domainonly=%d db=%d\n", domain_only ? 1 : 0,
                (int)m.debug_compmesh);
        std::string text = std::string(caption) + "\n";
        ctx.pause(text.c_str(), true);
    }
    return made;
}

void oned_cells(CompMesh& m) {
    TRACE_FN_HINT("oned_cells", m.owner_thread);
    if (!m.domain) Exec_Error("The one-dimensional cells of a mesh without a domain");
    const Domain& d = *m.domain;
    int p = 0, g = 0;
    script_orders(m, p, g);
    m.set_basis(1, p, g);
    for (int e = 1; e <= d.edges.count && e <= m.enodelist.length(); e++) {
        const LVector& row = m.enodelist[e];
        const int region = d.edges.at(e).side[0];
        // A row of n nodes gives n - 1 cells: nodes 4, 9, 10, 5 make the segments 4-9, 9-10 and
        // 10-5. A row with fewer than two nodes gives none.
        for (int i = 1; i < row.length(); i++) {
            const int p = row.elem[i], q = row.elem[i + 1];
            const int c = m.new_cell(region);
            // Both end nodes learn of the cell before resolve_nabors1 works out the neighbours.
            m.new_nodecell(p, c);
            m.new_nodecell(q, c);
            m.set_cell_nodes(c, p, q);
        }
    }
    set_materials(m);
    m.resolve_nabors1();
    m.build_side_lists(false);
    if (has_contacts(m)) split_jumps(m);
}

void midsides2(CompMesh& m) {
    TRACE_FN_HINT("midsides2", m.owner_thread);
    if (!m.domain || !m.validsides) return;
    if (m.bulge.length() < m.nsides) m.bulge.resize(m.nsides, m.sidecap);
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags.elem[c] & 1)) continue;
        for (int k = 1; k <= 3; k++) {
            const int s = m.sidix(c, k);
            const int e = s >= 1 && s <= m.nsides ? m.sbdid.elem[s] : 0;
            const int across = m.nabor(c, k);
            // A side between two cells is handled once, from the lower-numbered one: for cells 4
            // and 9 it is done at 4 and skipped at 9. Sides off any domain edge and sides already
            // linked periodically are left out too.
            if (e <= 0 || across < 0 || (across > 0 && across < c)) continue;
            const Edge* edge = m.domain->edges[e];
            if (!edge || edge->kind == edge_line) continue;
            int a, b;
            m.cell_side_nodes(c, k, a, b);
            const DPoint3 &P = m.pos.elem[a], &Q = m.pos.elem[b];
            const DPoint3 mid = {(P.x + Q.x) / 2, (P.y + Q.y) / 2, (P.z + Q.z) / 2};
            DPoint3 on = mid;
            edge->project_point(on);
            // The bulge is an offset from the chord's midpoint, not a position. For a unit arc
            // from (1, 0) to (0, 1) the midpoint (0.5, 0.5) projects to about (0.707, 0.707),
            // giving (0.207, 0.207).
            m.bulge.elem[s] = {on.x - mid.x, on.y - mid.y, on.z - mid.z};
        }
    }
}

void trace_path(CompMesh& m, int a, int b, int e, DVector& dist, DPoint3Vector& px, Evaluator& ev) {
    dist.name = "dist";
    px.name = "px";
    // Vectors that already have the right size are kept, so a caller looping over many legs can
    // pass the same two each time.
    if (dist.length() != 8 || dist.capacity() < 16) dist.resize(8, 16);
    if (px.length() != 8 || px.capacity() < 16) px.resize(8, 16);
    Domain& d = *m.domain;
    const Edge& edge = d.edges.at(e);
    const DPoint3 &A = m.pos.elem[a], &B = m.pos.elem[b];
    px[1] = A;
    for (int j = 2; j <= 7; j++) {
        // Six inner points split the chord into seven equal parts, so j = 4 starts at 3/7 of the
        // way. The end points stay exactly on the nodes.
        const double t = (j - 1) / 7.0;
        DPoint3 p = {(1 - t) * A.x + t * B.x, (1 - t) * A.y + t * B.y, (1 - t) * A.z + t * B.z};
        // An arc in space is reached by pushing the point onto each of its live side faces in
        // turn, so the last push has the final say. Face numbers may carry a sign, hence the abs.
        if (edge.kind == edge_arc3) {
            for (int i = 1; i <= edge.faces.length(); i++) {
                const Face* f = d.faces[std::abs(edge.faces[i])];
                if (f && f->live && f->shape == face_side && f->function && f->normal)
                    curves::push_to_surface(p, f->function, f->normal, m.nodescale.elem[a], ev);
            }
        } else {
            curves::lift_to_edge(d, e, p, ev);
        }
        px[j] = p;
    }
    px[8] = B;
    dist[1] = 0;
    // Running lengths are taken between the moved points, so dist[8] is the polyline length, at
    // least that of the chord.
    for (int j = 2; j <= 8; j++) {
        const DPoint3 &p = px[j], &q = px[j - 1];
        dist[j] = dist[j - 1] + std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                          (p.z - q.z) * (p.z - q.z));
    }
}

void midsides3(CompMesh& m, const DomainContext& ctx) {
    TRACE_FN_HINT("midsides3", m.owner_thread);
    if (m.xbasis->id == tet4 || !m.curved) return;
    if (!ctx.evaluator) Exec_Error("The curved legs of a mesh need the problem's evaluator");
    Evaluator& ev = *ctx.evaluator;
    Domain& d = *m.domain;
    m.bulge.name = "bulge";
    m.bulge.resize(m.nlegs, std::max(m.nlegs, m.legcap));
    DVector dist;
    DPoint3Vector px;
    for (int l = 1; l <= m.nlegs; l++) {
        if (!(m.legflags.elem[l] & 1) || !(m.legflags.elem[l] & mesh_flag::warped)) continue;
        // Any cell holding the leg would serve for its end nodes; the first is taken, and a leg
        // without cells is passed over.
        if (m.legcells[l].length() == 0) continue;
        const int c = m.legcells[l][1];
        const int k = m.which_leg(c, l);
        if (!k) continue;
        int a, b;
        m.cell_leg_nodes(c, k, a, b);
        // The evaluator's context is loaded with the leg's cell before the pushes below use that
        // evaluator.
        m.load_cell(ev.cx, c);
        const DPoint3 &A = m.pos.elem[a], &B = m.pos.elem[b];
        const DPoint3 mid = {(A.x + B.x) / 2, (A.y + B.y) / 2, (A.z + B.z) / 2};
        DPoint3 on = mid;
        // The edge is tried before the face, so a leg that has both follows the edge. A warped leg
        // with neither keeps its midpoint and gets a zero bulge.
        if (const int e = m.side_edge(a, b); e > 0) {
            if (m.dim != 3) Exec_Error("call to push_to_edge_3d is not 3D!");
            trace_path(m, a, b, e, dist, px, ev);
            // Half the running length, not the fourth or fifth point, marks the middle: lifting
            // can space the points unevenly. With dist[8] = 3 the point at 1.5 is taken.
            px.interpolate(on, 0.5 * dist[8], dist);
        } else if (const int f = m.side_face(a, b); f > 0) {
            const Face* face = d.faces[f];
            if (face && face->function && face->normal)
                curves::push_to_surface(on, face->function, face->normal,
                                        (m.nodescale.elem[a] + m.nodescale.elem[b]) / 2, ev);
        }
        m.bulge.elem[l] = {on.x - mid.x, on.y - mid.y, on.z - mid.z};
    }
}
