// The computational mesh: the mesh topology plus the global numbering of the
// unknown coefficients and their values, side images, boundary lists and the
// per-cell data of refinement.  Entity operations keep the coefficient tables
// current; compression renumbers them.
#pragma once

#include <functional>
#include <vector>

#include "containers/DVectorV.h"
#include "containers/IVector.h"
#include "containers/BitVector.h"
#include "containers/BStringVector.h"
#include "linalg/DMatrix.h"
#include "domain/Periodic.h"
#include "math/TetraShape.h"
#include "math/TriShape.h"
#include "mesh/CoreMesh.h"

class CompMesh : public CoreMesh {
public:
    uint8_t debug_compmesh = 0, debug_refinement = 0, debug_coefficients = 0;
    int32_t trackcell = 0; // SELECT TRACKCELL
    LVector2 nodecoflist;
    DPoint3Vector nodevel;
    // The nodes' reference positions: where they stood when the mesh first moved
    // (a moving mesh; empty while it has not moved).  A node made by a split takes the
    // midpoint of its side's ends.
    DPoint3Vector refpos;
    LVector2 cellcoflist;
    DVector measure;
    LVector2 sidecoflist;
    LVector sideimage;
    LVector2 legcoflist;
    int32_t meshdof = 0, cofcap = 0, cofstep = 16384;
    DVectorV ucoflist; // the problem's value vectors, not owned
    IVector ucofflags;
    LVector ucofindex;
    BVector ucofnum;
    // The links of the unknowns (one per variable, or per variable and time
    // level): each link's variable and name, and each variable's first link.
    LVector varno, firstu;
    BStringVector ucofid;
    LVector2 jnodelist, enodelist, fnodelist, esidelist, fsidelist, fleglist;
    // A surface mesh of an extrusion: the node of the three-dimensional mesh
    // that each of its nodes became.
    LVector nodeassign;
    uint8_t reconnect = 0;
    // Reconnection data (kept while reconnect is on): triangle shapes now and
    // one step ahead and reference areas (2-D), the marks of the entities to
    // evaluate again and of those changed in a pass (links: sides in 2-D, legs
    // in 3-D), and the candidate lists (score, tag, entity; the order list
    // indexes them by ascending score).
    TriShapeArray circles, xcircles;
    DVector refarea;
    CellArray spheres; // the tetrahedra's shapes (3-D)
    BitVector revalcells, revalnodes, revallinks, relinkedcells, relinkednodes, relinkedlegs;
    DVector rscores;
    LVector rtags, rentities, rorder;
    // The regions' reconnection switches (split, swap, insert, purge, recenter),
    // indexed by region; "anyreconnect" below is their union.
    BVector splitlegs, swaplegs, insertnodes, purgenodes, recenternodes;
    // Installed with reconnection by its room (engine/reconnect): recomputes
    // one cell's shape data and its nodes' scales after a split or merge.
    // While it is empty, splits and merges of a reconnected mesh refuse.
    std::function<void(int cell)> reconnect_data;
    uint8_t coefficients_built = 0;
    // The DEFAULTORDER preference, set by the owner.
    int32_t default_order = 3;
    // Work tables of value transfer.
    DMatrix vslices;
    LVector xmap, cofselect;
    // Refinement: the split-history switch (entries are pushed on "splitnode"
    // only while it is on), the factor a split multiplies both halves' measure
    // by, the regions whose cells are never merged (any reconnection switch
    // on), and the cells, masks and measures of one transfer.
    uint8_t split_history = 0;
    double child_factor = 0.25;
    BVector anyreconnect;
    LVector klist, flist;
    DVector alist;
    // The contact split (engine/meshgen): the pending cuts (cell, its local
    // neighbour slot, the old and the new node), consumed from the end, and the
    // duplicated nodes.
    LVector cutcells, cutold, cutnew;
    BVector cutslots;
    LVector dupold, dupnew;

    // The owning problem's pause-or-quit question and stop-request poll.
    std::function<void(const char* message, int code)> problem_pause_quit;
    std::function<void()> problem_test_interrupt;

    CompMesh(void* problem, bool keep_scales, bool keep_side_images, bool compress_history = false);
    ~CompMesh() override;

    void more_cells(int n, int cap) override;
    int new_cell(int region) override;
    void delete_cell(int c) override;
    void copy_cell(int to, int from) override;
    void more_nodes(int n, int cap) override;
    int new_node(const DPoint3& p, int bdid) override;
    void delete_node(int n) override;
    void copy_node(int to, int from) override;
    void more_sides(int n, int cap) override;
    int new_side(int c1, int c2) override;
    void delete_side(int s) override;
    void copy_side(int to, int from) override;
    void more_legs(int n, int cap) override;
    int new_leg(int c1, int c2) override;
    void delete_leg(int l) override;
    void copy_leg(int to, int from) override;
    void push_cell(CellContextList& stack, int c) override;
    void push_cell_pair(CellContextList& stack, int a, int b) override;
    void push_one_cell(CellContextList& stack, int c) override;
    void push_cells(CellContextList& stack, const LVector& cells) override;
    bool mesh_compress(int code, bool report) override;
    bool cell_compress(int code, bool report) override;
    bool node_compress(int code, bool report) override;
    bool side_compress(bool report) override;
    bool leg_compress() override;
    void load_cell(CellContext& cx, int c) override;
    const char* check_mesh(const char* title, int flags, int verbosity = 0,
                           ServiceThreadVector* pool = nullptr) override;
    void test_interrupt() override;
    void pause_quit(const char* message, int code) override;
    int side_image(int c, int k) override;
    // For a cell c whose neighbour across slot k is an image cell (-m): m's
    // slot facing c, found through the neighbours or the side image table; 0
    // when there is none.
    int image_slot(int c, int k) const;

    // Report columns and the closing block: the domain and the edge node lists.
    void print_extra(FILE* f, const char* title) override;
    int print_cell_extra(FILE* f, int c, int width) override;
    int print_node_extra(FILE* f, int n, int width) override;
    void print_nodes_extra(FILE* f) override;
    int print_side_extra(FILE* f, int s, int width) override;
    int print_leg_extra(FILE* f, int l, int width) override;
    // One edge's node list under the caption.
    void print_edgenodes(FILE* f, int e, const char* caption);

    // Boundary entity lists: one node per live joint (each a fixed point);
    // the joint rows and the edge node paths rebuilt from the mesh; the sides
    // along each edge row (0: every edge).  A path that cannot be chained, and
    // a pair of consecutive edge nodes on no side, are internal errors.
    void assign_joint_nodes();
    void build_jnodelist();
    void build_enodelist();
    void one_enodelist(int e);
    void build_esidelist(int e);
    // A row of an edge node list sorted along its edge (by the distance from the
    // start joint, the angle about the axis for an arc in space); every edge's
    // row of a list.
    void order_bnodes(int e, LVector& row) const;
    void order_bnodes(LVector2& lists) const;
    // The face lists of a three-dimensional mesh: the nodes of each face (its
    // border edges' nodes, then its interior nodes), the legs on each face.
    void build_fnodelist();
    void build_fleglist();
    // Takes the node off the domain's fixed-point list.
    void drop_fixed_point(int node);

    // Periodic and contact images.  keep_side_images: the side image table
    // kept and covering every side (new entries 0).  image_match: T_m(p) within ten geometric
    // tolerances of q; map 0 (contact) p within one of q.
    void keep_side_images();
    bool image_match(const DPoint3& p, const DPoint3& q, int m) const;
    // The first broken image link; none when every link is mutual.
    const char* check_periodics();
    // The coefficient pairs of side a and its image b (T_m carries b onto a).
    void find_images(PairList& pairs, int a, int b, int m);
    // Three dimensions: whether map m carries side a's face onto side b's (the
    // three node pairings tried in turn, within the map's tolerance); in link
    // mode the cells across then name each other negated, the sides are each
    // other's image and the legs' reference nodes correspond (legs marked in
    // done once set); in check mode only the links already there count.
    bool match_3d_images(int a, int b, int m, bool link, std::vector<uint8_t>* done);
    // The link of side s to its image t checked through the face under it.
    bool match_3d_side(int s, int t);
    // Per domain face the sides on it, ascending.
    void build_fsidelist();
    // The first cell of side s, its slot there, the face's nodes and the legs
    // opposite them.
    void face_of_side(int s, int& cell, int& slot, int nodes[3], int legs[3]) const;

    // The split and merge hooks that refinement (engine/refine) calls: values
    // through interpolate_split, measures, split history and the periodic image
    // links of the halves (CompMeshSplits.cpp).
    void split_prepare1(int c) override;
    void split_values1(int c, int d) override;
    void merge_prepare1(int a, int b) override;
    void merge_values1(int l, int r) override;
    void fix_split2(int a, int b, int idx, int i, int d, int c) override;
    int fix_split_images2() override;
    void merge_prepare2(int c1, int c2, int c3, int c4) override;
    void merge_values2(int n, int c1, int r1, int c2, int r2, int c3, int c4) override;
    void fix_split3(int v, int kept, int node, int vmask, int w, int wmask, int k) override;
    bool find_split_image(int p, int q, int c, int k, int& pi, int& qi, int& map) override;
    void match_split_images() override;
    void link_axis_images() override;
    // Links the periodic face of side s with its image among the faces of
    // cells; false when none matches under any map.
    bool link_image_face(int s, const int* cells, int count);
    // Whether the periodic faces in the image records are all mutually linked;
    // whether cell c's face k is (a live image cell, mutual, coincident).
    bool split_images_matched() override;
    bool image_face_linked(int c, int k);
    void merge_prepare3(const LVector& survivors, const LVector& partners) override;
    void merge_values3(int b, int mask, int w, int k) override;
    // Starts the reference positions at the current ones (once, when the mesh first
    // moves); the reference position of node n (its position while there is none).
    void keep_reference_positions();
    const DPoint3& reference_position(int n) const {
        return n >= 1 && n <= refpos.length() ? refpos.elem[n] : pos.elem[n];
    }
    // Raises the not-available error of a split or merge while reconnection is
    // on without its services installed.
    void refuse_reconnect(const char* operation) const;
    // "%s %d References DEAD Cell %d" with the caller's caption and entity,
    // logged with its traceback and raised.
    [[noreturn]] void dead_cell_error(const char* caption, int entity, int cell) const;
    // The reconnection data of the listed cells, when reconnection is on and
    // the problem has values.
    void refresh_reconnect_data(std::initializer_list<int> cells);
    // The merged cell's measure, history and bit: c absorbs d.
    void absorb(int c, int d);
    // The reference position of node n split from the side from p to q: their
    // midpoint (nothing while the mesh keeps none).
    void reference_midpoint(int n, int p, int q);

    int new_coeff(int kind, int j, int entity);
    // Coefficient g (1..meshdof, its tables sized) as coefficient j of the entity
    // of the given kind: its kind bits and owner, as new_coeff sets them.
    void set_coeff_owner(int g, int kind, int j, int entity);
    void copy_mesh(const CompMesh& src, int level);
    void clear_boundary_lists();

    // Unknown coefficients.
    void set_basis(int d, int p, int g);
    void build_coefficients();
    int select_local_coefs(LVector& list, int mask, int level) const;
    // The global coefficients of cell c's basis functions, in the basis order
    // (what load_cell puts into the context's "ecofix").
    void cell_coefficients(LVector& list, int c) const;
    const LocalCoords& coef_shape(int i, int c, const BasisKind* kind, int* alternate) const;
    void side_coefficients(LVector& list, int c, int k) const;
    void leg_coefficients(LVector& list, int c, int k) const;
    int count_refine_cells(double split, double merge, const DVector& errors) const;
    // Loads the cell k (0: n's cell of the highest region, the first such) into
    // the point's context and places the point at n's vertex; the cell, 0 when
    // n has no cells.
    int load_node_context(CellPoint& pt, int n, int k);

    // Cell quality of tetrahedra (CellQuality.cpp): minus the Jacobian of the
    // curved map at vertex k (0: the straight cell); the ratio of the straight
    // Jacobian to the least nodal one (100 when the map folds); the largest
    // ratio over a list (whether it held a curved cell); over the cells of leg
    // L at the slots of its ends a and b.
    double nodal_jacobian(int c, int k) const;
    double jacobian_ratio(int c) override;
    bool max_jacobian_ratio(const LVector& cells, double& ratio);
    double leg_jacobian_ratio(int a, int b, int L);
    // q merged into p, the boundary end kept; 0 (nothing done) when both lie on
    // the boundary.
    int collapse_leg(int p, int q, LVector& cells, LVector& common);
    [[noreturn]] void dead_cell_error(const char* text, int index, int cell);
    // Repairs by edge removal (room refine): flat tetrahedra of a region (0:
    // all), and legs longer than factor x in node scales at the interior nodes
    // whose boundary id is the selector (0: every interior node); the repairs.
    int scan_flat_cells(int region);
    int scan_legs_3d(double x, int selector);
    // Collapsed cells (measure 0 or less) lose their short leg.
    void merge_check();

    // The reconnection data of triangle c (room reconnect): its shapes now
    // and one step ahead, its nodes' scales and its reference area; e
    // evaluates expression mesh controls.
    void triangle_reconnect_data(int c, Evaluator* e);

    // Node relaxation of a tetrahedral mesh (room meshtools): interior nodes of
    // region filter f (0: all) with the node scales times the weight; method 6
    // of the three-dimensional hooks runs it.
    void relax3(double tolerance, int filter, double weight);
    void do_relax3(double tolerance, int method, int filter, double weight);

    // Basis conversion and value transfer.
    void convert_coefficients(const BasisKind& old_kind, const BasisKind& new_kind);
    void convert_to_power_basis(CellContext& cx, DVectorV& result, const DVectorV& values,
                                int material);
    uint8_t interpolate_split(const LVector& cells, const LVector& masks, DVector& measures,
                              CellContextList& old, int start);
    // The same over the old contexts first..last; a point farther outside all of
    // them than report (in local coordinates) is logged and clears the result.
    // Every point takes its values from the old cell that contains it or, when
    // none does, the one nearest in local coordinates.
    // With a shift, the points are looked up in the old cells less its offset,
    // and each value row whose axis (1 to 3) is set takes that component of the
    // offset: a cell carried across a periodic translation, its coordinate rows
    // with it.
    struct ValueShift {
        DPoint3 offset = {0, 0, 0};
        const std::vector<int8_t>* axis = nullptr; // per value row, 0: unshifted
    };
    uint8_t transfer_values(const LVector& cells, const LVector& masks, DVector& measures,
                            CellContextList& old, int first, int last, double report,
                            const ValueShift* shift = nullptr);

private:
    // The coefficient lists of an entity kind (1 node, 2 side, 3 leg, 4 cell).
    LVector2& coef_lists(int kind);
    int entity_count(int kind) const;
    int entity_cap(int kind) const;
    bool entity_live(int kind, int e) const;
    void size_coef_lists(LVector2& lists, int n, int cap);
    // The kind's lists recreated: per vectors sized to the entity table, zeroed.
    LVector2& reset_coef_lists(int kind, int per);
    void add_entity_coefs(int kind, int e);
    void kill_entity_coefs(int kind, int e);
    void move_entity_coefs(int kind, int to, int from);
    void renumber_lists_after_compress();
    // Lengths of the reconnection data of cells, nodes and links (sides in
    // 2-D, legs in 3-D).
    void size_reconnect_cells(int cap);
    void size_reconnect_nodes(int cap);
    void size_reconnect_links(int n, int cap);
    const char* coefficient_report(const char* text);
};
