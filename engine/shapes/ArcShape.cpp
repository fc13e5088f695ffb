/*
 * Works out arcs of circles and ellipses from their joints and tests points against them.
 * ellipse_through and circle_through_radius fix the centre and radii first and then call
 * set_angles, because the parametric angles depend on both. angle_test and extreme_points rely on
 * those results.
 */
#include "shapes/ArcShape.h"

#include <cmath>
#include <numbers>

#include "runtime/UIServices.h"
#include "math/SpecialFunctions.h"

// Corrects by one turn at most, which is enough for the difference of two angles in [0, 2 pi): 350
// - 10 degrees gives -20.
double normalize_angle(double a) {
    if (a > std::numbers::pi) a -= 2 * std::numbers::pi;
    if (a < -std::numbers::pi) a += 2 * std::numbers::pi;
    return a;
}

DPoint2 ArcShape::to_frame(double px, double py) const {
    double dx = px - centre.x, dy = py - centre.y;
    if (!tilted) return {dx, dy};
    return {dx * cosine + dy * sine, dy * cosine - dx * sine};
}

DPoint2 ArcShape::from_frame(double u, double v) const {
    if (!tilted) return {centre.x + u, centre.y + v};
    return {centre.x + u * cosine - v * sine, centre.y + v * cosine + u * sine};
}

double ArcShape::param_angle(double px, double py) const {
    DPoint2 o = to_frame(px, py);
    // Cross-scaling turns (rx cos t, ry sin t) into rx ry (cos t, sin t), which gives t without
    // dividing by a radius.
    return segment_angle(0, 0, o.x * ry, o.y * rx);
}

void ArcShape::set_angles(const DPoint3& s, const DPoint3& e) {
    start = param_angle(s.x, s.y);
    // The sweep takes the shorter way round, so it never exceeds half a turn.
    sweep = normalize_angle(param_angle(e.x, e.y) - start);
}

int ArcShape::angle_test(double px, double py, double fraction) const {
    double c = normalize_angle(param_angle(px, py) - start);
    // Measures the offset along the sweep's direction: for a sweep of -90 degrees, an offset of
    // -30 becomes 30 and lies inside.
    double g = sweep >= 0 ? c : -c;
    double e = std::fabs(sweep);
    double t = fraction * e;
    if (g < -t || g > e + t) return 0;
    if (std::fabs(c) <= t) return 1;
    if (std::fabs(g - e) <= t) return 2;
    return 3;
}

void ArcShape::extreme_points(DRect3& box) const {
    double C = cosine, S = sine;
    double E = (S * rx) * (S * rx) + (C * ry) * (C * ry);
    double H = (C * rx) * (C * rx) + (S * ry) * (S * ry);
    double F = (rx * rx - ry * ry) * S * C;
    double G = F * F;
    // E H - G equals (rx ry)^2, so px comes to sqrt(H) and py to sqrt(E), the half extents.
    // Without tilt they are rx and ry. Both radii must be nonzero.
    double px = rx * ry / std::sqrt(E - G / H);
    double py = rx * ry / std::sqrt(H - G / E);
    const DPoint2 pts[4] = {{centre.x + px, centre.y + F * px / H},
                            {centre.x - px, centre.y - F * px / H},
                            {centre.x + F * py / E, centre.y + py},
                            {centre.x - F * py / E, centre.y - py}};
    for (const DPoint2& p : pts)
        if (angle_test(p.x, p.y, 0) != 0) box.include_xy(p.x, p.y);
}

int ArcShape::ellipse_through(const DPoint3& s, const DPoint3& e, const DPoint3& c,
                              double tilt_degrees) {
    tilt = tilt_degrees * std::numbers::pi / 180;
    if (tilt != 0) {
        tilted = 1;
        cosine = std::cos(tilt);
        sine = std::sin(tilt);
    }
    centre = {c.x, c.y, 0};
    DPoint2 o1 = to_frame(s.x, s.y), o2 = to_frame(e.x, e.y);
    double x1 = o1.x * o1.x, y1 = o1.y * o1.y, x2 = o2.x * o2.x, y2 = o2.y * o2.y;
    double r1 = x1 + y1, r2 = x2 + y2;
    if (std::fabs(r2 - r1) <= 1e-8 * (r1 + r2)) {
        rx = ry = std::sqrt(r2);
        set_angles(s, e);
        return 1;
    }
    // Equal squares leave the two ellipse equations without a usable solution, so radii and angles
    // stay unset.
    if (x1 == x2 || y1 == y2) {
        ambiguous = 1;
        return 2;
    }
    // Solves x^2/rx^2 + y^2/ry^2 = 1 for both points: (2, 0) and (0, 1) give h = -4, rx = 2 and ry
    // = 1.
    double h = x2 * y1 - y2 * x1;
    rx = std::sqrt(std::fabs(h / (y1 - y2)));
    ry = std::sqrt(std::fabs(h / (x2 - x1)));
    set_angles(s, e);
    // fabs hides a negative square, so the points are checked again: squares (1, 1) and (4, 2)
    // give q = -3 and return 6.
    double q = x1 / (rx * rx) + y1 / (ry * ry) - (x2 / (rx * rx) + y2 / (ry * ry));
    return std::fabs(q) > 1e-8 ? 6 : 2;
}

void ArcShape::circle_through_radius(const DPoint3& s, const DPoint3& e, double R,
                                     double tolerance) {
    double mx = (s.x + e.x) / 2, my = (s.y + e.y) / 2;
    double hx = mx - s.x, hy = my - s.y;
    double w = hx * hx + hy * hy;
    if (w == 0) {
        ambiguous = 1;
        return;
    }
    double q = R * R / w - 1;
    if (q < -2 * std::fabs(tolerance)) Fatal_Error("Radius too small for distance.");
    // The centre lies v half chords from the midpoint. For (0, 0) to (6, 0) with R = 5, v is 4/3
    // and the centre (3, 4); R = -5 gives (3, -4).
    double v = std::sqrt(std::fabs(q));
    if (R > 0)
        centre = {mx - v * hy, my + v * hx, 0};
    else
        centre = {mx + v * hy, my - v * hx, 0};
    rx = ry = std::fabs(R);
    set_angles(s, e);
}
