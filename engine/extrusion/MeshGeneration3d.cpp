/*
 * Turns an extrusion's script description into a three-dimensional domain and then into a checked
 * mesh. The first half derives the surface functions, works through the surfaces' sub-domains,
 * assembles the new domain and hands it to both the problem and the mesh. The second half meshes
 * that domain, splits it at jump faces, builds the node lists and checks the result. The halves
 * share their state through the mesh and its problem, so the build must have run before the
 * meshing.
 */
#include "extrusion/MeshGeneration3d.h"

#include "curves/MovingBoundaries.h"
#include "domain/DomainSpec.h"
#include "extrusion/ExtrusionMesher.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/DomainContext.h"
#include "geometry/ExtrudedDomain.h"
#include "geometry/PeriodicMaps.h"
#include "geometry/SurfaceFunctions.h"
#include "mesh/CompMesh.h"
#include "meshgen/ContactSplit.h"
#include "meshgen/MeshGeneration.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"

namespace MeshGeneration {

namespace {

// Looks in the problem first, because once the domain is built mesh.domain is the new domain and
// no longer the script's description; a mesh without a problem falls back on its own domain.
DomainSpec& description_of(const CompMesh& mesh) {
    const PDEData* pd = static_cast<const PDEData*>(mesh.problem);
    Domain* d = pd ? pd->domain_description : mesh.domain;
    DomainSpec* spec = as_spec(d);
    if (!spec) Exec_Error("The grid step of an extrusion needs the script's domain description");
    return *spec;
}

void size_rows(LVector2& rows, const char* name, int n) {
    rows.name = name;
    rows.Resize(n, n);
    for (int i = 1; i <= n; ++i) {
        rows[i].name = name;
        rows[i].resize(0, rows[i].capacity());
    }
}

} // namespace

void build_extrusion(CompMesh& mesh, const DomainContext& ctx) {
    TRACE_FN("MeshGeneration::grid3d");
    PDEData* pd = static_cast<PDEData*>(mesh.problem);
    if (!pd) Exec_Error("The grid step of an extrusion needs its problem");
    DomainSpec& spec = description_of(mesh);
    PeriodicMaps(spec, ctx).get_periodic_transforms(3);
    // The problem holds the new domain; the description moves to its own slot.
    auto* d3 = new Domain(pd, spec.name.c_str());
    // The move comes before the assignment below, which would otherwise release the object that
    // spec refers to and that d3->description is about to point at. When the problem's domain is
    // not the description, nothing is moved.
    if (pd->domain.get() == &spec) pd->description = std::move(pd->domain);
    pd->domain = make_owned(d3);
    mesh.domain = d3;
    spec.axial = spec.rotation_axis ? 1 : 0;
    DomainAnalysis::short_copy(*d3, spec);
    d3->dimension = 3;
    d3->axial = spec.axial;
    d3->rotation_axis = spec.rotation_axis;
    d3->sheetnames.copy(spec.sheetnames);
    d3->layernames.copy(spec.layernames);
    d3->regionnames.copy(spec.regionnames);
    d3->surface_count = spec.surface_total();
    d3->global_mesh_control = spec.default_spacing;
    d3->description = &spec;
    mesh.set_basis(3, 1, 1);
    SurfaceFunctions surfaces(spec, ctx);
    surfaces.sheet_funs();
    // Curved (quadratic) geometry for curved boundaries when CURVEGRID is on; the
    // element sets the mesh's curved switch from it.
    const bool curved = pd->CURVEGRID && (spec.curved || spec.curved_surface || pd->CURVEALL);
    const int g = curved ? 2 : 1;
    mesh.geoorder = g;
    pd->geometric_order = g;
    // A positive effective order wins, then ORDER, then 1: effective_order 0 with ORDER 2 gives a
    // basis of order 2.
    const int order = pd->effective_order > 0 ? pd->effective_order : pd->ORDER;
    mesh.set_basis(3, order > 0 ? order : 1, g);
    const int N = spec.surface_total();
    ExtrudedDomain build(spec, ctx);
    for (int k = 1; k <= N; ++k)
        build.domain_inclusions(k);
    // One sweep up and one down: with N = 4, k runs 1, 2, 3, 3, 2, 1, so the lower layers are
    // visited again after the upper ones.
    for (int k = 1; k < N; ++k)
        build.mix_domains(k);
    for (int k = N - 1; k >= 1; --k)
        build.mix_domains(k);
    for (int k = 1; k <= N; ++k)
        build.domain_surface(k);
    spec.tol.bounds.update();
    surfaces.sheet_continuity();
    build.build_3d_domain(*d3);
    PeriodicMaps(*d3, ctx).periodic_edges();
    if (d3->periodics.count > 0 || d3->zperiodic) mesh.keepnodeimage = 1;
    // Sized by the joints and edges of the finished domain, hence after build_3d_domain.
    size_rows(mesh.jnodelist, "jnodelist", d3->joints.count);
    size_rows(mesh.enodelist, "enodelist", d3->edges.count);
}

int mesh_extrusion(CompMesh& mesh, const DomainContext& ctx) {
    TRACE_FN("MeshGeneration::grid3d");
    PDEData* pd = static_cast<PDEData*>(mesh.problem);
    DomainSpec& spec = description_of(mesh);
    if (pd && pd->MOVING) {
        if (!ctx.bc_sets || !ctx.classifier)
            Exec_Error("The moving boundaries of a mesh need the problem's boundary conditions");
        curves::warp_faces(*mesh.domain, *ctx.bc_sets, pd->movevar, *ctx.classifier);
    }
    const int start = GlobalData::elapsed_ms(0);
    if (!ExtrusionMesher(spec, mesh, ctx).newmesh3()) Parse_Error("Mesh Generation Failed");
    Domain& d3 = *mesh.domain;
    // Jumps are split before the node lists are built and the mesh is checked, so that both see
    // the split mesh.
    if (d3.jump_faces.length() > 0) split_jumps(mesh);
    int mask = 319;
    if (d3.periodics.count > 0) {
        if (const char* fault = mesh.check_periodics()) Exec_Error(fault);
        // 831 is 319 with bit 512 added: the mesh check gets one more flag for a periodic domain,
        // once check_periodics has found no fault.
        mask = 831;
    }
    mesh.build_jnodelist();
    mesh.build_enodelist();
    mesh.build_fnodelist();
    mesh.build_fleglist();
    ServiceThreadVector* pool = pd && pd->job ? pd->job->pool : nullptr;
    if (const char* fault = mesh.check_mesh("GRID_3D", mask, 0, pool)) Exec_Error(fault);
    FILE* log = ctx.log();
    if (pd && pd->print_mesh) mesh.print_mesh(log, "FINAL 3D");
    if (pd && pd->print_domain) d3.print_domain(log, "\nFINAL", "");
    if (ctx.review()) ctx.pause("Completed 3D Mesh", true);
    fprintf(log, "\n3D MESH GENERATION TIME %d MS\n", GlobalData::elapsed_ms(start));
    ctx.interrupt();
    return gridded;
}

int grid3d(CompMesh& mesh, const DomainContext& ctx) {
    build_extrusion(mesh, ctx);
    return mesh_extrusion(mesh, ctx);
}

} // namespace MeshGeneration
