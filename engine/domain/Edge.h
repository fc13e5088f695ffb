// An edge of the domain boundary: one curve segment between two joints, with
// its shape and the geometric operations every consumer uses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/BStringVector.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DRect.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "shapes/ArcShape.h"
#include "shapes/CubicSegment.h"
#include "shapes/ImplicitCurve.h"
#include "text/TextFile.h"

class Domain;
class Drawing;
class Tree;
class JointList;
struct DomainTolerance;

enum EdgeKind : int32_t {
    edge_line = 0,
    edge_arc = 1,
    edge_erc = 2,
    edge_cubic = 3,
    edge_vline = 4,
    edge_implicit = 5,
    edge_bad = 6,
    edge_arc3 = 7,
};

// Ways of giving an arc; their names follow the kinds in the name table.
enum ArcForm : int32_t {
    three_point = 0,
    two_point_center = 1,
    two_point_radius = 2,
    point_center_angle = 3,
    two_point_angle = 4,
};

enum EdgeFlag : uint32_t {
    edge_live = 1,
    edge_feature = 2,
    edge_curve = 4,
    edge_jump = 8,
    edge_periodic = 16,
    edge_fillet = 32,
    edge_bevel = 64,
    edge_hour = 128,
};

// Name of an edge kind (0..7), then of an arc form (8..12); "BAD" otherwise.
const char* edge_kind_name(int code);

class Edge {
public:
    explicit Edge(JointList* joints);
    ~Edge();
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;

    int16_t thread = 0;
    uint32_t flags = 0;
    int32_t kind = edge_line;
    int32_t number = 0;
    int32_t bcset = 0;
    int32_t layer = 0;
    int32_t sheet = 0;
    BStringVector names;
    TextLoc source;
    int32_t start = 0, end = 0;
    JointList* joints;
    double length = 0;
    double corner_size = 0; // FILLET radius or BEVEL size of a corner edge
    int32_t merge = 0;
    int32_t match_below = 0;
    int32_t side[2] = {0, 0};
    LVector regions;
    int32_t surface_region = 0;
    int32_t periodic[2] = {0, 0};
    int32_t image_of = 0, image_map = 0;
    DRect3 box = {0, 0, 0, 0, 0, 0};
    DPoint3 mid = {0, 0, 0};
    LVector faces;
    NVector spaces;
    LVector base;
    LVector bloops;
    // Size profile along the edge: sample points, sizes, ascending arc-length stations.
    DPoint3Vector fpoint;
    DVector fscale;
    DVector fdist;
    double a = 0, b = 0, c = 0; // line equation a x + b y + c = 0, a^2 + b^2 = 1
    DPoint3 vstart = {0, 0, 0}, vend = {0, 0, 0};
    ArcShape arc;
    CubicSegment cubic;                                             // kind 3
    ImplicitCurve implicit;                                         // kind 5
    Tree* trees[5] = {nullptr, nullptr, nullptr, nullptr, nullptr}; // owned

    bool live() const { return (flags & edge_live) != 0; }
    const DPoint3& start_point() const;
    const DPoint3& end_point() const;

    int has_face(int f) const { return faces.find(f) ? f : 0; }
    // Records that the edge belongs to periodic map m (at most two maps).
    void set_periodic_map(int m);

    // --- shape ---
    void set_line();
    void bounding_box();
    // The point at arc length s from the start joint (x and y).
    DPoint3 point_at(double s) const;
    DPoint3 point_at_3d(double s) const;
    // Moves p onto the curve in place.
    void project_point(DPoint3& p) const;
    // Arc length from the start joint to the edge's point nearest p.
    double arc_position(const DPoint3& p) const;
    // Distance from p to the edge; q receives the nearest point.
    double nearest_point(const DPoint3& p, DPoint3& q, double tol) const;
    // Signed arc length of an elliptic arc from its start angle over the
    // parametric sweep phi, and its inverse.
    double erc_length(double phi) const;
    double erc_sweep_at_length(double s) const;
    double erc_curvature_radius(const DPoint3& p) const;
    // Radius of curvature at a point of the edge: the radius of an arc, the
    // ellipse's at p, the shape's own for splines and implicit curves; 1e37
    // for straight edges.
    double curvature_radius(const DPoint3& p) const;
    // Newton steps of erc_sweep_at_length before it gives up.
    static constexpr int erc_newton_cap = 100;
    double scale_at_length(double s) const;
    double scale_at(const DPoint3& p) const;
    double scale_point_at(const DPoint3& p, DPoint3& out) const;

    // --- crossings ---
    // 1 when the ray from p toward -x crosses the edge, 0 when p is on it, -1
    // otherwise; visited holds one byte per joint (index = joint number).
    int ray_crossing(const DPoint3& p, uint8_t* visited) const;
    // The points where segment P Q meets the edge (lines and arcs); their count.
    int intersect_segment(DPoint2Vector& out, const DPoint3& P, const DPoint3& Q, double eps) const;
    // 1 with one intersection point of the two edges in out, else 0.
    int intersect_edge(DPoint2Vector& out, const Edge& other, double eps) const;

    // Draws the edge as a polyline of 20 pieces, labelled "e<label>" when label > 0.
    void draw_edge(Drawing* drawing, int label) const;
    // Report lines of the edge.
    void print_edge(FILE* f, const Domain& domain) const;

private:
    // |d/dtheta| of the ellipse point at parametric angle theta.
    double erc_speed(double theta) const;
    int arc_crossing_test(double x, const DPoint3& p, uint8_t* visited) const;
};
