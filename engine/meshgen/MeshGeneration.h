// The mesh generation steps of the grid stage, one per coordinate dimension:
// each builds the problem's computational mesh from its analysed domain and
// returns the next job state (gridded).
#pragma once

class CompMesh;
class PDEData;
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

// Stops the run when a mesh of the given measure (the domain's length in one
// dimension, its area in two) needs more cells than the problem's cell limit,
// counted with cells of the domain's default size (the size field's largest):
// a lower bound, so a refused mesh could not have been made within the limit.
void check_cell_estimate(const CompMesh& mesh, double measure, const DomainContext& ctx);
// The front generator's check while it grows: a mesh of more cells than the
// limit stops the run.
void check_cell_count(const CompMesh& mesh, PDEData* problem);

} // namespace MeshGeneration
