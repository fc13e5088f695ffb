// Edge shapes: lines, circular and elliptic arcs, vertical edges, and the
// point, projection, length and size-profile operations on them.
#include "domain/Domain.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "canvas/Drawing.h"
#include "support/DrawRecords.h"
#include "runtime/RTException.h"

#include "symbolic/CoordinateMetric.h"
#include "support/DomainFixtures.h"
#include "support/FPTraps.h"

namespace {

constexpr double pi = std::numbers::pi;

class EdgeShape : public TrappedTest {
protected:
    Domain d{nullptr};
    Edge& edge(int signed_number) { return d.edges.at(std::abs(signed_number)); }
    int arc(double x0, double y0, double x1, double y1, int form, DPoint3 centre, double radius,
            double angle) {
        int s = joint_at(d, x0, y0), e = joint_at(d, x1, y1);
        return d.edges.make_arc_edge(s, e, 0, form, centre, radius, angle, d.tol, nullptr, "");
    }
};

void expect_point(const DPoint3& p, double x, double y, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST_F(EdgeShape, LineEquationPointsAndProjection) {
    int n = d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 1, 0), d.tol, "");
    const Edge& e = edge(n);
    EXPECT_EQ(e.kind, edge_line);
    EXPECT_DOUBLE_EQ(e.a, 0);
    EXPECT_DOUBLE_EQ(e.b, -1);
    EXPECT_DOUBLE_EQ(e.c, 0);
    EXPECT_DOUBLE_EQ(e.length, 1);
    expect_point(e.point_at(0.25), 0.25, 0);
    expect_point(e.point_at(5), 1, 0); // clamped to the length
    DPoint3 p = {0.3, 0.7, 0};
    e.project_point(p);
    expect_point(p, 0.3, 0);
    EXPECT_DOUBLE_EQ(e.arc_position({0.6, 0, 0}), 0.6);
    EXPECT_EQ(e.box.xmin, 0);
    EXPECT_EQ(e.box.xmax, 1);
    EXPECT_EQ(d.tol.smallest_edge, 1);
}

TEST_F(EdgeShape, SlantedLineIsConsistent) {
    // Line from (1, 1) to (4, 5): length 5, direction (0.6, 0.8).
    const Edge& e = edge(d.edges.make_line_edge(joint_at(d, 1, 1), joint_at(d, 4, 5), d.tol, ""));
    EXPECT_DOUBLE_EQ(e.a * e.a + e.b * e.b, 1);
    EXPECT_NEAR(e.a * 1 + e.b * 1 + e.c, 0, 1e-14);
    EXPECT_NEAR(e.a * 4 + e.b * 5 + e.c, 0, 1e-14);
    EXPECT_DOUBLE_EQ(e.length, 5);
    expect_point(e.point_at(2.5), 2.5, 3);
    DPoint3 q;
    // Perpendicular foot of (1 + 0.8 * 2, 1 - 0.6 * 2) is (1, 1) moved by 0: distance 2.
    EXPECT_NEAR(e.nearest_point({2.6, -0.2, 0}, q, 1e-9), 2, 1e-12);
    expect_point(q, 1, 1);
    // Beyond the end: the end-joint rule.
    EXPECT_NEAR(e.nearest_point({7, 9, 0}, q, 1e-9), 5, 1e-12);
    expect_point(q, 4, 5);
}

TEST_F(EdgeShape, LineReuseAndNames) {
    int a = joint_at(d, 0, 0), b = joint_at(d, 2, 0);
    int n = d.edges.make_line_edge(a, b, d.tol, "bottom");
    EXPECT_EQ(d.edges.make_line_edge(b, a, d.tol, "other"), -n);
    EXPECT_EQ(d.edges.make_line_edge(a, b, d.tol, ""), n);
    EXPECT_EQ(d.edges.count, 1);
    ASSERT_EQ(edge(n).names.length, 2);
    EXPECT_STREQ(edge(n).names[2].c_str(), "other");
}

TEST_F(EdgeShape, HalfCircleByRadius) {
    int n = arc(-1, 0, 1, 0, two_point_radius, {}, 1.0, 0);
    const Edge& e = edge(n);
    EXPECT_EQ(e.kind, edge_arc);
    EXPECT_TRUE(e.flags & edge_curve);
    expect_point(e.arc.centre, 0, 0);
    EXPECT_DOUBLE_EQ(e.arc.start, pi);
    EXPECT_DOUBLE_EQ(e.arc.sweep, -pi);
    EXPECT_DOUBLE_EQ(e.length, pi);
    // Clockwise from (-1, 0) over the top.
    expect_point(e.point_at(pi / 2), 0, 1);
    expect_point(e.point_at(pi / 4), -std::sqrt(0.5), std::sqrt(0.5));
    EXPECT_NEAR(e.arc_position({1, 0, 0}), pi, 1e-12);
    EXPECT_NEAR(e.arc_position({0, 1, 0}), pi / 2, 1e-12);
    EXPECT_NEAR(e.box.ymax, 1, 1e-12);
    EXPECT_NEAR(e.box.ymin, 0, 1e-12);
    EXPECT_NEAR(e.box.xmin, -1, 1e-12);
    EXPECT_EQ(e.arc.angle_test(-1, 0, 0), 1);
    EXPECT_EQ(e.arc.angle_test(1, 0, 0), 2);
    EXPECT_EQ(e.arc.angle_test(0, 1, 0), 3);
    EXPECT_EQ(e.arc.angle_test(0, -1, 0), 0);
    DPoint3 q;
    EXPECT_NEAR(e.nearest_point({0, 3, 0}, q, 1e-9), 2, 1e-12);
    expect_point(q, 0, 1);
    // Below the diameter the arc's nearest points are its ends.
    EXPECT_NEAR(e.nearest_point({0.9, -0.5, 0}, q, 1e-9), std::hypot(0.1, 0.5), 1e-12);
    expect_point(q, 1, 0);
}

TEST_F(EdgeShape, HalfCirclePositionsScaleWithTheRadius) {
    for (double r : {0.5, 2.0, 7.0}) {
        Domain dd(nullptr);
        int n = dd.edges.make_arc_edge(joint_at(dd, -r, 1), joint_at(dd, r, 1), 0, two_point_radius,
                                       {}, r, 0, dd.tol, nullptr, "");
        const Edge& e = dd.edges.at(n);
        EXPECT_NEAR(e.length, pi * r, 1e-12 * r) << r;
        EXPECT_NEAR(e.arc_position({r, 1, 0}), pi * r, 1e-12 * r) << r;
        EXPECT_NEAR(e.arc_position({0, 1 + r, 0}), pi * r / 2, 1e-12 * r) << r;
        expect_point(e.point_at(pi * r / 2), 0, 1 + r, 1e-12 * r);
    }
}

TEST_F(EdgeShape, RadiusSignPicksTheSide) {
    const Edge& e = edge(arc(-1, 0, 1, 0, two_point_radius, {}, -2.0, 0));
    expect_point(e.arc.centre, 0, -std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(e.arc.rx, 2);
    // The short arc: chord 2 on a circle of radius 2 subtends pi / 3.
    EXPECT_NEAR(e.length, 2 * pi / 3, 1e-12);
    EXPECT_NEAR(e.arc.sweep, -pi / 3, 1e-12); // over the top, clockwise
    // Same radius with the other sign is a different arc, a new edge.
    int n = arc(-1, 0, 1, 0, two_point_radius, {}, 2.0, 0);
    EXPECT_EQ(n, 2);
    expect_point(edge(n).arc.centre, 0, std::sqrt(3.0));
    // The same radius with the joints swapped puts the centre on the other
    // side: not the reverse of edge 2, but that of edge 1.
    EXPECT_EQ(arc(1, 0, -1, 0, two_point_radius, {}, 2.0, 0), -1);
    EXPECT_EQ(d.edges.count, 2);
    Domain fresh(nullptr);
    int a = joint_at(fresh, -1, 0), b = joint_at(fresh, 1, 0);
    int first =
        fresh.edges.make_arc_edge(a, b, 0, two_point_radius, {}, 1.5, 0, fresh.tol, nullptr, "");
    int second =
        fresh.edges.make_arc_edge(b, a, 0, two_point_radius, {}, 1.5, 0, fresh.tol, nullptr, "");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_NEAR(fresh.edges.at(1).arc.centre.y, std::sqrt(1.25), 1e-12);
    EXPECT_NEAR(fresh.edges.at(2).arc.centre.y, -std::sqrt(1.25), 1e-12);
}

TEST_F(EdgeShape, RadiusJustShortOfTheHalfChordIsAccepted) {
    // Half chord 1; R^2 / w - 1 = -1e-12, inside twice the tolerance (1e-6).
    int n = arc(-1, 0, 1, 0, two_point_radius, {}, std::sqrt(1 - 1e-12), 0);
    expect_point(edge(n).arc.centre, 0, 0, 1e-5);
}

TEST_F(EdgeShape, ArcErrors) {
    struct Case {
        double x1, y1;
        int form;
        DPoint3 centre;
        double radius, angle;
        int category;
        const char* message;
    } cases[] = {
        {1,
         0,
         two_point_radius,
         {},
         0.5,
         0,
         1,
         "Error: \nRadius too small for distance.\nRun Halted."},
        {-1,
         0,
         two_point_radius,
         {},
         1,
         0,
         100,
         "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)"},
        // A zero radius falls short of every chord.
        {1,
         0,
         two_point_radius,
         {},
         0,
         0,
         1,
         "Error: \nRadius too small for distance.\nRun Halted."},
        // Offsets (-2, 0) and (2, 3) from the centre: equal |x|.
        {3,
         3,
         two_point_center,
         {1, 0, 0},
         0,
         0,
         100,
         "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)"},
        {2,
         0,
         9,
         {},
         1,
         0,
         100,
         "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)"},
        {-1, 0, point_center_angle, {-1, 0, 0}, 0, 1, 100, "Zero-Radius arc"},
    };
    for (const Case& c : cases) {
        Domain dd(nullptr);
        int s = joint_at(dd, -1, 0);
        int e = dd.joints.add({c.x1, c.y1, 0}, 0);
        RaisedError r = raised_error([&] {
            dd.edges.make_arc_edge(s, e, 0, c.form, c.centre, c.radius, c.angle, dd.tol, nullptr,
                                   "");
        });
        EXPECT_EQ(r.category, c.category) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(dd.edges.count, 0) << c.message; // nothing added on failure
    }
}

TEST_F(EdgeShape, ThreePointCircle) {
    // Start (1, 0), end (0, 1), third (-1, 0): the unit circle, short way.
    int s = joint_at(d, 1, 0), e = joint_at(d, 0, 1), t = joint_at(d, -1, 0);
    int n = d.edges.make_arc_edge(s, e, t, three_point, {}, 0, 0, d.tol, nullptr, "");
    const Edge& a = edge(n);
    expect_point(a.arc.centre, 0, 0);
    EXPECT_NEAR(a.arc.rx, 1, 1e-14);
    EXPECT_NEAR(a.arc.start, 0, 1e-14);
    EXPECT_NEAR(a.arc.sweep, pi / 2, 1e-14);
    // Collinear joints decide nothing.
    int u = joint_at(d, 2, 0);
    RaisedError r = raised_error(
        [&] { d.edges.make_arc_edge(s, u, t, three_point, {}, 0, 0, d.tol, nullptr, ""); });
    EXPECT_EQ(r.category, 100);
}

TEST_F(EdgeShape, CentreFormCircleEllipseAndReuse) {
    // Equal distances from the centre give a circle even when tilted.
    int n = arc(2, 0, 0, 2, two_point_center, {0, 0, 0}, 0, 30);
    EXPECT_EQ(edge(n).kind, edge_arc);
    EXPECT_NEAR(edge(n).length, pi, 1e-12);
    // The same arc with its joints swapped is the same edge, reversed.
    int s = joint_at(d, 0, 2), e = joint_at(d, 2, 0);
    EXPECT_EQ(
        d.edges.make_arc_edge(s, e, 0, two_point_center, {0, 0, 0}, 0, 0, d.tol, nullptr, "again"),
        -n);
    EXPECT_EQ(d.edges.count, 1);
    // (2, 0) and (0, 1) about the origin: the ellipse with semi-axes 2 and 1.
    int m = arc(2, 0, 0, 1, two_point_center, {0, 0, 0}, 0, 0);
    const Edge& el = edge(m);
    EXPECT_EQ(el.kind, edge_erc);
    EXPECT_NEAR(el.arc.rx, 2, 1e-14);
    EXPECT_NEAR(el.arc.ry, 1, 1e-14);
    EXPECT_NEAR(el.arc.sweep, pi / 2, 1e-14);
}

TEST_F(EdgeShape, CentreFormWithoutEllipseIsRefused) {
    // Offsets (1, 0) and (3, 2): h = 9 * 0 - 4 * 1 < 0 gives axes that miss the points.
    int s = joint_at(d, 1, 0), e = joint_at(d, 3, 2);
    RaisedError r = raised_error([&] {
        d.edges.make_arc_edge(s, e, 0, two_point_center, {0, 0, 0}, 0, 0, d.tol, nullptr, "");
    });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "Bad Arc. No ellipse passes through the given points.");
}

TEST_F(EdgeShape, PointCentreAngleAddsTheEndJoint) {
    int s = joint_at(d, 1, 0);
    int n = d.edges.make_arc_edge(s, 0, 0, point_center_angle, {0, 0, 0}, 0, pi / 2, d.tol, nullptr,
                                  "");
    const Edge& a = edge(n);
    EXPECT_EQ(d.joints.count, 2);
    expect_point(d.joints[a.end]->pos, 0, 1);
    EXPECT_DOUBLE_EQ(a.arc.sweep, pi / 2);
    EXPECT_DOUBLE_EQ(a.length, pi / 2);
    EXPECT_NEAR(a.box.xmax, 1, 1e-12);
    EXPECT_NEAR(a.box.ymax, 1, 1e-12);
}

// Ellipse lengths against the complete and incomplete elliptic integrals
// (tests/data/ellipse_lengths.txt, computed with scipy).
TEST_F(EdgeShape, EllipseLengthsMatchEllipticIntegrals) {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/ellipse_lengths.txt");
    ASSERT_TRUE(in) << "ellipse_lengths.txt";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string kind;
        double a, b, t0, t1, expected;
        ss >> kind >> a >> b >> t0 >> t1 >> expected;
        ASSERT_FALSE(ss.fail()) << line;
        Edge e(&d.joints);
        e.kind = edge_erc;
        e.arc.rx = a;
        e.arc.ry = b;
        double L;
        if (kind == "full") {
            e.arc.start = 0;
            L = e.erc_length(pi) * 2; // two half sweeps
        } else {
            e.arc.start = t0;
            L = e.erc_length(t1 - t0);
        }
        EXPECT_NEAR(L, expected, 1e-10 * expected) << line;
        // The inverse gives back the sweep.
        if (kind != "full") {
            EXPECT_NEAR(e.erc_sweep_at_length(L), t1 - t0, 1e-10) << line;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 13);
}

// An arc of zero radii has no sweep for a length: the iteration stops and
// names the edge instead of running on.
TEST_F(EdgeShape, AnArcLengthWithoutASweepIsAnErrorNamingTheEdge) {
    Edge e(&d.joints);
    e.kind = edge_erc;
    e.number = 7;
    try {
        e.erc_sweep_at_length(1);
        ADD_FAILURE() << "no error";
    } catch (const RTException& x) {
        EXPECT_NE(std::string(x.message).find("does not converge on edge 7"), std::string::npos)
            << x.message;
    }
}

TEST_F(EdgeShape, EllipticArcPointsLengthAndCurvature) {
    // Quarter of the ellipse 2 x 1 from (2, 0) to (0, 1), tilted 90 degrees:
    // in the plane it runs from (0, 2) to (-1, 0).
    int s = joint_at(d, 0, 2), e = joint_at(d, -1, 0);
    int n = d.edges.make_arc_edge(s, e, 0, two_point_center, {0, 0, 0}, 0, 90, d.tol, nullptr, "");
    const Edge& el = edge(n);
    ASSERT_EQ(el.kind, edge_erc);
    EXPECT_NEAR(el.arc.rx, 2, 1e-12);
    EXPECT_NEAR(el.arc.ry, 1, 1e-12);
    EXPECT_NEAR(el.length, 2.4221120551369189, 1e-10); // a E(m), m = 3/4
    expect_point(el.point_at(el.length), -1, 0, 1e-10);
    // Point at half the length lies on the ellipse and halfway along.
    DPoint3 mid = el.point_at(el.length / 2);
    EXPECT_NEAR(mid.y * mid.y / 4 + mid.x * mid.x, 1, 1e-12);
    EXPECT_NEAR(el.arc_position(mid), el.length / 2, 1e-9);
    // Curvature radius: b^2 / a at the end of the major axis, a^2 / b at the minor one.
    EXPECT_NEAR(el.erc_curvature_radius({0, 2, 0}), 0.5, 1e-12);
    EXPECT_NEAR(el.erc_curvature_radius({-1, 0, 0}), 4, 1e-12);
    EXPECT_NEAR(el.box.xmin, -1, 1e-12);
    EXPECT_NEAR(el.box.ymax, 2, 1e-12);
}

TEST_F(EdgeShape, SizeProfileLookups) {
    Edge& e = edge(d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 4, 0), d.tol, ""));
    e.fdist.push(0);
    e.fscale.push(1);
    e.fpoint.push({0, 0, 0});
    // One station: its size everywhere.
    EXPECT_EQ(e.scale_at_length(3), 1);
    e.fdist.push(2);
    e.fscale.push(3);
    e.fpoint.push({2, 0, 0});
    e.fdist.push(4);
    e.fscale.push(0.5);
    e.fpoint.push({4, 0, 0});
    EXPECT_DOUBLE_EQ(e.scale_at_length(1), 2);
    EXPECT_DOUBLE_EQ(e.scale_at_length(3), 1.75);
    EXPECT_DOUBLE_EQ(e.scale_at_length(9), 0.5); // past the stations: the last size
    EXPECT_DOUBLE_EQ(e.scale_at({0.5, 0, 0}), 1.5);
    EXPECT_DOUBLE_EQ(e.scale_at({0, 1, 0}), 2); // the distance from the start joint
    DPoint3 p;
    EXPECT_DOUBLE_EQ(e.scale_point_at({3, 0, 0}, p), 1.75);
    expect_point(p, 3, 0);
}

TEST_F(EdgeShape, VerticalEdges) {
    int a = d.joints.add({1, 2, 0}, 0), b = d.joints.add({1, 2, 3}, 0);
    int n = d.edges.make_vline_edge(a, b, d.tol, "", nullptr);
    const Edge& v = edge(n);
    EXPECT_EQ(v.kind, edge_vline);
    EXPECT_DOUBLE_EQ(v.length, 3);
    EXPECT_DOUBLE_EQ(v.mid.z, 1.5);
    EXPECT_DOUBLE_EQ(v.point_at_3d(1).z, 1);
    EXPECT_EQ(d.edges.make_vline_edge(b, a, d.tol, "", nullptr), -n);
    // Joints given as (axial x, radius, angle) about the x axis.
    int c = d.joints.add({0, 0, 0}, 'x'), e = d.joints.add({0, 0, 0}, 'x');
    d.joints[c]->script = {5, 2, 0};
    d.joints[e]->script = {5, 2, pi / 2};
    CoordinateMetric about_x;
    about_x.code = 7;
    d.joints[c]->to_cartesian(about_x);
    d.joints[e]->to_cartesian(about_x);
    RaisedError r = raised_error([&] { d.edges.make_vline_edge(c, e, d.tol, "", nullptr); });
    EXPECT_EQ(r.message,
              "Error: NULL Metric pointer in make_vline_edge\nInternal processing error.");
    int m = d.edges.make_vline_edge(c, e, d.tol, "", &about_x);
    const Edge& w = edge(m);
    EXPECT_EQ(w.kind, edge_arc3);
    EXPECT_EQ(w.arc.axis, 'x');
    EXPECT_DOUBLE_EQ(w.arc.rz, 2);
    EXPECT_DOUBLE_EQ(w.length, pi);
    DPoint3 q = w.point_at_3d(pi / 2); // a quarter of the way round: angle pi / 4
    EXPECT_NEAR(q.x, 5, 1e-12);
    EXPECT_NEAR(q.y, 2 * std::cos(pi / 4), 1e-12);
    EXPECT_NEAR(q.z, 2 * std::sin(pi / 4), 1e-12);
    EXPECT_NEAR(w.mid.y, 2 * std::cos(pi / 4), 1e-12);
}

TEST_F(EdgeShape, ShapesWithoutAHandlerRaise) {
    Edge& e = edge(d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 1, 0), d.tol, ""));
    e.kind = edge_bad;
    struct Case {
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {[&] { e.point_at(0); }, "BAD CURVE TYPE"},
        {[&] {
             DPoint3 p{};
             e.project_point(p);
         },
         "ILLEGAL CURVE TYPE"},
        {[&] { e.arc_position({}); }, "BAD EDGE SHAPE"},
        {[&] {
             DPoint3 q;
             e.nearest_point({}, q, 0);
         },
         "ILLEGAL SHAPE"},
    };
    for (const Case& c : cases) {
        RaisedError r = raised_error(c.f);
        EXPECT_EQ(r.category, 1);
        EXPECT_EQ(r.message, std::string("Error: ") + c.message + "\nInternal processing error.");
    }
}

// The domain pictures draw an edge as twenty projected pieces from its start
// joint, with its label at the middle.
TEST_F(EdgeShape, AnEdgeIsDrawnAsProjectedPiecesWithItsLabel) {
    const Edge& e = edge(d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 3, 4), d.tol, ""));
    PlotStyle style;
    Drawing picture(nullptr, &style);
    Bounds b;
    b.clear();
    b.include3(0, 0, 0);
    b.include3(3, 4, 1);
    picture.set_3d_window(b, 0, true, false, 1.1);
    picture.set_box(picture.world, false);
    ViewPoint v;
    picture.set_viewpoint(v);
    e.draw_edge(&picture, 7);
    std::vector<DrawRecord> r = built_records(*picture.page_list->list(1));
    std::vector<DrawRecord> lines = of_op(r, DLline);
    ASSERT_EQ(lines.size(), 20u);
    const DPoint2 start = picture.project({0, 0, 0});
    EXPECT_FLOAT_EQ(lines[0].f(0), picture.page_x(start.x));
    EXPECT_FLOAT_EQ(lines[0].f(1), picture.page_y(start.y));
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].f(0), lines[i - 1].f(2)) << i;
    const DPoint2 last = picture.project(e.point_at_3d(20 * 5 / 20.01));
    EXPECT_FLOAT_EQ(lines.back().f(2), picture.page_x(last.x));
    EXPECT_EQ(printed(r), std::vector<std::string>{"e7"});
    const DPoint2 middle = picture.project({1.5, 2, 0});
    EXPECT_FLOAT_EQ(of_op(r, DLmove).back().f(0), picture.page_x(middle.x));
    e.draw_edge(&picture, 0); // no label
    EXPECT_TRUE(printed(built_records(*picture.page_list->list(1))).empty());
}

} // namespace
