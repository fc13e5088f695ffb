// The mesh generation steps of the grid stage, one per coordinate dimension:
// each builds the problem's computational mesh from its analysed domain and
// returns the next job state (gridded).
#pragma once

class CompMesh;
struct DomainContext;

namespace MeshGeneration {

// The job state a grid step leads to.
constexpr int gridded = 6;

// The size features of the domain, one node per joint, the nodes along the
// edges and the segments between them.
int grid1d(CompMesh& mesh, const DomainContext& ctx);
// The two-dimensional domain meshed by the front generator (the mesh
// completion's slot), its joints numbered, reported and checked; a failed
// front is the script error "Mesh Generation Failed".
int grid2d(CompMesh& mesh, const DomainContext& ctx);

} // namespace MeshGeneration
