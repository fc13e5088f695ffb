// The simplicial mesh of one, two or three dimensions: cells (segments,
// triangles, tetrahedra), nodes, sides (edges of a 2-D mesh, faces of a 3-D
// one) and legs (cell edges, 3-D only), each in parallel 1-based tables indexed
// by entity number.  Deletion marks an entity dead; only compression renumbers.
// Derived meshes extend the virtual operations with their own tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "containers/BString.h"
#include "containers/BVector.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DRect.h"
#include "containers/DVector.h"
#include "containers/LDVector2.h"
#include "containers/LLVector.h"
#include "containers/LMatrix.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "containers/NVector.h"
#include "containers/NVector2.h"
#include "fe/BasisTable.h"
#include "fe/CellContext.h"
#include "mesh/BoxArray.h"
#include "mesh/Finder.h"
#include "mesh/ListScan.h"

class Domain;
class Drawing;
class Evaluator;
struct Bounds;
struct ViewPoint;
class FeatureIndexCache;
class Tree;
class TreeVector;
struct Plane3;
class ServiceThreadVector;

// Flag bits of the entity tables.
namespace mesh_flag {
constexpr int live = 1;
// cells
constexpr int boundary = 2, split = 4, merged = 8, curved = 16, constraint = 32, jump_cell = 256;
// sides and legs
constexpr int value = 2, natural = 4, side_jump = 8, periodic = 16, leg_jump = 16, warped = 64;
} // namespace mesh_flag

// Local numbering of cells, 1-based: triangle side k, tetrahedron face k (the
// side opposite node k), tetrahedron leg k, the legs of tetrahedron face k.
extern const int8_t tri_side_nodes[4][2];
extern const int8_t tet_face_nodes[5][3];
extern const int8_t tet_leg_nodes[7][2];
extern const int8_t tet_face_legs[5][3];

// One periodic neighbour link a split must repair.
struct FixEntry {
    int32_t cell1;
    uint8_t side1;
    int32_t cell2;
    uint8_t side2;
};

struct FixList {
    uint8_t count = 0;
    int32_t nodes[2] = {0, 0};
    FixEntry entries[3] = {};
    // Appends an entry at the new count (at most two).
    void add(int cell1, int side1, int cell2, int side2);
};

// The image fix list: lead records in use, the newest first (lists[0]).
struct SplitRecord {
    int32_t lead = 1;
    FixList lists[6];
    // Every record emptied, one in use.
    void reset();
    // A new empty record in front, the oldest dropped when all six are in use.
    void push_front();
};

// One level of the refinement's split stack: the cell or leg it works on and
// the ring of cells around a leg.
struct SplitStackEntry {
    int32_t number = 0;
    LVector kcells, lcells, llegs, leftnab, rightnab, kflags, lflags;
    SplitStackEntry();
};

// Depth limit of the split stack.
constexpr int split_nest_limit = 20;

// Statistics of the last cell report.
struct MeshReportStats {
    double total = 0, minimum = 0, maximum = 0, squares = 0;
    int32_t min_cell = 0, max_cell = 0;
};

class CoreMesh {
public:
    // Scalar members.
    Domain* domain = nullptr;
    void* problem = nullptr; // the owning problem's slot; none for a free-standing mesh
    uint8_t debug_coremesh = 0, debug_refine = 0;
    void* meshviewer = nullptr;
    int16_t owner_thread = 0;
    int32_t checktags = 0;
    const BasisKind* ubasis = &basis_table[0];
    const BasisKind* xbasis = &basis_table[0];
    const BasisKind* lbasis = &basis_table[0];
    int32_t nnodes = 0, ncells = 0, nsides = 0, nlegs = 0;
    int32_t vertices = 0;
    int32_t unodes = 0, xnodes = 0;
    int32_t dim = 0, maxdim = 0;
    int32_t bulgelinks = 0;
    int32_t order = 0, geoorder = 0;
    int32_t nodecap = 0, cellcap = 0, sidecap = 0, legcap = 0;
    int32_t nodestep = 16384, cellstep = 16384, sidestep = 16384, legstep = 16384;
    int32_t deadcells = 0, deadnodes = 0, deadsides = 0, deadlegs = 0;
    int32_t livecells = 0;
    double maxscale = 0;
    DPoint3 bounds[2] = {};
    uint8_t warpopt = 0, curved = 0, warpall = 0, keepvel = 0, keepscale = 0, keephistory = 0,
            validnabors = 0, validsides = 0, validsiderefs = 0, validlegs = 0, validlegrefs = 0,
            keeptags = 0, keepnodeimage = 0, keepsideimage = 0;
    uint8_t axis = 0;
    uint8_t validborderboxes = 0;
    uint8_t trapping = 0, areatrap = 1;
    MeshReportStats reportstats;
    double totalmeasure = 0;
    int32_t crowdlimit = 0, crowdnode = 0;
    // The problem's two "boundary-condition tables built" marks, cleared by
    // compression; none for a free-standing mesh.
    uint8_t* bc_built_marks[2] = {nullptr, nullptr};

    // Cell tables.
    LMatrix nodix, nabor;
    NVector cellflags;
    LVector cellreg, cellmat;
    NVector2 splitnode;
    LMatrix sidix;
    NMatrix sbdid_tags;
    LMatrix legix;
    LVector2 cell_history;
    // Node tables.
    DPoint3Vector pos;
    BVector nodeflags, nodekind;
    LVector nbdid;
    LVector2 nodecells;
    DVector nodescale;
    LVector nodeimage;
    LVector2 node_history;
    // Side tables.
    LMatrix sidecells;
    BVector sideflags, sidekind;
    LVector sbdid;
    DPoint3Vector bulge; // by side in 2-D, by leg in 3-D, by cell in 1-D
    LVector srefnode;
    // Leg tables.
    LVector2 legcells;
    BVector legflags, legkind;
    LVector lbdid;
    DPoint2Vector axibulge;
    LVector lrefnode;
    // Remap tables of the last compression.
    LVector cellremap, noderemap, sideremap, legremap;

    // Owned members.
    Finder finder{this};
    LDVector2 borderfeatures;
    BoxArrayList borderboxes;
    // The size field's indices of the feature lists it answered (meshshape),
    // keyed by each list's storage and length; a list edited in place, or one
    // whose nodes move, needs features_changed() (node compression calls it).
    std::unique_ptr<FeatureIndexCache, void (*)(FeatureIndexCache*)> feature_indices{nullptr,
                                                                                     nullptr};
    uint32_t feature_epoch = 0;
    void features_changed() { ++feature_epoch; }
    CellContext context;
    CellContextList contexts;
    SplitRecord splitrec;
    // The split stack (entries 1..split_nest_limit, made on the first push)
    // and its depth.
    std::unique_ptr<SplitStackEntry[]> splitstack;
    int32_t splitnest = 0;
    BString numfmt[3];
    LVector orderlcells, didleg;
    // The pairs of domain faces whose coincident opposite triangles the
    // three-dimensional front removed (ordered pairs, no repeats).
    LLVector facepairs;
    // The end pairs of the legs edge removal took out, in removal order.
    LVector removed_leg1, removed_leg2;
    // A cavity's outer faces (three nodes, side or boundary tag, outer
    // neighbour, mark) and legs (two nodes, leg, mark), saved before its cells
    // are replaced (SavedLinks.cpp).
    LMatrix sbdidsave, lbdidsave;

    CoreMesh();
    virtual ~CoreMesh();
    CoreMesh(const CoreMesh&) = delete;
    CoreMesh& operator=(const CoreMesh&) = delete;

    // Virtual operations, in slot order.
    virtual void mesh_summary(FILE* f, const char* title);
    // Extra report columns of derived meshes: with entity 0 the header columns
    // (the header's width so far given), else the entity's columns; each
    // returns the width it printed.  print_extra closes the whole report.
    virtual void print_extra(FILE*, const char*) {}
    virtual int print_cell_extra(FILE*, int, int) { return 0; }
    virtual int print_node_extra(FILE*, int, int) { return 0; }
    virtual void print_nodes_extra(FILE*) {}
    virtual int print_side_extra(FILE*, int, int) { return 0; }
    virtual int print_leg_extra(FILE*, int, int) { return 0; }
    virtual void more_cells(int n, int cap);
    virtual int new_cell(int region);
    virtual void delete_cell(int c);
    virtual void expunge(int c);
    virtual void copy_cell(int to, int from);
    virtual double relative_size(int c, double measure);
    virtual void more_nodes(int n, int cap);
    virtual int new_node(const DPoint3& p, int bdid);
    virtual int make_node(const DPoint3& p, double tol, int limit);
    virtual void delete_node(int n);
    virtual void copy_node(int to, int from);
    virtual void more_sides(int n, int cap);
    virtual int new_side(int c1, int c2);
    virtual void delete_side(int s);
    virtual void copy_side(int to, int from);
    virtual void more_legs(int n, int cap);
    virtual int new_leg(int c1, int c2);
    virtual void delete_leg(int l);
    virtual void copy_leg(int to, int from);
    virtual void push_cell(CellContextList&, int) {}
    virtual void push_cell_pair(CellContextList&, int, int) {}
    virtual void push_one_cell(CellContextList&, int) {}
    virtual void push_cells(CellContextList&, const LVector&) {}
    virtual void copy_to_children() {}
    virtual int side_image(int, int) { return 0; }
    // Refinement hooks around every split and merge: the computational mesh
    // carries its values, measures, history and images across; here they do
    // nothing.  1-D: the parent segment; the kept and the new half; the two
    // segments to merge; the survivor and the absorbed one.
    virtual void split_prepare1(int) {}
    virtual void split_values1(int, int) {}
    virtual void merge_prepare1(int, int) {}
    virtual void merge_values1(int, int) {}
    virtual int new_triangle(int a, int b, int c, int region);
    // 2-D: a split at a's side b (neighbour idx at its side i, less than 1 for
    // none) that made d from idx and c from a; the four cells of a merge (c2, c3
    // may be 0); the merge at a node whose survivors c1, c2 (sides r1, r2 along
    // the merged side) absorb c4, c3.  After the split of a periodic image pair,
    // fix_split_images2 links the halves and returns a badly shaped half that the
    // caller splits again (0 for none).
    virtual void fix_split2(int, int, int, int, int, int) {}
    virtual int fix_split_images2() { return 0; }
    virtual void merge_prepare2(int, int, int, int) {}
    virtual void merge_values2(int, int, int, int, int, int, int) {}
    virtual int new_tetrahedron(int a, int b, int c, int d, int region);
    // The curved-cell distortion of cell c (1 for a straight cell).
    virtual double jacobian_ratio(int) { return 1; }
    // Local leg 1..6 of tetrahedron c to split: the first longest (straight
    // length plus the bulge of curved legs), or a leg joining the preferred
    // nodes b, d that is longer than 0.8 of it; its end nodes in leg-table
    // order and its length.  0 for a dead cell or another dimension.
    virtual int longest_leg(int c, int b, int d, int& e1, int& e2, double& length);
    // 3-D: ring cell v (local slots of the kept end and the new node) split
    // into v and w at ring position k, with the selection masks of the
    // coefficients the split touched; the pairs of a merge; survivor b
    // absorbing w, pair k.  find_split_image: the image (pi, qi) of leg p-q
    // across cell c's periodic face k and the map; match_split_images links the
    // periodic faces of the newest image record with those of the older ones;
    // link_axis_images links the newest record's faces among themselves (a leg
    // on a rotation's axis split with its own image).
    virtual void fix_split3(int, int, int, int, int, int, int) {}
    virtual bool find_split_image(int, int, int, int, int&, int&, int&) { return false; }
    virtual void match_split_images() {}
    virtual void link_axis_images() {}
    virtual bool split_images_matched() { return true; }
    virtual void merge_prepare3(const LVector&, const LVector&) {}
    virtual void merge_values3(int, int, int, int) {}
    virtual bool mesh_compress(int code, bool report);
    virtual bool cell_compress(int code, bool report);
    virtual bool node_compress(int code, bool report);
    virtual bool side_compress(bool report);
    virtual bool leg_compress();
    virtual void load_cell(CellContext& cx, int c);
    virtual DPoint3& global_point(DPoint3& out, int c, CellContext& cx);
    virtual double cell_measure(int c, CellContext& cx);
    virtual void copy_core(const CoreMesh& src);
    // The topology check; with a pool its scans of a large mesh run on the
    // workers, with the serial check's verdict and report.
    virtual const char* check_mesh(const char* title, int flags, int verbosity = 0,
                                   ServiceThreadVector* pool = nullptr);
    virtual void test_interrupt() {}
    // Asks the user whether to go on (every instantiated class provides it).
    virtual void pause_quit(const char* message, int code) = 0;

    // Growth helpers.
    void grow_cells_to(int n);
    void grow_nodes_to(int n);
    // Room for at least n cells (nodes, sides) in one growth of every table,
    // the derived mesh's with them; counts unchanged.  A builder that knows its size
    // reserves it once instead of growing step by step.
    void reserve_cells(int n);
    void reserve_nodes(int n);
    void reserve_sides(int n);
    // The set-up new_cell (new_node, new_side) gives the entity it adds, for a
    // builder that raised the count in one step (more_cells(n, 0) and the like);
    // a derived mesh's own tables are the builder's.
    void init_cell(int c, int region);
    void init_node(int n, const DPoint3& p, int bdid);
    void init_side(int s, int c1, int c2);
    // Appends cells to the node-cell lists of their nodes as new_nodecell does one
    // by one (a node 0 is none), each list grown once: cells(f) calls f(c) for each
    // cell in turn.
    template <class Cells> void append_nodecells(Cells&& cells);
    // Takes the donor's cell, node and side table storage, emptied, for a rebuild of
    // about its size (nothing grows, no page is touched for the first time); the
    // donor is left without those tables.  This mesh must hold no entities yet; a
    // derived mesh adds its own tables.
    virtual void adopt_storage(CoreMesh& donor);

    // Lifecycle helpers (plain).
    void new_nodecell(int n, int c);
    void new_nodecell(int n, int k, const int* cells);
    void remove_nodecell(int n, int c);
    void remove_legcell(int l, int c);
    int last_common_cell(int a, int b) const;

    // Geometry.
    static double tetra_volume(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                               const DPoint3& p4);

    // Element choice, neighbours, sides and legs.
    void set_element(int d, int p, int g);
    void resolve_nabors1();
    int resolve_nabors2();
    void resolve_nabors3(int region);
    void naborize2(int n);
    void naborize3(int n);
    void naborize3_with(int n, LVector& work);
    void naborize_cell3(int a, LVector& work);
    void build_side_lists(bool refs);
    void build_leg_lists(bool refs);
    void infer_sbdid(int c);
    int side_edge(int a, int b) const;
    int side_face(int a, int b) const;
    void set_side_bdid(int c, int k, int id);
    void add_sidecell(int s, int c);
    void set_sidecell(int s, int a, int b);
    int fix_sidecell(int s, int a, int b);
    void add_legcell(int l, int c);
    void fix_legcell(int l, int a, int b);
    void dbfix(int c, int a, int b);
    void replace_nabor(int c, int a, int b);
    void set_nabors(int c, int n1, int n2, int n3, int n4);
    void set_cell_nabors(int c, int n1, int n2, int n3, int n4);
    int common_cells(LVector& list, int a, int b) const;
    int common_cells3(LVector& list, int a, int b, int c) const;
    // The sketch of node v's cell list (ListScan.h), 0 for no node.
    uint64_t node_sketch(int v) const {
        return v >= 1 && v <= nodecells.length() ? list_sketch(nodecells[v]) : 0;
    }
    // As above with sketch = node_sketch(b) & node_sketch(c).
    int common_cells3(LVector& list, int a, int b, int c, uint64_t sketch) const;
    int oriented_face_slot(int t, int a, int b, int d) const;
    int face_slot(int t, int a, int b, int d) const;
    // Entity masks of local side k and local leg k (one bit per local node,
    // side, leg and the cell).
    int side_mask(int k) const;
    static int leg_mask(int k);

    // Queries and local edits.
    int common_cell(int a, int b) const;
    int common_cell3(int a, int b, int c) const;
    // The place (0..2) of node n in a triangle's row, -1 when none; its
    // corners after and before n are at next_place and prev_place.
    static int triangle_place(const int32_t* r, int n) {
        return r[0] == n ? 0 : r[1] == n ? 1 : r[2] == n ? 2 : -1;
    }
    static int next_place(int k) { return k == 2 ? 0 : k + 1; }
    static int prev_place(int k) { return k == 0 ? 2 : k - 1; }
    // The corner (1..vertices) of cell c at node n, 0 when none.
    int which_node(int c, int n) const {
        if (c <= 0) return 0;
        const int32_t* r = nodix.row(c);
        for (int k = 0; k < vertices; k++)
            if (r[k] == n) return k + 1;
        return 0;
    }
    int which_nabor(int c, int m) const;
    int which_leg(int c, int l) const;
    int side_slot(int c, int a, int b) const;
    int oriented_side_slot(int c, int a, int b) const;
    int side_of_node_pair(int c, int a, int b) const;
    int side_at_points(int c, const DPoint3& P, const DPoint3& Q, double t) const;
    void cell_side_nodes(int c, int k, int& a, int& b) const;
    void side_nodes(LVector& list, int c, int k) const;
    void face_nodes(int c, int k, int& a, int& b, int& d) const;
    void cell_leg_nodes(int c, int k, int& a, int& b) const;
    void face_legs(int c, int k, int& l1, int& l2, int& l3) const;
    void side_legs(LVector& list, int c, int k) const;
    int cell_side_bdid(int c, int k) const;
    int side_end_nodes(int s, int& a, int& b) const;
    int side_owner_nodes(int s, int& a, int& b) const;
    int leg_end_nodes(int l, int& a, int& b) const;
    void copy_nodecells(LVector& list, int n) const;
    // The nodes of n's cells besides n, each once, in the order met.  With
    // `met` (a table by node, grown here) a node is known as met when its
    // entry is n: one table serves a scan that asks each node at most once.
    void node_neighbours(LVector& list, int n, std::vector<int32_t>* met = nullptr) const;
    void node_sides(LVector& list, int n, const LVector* nbrs) const;
    int order_nodecells(int n);
    void rotate_nodecells(int n, const LVector& values);
    bool split_fan(int n, const LVector& values);
    bool chain_nodes(LVector& list, int second) const;
    int next_edge_side(int n, int e, int s0) const;
    int nodes_face(const LVector& list) const;
    // The domain face shared by every listed node (all on the boundary; a face
    // node on it, an edge or joint node with it among its faces); 0 when none.
    int common_face_of_nodes(const LVector& list) const;
    int side_face3(int a, int b, int d, int c) const;
    int replace_node(int c, int a, int b);
    int replace_leg(int c, int a, int b);
    void patch_nodecell(int n, int a, int b);
    void set_cell_nodes(int c, int a, int b);
    void set_cell_nodes(int c, int a, int b, int d);
    void set_cell_nodes(int c, int a, int b, int d, int e);
    int new_segment(int a, int b, int region);
    int make_joint_node(const DPoint3& p, int bdid, const DPoint3& tol, int limit);
    int make_edge_node(const DPoint3& p, int bdid, const DPoint3& tol, int limit);
    int make_face_node(const DPoint3& p, int bdid, const DPoint3& tol, int limit);
    void set_image_pair(int a, int b);
    bool are_images(int a, int b) const;
    void mesh_bounds();
    int merge_nodes(int a, int b, LVector& cells, LVector& common);
    void swap_side2(int a, int b, int c, int d);
    void merge_pair2(int p);
    static bool cut_test(const DPoint3& P1, const DPoint3& P2, const DPoint3& P3, const DPoint3& P4,
                         const double* plane, double t);

    // Saved links of a cavity: both tables emptied with room for a cavity of
    // the given cell count; a face row by its triple in any rotation of the
    // saved order, a leg row by its pair in either order (0: none); rows
    // appended unless present (then 0); one outer face of a cell (and its legs
    // while the mesh keeps legs); the sides, neighbours, legs and marks of new
    // cells restored from the rows; the faces of cavity cells whose neighbour
    // lies outside the list saved with their tags; tags and outer neighbours
    // of new cells restored; the new cells' open faces paired among them; the
    // entities numbered above the counts deleted.
    void reserve_saved_links(int cells);
    int find_saved_side(int a, int b, int c) const;
    int find_saved_leg(int a, int b) const;
    int save_side_bdid(int a, int b, int c, int side, int neighbour, int mark);
    int save_leg_bdid(int a, int b, int leg, int mark);
    void register_face(int t, int k);
    const LVector& restore_saved_links(const LVector& cells, LVector* marks);
    void save_cavity_faces(const LVector& cells);
    void restore_cavity_faces(const LVector& cells);
    void pair_faces3(const LVector& cells);
    void prune_mesh(int cells, int sides, int legs);

    // Consistency check and traps.
    const char* traparea(const LVector& cells, const char* text);
    const char* trapdupnode(int a, int b);
    const char* trapdupnodecell(int n, int c, const char* text);
    const char* trapnodecell(int n, int c, const char* text);
    const char* trapnodix(int c, int n, bool dead, const char* text);
    const char* trapnabor(int a, int b, const char* text);
    const char* trap_tangled(const char* text, const DPoint3& p);

    // The owning thread's log (standard error without one).
    FILE* log_file() const;

    // The mesh report: the node and cell tables of a region (0 all), the side
    // and leg tables and the derived mesh's closing block.  Headers return
    // their width; dead entities are listed and recounted.
    void print_mesh(FILE* f, const char* title, int region = 0);
    void print_cells(FILE* f, int region);
    // One cell line (the number as given, its magnitude printed); its measure.
    double print_cell(FILE* f, int c, int thread = -1);
    int print_cell_header(FILE* f);
    void print_nodes(FILE* f, int region);
    void print_node(FILE* f, int n);
    int print_node_header(FILE* f);
    void print_node_list(FILE* f, std::initializer_list<int> nodes);
    int print_side_header(FILE* f);
    void print_side(FILE* f, int s);
    void print_sides(FILE* f);
    int print_leg_header(FILE* f);
    // One leg line, its nodes as cell c (0: the leg's first cell) holds them.
    void print_leg(FILE* f, int l, int c = 0);
    void print_legs(FILE* f);
    void print_cell_links(FILE* f, int c);
    // The cells, their neighbours, nodes, sides and legs, each once.
    void print_cell_set(FILE* f, const LVector& cells);
    // The mesh outline drawn behind line and time plots: one dimension its cells
    // in the padded bounds; two dimensions the sides on the boundary or between
    // regions (curved sides through their midpoints); three dimensions the box of
    // the bounds widened by the mesh's own, seen from the view point, with its axes.
    void draw_outline(Drawing& d, Bounds& bounds, ViewPoint& view, const char* x_title,
                      const char* y_title, const char* z_title);
    // Pictures of a two-dimensional mesh (MeshPictures.cpp): every live cell, or
    // the cells of one region in that region's box, filled in the level colour
    // of its number in colours (of the largest number's count) with its sides
    // stroked, or drawn as its sides in those colours (each interior side once
    // for the whole mesh).  Nothing without positions.  A filled cell of region
    // 0 raises "ZERO REGION".
    void show_mesh(Drawing& d, const DRect2& window, const char* x_title, const char* y_title,
                   const LVector& colours, bool fill);
    void show_region_mesh(Drawing& d, int region, const DRect2& box, const DPoint3Vector& positions,
                          const char* x_title, const char* y_title, const LVector& colours,
                          bool fill);
    void draw_mesh(Drawing& d, const DPoint3Vector& positions, const LVector& colours, int region,
                   bool fill, int colour_count);

    // --- Services of the rooms above (see meshtools/README.md, meshshape/README.md) ---
    // Point location: walk through neighbours from a start cell (positive:
    // found), ring search around a cell, in-cell tests by element kind.
    int walk_to_point(const DPoint3& p, int start, CellPoint& pt, double x);
    int ring_search(const DPoint3& p, int start, CellPoint& pt, double x);
    double min_local_in_cell(int c, CellPoint& pt);
    double in_line2(int c, const DPoint3& p, CellPoint& pt) const;
    double local_coords2(int c, const DPoint3& p, CellPoint& pt) const;
    double local_coords3(int c, const DPoint3& p, CellPoint& pt) const;
    bool cell_in_region(int c, int r) const;
    static double min_face_volume(const Plane3 planes[4], const DPoint3& p);
    // Node relaxation of a triangle mesh (region filter f, 0 for all; node
    // scales or none), and the choice of relaxation or smoothing by method.
    void relax2(double tolerance, int filter, const DVector* scales);
    void do_relax2(double tolerance, int method, const DVector* scales, const TreeVector* surfaces,
                   const TreeVector* gradients, Evaluator* e, const LVector* aligned);
    // Smoothing and stretching; the side scan.
    void relax_mesh(double tolerance, const DVector* scales, const TreeVector* surfaces,
                    const TreeVector* gradients, Evaluator* e);
    double ortho2(DPoint3& sum, const DPoint3& p, const DPoint3& q, double s, const Tree* F,
                  const Tree* G, Evaluator* e);
    void stretch_mesh(double tolerance, const DVector* scales, const TreeVector* surfaces,
                      const TreeVector* gradients, Evaluator* e, const LVector* aligned);
    void stretch_mesh3(double tolerance, int region, const DVector* scales);
    int scan_legs2(const LVector* aligned);
    double tet_cell_volume(int c) const;
    double tet_volume(int a, int b, int c, int d) const;
    // The size field.
    double bspace_feature(const DPoint3& p, const LDVector& features, const NVector* controls,
                          Evaluator* e, double* nearest = nullptr);
    double boxed_bspace_feature(const DPoint3& p, const LDVector& features, BoxArray& boxes,
                                const NVector* controls, Evaluator* e);
    double border_feature(int n, Evaluator* e);
    double build_border_boxes(int region);

    bool is_live_cell(int c) const { return c >= 1 && c <= ncells && (cellflags.elem[c] & 1); }
    bool is_live_node(int n) const { return n >= 1 && n <= nnodes && (nodeflags.elem[n] & 1); }

protected:
    double print_cell_line(FILE* f, int c, CellContext& cx);
    // x in the report's number buffer k.
    const char* num(int k, double x);
    // The owning problem's cycle number (0 without a problem).
    int report_cycle() const;
    int trap_node_cell(const char* message, int n, int c, const char* text);
    const char* trap_listed(const char* format, int n, int c, const char* text);
    // "%d <what>!" with the count of the listed cells or legs, and their reports.
    const char* link_trap(const LVector& bad, const char* what, bool legs);
    // 1e-6 of the diagonal of the live nodes' bounds (recomputed).
    double duplicate_tolerance();
    [[noreturn]] void bad_nodecell(int n, int c);
    void set_lengths_cells(int n);
    void set_lengths_nodes(int n);
    void set_lengths_sides(int n);
    void set_lengths_legs(int n);
    void name_tables();
};

template <class Cells> void CoreMesh::append_nodecells(Cells&& cells) {
    // Each node of cell c once (a repeated node is one entry, as new_nodecell keeps it).
    auto nodes_of = [&](int c, auto&& f) {
        const int32_t* nd = nodix.row(c);
        for (int v = 0; v < vertices; v++) {
            bool again = false;
            for (int u = 0; u < v && !again; u++)
                again = nd[u] == nd[v];
            if (!again && nd[v] != 0) f(nd[v]);
        }
    };
    // The lists gathered flat by node, then copied: start[n] is where node n's entries
    // begin (counted first, one past node n's place).
    std::vector<int32_t> start(size_t(nnodes) + 2, 0);
    cells([&](int c) {
        nodes_of(c, [&](int n) {
            if (n < 1 || n > nnodes) bad_nodecell(n, c);
            start[size_t(n) + 1]++;
        });
    });
    // Lists that hold cells already, or grow past the crowd limit, go one by one (a
    // cell listed before stays once; the crowded node is the last one pushed past it).
    bool flat = true;
    for (int n = 1; n <= nnodes && flat; n++)
        flat = start[size_t(n) + 1] == 0 ||
               (nodecells.rows[n].length() == 0 && start[size_t(n) + 1] <= crowdlimit);
    if (!flat) {
        cells([&](int c) { nodes_of(c, [&](int n) { new_nodecell(n, c); }); });
        return;
    }
    for (int n = 1; n <= nnodes; n++)
        start[size_t(n) + 1] += start[size_t(n)];
    std::unique_ptr<int32_t[]> entries(new int32_t[size_t(start[size_t(nnodes) + 1]) + 1]);
    cells([&](int c) { nodes_of(c, [&](int n) { entries[size_t(start[size_t(n)]++)] = c; }); });
    // start[n] now ends node n's entries.
    for (int n = 1; n <= nnodes; n++) {
        const int32_t begin = start[size_t(n) - 1], k = start[size_t(n)] - begin;
        if (k == 0) continue;
        LVector& row = nodecells.rows[n];
        row.name = "nodecells";
        row.resize(0, std::max(k, row.capacity()));
        std::memcpy(row.elem + 1, &entries[size_t(begin)], size_t(k) * sizeof(int32_t));
        row.len = k;
    }
}

// Boundary bits of a cell recomputed after a split or merge (refinement's
// primitives; the side and leg builds use them too).
namespace CoreRefine {
// A tetrahedron's legs and faces take the kind and boundary id of the domain
// edge or face under them, with their warp bits; then the cell's boundary and
// curved bits.  Nothing without a domain or for a dead cell.
void fix_bflag3(CoreMesh& m, int c);
// A triangle's boundary and curved bits from its sides of kind 2.
void fix_bflag2(CoreMesh& m, int c);
} // namespace CoreRefine
