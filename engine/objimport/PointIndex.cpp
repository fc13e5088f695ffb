/*
 * Files point numbers under a hash of the cube that holds each point's offset from the origin, and
 * answers a query from the cubes touched by the box of tol_ around it. Two cubes with one hash
 * cannot change the answer, since find tests the coordinates in the caller's table, which must
 * therefore still hold the points as they were entered.
 */
#include "objimport/PointIndex.h"

#include <cmath>

// With a tolerance of 0 or less the step is 1, so that cube does not divide by zero.
PointIndex::PointIndex(double tol, const DPoint3& origin)
    : tol_(tol > 0 ? tol : 0), step_(tol > 0 ? tol : 1), origin_(origin) {}

int64_t PointIndex::cube(double x) const {
    // Coordinates far outside the box share the outermost cubes; the exact
    // test decides.
    const double c = std::floor(x / step_);
    // The negated test also catches NaN, which has no defined conversion to an integer.
    if (!(c > -1e12)) return -1000000000000LL;
    if (c > 1e12) return 1000000000000LL;
    return (int64_t)c;
}

uint64_t PointIndex::key(int64_t i, int64_t j, int64_t k) const {
    uint64_t h = (uint64_t)i * 0x9E3779B97F4A7C15ULL;
    h ^= (uint64_t)j * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
    h ^= (uint64_t)k * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
    return h;
}

void PointIndex::add(int n, const DPoint3& p) {
    cubes_[key(cube(p.x - origin_.x), cube(p.y - origin_.y), cube(p.z - origin_.z))].push_back(n);
}

int PointIndex::find(const DPoint3& p, const DPoint3* points) const {
    int best = 0;
    const DPoint3 r = {p.x - origin_.x, p.y - origin_.y, p.z - origin_.z};
    const int64_t i0 = cube(r.x - tol_), i1 = cube(r.x + tol_), j0 = cube(r.y - tol_),
                  j1 = cube(r.y + tol_), k0 = cube(r.z - tol_), k1 = cube(r.z + tol_);
    for (int64_t i = i0; i <= i1; i++)
        for (int64_t j = j0; j <= j1; j++)
            for (int64_t k = k0; k <= k1; k++) {
                auto it = cubes_.find(key(i, j, k));
                if (it == cubes_.end()) continue;
                for (int32_t n : it->second) {
                    // Cubes are visited by position, not by number, so a later cube may still hold
                    // a lower match.
                    if (best && n >= best) continue;
                    const DPoint3& q = points[n];
                    const bool same = tol_ > 0 ? std::fabs(q.x - p.x) < tol_ &&
                                                     std::fabs(q.y - p.y) < tol_ &&
                                                     std::fabs(q.z - p.z) < tol_
                                               : q.x == p.x && q.y == p.y && q.z == p.z;
                    if (same) best = n;
                }
            }
    return best;
}

int PointIndex::find_or_add(int n, const DPoint3& p, const DPoint3* points) {
    if (const int m = find(p, points)) return m;
    add(n, p);
    return n;
}
