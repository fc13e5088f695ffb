// Ray crossings and intersections of edges.
#include <algorithm>
#include <cmath>

#include "domain/Edge.h"
#include "domain/Joint.h"
#include "math/Geometry.h"
#include "runtime/ExecError.h"

namespace {

// A crossing exactly through a joint counts once: the first edge that meets
// it marks the joint.
int joint_rule(uint8_t* visited, int joint) {
    if (visited[joint]) return -1;
    visited[joint] = 1;
    return 1;
}

} // namespace

int Edge::arc_crossing_test(double x, const DPoint3& p, uint8_t* visited) const {
    int t = arc.angle_test(x, p.y, 1e-6);
    if (t == 0) return -1;
    if (x == p.x) return 0;
    if (t == 1 || t == 2) {
        const DPoint3& j = t == 1 ? start_point() : end_point();
        if (p.x < j.x) return -1;
        if (p.x == j.x) return 0;
        return joint_rule(visited, t == 1 ? start : end);
    }
    return x < p.x ? 1 : -1;
}

int Edge::ray_crossing(const DPoint3& p, uint8_t* visited) const {
    switch (kind) {
    case edge_line: {
        // Beside the edge's y range, or left of all of it: no crossing, and p is
        // not on it (the box of a line is exactly its joints' box).
        if (p.y < box.ymin || p.y > box.ymax || p.x < box.xmin) return -1;
        const DPoint3& p1 = start_point();
        const DPoint3& p2 = end_point();
        double y = p.y;
        if ((y > p1.y && y < p2.y) || (y < p1.y && y > p2.y)) {
            double x = p1.x + (p2.x - p1.x) * (y - p1.y) / (p2.y - p1.y);
            return p.x > x ? 1 : p.x == x ? 0 : -1;
        }
        // A point on a horizontal edge lies on it (the joint rules below would
        // count it as a crossing or not by the edge's direction).
        if (y == p1.y && y == p2.y && p.x >= std::min(p1.x, p2.x) && p.x <= std::max(p1.x, p2.x))
            return 0;
        if (y == p1.y) {
            if (p1.x > p.x) return -1;
            if (p1.x == p.x) return 0;
            return joint_rule(visited, start);
        }
        if (y == p2.y) {
            if (p2.x > p.x) return -1;
            if (p2.x == p.x) return 0;
            return joint_rule(visited, end);
        }
        return -1;
    }
    case edge_arc:
    case edge_erc: {
        // No point of the arc can be met: it lies wholly above, below or to
        // the right of p (the margin covers the tangent tolerance below).
        double margin = 1e-6 * (arc.rx > arc.ry ? arc.rx : arc.ry);
        if (p.y > box.ymax + margin || p.y < box.ymin - margin || p.x < box.xmin - margin)
            return -1;
        double dy = p.y - arc.centre.y;
        double xl, xr;
        if (kind == edge_arc) {
            double r = arc.rx;
            if (std::fabs(dy) > r) return -1;
            if (std::fabs(std::fabs(dy) - r) < 1e-6 * r)
                return p.x == arc.centre.x && arc.angle_test(p.x, p.y, 0) != 0 ? 0 : -1;
            double w = std::sqrt(r * r - dy * dy);
            xl = arc.centre.x - w;
            xr = arc.centre.x + w;
        } else {
            double C = arc.cosine, S = arc.sine, rx = arc.rx, ry = arc.ry;
            double A = (S * rx) * (S * rx) + (C * ry) * (C * ry);
            double B = 2 * (ry * ry - rx * rx) * C * S * dy;
            double K =
                ((rx * C) * (rx * C) + (ry * S) * (ry * S)) * dy * dy - (rx * ry) * (rx * ry);
            double D = B * B - 4 * A * K;
            if (D < 0) return -1;
            double sd = std::sqrt(D);
            if (sd / A < 1e-6 * std::sqrt(rx * ry)) {
                double ut = -B / (2 * A);
                return p.x == arc.centre.x + ut && arc.angle_test(arc.centre.x + ut, p.y, 0) != 0
                           ? 0
                           : -1;
            }
            xl = arc.centre.x + (-B - sd) / (2 * A);
            xr = arc.centre.x + (sd - B) / (2 * A);
        }
        if (xl > p.x) return -1;
        int tl = arc_crossing_test(xl, p, visited);
        int tr = arc_crossing_test(xr, p, visited);
        if (tl == 0 || tr == 0) return 0;
        return (tl == 1) != (tr == 1) ? 1 : -1;
    }
    case edge_cubic: {
        if (p.y < box.ymin || p.y > box.ymax || p.x < box.xmin) return -1;
        int n = cubic.ray_crossings(p);
        // The roots leave the end joints out; a level joint counts once, as for lines.
        for (int k = 0; k < 2; ++k) {
            double jx = k ? cubic.x1 : cubic.x0, jy = k ? cubic.y1 : cubic.y0;
            if (p.y != jy || p.x < jx) continue;
            if (p.x == jx) return 0;
            if (joint_rule(visited, k ? end : start) > 0) ++n;
        }
        return n % 2 ? 1 : -1;
    }
    case edge_implicit: {
        const CurveTrace& t = implicit.traced(number);
        const int m = t.count();
        if (m == 0 || p.y < t.ymin || p.y > t.ymax || p.x < t.xmin) return -1;
        int n = t.cross_yline(p);
        // The polyline counts a level end point left of p, and those ends are the edge's
        // joints, shared with the next edges along the boundary: each counts once, by the
        // joint rule, as for lines.
        const DPoint2& first = t.points[1];
        const DPoint2& last = t.points[m];
        if (p.y == first.y && p.x >= first.x) {
            if (p.x == first.x) return 0;
            --n;
            if (joint_rule(visited, start) > 0) ++n;
        }
        if (m > 1 && p.y == last.y && p.x >= last.x && t.points[m - 1].y != last.y) {
            if (p.x == last.x) return 0;
            --n;
            if (joint_rule(visited, end) > 0) ++n;
        }
        return n % 2 ? 1 : -1;
    }
    default:
        return -1;
    }
}

int Edge::intersect_segment(DPoint2Vector& out, const DPoint3& P, const DPoint3& Q,
                            double eps) const {
    if (P.x == Q.x && P.y == Q.y && P.z == Q.z) {
        out.resize(0, 2);
        return 0;
    }
    out.resize(2, 2);
    if (kind == edge_line) {
        const DPoint3& s = start_point();
        const DPoint3& e = end_point();
        DPoint2 hit;
        if (segment_intersect2({P.x, P.y}, {Q.x, Q.y}, {s.x, s.y}, {e.x, e.y}, hit, eps)) {
            out[1] = hit;
            out.resize(1, 2);
            return 1;
        }
        out.resize(0, 2);
        return 0;
    }
    if (kind != edge_arc && kind != edge_erc) {
        out.resize(0, 2);
        return 0;
    }
    // Work in the ellipse's own frame so that a tilted arc is met correctly.
    DPoint2 p = arc.to_frame(P.x, P.y), q = arc.to_frame(Q.x, Q.y);
    double rx2 = arc.rx * arc.rx, ry2 = arc.ry * arc.ry;
    double f = q.x - p.x, h = q.y - p.y;
    double W = h * h * rx2 + f * f * ry2;
    if (W == 0) { // a degenerate arc
        out.resize(0, 2);
        return 0;
    }
    double A = -(p.y * h * rx2 + p.x * f * ry2) / W;
    double G = p.y * p.y * rx2 + p.x * p.x * ry2 - rx2 * ry2;
    double disc = A * A - G / W;
    int n = 0;
    if (disc > 0) {
        double sq = std::sqrt(disc);
        const double roots[2] = {A - sq, A + sq};
        for (double t : roots) {
            if (t < eps || t > 1 - eps) continue;
            DPoint2 hit = {P.x + t * (Q.x - P.x), P.y + t * (Q.y - P.y)};
            if (arc.angle_test(hit.x, hit.y, -eps) == 0) continue;
            out[++n] = hit;
        }
        if (n == 2) {
            // Nearest the edge's start joint first.
            double a0 = std::fabs(normalize_angle(arc.param_angle(out[1].x, out[1].y) - arc.start));
            double a1 = std::fabs(normalize_angle(arc.param_angle(out[2].x, out[2].y) - arc.start));
            if (a1 < a0) std::swap(out[1], out[2]);
        }
    }
    out.resize(n, 2);
    return n;
}

int Edge::intersect_edge(DPoint2Vector& out, const Edge& e2, double eps) const {
    // The chords of e2 meet this edge in this edge's own frame
    // (intersect_segment), so tilted elliptic arcs, one or both, are met too.
    double L = e2.length;
    double s = eps * L, D = (1 - 2 * eps) * L, step = 0.1 * D;
    const double finest = 0.001 * D * (1 + 1e-9); // guards the rounding of step / 10
    // Chords are stretched a little past both ends: a crossing exactly at a
    // chord's end (the midpoint of two symmetric lines) is otherwise refused
    // by both chords that share it.
    const double stretch = eps > 5e-10 ? 2 * eps : 1e-9;
    auto chord_hit = [&](const DPoint3& P, const DPoint3& Q) {
        DPoint3 d = {Q.x - P.x, Q.y - P.y, Q.z - P.z};
        DPoint3 P1 = {P.x - stretch * d.x, P.y - stretch * d.y, P.z - stretch * d.z};
        DPoint3 Q1 = {Q.x + stretch * d.x, Q.y + stretch * d.y, Q.z + stretch * d.z};
        return intersect_segment(out, P1, Q1, eps) > 0;
    };
    DPoint3 P = e2.point_at(s);
    while (s < D) {
        DPoint3 Q = e2.point_at(s + step);
        if (chord_hit(P, Q)) {
            bool crossing = true;
            while (step > finest) {
                step /= 10;
                Q = e2.point_at(s + step);
                if (!chord_hit(P, Q)) {
                    crossing = false;
                    break;
                }
            }
            if (crossing) {
                DPoint3 x = {out[1].x, out[1].y, 0};
                project_point(x);
                e2.project_point(x);
                project_point(x);
                e2.project_point(x);
                out.resize(1, 2);
                out[1] = {x.x, x.y};
                return 1;
            }
        }
        s += step;
        P = Q;
    }
    out.resize(0, 2);
    return 0;
}
