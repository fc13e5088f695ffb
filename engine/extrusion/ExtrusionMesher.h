// The surface stage of meshing an extruded domain: every extrusion surface
// meshed as a sheet of triangles in space, the sheets made to agree where the
// surfaces share edges or coincide (pinched-out layers), refined where a thin
// layer brings them close, and their nodes entered into the three-dimensional
// mesh; the regular strips of side faces between tabulated surfaces.
#pragma once

#include "containers/DPoint.h"
#include "containers/NVector.h"
#include "geometry/DomainContext.h"

class CompMesh;
class Domain;
class DomainSpec;
class Evaluator;
class Edge;
class Face;
class Tree;

class ExtrusionMesher {
public:
    // m: the problem's three-dimensional mesh, bound to the extrusion's domain.
    ExtrusionMesher(DomainSpec& spec, CompMesh& m, const DomainContext& context);
    ~ExtrusionMesher();

    // The surface meshes made, aligned, checked for pinch-outs and copied into
    // the three-dimensional mesh; then the layers meshed and the mesh
    // completed (ExtrusionLayers.cpp).  True.
    bool newmesh3();
    // Layer k: its vertical edges laid out, its side faces meshed, its regions
    // filled by the three-dimensional front.
    void grid_layer(int k);
    // The size profile of vertical edge E (sizes at most x); the largest
    // relative change of mixing its profile with its neighbours'; its nodes.
    void vedge_scale(Edge& E, double x);
    double mix_vedge_scale(Edge& E);
    void grid_vedge(Edge& E);
    // Side face F meshed into its face mesh by the two-dimensional front; the
    // front's result.  F's mesh as the mapped copy of its periodic master's.
    bool mesh_face(Face& F);
    void mirror_face_mesh(Face& F);
    // The surface stage alone (newmesh3 up to the layers).
    void mesh_surfaces();
    // The volume of layer k's included regions from its sheets.
    double layer_volume(int k);

    // Surface mesh k bound to its sub-domain; its edges matched with those of
    // surface k - 1 for the aligned and merged regions.
    void surface_domain(int k);
    // Cells of the sheets of thin layers split where the sheets come close (at
    // most 5 passes); proximity_pass: one layer, the number of cells split.
    void proximity(int surfaces, double growth);
    int proximity_pass(double growth, int k);
    // The nodes of surface mesh k entered into the three-dimensional mesh.
    void copy_surface_nodes(int k);

    // The shared edges of surface meshes k and k + 1 given the same node rows by
    // copying nodes (upward: the upper row takes the lower's), or again equal by
    // splitting cells after a refinement of the sheets.
    void align_edges(int k, bool upward);
    void align_edges_split(int k);
    // "Can't Align Edge ..." for edge e of surface domain k + 1 over layer k.
    void align_failure(int e, int k);
    // Surface mesh 1 refined where the surfaces bend, its edge layouts given to
    // the other surfaces.
    void broken_sheets();
    // The regions of layer k whose top came down onto their bottom.
    void check_pinchouts(int k);
    bool sheet_pinchout(int k, int i);
    // Adds the value of a face's normal expression at x to the accumulator;
    // the accumulator's new z.
    static double avg_normal(DPoint3& sum, const Tree* normal, const DPoint3& x, Evaluator& e);

    // Side face f of layer k meshed as a regular strip of triangles between the
    // nodes of its edges in the three-dimensional mesh.  True.
    bool table_face(Face& f, int k);

    // Per surface, the number of its regions that are meshed.
    NVector regioncount;

private:
    CompMesh& sheet_mesh(int k) const;
    void show_domain(const char* caption) const;
    // The built domain drawn into the graphics file (the domain review).
    void show_reviewed_domain();
    // Region R of layer k (top surface `top`) filled.
    void fill_region(int k, int top, int R, const char* layer_label);
    // The node maps that hold mesh node numbers renumbered after a node
    // compression of the mesh.
    void renumber_after_compress();
    double grow2d() const;
    // The volume of the layers' included regions, for the progress.
    double area_total = 0;

    DomainSpec& s;
    Domain& d3;
    CompMesh& M;
    const DomainContext& ctx;
};
