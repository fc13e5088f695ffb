#include "meshgen/MeshGeneration.h"

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "geometry/SizeFeatures.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "meshgen/MeshCompletion.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace MeshGeneration {

int grid1d(CompMesh& mesh, const DomainContext& ctx) {
    TRACE_FN("MeshGeneration::grid1d");
    if (!mesh.domain) Exec_Error("The one-dimensional grid step of a mesh without a domain");
    SizeFeatures(*mesh.domain, ctx).build_features(ctx.ngrid(), 0);
    mesh.assign_joint_nodes();
    grid_edges(mesh, 0, ctx);
    oned_cells(mesh);
    return gridded;
}

} // namespace MeshGeneration
