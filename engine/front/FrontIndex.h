// A uniform grid of bins over the plane of a front: live nodes by position,
// live segments by their box.  Entries are only added: an entity that moves
// or changes its ends is added again under its new place (not when its place
// is the one it was last added under: numbers are not reused while the grid
// stands), and a query checks every candidate against the real geometry, so
// the bins always hold a superset of what lies in them.  Queries give each candidate once, nodes in
// ascending number.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DPoint.h"

class FrontMesh;

class FrontIndex {
public:
    bool built = false;

    // Bins of about the given size over the plane box [lo, hi] (in plane
    // coordinates u, v), holding every live node and segment of the front.
    void build(const FrontMesh& f, const DPoint3& u, const DPoint3& v, const DPoint2& lo,
               const DPoint2& hi, double size);
    void clear();
    void add_node(const FrontMesh& f, int n);
    void add_segment(const FrontMesh& f, int c);
    // Node n and its segments under their present places.
    void touch(const FrontMesh& f, int n);
    // The live segments whose boxes may meet the plane box [lo, hi].
    void segments(const FrontMesh& f, const DPoint2& lo, const DPoint2& hi, std::vector<int>& out);
    // The live nodes in the plane box, ascending.
    void nodes(const FrontMesh& f, const DPoint2& lo, const DPoint2& hi, std::vector<int>& out);

    DPoint2 map(const DPoint3& p) const {
        return {p.x * u.x + p.y * u.y + p.z * u.z, p.x * v.x + p.y * v.y + p.z * v.z};
    }

private:
    DPoint3 u = {1, 0, 0}, v = {0, 1, 0};
    double x0 = 0, y0 = 0, inv = 1;
    int nx = 1, ny = 1;
    std::vector<std::vector<int32_t>> node_bins, segment_bins;
    std::vector<uint32_t> node_stamp, segment_stamp;
    // The bin (plus 1) each node and the bin range each segment was last added under; 0 none.
    std::vector<uint32_t> node_place;
    std::vector<uint64_t> segment_place;
    uint32_t stamp = 0;

    int col(double x) const;
    int row(double y) const;
    void next_stamp();
};
