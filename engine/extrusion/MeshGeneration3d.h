// The grid step of an extruded (three-dimensional) problem: the surface
// functions and the three-dimensional domain built from the extrusion's
// description, which becomes the problem's and the mesh's domain, then the
// mesh: the surface stage, then the layers.
#pragma once

class CompMesh;
struct DomainContext;

namespace MeshGeneration {

// The extrusion's three-dimensional domain built and bound to the mesh (and to
// the problem, whose description slot keeps the script's record).
void build_extrusion(CompMesh& mesh, const DomainContext& ctx);
// The mesh of the built domain; the next job state.
int mesh_extrusion(CompMesh& mesh, const DomainContext& ctx);
// Both.
int grid3d(CompMesh& mesh, const DomainContext& ctx);

} // namespace MeshGeneration
