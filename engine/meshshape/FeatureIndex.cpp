#include "meshshape/FeatureIndex.h"

#include <algorithm>
#include <numeric>

#include "containers/LDVector.h"
#include "mesh/CoreMesh.h"

namespace size_field {

double feature_loop(const CoreMesh& m, const LDVector& list, const DPoint3& p, double s,
                    double grow, double* d1, double* d2) {
    for (int i = 1; i <= list.len; i++) {
        const int n = list.key[i];
        if (n <= 0) continue;
        const double d = distance(p, m.pos.elem[n]);
        s = std::min(s, list.val[i] + grow * d);
        if (d1) keep_nearest(d, *d1, *d2);
    }
    return s;
}

} // namespace size_field

namespace {

constexpr int leaf_size = 8;

// The distance from p to the box, never above the distance to a point in it.
double box_distance(const DPoint3& p, const DPoint3& lo, const DPoint3& hi) {
    auto gap = [](double v, double a, double b) { return v < a ? a - v : v > b ? v - b : 0.0; };
    const double dx = gap(p.x, lo.x, hi.x), dy = gap(p.y, lo.y, hi.y), dz = gap(p.z, lo.z, hi.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

void FeatureIndex::build(const CoreMesh& m, const LDVector& list, uint32_t epoch) {
    at.clear();
    limit.clear();
    nodes.clear();
    for (int i = 1; i <= list.len; i++)
        if (list.key[i] > 0) {
            at.push_back(m.pos.elem[list.key[i]]);
            limit.push_back(list.val[i]);
        }
    list_ = &list;
    keys_ = list.key;
    values_ = list.val;
    length_ = list.len;
    epoch_ = epoch;
    nodes.reserve(2 * at.size() / leaf_size + 2);
    nodes.push_back({}); // node 0 is no node
    if (!at.empty()) split(0, int(at.size()));
}

int FeatureIndex::split(int first, int count) {
    const int me = int(nodes.size());
    nodes.push_back({});
    Node nd{};
    nd.first = first;
    nd.count = count;
    nd.lo = nd.hi = at[size_t(first)];
    nd.fmin = limit[size_t(first)];
    for (int i = first; i < first + count; i++) {
        const DPoint3& q = at[size_t(i)];
        nd.lo = {std::min(nd.lo.x, q.x), std::min(nd.lo.y, q.y), std::min(nd.lo.z, q.z)};
        nd.hi = {std::max(nd.hi.x, q.x), std::max(nd.hi.y, q.y), std::max(nd.hi.z, q.z)};
        nd.fmin = std::min(nd.fmin, limit[size_t(i)]);
    }
    if (count > leaf_size) {
        // Halves along the widest axis, the features reordered with their limits.
        const double w[3] = {nd.hi.x - nd.lo.x, nd.hi.y - nd.lo.y, nd.hi.z - nd.lo.z};
        const int axis = w[0] >= w[1] && w[0] >= w[2] ? 0 : w[1] >= w[2] ? 1 : 2;
        std::vector<int> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), first);
        auto coord = [&](int i) {
            const DPoint3& q = at[size_t(i)];
            return axis == 0 ? q.x : axis == 1 ? q.y : q.z;
        };
        const int half = count / 2;
        std::nth_element(order.begin(), order.begin() + half, order.end(),
                         [&](int a, int b) { return coord(a) < coord(b); });
        std::vector<DPoint3> pts(static_cast<size_t>(count));
        std::vector<double> lims(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            pts[size_t(i)] = at[size_t(order[size_t(i)])];
            lims[size_t(i)] = limit[size_t(order[size_t(i)])];
        }
        std::copy(pts.begin(), pts.end(), at.begin() + first);
        std::copy(lims.begin(), lims.end(), limit.begin() + first);
        nd.left = split(first, half);
        nd.right = split(first + half, count - half);
    }
    nodes[size_t(me)] = nd;
    return me;
}

bool FeatureIndex::answers(const LDVector& list, uint32_t epoch) const {
    return list_ == &list && keys_ == list.key && values_ == list.val && length_ == list.len &&
           epoch_ == epoch;
}

double FeatureIndex::lowest(const DPoint3& p, double s, double grow, double* d1, double* d2) const {
    if (nodes.size() < 2) return s;
    struct Item {
        int node;
        double bound; // distance to its box
    };
    Item stack[128];
    int top = 0;
    stack[top++] = {1, box_distance(p, nodes[1].lo, nodes[1].hi)};
    while (top > 0) {
        const Item it = stack[--top];
        const Node& nd = nodes[size_t(it.node)];
        // Nothing below can lower s, nor (when asked) come nearer than d2.
        if (nd.fmin + grow * it.bound >= s && (!d1 || it.bound >= *d2)) continue;
        if (nd.left == 0) {
            for (int i = nd.first; i < nd.first + nd.count; i++) {
                const double d = size_field::distance(p, at[size_t(i)]);
                s = std::min(s, limit[size_t(i)] + grow * d);
                if (d1) size_field::keep_nearest(d, *d1, *d2);
            }
            continue;
        }
        const Node &a = nodes[size_t(nd.left)], &b = nodes[size_t(nd.right)];
        Item ia{nd.left, box_distance(p, a.lo, a.hi)}, ib{nd.right, box_distance(p, b.lo, b.hi)};
        if (ia.bound < ib.bound) std::swap(ia, ib);
        stack[top++] = ia; // the farther one waits
        stack[top++] = ib;
    }
    return s;
}

const FeatureIndex& FeatureIndexCache::index(const CoreMesh& m, const LDVector& list,
                                             uint32_t epoch) {
    ++clock;
    int slot = -1;
    for (int i = 0; i < lists; i++)
        if (entries[i] && entries[i]->answers(list, epoch)) {
            used[i] = clock;
            return *entries[i];
        }
    for (int i = 0; i < lists; i++)
        if (slot < 0 || !entries[i] || used[i] < used[slot]) {
            slot = i;
            if (!entries[i]) break;
        }
    if (!entries[slot]) entries[slot] = std::make_unique<FeatureIndex>();
    entries[slot]->build(m, list, epoch);
    used[slot] = clock;
    return *entries[slot];
}
