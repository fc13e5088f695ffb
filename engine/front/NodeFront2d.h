// The two-dimensional advancing front: fills the regions of a 2-D domain (or
// of one extrusion surface, or one face) with triangles.  The front is the
// closed boundary of what is not yet meshed, held as directed segments in the
// working mesh with the unmeshed side on their left; each step picks the
// sharpest vertex and cuts it off, joins it to a neighbour or a nearby front
// node, moves it forward or splits it, adding one to three triangles straight
// into the target mesh.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <queue>
#include <vector>

#include "containers/BVector.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LVector2.h"
#include "containers/PointOps.h"
#include "front/FrontIndex.h"
#include "front/NodeFront.h"
#include "meshshape/FeatureIndex.h"

class Drawing;
struct DomainContext;
class Tree;
class Evaluator;
class TreeVector;

class NodeFront2d : public NodeFront {
public:
    uint8_t progress_on = 0;
    uint8_t curvature_limit_on = 0;
    double clearance_factor = 1.0;
    double size_cap_factor = 100.0;
    double border_size_max = 1e37;
    // The largest angle of the surface one cell may span (SELECT GRIDARC,
    // degrees; 25 without a problem).
    double grid_arc = 25;
    // The spatial index of the front and the pick queue: they change the
    // speed, never the mesh; off, every test scans the whole front.
    bool use_index = true;
    // The surface of the region is the plane z = 0 with a constant normal:
    // pushes onto it leave points with z = 0 where they are, and its normal
    // needs no evaluation.
    bool flat_surface = false;
    DPoint3 flat_normal = {0, 0, 1};
    // A surface whose function is one coordinate (negated or plus or minus a
    // constant) and whose gradient is constant: the function is exactly zero
    // where that coordinate (1 to 3, 0 none) equals plane_at, and a push
    // leaves such a point where it is.
    int plane_axis = 0;
    double plane_at = 0;
    void note_flat_surface();
    // Moves p onto the region's surface (h the local size).
    void push_surface(DPoint3& p, double h, Evaluator* e);
    // The mesh-monitor drawing (none in the console program).
    Drawing* monitor = nullptr;
    // The grid step's context (reports of crossed extrusion surfaces); may be null.
    const DomainContext* context = nullptr;

    // Per-node work vectors of the front.
    LVector2 nearcells;
    DVector vcosine, vscale;
    DPoint3Vector protodir, vnorm;
    BVector linkable;

    NodeFront2d(PDEData* problem, CompMesh& mesh, Domain* domain, double default_cell = 1e36,
                double aspect = 4.0);
    ~NodeFront2d() override;

    bool meshgen(const char* caption, int surface, Evaluator* e);
    // Region d of extrusion surface k copied from the mesh of surface k - 1 node
    // for node: the nodes of its matched edges, its interior nodes (pushed onto
    // surface k unless d lies where the layer below has no thickness) and its
    // triangles.  True.
    bool align_sheet(int k, int d, Evaluator* e);
    // Reports surfaces that cross at (x, y): the lower function's height above
    // the current one's.
    void test_crossing(const Tree* lower, const Tree* current, double x, double y, int index,
                       Evaluator* e);
    void activate(int a, int b, double tolerance, int edge);
    bool bifurcate(Evaluator* e);
    bool growfront2(const char* caption, int region, Evaluator* e);
    // Sweeps until one changes nothing; the changes made.
    int linkup(Evaluator* e);
    // One sweep: every vertex refreshed, then picked until none is linkable.
    int sweep(Evaluator* e);
    bool easy_links(int n, Evaluator* e);
    bool link_vertex(int n, Evaluator* e);
    bool close_link(int n, double reach, Evaluator* e);
    bool advance2d(int n, double threshold, Evaluator* e);
    int close_node(const DPoint3& P, const DPoint3& Pq, const DPoint3& Pp, int n, int p, int q);
    void vertex_data(int n, Evaluator* e);
    // Whether no front segment but s1-s4 comes too close to the chord A-B.
    bool validate(const DPoint3& A, const DPoint3& B, int s1, int s2, int s3, int s4);
    // Whether every chord passes (at most four), the front asked once.
    struct Chord {
        DPoint3 A, B;
    };
    bool validate(std::initializer_list<Chord> chords, int s1, int s2, int s3, int s4);
    double hit_wall(int n, const DPoint3& direction, double limit, int other);
    void legangle2(double out[2], int j, int a, int b) const;
    int pick_vertex();
    void node_resize();

    // The size field (see FrontSize.cpp).
    bool fspace_feature2(double& size, const DPoint3& p, Evaluator* e);
    // The border features of the region being meshed.
    const LDVector& border_features() const;
    bool local_curvature_limit(double& size, const DPoint3& p, Evaluator* e);
    double integrate_scale(const DPoint3& P0, const DPoint3& d, double h0, DPoint3& end,
                           Evaluator* e);
    // Whether the surface-curvature limit applies to region d.
    void set_curvature_limit(int d);

    // Completion: the side check, the fixed points and the node links, the
    // relaxation passes, the pictures.
    void check_nabors();
    bool place_fixed_points();
    bool check_links(int surface);
    int relax_hooks(int kind, Evaluator* e);
    int relax_hooks(int kind, const TreeVector* surfaces, const TreeVector* gradients,
                    Evaluator* e);
    void show_mesh(Drawing* d, const DPoint3* point, int cell);
    void show_shell(Drawing* d, const DPoint3* point, bool marks);

    // The last stop-request code of the problem (0 without one).
    int stop_code() const;
    void raise_stop(int code);

private:
    FrontIndex index;
    struct Pick {
        double cosine;
        int32_t node;
        uint32_t version;
        bool operator<(const Pick& o) const {
            return cosine < o.cosine || (cosine == o.cosine && node > o.node);
        }
    };
    std::priority_queue<Pick> picks;
    std::vector<uint32_t> pick_version;
    int live_at_pick = 0;
    std::vector<int> scratch_segments, scratch_nodes;
    size_field::FeatureQuery size_query; // the region's border features, asked per point

    const DPoint3& P(int n) const { return front->pos.elem[n]; }
    // a scaled to length 1; a itself when its length is 0.
    static DPoint3 unit(const DPoint3& a) {
        const double l = point_ops::norm(a);
        return l > 0 ? point_ops::mul(a, 1 / l) : a;
    }
    int prev(int n) const;
    int next(int n) const;
    int par(int n) const { return front->parent.elem[n]; }
    // The segments entering (b) and leaving (c) front node n and the nodes
    // before (p) and after (q) it; false when n lacks one of its segments.
    bool around(int n, int& b, int& c, int& p, int& q) const;
    // A triangle of the target mesh on the parents of three front nodes.
    void triangle(int a, int b, int c);
    // Front node n, between p and q, moved onto target node t at `at`: the
    // triangles (n, q, t) and (n, t, p) fill the gap it leaves.
    void step_to(int n, int p, int q, int t, const DPoint3& at);
    // The named nodes cleaned (null check) and their vertex data refreshed.
    void clean(int a, int b, int c, int d = 0, int e = 0, int f = 0);
    void refresh(int n, Evaluator* e);
    void set_pos(int n, const DPoint3& p);
    int new_target_node(const DPoint3& p, double scale);
    void surface_normal(DPoint3& out, const DPoint3& at, Evaluator* e);
    void queue(int n);
    void rebuild_index();
    void pause(const char* message, int code);
    void bad_loop(const char* text);
};
