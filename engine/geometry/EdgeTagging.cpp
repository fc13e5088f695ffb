// The regions on the two sides of every edge, found by probing just off its
// middle, and the edges that bound nothing dropped; before that, the check
// that every region's boundary closes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "geometry/BoxGrid.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/DomainIndex.h"
#include "geometry/DomainPictures.h"
#include "runtime/TraceStack.h"

namespace {

// Fractions of the edge length that place the probes, and the share of the
// distance to the nearest other edge a probe may step off the edge.
constexpr double probe_step = 0.03801;
constexpr double probe_near = 0.37408;

} // namespace

// Takes the region numbers found on the two sides, 0 for none. An edge with no region on either
// side loses edge_live; one with the same region on both sides keeps it just as a feature edge,
// which the ghost boundary setting turns it into. The live flag is cleared here but not set, and
// regions are added to the list, so tag_edges sets the flag and empties the list first.
void DomainAnalysis::set_sides(int ei, int left, int right) {
    Edge& e = d.edges.at(ei);
    e.side[0] = left;
    e.side[1] = right;
    if (left) e.regions.add_unique(left);
    if (right) e.regions.add_unique(right);
    if (left == 0 && right == 0) {
        e.flags &= ~(uint32_t)edge_live;
    } else if (left == right) {
        if (ctx.ghost_boundaries()) e.flags |= edge_feature;
        if (!(e.flags & edge_feature)) e.flags &= ~(uint32_t)edge_live;
    }
}

void DomainAnalysis::check_closed_regions() {
    TRACE_FN("Domain::check_closed_regions");
    // Ends per joint, counted over every path of one region at a time; a joint
    // touched is remembered so only those are reset.
    std::vector<int> ends(d.joints.count + 1, 0);
    std::vector<int> touched;
    for (int r = 1; r <= d.regions.count; ++r) {
        const Region& reg = *d.regions[r];
        if (reg.kind != includereg) continue;
        touched.clear();
        d.for_region_edges(reg, [&](int k) {
            const Edge& e = d.edges.at(std::abs(k));
            // An edge adds one end to both its joints, so a closed path leaves even counts. In a
            // triangle 1-2, 2-3, 3-1 each joint counts 2; without 3-1 the joints 1 and 3 count 1
            // and the boundary is open.
            for (int j : {e.start, e.end}) {
                if (j < 1 || j > d.joints.count) continue;
                if (ends[j]++ == 0) touched.push_back(j);
            }
        });
        int odd = 0;
        // The second walk follows the direction of travel, so the joint reported is the first odd
        // one along the path.
        d.for_region_edges(reg, [&](int k) {
            const Edge& e = d.edges.at(std::abs(k));
            const int first = k > 0 ? e.start : e.end;
            const int last = k > 0 ? e.end : e.start;
            for (int j : {first, last})
                if (!odd && j >= 1 && j <= d.joints.count && ends[j] % 2) odd = j;
        });
        for (int j : touched)
            ends[j] = 0;
        if (!odd) continue;
        const DPoint3 p = d.joints.at(odd).pos;
        domain_error(&reg.source, format_text("Region %d Boundary is broken at (%g,%g,%g)",
                                              reg.number, p.x, p.y, p.z));
    }
}

void DomainAnalysis::tag_edges() {
    TRACE_FN("Domain::tag_edges");
    RegionLocator locate(d, full_loops);
    EdgeIndex index(d, 4 * (d.tol.geometric + d.tol.effective) + 1e-9 * d.tol.bounds.largest,
                    full_loops);
    std::vector<int> candidates;
    for (int ei = 1; ei <= d.edges.count; ++ei) {
        Edge& e = d.edges.at(ei);
        e.flags |= edge_live;
        e.regions.resize(0, e.regions.capacity());
        const double L = e.length, s = probe_step * L;
        bool tagged = false, left_failed = false;
        DPoint3 where = {0, 0, 0};
        for (int t = 1; t <= 5 && !tagged; ++t) {
            // The pair starts at about 0.459 L and 0.541 L and moves outward with each try, to
            // about 0.307 L and 0.693 L on the fifth, to get away from a spot where the searches
            // disagree.
            const DPoint3 p1 = e.point_at(0.4971 * L - t * s);
            const DPoint3 p2 = e.point_at(0.5029 * L + t * s);
            double b = s;
            // An edge farther off than s / probe_near cannot shorten the step s, so the search box
            // need not reach beyond that distance.
            candidates =
                index.near(box_around(p1.x, p1.y, p2.x, p2.y, s / probe_near * (1 + 1e-9)));
            for (int o : candidates) {
                if (o == ei) continue;
                const Edge& other = d.edges.at(o);
                DPoint3 q;
                double near = std::min(other.nearest_point(p1, q, d.tol.geometric),
                                       other.nearest_point(p2, q, d.tol.geometric));
                if (probe_near * near < b) b = probe_near * near;
            }
            // (-dy, dx) is the left-hand normal of the direction from start to end: for an edge
            // along +x it is (0, 1). Coinciding probes have no direction, and the normal is then
            // zero.
            double nx = -(p2.y - p1.y), ny = p2.x - p1.x, len = std::hypot(nx, ny);
            if (len > 0) {
                nx /= len;
                ny /= len;
            } else {
                nx = ny = 0;
            }
            const DPoint3 l1 = {p1.x + b * nx, p1.y + b * ny, 0},
                          l2 = {p2.x + b * nx, p2.y + b * ny, 0};
            const DPoint3 r1 = {p1.x - b * nx, p1.y - b * ny, 0},
                          r2 = {p2.x - b * nx, p2.y - b * ny, 0};
            int a1 = locate.find_region(l1), a2 = locate.find_region(l2);
            // Both probes on a side must name the same region before the answer is accepted;
            // otherwise the next pair is tried.
            if (a1 != a2) {
                std::fprintf(ctx.log(), "Tag_Edge %d Left FAILS (%d,%d)\n", ei, a1, a2);
                left_failed = true;
                where = l1;
                continue;
            }
            int b1 = locate.find_region(r1), b2 = locate.find_region(r2);
            if (b1 != b2) {
                std::fprintf(ctx.log(), "Tag_Edge %d Right FAILS (%d,%d)\n", ei, b1, b2);
                left_failed = false;
                where = r1;
                continue;
            }
            set_sides(ei, a1, b1);
            tagged = true;
        }
        if (!tagged)
            DomainPictures(d, ctx).point_picture(where, left_failed ? "x" : "o",
                                                 "Region searches disagree");
    }
    for (int r = 1; r <= d.regions.count; ++r) {
        const Region& reg = *d.regions[r];
        d.for_region_edges(reg, [&](int k) {
            Edge& e = d.edges.at(std::abs(k));
            if (!(e.flags & edge_feature) && e.side[0] == e.side[1] && e.side[0] != r)
                e.flags &= ~(uint32_t)edge_live;
        });
    }
}
