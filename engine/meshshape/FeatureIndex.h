// A spatial index of a feature list of the size field (boundary nodes with
// their size limits): a tree of boxes over the feature nodes, each box with
// the smallest size limit below it, searched nearest box first and pruned
// where no feature can lower the size (or, when asked, the two nearest
// distances).  Its answers are those of the loop over the whole list, bit for
// bit: minima do not depend on the order of the features, and the bound of a
// box never exceeds what a feature inside it gives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/DPoint.h"
#include "mesh/BoxArray.h"

class CoreMesh;
class Evaluator;
class LDVector;
class NVector;
class FeatureIndex;
class FeatureIndexCache;
class ServiceThreadVector;

namespace size_field {

// Keeps the two smallest distances d1 <= d2.
inline void keep_nearest(double d, double& d1, double& d2) {
    if (d < d1) {
        d2 = d1;
        d1 = d;
    } else if (d < d2) {
        d2 = d;
    }
}

// The loop over the list: min(s, f + grow d) over the entries with a node
// above 0; with d1 and d2 the two smallest distances are kept as well.
double feature_loop(const CoreMesh& m, const LDVector& list, const DPoint3& p, double s,
                    double grow, double* d1, double* d2);

// The loop of a border box of centre c and size s: the entries (ascending)
// whose node lies in the box or whose size at c, f + grow d, is below the
// box's size C + grow s (C the field at c, at most maxscale), with the entry
// of the least size at c (the first of equal ones) and the one that held the
// least size before it in list order.
void box_items_loop(const CoreMesh& m, const LDVector& list, const DPoint3& c, double s,
                    double maxscale, double grow, std::vector<int>& items);

// The size at points from one caller that asks many times (CoreMesh::bspace_feature answers
// through one of these): the feature list's index is kept between calls and checked on each
// against the mesh's cache, the list and the feature epoch, so the answers are the same.
class FeatureQuery {
public:
    double size(CoreMesh& m, const DPoint3& p, const LDVector& features, const NVector* controls,
                Evaluator* e, double* nearest = nullptr);
    // Whether size() (no nearest distance asked) is the same at every point:
    // no feature lowers the mesh's largest size and every control is a constant.
    bool uniform(CoreMesh& m, const LDVector& features, const NVector* controls);

private:
    // The list's index, checked against the mesh's cache, the list and the epoch.
    const FeatureIndex& index_of(CoreMesh& m, const LDVector& features);
    const FeatureIndexCache* cache = nullptr;
    const FeatureIndex* index = nullptr;
};

// CoreMesh::boxed_bspace_feature for many points while the mesh stands
// still (one walk through the size field): the features of the last box
// asked, with their positions and the least size each can give in the box,
// sorted by it, so the loop stops at the first that cannot lower the size.
// The answers are the plain call's, bit for bit.
class BoxedWalk {
public:
    double size(CoreMesh& m, const DPoint3& p, const LDVector& features, BoxArray& boxes,
                const NVector* controls, Evaluator* e);

private:
    struct Entry {
        DPoint3 at;
        double size, bound;
    };
    // The box's features that can lower the mesh's largest size, with their bounds over [lo, hi].
    void hold(const CoreMesh& m, const LDVector& features, const LVector& list, const DPoint3& lo,
              const DPoint3& hi);
    enum class Mode : uint8_t { unset, boxed, plain };
    Mode mode = Mode::unset;
    bool held = false;
    double grow = 0;
    BoxIndex box;
    DPoint3 inner_lo = {0, 0, 0}, inner_hi = {0, 0, 0};
    std::vector<Entry> entries;
};

// CoreMesh::build_border_boxes, the boxes filled on the pool's workers when
// one is given (each box's list its own, the same for any worker count).
double build_border_boxes(CoreMesh& m, int region, ServiceThreadVector* pool);

} // namespace size_field

class FeatureIndex {
public:
    // Lists shorter than this are answered by the loop.
    static constexpr int least_features = 32;

    void build(const CoreMesh& m, const LDVector& list, uint32_t epoch);
    // Built for this list in this state (storage, length and the mesh's feature epoch).
    bool answers(const LDVector& list, uint32_t epoch) const;
    // As size_field::feature_loop; grow must not be negative.
    double lowest(const DPoint3& p, double s, double grow, double* d1, double* d2) const;
    // The least size limit of the features (above every size when there are none): with grow
    // not negative, no point gets a size below it.
    double floor() const { return nodes.size() < 2 ? 1e300 : nodes[1].fmin; }
    // As size_field::box_items_loop.
    void box_items(const DPoint3& c, double s, double maxscale, double grow,
                   std::vector<int>& items) const;

private:
    struct Node {
        DPoint3 lo, hi;
        double fmin;
        int32_t first, count; // the node's features in at/limit/entry
        int32_t left, right;  // children, 0 for a leaf
        int32_t least_entry;  // the smallest list entry below
    };
    std::vector<Node> nodes;
    std::vector<DPoint3> at;
    std::vector<double> limit;
    std::vector<int32_t> entry; // list index of each feature

    // The first entry below `below` of least f + grow |p - q|; 0 when none.
    int argmin(const DPoint3& p, double grow, int below) const;
    const LDVector* list_ = nullptr;
    const void* keys_ = nullptr;
    const void* values_ = nullptr;
    int32_t length_ = -1;
    uint32_t epoch_ = 0;

    int split(int first, int count);
};

// The indices of the feature lists a mesh's size field answered last.
class FeatureIndexCache {
public:
    static constexpr int lists = 8;
    // The index answering the list, built when none does (the least recently
    // used one is rebuilt when all are taken).
    const FeatureIndex& index(const CoreMesh& m, const LDVector& list, uint32_t epoch);
    // Whether the index is one of this cache's entries.
    bool holds(const FeatureIndex* index) const {
        for (const auto& e : entries)
            if (e.get() == index) return index != nullptr;
        return false;
    }
    // Indices built so far: once per list and feature epoch while the lists in
    // use fit the cache, however many points are asked.
    uint64_t builds() const { return built; }

private:
    std::unique_ptr<FeatureIndex> entries[lists];
    uint64_t used[lists] = {};
    uint64_t clock = 0, built = 0;
};
