/*
 * Computes the size field of a feature list, where each feature gives its limit plus grow times
 * the distance to it and the least value wins. The plain loops define the answers; FeatureIndex
 * gives the same ones from a tree of boxes that skips subtrees unable to change the result. build
 * copies the features into arrays that split reorders and halves, and the searches walk the tree
 * with small fixed stacks. FeatureIndexCache hands out a tree for a list and epoch, rebuilding the
 * least recently used one when none fits.
 */
#include "meshshape/FeatureIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "containers/LDVector.h"
#include "containers/PointOps.h"
#include "mesh/CoreMesh.h"

namespace size_field {

// s is the cap on entry and the result if no feature goes below it: with s = 5 and grow = 0.5, a
// feature of limit 1 at distance 3 lowers it to 2.5. d1 and d2 go together, since only d1 is
// tested for null, and the caller must have set both.
double feature_loop(const CoreMesh& m, const LDVector& list, const DPoint3& p, double s,
                    double grow, double* d1, double* d2) {
    for (int i = 1; i <= list.len; i++) {
        const int n = list.key[i];
        if (n <= 0) continue;
        const double d = point_ops::dist(p, m.pos.elem[n]);
        s = std::min(s, list.val[i] + grow * d);
        if (d1) keep_nearest(d, *d1, *d2);
    }
    return s;
}

void box_items_loop(const CoreMesh& m, const LDVector& f, const DPoint3& c, double s,
                    double maxscale, double g, std::vector<int>& items) {
    items.clear();
    // The field at the centre, capped at maxscale; a feature outside the box counts only if it
    // gives less than this plus g * s.
    const double C = feature_loop(m, f, c, maxscale, g, nullptr, nullptr);
    int best = 0, before = 0;
    double lowest = 0;
    for (int l = 1; l <= f.len; l++) {
        const int n = f.key[l];
        if (n <= 0) continue;
        const DPoint3& q = m.pos.elem[n];
        const double I = f.val[l] + g * point_ops::dist(c, q);
        const bool inside = q.x >= c.x - s / 2 && q.x <= c.x + s / 2 && q.y >= c.y - s / 2 &&
                            q.y <= c.y + s / 2 && q.z >= c.z - s / 2 && q.z <= c.z + s / 2;
        if (inside || C + g * s > I) items.push_back(l);
        if (best == 0 || I < lowest) {
            // The former holder of the minimum is the least of the entries before the new one.
            // Sizes 5, 3, 4, 2 move best through 1, 2, 4 and leave before at 2. The strict < keeps
            // the first of equal sizes.
            before = best;
            best = l;
            lowest = I;
        }
    }
    // Either entry may have failed the test above, for instance when maxscale holds C well below
    // every feature. Inserting at the lower bound keeps the items ascending and free of
    // duplicates.
    for (int l : {best, before})
        if (l > 0 && !std::binary_search(items.begin(), items.end(), l))
            items.insert(std::lower_bound(items.begin(), items.end(), l), l);
}

} // namespace size_field

namespace {

constexpr int leaf_size = 8;

// The distance from p to the box, never above the distance to a point in it.
double box_distance(const DPoint3& p, const DPoint3& lo, const DPoint3& hi) {
    // The distance to the interval, 0 within it: v = 5 against [1, 3] gives 2.
    auto gap = [](double v, double a, double b) { return v < a ? a - v : v > b ? v - b : 0.0; };
    const double dx = gap(p.x, lo.x, hi.x), dy = gap(p.y, lo.y, hi.y), dz = gap(p.z, lo.z, hi.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

void FeatureIndex::build(const CoreMesh& m, const LDVector& list, uint32_t epoch) {
    at.clear();
    limit.clear();
    entry.clear();
    nodes.clear();
    // Entries without a node are left out, so places in at and limit differ from list positions;
    // entry keeps the 1-based list position that the searches report.
    for (int i = 1; i <= list.len; i++)
        if (list.key[i] > 0) {
            at.push_back(m.pos.elem[list.key[i]]);
            limit.push_back(list.val[i]);
            entry.push_back(i);
        }
    list_ = &list;
    keys_ = list.key;
    values_ = list.val;
    length_ = list.len;
    epoch_ = epoch;
    nodes.reserve(2 * at.size() / leaf_size + 2);
    // With this filler the root is node 1, and 0 can mean "no child". Fewer than two nodes means
    // that there are no features, which the searches test first.
    nodes.push_back({}); // node 0 is no node
    if (!at.empty()) split(0, int(at.size()));
}

int FeatureIndex::split(int first, int count) {
    // The recursion below appends to nodes and may move its storage, so the node is filled in a
    // local copy and stored by number at the end; a reference held across the calls could dangle.
    const int me = int(nodes.size());
    nodes.push_back({});
    Node nd{};
    nd.first = first;
    nd.count = count;
    nd.lo = nd.hi = at[size_t(first)];
    nd.fmin = limit[size_t(first)];
    nd.least_entry = entry[size_t(first)];
    for (int i = first; i < first + count; i++) {
        const DPoint3& q = at[size_t(i)];
        nd.lo = {std::min(nd.lo.x, q.x), std::min(nd.lo.y, q.y), std::min(nd.lo.z, q.z)};
        nd.hi = {std::max(nd.hi.x, q.x), std::max(nd.hi.y, q.y), std::max(nd.hi.z, q.z)};
        nd.fmin = std::min(nd.fmin, limit[size_t(i)]);
        nd.least_entry = std::min(nd.least_entry, entry[size_t(i)]);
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
        // Splitting by count rather than by coordinate leaves neither half empty, even if all
        // features coincide: 9 features give 4 and 5. The depth therefore stays logarithmic.
        const int half = count / 2;
        std::nth_element(order.begin(), order.begin() + half, order.end(),
                         [&](int a, int b) { return coord(a) < coord(b); });
        // The three arrays are permuted through copies because order names places in the old
        // arrangement; they must stay in step, as one index reads all of them.
        std::vector<DPoint3> pts(static_cast<size_t>(count));
        std::vector<double> lims(static_cast<size_t>(count));
        std::vector<int32_t> ents(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            pts[size_t(i)] = at[size_t(order[size_t(i)])];
            lims[size_t(i)] = limit[size_t(order[size_t(i)])];
            ents[size_t(i)] = entry[size_t(order[size_t(i)])];
        }
        std::copy(pts.begin(), pts.end(), at.begin() + first);
        std::copy(lims.begin(), lims.end(), limit.begin() + first);
        std::copy(ents.begin(), ents.end(), entry.begin() + first);
        // The children's ranges lie side by side within this node's range, so first and count stay
        // valid after the halves are reordered again.
        nd.left = split(first, half);
        nd.right = split(first + half, count - half);
    }
    nodes[size_t(me)] = nd;
    return me;
}

bool FeatureIndex::answers(const LDVector& list, uint32_t epoch) const {
    // Storage addresses and the length are compared, not the contents, so a value changed in place
    // is noticed only through a new epoch.
    return list_ == &list && keys_ == list.key && values_ == list.val && length_ == list.len &&
           epoch_ == epoch;
}

double FeatureIndex::lowest(const DPoint3& p, double s, double grow, double* d1, double* d2) const {
    if (nodes.size() < 2) return s;
    struct Item {
        int node;
        double bound; // distance to its box
    };
    // Each level leaves at most one sibling waiting, and halving an int count reaches leaf size in
    // fewer than 32 levels, so 128 places are enough.
    Item stack[128];
    int top = 0;
    stack[top++] = {1, box_distance(p, nodes[1].lo, nodes[1].hi)};
    while (top > 0) {
        const Item it = stack[--top];
        // For example, fmin = 2, grow = 0.5 and a box 4 away give at least 4, so with s = 3.5 the
        // subtree is dropped unless it could still improve d2.
        const Node& nd = nodes[size_t(it.node)];
        // Nothing below can lower s, nor (when asked) come nearer than d2.
        if (nd.fmin + grow * it.bound >= s && (!d1 || it.bound >= *d2)) continue;
        if (nd.left == 0) {
            for (int i = nd.first; i < nd.first + nd.count; i++) {
                const double d = point_ops::dist(p, at[size_t(i)]);
                s = std::min(s, limit[size_t(i)] + grow * d);
                if (d1) size_field::keep_nearest(d, *d1, *d2);
            }
            continue;
        }
        const Node &a = nodes[size_t(nd.left)], &b = nodes[size_t(nd.right)];
        Item ia{nd.left, box_distance(p, a.lo, a.hi)}, ib{nd.right, box_distance(p, b.lo, b.hi)};
        // The nearer child is popped next and tends to lower s early, so the waiting one is more
        // often dropped when its turn comes.
        if (ia.bound < ib.bound) std::swap(ia, ib);
        stack[top++] = ia; // the farther one waits
        stack[top++] = ib;
    }
    return s;
}

int FeatureIndex::argmin(const DPoint3& p, double grow, int below) const {
    int best = 0;
    double value = 0;
    if (nodes.size() < 2) return 0;
    // Nearest bound first: the first leaves give a small value that prunes
    // the rest (the least (size, entry) pair does not depend on the order).
    struct Item {
        int node;
        double bound; // least size below
    };
    auto item = [&](int k) {
        const Node& nd = nodes[size_t(k)];
        return Item{k, nd.fmin + grow * box_distance(p, nd.lo, nd.hi)};
    };
    Item stack[128];
    int top = 0;
    stack[top++] = item(1);
    while (top > 0) {
        const Item it = stack[--top];
        const Node& nd = nodes[size_t(it.node)];
        // No feature here comes early enough in the list, whatever its size.
        if (nd.least_entry >= below) continue;
        // An equal size further on could still come first in the list.
        if (best && it.bound > value) continue;
        if (nd.left != 0) {
            Item ia = item(nd.left), ib = item(nd.right);
            if (ia.bound < ib.bound) std::swap(ia, ib);
            stack[top++] = ia; // the farther one waits
            stack[top++] = ib;
            continue;
        }
        for (int i = nd.first; i < nd.first + nd.count; i++) {
            const int e = entry[size_t(i)];
            if (e >= below) continue;
            const double I = limit[size_t(i)] + grow * point_ops::dist(p, at[size_t(i)]);
            // Ties go to the smaller list entry: if entries 7 and 3 both give 2, the answer is 3
            // whichever leaf is reached first.
            if (best == 0 || I < value || (I == value && e < best)) best = e, value = I;
        }
    }
    return best;
}

void FeatureIndex::box_items(const DPoint3& c, double s, double maxscale, double g,
                             std::vector<int>& items) const {
    items.clear();
    if (nodes.size() < 2) return;
    const double C = lowest(c, maxscale, g, nullptr, nullptr);
    // Features giving less than T are wanted even from outside the box, so a subtree is skipped
    // only if its box misses the query box and its bound is not below T.
    const double T = C + g * s;
    const DPoint3 lo = {c.x - s / 2, c.y - s / 2, c.z - s / 2};
    const DPoint3 hi = {c.x + s / 2, c.y + s / 2, c.z + s / 2};
    // Candidates: the features in the box or below its size, with their size at c.
    struct Candidate {
        int entry;
        double size;
    };
    std::vector<Candidate> found;
    int stack[128];
    int top = 0;
    stack[top++] = 1;
    while (top > 0) {
        const Node& nd = nodes[size_t(stack[--top])];
        const bool meets = nd.hi.x >= lo.x && nd.lo.x <= hi.x && nd.hi.y >= lo.y &&
                           nd.lo.y <= hi.y && nd.hi.z >= lo.z && nd.lo.z <= hi.z;
        if (!meets && !(nd.fmin + g * box_distance(c, nd.lo, nd.hi) < T)) continue;
        if (nd.left != 0) {
            stack[top++] = nd.right;
            stack[top++] = nd.left;
            continue;
        }
        for (int i = nd.first; i < nd.first + nd.count; i++) {
            const DPoint3& q = at[size_t(i)];
            const double I = limit[size_t(i)] + g * point_ops::dist(c, q);
            const bool inside = q.x >= lo.x && q.x <= hi.x && q.y >= lo.y && q.y <= hi.y &&
                                q.z >= lo.z && q.z <= hi.z;
            if (inside || T > I) found.push_back({entry[size_t(i)], I});
        }
    }
    // The tree yields features in its own order; sorting by entry restores list order, which the
    // choice among equal sizes, the early break and the binary search below depend on.
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.entry < b.entry; });
    // The least size at c (the first of equal ones): among the candidates when
    // one is below T, every other feature being at T or above.
    int best = 0;
    double value = 0;
    for (const Candidate& k : found)
        if (best == 0 || k.size < value) best = k.entry, value = k.size;
    // If the best candidate is at T or above, a feature that was not collected may be as small or
    // smaller, so the whole tree is asked. The limit 1 << 30 stands for no limit on the entry.
    if (best == 0 || !(value < T)) best = argmin(c, g, 1 << 30);
    // The least before it in list order, found the same way.
    int before = 0;
    value = 0;
    for (const Candidate& k : found) {
        if (k.entry >= best) break;
        if (before == 0 || k.size < value) before = k.entry, value = k.size;
    }
    // If best is the first feature in the list, nothing precedes it and argmin returns 0, which
    // the insertion below skips.
    if (before == 0 || !(value < T)) before = argmin(c, g, best);
    for (const Candidate& k : found)
        items.push_back(k.entry);
    for (int l : {best, before})
        if (l > 0 && !std::binary_search(items.begin(), items.end(), l))
            items.insert(std::lower_bound(items.begin(), items.end(), l), l);
}

// The reference points into a slot that a later call may rebuild for another list, so a caller
// that keeps it has to check answers() before using it again.
const FeatureIndex& FeatureIndexCache::index(const CoreMesh& m, const LDVector& list,
                                             uint32_t epoch) {
    ++clock;
    int slot = -1;
    for (int i = 0; i < lists; i++)
        if (entries[i] && entries[i]->answers(list, epoch)) {
            used[i] = clock;
            return *entries[i];
        }
    // An empty slot is taken at once; otherwise the one with the oldest clock value is. Trees of a
    // past epoch no longer match, so their clock values stand still and their slots come up for
    // reuse.
    for (int i = 0; i < lists; i++)
        if (slot < 0 || !entries[i] || used[i] < used[slot]) {
            slot = i;
            if (!entries[i]) break;
        }
    if (!entries[slot]) entries[slot] = std::make_unique<FeatureIndex>();
    entries[slot]->build(m, list, epoch);
    ++built;
    used[slot] = clock;
    return *entries[slot];
}
