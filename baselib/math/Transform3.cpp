/*
 * Applies, inverts and composes affine maps, and projects points to the screen with optional
 * perspective. The composing methods change matrix rows together with their translation entries,
 * so each acts on the output of the map built so far and the order of calls matters.
 */
#include "math/Transform3.h"

#include <cmath>

void Transform3::identity() {
    m00 = 1, m01 = 0, m02 = 0, t0 = 0;
    m10 = 0, m11 = 1, m12 = 0, t1 = 0;
    m20 = 0, m21 = 0, m22 = 1, t2 = 0;
    distance = 0;
    centre_x = 0;
    spare[0] = spare[1] = 0;
}

void Transform3::apply(DPoint3& out, const DPoint3& p) const {
    // The results go through locals so that out and p may be the same point.
    const double x = m00 * p.x + m01 * p.y + m02 * p.z + t0;
    const double y = m10 * p.x + m11 * p.y + m12 * p.z + t1;
    const double z = m20 * p.x + m21 * p.y + m22 * p.z + t2;
    out.x = x;
    out.y = y;
    out.z = z;
}

bool Transform3::invert(Transform3& out) const {
    const double c00 = m11 * m22 - m12 * m21;
    // c01 is a minor without its cofactor sign; the minus appears in det and again in inv.m10.
    const double c01 = m10 * m22 - m12 * m20;
    const double c02 = m10 * m21 - m11 * m20;
    const double det = m00 * c00 - m01 * c01 + m02 * c02;
    if (det == 0.0) return false;
    const double r = 1.0 / det;
    Transform3 inv;
    inv.m00 = c00 * r;
    inv.m01 = (m02 * m21 - m01 * m22) * r;
    inv.m02 = (m01 * m12 - m02 * m11) * r;
    inv.m10 = -c01 * r;
    inv.m11 = (m00 * m22 - m02 * m20) * r;
    inv.m12 = (m02 * m10 - m00 * m12) * r;
    inv.m20 = c02 * r;
    inv.m21 = (m01 * m20 - m00 * m21) * r;
    inv.m22 = (m00 * m11 - m01 * m10) * r;
    // Solving q = R p + t for p gives a translation of -(inverse R) t, so the inverse rows must be
    // complete first.
    inv.t0 = -(inv.m00 * t0 + inv.m01 * t1 + inv.m02 * t2);
    inv.t1 = -(inv.m10 * t0 + inv.m11 * t1 + inv.m12 * t2);
    inv.t2 = -(inv.m20 * t0 + inv.m21 * t1 + inv.m22 * t2);
    inv.distance = distance;
    inv.centre_x = centre_x;
    inv.spare[0] = inv.spare[1] = 0;
    out = inv; // out may be this transform
    return true;
}

double Transform3::project(DPoint2& out, const DPoint3& p) const {
    const double depth = m10 * p.x + m11 * p.y + m12 * p.z + t1;
    double f = 1.0;
    // A point at or behind the viewer is drawn without perspective scaling;
    // depth == -distance would divide by zero.
    if (distance > 0.0 && distance + depth > 0.0) f = distance / (distance + depth);
    // x shrinks towards centre_x, y towards 0. With distance 10, depth 10 and centre_x 5, f is 0.5
    // and a mapped x of 15 becomes (15 - 5) * 0.5 + 5 = 10.
    out.x = (m00 * p.x + m01 * p.y + m02 * p.z + t0 - centre_x) * f + centre_x;
    out.y = f * (m20 * p.x + m21 * p.y + m22 * p.z + t2);
    return depth + distance;
}

void Transform3::scale(double a, double b, double c) {
    m00 *= a, m01 *= a, m02 *= a, t0 *= a;
    m10 *= b, m11 *= b, m12 *= b, t1 *= b;
    m20 *= c, m21 *= c, m22 *= c, t2 *= c;
}

void Transform3::translate(double dx, double dy, double dz) {
    // The offsets are subtracted: whatever was mapped to (dx, dy, dz) now lands on the origin.
    t0 -= dx;
    t1 -= dy;
    t2 -= dz;
}

void Transform3::rotate_x(double angle) {
    rotate_x(std::sin(angle), std::cos(angle));
}

void Transform3::rotate_x(double s, double c) {
    // Both old rows are saved because each new row needs both. With s = 1 and c = 0, an output of
    // (0, 1, 0) turns into (0, 0, -1). s and c are used as given, so the map stays rigid only if
    // s*s + c*c = 1.
    const double a0 = m10, a1 = m11, a2 = m12, a3 = t1;
    const double b0 = m20, b1 = m21, b2 = m22, b3 = t2;
    m10 = c * a0 + s * b0, m11 = c * a1 + s * b1, m12 = c * a2 + s * b2, t1 = c * a3 + s * b3;
    m20 = c * b0 - s * a0, m21 = c * b1 - s * a1, m22 = c * b2 - s * a2, t2 = c * b3 - s * a3;
}

void Transform3::rotate_z(double angle) {
    rotate_z(std::sin(angle), std::cos(angle));
}

void Transform3::rotate_z(double s, double c) {
    const double a0 = m00, a1 = m01, a2 = m02, a3 = t0;
    const double b0 = m10, b1 = m11, b2 = m12, b3 = t1;
    m00 = c * a0 + s * b0, m01 = c * a1 + s * b1, m02 = c * a2 + s * b2, t0 = c * a3 + s * b3;
    m10 = c * b0 - s * a0, m11 = c * b1 - s * a1, m12 = c * b2 - s * a2, t1 = c * b3 - s * a3;
}
