// The edge layout of a mesh: the nodes along the domain's edges at the spacing
// of their size profiles (one per unit of the running cell count), an edge's
// row copied from the mesh of the surface below, late edge nodes put back onto
// their edges, and the graded distribution along a straight segment.  The
// context is the grid step's, with its evaluator for surface heights.
#pragma once

#include "geometry/SurfaceFunctions.h"

class CompMesh;
class Domain;
class DVector;
class Evaluator;
struct DomainContext;
struct DPoint3;

// Every live edge's row of the mesh's enodelist (surface 0 in one and two
// dimensions): from the start joint's node to the end joint's node, kind-2
// nodes between with boundary id the edge and their node scale; a periodic
// image edge's row mapped from its master's.  The end nodes of laid-out edges
// leave the domain's fixed points.
void grid_edges(CompMesh& m, int surface, const DomainContext& ctx);
// The size-driven layout of edge e.
void edge_layout(CompMesh& m, int e, const DomainContext& ctx);
// Edge e's row copied from row source_edge of the mesh of the surface below,
// each inner node pushed onto the surface.
void copy_enodelist(CompMesh& m, int e, const CompMesh& source, int source_edge,
                    const DomainContext& ctx);
// Edge nodes added after the first count put back onto their edges and
// surfaces.
void fix_boundaries(CompMesh& m, int count, const DomainContext& ctx);
// A graded distribution along a segment of length L: positions P from 0 and
// sizes Z, one node per unit of the running count of sizes growing at rate g
// from the end sizes h and o, never above m; at least c intervals.  One entry
// for a length of 0 or less.
void spreadout(DVector& P, DVector& Z, double h, double m, double o, double L, double g, int c);

// surface_height (the height -F(x, y, 0) of a region's surface) comes with the
// surface functions.
// The first node of joint j's row (edge e names the caller in the error).
int joint_node(const CompMesh& m, int j, int e);
// The region of edge e (its first); without one the log line "EDGE %d
// LREGION=..." and the internal error "No Region Attached to Edge".
int edge_region(const CompMesh& m, int e);
