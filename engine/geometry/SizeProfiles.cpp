// The size profile of every live edge: samples along the edge with the size
// limit at each, refined until the samples resolve the sizes.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "geometry/BoxGrid.h"
#include "geometry/DomainIndex.h"
#include "geometry/SizeFeatures.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

using namespace point_ops;

namespace {

// n samples along [0, L]: even spacing, the last just short of the end.
void start_profile(Edge& e, int n, double L) {
    // The first n - 1 samples sit at multiples of L / (n - 1), and the last is pulled back by a
    // thousandth of a step. With L = 15 and n = 16 the step is 1, so the samples run 0, 1, ... 14
    // and then 14.999. The arrays count from 1, and n must be at least 2 or the step divides by
    // zero.
    double delta = L / (n - 1);
    e.fdist.resize(n, n + 16);
    e.fscale.resize(n, n + 16);
    e.fpoint.resize(n, n + 16);
    for (int i = 1; i < n; ++i)
        e.fdist[i] = (i - 1) * delta;
    e.fdist[n] = L - 0.001 * delta;
}

// Sets the lengths to zero but passes the present capacity back.
void clear_profile(Edge& e) {
    e.fdist.resize(0, e.fdist.capacity());
    e.fscale.resize(0, e.fscale.capacity());
    e.fpoint.resize(0, e.fpoint.capacity());
}

} // namespace

// Gives the raw value of the region's surface tree, which is minus the height, so callers negate
// it. The evaluator's region is set first because the tree is evaluated in that context. Without a
// tree or an evaluator the result is 0, a flat surface.
double SizeFeatures::sample_surface(int region, const DPoint3& p) {
    const Tree* s = d.sheetreg[region];
    if (!s || !ctx.evaluator) return 0;
    ctx.evaluator->cx.region = region;
    return ctx.evaluator->eval_root_p3(s, {p.x, p.y, 0});
}

// The joint size limits and h0 must be set beforehand, since each profile grows inward from the
// limits at its two ends. For each live edge a first spacing is chosen, then rounds of sampling
// and splitting run until a round adds no sample.
void SizeFeatures::resolve_features(int sn) {
    TRACE_FN("Domain::resolve_features");
    if (!edge_index) indices();
    const double theta = ctx.gridarc() * std::numbers::pi / 180;
    std::string title = "Breakup";
    if (sn > 0) title += " Sheet " + std::to_string(sn);
    ctx.progress_start(title.c_str(), d.edges.count);
    const double m = d.smallest_feature;
    const bool curvature = ctx.dimension() == 3 && ctx.zcurvature() > 0;
    std::vector<int> fixpoints, near;
    for (int j = 1; j <= d.joints.count; ++j)
        if (d.joints.at(j).flags & joint_fixpoint) fixpoints.push_back(j);
    for (int k = 1; k <= d.edges.count; ++k) {
        ctx.progress_update(k);
        Edge& e = d.edges.at(k);
        double w = h0;
        // A circular arc has one radius, so its angle limit is a constant: 30 degrees on radius 2
        // gives about 1.05. Other curved kinds get theirs sample by sample below.
        if (e.kind == edge_arc) w = std::min(w, theta * std::fabs(e.arc.rx));
        if (!e.live()) continue;
        int R = e.surface_region > 0 ? e.surface_region : std::max(e.side[0], e.side[1]);
        // An edge with no region on either side has nothing to mesh, so it stops being live and
        // loses its profile.
        if (R == 0) {
            e.flags &= ~(uint32_t)edge_live;
            clear_profile(e);
            continue;
        }
        const double L = e.length;
        const double s1 = d.joints.at(e.start).size_limit, s2 = d.joints.at(e.end).size_limit;
        // The first spacing: a fifteenth of the length, or the distance of the
        // nearest other joint.
        double sp = L / 15;
        // The box is widened by the starting spacing, so joints farther off, which could not
        // reduce sp, need no distance test.
        near =
            joint_index->near({e.box.xmin - sp, e.box.ymin - sp, e.box.xmax + sp, e.box.ymax + sp});
        for (int j : near) {
            if (j == e.start || j == e.end) continue;
            const DPoint3 p = d.joints.at(j).pos;
            DPoint3 q = p;
            double dist = e.nearest_point(p, q, d.tol.geometric);
            if (dist < sp) {
                sp = dist;
                if (dist < L * 1e-4)
                    ctx.pause(format_text("A near-miss boundary proximity at (%g, %g)\nDemands "
                                          "extremely dense meshing\nand may cause mesh generation "
                                          "failure.\n\nYou can use the MERGEDIST selector to "
                                          "control\nthe merging of nearby points.",
                                          q.x, q.y)
                                  .c_str(),
                              false);
            }
        }
        // A joint lying on the edge makes sp zero, which turns into a huge count here instead of a
        // division by zero; an edge of no length gives 0.
        double pieces = sp > 0 ? L / sp : L > 0 ? 1e9 : 0;
        // The cap is tested on the double, before the cast to int could overflow. The count stays
        // within 16 to 2000: L = 15 with sp = 0.1 gives 150 pieces and 151 samples.
        int n = pieces >= 1999 ? 2000 : std::max(16, (int)pieces + 1);
        start_profile(e, n, L);
        const bool curved = e.kind == edge_erc || e.kind == edge_cubic || e.kind == edge_implicit;
        const bool table = R <= d.tablesurface.length() && d.tablesurface[R];
        // Each round recomputes points and sizes from the distances alone, so the values
        // interpolated by the refinement never reach the final profile. The loop ends because a
        // round without an insertion breaks out and the sample count cannot pass 2000.
        for (;;) {
            n = e.fdist.length();
            // Sampling pass.
            double u = 0;
            for (int i = 1; i <= n; ++i) {
                DPoint3 p = e.point_at(e.fdist[i]);
                p.z = -sample_surface(R, p);
                e.fpoint[i] = p;
                double s = e.fdist[i];
                // The limit may rise from either end joint at the growth rate and never exceeds w.
                // With s1 = 0.1 and grow = 0.25, a sample 2 along the edge gets at most 0.6.
                u = std::min({w, s1 + grow * s, s2 + grow * (L - s)});
                if (curved) u = std::min(u, theta * e.curvature_radius(p));
                for (int r = 1; r <= e.regions.length(); ++r)
                    u = std::min(u, user_feature(p, e.regions[r], k));
                // A fixed point lying on a sample brings the size down to zero, which the split
                // test below has to allow for.
                for (int j : fixpoints)
                    u = std::min(u, dist(d.joints.at(j).pos, p));
                e.fscale[i] = u;
            }
            // Surface curvature across the edge (extrusion surfaces).
            if (curvature && !table && d.sheetreg[R]) {
                const double h = 0.001 * L;
                double work = u;
                for (int i = 1; i <= n; ++i) {
                    // The last sample looks backwards, as a forward step would leave the edge. The
                    // reversed direction does no harm because both sides are probed.
                    DPoint3 ahead = e.point_at(i < n ? e.fdist[i] + h : e.fdist[i] - h);
                    DPoint3 p = e.fpoint[i];
                    double dx = ahead.x - p.x, dy = ahead.y - p.y;
                    for (int side = 0; side < 2; ++side) {
                        // The edge step turned a quarter either way. q0, q1 and q2 then lie one,
                        // two and three such steps from the edge sample, evenly spaced for the
                        // differences below.
                        DPoint3 off = side == 0 ? DPoint3{dy, -dx, 0} : DPoint3{-dy, dx, 0};
                        DPoint3 q0 = {p.x + off.x, p.y + off.y, 0};
                        int Q = locator->find_region(q0);
                        // Region 0 means the probe left the domain, so that side sets no limit.
                        if (!Q) continue;
                        DPoint3 q1 = {2 * q0.x - p.x, 2 * q0.y - p.y, 0};
                        DPoint3 q2 = {2 * q1.x - q0.x, 2 * q1.y - q0.y, 0};
                        double S0 = -sample_surface(Q, q0), S1 = -sample_surface(Q, q1),
                               S2 = -sample_surface(Q, q2);
                        DPoint3 g = {0, 0, 0};
                        if (const Tree* grad = d.gradsheet[Q]; grad && ctx.evaluator) {
                            ctx.evaluator->cx.region = Q;
                            ctx.evaluator->eval_vec_root(grad, g, q0);
                        }
                        // Central slope and second difference over steps of h give the curvature
                        // of the section across the edge. For heights 0, 0.01, 0.04 and h = 0.1
                        // the slope is 0.2, the second derivative 2 and kappa about 1.89.
                        double d1 = (S2 - S0) * 0.5 / h;
                        double kappa =
                            std::fabs(S0 - 2 * S1 + S2) / (h * h) / std::pow(1 + d1 * d1, 1.5);
                        // The length of the sideways step once lifted onto the surface: its plan
                        // length combined with the rise the gradient gives it.
                        double V = std::sqrt(dx * dx + dy * dy +
                                             (dx * g.y - dy * g.x) * (dx * g.y - dy * g.x));
                        // Scales kappa by the stretch across the edge over the steepest stretch.
                        // The factor is about 1 when the slope runs straight across, and about
                        // 0.71 for a slope of 1 running along the edge.
                        double c = kappa * V / (h * std::sqrt(1 + g.x * g.x + g.y * g.y));
                        // A flat section gives c = 0 and would divide by zero below; the negated
                        // test also drops a NaN.
                        if (!(c > 0)) continue;
                        double len = std::hypot(off.x, off.y);
                        DPoint3 end = {p.x + off.x / len * work, p.y + off.y / len * work, p.z};
                        double limit = std::min(theta / (c * ctx.zcurvature()),
                                                0.5 * d.near_edge(k, p, end, h));
                        work = limit;
                        e.fscale[i] = std::min(e.fscale[i], limit);
                    }
                }
            }
            // Sharp turns halve the size.
            for (int i = 2; i < n; ++i) {
                // The test is met when the direction changes by more than 60 degrees. The points
                // carry surface heights, so a fold in the surface counts as well as a corner in
                // the plan.
                DPoint3 va = sub(e.fpoint[i], e.fpoint[i - 1]);
                DPoint3 vb = sub(e.fpoint[i + 1], e.fpoint[i]);
                if (dot(va, vb) < 0.5 * norm(va) * norm(vb)) e.fscale[i] /= 2;
            }
            // Refinement: a sample halfway wherever the spacing exceeds a tenth
            // of the local size; the scan goes on from the new sample.
            const int first_region = e.regions.length() > 0 ? e.regions[1] : 0;
            // The refined samples are gathered in separate arrays counted from 0, while the edge's
            // own arrays count from 1 and stay readable during the scan.
            std::vector<double> dist, scale;
            std::vector<DPoint3> point;
            dist.reserve((size_t)n + 16);
            scale.reserve((size_t)n + 16);
            point.reserve((size_t)n + 16);
            dist.push_back(e.fdist[1]);
            scale.push_back(e.fscale[1]);
            point.push_back(e.fpoint[1]);
            int total = n;
            bool inserted = false;
            // After a split i stays put, so only the half nearer the end is tested again. With
            // samples at 0 and 1, a size of 2 and no slope, this adds 0.5, 0.75 and 0.875; the gap
            // from 0 to 0.5 waits for the next round.
            for (int i = 1; i < n;) {
                double d0 = dist.back(), c0 = scale.back();
                DPoint3 p0 = point.back();
                double d1 = e.fdist[i + 1], c1 = e.fscale[i + 1];
                DPoint3 p1 = e.fpoint[i + 1];
                DPoint3 chord = sub(p1, p0);
                bool split = false;
                // Chords of at most half the smallest feature are left whole, which stops endless
                // halving where the size falls to zero.
                if (norm(chord) > 0.5 * m && total < 2000) {
                    DPoint3 mid = {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2, (p0.z + p1.z) / 2};
                    double f = threed_feature(mid, chord, first_region);
                    // The step is measured in the plan but the size on the surface, so the mean
                    // size is shortened by the slope's cosine.
                    double step = d1 - d0, size = 0.5 * (c0 + c1) * f;
                    split = size > 0 ? step / size > 0.1 : step > 0;
                }
                if (split) {
                    dist.push_back((d0 + d1) / 2);
                    scale.push_back((c0 + c1) / 2);
                    point.push_back({(p0.x + p1.x) / 2, (p0.y + p1.y) / 2, (p0.z + p1.z) / 2});
                    ++total;
                    inserted = true;
                } else {
                    dist.push_back(d1);
                    scale.push_back(c1);
                    point.push_back(p1);
                    ++i;
                }
            }
            ctx.interrupt();
            if (!inserted) break;
            int nn = (int)dist.size();
            // Capacity is rounded up to a multiple of 16: 17 samples get room for 32.
            e.fdist.resize(nn, (nn + 15) / 16 * 16);
            e.fscale.resize(nn, (nn + 15) / 16 * 16);
            e.fpoint.resize(nn, (nn + 15) / 16 * 16);
            for (int i = 1; i <= nn; ++i) {
                e.fdist[i] = dist[(size_t)i - 1];
                e.fscale[i] = scale[(size_t)i - 1];
                e.fpoint[i] = point[(size_t)i - 1];
            }
        }
    }
    ctx.progress_idle();
}
