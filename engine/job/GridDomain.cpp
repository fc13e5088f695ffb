/*
 * Turns a problem's domain into an analysed one and puts a computational mesh on it. A
 * ProblemGeometry lends the geometry code the problem's evaluator, formulas and drawing; with it,
 * build_mesh analyses the domain, gives the problem a new empty mesh and has that filled by
 * generation or replaced by an import. Tolerances go in before the analysis, and the mesh is made
 * after it. An OBJ import skips the analysis, and show_extruded_domain follows the extrusion path
 * only as far as the domain.
 */
#include "job/GridDomain.h"

#include <cstdio>
#include <string>

#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "analysis/ProblemContext.h"
#include "domain/Domain.h"
#include "domain/DomainSpec.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/SizeFeatures.h"
#include "job/Control.h"
#include "job/GridImport.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "meshgen/MeshCompletion.h"
#include "meshgen/MeshGeneration.h"
#include "objimport/OBJMeshGeneration.h"
#include "extrusion/MeshGeneration3d.h"
#include "fieldplots/StatusView.h"
#include "front/FrontInstall.h"
#include "canvas/Drawing.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

// The context is filled with plain pointers, some to what this object owns (the evaluator, itself
// bound to the member eval_problem), others into the problem and its formulas. It is usable only
// while both live, and copying is deleted because a copy's pointers would still lead to the
// original.
ProblemGeometry::ProblemGeometry(PDEData& pd) : evaluator(std::make_unique<Evaluator>()) {
    context.problem = &pd;
    fill_eval_problem(eval_problem, pd, nullptr, 0);
    evaluator->bind(&eval_problem);
    context.evaluator = evaluator.get();
    context.drawing = pd.plot_drawing.get();
    // Without parse records, formulas or a domain specification, the context entries that depend
    // on them keep their defaults.
    if (pd.records) context.global_active = &pd.records->gvaractive;
    if (Formulas* f = pd.formulas.get()) {
        context.bc_sets = &f->bc_sets;
        context.params = &f->params;
        ProblemContext& pc = f->contexts(0);
        context.modifier = &f->modifier_context;
        context.classifier = &pc.classifier();
        context.differentiator = &pc.differentiator();
        // Called for the effect of contexts(r), whose result is dropped; the lambda holds the
        // formulas by plain pointer.
        context.set_region = [f](int r) { f->contexts(r); };
        context.cse = &f->cse_table;
    }
    if (DomainSpec* spec = as_spec(pd.domain_description))
        context.surface_params = &spec->surface_params;
}

ProblemGeometry::~ProblemGeometry() = default;

namespace Control {

void apply_tolerances(const PDEData& pd, Domain& domain) {
    DomainTolerance& t = domain.tol;
    // A setting of zero or less counts as not given and leaves the domain's own value standing.
    // update() has to come last, as it works from the values entered here.
    if (pd.FUZZDIST > 0) t.user_minimum = pd.FUZZDIST;
    if (pd.MERGEDIST > 0) t.user_override = pd.MERGEDIST;
    if (pd.XMERGEDIST > 0) t.user_axis.x = pd.XMERGEDIST;
    if (pd.YMERGEDIST > 0) t.user_axis.y = pd.YMERGEDIST;
    if (pd.ZMERGEDIST > 0) t.user_axis.z = pd.ZMERGEDIST;
    t.update();
}

void build_domain(PDEData& pd, const DomainContext& ctx) {
    TRACE_FN("Control::build_domain");
    Domain* domain = pd.domain.get();
    if (!domain) Exec_Error("The problem has no domain to build");
    apply_tolerances(pd, *domain);
    DomainAnalysis analysis(*domain, ctx);
    // A problem dimension of zero or less defers to the domain's own: 0 on a two-dimensional
    // domain takes case 2. build_mesh and show_extruded_domain choose the same way.
    switch (pd.dimension > 0 ? pd.dimension : domain->dimension) {
    case 1:
        analysis.phoney_sheets();
        analysis.build_1d_domain();
        break;
    case 2:
        analysis.phoney_sheets();
        analysis.build_2d_domain();
        break;
    case 3:
        // An extrusion's domain is built by its grid step (MeshGeneration::grid3d).
        break;
    default: {
        std::string text = "ILLEGAL DIMENSION " + std::to_string(pd.dimension);
        Exec_Error(text.c_str());
    }
    }
}

// The problem owns the new mesh, which takes the place of any earlier one. The returned reference
// is good only until pd.mesh is replaced again, as import_grid may do.
CompMesh& new_problem_mesh(PDEData& pd) {
    TRACE_FN("Control::new_problem_mesh");
    auto* mesh = new CompMesh(&pd, true, true, pd.COMPRESS_HISTORY != 0);
    pd.mesh = make_owned(mesh);
    mesh->domain = pd.domain.get();
    mesh->owner_thread = (int16_t)pd.thread_number;
    mesh->debug_refine = mesh->debug_refinement = (uint8_t)pd.getdbflag("REFINE");
    mesh->debug_coremesh = (uint8_t)pd.getdbflag("COREMESH");
    mesh->debug_compmesh = (uint8_t)pd.getdbflag("COMPMESH");
    mesh->debug_coefficients = (uint8_t)pd.getdbflag("COEFFICIENTS");
    mesh->trackcell = pd.TRACKCELL;
    mesh->curved = pd.CURVEGRID;
    mesh->warpall = pd.CURVEALL;
    // The mesh's callbacks keep a plain pointer to the problem, so they must not be called once
    // the problem is gone.
    PDEData* owner = &pd;
    mesh->problem_pause_quit = [owner](const char* message, int code) {
        owner->pause_quit(message, code != 0);
    };
    mesh->problem_test_interrupt = [owner] { owner->test_interrupt(); };
    return *mesh;
}

bool show_extruded_domain(PDEData& pd) {
    TRACE_FN("Control::show_extruded_domain");
    if (!pd.domain || !as_spec(pd.domain_description)) return false;
    if ((pd.dimension > 0 ? pd.dimension : pd.domain->dimension) != 3) return false;
    // The settings come first because build_domain reads the merge tolerances from the problem.
    grid_settings(pd);
    ProblemGeometry geometry(pd);
    const DomainContext& ctx = geometry.context;
    build_domain(pd, ctx);
    CompMesh& mesh = new_problem_mesh(pd);
    mesh.set_basis(3, 1, 1);
    MeshGeneration::build_extrusion(mesh, ctx);
    DoPlot::status_domain(pd, "Extruded Domain");
    const Domain& d3 = *mesh.domain;
    d3.print_domain(ctx.log(), "\nEXTRUDED", "");
    char line[160];
    std::snprintf(
        line, sizeof line, "3D Domain: %d Surfaces, %d Regions, %d Faces, %d Edges, %d Joints\n",
        d3.surface_count, d3.regions.count, d3.faces.count, d3.edges.count, d3.joints.count);
    pd.log_line(line);
    // When the interface does not keep its pages open, the summary goes to standard output as well
    // as the job log.
    if (!ui_services().pages_stay()) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    return true;
}

int build_mesh(PDEData& pd) {
    TRACE_FN("Control::build_mesh");
    ProblemGeometry geometry(pd);
    const DomainContext& ctx = geometry.context;
    // The script's mesh transfer is refused before a mesh is made, because here the surface
    // supplies both domain and mesh.
    if (pd.obj_import) {
        // The domain and the mesh come from the imported surface.
        if (pd.mesh_transfer)
            Exec_Error("A mesh transfer (TRANSFERMESH) cannot stand in for the mesh of an "
                       "imported OBJ surface");
        CompMesh& mesh = new_problem_mesh(pd);
        mesh.set_basis(3, 1, 1);
        return MeshGeneration::build_obj_mesh(mesh, ctx);
    }
    build_domain(pd, ctx);
    CompMesh& mesh = new_problem_mesh(pd);
    const int dimension = pd.dimension > 0 ? pd.dimension : pd.domain->dimension;
    mesh.set_basis(dimension, 1, 1);
    if (dimension == 1) return MeshGeneration::grid1d(mesh, ctx);
    if (dimension == 3) {
        // The generator is installed ahead of the meshing calls below. The extruded domain is
        // built before the import is tried, so it is there whether the mesh is read or generated.
        front::install_generator();
        MeshGeneration::build_extrusion(mesh, ctx);
        DoPlot::status_domain(pd, "Extruded Domain");
        // On success import_grid may have put another mesh in pd.mesh, leaving the local reference
        // dangling, so the function returns at once. On false pd.mesh is unchanged and the
        // reference still holds.
        if (import_grid(pd)) return MeshGeneration::gridded;
        return MeshGeneration::mesh_extrusion(mesh, ctx);
    }
    // A mesh from a transfer file in place of generation (its joint and edge
    // node lists built by the import).
    if (dimension == 2 && import_grid(pd)) return MeshGeneration::gridded;
    front::install_generator();
    DoPlot::status_domain(pd, nullptr);
    // The generator's state is kept while the joint and edge node lists are built from the
    // finished mesh, then returned.
    const int state = MeshGeneration::grid2d(mesh, ctx);
    mesh.build_jnodelist();
    mesh.build_enodelist();
    return state;
}

} // namespace Control
