/*
 * Turns an imported surface into a finished tetrahedral mesh by running the steps of the problem's
 * OBJData in a fixed order. Regions and faces come first, then the fronts, their optional
 * refinement, the fill of each region and the domain's edges. The steps share their state through
 * that object, the domain and the mesh. Afterwards the mesh is tidied, given materials and a
 * basis, and its side and leg lists are built. Problems end in Exec_Error or Fatal_Error, and
 * success returns gridded.
 */
#include "objimport/OBJMeshGeneration.h"

#include <cstdio>
#include <string>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/ContactSplit.h"
#include "meshgen/MeshGeneration.h"
#include "objimport/OBJData.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace MeshGeneration {

int build_obj_mesh(CompMesh& mesh, const DomainContext& ctx) {
    TRACE_FN("MeshGeneration::build_obj_mesh");
    PDEData* pd = static_cast<PDEData*>(mesh.problem);
    OBJData* obj = pd ? pd->surface_mesh.get() : nullptr;
    if (!obj) Exec_Error("The grid step of an OBJ import has no imported surface");
    if (!obj->build_regions(ctx)) Fatal_Error("\nFailed to construct regions from OBJ file data\n");
    if (!obj->validate_import()) {
        const std::string text = "\nFatal error in OBJ data connectivity\n" + obj->error;
        Fatal_Error(text.c_str());
    }
    const Domain& dom = *pd->domain;
    mesh.domain = pd->domain.get();
    mesh.keeptags = 1;
    const Bounds& b = dom.tol.bounds;
    obj->progress_volume = (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
    obj->init_nodefronts();
    obj->build_frontmeshes();
    FILE* log = ctx.log();
    for (int k = 1; k <= dom.regions.count; ++k)
        std::fprintf(log, "OBJ region %d %s: volume %.15g\n", k, obj->region_label(k).c_str(),
                     obj->region_volume(k));
    for (int g = 1; g <= dom.faces.count; ++g) {
        const Face& f = *dom.faces[g];
        std::fprintf(log, "OBJ face %d '%s': area %.15g, regions %d and %d, BC set %d\n", g,
                     f.name.c_str(), obj->face_area(g), f.left, f.right, f.bcset);
    }
    if (pd->REFINEOBJ) obj->refine_frontmeshes();
    obj->build_compmeshes(mesh);
    mesh.validnabors = 1;
    obj->build_edges(mesh);
    const int nv = pd->variables.field_count(), nr = obj->region_count;
    // Both calls follow build_edges, which adds the edges and joints where the faces meet.
    pd->domain->edge_bcs(pd->formulas->bc_sets, nv);
    pd->domain->joint_bcs(pd->formulas->bc_sets, nv);
    // Nodes the fill left without cells go; the cells take their regions' materials.
    bool dead = false;
    for (int n = 1; n <= mesh.nnodes; n++)
        if (mesh.is_live_node(n) && mesh.nodecells[n].length() == 0) {
            mesh.delete_node(n);
            dead = true;
        }
    // Compression renumbers nodes, so it waits until the loop over node numbers has finished, and
    // is skipped if nothing was deleted.
    if (dead) mesh.mesh_compress(319, false);
    for (int c = 1; c <= mesh.ncells; ++c)
        if (mesh.is_live_cell(c)) {
            const Region* r = dom.regions[mesh.cellreg.elem[c]];
            // Read after any compression, so that c is the cell's final number. A region number
            // without a record gives material 0.
            mesh.cellmat.elem[c] = r ? r->material : 0;
        }
    // The effective order comes first, then ORDER, then 1. With an effective order of 0 and ORDER
    // = 2, the basis has order 2.
    const int order = pd->effective_order > 0 ? pd->effective_order : pd->ORDER;
    mesh.set_basis(3, order > 0 ? order : 1, pd->geometric_order > 0 ? pd->geometric_order : 1);
    mesh.build_side_lists(false);
    mesh.build_leg_lists(mesh.order > 2);
    if (dom.jump_faces.length() > 0) split_jumps(mesh);
    // The corners' nodes and the legs of the faces.  The edges of an imported
    // surface are named by their faces, not laid between joints, so they have
    // no chained node paths.
    mesh.build_jnodelist();
    mesh.build_fleglist();
    if (const char* fault = mesh.check_mesh("GRID_3D", 319)) Exec_Error(fault);
    if (pd->print_mesh) mesh.print_mesh(log, "FINAL 3D");
    if (pd->print_domain) pd->domain->print_domain(log, "\nFINAL", "");
    if (pd->run_mode == 1) pd->pause_quit("Completed 3D Mesh", true);
    pd->varactive.name = "varactive";
    pd->varactive.resize_all(nv, nr);
    for (int v = 1; v <= nv; ++v)
        for (int r = 1; r <= nr; ++r)
            pd->varactive[v][r] = 1;
    return gridded;
}

} // namespace MeshGeneration
