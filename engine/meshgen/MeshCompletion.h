// A generated mesh completed into a computational mesh, and the cells of a
// one-dimensional mesh.  The context is the grid step's.
#pragma once

#include <cstdio>

class CompMesh;
class DPoint3Vector;
class DVector;
class Evaluator;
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
// The bulges of the warped legs of a tetrahedral mesh: a leg on a domain edge
// to the middle of the traced path along the edge, one on a face to its
// midpoint pushed onto the face.
void midsides3(CompMesh& m, const DomainContext& ctx);
// The path from node a to node b along domain edge e: eight points, the six
// inner ones moved onto the edge (onto its side faces for an arc in space),
// with their running lengths.
void trace_path(CompMesh& m, int a, int b, int e, DVector& dist, DPoint3Vector& px, Evaluator& ev);
// Each cell's material from its region (the domain's region map, else the
// region's own).
void set_materials(CompMesh& m);
// The problem's boundary-condition sets with its variable names.
void print_bc_sets(FILE* f, const CompMesh& m, const DomainContext& ctx);
