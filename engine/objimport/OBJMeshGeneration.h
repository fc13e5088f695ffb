// The grid step of a script that imports an OBJ surface mesh: the domain's
// regions and faces from the file's objects and groups, the surfaces checked,
// each region filled with tetrahedra, and the mesh completed.
#pragma once

class CompMesh;
struct DomainContext;

namespace MeshGeneration {

// Builds the problem's computational mesh from its imported surface; the
// next job state (gridded).  A failure stops the run.
int build_obj_mesh(CompMesh& mesh, const DomainContext& ctx);

} // namespace MeshGeneration
