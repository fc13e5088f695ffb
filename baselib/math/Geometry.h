// Small geometric kernels on 2-D and 3-D points: segment intersections and
// distances, implicit lines, planes and triangles with projection, ray hits and
// barycentric coordinates, dihedral and solid angles.  Nothing here allocates,
// locks or raises; degenerate input is handled by the tests of each routine.
#pragma once

#include "containers/DPoint.h"
#include "containers/PointOps.h"

#include <cstdint>
#include <cstdio>

// --- two dimensions ---

// Intersection of segments A B and C D with both parameters strictly inside
// (eps, 1 - eps); out is written only on success.
bool segment_intersect2(const DPoint2& a, const DPoint2& b, const DPoint2& c, const DPoint2& d,
                        DPoint2& out, double eps);
// Segment P1 P2 against the line through q along dir: out = P1 + t (P2 - P1),
// s the parameter along dir; true when eps < t < 1 - eps.
bool segment_line_intersect2(const DPoint2& p1, const DPoint2& p2, const DPoint2& q,
                             const DPoint2& dir, DPoint2& out, double& t, double& s, double eps);
// Signed distance of p from the line a -> b, positive on its left.
double line_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
// t along a -> b and s across it, both in units of |b - a|^2.
void segment_coords2(double& t, double& s, const DPoint2& p, const DPoint2& a, const DPoint2& b);
// A x + B y + C: signed distance, positive on the right of p1 -> p2.
void line_equation2(double& A, double& B, double& C, const DPoint2& p1, const DPoint2& p2);
// Signed area, positive counter-clockwise.
double triangle_area2(const DPoint2& a, const DPoint2& b, const DPoint2& c);

// --- three dimensions ---

double point_segment_distance3(DPoint3& closest, const DPoint3& p, const DPoint3& a,
                               const DPoint3& b);
double point_segment_distance3(const DPoint3& p, const DPoint3& a, const DPoint3& b);
// Shortest distance between segments P0 P1 and Q0 Q1, with the closest points.
double segment_distance3(DPoint3& on1, const DPoint3& p0, const DPoint3& p1, DPoint3& on2,
                         const DPoint3& q0, const DPoint3& q1);
double segment_distance3(const DPoint3& p0, const DPoint3& p1, const DPoint3& q0,
                         const DPoint3& q1);
// Divides v by its length unless that is 0; returns the former length.
double normalize3(DPoint3& v);
double triangle_area(const DPoint3& a, const DPoint3& b, const DPoint3& c);
double triangle_normal_dot3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d);
// Barycentric coordinates of the projection of p onto the plane of A B C.
void barycentric3(double lambda[3], const DPoint3& p, const DPoint3& a, const DPoint3& b,
                  const DPoint3& c);
// Solid angle of the tetrahedron P A B C at P, as a fraction of the full sphere.
double solid_angle3(const DPoint3& p, const DPoint3& a, const DPoint3& b, const DPoint3& c);
// The same from the edge directions a, b, c at the apex as normalize3 leaves
// them (unit, or zero for a zero-length edge).
double solid_angle_unit3(const DPoint3& a, const DPoint3& b, const DPoint3& c);

struct Segment3 {
    DPoint3 p, q;
    void set(const DPoint3& a, const DPoint3& b) {
        p = a;
        q = b;
    }
};

// Plane n . x = d with unit normal n.
struct Plane3 {
    DPoint3 n = {0, 0, 0};
    double d = 0;
    double twice_area = 0; // of the triangle it was built from; 0 from a segment
    uint8_t valid = 0;

    // False (zero normal, not valid) for a degenerate triangle.  Inline: the
    // mesh loops build a plane per face.
    bool through_points(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
        using namespace point_ops;
        n = cross(sub(b, a), sub(c, a));
        twice_area = norm(n);
        valid = twice_area != 0.0;
        n = valid ? mul(n, 1.0 / twice_area) : DPoint3{0, 0, 0};
        d = dot(n, a);
        return valid;
    }
    // Plane through p with normal along p -> q; false for q = p.
    bool normal_to_segment(const DPoint3& p, const DPoint3& q);
    double distance(const DPoint3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z - d; }
    void project(DPoint3& out, const DPoint3& p) const;
    // Angle in [0, 2 pi) between this face and another, oriented by r.
    double dihedral_angle(const Plane3& other, const DPoint3& r) const;
};

struct TrianglePlane {
    Plane3 plane;
    DPoint3 a = {0, 0, 0}, b = {0, 0, 0}, c = {0, 0, 0};
    DPoint3 hit = {0, 0, 0};    // point of the last ray hit
    double bary[3] = {0, 0, 0}; // barycentric coordinates of the last test

    bool set(const DPoint3& pa, const DPoint3& pb, const DPoint3& pc);
    // Distance from p to the plane (or, with the inside test, to the triangle);
    // 1e300 when neither the plane nor an edge applies.
    double closest_point(DPoint3& out, const DPoint3& p, bool inside_test, bool edges);
    // Ray parameter of the hit of p + t dir, or limit when there is none closer.
    double segment_hit(const DPoint3& p, const DPoint3& dir, double limit, double tol,
                       bool front_only);
};

// Writes label "(" x[","y[","z]] ")" suffix with the given significant digits.
void print_point(const DPoint3& p, FILE* f, const char* label, const char* suffix, int digits,
                 int dimension);
void print_point(const DPoint2& p, FILE* f, const char* label, const char* suffix, int digits,
                 int dimension);
