/*
 * Checks the 2D and 3D geometry routines, the counted list and the point printer against answers
 * worked out by hand, and some of them also against a second computation on seeded random input.
 * Output arguments are often preset to values that no correct answer gives, so a test can tell
 * whether a failing call wrote to them. Several tests reuse one plane, triangle or list from step
 * to step, so later checks depend on the state that earlier calls left. Small helpers compare
 * points, interpolate and measure lengths without calling the routines under test.
 */
#include "math/Geometry.h"

#include "containers/BString.h"
#include "containers/CountedList.h"
#include "support/FPTraps.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// Degenerate input must not raise floating-point traps on the engine threads.
class GeometryTest : public TrappedTest {};

// A tolerance of 0.0 demands exact equality, which callers use where the result is a copied corner
// or comes out without rounding. A failure is reported at the lines in here, not at the caller's
// line.
void expect_point(const DPoint3& p, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// t is not limited. At t = 0 the result is exactly a, while at t = 1 it may differ from b by
// rounding.
DPoint3 lerp(const DPoint3& a, const DPoint3& b, double t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Written out here so that checks on the library's distances do not rest on the library itself.
double distance(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST_F(GeometryTest, SegmentIntersection2) {
    // The preset is far from the expected answer. The diagonals cross halfway along both, t = s =
    // 0.5, which is (1, 1).
    DPoint2 out{-7, -7};
    ASSERT_TRUE(segment_intersect2({0, 0}, {2, 2}, {0, 2}, {2, 0}, out, 0.0));
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 1.0);

    // The accepted range is open at both ends: with eps = 0, t or s equal to 0 or 1 is already a
    // miss. In the eps case the first segment has length 1 and is crossed at t = 0.05, inside the
    // excluded 0.1. In the case outside both, the lines meet at (1.5, 1.5) with t = s = 1.5.
    struct Case {
        DPoint2 a, b, c, d;
        double eps;
        const char* what;
    } misses[] = {
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, 0.0, "meet at an end (t = 1, s = 0)"},
        {{0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}, 0.0, "T junction (s = 0)"},
        {{0, 0}, {1, 0}, {0.5, -1}, {0.5, 0}, 0.0, "T junction (s = 1)"},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, 0.0, "parallel"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, 0.0, "collinear overlapping"},
        {{0, 0}, {1, 0}, {0.05, -1}, {0.05, 1}, 0.1, "crossing within eps of an end"},
        {{0, 0}, {1, 1}, {3, 0}, {2, 1}, 0.0, "lines cross outside both"},
        {{0, 0}, {0, 0}, {1, 0}, {1, 1}, 0.0, "zero-length segment"},
    };
    for (const Case& k : misses) {
        // Set again for each case, so a write by one case cannot be blamed on the next.
        out = {-7, -7};
        EXPECT_FALSE(segment_intersect2(k.a, k.b, k.c, k.d, out, k.eps)) << k.what;
        EXPECT_EQ(out.x, -7.0) << k.what << ": out written on failure";
    }

    // Segment against a line: t, s and the point are written even when t is outside.
    double t = 0, s = 0;
    // The fourth argument is a direction, not a second point: (1, 2) + s (0, -1) reaches y = 0 at
    // s = 2, and t = 1/4. Only t decides the result, since s = 2 is accepted although it lies
    // beyond 1.
    ASSERT_TRUE(segment_line_intersect2({0, 0}, {4, 0}, {1, 2}, {0, -1}, out, t, s, 0.0));
    EXPECT_DOUBLE_EQ(t, 0.25);
    EXPECT_DOUBLE_EQ(s, 2.0);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 0.0);
    // The line meets y = 0 at x = 6, so t = 6/4 = 1.5 and the call fails, yet the outputs hold the
    // crossing of the two lines.
    EXPECT_FALSE(segment_line_intersect2({0, 0}, {4, 0}, {6, 3}, {0, 1}, out, t, s, 0.0));
    EXPECT_DOUBLE_EQ(t, 1.5);
    EXPECT_DOUBLE_EQ(s, -3.0);
    EXPECT_DOUBLE_EQ(out.x, 6.0);
    // Replaces the 1.5 left by the previous call, so that an unchanged t can be recognised.
    t = s = 9.0;
    EXPECT_FALSE(segment_line_intersect2({0, 0}, {4, 0}, {6, 3}, {2, 0}, out, t, s, 0.0));
    EXPECT_EQ(t, 9.0) << "parallel writes nothing";
}

TEST_F(GeometryTest, LinesAndAreas2) {
    EXPECT_DOUBLE_EQ(line_distance2({1, 2}, {0, 0}, {3, 0}), 2.0); // left of a -> b
    EXPECT_DOUBLE_EQ(line_distance2({1, -2}, {0, 0}, {3, 0}), -2.0);
    // With both line points equal there is no direction and no side: the result is the plain
    // distance to that point, sqrt(9 + 16) = 5.
    EXPECT_DOUBLE_EQ(line_distance2({3, 4}, {0, 0}, {0, 0}), 5.0);

    double t, s;
    // Both coordinates are fractions of the segment's length: the point is 1 along and 1 to the
    // left of a segment of length 2, giving 0.5 and 0.5. So s is not a distance. A zero-length
    // segment gives 0 for both.
    segment_coords2(t, s, {1, 1}, {0, 0}, {2, 0});
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_DOUBLE_EQ(s, 0.5);
    segment_coords2(t, s, {1, 1}, {1, 1}, {1, 1});
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(s, 0.0);

    double A, B, C;
    // The direction is (4, 3) with length 5. The sign is the reverse of line_distance2: here the
    // right side is positive, so code that mixes the two must flip one of them.
    line_equation2(A, B, C, {0, 1}, {4, 4});
    // (4, 0) lies on the right of (0,1) -> (4,4): positive, its true distance.
    EXPECT_NEAR(A * 4 + B * 0 + C, 16.0 / 5.0, 1e-15);
    EXPECT_NEAR(A * 0 + B * 5 + C, -16.0 / 5.0, 1e-15);
    // A and B form a unit normal, which is what makes A x + B y + C a true distance.
    EXPECT_NEAR(A * A + B * B, 1.0, 1e-15);
    line_equation2(A, B, C, {2, 2}, {2, 2});
    EXPECT_EQ(A * 7 + B * 7 + C, 0.0);

    EXPECT_DOUBLE_EQ(triangle_area2({0, 0}, {2, 0}, {0, 3}), 3.0);
    // Swapping two corners reverses the sign: counterclockwise is positive, clockwise negative.
    EXPECT_DOUBLE_EQ(triangle_area2({0, 0}, {0, 3}, {2, 0}), -3.0);
}

TEST_F(GeometryTest, PointAndSegmentDistances3) {
    const DPoint3 a{0, 0, 0}, b{2, 0, 0};
    DPoint3 c;
    // The foot of the perpendicular, x = 5, lies past b and is held at b, so the distance is that
    // of a 3-4-5 triangle. The next call does the same at a.
    EXPECT_DOUBLE_EQ(point_segment_distance3(c, {5, 4, 0}, a, b), 5.0);
    expect_point(c, 2, 0, 0, 0.0);
    EXPECT_DOUBLE_EQ(point_segment_distance3(c, {-3, 0, 4}, a, b), 5.0);
    expect_point(c, 0, 0, 0, 0.0);
    EXPECT_DOUBLE_EQ(point_segment_distance3(c, {1.5, 0, 2}, a, b), 2.0);
    expect_point(c, 1.5, 0, 0, 0.0);
    EXPECT_DOUBLE_EQ(point_segment_distance3(c, {1, 1, 1}, {1, 1, 0}, {1, 1, 0}), 1.0);
    expect_point(c, 1, 1, 0, 0.0);

    DPoint3 p, q;
    // Crossing segments.
    EXPECT_NEAR(segment_distance3(p, {-1, 0, 0}, {1, 0, 0}, q, {0, -1, 0}, {0, 2, 0}), 0.0, 1e-15);
    expect_point(p, 0, 0, 0);
    expect_point(q, 0, 0, 0);
    // Skew segments one unit apart.
    EXPECT_NEAR(segment_distance3(p, {-1, 0, 0}, {1, 0, 0}, q, {0.5, -1, 1}, {0.5, 1, 1}), 1.0,
                1e-15);
    expect_point(p, 0.5, 0, 0);
    expect_point(q, 0.5, 0, 1);
    // Parallel and overlapping: the middle of the overlap [1, 2].
    EXPECT_NEAR(segment_distance3(p, {0, 0, 0}, {2, 0, 0}, q, {1, 1, 0}, {3, 1, 0}), 1.0, 1e-15);
    expect_point(p, 1.5, 0, 0);
    expect_point(q, 1.5, 1, 0);
    // Parallel and apart along their direction.
    EXPECT_NEAR(segment_distance3(p, {0, 0, 0}, {1, 0, 0}, q, {3, 1, 0}, {4, 1, 0}), std::sqrt(5.0),
                1e-15);
    expect_point(p, 1, 0, 0);
    expect_point(q, 3, 1, 0);
    // The unlimited minimum lies beyond P1 and beyond Q0: with s held at P1
    // and r at Q0, s must move back to P0.
    EXPECT_NEAR(segment_distance3(p, {0, 0, 0}, {3, 0, 0}, q, {0, -2, 2}, {-3, -3, 2}),
                std::sqrt(8.0), 1e-15);
    expect_point(p, 0, 0, 0);
    expect_point(q, 0, -2, 2);
    // Degenerate segments.
    EXPECT_DOUBLE_EQ(segment_distance3(p, {1, 1, 0}, {1, 1, 0}, q, {0, 0, 0}, {2, 0, 0}), 1.0);
    expect_point(p, 1, 1, 0, 0.0);
    expect_point(q, 1, 0, 0, 0.0);
    EXPECT_DOUBLE_EQ(segment_distance3(p, {0, 0, 0}, {2, 0, 0}, q, {3, 0, 0}, {3, 0, 0}), 1.0);
    expect_point(p, 2, 0, 0, 0.0);
    expect_point(q, 3, 0, 0, 0.0);
    EXPECT_DOUBLE_EQ(segment_distance3(p, {0, 0, 0}, {0, 0, 0}, q, {0, 3, 4}, {0, 3, 4}), 5.0);

    // Against a brute-force search over both segments.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 200; k++) {
        const DPoint3 p0{u(rng), u(rng), u(rng)}, p1{u(rng), u(rng), u(rng)};
        const DPoint3 q0{u(rng), u(rng), u(rng)}, q1{u(rng), u(rng), u(rng)};
        const double d = segment_distance3(p, p0, p1, q, q0, q1);
        // The two returned points must be as far apart as the returned distance says. The next
        // check also requires that no point of the second segment is nearer to p than q is.
        EXPECT_NEAR(distance(p, q), d, 1e-12);
        EXPECT_NEAR(point_segment_distance3(p, q0, q1), d, 1e-9) << "case " << k;
        double best = 1e300;
        for (int i = 0; i <= 200; i++)
            best = std::fmin(best, point_segment_distance3(lerp(p0, p1, i / 200.0), q0, q1));
        // Each sample is a point of the first segment, so the best of them cannot beat the true
        // minimum. The lower check leaves 1e-4 for a minimum that falls between two of the 201
        // samples.
        EXPECT_LE(d, best + 1e-12) << "case " << k;
        EXPECT_GE(d, best - 1e-4) << "case " << k;
    }
}

TEST_F(GeometryTest, Planes) {
    Plane3 pl;
    EXPECT_EQ(pl.valid, 0);
    ASSERT_TRUE(pl.through_points({0, 0, 1}, {2, 0, 1}, {0, 3, 1}));
    EXPECT_EQ(pl.valid, 1);
    expect_point(pl.n, 0, 0, 1, 0.0);
    EXPECT_DOUBLE_EQ(pl.d, 1.0);
    // This is the length of the cross product before it is normalised: edges 2 and 3 at a right
    // angle give 6. The offset d is n . p for a point of the plane, so the distance of (5, 5, 4)
    // is 4 - 1 = 3.
    EXPECT_DOUBLE_EQ(pl.twice_area, 6.0);
    EXPECT_DOUBLE_EQ(pl.distance({5, 5, 4}), 3.0);
    DPoint3 pr;
    pl.project(pr, {5, 5, 4});
    expect_point(pr, 5, 5, 1, 0.0);

    // The same object held a good plane a moment ago. A failed call must clear the flag, the
    // normal and the area, or a caller would go on with the old plane.
    EXPECT_FALSE(pl.through_points({0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    EXPECT_EQ(pl.valid, 0);
    expect_point(pl.n, 0, 0, 0, 0.0);
    EXPECT_EQ(pl.twice_area, 0.0);

    Plane3 ns;
    ns.twice_area = 4.0;
    ASSERT_TRUE(ns.normal_to_segment({1, 0, 0}, {1, 0, 2}));
    expect_point(ns.n, 0, 0, 1, 0.0);
    // The plane passes through the first point, where n . p = 0; through the second point d would
    // be 2.
    EXPECT_EQ(ns.d, 0.0);
    EXPECT_EQ(ns.twice_area, 4.0) << "left as it was";
    EXPECT_FALSE(ns.normal_to_segment({1, 2, 3}, {1, 2, 3}));

    // Dihedral angles between faces of a unit cube with outward normals.
    Plane3 right, back, front;
    right.normal_to_segment({0, 0, 0}, {1, 0, 0});
    back.normal_to_segment({0, 0, 0}, {0, 1, 0});
    front.normal_to_segment({0, 0, 0}, {0, -1, 0});
    // The angle is pi minus the angle between the normals when (n1 x n2) . edge is positive, and 2
    // pi minus that value otherwise. For these normals the product is 1, -1 and 0 in the three
    // calls, so a zero edge direction gives the same answer as the reversed one.
    EXPECT_NEAR(right.dihedral_angle(back, {0, 0, 1}), M_PI / 2, 1e-15);
    EXPECT_NEAR(right.dihedral_angle(back, {0, 0, -1}), 1.5 * M_PI, 1e-15);
    EXPECT_NEAR(right.dihedral_angle(back, {0, 0, 0}), 1.5 * M_PI, 1e-15);
    // Equal normals mean a flat joint, pi, and opposite normals a closed one, 0. The 45 degree
    // normal below gives pi - pi/4.
    EXPECT_EQ(right.dihedral_angle(right, {0, 0, 1}), M_PI);
    EXPECT_EQ(back.dihedral_angle(front, {0, 0, 1}), 0.0);
    Plane3 tilted;
    tilted.normal_to_segment({0, 0, 0}, {1, 1, 0});
    EXPECT_NEAR(right.dihedral_angle(tilted, {0, 0, 1}), 0.75 * M_PI, 1e-15);
}

TEST_F(GeometryTest, Triangles) {
    const DPoint3 A{0, 0, 0}, B{4, 0, 0}, C{0, 4, 0};
    EXPECT_DOUBLE_EQ(triangle_area(A, B, C), 8.0);
    // The normal is not normalised: it is (0, 0, 16), twice the area long, and its product with
    // (0, 0, 2) is 32.
    EXPECT_DOUBLE_EQ(triangle_normal_dot3(A, B, C, {0, 0, 2}), 32.0);
    double l[3];
    // The height 7 has no effect, because the point counts as projected onto the plane. The
    // weights come in corner order: B and C get 1/4 each and A the remaining 1/2.
    barycentric3(l, {1, 1, 7}, A, B, C);
    EXPECT_DOUBLE_EQ(l[0], 0.5);
    EXPECT_DOUBLE_EQ(l[1], 0.25);
    EXPECT_DOUBLE_EQ(l[2], 0.25);
    barycentric3(l, {5, 1, -2}, A, B, C);
    EXPECT_NEAR(l[0] + l[1] + l[2], 1.0, 1e-15);
    // Outside the triangle the weights still add up to 1, but one turns negative: for (5, 1) the
    // weight of A is 1 - 1.25 - 0.25 = -0.5.
    EXPECT_LT(l[0], 0.0);

    TrianglePlane tp;
    ASSERT_TRUE(tp.set(A, B, C));
    DPoint3 out;
    EXPECT_DOUBLE_EQ(tp.closest_point(out, {1, 1, 3}, true, true), 3.0);
    expect_point(out, 1, 1, 0, 0.0);
    // Beyond edge BC: the distance to BC.
    EXPECT_NEAR(tp.closest_point(out, {3, 3, 1}, true, true), std::sqrt(3.0), 1e-15);
    expect_point(out, 2, 2, 0);
    // Without the inside test only the plane counts; without edges, no answer.
    EXPECT_DOUBLE_EQ(tp.closest_point(out, {3, 3, 1}, false, true), 1.0);
    EXPECT_EQ(tp.closest_point(out, {3, 3, 1}, true, false), 1e300);
    // The foot in the plane is written even though 1e300 reports no answer, so the return value
    // must be tested before the point is used.
    expect_point(out, 3, 3, 0, 0.0);
    // Past corner A: the nearest edge point is A itself.
    EXPECT_NEAR(tp.closest_point(out, {-1, -1, 0}, true, true), std::sqrt(2.0), 1e-15);
    expect_point(out, 0, 0, 0, 0.0);
    // A degenerate triangle measures to its edges.
    TrianglePlane flat;
    // The corners have to be kept even when set fails, because the distance to the edges is still
    // taken from them.
    EXPECT_FALSE(flat.set({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    EXPECT_DOUBLE_EQ(flat.closest_point(out, {1, 2, 0}, true, true), 2.0);
    expect_point(out, 1, 0, 0, 0.0);

    // Ray hits.
    EXPECT_DOUBLE_EQ(tp.segment_hit({1, 1, 2}, {0, 0, -1}, 10.0, 0.0, true), 2.0);
    expect_point(tp.hit, 1, 1, 0, 0.0);
    // A miss returns the limit that was passed in, so a hit is recognised by a value below it. The
    // plane is 2 away here, beyond 1.5.
    EXPECT_EQ(tp.segment_hit({1, 1, 2}, {0, 0, -1}, 1.5, 0.0, true), 1.5) << "beyond the limit";
    EXPECT_EQ(tp.segment_hit({1, 1, -2}, {0, 0, 1}, 10.0, 0.0, true), 10.0) << "from behind";
    // With the last argument false the triangle is hit from both sides; with true, only by rays
    // that run against its normal.
    EXPECT_DOUBLE_EQ(tp.segment_hit({1, 1, -2}, {0, 0, 1}, 10.0, 0.0, false), 2.0);
    EXPECT_EQ(tp.segment_hit({1, 1, 2}, {0, 0, 1}, 10.0, 0.0, true), 10.0) << "moving away";
    EXPECT_EQ(tp.segment_hit({1, 1, 2}, {1, 0, 0}, 10.0, 0.0, false), 10.0) << "parallel";
    EXPECT_EQ(tp.segment_hit({3, 3, 2}, {0, 0, -1}, 10.0, 0.0, true), 10.0) << "outside";
    // Just outside edge BC, accepted with a tolerance.
    EXPECT_EQ(tp.segment_hit({2.02, 2.0, 2}, {0, 0, -1}, 10.0, 0.0, true), 10.0);
    // The weight of A at this point is 1 - 0.505 - 0.5 = -0.005, within the 0.01 allowed. The
    // point is about 0.014 from BC, so the tolerance is not a plain distance.
    EXPECT_DOUBLE_EQ(tp.segment_hit({2.02, 2.0, 2}, {0, 0, -1}, 10.0, 0.01, true), 2.0);
}

TEST_F(GeometryTest, SolidAngle) {
    // The result is a fraction of the full sphere, so one octant is 1/8. The next call shows that
    // neither the edge lengths nor the order of the corners matters.
    EXPECT_NEAR(solid_angle3({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0.125, 1e-15);
    EXPECT_NEAR(solid_angle3({0, 0, 0}, {3, 0, 0}, {0, 0, 0.5}, {0, 2, 0}), 0.125, 1e-15);
    // Regular tetrahedron: arccos(23/27) steradian at each vertex.
    EXPECT_NEAR(solid_angle3({1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}),
                std::acos(23.0 / 27.0) / (4 * M_PI), 1e-14);
    // Degenerate: coplanar edges, parallel edges, a zero-length edge.
    // A flat tetrahedron: seen from a point inside its face, half the sphere;
    // from a point of the plane outside the face, nothing.
    EXPECT_NEAR(solid_angle3({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}), 0.5, 1e-15);
    EXPECT_NEAR(solid_angle3({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), 0.0, 1e-15);
    EXPECT_EQ(solid_angle3({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}), 0.0);
    EXPECT_EQ(solid_angle3({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0.0);
    // Against the triple-product formula for random tetrahedra.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 200; k++) {
        const DPoint3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)},
            c{u(rng), u(rng), u(rng)};
        const double la = distance(a, {0, 0, 0}), lb = distance(b, {0, 0, 0}),
                     lc = distance(c, {0, 0, 0});
        const double triple = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                              a.z * (b.x * c.y - b.y * c.x);
        const double den = la * lb * lc + (a.x * b.x + a.y * b.y + a.z * b.z) * lc +
                           (a.x * c.x + a.y * c.y + a.z * c.z) * lb +
                           (b.x * c.x + b.y * c.y + b.z * c.z) * la;
        // atan2 keeps the sign of den, which a plain quotient would lose: a negative den stands
        // for an angle above pi. Dividing by 4 pi below turns steradians into the fraction.
        double omega = 2.0 * std::atan2(std::fabs(triple), den);
        if (omega < 0) omega += 4 * M_PI;
        EXPECT_NEAR(solid_angle3({0, 0, 0}, a, b, c), omega / (4 * M_PI), 1e-9) << "case " << k;
    }
}

// The front normalises each edge direction once and reuses it across the
// triangles of a ring: the result must be the point form's to the bit.
TEST_F(GeometryTest, SolidAngleFromUnitDirections) {
    auto dir = [](const DPoint3& p, const DPoint3& q) {
        DPoint3 v = {q.x - p.x, q.y - p.y, q.z - p.z};
        normalize3(v);
        return v;
    };
    auto from_units = [&](const DPoint3& p, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
        return solid_angle_unit3(dir(p, a), dir(p, b), dir(p, c));
    };
    EXPECT_NEAR(from_units({1, 2, 3}, {4, 2, 3}, {1, 2.5, 3}, {1, 2, 5}), 0.125, 1e-15);
    EXPECT_EQ(from_units({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0.0) << "zero edge";
    EXPECT_EQ(from_units({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}), 0.0) << "parallel edges";
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int k = 0; k < 500; k++) {
        const DPoint3 p{u(rng), u(rng), u(rng)}, a{u(rng), u(rng), u(rng)},
            b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
        const double w = solid_angle3(p, a, b, c), wu = from_units(p, a, b, c);
        // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal. A change in
        // the order of operations in just one of the two forms can fail here.
        EXPECT_EQ(std::memcmp(&w, &wu, sizeof w), 0) << "case " << k << ": " << w << " " << wu;
    }
}

TEST_F(GeometryTest, CountedListKeepsElements) {
    CountedList<Plane3> list;
    list.resize(2, 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.capacity, 2);
    // Indices start at 1, so with a count of 2 the valid ones are 1 and 2.
    list[1].through_points({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    list[2].d = 5.0;
    Plane3* storage = list.elements;
    list.resize(1, 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(list.elements, storage) << "a smaller count keeps the storage";
    // Growing past the capacity makes new storage, sized by the second argument when that exceeds
    // the count.
    list.resize(3, 10);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.capacity, 10);
    EXPECT_EQ(list[1].valid, 1);
    EXPECT_EQ(list[1].twice_area, 1.0);
    // Element 2 was outside the count of 1 when the list grew, yet its value survives: the move
    // must cover the old capacity, not just the count.
    EXPECT_EQ(list[2].d, 5.0);
    // Goes past the count of 3 up to the capacity, since the spare elements must be in their
    // default state as well.
    for (int i = 3; i <= 10; i++) {
        EXPECT_EQ(list[i].valid, 0);
        EXPECT_EQ(list[i].d, 0.0);
        EXPECT_EQ(list[i].n.x, 0.0);
    }
    list.release();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.elements, nullptr);
    // A count of 0 on a released list allocates nothing.
    list.resize(0, 0);
    EXPECT_EQ(list.elements, nullptr);

    CountedList<TrianglePlane> tri(4, 0);
    EXPECT_EQ(tri.capacity, 4);
    EXPECT_EQ(tri[4].hit.z, 0.0);
}

TEST_F(GeometryTest, PrintPoint) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    // The last argument is the number of coordinates printed: 3 here, then 2, which drops z, then
    // 1. A null prefix or suffix prints nothing, but the parentheses remain.
    print_point(DPoint3{1.5, -2.0, 0.25}, f, "P", "\n", 6, 3);
    print_point(DPoint3{1.5, -2.0, 0.25}, f, "Q=", ";", 6, 2);
    print_point(DPoint2{3.0, 4.0}, f, nullptr, nullptr, 4, 1);
    // buf and len are only dependable after the stream is flushed or closed, so this must come
    // before they are read. The buffer then belongs to the test, which frees it at the end.
    fclose(f);
    BString s;
    // Each statement formats one number and copies it into the string before s is used again, so
    // no result has to outlive the next call.
    std::string want = std::string("P(") + s.format_double(1.5, 6, false, false) + ",";
    want += std::string(s.format_double(-2.0, 6, false, false)) + ",";
    want += std::string(s.format_double(0.25, 6, false, false)) + ")\n";
    want += std::string("Q=(") + s.format_double(1.5, 6, false, false) + ",";
    want += std::string(s.format_double(-2.0, 6, false, false)) + ");";
    want += std::string("(") + s.format_double(3.0, 4, false, false) + ")";
    EXPECT_EQ(std::string(buf, len), want);
    free(buf);
}
