/*
 * Answers two questions about a mesh's nodes without scanning them all: which lowest-numbered node
 * lies in a small box around a point, and which node is nearest. The constructor enters the node
 * numbers both into hashed grid cells and into a balanced tree laid out in one array. Queries read
 * positions from the mesh while cells and boxes stay as built, so the index holds only while its
 * nodes keep their places.
 */
#include "extrusion/NodeGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/CoreMesh.h"

NodeGrid::NodeGrid(const CoreMesh& mesh, int count, double width) : m(mesh) {
    count = std::min(count, m.nnodes);
    // The extent is the largest offset from node 1 in one coordinate; an offset of 50 gives cells
    // of 0.5. Coincident nodes take width 1, so that index() does not divide by zero.
    if (!(width > 0)) {
        double extent = 0;
        for (int n = 2; n <= count; ++n)
            for (double d : {m.pos.elem[n].x - m.pos.elem[1].x, m.pos.elem[n].y - m.pos.elem[1].y,
                             m.pos.elem[n].z - m.pos.elem[1].z})
                extent = std::max(extent, std::fabs(d));
        width = extent > 0 ? extent / 100 : 1;
    }
    cell = width;
    tree.reserve((size_t)std::max(count, 0));
    for (int n = 1; n <= count; ++n) {
        const DPoint3& p = m.pos.elem[n];
        cells[key(index(p.x), index(p.y), index(p.z))].push_back(n); // ascending in each cell
        tree.push_back(n);
    }
    boxes.assign(tree.size(), Box());
    build_tree(0, (int)tree.size(), 0);
}

// Ranges are half open: 0 to 7 puts the median at 3 and leaves 0 to 3 and 4 to 7, with medians 1
// and 5. search() recomputes the same midpoints, so both must halve alike.
void NodeGrid::build_tree(int lo, int hi, int) {
    if (hi <= lo) return;
    // The subtree's box, kept at its median; the split across its widest
    // extent, so that a sheet of nodes in one plane is never split across it.
    Box box;
    for (int i = lo; i < hi; ++i) {
        const DPoint3& q = m.pos.elem[tree[(size_t)i]];
        for (int a = 0; a < 3; ++a) {
            box.low[a] = std::min(box.low[a], coordinate(q, a));
            box.high[a] = std::max(box.high[a], coordinate(q, a));
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (box.high[a] - box.low[a] > box.high[axis] - box.low[axis]) axis = a;
    const int mid = (lo + hi) / 2;
    std::nth_element(tree.begin() + lo, tree.begin() + mid, tree.begin() + hi, [&](int a, int b) {
        return coordinate(m.pos.elem[a], axis) < coordinate(m.pos.elem[b], axis);
    });
    boxes[(size_t)mid] = box;
    build_tree(lo, mid, 0);
    build_tree(mid + 1, hi, 0);
}

double NodeGrid::Box::distance2(const DPoint3& p) const {
    double d2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double c = coordinate(p, a);
        const double g = c < low[a] ? low[a] - c : c > high[a] ? c - high[a] : 0;
        d2 += g * g;
    }
    return d2;
}

void NodeGrid::search(int lo, int hi, int, const DPoint3& p, int& best, double& best2) const {
    if (lo >= hi) return;
    const int mid = (lo + hi) / 2;
    // A subtree whose box lies beyond the best distance holds no nearer node (an
    // equal distance may still hold a lower number).
    if (boxes[(size_t)mid].distance2(p) > best2) return;
    const int n = tree[(size_t)mid];
    const DPoint3& q = m.pos.elem[n];
    const double d2 =
        (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z);
    if (d2 < best2 || (d2 == best2 && n < best)) {
        best2 = d2;
        best = n;
    }
    // The nearer half first.
    const int left_mid = (lo + mid) / 2, right_mid = (mid + 1 + hi) / 2;
    // An empty half counts as very far, and the call on it returns at once. The nearer half lowers
    // best2 early, so the other is more often cut off by its box.
    const double dl = mid > lo ? boxes[(size_t)left_mid].distance2(p) : 1e300;
    const double dr = hi > mid + 1 ? boxes[(size_t)right_mid].distance2(p) : 1e300;
    if (dl <= dr) {
        search(lo, mid, 0, p, best, best2);
        search(mid + 1, hi, 0, p, best, best2);
    } else {
        search(mid + 1, hi, 0, p, best, best2);
        search(lo, mid, 0, p, best, best2);
    }
}

long long NodeGrid::index(double x) const {
    const double i = std::floor(x / cell);
    constexpr double limit = 1e15;
    return (long long)std::max(-limit, std::min(limit, i));
}

// The rotations by 21 and 42 bits make the order of the indices count. Two cells may still share a
// key; within() compares coordinates, so that costs time but gives no wrong node.
NodeGrid::Key NodeGrid::key(long long i, long long j, long long k) const {
    const auto h = [](long long v) { return (uint64_t)v * 0x9E3779B97F4A7C15ull; };
    return h(i) ^ (h(j) << 21 | h(j) >> 43) ^ (h(k) << 42 | h(k) >> 22);
}

int NodeGrid::within(const DPoint3& p, double tol) const {
    const long long ci = index(p.x), cj = index(p.y), ck = index(p.z);
    int best = 0;
    // A tol no larger than the cell width reaches only adjoining cells, so these 27 suffice.
    // Numbers ascend in each list: its first hit is its lowest, and a list is left once it cannot
    // beat best.
    for (long long i = ci - 1; i <= ci + 1; ++i)
        for (long long j = cj - 1; j <= cj + 1; ++j)
            for (long long k = ck - 1; k <= ck + 1; ++k) {
                auto it = cells.find(key(i, j, k));
                if (it == cells.end()) continue;
                for (int n : it->second) {
                    if (best && n >= best) break;
                    const DPoint3& q = m.pos.elem[n];
                    if (std::fabs(q.x - p.x) < tol && std::fabs(q.y - p.y) < tol &&
                        std::fabs(q.z - p.z) < tol) {
                        best = n;
                        break;
                    }
                }
            }
    return best;
}

int NodeGrid::nearest(const DPoint3& p, double& distance) const {
    int best = 0;
    double best2 = std::numeric_limits<double>::infinity();
    search(0, (int)tree.size(), 0, p, best, best2);
    distance = best ? std::sqrt(best2) : std::numeric_limits<double>::infinity();
    return best;
}
