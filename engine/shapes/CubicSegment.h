// One piece of a cubic spline through the joints of a SPLINE path, parameterised
// by arc length s in [0, h]: with t = s/h, A = 1 - t, B = t,
//   x(s) = A x0 + B x1 + ((A^3 - A) x''0 + (B^3 - B) x''1) h^2 / 6,
// and y(s) likewise.
#pragma once

#include <cstdint>

#include "containers/DPoint.h"
#include "containers/DRect.h"

class CubicSegment {
public:
    double x0 = 0, y0 = 0; // start point
    double x1 = 0, y1 = 0; // end point
    // Second derivatives by arc length at the start and at the end.
    double xss0 = 0, yss0 = 0, xss1 = 0, yss1 = 0;
    double h = 0;    // parameter length, the piece's arc length
    double hinv = 0; // 1/h

    // Stores the piece; any cached nearest point of the piece is forgotten.
    void set(double x0, double y0, double x1, double y1, double xss0, double yss0, double xss1,
             double yss1, double h);

    // x(s), y(s); s is not clamped.
    DPoint3 point_at(double s) const;
    // dx/ds, dy/ds at s.
    DPoint2 tangent_at(double s) const;
    // The parameter in [0, h] of the piece's point nearest p (golden-section search).
    double nearest(const DPoint3& p) const;
    // 1/kappa at the nearest point, kappa the length of the interpolated second
    // derivative; 1e37 for a piece without curvature there.
    double curvature_radius(const DPoint3& p) const;
    // The number of roots t strictly inside (0, 1) of y = p.y with x < p.x.
    int ray_crossings(const DPoint3& p) const;
    // Distance from p to the piece, negative on the side the normal points away from:
    // the value of a `cubicf` node.
    double signed_distance(const DPoint3& p) const;
    // The tangent at the nearest point turned clockwise by a right angle: the value of
    // a `cubicg` node.
    DPoint3 normal(const DPoint3& p) const;
    // Widens the box (x and y) by the extreme points of the piece between its ends.
    void widen_box(DRect3& box) const;

private:
    // Identifies the geometry stored by set() in the per-thread nearest-point cache.
    uint64_t stamp = 0;
    struct Nearest {
        double s, distance;
        DPoint2 tangent;
    };
    const Nearest& nearest_cached(const DPoint3& p) const;
};
