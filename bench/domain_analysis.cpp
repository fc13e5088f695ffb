// Timing of the domain analysis and the mesh size features on one core:
// a square region crossed by 50 horizontal and 50 vertical feature lines
// (2,500 crossings, every line also cut where it meets the boundary), and one
// region bounded by a polygon of 10^3 and of 10^4 edges.  Each case is built
// afresh and timed eleven times; median, minimum and maximum are printed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/timing.h"
#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/SizeFeatures.h"
#include "vocabulary/BCSet.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int joint(Domain& d, double x, double y) {
    return d.joints.find_or_add({x, y, 0}, d.tol, 0);
}

int path(Domain& d, int region, const std::vector<DPoint2>& points, bool feature) {
    int loop = d.loops.new_loop();
    int prev = joint(d, points[0].x, points[0].y);
    for (size_t k = 1; k < points.size(); ++k) {
        int j = joint(d, points[k].x, points[k].y);
        int e = d.edges.make_line_edge(prev, j, d.tol, "");
        d.loops.add_edge(loop, e);
        Edge& edge = d.edges.at(std::abs(e));
        edge.bloops.add_unique(loop);
        if (feature) edge.flags |= edge_feature;
        prev = j;
    }
    d.regions[region]->loops.push(loop);
    return loop;
}

// The square 0..n+1 with n lines each way at 1..n, from side to side.
std::unique_ptr<Domain> crossed(int n) {
    auto d = std::make_unique<Domain>(nullptr);
    d->dimension = 2;
    int r = d->regions.add(includereg, 0, 0);
    double s = n + 1;
    path(*d, r, {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}}, false);
    int f = d->regions.add(featurereg, 0, 0);
    for (int k = 1; k <= n; ++k) {
        path(*d, f, {{0, (double)k}, {s, (double)k}}, true);
        path(*d, f, {{(double)k, 0}, {(double)k, s}}, true);
    }
    return d;
}

// One region inside a regular polygon of n edges, radius 1.
std::unique_ptr<Domain> polygon(int n) {
    auto d = std::make_unique<Domain>(nullptr);
    d->dimension = 2;
    int r = d->regions.add(includereg, 0, 0);
    std::vector<DPoint2> points;
    for (int k = 0; k <= n; ++k) {
        double t = 2 * std::numbers::pi * (k % n) / n;
        points.push_back({std::cos(t), std::sin(t)});
    }
    path(*d, r, points, false);
    return d;
}

template <class Make> void run(const char* caption, Make make) {
    std::vector<double> analysis, features;
    int edges = 0, joints = 0;
    long samples = 0;
    for (int rep = 0; rep < 11; ++rep) {
        std::unique_ptr<Domain> d = make();
        BCSetTable sets;
        DomainContext ctx;
        ctx.bc_sets = &sets;
        auto t0 = Clock::now();
        DomainAnalysis(*d, ctx).build_2d_domain();
        analysis.push_back(ms_since(t0));
        t0 = Clock::now();
        SizeFeatures(*d, ctx).build_features(20, 0);
        features.push_back(ms_since(t0));
        edges = d->edges.count;
        joints = d->joints.count;
        samples = 0;
        for (int e = 1; e <= d->edges.count; ++e)
            samples += d->edges.at(e).fdist.length();
    }
    std::printf("%-14s %6d edges %6d joints %8ld samples: analysis %s ms, features %s ms (11 "
                "runs)\n",
                caption, edges, joints, samples,
                bench::text(bench::summarize(analysis), "%.1f").c_str(),
                bench::text(bench::summarize(features), "%.1f").c_str());
}

} // namespace

int main() {
    run("crossed 50x50", [] { return crossed(50); });
    run("polygon 1000", [] { return polygon(1000); });
    run("polygon 10000", [] { return polygon(10000); });
    return 0;
}
