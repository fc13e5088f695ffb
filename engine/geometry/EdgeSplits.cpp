// Cutting edges where a joint lies on them and where two edges cross.
//
// The crossing search restarts from the first pair of edges after every cut,
// so the cuts are made in the order of the lowest crossing pair each time.  The
// fast form finds the same pair without rescanning: pairs below the scan's
// high-water mark are known not to cross unless one of their edges changed
// since (the "stale" edges), and only edges whose boxes meet are tested.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/DomainIndex.h"
#include "runtime/TraceStack.h"

namespace {

// How far beyond its box an answer about an edge may lie.
double index_margin(const Domain& d) {
    return 4 * (d.tol.geometric + d.tol.effective) + 1e-9 * d.tol.bounds.largest;
}

DRect2 edge_box(const Edge& e) {
    return {e.box.xmin, e.box.ymin, e.box.xmax, e.box.ymax};
}

using PairKey = std::pair<int, int>;

} // namespace

int DomainAnalysis::split_edge(int ei, int j) {
    TRACE_FN("Domain::split_edge");
    int n = d.edges.split(ei, j, d.tol);
    Edge& e = d.edges.at(ei);
    auto rewrite = [&](Loop& loop) {
        LVector& list = loop.edges;
        for (int k = 1; k <= list.length(); ++k) {
            if (list[k] == ei) {
                list.insert(k, n);
                ++k;
            } else if (list[k] == -ei) {
                list.insert(k + 1, -n);
                ++k;
            }
        }
    };
    if (e.bloops.length() > 0) {
        for (int k = 1; k <= e.bloops.length(); ++k)
            if (Loop* loop = d.loops[e.bloops[k]]) rewrite(*loop);
    } else {
        for (int l = 1; l <= d.loops.count; ++l)
            rewrite(*d.loops[l]);
    }
    Edge& piece = d.edges.at(n);
    piece.bcset = e.bcset;
    if (e.periodic[0]) {
        piece.periodic[0] = e.periodic[0];
        d.joints.at(j).add_image(e.periodic[0]);
    }
    return n;
}

void DomainAnalysis::split_edges() {
    TRACE_FN("Domain::split_edges");
    for (;;) {
        int cuts = split_at_joints();
        if (full_loops)
            split_crossings_full();
        else
            split_crossings();
        if (cuts == 0) break;
    }
    ctx.progress_idle();
}

int DomainAnalysis::split_at_joints() {
    EdgeIndex index(d, index_margin(d), full_loops);
    int cuts = 0;
    std::vector<int> candidates;
    for (int j = 1; j <= d.joints.count; ++j) {
        const DPoint3 p = d.joints.at(j).pos;
        const DPoint3& box = d.tol.axis;
        candidates = index.near({p.x - box.x, p.y - box.y, p.x + box.x, p.y + box.y});
        for (int e : candidates) {
            const Edge& edge = d.edges.at(e);
            if (edge.start == j || edge.end == j || edge.kind == edge_arc3) continue;
            DPoint3 q = p;
            edge.nearest_point(p, q, d.tol.geometric);
            if (!d.joints.at(j).near_point(q, d.tol.axis)) continue;
            if (point_ops::dist(q, edge.start_point()) <= d.tol.effective ||
                point_ops::dist(q, edge.end_point()) <= d.tol.effective)
                continue;
            int n = split_edge(e, j);
            index.update(e);
            index.update(n);
            ++cuts;
        }
    }
    return cuts;
}

bool DomainAnalysis::crossing(int ei, int fi) {
    const Edge& e = d.edges.at(ei);
    const Edge& f = d.edges.at(fi);
    auto curve = [](const Edge& g) { return g.kind == edge_cubic || g.kind == edge_implicit; };
    if (curve(e) || curve(f)) return false;
    if (e.start == f.start || e.start == f.end || e.end == f.start || e.end == f.end) return false;
    DPoint2Vector& out = d.edges.scratch;
    if (e.kind == edge_line)
        return f.intersect_segment(out, e.start_point(), e.end_point(), 1e-6) > 0;
    if (f.kind == edge_line)
        return e.intersect_segment(out, f.start_point(), f.end_point(), 1e-6) > 0;
    auto round = [](const Edge& g) { return g.kind == edge_arc || g.kind == edge_erc; };
    if (!round(e) || !round(f)) return false;
    double cx = e.arc.centre.x - f.arc.centre.x, cy = e.arc.centre.y - f.arc.centre.y;
    double reach = std::max(e.arc.rx, e.arc.ry) + std::max(f.arc.rx, f.arc.ry);
    if (std::sqrt(cx * cx + cy * cy) > reach) return false;
    return e.intersect_edge(out, f, 1e-6) > 0;
}

void DomainAnalysis::cut_crossing(int ei, int fi) {
    const DPoint2 p = d.edges.scratch[1];
    int j = d.joints.find_or_add({p.x, p.y, 0}, d.tol, 0);
    Joint& joint = d.joints.at(j);
    joint.source = d.joints.at(d.edges.at(fi).start).source;
    // A crossing that falls within the tolerance of an edge's own end joint
    // leaves that edge whole.
    const Edge& f = d.edges.at(fi);
    if (f.start != j && f.end != j) split_edge(fi, j);
    const Edge& e = d.edges.at(ei);
    if (e.start != j && e.end != j) split_edge(ei, j);
}

void DomainAnalysis::split_crossings_full() {
    bool restart = true;
    while (restart) {
        restart = false;
        ctx.progress_start("Edge Crosses", d.edges.count);
        for (int e = 1; e <= d.edges.count && !restart; ++e) {
            ctx.progress_update(e);
            for (int f = e + 1; f <= d.edges.count; ++f)
                if (crossing(e, f)) {
                    cut_crossing(e, f);
                    restart = true;
                    break;
                }
        }
    }
}

void DomainAnalysis::split_crossings() {
    EdgeIndex index(d, index_margin(d), false);
    ctx.progress_start("Edge Crosses", d.edges.count);
    int he = 1, hf = 2;  // the scan's next pair: every pair below was tested once
    std::set<int> stale; // edges changed since their pairs below (he, hf) were tested
    std::vector<int> candidates;
    auto below_mark = [&](const PairKey& k) { return k < PairKey{he, hf}; };
    auto cut = [&](int e, int f) {
        int before = d.edges.count;
        cut_crossing(e, f);
        for (int g : {e, f})
            stale.insert(g);
        index.update(e);
        index.update(f);
        for (int g = before + 1; g <= d.edges.count; ++g) {
            stale.insert(g);
            index.update(g);
        }
    };
    for (;;) {
        // The lowest crossing pair below the mark among the stale edges' pairs.
        bool found = false;
        PairKey best;
        for (int x : stale) {
            candidates = index.near(edge_box(d.edges.at(x)));
            for (int y : candidates) {
                if (y == x) continue;
                PairKey k = x < y ? PairKey{x, y} : PairKey{y, x};
                if (!below_mark(k) || (found && !(k < best))) continue;
                if (crossing(k.first, k.second)) {
                    best = k;
                    found = true;
                }
            }
        }
        if (found) {
            crossing(best.first, best.second); // the scratch point of this pair
            cut(best.first, best.second);
            continue;
        }
        stale.clear();
        // The next crossing pair from the mark on.
        bool hit = false;
        for (; he <= d.edges.count && !hit; ++he, hf = he + 1) {
            ctx.progress_update(he);
            candidates = index.near(edge_box(d.edges.at(he)));
            for (int f : candidates) {
                if (f < hf) continue;
                if (crossing(he, f)) {
                    hf = f + 1;
                    cut(he, f);
                    hit = true;
                    break;
                }
            }
            if (hit) break;
        }
        if (!hit) return;
    }
}
