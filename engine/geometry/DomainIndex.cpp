/*
 * Narrows searches over a domain to nearby candidates. The edge and joint indexes file boxes in a
 * grid, and near() answers in a buffer that the next call overwrites; a new or changed entity must
 * be passed to update() or the fast form can miss it. The region locator sorts each region's loop
 * edges into horizontal bands at construction, so that a ray test reads a single band. It has no
 * update, so it must be built again when loops, edges or region boxes change.
 */
#include "geometry/DomainIndex.h"

#include <algorithm>
#include <cmath>

#include "domain/Domain.h"

namespace {

// Edges of the other kinds go to the unboxed list, which every fast query returns in full.
bool boxed_kind(int kind) {
    return kind == edge_line || kind == edge_arc || kind == edge_erc || kind == edge_vline;
}

// The rectangle of every joint and every boxed edge of the domain.
DRect2 domain_extent(const Domain& d) {
    // The inverted start lets the first point set all four limits. If nothing is taken, xmin stays
    // above xmax and the unit square is used.
    DRect2 e = {1e300, 1e300, -1e300, -1e300};
    auto take = [&](double x0, double y0, double x1, double y1) {
        e.xmin = std::min(e.xmin, x0);
        e.ymin = std::min(e.ymin, y0);
        e.xmax = std::max(e.xmax, x1);
        e.ymax = std::max(e.ymax, y1);
    };
    for (int i = 1; i <= d.joints.count; ++i) {
        const DPoint3& p = d.joints[i]->pos;
        take(p.x, p.y, p.x, p.y);
    }
    for (int i = 1; i <= d.edges.count; ++i) {
        const Edge& g = *d.edges[i];
        if (boxed_kind(g.kind)) take(g.box.xmin, g.box.ymin, g.box.xmax, g.box.ymax);
    }
    if (e.xmin > e.xmax) e = {0, 0, 1, 1};
    return e;
}

} // namespace

EdgeIndex::EdgeIndex(const Domain& d, double m, bool f) : domain(d), margin(m), full(f) {
    if (!full) rebuild();
}

void EdgeIndex::rebuild() {
    grid.reset(domain_extent(domain), domain.edges.count);
    unboxed.clear();
    for (int i = 1; i <= domain.edges.count; ++i)
        update(i);
}

void EdgeIndex::update(int e) {
    if (full) return;
    // Keeps the grid from being crowded by edges added later: with sized_for() at 100, edge 464 is
    // still inserted and edge 465 causes a rebuild. rebuild() calls back into update(), which ends
    // only because the reset sizes the grid to the current count.
    if (e > 4 * grid.sized_for() + 64) {
        rebuild();
        return;
    }
    const Edge& g = domain.edges.at(e);
    if (!boxed_kind(g.kind)) {
        // An edge may be updated repeatedly, so it is entered once; the list stays sorted because
        // near() merges it.
        if (std::find(unboxed.begin(), unboxed.end(), e) == unboxed.end()) {
            unboxed.push_back(e);
            std::sort(unboxed.begin(), unboxed.end());
        }
        return;
    }
    // The margin widens the stored box, so callers pass theirs unwidened. With margin 0.1, an edge
    // from x = 1 to 2 is filed from 0.9 to 2.1.
    grid.insert(
        e, {g.box.xmin - margin, g.box.ymin - margin, g.box.xmax + margin, g.box.ymax + margin});
}

const std::vector<int>& EdgeIndex::near(const DRect2& box) {
    if (full) {
        merged.resize((size_t)domain.edges.count);
        for (int i = 1; i <= domain.edges.count; ++i)
            merged[(size_t)i - 1] = i;
        return merged;
    }
    grid.query(box, found);
    if (unboxed.empty()) return found;
    merged.clear();
    // Both inputs are ascending, so the merged answer is too.
    std::merge(found.begin(), found.end(), unboxed.begin(), unboxed.end(),
               std::back_inserter(merged));
    return merged;
}

JointIndex::JointIndex(const Domain& d, bool f) : domain(d), full(f) {
    if (!full) rebuild();
}

void JointIndex::rebuild() {
    grid.reset(domain_extent(domain), domain.joints.count);
    for (int i = 1; i <= domain.joints.count; ++i)
        update(i);
}

void JointIndex::update(int j) {
    if (full) return;
    if (j > 4 * grid.sized_for() + 64) {
        rebuild();
        return;
    }
    const DPoint3& p = domain.joints.at(j).pos;
    // A joint is filed as a box of zero size, without a margin; callers widen the query box
    // themselves.
    grid.insert(j, {p.x, p.y, p.x, p.y});
}

const std::vector<int>& JointIndex::near(const DRect2& box) {
    if (full) {
        found.resize((size_t)domain.joints.count);
        for (int i = 1; i <= domain.joints.count; ++i)
            found[(size_t)i - 1] = i;
        return found;
    }
    grid.query(box, found);
    return found;
}

RegionLocator::RegionLocator(const Domain& d, bool f) : domain(d), full(f) {
    if (full) return;
    // Slot 0 stays unused, so the region number is the index.
    regions.resize((size_t)d.regions.count + 1);
    for (int r = 1; r <= d.regions.count; ++r) {
        const Region& reg = *d.regions[r];
        // Every loop position with the y range beyond which its edge's ray
        // test answers "no crossing" at once (kinds that always say so are
        // left out; curves without a box are met everywhere).
        struct Item {
            Entry entry;
            double lo, hi;
        };
        std::vector<Item> items;
        double lo = 1e300, hi = -1e300;
        for (int l = 1; l <= reg.loops.length(); ++l) {
            const Loop* loop = d.loops[reg.loops[l]];
            if (!loop) continue;
            for (int k = 1; k <= loop->edges.length(); ++k) {
                int e = std::abs(loop->edges[k]);
                const Edge* g = d.edges[e];
                if (!g) continue;
                double a = -1e300, b = 1e300;
                if (g->kind == edge_line) {
                    a = g->box.ymin;
                    b = g->box.ymax;
                } else if (g->kind == edge_arc || g->kind == edge_erc) {
                    // These limits must not be narrower than the cut-off in ray_crossing(), or the
                    // bands would lose edges that the plain test counts. Radii 2 and 1 widen the
                    // range by 2e-6.
                    double m = 1e-6 * (g->arc.rx > g->arc.ry ? g->arc.rx : g->arc.ry);
                    a = g->box.ymin - m;
                    b = g->box.ymax + m;
                } else if (g->kind != edge_cubic && g->kind != edge_implicit) {
                    continue;
                }
                items.push_back({{l, e}, a, b});
                // Unlimited curves must not stretch the range, or the bands would become uselessly
                // high.
                if (a > -1e300) lo = std::min(lo, a);
                if (b < 1e300) hi = std::max(hi, b);
            }
        }
        Bands& bands = regions[(size_t)r];
        if (lo > hi) {
            lo = hi = 0;
        }
        // Aims at one band for two entries: 10 entries over y from 0 to 10 give 5 bands, each 2
        // high.
        bands.n = std::clamp((int)items.size() / 2, 1, 4096);
        bands.y0 = lo;
        bands.h = hi > lo ? (hi - lo) / bands.n : 1;
        bands.band.assign((size_t)bands.n, {});
        auto index = [&](double y) {
            double v = (y - bands.y0) / bands.h;
            // Written as a negation so that a NaN also lands in band 0. test_region() repeats this
            // clamping and must agree with it, or a point would read a band that lacks its edges.
            if (!(v > 0)) return 0;
            if (v >= bands.n) return bands.n - 1;
            return (int)v;
        };
        // Entries keep loop and path order, so each loop's entries are contiguous in a band. With
        // 5 bands over 0 to 10, an edge from y = 3 to 7 enters bands 1, 2 and 3.
        for (const Item& it : items) {
            int b0 = it.lo <= -1e300 ? 0 : index(it.lo);
            int b1 = it.hi >= 1e300 ? bands.n - 1 : index(it.hi);
            for (int b = b0; b <= b1; ++b)
                bands.band[(size_t)b].push_back(it.entry);
        }
    }
}

int RegionLocator::test_region(const DPoint3& p, int r) {
    if (full || r < 1 || r >= (int)regions.size()) return domain.test_region(p, r);
    const Region* reg = domain.regions[r];
    if (!reg) return -1;
    const DRect3& b = reg->box;
    if (p.x < b.xmin || p.x > b.xmax || p.y < b.ymin || p.y > b.ymax) return -1;
    const Bands& bands = regions[(size_t)r];
    double v = (p.y - bands.y0) / bands.h;
    int k = !(v > 0) ? 0 : v >= bands.n ? bands.n - 1 : (int)v;
    // The marks are indexed by joint number and are all zero between calls; the array is kept so
    // that only the joints met need clearing.
    visited.resize((size_t)domain.joints.count + 1, 0);
    const std::vector<Entry>& list = bands.band[(size_t)k];
    int crossings = 0, loop = 0, result = 2;
    size_t first_of_loop = 0;
    auto clear_marks = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Edge& g = *domain.edges[list[i].edge];
            if (g.start > 0 && g.start < (int)visited.size()) visited[(size_t)g.start] = 0;
            if (g.end > 0 && g.end < (int)visited.size()) visited[(size_t)g.end] = 0;
        }
    };
    size_t i = 0;
    for (; i < list.size(); ++i) {
        // Marks hold for one loop only, so a joint shared by two loops is judged afresh in the
        // second.
        if (list[i].loop != loop) {
            clear_marks(first_of_loop, i);
            first_of_loop = i;
            loop = list[i].loop;
        }
        int c = domain.edges[list[i].edge]->ray_crossing(p, visited.data());
        if (c == 0) {
            result = 0;
            // Moves past the edge that ended the scan, so that its marks are cleared too.
            ++i;
            break;
        }
        if (c > 0) ++crossings;
    }
    clear_marks(first_of_loop, i);
    if (result == 0) return 0;
    // Parity over all loops: a point in a hole crosses the outer loop once and the hole's loop
    // once, and 2 crossings mean outside.
    return crossings % 2 ? 1 : -1;
}

// Exclusions come first: a point inside one belongs to no region (0), while a result of 0 ends
// that check and lets the regions decide. Regions are tried from the highest number down, so where
// regions 1 and 3 both hold the point, the answer is 3.
int RegionLocator::find_region(const DPoint3& p) {
    if (full) return domain.find_region(p);
    const LVector& ex = domain.exclusions;
    for (int i = 1; i <= ex.length(); ++i) {
        int t = test_region(p, ex[i]);
        if (t == 0) break;
        if (t == 1) return 0;
    }
    for (int r = domain.regions.count; r >= 1; --r)
        if (domain.regions[r]->kind == includereg && test_region(p, r) >= 0) return r;
    return 0;
}
