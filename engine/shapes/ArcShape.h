// The shape of circular, elliptic and axial arcs.
#pragma once

#include <cstdint>

#include "containers/DPoint.h"
#include "containers/DRect.h"

struct ArcShape {
    uint8_t axis = 'z'; // 'z' in the x-y plane; 'x' or 'y' for an arc about that axis
    DPoint3 centre = {0, 0, 0};
    double cosine = 1, sine = 0; // of the tilt
    double rx = 0, ry = 0, rz = 0;
    double start = 0; // parametric angle of the start joint
    double sweep = 0; // signed, positive counterclockwise
    double tilt = 0;  // radians
    uint8_t tilted = 0;
    uint8_t ambiguous = 0;

    void reset() { *this = ArcShape(); }
    // Offset of p from the centre in the ellipse's frame.
    DPoint2 to_frame(double px, double py) const;
    // A frame offset back to a plane point.
    DPoint2 from_frame(double u, double v) const;
    // Parametric angle in [0, 2 pi): p = centre + (rx cos, ry sin) in the frame.
    double param_angle(double px, double py) const;
    // Start angle and the normalised sweep from the start to the end point.
    void set_angles(const DPoint3& s, const DPoint3& e);
    // 1 at the start, 2 at the end, 3 inside the sweep, 0 outside; the
    // tolerance is fraction * |sweep|.
    int angle_test(double px, double py, double fraction) const;
    // Widens the box by the extreme x and y points that lie on the sweep.
    void extreme_points(DRect3& box) const;
    // An ellipse about c through s and e with a tilt in degrees (a circle when
    // the two are equally far from c); sets ambiguous when it cannot decide.
    // Returns the edge kind: 1 arc, 2 erc, 6 BAD.
    int ellipse_through(const DPoint3& s, const DPoint3& e, const DPoint3& c, double tilt_degrees);
    // The circle of radius R through s and e, the centre left of s -> e for
    // R > 0; "Radius too small for distance." when R falls short of the half
    // chord by more than twice the tolerance.
    void circle_through_radius(const DPoint3& s, const DPoint3& e, double R, double tolerance);
};

// Difference of two angles moved into [-pi, pi].
double normalize_angle(double a);
