// Cuts of edges at crossings involving tilted elliptic arcs: the new joint
// lies on both curves.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "support/FPTraps.h"

namespace {

constexpr double deg = std::numbers::pi / 180;

// The point of the ellipse (centre c, radii a and b, tilt t) at parameter s.
DPoint3 on_ellipse(DPoint3 c, double a, double b, double t, double s) {
    double u = a * std::cos(s), v = b * std::sin(s);
    return {c.x + u * std::cos(t) - v * std::sin(t), c.y + u * std::sin(t) + v * std::cos(t), 0};
}

// |(u/a)^2 + (v/b)^2 - 1| of p in the ellipse's frame.
double off_ellipse(DPoint3 p, DPoint3 c, double a, double b, double t) {
    double dx = p.x - c.x, dy = p.y - c.y;
    double u = dx * std::cos(t) + dy * std::sin(t), v = dy * std::cos(t) - dx * std::sin(t);
    return std::fabs(u * u / (a * a) + v * v / (b * b) - 1);
}

struct Tilted : TrappedTest {
    Domain d{nullptr};
    DomainContext ctx;

    // An elliptic arc from parameter s0 to s1 (the short way).
    int arc(DPoint3 c, double a, double b, double tilt, double s0, double s1) {
        int j0 = d.joints.find_or_add(on_ellipse(c, a, b, tilt, s0), d.tol, 0);
        int j1 = d.joints.find_or_add(on_ellipse(c, a, b, tilt, s1), d.tol, 0);
        int e = d.edges.make_arc_edge(j0, j1, 0, two_point_center, c, 0, tilt / deg, d.tol, nullptr,
                                      "");
        EXPECT_EQ(d.edges.at(e).kind, edge_erc);
        EXPECT_TRUE(d.edges.at(e).arc.tilted);
        return e;
    }
    int line(DPoint3 p, DPoint3 q) {
        int a = d.joints.find_or_add(p, d.tol, 0), b = d.joints.find_or_add(q, d.tol, 0);
        return d.edges.make_line_edge(a, b, d.tol, "");
    }
    int cut_joint() { return d.joints.count; }
};

TEST_F(Tilted, ALineThroughATiltedEllipticArcIsCutOnBothCurves) {
    const DPoint3 c = {0, 0, 0};
    arc(c, 2, 1, 30 * deg, -60 * deg, 100 * deg);
    line({-3, 0.3, 0}, {3, 0.3, 0});
    int before = d.joints.count;
    DomainAnalysis(d, ctx).split_edges();
    ASSERT_EQ(d.joints.count, before + 1);
    ASSERT_EQ(d.edges.count, 4);
    const DPoint3 p = d.joints.at(cut_joint()).pos;
    EXPECT_NEAR(p.y, 0.3, 1e-9);
    EXPECT_LT(off_ellipse(p, c, 2, 1, 30 * deg), 1e-9);
    EXPECT_GT(p.x, 0) << "the crossing within the sweep";
    // Each piece of the arc is still on the ellipse.
    for (int e = 1; e <= d.edges.count; ++e) {
        const Edge& g = d.edges.at(e);
        if (g.kind != edge_erc) continue;
        EXPECT_LT(off_ellipse(g.point_at(g.length / 2), c, 2, 1, 30 * deg), 1e-9);
    }
}

TEST_F(Tilted, TwoTiltedEllipticArcsAreCutWhereTheyCross) {
    const DPoint3 c1 = {0, 0, 0}, c2 = {0.5, 0.2, 0};
    arc(c1, 2, 1, 30 * deg, -60 * deg, 100 * deg);
    arc(c2, 1.5, 0.8, -40 * deg, 20 * deg, 100 * deg);
    int before = d.joints.count;
    DomainAnalysis(d, ctx).split_edges();
    ASSERT_EQ(d.joints.count, before + 1) << "one crossing lies on both sweeps";
    for (int j = before + 1; j <= d.joints.count; ++j) {
        const DPoint3 p = d.joints.at(j).pos;
        EXPECT_LT(off_ellipse(p, c1, 2, 1, 30 * deg), 1e-6) << j;
        EXPECT_LT(off_ellipse(p, c2, 1.5, 0.8, -40 * deg), 1e-6) << j;
    }
}

} // namespace
