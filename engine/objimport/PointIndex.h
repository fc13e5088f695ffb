// Coincident points found through a hash of cubes: the first point entered
// (lowest number) that lies within a per-axis tolerance of a query point, as
// a linear scan of the points in their order finds it, in constant time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "containers/DPoint.h"

class PointIndex {
public:
    // Points p and q coincide when |p - q| < tol on every axis; a tolerance
    // of 0 or less matches equal points only.  The cubes are counted from the
    // origin (the low corner of the points' box keeps their keys small).
    explicit PointIndex(double tol, const DPoint3& origin = {0, 0, 0});

    // Enters point n (numbers ascending as they are entered).
    void add(int n, const DPoint3& p);
    // The lowest-numbered point entered that coincides with p, 0 when none;
    // points is the table the numbers index (1-based, element 0 spare).
    int find(const DPoint3& p, const DPoint3* points) const;
    // The number of the point coinciding with p, after entering p as n when
    // there is none.
    int find_or_add(int n, const DPoint3& p, const DPoint3* points);

private:
    uint64_t key(int64_t i, int64_t j, int64_t k) const;
    int64_t cube(double x) const;
    double tol_, step_;
    DPoint3 origin_;
    std::unordered_map<uint64_t, std::vector<int32_t>> cubes_;
};
