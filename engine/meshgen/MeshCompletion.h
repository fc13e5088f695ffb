// A generated mesh completed into a computational mesh, and the cells of a
// one-dimensional mesh.  The context is the grid step's.
#pragma once

class CompMesh;
struct DomainContext;

// The triangles of the regions through the front generator's slot
// (meshgen/FrontGenerator.h), relaxed, or on a domain with the regular-mesh flag
// those of its table grid (meshgen/TableMesh.h); then the completed
// computational mesh: materials, the element, the side lists, curved sides,
// periodic links, contact splits, the joint and edge lists.  False when the
// front fails.
bool newmesh2(CompMesh& m, const char* caption, int method, int flag, int surface,
              const DomainContext& ctx);
// The mesh of a surface: the mesh's domain (the surface domain, or a
// two-dimensional domain with a surface) filled by newmesh2 as surface k, its
// nodes taken into the domain's bounds; with DEBUG(COMPMESH) or in a
// domain-only review a pause.  False when the front fails.
bool grid_surface(CompMesh& m, int surface, const DomainContext& ctx);
// The segments of a one-dimensional mesh along the edge node rows.
void oned_cells(CompMesh& m);
// The bulges of the curved boundary sides of a triangle mesh.
void midsides2(CompMesh& m);
// The curved legs of a tetrahedral mesh (not available).
void midsides3(CompMesh& m, const DomainContext& ctx);
