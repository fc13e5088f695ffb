// Timing of region location: 10^5 random points on domains of about 250,
// 1000 and 4000 edges, laid out as a grid of square regions (the region boxes
// leave a few regions to test per point) and as one polygon of that many
// edges (every edge is tested).  One thread; medians of repeated runs with
// their range.
#include "bench/timing.h"
#include "domain/Domain.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

int joint(Domain& d, double x, double y) {
    return d.joints.find_or_add({x, y, 0}, d.tol, 0);
}

// n x n unit squares: 2 n (n + 1) edges, n^2 regions.
void grid(Domain& d, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            int c[4] = {joint(d, i, j), joint(d, i + 1, j), joint(d, i + 1, j + 1),
                        joint(d, i, j + 1)};
            int loop = d.loops.new_loop();
            for (int k = 0; k < 4; ++k)
                d.loops.add_edge(loop, d.edges.make_line_edge(c[k], c[(k + 1) % 4], d.tol, ""));
            int r = d.regions.add(includereg, 0, 0);
            d.regions[r]->loops.push(loop);
        }
    d.bound_regions();
}

// One region bounded by a regular polygon of n edges inscribed in a circle of radius n / 4.
void polygon(Domain& d, int n) {
    double R = n / 4.0;
    int first = joint(d, R, 0), prev = first;
    int loop = d.loops.new_loop();
    for (int k = 1; k <= n; ++k) {
        double t = 2 * std::numbers::pi * k / n;
        int j = k == n ? first : joint(d, R * std::cos(t), R * std::sin(t));
        d.loops.add_edge(loop, d.edges.make_line_edge(prev, j, d.tol, ""));
        prev = j;
    }
    int r = d.regions.add(includereg, 0, 0);
    d.regions[r]->loops.push(loop);
    d.bound_regions();
}

void run(const char* caption, Domain& d, double lo, double hi) {
    const int points = 100000;
    long hits = 0;
    const bench::Stats t = bench::repeat([&] {
        std::mt19937_64 rng(12345);
        std::uniform_real_distribution<double> u(lo, hi);
        hits = 0;
        for (int i = 0; i < points; ++i)
            hits += d.find_region({u(rng), u(rng), 0}) > 0;
    });
    std::printf("%-8s %5d edges %5d regions: %s ns per point (%d points, %ld inside, %d runs)\n",
                caption, d.edges.count, d.regions.count,
                bench::text(t.scaled(1e9 / points), "%.0f").c_str(), points, hits, t.runs);
}

} // namespace

int main() {
    for (int n : {11, 22, 45}) {
        Domain d(nullptr);
        grid(d, n);
        run("grid", d, -0.5, n + 0.5);
    }
    for (int n : {250, 1000, 4000}) {
        Domain d(nullptr);
        polygon(d, n);
        run("polygon", d, -n / 4.0 - 1, n / 4.0 + 1);
    }
    return 0;
}
