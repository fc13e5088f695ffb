// Ray crossings and intersections of edges.
#include "domain/Domain.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/DomainFixtures.h"
#include "support/FPTraps.h"

namespace {

class EdgeCrossing : public TrappedTest {
protected:
    Domain d{nullptr};
    std::vector<uint8_t> visited = std::vector<uint8_t>(64, 0);
    void clear_visits() { std::fill(visited.begin(), visited.end(), 0); }
    int ray(int e, double x, double y) {
        return d.edges.at(std::abs(e)).ray_crossing({x, y, 0}, visited.data());
    }
    int line(double x0, double y0, double x1, double y1) {
        return d.edges.make_line_edge(joint_at(d, x0, y0), joint_at(d, x1, y1), d.tol, "");
    }
};

TEST_F(EdgeCrossing, LineRays) {
    int e = line(1, 0, 1, 2);
    struct Case {
        double x, y;
        int expected;
    } cases[] = {
        {2, 1, 1},  {1, 1, 0},   {0, 1, -1}, // right of, on, left of the edge
        {2, 3, -1}, {2, -1, -1},             // above and below its span
        {1, 0, 0},  {0, 2, -1},              // at a joint; level with one, left of it
    };
    for (const Case& c : cases) {
        clear_visits();
        EXPECT_EQ(ray(e, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(EdgeCrossing, HorizontalLineRays) {
    // Both directions: a point on the edge is on it whichever joint comes first.
    for (int e : {line(0, 5, 2, 5), line(2, 7, 0, 7)}) {
        double y = d.edges.at(e).start_point().y;
        struct Case {
            double x;
            int expected;
        } cases[] = {{1, 0}, {0, 0}, {2, 0}, {-1, -1}};
        for (const Case& c : cases) {
            clear_visits();
            EXPECT_EQ(ray(e, c.x, y), c.expected) << e << ": " << c.x;
        }
        // Right of the edge the ray runs along it through both joints: the first
        // joint met is counted, the second is not.
        clear_visits();
        EXPECT_EQ(ray(e, 3, y), 1);
        EXPECT_EQ(ray(e, 3, y), -1);
    }
}

TEST_F(EdgeCrossing, AJointLevelWithTheRayCountsOnce) {
    // Three edges meet at (0, 0); the ray from (1, 0) passes through it.
    int a = line(0, 0, -1, 1), b = line(0, 0, -1, -1), c = line(0, 0, 0, -1);
    int total = 0;
    for (int e : {a, b, c})
        total += ray(e, 1, 0) > 0;
    EXPECT_EQ(total, 1);
}

TEST_F(EdgeCrossing, HalfCircleRays) {
    // Half circle from (-1, 0) to (1, 0) over the top (sweep -pi).
    int e = d.edges.make_arc_edge(joint_at(d, -1, 0), joint_at(d, 1, 0), 0, two_point_radius, {}, 1,
                                  0, d.tol, nullptr, "");
    struct Case {
        double x, y;
        int expected;
    } cases[] = {
        {0, 0.5, 1},               // one crossing to its left
        {2, 0.5, -1},              // two crossings
        {0, 2, -1},                // above the circle
        {0, 1, 0},                 // the top point itself
        {0.5, 1, -1},              // level with the top, beside it
        {0, -0.5, -1},             // below the diameter: the lower half is not on the arc
        {std::sqrt(0.75), 0.5, 0}, // on the arc
        {3, 0, -1},                // through both joints: each is marked, the pair counts as none
    };
    for (const Case& c : cases) {
        clear_visits();
        EXPECT_EQ(ray(e, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(EdgeCrossing, EllipseRays) {
    // Quarters of the ellipse 2 x 1 about the origin, along which y changes
    // monotonically: untilted from (2, 0) to (0, 1), and tilted by 90 degrees
    // from (0, 2) to (-1, 0).
    struct Case {
        double x0, y0, x1, y1, tilt;
    } cases[] = {{2, 0, 0, 1, 0}, {0, 2, -1, 0, 90}};
    for (const Case& c : cases) {
        Domain dd(nullptr);
        int el =
            dd.edges.make_arc_edge(joint_at(dd, c.x0, c.y0), joint_at(dd, c.x1, c.y1), 0,
                                   two_point_center, {0, 0, 0}, 0, c.tilt, dd.tol, nullptr, "");
        const Edge& E = dd.edges.at(el);
        ASSERT_EQ(E.kind, edge_erc);
        DPoint3 mid = E.point_at(E.length / 2);
        struct Probe {
            double dx, y;
            int expected;
        } probes[] = {{0.1, mid.y, 1}, {-0.1, mid.y, -1}, {0.1, 5, -1}, {0.1, -5, -1}};
        for (const Probe& p : probes) {
            clear_visits();
            EXPECT_EQ(E.ray_crossing({mid.x + p.dx, p.y, 0}, visited.data()), p.expected)
                << c.tilt << ": " << p.dx << "," << p.y;
        }
    }
}

TEST_F(EdgeCrossing, SegmentIntersections) {
    int l = line(0, 0, 2, 0);
    const Edge& L = d.edges.at(l);
    DPoint2Vector& out = d.edges.scratch;
    EXPECT_EQ(L.intersect_segment(out, {1, -1, 0}, {1, 1, 0}, 1e-6), 1);
    EXPECT_DOUBLE_EQ(out[1].x, 1);
    EXPECT_DOUBLE_EQ(out[1].y, 0);
    // Touching the edge's end only, within the tolerance.
    EXPECT_EQ(L.intersect_segment(out, {2, -1, 0}, {2, 1, 0}, 1e-6), 0);
    EXPECT_EQ(out.length(), 0);
    EXPECT_EQ(L.intersect_segment(out, {1, 1, 0}, {1, 1, 0}, 1e-6), 0); // a point
    EXPECT_EQ(L.intersect_segment(out, {0, 1, 0}, {2, 1, 0}, 1e-6), 0); // parallel

    // Circle arc: upper half of the unit circle about (5, 0).
    int c = d.edges.make_arc_edge(joint_at(d, 4, 0), joint_at(d, 6, 0), 0, two_point_radius, {}, 1,
                                  0, d.tol, nullptr, "");
    const Edge& C = d.edges.at(c);
    ASSERT_EQ(C.intersect_segment(out, {3, 0.5, 0}, {7, 0.5, 0}, 1e-6), 2);
    // Nearest the start joint (4, 0) first.
    EXPECT_NEAR(out[1].x, 5 - std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(out[2].x, 5 + std::sqrt(0.75), 1e-12);
    EXPECT_EQ(C.intersect_segment(out, {7, 0.5, 0}, {3, 0.5, 0}, 1e-6), 2);
    EXPECT_NEAR(out[1].x, 5 - std::sqrt(0.75), 1e-12);
    EXPECT_EQ(C.intersect_segment(out, {3, -0.5, 0}, {7, -0.5, 0}, 1e-6), 0); // lower half
    EXPECT_EQ(C.intersect_segment(out, {5, 0.5, 0}, {5, 3, 0}, 1e-6), 1);
    EXPECT_NEAR(out[1].y, 1, 1e-12);
}

TEST_F(EdgeCrossing, TiltedEllipseSegment) {
    // The ellipse 2 x 1 tilted by 90 degrees is x^2 + y^2 / 4 = 1.
    int s = joint_at(d, 0, 2), e = joint_at(d, 0, -2);
    d.joints.add({-1, 0, 0}, 0);
    int el = d.edges.make_arc_edge(s, joint_at(d, -1, 0), 0, two_point_center, {0, 0, 0}, 0, 90,
                                   d.tol, nullptr, "");
    (void)e;
    DPoint2Vector& out = d.edges.scratch;
    ASSERT_EQ(d.edges.at(el).intersect_segment(out, {-3, 1, 0}, {0, 1, 0}, 1e-6), 1);
    EXPECT_NEAR(out[1].x, -std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(out[1].y, 1, 1e-12);
}

TEST_F(EdgeCrossing, EdgeIntersections) {
    int a = line(0, 0, 2, 2), b = line(0, 2, 2, 0);
    DPoint2Vector& out = d.edges.scratch;
    ASSERT_EQ(d.edges.at(a).intersect_edge(out, d.edges.at(b), 1e-6), 1);
    EXPECT_NEAR(out[1].x, 1, 1e-12);
    EXPECT_NEAR(out[1].y, 1, 1e-12);
    int c = line(3, 0, 3, 2);
    EXPECT_EQ(d.edges.at(a).intersect_edge(out, d.edges.at(c), 1e-6), 0);
    // A line through a half circle: (x - 5)^2 + y^2 = 1 meets x = 5.5 at y = sqrt(0.75).
    int arc = d.edges.make_arc_edge(joint_at(d, 4, 0), joint_at(d, 6, 0), 0, two_point_radius, {},
                                    1, 0, d.tol, nullptr, "");
    int v = line(5.5, -1, 5.5, 2);
    // The march ends on chords of 0.001 of the length, whose sag bounds the error.
    ASSERT_EQ(d.edges.at(v).intersect_edge(out, d.edges.at(arc), 1e-6), 1);
    EXPECT_NEAR(out[1].x, 5.5, 1e-6);
    EXPECT_NEAR(out[1].y, std::sqrt(0.75), 1e-6);
    ASSERT_EQ(d.edges.at(arc).intersect_edge(out, d.edges.at(v), 1e-6), 1);
    EXPECT_NEAR(out[1].x, 5.5, 1e-6);
    EXPECT_NEAR(out[1].y, std::sqrt(0.75), 1e-6);
}

TEST_F(EdgeCrossing, TiltedEllipseEdgeIntersections) {
    // x^2 + y^2 / 4 = 1 (the ellipse 2 x 1 tilted by 90 degrees), x <= 0, y >= 0.
    int el = d.edges.make_arc_edge(joint_at(d, 0, 2), joint_at(d, -1, 0), 0, two_point_center,
                                   {0, 0, 0}, 0, 90, d.tol, nullptr, "");
    ASSERT_TRUE(d.edges.at(el).arc.tilted);
    int l = line(-2, 1, 0, 1);
    DPoint2Vector& out = d.edges.scratch;
    // A tilted arc meets the chords of the other edge in its own frame.
    ASSERT_EQ(d.edges.at(el).intersect_edge(out, d.edges.at(l), 1e-6), 1);
    EXPECT_NEAR(out[1].x, -std::sqrt(0.75), 1e-6);
    EXPECT_NEAR(out[1].y, 1, 1e-6);
    // Two tilted arcs: the ellipse 2 x 1 tilted by 45 degrees, from the end of
    // its minor axis (-h, h) to that of its major axis (-2h, -2h), leaves the
    // first ellipse through the quarter x < 0, y > 0.
    const double h = std::sqrt(0.5);
    int other = d.edges.make_arc_edge(joint_at(d, -h, h), joint_at(d, -2 * h, -2 * h), 0,
                                      two_point_center, {0, 0, 0}, 0, 45, d.tol, nullptr, "");
    ASSERT_EQ(d.edges.at(other).kind, edge_erc);
    ASSERT_TRUE(d.edges.at(other).arc.tilted);
    ASSERT_EQ(d.edges.at(el).intersect_edge(out, d.edges.at(other), 1e-6), 1);
    const double x = out[1].x, y = out[1].y;
    EXPECT_NEAR(x * x + y * y / 4, 1, 1e-6);
    // In the frame of the second ellipse: u = (x + y) h, v = (y - x) h.
    const double u = (x + y) * h, w = (y - x) * h;
    EXPECT_NEAR(u * u / 4 + w * w, 1, 1e-6);
    EXPECT_LT(x, 0);
    EXPECT_GT(y, 0);
}

TEST_F(EdgeCrossing, NearEdge) {
    // Square 0..4; edge 1 is the bottom (joints 1, 2).
    line_loop(d, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    int inner = line(1, 3, 3, 3); // edge 5, apart from the square
    d.edges.joinings();
    // From (2, 0.5) upward: the inner edge at distance 2.5, the top at 3.5.
    EXPECT_NEAR(d.near_edge(1, {2, 0.5, 0}, {2, 10, 0}, 1e-6), 2.5, 1e-12);
    // Meeting only edges 2 and 4, which touch edge 1's joints.
    EXPECT_EQ(d.near_edge(1, {-1, 1, 0}, {5, 1, 0}, 1e-6), (double)1e37f);
    EXPECT_NEAR(d.near_edge(inner, {2, 0.5, 0}, {2, 10, 0}, 1e-6), 3.5, 1e-12);
}

} // namespace
