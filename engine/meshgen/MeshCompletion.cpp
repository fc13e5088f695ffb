// A generated mesh completed into a computational mesh: the triangles of the
// regions from the front generator, materials, relaxation, the element, the
// side lists, curved boundary points, periodic images, contact splits and the
// boundary lists; the segments of a one-dimensional mesh.
#include <cstdio>

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/FrontGenerator.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "vocabulary/BCSet.h"

std::unique_ptr<FrontGenerator2d> (*make_front_generator2d)(CompMesh& mesh) = nullptr;

namespace {

const PDEData* owner(const CompMesh& m) {
    return static_cast<const PDEData*>(m.problem);
}

// The basis and geometric order the script selects; without a problem the
// mesh's own.
void script_orders(const CompMesh& m, int& p, int& g) {
    if (const PDEData* pd = owner(m)) {
        p = pd->effective_order > 0 ? pd->effective_order : pd->ORDER;
        g = pd->geometric_order;
    } else {
        p = m.order;
        g = m.geoorder;
    }
}

// The material of each live cell from its region.
void set_materials(CompMesh& m) {
    const Domain& d = *m.domain;
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags.elem[c] & 1)) continue;
        const int r = m.cellreg.elem[c];
        int material = r >= 1 && r <= d.matmap.length() ? d.matmap[r] : 0;
        if (material == 0)
            if (const Region* region = d.regions[r]) material = region->material;
        m.cellmat.elem[c] = material;
    }
}

// Whether the domain has contact boundaries of the mesh's dimension.
bool has_contacts(const CompMesh& m) {
    const Domain& d = *m.domain;
    return m.dim == 1 ? d.jump_joints.length() > 0 : d.jump_edges.length() > 0;
}

void print_bc_sets(FILE* f, const CompMesh& m, const DomainContext& ctx) {
    if (!ctx.bc_sets) return;
    BStringVector names;
    if (const PDEData* pd = owner(m)) {
        const int n = pd->variables.count();
        names.resize(n, n);
        for (int v = 1; v <= n; v++)
            names[v].set(pd->variables.name(v));
    }
    ctx.bc_sets->print(f, names);
}

} // namespace

bool CompMesh::newmesh2(const char* caption, int method, int flag, int surface,
                        const DomainContext& ctx) {
    TRACE_FN_HINT("CompMesh::newmesh2", owner_thread);
    if (!domain) Exec_Error("The mesh generation of a mesh without a domain");
    keepscale = 1;
    if (domain->regular_mesh) Exec_Error("Regular table meshes are not available in this build");
    if (!make_front_generator2d)
        Fatal_Error("Two-dimensional mesh generation is not available in this build");
    {
        std::unique_ptr<FrontGenerator2d> front = make_front_generator2d(*this);
        if (!front->meshgen(caption, surface, ctx)) {
            FILE* f = log_file();
            fprintf(f, "\n\nMESHGEN FAILED!!\n");
            ThreadContext* t = thread_context(owner_thread);
            if (t && t->trace) t->trace->chain(f, 10);
            fprintf(f, "\n");
            return false;
        }
        set_materials(*this);
        const PDEData* pd = owner(*this);
        if (!pd || pd->RELAX2) front->relax_hooks(method, flag, ctx);
        check_mesh("AFTER RELAX_HOOKS", 9, debug_compmesh);
        const bool listing = pd && (pd->getdbflag("GRID") || pd->getdbflag("MESH"));
        if (listing || debug_compmesh > 1) {
            print_mesh(log_file(), "RELAXED");
            print_bc_sets(log_file(), *this, ctx);
        }
    }
    if (keepnodeimage) {
        nodeimage.release();
        keepnodeimage = 0;
    }
    int p = 0, g = 0;
    script_orders(*this, p, g);
    set_basis(2, p, g);
    const int script_order = owner(*this) ? owner(*this)->ORDER : order;
    build_side_lists(script_order > 2);
    if (xbasis->id == tri3)
        curved = 0;
    else if (curved)
        midsides2();
    if (domain->periodics.count > 0) map_2d_periodics();
    if (has_contacts(*this)) split_jumps();
    build_jnodelist();
    build_enodelist();
    return true;
}

void CompMesh::grid_surface(int, const DomainContext&) {
    TRACE_FN_HINT("CompMesh::grid_surface", owner_thread);
    Exec_Error("The meshing of extrusion surfaces is not available in this build");
}

void CompMesh::oned_cells() {
    TRACE_FN_HINT("CompMesh::oned_cells", owner_thread);
    if (!domain) Exec_Error("The one-dimensional cells of a mesh without a domain");
    const Domain& d = *domain;
    int p = 0, g = 0;
    script_orders(*this, p, g);
    set_basis(1, p, g);
    for (int e = 1; e <= d.edges.count && e <= enodelist.length(); e++) {
        const LVector& row = enodelist[e];
        const int region = d.edges.at(e).side[0];
        for (int i = 1; i < row.length(); i++) {
            const int p = row.elem[i], q = row.elem[i + 1];
            const int c = new_cell(region);
            new_nodecell(p, c);
            new_nodecell(q, c);
            set_cell_nodes(c, p, q);
        }
    }
    set_materials(*this);
    resolve_nabors1();
    build_side_lists(false);
    if (has_contacts(*this)) split_jumps();
}

void CompMesh::midsides2() {
    TRACE_FN_HINT("CompMesh::midsides2", owner_thread);
    if (!domain || !validsides) return;
    if (bulge.length() < nsides) bulge.resize(nsides, sidecap);
    for (int c = 1; c <= ncells; c++) {
        if (!(cellflags.elem[c] & 1)) continue;
        for (int k = 1; k <= 3; k++) {
            const int s = sidix(c, k);
            const int e = s >= 1 && s <= nsides ? sbdid.elem[s] : 0;
            const int across = nabor(c, k);
            if (e <= 0 || across < 0 || (across > 0 && across < c)) continue;
            const Edge* edge = domain->edges[e];
            if (!edge || edge->kind == edge_line) continue;
            int a, b;
            cell_side_nodes(c, k, a, b);
            const DPoint3 &P = pos.elem[a], &Q = pos.elem[b];
            const DPoint3 m = {(P.x + Q.x) / 2, (P.y + Q.y) / 2, (P.z + Q.z) / 2};
            DPoint3 on = m;
            edge->project_point(on);
            bulge.elem[s] = {on.x - m.x, on.y - m.y, on.z - m.z};
        }
    }
}

void CompMesh::midsides3(const DomainContext&) {
    TRACE_FN_HINT("CompMesh::midsides3", owner_thread);
    if (xbasis->id == tet4 || !curved) return;
    Exec_Error("The curved legs of three-dimensional meshes are not available in this build");
}
