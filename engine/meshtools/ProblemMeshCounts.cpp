// The problem's counts of its computational mesh, read by the grid-step log
// line and the graphics-file group record (0 without a mesh).
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"

int PDEData::mesh_nodes() const {
    return mesh ? mesh->nnodes : 0;
}

int PDEData::mesh_cells() const {
    return mesh ? mesh->ncells : 0;
}

int PDEData::mesh_unknowns() const {
    return mesh ? mesh->meshdof : 0;
}
