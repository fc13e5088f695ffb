// Three-dimensional affine transform p -> R p + t, with a viewer distance and a
// screen centre for perspective views.  In a view, row 0 gives the screen x
// coordinate, row 1 the depth and row 2 the screen y coordinate.
#pragma once

#include "containers/DPoint.h"

struct Transform3 {
    double m00 = 1, m01 = 0, m02 = 0, t0 = 0;
    double m10 = 0, m11 = 1, m12 = 0, t1 = 0;
    double m20 = 0, m21 = 0, m22 = 1, t2 = 0;
    double distance = 0; // viewer distance; 0 or less: parallel projection
    double centre_x = 0; // horizontal centre of the perspective scaling
    double spare[2] = {0, 0};

    // R = I, t = 0, no perspective.
    void identity();
    // out = R p + t.
    void apply(DPoint3& out, const DPoint3& p) const;
    DPoint3 apply(const DPoint3& p) const {
        DPoint3 r;
        apply(r, p);
        return r;
    }
    // Inverse affine map into out; false (out untouched) when det R is exactly 0.
    bool invert(Transform3& out) const;
    // Screen point of p; returns depth + viewer distance.
    double project(DPoint2& out, const DPoint3& p) const;

    // Compose after the current map.
    void scale(double a, double b, double c);
    void translate(double dx, double dy, double dz);
    void rotate_x(double angle);
    void rotate_x(double s, double c);
    void rotate_z(double angle);
    void rotate_z(double s, double c);
};
