// Vector arithmetic on the plain 2-D and 3-D points.
#pragma once

#include "containers/DPoint.h"

#include <cmath>

namespace point_ops {

// Computes component by component on values and returns new points, leaving the arguments
// unchanged; the length and distance functions are built on the dot product and the difference.
inline DPoint2 sub(const DPoint2& a, const DPoint2& b) {
    return {a.x - b.x, a.y - b.y};
}
inline double dot(const DPoint2& a, const DPoint2& b) {
    return a.x * b.x + a.y * b.y;
}

inline DPoint3 sub(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline DPoint3 add(const DPoint3& a, const DPoint3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline DPoint3 mul(const DPoint3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Right-handed and order-dependent: (1,0,0) with (0,1,0) gives (0,0,1), and swapping the arguments
// negates it.
inline DPoint3 cross(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// For (3,4,0) the dot product is 25 and the result 5.
inline double norm(const DPoint3& a) {
    return std::sqrt(dot(a, a));
}
inline double dist(const DPoint3& a, const DPoint3& b) {
    return norm(sub(a, b));
}

} // namespace point_ops
