/*
 * Computes intersections, distances, angles and barycentric coordinates for points, segments,
 * planes and triangles from dot and cross products. The free functions keep no state and hand
 * results back through references. TrianglePlane builds on them: set must fill its vertices and
 * plane first, after which the queries read these and leave their last barycentric coordinates,
 * and for rays the hit point, in the object. Degenerate shapes are mostly caught by comparing a
 * length, area or cross product with zero before dividing by it.
 */
#include "math/Geometry.h"

#include "containers/BString.h"
#include "containers/PointOps.h"
#include "math/SpecialFunctions.h"

#include <cmath>

using namespace point_ops;

namespace {

inline double clamp(double v, double lo, double hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

// ---------------------------------------------------------------------------
// Two dimensions

bool segment_intersect2(const DPoint2& a, const DPoint2& b, const DPoint2& c, const DPoint2& d,
                        DPoint2& out, double eps) {
    const DPoint2 d1 = sub(b, a), d2 = sub(d, c);
    const double cr = d2.x * d1.y - d2.y * d1.x;
    // cr^2 is |d1|^2 |d2|^2 sin^2 of the angle between the segments, so the limit is relative:
    // directions within about 1e-5 radian count as parallel at any scale. A zero-length segment
    // gives 0 <= 0 and also leaves here, which keeps cr nonzero for the divisions below.
    if (cr * cr <= 1e-10 * dot(d1, d1) * dot(d2, d2)) return false; // parallel
    const DPoint2 w = sub(c, a);
    // For (0,0)-(2,2) against (0,2)-(2,0): cr = 8, w = (0,2), t = s = 4/8, and the point is (1,1).
    const double t = (w.y * d2.x - w.x * d2.y) / cr;
    if (!(t > eps && t < 1.0 - eps)) return false;
    const double s = (w.y * d1.x - w.x * d1.y) / cr;
    if (!(s > eps && s < 1.0 - eps)) return false;
    out = {a.x + t * d1.x, a.y + t * d1.y};
    return true;
}

bool segment_line_intersect2(const DPoint2& p1, const DPoint2& p2, const DPoint2& q,
                             const DPoint2& dir, DPoint2& out, double& t, double& s, double eps) {
    const DPoint2 d1 = sub(p2, p1);
    const double cr = dir.y * d1.x - dir.x * d1.y;
    // Leaving here writes none of out, t and s, whereas a t outside the range also returns false
    // but with all three set. A caller that reads them after false must be able to tell the two
    // apart.
    if (cr * cr <= 1e-10 * dot(d1, d1) * dot(dir, dir)) return false;
    const DPoint2 w = sub(p1, q);
    t = (dir.x * w.y - dir.y * w.x) / cr;
    s = (w.y * d1.x - w.x * d1.y) / cr;
    out = {p1.x + t * d1.x, p1.y + t * d1.y};
    return t > eps && t < 1.0 - eps;
}

double line_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
    const DPoint2 d = sub(b, a);
    const double l2 = dot(d, d);
    if (l2 > 0.0) return ((p.y - a.y) * d.x - (p.x - a.x) * d.y) / std::sqrt(l2);
    // Coincident a and b define no side, so the result is then the plain unsigned distance to a.
    return std::hypot(p.x - a.x, p.y - a.y);
}

void segment_coords2(double& t, double& s, const DPoint2& p, const DPoint2& a, const DPoint2& b) {
    const DPoint2 d = sub(b, a), w = sub(p, a);
    const double l2 = dot(d, d);
    if (l2 == 0.0) { // coincident ends: no frame
        t = s = 0.0;
        return;
    }
    t = dot(w, d) / l2;
    // s is the offset to the left divided by |b - a|: for a = (0,0), b = (2,0), p = (1,1) both t
    // and s are 0.5, and s times the length 2 gives back the distance 1.
    s = (w.y * d.x - w.x * d.y) / l2;
}

void line_equation2(double& A, double& B, double& C, const DPoint2& p1, const DPoint2& p2) {
    const double l = std::hypot(p2.x - p1.x, p2.y - p1.y);
    if (l == 0.0) { // coincident points: no line
        A = B = C = 0.0;
        return;
    }
    // (A, B) is the unit normal pointing right of the direction, so the sign is opposite to that
    // of line_distance2. For (0,1) to (2,1): A = 0, B = -1, C = 1, and the origin, on the right,
    // evaluates to +1.
    A = (p2.y - p1.y) / l;
    B = (p1.x - p2.x) / l;
    C = (p2.x * p1.y - p1.x * p2.y) / l;
}

double triangle_area2(const DPoint2& a, const DPoint2& b, const DPoint2& c) {
    return ((c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}

// ---------------------------------------------------------------------------
// Three dimensions

double point_segment_distance3(DPoint3& closest, const DPoint3& p, const DPoint3& a,
                               const DPoint3& b) {
    // closest is written before p is read for the final distance, so the two must not be the same
    // object.
    const DPoint3 d = sub(b, a);
    const double l2 = dot(d, d);
    if (l2 > 0.0) {
        const double t = dot(sub(p, a), d) / l2;
        if (t > 1.0)
            closest = b;
        else if (t < 0.0)
            closest = a;
        else
            closest = add(a, mul(d, t));
    } else {
        closest = a;
    }
    return dist(p, closest);
}

double point_segment_distance3(const DPoint3& p, const DPoint3& a, const DPoint3& b) {
    DPoint3 c;
    return point_segment_distance3(c, p, a, b);
}

double segment_distance3(DPoint3& on1, const DPoint3& p0, const DPoint3& p1, DPoint3& on2,
                         const DPoint3& q0, const DPoint3& q1) {
    DPoint3 u = sub(p1, p0), v = sub(q1, q0);
    const double l1 = norm(u), l2 = norm(v);
    if (l1 == 0.0) {
        on1 = p0;
        if (l2 != 0.0) return point_segment_distance3(on2, p0, q0, q1);
        on2 = q0;
        return dist(p1, q1);
    }
    if (l2 == 0.0) {
        on2 = q0;
        return point_segment_distance3(on1, q0, p0, p1);
    }
    // Unit directions make s and r lengths along the segments, limited by l1 and l2 rather than by
    // 1.
    u = mul(u, 1.0 / l1);
    v = mul(v, 1.0 / l2);
    const double c = dot(u, v);
    const double h = 1.0 - c * c;
    const DPoint3 w = sub(q0, p0);
    const double I = dot(w, v), J = dot(w, u);
    double s, r;
    if (h != 0.0) {
        // Minimising the distance gives s = J + r c and r = s c - I; this is their joint solution
        // on the unlimited lines. The branches below reuse one equation at a time once the other
        // parameter is fixed at an end.
        s = (J - I * c) / h;
        // With s held at an end and r then limited to segment 2, s moves to the
        // point of segment 1 nearest to that r; without this second step the
        // pair is not the closest one when both parameters end up limited.
        if (s < 0.0 || s > l1) {
            s = s < 0.0 ? 0.0 : l1;
            const double r0 = s * c - I;
            r = clamp(r0, 0.0, l2);
            if (r != r0) s = clamp(J + r * c, 0.0, l1);
        } else {
            r = (J * c - I) / h;
            if (r < 0.0) {
                r = 0.0;
                s = clamp(J, 0.0, l1);
            } else if (r > l2) {
                r = l2;
                s = clamp(dot(sub(q1, p0), u), 0.0, l1);
            }
        }
    } else {
        // Parallel: the middle of the overlap, or the nearest ends.
        const double pq0 = dot(u, q0), pp1 = dot(u, p1), pp0 = dot(u, p0), pq1 = dot(u, q1);
        if (pq0 > pp1) {
            s = l1;
            r = 0.0;
        } else if (pp0 > pq1) {
            s = 0.0;
            r = l2;
        } else {
            const double m = (std::fmin(pp1, pq1) + std::fmax(pq0, pp0)) / 2.0;
            s = m - pp0;
            r = m - pq0;
        }
    }
    on1 = add(p0, mul(u, s));
    on2 = add(q0, mul(v, r));
    return dist(on1, on2);
}

double segment_distance3(const DPoint3& p0, const DPoint3& p1, const DPoint3& q0,
                         const DPoint3& q1) {
    DPoint3 a, b;
    return segment_distance3(a, p0, p1, b, q0, q1);
}

double normalize3(DPoint3& v) {
    const double l = norm(v);
    if (l != 0.0) v = mul(v, 1.0 / l);
    return l;
}

double triangle_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    return norm(cross(sub(b, a), sub(c, a))) / 2.0;
}

double triangle_normal_dot3(const DPoint3& a, const DPoint3& b, const DPoint3& c,
                            const DPoint3& d) {
    return dot(cross(sub(b, a), sub(c, a)), d);
}

void barycentric3(double lambda[3], const DPoint3& p, const DPoint3& a, const DPoint3& b,
                  const DPoint3& c) {
    const DPoint3 n = cross(sub(b, a), sub(c, a));
    const double n2 = dot(n, n);
    // Each weight is the signed area of the part opposite its vertex over the whole area. An
    // offset of p along n adds only a vector perpendicular to n to the cross product, so it drops
    // out and p need not lie in the plane. The triangle must have a nonzero area, since n2
    // divides; the callers in TrianglePlane turn degenerate ones away beforehand.
    lambda[0] = dot(cross(sub(c, b), sub(p, b)), n) / n2;
    lambda[1] = dot(cross(sub(a, c), sub(p, c)), n) / n2;
    lambda[2] = dot(cross(sub(b, a), sub(p, a)), n) / n2;
}

double solid_angle3(const DPoint3& p, const DPoint3& pa, const DPoint3& pb, const DPoint3& pc) {
    DPoint3 a = sub(pa, p), b = sub(pb, p), c = sub(pc, p);
    normalize3(a);
    normalize3(b);
    normalize3(c);
    return solid_angle_unit3(a, b, c);
}

double solid_angle_unit3(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    const double ab = dot(a, b), ac = dot(a, c), bc = dot(b, c);
    // Edge directions within about 0.0014 radian of parallel or opposite count as no solid angle,
    // before the small sines are divided by.
    if (std::fabs(bc) > 0.999999 || std::fabs(ac) > 0.999999 || std::fabs(ab) > 0.999999)
        return 0.0;
    const double sab = norm(cross(a, b)), sac = norm(cross(a, c)), sbc = norm(cross(b, c));
    // A zero-length edge leaves its vector zero: no spherical triangle.
    if (sab == 0.0 || sac == 0.0 || sbc == 0.0) return 0.0;
    // The cosine rule of spherical trigonometry gives the angles of the triangle on the unit
    // sphere, and their sum less pi is its area. Three perpendicular edges give A = B = C = pi/2,
    // an excess of pi/2 and the result 1/8. The clamp keeps rounding from pushing acos out of its
    // domain.
    const double A = std::acos(clamp((bc - ab * ac) / (sab * sac), -1.0, 1.0));
    const double B = std::acos(clamp((ac - ab * bc) / (sab * sbc), -1.0, 1.0));
    const double C = std::acos(clamp((ab - ac * bc) / (sac * sbc), -1.0, 1.0));
    return (A + B + C - M_PI) / (4.0 * M_PI);
}

// ---------------------------------------------------------------------------
// Planes and triangles

bool Plane3::normal_to_segment(const DPoint3& p, const DPoint3& q) {
    n = sub(q, p);
    // For q = p the normal is left zero and d keeps its former value.
    if (normalize3(n) == 0.0) return false;
    d = dot(n, p);
    return true;
}

void Plane3::project(DPoint3& out, const DPoint3& p) const {
    out = sub(p, mul(n, distance(p)));
}

double Plane3::dihedral_angle(const Plane3& other, const DPoint3& r) const {
    const double g = -dot(n, other.n);
    // g is the cosine of the angle: coplanar faces with equal normals have g = -1 and return pi,
    // faces folded onto each other return 0. In both cases the cross product is too short to give
    // a dependable sign.
    if (g < -0.999999) return M_PI;
    if (1.0 - g < 1e-12) return 0.0;
    const DPoint3 c = cross(n, other.n);
    const double lc = norm(c);
    // The sign of (c . r) / (|r| |c|) is that of c . r; a zero r counts as against.
    double th = std::atan2(dot(c, r) > 0.0 ? lc : -lc, g);
    if (th < 0.0) th += two_pi;
    return th;
}

bool TrianglePlane::set(const DPoint3& pa, const DPoint3& pb, const DPoint3& pc) {
    a = pa;
    b = pb;
    c = pc;
    // The vertices are stored even when this returns false, so the edge search of closest_point
    // still works on a degenerate triangle.
    return plane.through_points(pa, pb, pc);
}

double TrianglePlane::closest_point(DPoint3& out, const DPoint3& p, bool inside_test, bool edges) {
    if (plane.twice_area != 0.0) {
        const double e = plane.distance(p);
        // out is written while p is still needed for the edge distances, so they must be separate
        // objects.
        out = sub(p, mul(plane.n, e));
        if (!inside_test) return std::fabs(e);
        barycentric3(bary, out, a, b, c);
        if (bary[0] >= 0.0 && bary[1] >= 0.0 && bary[2] >= 0.0) return std::fabs(e);
    } else {
        out = p;
    }
    // out then holds the projection, or p itself for a degenerate triangle, although no distance
    // applies.
    if (!edges) return 1e300;
    // Nearest edge; on a tie the first of BC, CA, AB wins.
    DPoint3 best, q;
    double dmin = point_segment_distance3(best, p, b, c);
    double de = point_segment_distance3(q, p, c, a);
    if (de < dmin) dmin = de, best = q;
    de = point_segment_distance3(q, p, a, b);
    if (de < dmin) dmin = de, best = q;
    out = best;
    return dmin;
}

double TrianglePlane::segment_hit(const DPoint3& p, const DPoint3& dir, double limit, double tol,
                                  bool front_only) {
    const double g = plane.distance(p);
    const double cn = dot(plane.n, dir);
    // This is |t| >= limit without the division. It also catches cn = 0, a direction parallel to
    // the plane, and a degenerate triangle, whose zero normal makes both g and cn zero.
    if (std::fabs(g) >= std::fabs(cn) * limit) return limit;
    const double t = -g / cn;
    // Front hits need p on the normal's side and dir running against the normal; the minimum t
    // keeps a ray that starts on the surface from hitting it at once. Without front_only, t may be
    // negative, a hit behind p.
    if (front_only && (g <= 0.0 || cn >= 0.0 || t <= 1e-6 * limit)) return limit;
    hit = add(p, mul(dir, t));
    barycentric3(bary, hit, a, b, c);
    // bary and hit have been overwritten even when this rejects the point, so they are meaningful
    // only if the result differs from limit.
    if (bary[0] < -tol || bary[1] < -tol || bary[2] < -tol) return limit;
    return t;
}

// ---------------------------------------------------------------------------
// Output

void print_point(const DPoint3& p, FILE* f, const char* label, const char* suffix, int digits,
                 int dimension) {
    BString s;
    const double v[3] = {p.x, p.y, p.z};
    fprintf(f, "%s(", label ? label : "");
    for (int i = 0; i < dimension && i < 3; i++) {
        const char* t = s.format_double(v[i], digits, false, false);
        fprintf(f, i == 0 ? "%s" : ",%s", t ? t : "");
    }
    fprintf(f, ")%s", suffix ? suffix : "");
}

void print_point(const DPoint2& p, FILE* f, const char* label, const char* suffix, int digits,
                 int dimension) {
    // The cap at 2 keeps the filler z from being printed.
    print_point(DPoint3{p.x, p.y, 0.0}, f, label, suffix, digits, dimension < 2 ? dimension : 2);
}
