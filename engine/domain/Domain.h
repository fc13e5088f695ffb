// The boundary representation of a problem domain: regions, joints, edges,
// loops and faces, with the tolerance record and the lookups on them.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/BVector.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "domain/DomainTolerance.h"
#include "domain/EdgeList.h"
#include "domain/Face.h"
#include "domain/Joint.h"
#include "layers/Layers.h"
#include "domain/Loop.h"
#include "domain/Periodic.h"
#include "domain/Region.h"
#include "domain/TableGrid.h"
#include "trees/TreeVector.h"
#include "text/TextFile.h"

class BCSetTable;
class PDEData;
class Tree;

// Kinds of domain entity in the shared-entity lookups.
enum EntityKind : int {
    entity_joint = 1,
    entity_edge = 2,
    entity_face = 3,
};

class Domain {
public:
    explicit Domain(PDEData* owner, const char* name = nullptr);
    virtual ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    PDEData* owner;
    uint8_t dimension = 0;
    int16_t thread = 0;
    BString name;
    double smallest_feature = 1e300;
    double default_cell = 0;
    double feature_factor = 0;
    double largest_angle = 0;
    uint8_t regular_mesh = 0;
    uint8_t curved_surface = 0;
    uint8_t axial = 0;
    int32_t material_count = 0;
    int32_t surface_count = 0;
    int32_t feature_induction = 2;
    int32_t zperiodic = 0;
    uint8_t vertical_mark = 0;
    JointList joints;
    EdgeList edges;
    LoopList loops;
    RegionList regions;
    FaceList faces;
    PeriodicList periodics;
    DomainTolerance tol;
    LVector exclusions;
    LVector matmap;
    LVector jump_joints, jump_edges, jump_faces;
    // Per joint (edge) of a layer domain: the vertical edge (side face) of the
    // three-dimensional domain made above it, 0 for none.
    LVector vedge, vface;
    LVector aligned_regions, merged_regions;
    LVector included_joints, included_edges, included_loops;
    // The mesh's joint nodes on no laid-out edge, ascending: the front inserts
    // them as fixed points.
    LVector fixed_points;
    int32_t surface = 0;
    BString surface_name, layer_name;
    Tree* surface_function = nullptr; // owned
    int32_t global_mesh_control = 0;
    TreeVector sheetreg, gradsheet, curvsheet; // per region
    BVector tablesurface;
    int32_t surface_table = 0; // the number of the table that gives the surface; 0 for none
    // The extrusion's description that a surface or layer domain, or the
    // three-dimensional domain, was built from; null for the description itself.
    Domain* description = nullptr;
    // The record that holds the mesh controls (spacing_trees and the rest): the
    // description of a sub-domain or three-dimensional domain, else the domain.
    const Domain& controls() const { return description ? *description : *this; }
    TextLoc source;
    BStringVector regionnames, layernames, sheetnames;
    TreeVector sheetfuns;
    DVector axiangle;
    TableGrid table_grid;
    // What the script's BOUNDARIES section sets besides the entity lists.
    uint8_t curved = 0;          // an arc, a curve or a FILLET was given
    int32_t default_spacing = 0; // MESH_SPACING given outside every region
    // The MESH_SPACING requests: tree (owned), constant value (0 when not constant),
    // and the region, loop, layer and surface current when each was given.
    TreeVector spacing_trees;
    DVector spacing_values;
    LVector spacing_regions, spacing_loops, spacing_layers, spacing_surfaces;
    // Extrusions: where each surface was given, the layer records (zperiodic is the
    // map of a PERIODIC or ANTIPERIODIC extrusion).
    std::vector<TextLoc> sheetlocs;
    LayerTables layers;
    uint8_t rotation_axis = 0; // of a ROTATION: 'x' or 'y'
    uint8_t surfaces_defined = 0;
    uint8_t layers_merged = 0; // a layer block MERGEs a region
    uint8_t merged_walls = 0;  // a segment MERGEs its side wall in a layer

    // --- queries ---
    // Calls f(e) with the signed number e of every edge of region reg's loops,
    // loop by loop in order; missing loops are passed over.
    template <class F> void for_region_edges(const Region& reg, F f) const {
        for (int l = 1; l <= reg.loops.length(); ++l)
            if (const Loop* loop = loops[reg.loops[l]])
                for (int k = 1; k <= loop->edges.length(); ++k)
                    f(loop->edges[k]);
    }
    int find_region(const DPoint3& p) const;
    int find_region(const DPoint3& p, double dx, double dy) const;
    // 1 inside region r, 0 on its boundary, -1 outside.
    int test_region(const DPoint3& p, int r) const;
    // True when p lies strictly inside an exclude-region.
    bool exclude_point(const DPoint3& p) const;
    int find_region_name(const char* name) const;
    int find_layer_name(const char* name) const;
    int find_sheet_name(const char* name) const;
    int find_region_tag(int t) const;
    // The named boundary paths: the distinct names of edges, then of loops, in order;
    // a path's number is its place there (0: no such path).
    void path_names(BStringVector& out) const;
    int find_path_name(const char* name) const;
    // The edge (or face) shared by entity i of kind a and entity j of kind b
    // (EntityKind), 0 when none.
    int common_edge(int a, int i, int b, int j) const;
    int common_face(int a, int i, int b, int j) const;
    // Signed face number as seen from the first region that lists face f.
    int get_face_reference(int f) const;
    // Printable name of a region ("%s %s" of the region and layer parts).
    const char* region_label(BString& buffer, int r) const;
    const char* region_layer_label(BString& buffer, int r, int layer) const;
    // Each region's box: its loops' edge boxes widened by 0.1% of the extent.
    void bound_regions();
    // Distance from P to the nearest crossing of P Q with an edge not adjacent
    // to edge e; 1e37 when there is none.
    double near_edge(int e, const DPoint3& P, const DPoint3& Q, double eps);

    // --- curved paths ---
    // Makes the edges of a SPLINE path (edges[i] from joints[i] to joints[i + 1]) the
    // pieces of one natural cubic spline through its joints, parameterised by arc length;
    // the inner joints are flagged as spline joints.
    void make_spline_edges(const LVector& path_joints, const LVector& path_edges);
    // Cuts every FILLET corner edge into a circular arc of its radius and every BEVEL
    // corner edge into a straight cut of its length, shortening the neighbouring edges.
    void filletize();

    // --- boundary conditions ---
    // The record number of variable v in the entity's set, 0 when it has none.
    int find_joint_bc(int joint, int v, const BCSetTable& sets) const;
    int edge_bc_kind(int edge, int v, const BCSetTable& sets) const;
    int find_face_bc(int face, int v, const BCSetTable& sets) const;
    // The same for an entity of the domain's boundary dimension (joint in 1-D,
    // edge in 2-D, face in 3-D); 0 for entity < 1 and any other dimension.
    int find_surf_bc(int entity, int v, const BCSetTable& sets) const;
    // Each joint's set merged with those of its edges, then its faces.
    void joint_bcs(BCSetTable& sets, int variables);
    // Each edge's set merged with those of its faces (3-D domains).
    void edge_bcs(BCSetTable& sets, int variables);
    // Marks and lists the joints, edges and faces with a contact (jump) condition.
    void map_jumps1(const BCSetTable& sets);
    void map_jumps2(const BCSetTable& sets);
    void map_jumps3(const BCSetTable& sets);
    // Stops the run with the conflict message for variable v at the position.
    [[noreturn]] void bc_conflict(int v, const TextLoc* at) const;

    // --- report ---
    // Every region, loop, face, edge and joint, after the two texts, the counts
    // and the bounds.
    void print_domain(FILE* f, const char* text1, const char* text2) const;
    // The problem's coordinate name k (1 to 5) for the reports.
    const char* coordinate_name(int k) const;
};

// The domains of an extrusion's surfaces or layers.
class DomainList : public OwnedList<Domain> {
public:
    // A new empty domain of the owner; returns its number.
    int add(PDEData* owner) { return append(new Domain(owner)); }
};
