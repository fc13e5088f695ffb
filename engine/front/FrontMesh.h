// The working mesh of the advancing-front generators: a core mesh whose cells
// are the still open pieces of the front (directed segments in two
// dimensions, triangles whose normals face the unfilled side in three), each
// front node standing for one node of the target mesh (its parent).  The
// generator makes the real cells in the target mesh and keeps the front
// bounding what is left to fill.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "containers/BVector.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LDVector.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "math/Geometry.h"
#include "mesh/BoxArray.h"
#include "mesh/CoreMesh.h"
#include "meshshape/FeatureIndex.h"

class CompMesh;
class Domain;
class Evaluator;
class FrontSearch;
class NVector;

// A pair of front triangles on one edge (the hinge) folding toward each
// other; its tetrahedron is (first apex, first hinge, second hinge, second
// apex) through the parents.
struct Taco {
    double angle = 0;
    int32_t apex1 = 0, hinge1 = 0, hinge2 = 0, apex2 = 0;
    int32_t cell1 = 0, cell2 = 0; // (apex1, hinge1, hinge2) and (hinge2, hinge1, apex2)
    uint8_t side1 = 0, side2 = 0; // the side of each cell facing the other
};

class FrontMesh : public CoreMesh {
public:
    // The target mesh and the generator's domain; not owned.
    CompMesh* target = nullptr;
    Domain* front_domain = nullptr;
    int32_t region_number = 0;
    double acceptance_factor = 0.5;
    double step_factor = 1;
    double max_taco_angle = 1.75, min_taco_angle = 0;
    // The first and the last sheet face of a layer region, and two nodes that
    // must never be the apexes of one taco (0, 0: none).
    int32_t sheet_face[2] = {0, 0};
    int32_t excluded_apex[2] = {0, 0};
    uint8_t node_boxes = 0, reject_facelink = 1;
    uint8_t front_debug = 0;
    // The DEBUG item LINKCHECK of the problem.
    uint8_t link_checks = 0;
    // The indexes of the three-dimensional front (the taco and advance queues,
    // the node lookups of the shell, the parents' table, the cell bins of the
    // crossing-edge search): they change the speed, never the mesh; off, every
    // pick and lookup scans the whole front as the plain loops do.
    bool use_index = true;
    // The target node each front node stands for.
    LVector parent;
    BString caption;
    // Told of every segment whose end remove() moves.
    std::function<void(int segment)> segment_changed;

    // Three-dimensional front: per node the advance direction, trial position,
    // solid angle of the unfilled side (a fraction of the sphere), step length,
    // ring (in order around the node) and the sweep's linkable mark.
    DPoint3Vector protodir, protopos;
    DVector solidang, protoscale;
    LVector2 nearset;
    // Per node the longest edge to its ring as the ring was last built (a bound
    // that lets the proximity tests pass over nodes whose edges cannot reach).
    std::vector<double> ring_reach;
    BVector linkable;
    // Per cell its plane, the domain face it came from (0 once handed to a
    // target cell), and per side the taco angle and flag (index 3 c + k - 1).
    std::vector<TrianglePlane> cellplane;
    LVector cellface;
    std::vector<double> tacoangle;
    std::vector<uint8_t> tacoflag;
    // (node, cell) pairs reported by link_check.
    std::set<std::pair<int, int>> linkreported;
    BoxArray nodeboxes;
    std::vector<BoxIndex> nodeboxindex;
    LVector renodes;
    LVector hitcells;
    DVector hitdist;
    // Per ring position (1-based) the unit direction from the node, for vertex_data.
    std::vector<DPoint3> ring_dirs;

    // The problem's EXCLUDERANGE, REJECT_FACELINK and FRONTMESH debug level
    // (their run defaults without a problem).
    FrontMesh(void* problem, bool node_boxes, bool reject_facelink, double max_taco,
              double min_taco);
    ~FrontMesh() override;

    void more_nodes(int n, int cap) override;
    int new_node(const DPoint3& p, int bdid) override;
    int new_cell(int region) override;
    void copy_node(int to, int from) override;
    int print_node_extra(FILE* f, int n, int width) override;
    void test_interrupt() override;
    void pause_quit(const char* message, int code) override;

    // The per-node tables sized to the node count (their capacity the node
    // table's); the per-cell tables to the cell count.
    void node_resize();
    void cell_resize();
    // Nodes, then cells compressed; whether anything was removed.
    bool front_compress2();
    // Segment c (p to q) removed with its first node p: the segment before
    // it runs on to q.
    void remove(int c);
    // The named nodes (0 or dead: skipped) cleaned of zero-length segments
    // and of places where the front doubles back on itself.
    void null_check(int a, int b, int c, int d, int e, int f);

    // The segments entering and leaving front node n (0 when absent).
    int incoming(int n) const;
    int outgoing(int n) const;

    // --- Three-dimensional front (FrontMesh3d.cpp) ---

    // The size field of the region: the target mesh's size from the region's
    // border-scale list (and its border boxes when the nodes are boxed), its
    // mesh controls and the evaluator.
    void set_size_source(const LDVector* features, BoxArray* boxes, const NVector* controls,
                         Evaluator* e);
    double local_size(const DPoint3& p);
    // As local_size, the boxed field asked through the walk's box cache.
    double local_size(const DPoint3& p, size_field::BoxedWalk& walk);
    // Nodes and cells compressed with every per-node and per-cell table;
    // whether anything was removed.
    bool front_compress3();
    // nodeboxes over the box (the reach given), every node in it.
    void build_boxes(const DPoint3& lo, const DPoint3& hi, double size, int reach);
    // A new front node into its box.
    void box_node(int n);
    void face_data(int c);
    void nodal_face_data(int n);
    // The node's cells ordered around it and its ring rebuilt.
    void rebuild_vertex(int n);
    // The ring of n from its cell list: in order around the node when the
    // cells are ordered, else every node joined to it once.
    void node_ring(LVector& ring, int n);
    // Removes pairs of coincident opposite triangles at n; their faces (from
    // the table) enter the facing pairs.  Whether any pair was removed.
    bool check_facing_cells(int n, const LVector& faces);
    void merge_parents();
    // Renames old to new across the cells reached from c through neighbours
    // holding old; the corners met go to renodes.
    void propagate_renode(int c, int old_node, int new_node);

    // Advance (FrontAdvance.cpp).
    void vertex_data(int n);
    double integrate_scale(DPoint3& end, const DPoint3& start, const DPoint3& dir, double size);
    void find_hits(int n);
    void find_hits_k(int c, double length, const DPoint3& dir);
    double hit_cell(int c, const DPoint3& origin, const DPoint3& dir, double limit, double tol);
    bool cut_cellp(int a, int b, const DPoint3& p);
    bool cut_cell(int a, int b, int c);
    // Rings only: the caller takes the moved node and its ring out of its sweep
    // and rebuilds every node's data before the next, so only their rings are
    // rebuilt here (no direction, step or solid angle).
    int advance3d(int n, bool tunnel, bool rings_only = false);
    int advance_tunnel(int n);
    void link_check(const char* label, int node);

    // Tacos (FrontTacos.cpp).  The angles and flags of cell c's sides; with
    // later, in a pass over the cells in order, a side is left to its
    // neighbour when that neighbour's pass writes it again.
    void rebuild_tacos(int c, bool later = false);
    void build_tacos();
    bool pick_taco(Taco& t);
    Taco create_taco(int apex1, int hinge1, int hinge2, int apex2);
    int do_tacos(bool split);
    int link_taco(Taco& t, bool split);
    bool valid_taco(const Taco& t);
    bool pinchout(Taco& t);
    int simple_taco(int apex1, int hinge1, int hinge2, int apex2);

    // Chopping, sheet links and chains (FrontChop.cpp).
    int chopup();
    bool chop_taco(const Taco& t);
    int split_crossing_edge(const Taco& t);
    int sheet_links();
    int sheet_link(int b, int rb, int r, int rr);
    int build_chains(LVector2& nodechain, LVector2& cellchain);

    // The problem's stop request (0 without a problem).
    int stop_code() const;

    double& taco_angle(int c, int k) { return tacoangle[size_t(3 * c + k - 1)]; }
    uint8_t& taco_flag(int c, int k) { return tacoflag[size_t(3 * c + k - 1)]; }
    bool in_ring(int n, int m) const { return nearset[n].find(m) != 0; }

    // A candidate triangle of the piercing tests: its plane, centroid and
    // reach, the parents whose edges do not count, the test's tolerance and
    // whether an edge must straddle the plane strictly (cut_cellp) or may
    // meet it a tenth beyond its ends (cut_cell).
    struct Pierce {
        TrianglePlane tp;
        DPoint3 a, b, c, m;
        double R2 = 0, R = 0, tol = 0;
        int parents[3] = {0, 0, 0};
        int count = 0;
        bool straddle = true;
        Pierce(FrontMesh& f, const DPoint3& A, const DPoint3& B, const DPoint3& C,
               std::initializer_list<int> nodes, double tolerance, bool strict);
        bool excludes(int p) const {
            for (int i = 0; i < count; i++)
                if (parents[i] == p) return true;
            return false;
        }
        // Whether an edge of a node at U, none longer than reach, can meet the
        // triangle's centroid ball (cut_cell also takes points up to a tenth
        // of the edge beyond its ends).
        bool node_may_cut(const DPoint3& U, double reach) const {
            const double r = (R + (straddle ? 1.0 : 1.1) * reach) * (1 + 1e-9);
            const double x = U.x - m.x, y = U.y - m.y, z = U.z - m.z;
            return x * x + y * y + z * z < r * r;
        }
        bool cuts(const DPoint3& U, double du, const DPoint3& W) const {
            const double dw = tp.plane.distance(W);
            double q;
            if (straddle) {
                if (!(du * dw < 0)) return false;
                q = std::fabs(dw) / (std::fabs(du) + std::fabs(dw));
            } else if (du == dw) {
                if (du != 0) return false;
                q = 0.5;
            } else {
                q = -dw / (du - dw);
                if (!(q > -0.1 && q < 1.1)) return false;
            }
            const DPoint3 X = {q * U.x + (1 - q) * W.x, q * U.y + (1 - q) * W.y,
                               q * U.z + (1 - q) * W.z};
            const double x = X.x - m.x, y = X.y - m.y, z = X.z - m.z;
            return x * x + y * y + z * z < R2 && CoreMesh::cut_test(a, b, c, X, &tp.plane.n.x, tol);
        }
    };
    // Whether a front edge of the gathered nodes pierces the triangle.
    bool pierced(const Pierce& t);
    // Calls f(u, mask) for each node u listed in the boxes within the reach
    // of any of the count anchor boxes (at most 64, coordinates per axis),
    // mask the anchors whose reach holds u's box; stops at the first f that
    // returns true and returns whether one did.
    template <class F> bool each_boxed(const int (*anchors)[3], int count, F&& f);
    // Whether a front edge near node n's ring pierces one of the triangles
    // joining the ring's edges to T (each tested over the boxes of its edge's
    // ends, as cut_cellp after their gathers).
    bool ring_pierced(int n, const DPoint3& T);

private:
    void null_check1(int n);
    // The tetrahedron of the taco's four parents in the target mesh.
    int taco_tetrahedron(const Taco& t);
    // Closes the taco's cells onto the tetrahedron's other faces (steps 7 to
    // 10 of the link), the tacos of the two cells rebuilt when asked.
    void close_taco(Taco& t, bool tacos);
    // The local size at a new front node, its box, and its parent's split of
    // the target leg between the parents of a and b.
    void place_split_node(int j, int a, int b, SplitStackEntry& entry);
    // Notes a flagged side for the taco queue; a cell changed or moved.
    void queue_taco(int c, int k);
    void queue_node(int n);
    void visit_clear();
    bool visited(int c) const { return visit_stamp[size_t(c)] == visit_epoch; }
    void visit(int c) { visit_stamp[size_t(c)] = visit_epoch; }

    const LDVector* size_features = nullptr;
    BoxArray* size_boxes = nullptr;
    const NVector* size_controls = nullptr;
    Evaluator* size_evaluator = nullptr;
    size_field::FeatureQuery size_query;
    bool size_uniform = false;
    double uniform_size = 0;
    // Per node its last size walk: a walk from the same start, direction and
    // size under the same size source ends where it did.
    struct SizeWalk {
        DPoint3 start, dir, end;
        double size = 0, length = 0;
        uint32_t source = 0;
    };
    std::vector<SizeWalk> size_walks;
    uint32_t size_source = 1;
    std::vector<uint32_t> visit_stamp;
    uint32_t visit_epoch = 0;
    LVector work1, work2, work3;
    std::vector<Pierce> ring_faces;
    int ring_boxes[64][3];
    uint64_t box_near[3][BoxArray::max_per_axis + 1];
    std::unique_ptr<FrontSearch> search_;

public:
    // The taco and advance queues of the index (FrontSearch.cpp).
    FrontSearch& queues();
};

template <class F> bool FrontMesh::each_boxed(const int (*anchors)[3], int count, F&& f) {
    if (nodeboxes.empty() || count < 1 || count > 64) return false;
    const int r = nodeboxes.reach, size[3] = {nodeboxes.nx, nodeboxes.ny, nodeboxes.nz};
    int lo[3], hi[3];
    // Per axis and box row the anchors within the reach along that axis.
    for (int d = 0; d < 3; d++) {
        lo[d] = hi[d] = anchors[0][d];
        for (int i = 1; i < count; i++) {
            lo[d] = std::min(lo[d], anchors[i][d]);
            hi[d] = std::max(hi[d], anchors[i][d]);
        }
        lo[d] = std::max(1, lo[d] - r);
        hi[d] = std::min(size[d], hi[d] + r);
        for (int x = lo[d]; x <= hi[d]; x++)
            box_near[d][x] = 0;
        for (int i = 0; i < count; i++) {
            const int c = anchors[i][d];
            for (int x = std::max(lo[d], c - r); x <= std::min(hi[d], c + r); x++)
                box_near[d][x] |= uint64_t(1) << i;
        }
    }
    for (int x = lo[0]; x <= hi[0]; x++) {
        LVector3& plane = nodeboxes.boxes[x];
        for (int y = lo[1]; y <= hi[1]; y++) {
            const uint64_t xy = box_near[0][x] & box_near[1][y];
            if (!xy) continue;
            LVector2& row = plane[y];
            for (int z = lo[2]; z <= hi[2]; z++) {
                const uint64_t mask = xy & box_near[2][z];
                if (!mask) continue;
                const LVector& list = row[z];
                for (int j = 1; j <= list.length(); j++)
                    if (f(list.elem[j], mask)) return true;
            }
        }
    }
    return false;
}
