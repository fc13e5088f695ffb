// The joint limits and the growth passes of the size features, the mesh
// controls, the surface slope and the history-point check.
#include "geometry/SizeFeatures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "geometry/BoxGrid.h"
#include "geometry/DomainIndex.h"
#include "geometry/PeriodicMaps.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// A lower bound of the distance from p to the edge: the distance to its box
// widened by the margin.
double box_distance(const Edge& e, const DPoint3& p, double margin) {
    // Zero while p lies within the widened box in this direction. For a box from 2 to 5 with
    // margin 0.1, p.x = 1 gives 2 - 0.1 - 1 = 0.9.
    double dx = std::max({e.box.xmin - margin - p.x, 0.0, p.x - e.box.xmax - margin});
    double dy = std::max({e.box.ymin - margin - p.y, 0.0, p.y - e.box.ymax - margin});
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// Starts from the cell size and factor stored in the domain, so the single queries can be used
// without building the features first; build_features replaces these values.
SizeFeatures::SizeFeatures(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context), h0(domain.default_cell),
      a(domain.feature_factor > 0 ? domain.feature_factor : context.aspect()),
      grow(context.grow2d()) {}

SizeFeatures::~SizeFeatures() = default;

void SizeFeatures::indices() {
    // build_features and lower_by_edges use the same formula for the margin of their box
    // distances. They compare those with what this index returns, so the three have to change
    // together.
    double margin = 4 * (d.tol.geometric + d.tol.effective) + 1e-9 * d.tol.bounds.largest;
    edge_index = std::make_unique<EdgeIndex>(d, margin, full_loops);
    joint_index = std::make_unique<JointIndex>(d, full_loops);
    locator = std::make_unique<RegionLocator>(d, full_loops);
}

// Works from joints to edges: limits from distances, then from lengths, user sizes and curvature,
// then the profiles along the edges, and last the growth between them. The result is the last size
// raised to the floor, zero when there was none.
double SizeFeatures::build_features(int g, int surface) {
    TRACE_FN("Domain::build_features");
    // A count of zero or less falls back to the grid number of the context. An extent of 10 with g
    // = 20 gives a default cell of 0.5.
    h0 = d.tol.bounds.largest / (g > 0 ? g : ctx.ngrid());
    d.default_cell = h0;
    a = ctx.aspect();
    d.feature_factor = a;
    grow = ctx.grow2d();
    // The largest angle one cell may span on a curve, in radians and at most a quarter turn.
    const double theta = std::min(std::numbers::pi / 2, ctx.gridarc() * std::numbers::pi / 180);
    double m = d.tol.smallest_edge;
    indices();
    // Widens the searches a little, so that rounding does not drop an edge or joint lying right at
    // the radius.
    const double slack = 1 + 1e-9;
    std::vector<int> near;

    // Joints against edges: a joint within the tolerance of an edge is asked
    // about (in edge order); the limit is a times the distance of the nearest
    // edge whose side toward the joint lies in a region, found nearest first.
    const double margin = 4 * (d.tol.geometric + d.tol.effective) + 1e-9 * d.tol.bounds.largest;
    std::vector<std::pair<double, int>> by_distance;
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& joint = d.joints.at(i);
        double e = h0;
        const DPoint3 p = joint.pos;
        if (ctx.dimension() > 1) {
            double tol = 2 * std::max(d.tol.axis.x, d.tol.axis.y);
            // This search only warns; it does not change the limit.
            near = edge_index->near(box_around(p.x, p.y, p.x, p.y, tol));
            for (int k : near) {
                const Edge& edge = d.edges.at(k);
                if (!edge.live() || edge.start == i || edge.end == i) continue;
                DPoint3 f = p;
                double dist = edge.nearest_point(p, f, d.tol.geometric);
                if (joint.near_point(f, d.tol.axis))
                    ctx.pause(format_text("A Boundary Joint is too close to a Boundary(%g, %g, "
                                          "%g) Dist=%g",
                                          p.x, p.y, p.z, dist)
                                  .c_str(),
                              false);
            }
            // The plain form of the search below: every edge is measured, without order or early
            // end.
            if (full_loops) {
                for (int k = 1; k <= d.edges.count; ++k) {
                    const Edge& edge = d.edges.at(k);
                    if (!edge.live() || edge.start == i || edge.end == i) continue;
                    DPoint3 f = p;
                    double dist = edge.nearest_point(p, f, d.tol.geometric);
                    // The probe lies one hundredth of the way to the edge. From (0, 0) toward (10,
                    // 0) it is (0.1, 0); if no region holds it, the gap leads out of the domain
                    // and the edge sets no limit.
                    if (dist * a < e &&
                        locator->find_region({0.99 * p.x + 0.01 * f.x, 0.99 * p.y + 0.01 * f.y, 0}))
                        e = dist * a;
                }
            } else {
                // Rings of growing radius, until no edge beyond can lower the limit.
                const double reach = h0 / a;
                // An edge farther than reach would give at least h0 and cannot matter. The first
                // ring is smaller, about four times the shortest edge at the joint, because a near
                // edge often settles the limit.
                double r = reach;
                for (int k = 1; k <= joint.edges.length(); ++k)
                    r = std::min(r, 4 * d.edges.at(joint.edges[k]).length + margin);
                // Bounds up to done belong to earlier rings and are not measured again. The start
                // at -1 lets a bound of zero into the first ring.
                for (double done = -1;; r = std::min(2 * r, reach)) {
                    near = edge_index->near(box_around(p.x, p.y, p.x, p.y, r * slack));
                    by_distance.clear();
                    for (int k : near) {
                        const Edge& edge = d.edges.at(k);
                        if (!edge.live() || edge.start == i || edge.end == i) continue;
                        double bound = box_distance(edge, p, margin);
                        if (bound > done) by_distance.push_back({bound, k});
                    }
                    std::sort(by_distance.begin(), by_distance.end());
                    for (const auto& [bound, k] : by_distance) {
                        // The bounds are sorted and do not exceed the true distances, so no later
                        // edge can lower the limit either.
                        if (bound * a >= e) break;
                        DPoint3 f = p;
                        double dist = d.edges.at(k).nearest_point(p, f, d.tol.geometric);
                        if (dist * a < e && locator->find_region({0.99 * p.x + 0.01 * f.x,
                                                                  0.99 * p.y + 0.01 * f.y, 0}))
                            e = dist * a;
                    }
                    // Edges outside the ring are farther than r. With a = 0.5 and r = 2 they give
                    // more than 1, so a limit of 0.9 is final.
                    if (r >= reach || e <= r * a) break;
                    done = r;
                }
            }
        }
        joint.size_limit = e;
        m = std::min(m, e);
    }
    // Joints against joints: a times the distance of the nearest live joint
    // toward which the domain lies.
    for (int j = 1; j <= d.joints.count; ++j) {
        Joint& joint = d.joints.at(j);
        double e = joint.size_limit;
        const DPoint3 p = joint.pos;
        if (full_loops) {
            for (int k = 1; k <= d.joints.count; ++k) {
                if (k == j || !d.joints.at(k).live) continue;
                const DPoint3& q = d.joints.at(k).pos;
                double o = point_ops::dist(p, q);
                if (e > o * a &&
                    locator->find_region({0.99 * p.x + 0.01 * q.x, 0.99 * p.y + 0.01 * q.y, 0}))
                    e = o * a;
            }
        } else {
            // The limit left by the edges sets the radius, since a joint beyond e / a cannot lower
            // it.
            near = joint_index->near(box_around(p.x, p.y, p.x, p.y, e / a * slack));
            by_distance.clear();
            for (int k : near) {
                if (k == j || !d.joints.at(k).live) continue;
                by_distance.push_back({point_ops::dist(p, d.joints.at(k).pos), k});
            }
            std::sort(by_distance.begin(), by_distance.end());
            for (const auto& [o, k] : by_distance) {
                // The joints come nearest first, so the first one that passes the region test
                // gives the smallest limit and ends the loop.
                if (!(e > o * a)) break;
                const DPoint3& q = d.joints.at(k).pos;
                if (locator->find_region({0.99 * p.x + 0.01 * q.x, 0.99 * p.y + 0.01 * q.y, 0})) {
                    e = o * a;
                    break;
                }
            }
        }
        joint.size_limit = e;
        m = std::min(m, e);
    }
    // Periodic images share the smaller limit.
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& joint = d.joints.at(i);
        if (!joint.live || joint.image_of <= 0) continue;
        Joint& master = d.joints.at(joint.image_of);
        double s = std::min(joint.size_limit, master.size_limit);
        joint.size_limit = master.size_limit = s;
    }
    // Edge lengths at a joint.
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& joint = d.joints.at(i);
        if (!joint.live) continue;
        // The two shortest edges at the joint. The values stay huge when there are fewer edges, so
        // the terms built from them do not bind.
        double l1 = 1e37, l2 = 1e37;
        for (int k = 1; k <= joint.edges.length(); ++k) {
            const Edge& e = d.edges.at(joint.edges[k]);
            if (!e.live()) continue;
            if (e.length < l1) {
                l2 = l1;
                l1 = e.length;
            } else if (e.length < l2) {
                l2 = e.length;
            }
        }
        // A joint with a single edge is held to half of its length.
        double g2 = joint.edges.length() == 1 ? d.edges.at(joint.edges[1]).length / 2 : 1e37;
        // The geometric mean of the two shortest lengths also caps the limit: lengths 1 and 4 give
        // 2, which binds when a is 3 but not when a is 0.5.
        joint.size_limit = std::min({joint.size_limit, g2, std::sqrt(l1) * std::sqrt(l2), a * l1});
    }
    // Edge rules at the end joints.
    for (int k = 1; k <= d.edges.count; ++k) {
        const Edge& e = d.edges.at(k);
        if (!e.live()) continue;
        Joint& j1 = d.joints.at(e.start);
        Joint& j2 = d.joints.at(e.end);
        // The limits are read again for each edge and written back below, so a joint gathers the
        // smallest value over all its edges.
        double f = j1.size_limit, g2 = j2.size_limit;
        // An edge of zero length would force both limits to zero.
        if (e.length != 0) {
            f = std::min(f, a * e.length);
            g2 = std::min(g2, a * e.length);
        }
        for (int r = 1; r <= e.regions.length(); ++r) {
            f = std::min(f, user_feature(j1.pos, e.regions[r], k));
            g2 = std::min(g2, user_feature(j2.pos, e.regions[r], k));
        }
        double t = f, o = g2;
        switch (e.kind) {
        case edge_arc:
        case edge_arc3:
        case edge_erc:
        case edge_cubic:
        case edge_implicit:
            // The arc length that spans the angle theta. A radius of 2 and 30 degrees give 2 *
            // 0.5236, about 1.05. The radius can carry a sign, hence the absolute value.
            t = theta * std::fabs(e.curvature_radius(j1.pos));
            o = theta * std::fabs(e.curvature_radius(j2.pos));
            break;
        default:
            break;
        }
        m = std::min({m, t, o});
        j1.size_limit = std::min(t, f);
        j2.size_limit = std::min(o, g2);
    }
    d.smallest_feature = m;
    ctx.interrupt();
    resolve_features(surface);
    PeriodicMaps maps(d, ctx);
    // Mixing can lower sizes, so the floor is taken after it; a floor above the smallest size
    // would make reach() too short.
    maps.mix_periodics();
    find_size_floor();
    // Growth passes.
    for (int pass = 1; pass <= d.feature_induction; ++pass) {
        ctx.progress_start("Features", d.edges.count);
        int changed = 0;
        for (int i = 1; i <= d.joints.count; ++i) {
            Joint& joint = d.joints.at(i);
            // The negative number tells lower_by_edges that the point is joint i, so the edges
            // ending there count as adjacent.
            double b = bdry_feature(joint.pos, -i, joint.size_limit, grow);
            if (joint.size_limit > b) {
                joint.size_limit = b;
                ++changed;
            }
        }
        std::vector<int> around;
        for (int k = 1; k <= d.edges.count; ++k) {
            Edge& e = d.edges.at(k);
            if (!e.live()) continue;
            ctx.progress_update(k);
            // One search for all samples of the edge: its box widened by the
            // largest reach of its sizes.
            double r = 0;
            for (int j = 1; j <= e.fscale.length(); ++j)
                r = std::max(r, reach(e.fscale[j], grow));
            // A reach of 1e300 means that no bound could be given, and then every edge is a
            // candidate.
            if (full_loops || r >= 1e300)
                around = edge_index->near({-1e300, -1e300, 1e300, 1e300});
            else
                around = edge_index->near(
                    {e.box.xmin - r, e.box.ymin - r, e.box.xmax + r, e.box.ymax + r});
            for (int j = 1; j <= e.fscale.length(); ++j) {
                double b = lower_by_edges(e.fpoint[j], k, e.fscale[j], grow, around);
                if (e.fscale[j] > b) {
                    e.fscale[j] = b;
                    // Lowered at once, so that the searches for the following edges do not work
                    // with a floor that is too high.
                    size_floor = std::min(size_floor, b);
                    ++changed;
                }
            }
            ctx.interrupt();
        }
        maps.mix_periodics();
        find_size_floor();
        if (changed == 0) break;
    }
    ctx.progress_idle();
    // The floor.
    const double floor = ctx.min_feature();
    double last = 0;
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& joint = d.joints.at(i);
        last = joint.size_limit = std::max(joint.size_limit, floor);
    }
    for (int k = 1; k <= d.edges.count; ++k) {
        Edge& e = d.edges.at(k);
        if (!e.live()) continue;
        for (int j = 1; j <= e.fscale.length(); ++j)
            last = e.fscale[j] = std::max(e.fscale[j], floor);
    }
    return last;
}

double SizeFeatures::reach(double x, double q) const {
    // An edge at distance d offers at least q d + (its smallest size), and a
    // far one also caps at a d: only edges nearer than max((x - floor) / q,
    // x / a) can lower x.
    if (!(q > 0 && a > 0)) return 1e300;
    // With x = 1, a floor of 0.2, q = 0.4 and a = 0.8 the two terms are 2 and 1.25, so edges
    // farther than 2 are left out.
    return std::max(std::max(x - size_floor, 0.0) / q, x / a) * (1 + 1e-9);
}

double SizeFeatures::bdry_feature(const DPoint3& p, int w, double x, double q) {
    // Lets this be called before build_features has made the indices.
    if (!edge_index) indices();
    const std::vector<int>& near = edge_index->near(box_around(p.x, p.y, p.x, p.y, reach(x, q)));
    return lower_by_edges(p, w, x, q, near);
}

// w says what p belongs to: a positive number is the edge it lies on, a negative one is a joint,
// zero is a free point. An edge offers its own size at the nearest point plus q times the
// distance. With q = 0.5, distance 2 and size 0.1 that is 1.1, and with a = 0.4 an edge that is
// not adjacent caps it at 0.8.
double SizeFeatures::lower_by_edges(const DPoint3& p, int w, double x, double q,
                                    const std::vector<int>& candidates) const {
    int c = 0, b = 0;
    if (w > 0) {
        const Edge& own = d.edges.at(w);
        c = own.start;
        b = own.end;
    } else if (w < 0) {
        c = -w;
    }
    const double margin = 4 * (d.tol.geometric + d.tol.effective) + 1e-9 * d.tol.bounds.largest;
    for (int i : candidates) {
        if (i == w) continue;
        const Edge& e = d.edges.at(i);
        if (!e.live()) continue;
        bool adjacent =
            w != 0 && (e.start == c || e.end == c || (b && (e.start == b || e.end == b)));
        if (!full_loops) {
            // Past what the edge's box allows, it cannot lower x.
            double bound = box_distance(e, p, margin);
            // The bound does not exceed the true distance, so if neither rule can lower x here,
            // the exact distance is not needed.
            if (q * bound + size_floor >= x && (adjacent || a * bound >= x)) continue;
        }
        DPoint3 f = p;
        double dist = e.nearest_point(p, f, d.tol.geometric);
        double g = q * dist;
        // If the distance alone already reaches x, the size on the edge cannot change the result
        // and is not looked up.
        if (x > g) g += e.scale_at(f);
        // The distance to an adjacent edge shrinks to zero toward the shared joint, and this cap
        // would pull the size to zero with it.
        if (!adjacent) g = std::min(g, a * dist);
        x = std::min(x, g);
    }
    return x;
}

void SizeFeatures::find_size_floor() {
    size_floor = 1e300;
    for (int k = 1; k <= d.edges.count; ++k) {
        const Edge& e = d.edges.at(k);
        if (!e.live()) continue;
        // An edge without samples has no known smallest size, so the floor drops to zero and
        // reach() stays wide.
        if (e.fscale.length() == 0) size_floor = std::min(size_floor, 0.0);
        for (int j = 1; j <= e.fscale.length(); ++j)
            size_floor = std::min(size_floor, e.fscale[j]);
    }
}

// The smallest of the controls on edge k, the global one and those of the region. With k at zero
// no edge is asked, and 1e300 comes back when no control applies.
double SizeFeatures::user_feature(const DPoint3& p, int region, int k) {
    const double tiny = h0 * 1e-6;
    double result = 1e300;
    const Domain& held = d.controls();
    auto apply = [&](int n) {
        if (n < 1 || n > held.spacing_trees.length()) return;
        double v = n <= held.spacing_values.length() ? held.spacing_values[n] : 0;
        const Tree* t = held.spacing_trees[n];
        // A stored value of zero means that the size is an expression, evaluated at p with the
        // region set first because the expression may depend on it.
        if (v == 0 && t) {
            if (!ctx.evaluator) script_error_at(t, "Mesh controls need an evaluator");
            ctx.evaluator->cx.region = region;
            v = ctx.evaluator->eval_root_p3(t, p);
        }
        // This also rejects zero and negative sizes. With h0 = 0.5 the smallest size accepted is
        // 5e-7.
        if (v < tiny) script_error_at(t, "Mesh Control Size is too small!");
        result = std::min(result, v);
    };
    if (k > 0) {
        const NVector& spaces = d.edges.at(k).spaces;
        for (int i = 1; i <= spaces.length(); ++i)
            apply(spaces[i]);
    }
    if (d.global_mesh_control > 0) apply(d.global_mesh_control);
    if (const Region* r = d.regions[region])
        for (int i = 1; i <= r->spaces.length(); ++i)
            apply(r->spaces[i]);
    return result;
}

// Returns the cosine of the surface's slope along dir, the factor by which a step on the surface
// shortens in the plane. With dir (2, 0) and gradient (0.75, 0), t is 1.5, s is 2.25 / 4 + 1 =
// 1.5625, and the result is 1 / 1.25 = 0.8. It does not fall below 0.01, and it is 1 without a
// region, a gradient or a direction.
double SizeFeatures::threed_feature(const DPoint3& p, const DPoint3& dir, int r) {
    if (r == 0) return 1;
    const Tree* grad = d.gradsheet[r];
    if (!grad || !ctx.evaluator) return 1;
    double dd = dir.x * dir.x + dir.y * dir.y;
    if (!(dd > 0)) return 1;
    Evaluator& ev = *ctx.evaluator;
    ev.cx.region = r;
    // The gradient may not be computable at p itself, so two points a tenth of dir to either side
    // are tried next.
    const DPoint3 tries[3] = {{p.x, p.y, 0},
                              {p.x + 0.1 * dir.y, p.y - 0.1 * dir.x, 0},
                              {p.x - 0.1 * dir.y, p.y + 0.1 * dir.x, 0}};
    DPoint3 g = {0, 0, 0};
    bool computed = false;
    for (const DPoint3& at : tries) {
        // Cleared before each try, or an earlier failure would spoil the next one.
        ev.status = 0;
        ev.eval_vec_root(grad, g, at);
        if (ev.status == 0) {
            computed = true;
            break;
        }
    }
    if (!computed) {
        const Tree* s = d.sheetreg[r];
        script_error(s ? &s->loc : nullptr, "Surface function is not computable\nat (%g,%g)", p.x,
                     p.y);
    }
    double t = dir.x * g.x + dir.y * g.y;
    double s = t * t / dd + 1;
    return std::max(0.01, 1 / std::sqrt(s));
}

void SizeFeatures::check_history_points() {
    TRACE_FN("Domain::check_history_points");
    if (ctx.history.empty()) return;
    if (!locator) indices();
    const double fuzz = d.tol.geometric;
    for (const HistoryPoint& h : ctx.history) {
        if (!ctx.evaluator) Exec_Error("The history points need an evaluator");
        DPoint3 p;
        ctx.evaluator->eval_point(h.point, p, ctx.dimension());
        p.z = 0;
        // A point right on a boundary may fall outside by rounding, so it is also tried one
        // tolerance above and below.
        if (locator->find_region(p) || locator->find_region({p.x, p.y + fuzz, 0}) ||
            locator->find_region({p.x, p.y - fuzz, 0}))
            continue;
        double nearest = 1e300;
        for (int k = 1; k <= d.edges.count; ++k) {
            const Edge& e = d.edges.at(k);
            if (e.kind == edge_arc3) continue;
            DPoint3 q = p;
            nearest = std::min(nearest, e.nearest_point(p, q, fuzz));
        }
        // A point outside is still accepted within one hundredth of the domain's extent from an
        // edge: 0.1 for an extent of 10.
        if (nearest > 0.01 * d.tol.bounds.largest)
            domain_error(h.position, format_text("History point is outside domain.\n(%g,%g)\nClick "
                                                 "'Controls|Domain Review' to examine domain.",
                                                 p.x, p.y));
    }
}
