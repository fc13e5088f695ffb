// Mesh nodes indexed for the searches of the surface meshing that would compare
// every node with every other: the first node within a small box (by the cells
// of a uniform grid) and the nearest node (a k-d tree), with the answers of the
// full scans: the lowest-numbered node wins a tie.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "containers/DPoint.h"

class CoreMesh;

class NodeGrid {
public:
    // Nodes 1 to count of the mesh in cells of the given width (a width of 0 or
    // less takes a hundredth of the nodes' extent).
    NodeGrid(const CoreMesh& mesh, int count, double width);

    // The lowest-numbered node within tol of p in every coordinate (strictly), 0
    // when none; tol may not exceed the cell width.
    int within(const DPoint3& p, double tol) const;
    // The node nearest p (the lowest-numbered of equally near ones), 0 for an
    // empty grid; its distance in distance.
    int nearest(const DPoint3& p, double& distance) const;
    double width() const { return cell; }

private:
    using Key = uint64_t;
    Key key(long long i, long long j, long long k) const;
    long long index(double x) const;

    // The k-d tree: node numbers, each subtree's median at the middle of its range,
    // split across the subtree's widest extent; the subtree's box kept at its
    // median, by which a search leaves out the subtrees that cannot hold a nearer
    // node.
    struct Box {
        double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
        double distance2(const DPoint3& p) const;
    };
    void build_tree(int lo, int hi, int axis);
    void search(int lo, int hi, int axis, const DPoint3& p, int& best, double& best2) const;
    static double coordinate(const DPoint3& p, int axis) {
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    }

    const CoreMesh& m;
    std::vector<int> tree;
    std::vector<Box> boxes;
    double cell = 1;
    std::unordered_map<Key, std::vector<int>> cells;
};
