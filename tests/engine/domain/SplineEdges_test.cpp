// SPLINE paths as one natural cubic spline of arc-length pieces, and what the
// pieces answer: points, nearest points, curvature, ray crossings, the spline
// surface function and its normal.
#include "domain/Domain.h"

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/DomainFixtures.h"
#include "support/FPTraps.h"

namespace {

class SplineEdges : public TrappedTest {
protected:
    Domain d{nullptr};
    LVector joints, edges;

    // A SPLINE path through the points, its pieces made as the reader makes them.
    void spline(const std::vector<DPoint2>& pts) {
        joints.resize(0, 8);
        edges.resize(0, 8);
        for (const DPoint2& p : pts) {
            int j = joint_at(d, p.x, p.y);
            if (joints.length()) edges.push(d.edges.new_edge(joints[joints.length()], j, ""));
            joints.push(j);
        }
        d.make_spline_edges(joints, edges);
    }
    const Edge& piece(int i) { return d.edges.at(edges[i]); }
};

// The length of a piece by a dense polyline of its points.
double polyline_length(const CubicSegment& c, int n = 20000) {
    double len = 0;
    DPoint3 a = c.point_at(0);
    for (int k = 1; k <= n; ++k) {
        DPoint3 b = c.point_at(c.h * k / n);
        len += std::hypot(b.x - a.x, b.y - a.y);
        a = b;
    }
    return len;
}

TEST_F(SplineEdges, CollinearJointsGiveStraightPieces) {
    spline({{0, 0}, {1, 0}, {2, 0}});
    for (int i = 1; i <= 2; ++i) {
        const Edge& e = piece(i);
        EXPECT_EQ(e.kind, edge_cubic);
        EXPECT_FALSE(e.flags & edge_curve);
        EXPECT_DOUBLE_EQ(e.length, 1);
        EXPECT_EQ(e.cubic.h, e.length);
        for (double v : {e.cubic.xss0, e.cubic.yss0, e.cubic.xss1, e.cubic.yss1})
            EXPECT_EQ(v, 0);
        EXPECT_EQ(e.cubic.curvature_radius({0.5, 0.3, 0}), (double)1e37f);
    }
    EXPECT_FALSE(d.joints.at(joints[1]).flags & joint_spline);
    EXPECT_TRUE(d.joints.at(joints[2]).flags & joint_spline);
    EXPECT_FALSE(d.joints.at(joints[3]).flags & joint_spline);
    EXPECT_DOUBLE_EQ(d.tol.smallest_edge, 1);
}

TEST_F(SplineEdges, CurvedPiecesAreArcLengthParameterisedAndSmooth) {
    spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}, {3.5, -1}});
    for (int i = 1; i <= edges.length(); ++i) {
        const Edge& e = piece(i);
        SCOPED_TRACE(i);
        EXPECT_NEAR(e.length, polyline_length(e.cubic), 1e-4);
        // It runs from joint to joint.
        const DPoint3 a = e.point_at(0), b = e.point_at(e.length);
        EXPECT_NEAR(a.x, e.start_point().x, 1e-12);
        EXPECT_NEAR(a.y, e.start_point().y, 1e-12);
        EXPECT_NEAR(b.x, e.end_point().x, 1e-12);
        EXPECT_NEAR(b.y, e.end_point().y, 1e-12);
        // The same tangent on both sides of a joint (up to the length's convergence).
        if (i > 1) {
            DPoint2 out = e.cubic.tangent_at(0);
            const Edge& prev = piece(i - 1);
            DPoint2 in = prev.cubic.tangent_at(prev.length);
            EXPECT_NEAR(out.x, in.x, 1e-5);
            EXPECT_NEAR(out.y, in.y, 1e-5);
        }
    }
    // Natural ends: no curvature at the first and last joint.
    EXPECT_EQ(piece(1).cubic.xss0, 0);
    EXPECT_EQ(piece(edges.length()).cubic.yss1, 0);
}

TEST_F(SplineEdges, NearestPointDistanceAndNormal) {
    spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    const Edge& e = piece(2);
    const CubicSegment& c = e.cubic;
    const DPoint3 m = c.point_at(0.5 * c.h);
    const DPoint2 t = c.tangent_at(0.5 * c.h);
    const double len = std::hypot(t.x, t.y);
    const DPoint2 right = {t.y / len, -t.x / len}; // clockwise from the tangent
    for (double off : {0.05, -0.05}) {
        const DPoint3 p = {m.x + off * right.x, m.y + off * right.y, 0};
        EXPECT_NEAR(c.nearest(p), 0.5 * c.h, 1e-4) << off;
        DPoint3 q = p;
        e.project_point(q);
        EXPECT_NEAR(q.x, m.x, 1e-4);
        EXPECT_NEAR(q.y, m.y, 1e-4);
        // Positive on the side the normal points to, and the normal is the gradient.
        EXPECT_NEAR(c.signed_distance(p), off, 1e-6) << off;
        const double h = 1e-6;
        const double gx =
            (c.signed_distance({p.x + h, p.y, 0}) - c.signed_distance({p.x - h, p.y, 0})) / (2 * h);
        const double gy =
            (c.signed_distance({p.x, p.y + h, 0}) - c.signed_distance({p.x, p.y - h, 0})) / (2 * h);
        // Of unit length up to the parameterisation's accuracy.
        const DPoint3 n = c.normal(p);
        const double nl = std::hypot(n.x, n.y);
        EXPECT_NEAR(nl, 1, 0.05);
        EXPECT_NEAR(n.x / nl, gx, 1e-4) << off;
        EXPECT_NEAR(n.y / nl, gy, 1e-4) << off;
    }
    // Beyond the piece's ends the nearest point is the end.
    EXPECT_EQ(c.nearest({0.5, 2, 0}), 0);
    EXPECT_EQ(c.nearest({2.5, 2, 0}), c.h);
}

// Pool workers evaluate the spline surface function of one piece at their own points at
// once; each keeps its own nearest point (a shared one is a race the thread sanitizer
// reports, and now and then a wrong distance).
TEST_F(SplineEdges, SignedDistanceFromSeveralThreads) {
    spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    const CubicSegment& c = piece(2).cubic;
    std::vector<DPoint3> pts;
    std::vector<double> serial;
    for (int k = 0; k < 64; ++k) {
        pts.push_back({1 + k / 64.0, 0.5 + 0.02 * (k % 7), 0});
        serial.push_back(c.signed_distance(pts.back()));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int round = 0; round < 200; ++round)
                for (size_t k = w; k < pts.size(); k += 4) {
                    double d = c.signed_distance(pts[k]);
                    DPoint3 n = c.normal(pts[k]);
                    wrong[w] += d != serial[k] || !(std::hypot(n.x, n.y) > 0.9);
                }
        });
    for (std::thread& t : workers)
        t.join();
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(wrong[w], 0) << w;
}

// A region under a spline that bulges above its joints, closed by a line: its ray test
// against a dense polyline of the spline on random points.
TEST_F(SplineEdges, RayTestAgreesWithADensePolyline) {
    spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    int loop = d.loops.new_loop();
    std::vector<DPoint2> outline;
    for (int i = 1; i <= edges.length(); ++i) {
        d.loops.add_edge(loop, edges[i]);
        const CubicSegment& c = piece(i).cubic;
        for (int k = 0; k < 2000; ++k) {
            DPoint3 p = c.point_at(c.h * k / 2000);
            outline.push_back({p.x, p.y});
        }
    }
    outline.push_back({3, 0});
    d.loops.add_edge(loop, d.edges.make_line_edge(joints[4], joints[1], d.tol, ""));
    int r = loop_region(d, loop);
    d.bound_regions();
    EXPECT_GT(d.regions[r]->box.ymax, 1.05); // the bulge between the middle joints
    auto inside = [&](double x, double y) {
        bool in = false;
        for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const DPoint2 &a = outline[i], &b = outline[j];
            if ((a.y > y) != (b.y > y) && x < a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y)) in = !in;
        }
        return in;
    };
    auto near_outline = [&](double x, double y) {
        for (int i = 1; i <= edges.length(); ++i) {
            DPoint3 q;
            if (piece(i).nearest_point({x, y, 0}, q, 1e-9) < 2e-3) return true;
        }
        return y > -2e-3 && y < 2e-3;
    };
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> ux(-0.2, 3.2), uy(-0.2, 1.3);
    int in_count = 0, bulge = 0;
    for (int k = 0; k < 3000; ++k) {
        double x = ux(gen), y = uy(gen);
        if (near_outline(x, y)) continue;
        bool in = inside(x, y);
        in_count += in;
        bulge += in && y > 1;
        EXPECT_EQ(d.test_region({x, y, 0}, r), in ? 1 : -1) << x << "," << y;
    }
    EXPECT_GT(in_count, 500);
    EXPECT_GT(bulge, 5);
    // Level with a joint between pieces, left of the bulge's top: the joint counts once.
    EXPECT_EQ(d.test_region({1.5, 1, 0}, r), 1);
    EXPECT_EQ(d.test_region({1, 1, 0}, r), 0);
}

} // namespace
