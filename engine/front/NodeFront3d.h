// The three-dimensional advancing front: fills one region of an extrusion
// layer (or a closed surface) with tetrahedra.  The triangles of the faces
// around the region become the front, a closed shell whose normals face the
// region; the shell is split where it touches itself, then the front closes
// tacos and advances nodes in passes, each new tetrahedron going straight into
// the computational mesh, until no front is left.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/BitVector.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "front/NodeFront.h"

class Evaluator;

class NodeFront3d : public NodeFront {
public:
    int32_t nactive = 0;
    // The computational-mesh nodes on the region's shell.
    BitVector shell_nodes;
    // Working-mesh nodes on hourglass edges of the layer.
    LVector hourglass_nodes;
    // The region's base region (for messages) and the problem's evaluator.
    int32_t base_region = 0;
    Evaluator* evaluator = nullptr;
    // The front fills a surface read from a mesh import (TUNNELOBJ applies).
    bool imported_surface = false;
    // bifurcate compressed the computational mesh's nodes (its node remap
    // holds the renumbering the caller's node maps need).
    bool target_compressed = false;

    NodeFront3d(PDEData* problem, CompMesh& mesh, Domain* domain, bool node_boxes = true,
                double default_cell = 1e36, double aspect = 4.0);
    ~NodeFront3d() override;

    // The triangles of a face's surface mesh (of the filter's region; 0: all)
    // as front cells of the given face, reversed when asked.
    void activate_face(CompMesh& surface, int filter, int face, bool reverse);
    // Coincident opposite triangles paired (those of the first sheet face
    // removed when asked), and the shell split into one node copy per fan
    // where it touches itself.
    void bifurcate(bool remove_pairs);
    // Fills the region; whether the problem's stop code is 0 afterwards.
    bool growfront3(const char* title, int region, int layer);
    // Relaxes and repairs the region's cells; the repairs made (0 when stopped).
    int relax_hooks3(int region);
    void build_border_boxes(int region);
    // Sweeps of tacos and advances until one makes no progress; the total.
    int linkup(Evaluator* e);
    int do_advances(bool& advance);
    void coerce_mesh();
    // One fan of cells around node a moved from the remaining list to the
    // group; the count left, 0 when the fan cannot be closed.
    int group_nodecells(LVector& group, LVector& remaining, const LVector& twins, int a);
    void vaporize(int j, int o);

private:
    // The nodes of one face already in the working and in the target mesh, by
    // kind and boundary number, for the lookups of activate_face.
    struct NodeLookup;
    int find_node(CoreMesh& m, NodeLookup& lookup, int kind, const DPoint3& p, int bdid,
                  const DPoint3& tol, int limit);
    int find_any_node(const DPoint3& p, double tol, int limit);
    void split_fans(int d, const LVector& twins);
    void build_border_scales();
    void show_front(const char* title, bool pause);
    std::vector<NodeLookup*> lookups;
    NodeLookup* front_lookup = nullptr;
    NodeLookup* target_lookup = nullptr;
};
