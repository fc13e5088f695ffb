// Implicit-curve edges: tracing between joints, the checks on the joints, the
// division into quarter turns and the queries on the traced polyline.
#include "curves/ImplicitEdges.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curves/RKtrace.h"
#include "domain/Domain.h"
#include "symbolic/Simplifier.h"
#include "trees/CSETable.h"
#include "support/DomainFixtures.h"
#include "support/ExprContexts.h"
#include "support/FPTraps.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

namespace {

constexpr double pi = std::numbers::pi;
using tb::bin;
using tb::num;

Tree* X() {
    return Tree::CoordTag(1);
}
Tree* Y() {
    return Tree::CoordTag(2);
}
Tree* square(Tree* t) {
    return bin(op::mulop, t, Tree::copy(t));
}
// a x^2 + b y^2 + c
Tree* conic(double a, double b, double c) {
    return bin(
        op::addop,
        bin(op::addop, bin(op::mulop, num(a), square(X())), bin(op::mulop, num(b), square(Y()))),
        num(c));
}

class ImplicitEdges : public TrappedTest {
protected:
    Domain d{nullptr};
    ctxs::Engine eng;
    Simplifier simp{SimplifySettings{}};
    CurveTools tools{nullptr, simp, eng.diff};

    // The edge along f (taken) from (x0, y0) to (x1, y1); the signed edge number.
    int curve(Tree* f, double x0, double y0, double x1, double y1, int bits = 0) {
        tb::Owned t(f);
        int a = joint_at(d, x0, y0), b = joint_at(d, x1, y1);
        return curves::make_implicit_edge(d.edges, a, b, t, bits, d.tol, "", tools);
    }
    const Edge& edge(int e) { return d.edges.at(std::abs(e)); }
    const CurveTrace& trace(int e) { return edge(e).implicit.traced(std::abs(e)); }
};

TEST_F(ImplicitEdges, TracedCurves) {
    struct Case {
        const char* what;
        Tree* f;
        double x0, y0, x1, y1;
        int bits;
        int pieces;
        double length; // total, 0: not checked
    } cases[] = {
        {"quarter-less circle", conic(1, 1, -1), 1, 0, 0.6, 0.8, 4, 1, std::acos(0.6)},
        {"half circle", conic(1, 1, -1), 1, 0, -1, 0, 4, 2, pi},
        {"quarter ellipse", conic(0.25, 1, -1), 2, 0, 0, 1, 0, 1, 2.4221121},
        {"circle the long way", conic(1, 1, -1), 1, 0, 0.6, -0.8, 4, 4, 2 * pi - std::acos(0.6)},
        {"level mode from off the curve", conic(1, 1, -1), 1.01, 0, 0, 1.01, 16, 1, 1.01 * pi / 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.edges.clear();
        int e = curve(c.f, c.x0, c.y0, c.x1, c.y1, c.bits);
        ASSERT_GT(e, 0);
        const Edge& ed = edge(e);
        EXPECT_EQ(ed.kind, edge_implicit);
        EXPECT_TRUE(ed.flags & edge_curve);
        const CurveTrace& t = trace(e);
        const DPoint2& last = t.points[t.count()];
        EXPECT_NEAR(last.x, c.x1, 1e-12);
        EXPECT_NEAR(last.y, c.y1, 1e-12);
        EXPECT_EQ(ed.length, t.length());
        std::vector<int> pieces = curves::divide_implicit_edge(d, e, TextLoc());
        ASSERT_EQ((int)pieces.size(), c.pieces);
        // The pieces run head to tail from the start to the end joint, each turning by
        // about a quarter at most (a piece traced afresh sees its first bend).
        double total = 0;
        int at = joint_at(d, c.x0, c.y0);
        for (int p : pieces) {
            const Edge& pe = edge(p);
            EXPECT_EQ(pe.start, at);
            at = pe.end;
            total += pe.length;
            const CurveTrace& pt = trace(p);
            EXPECT_LE(pt.turning[pt.count()], pi / 2 + RKtrace::max_bend);
        }
        EXPECT_EQ(at, joint_at(d, c.x1, c.y1));
        EXPECT_NEAR(total, c.length, 1e-4);
    }
}

TEST_F(ImplicitEdges, HalfCircleIsCutWhereHalfTheTurningIsReached) {
    int e = curve(conic(1, 1, -1), 1, 0, -1, 0, 4);
    const CurveTrace& t = trace(e);
    const double total = t.turning[t.count()];
    EXPECT_LT(total, pi);
    EXPECT_GT(total, pi - 0.1);
    int first = 1;
    while (t.turning[first] < total / 2)
        ++first;
    const DPoint2 cut = t.points[first];
    std::vector<int> pieces = curves::divide_implicit_edge(d, e, TextLoc());
    ASSERT_EQ(pieces.size(), 2u);
    const DPoint3& joint = d.joints.at(edge(pieces[0]).end).pos;
    EXPECT_EQ(joint.x, cut.x);
    EXPECT_EQ(joint.y, cut.y);
    EXPECT_NEAR(std::hypot(joint.x, joint.y), 1, 1e-6);
    EXPECT_EQ(edge(pieces[1]).start, edge(pieces[0]).end);
}

TEST_F(ImplicitEdges, JointsOffTheCurveAndSingularitiesAreRefused) {
    struct Case {
        const char* what;
        Tree* f;
        double x0, y0, x1, y1;
        int bits;
        const char* message;
    } cases[] = {
        {"start off", conic(1, 1, -1), 1.01, 0, 0, 1, 0, "Start point is not on the curve."},
        {"end off", conic(1, 1, -1), 1, 0, 0, 1.01, 0, "End point is not on the curve."},
        {"end off the level curve", conic(1, 1, -1), 1.01, 0, 0, 1, 32,
         "End point is not on the curve."},
        {"saddle", bin(op::mulop, X(), Y()), 0, 0, 1, 0, 0,
         "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)"},
        // The start is pushed once to check it: there the gradient vanishes and F does not.
        {"no gradient", conic(1, 1, 1), 0, 0, 1, 0, 0,
         "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)"},
    };
    for (Case& c : cases) {
        d.edges.clear();
        RaisedError r = raised_error([&] { curve(c.f, c.x0, c.y0, c.x1, c.y1, c.bits); });
        EXPECT_EQ(r.category, 100) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(d.edges.count, 0) << c.what;
    }
}

TEST_F(ImplicitEdges, ACurveThatMissesItsEndIsRefused) {
    // The right branch of the hyperbola runs away from the left one.
    RaisedError r = raised_error([&] { curve(conic(1, -1, -1), 1, 0, -1, 0); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message.rfind("The curve does not reach its end point (-1, 0).", 0), 0u)
        << r.message;
    EXPECT_EQ(d.edges.count, 0);
}

TEST_F(ImplicitEdges, ReuseAndCopies) {
    int e = curve(conic(1, 1, -1), 1, 0, 0, 1);
    EXPECT_EQ(curve(conic(1, 1, -1), 1, 0, 0, 1), e);
    EXPECT_EQ(curve(conic(1, 1, -1), 0, 1, 1, 0, 1), -e);
    EXPECT_NE(curve(conic(1, 2, -1), 1, 0, 0, std::sqrt(0.5)), e);
    int c = d.edges.copy_edge(edge(e));
    const CurveTrace& a = trace(e);
    const CurveTrace& b = trace(c);
    EXPECT_NE(&a, &b);
    ASSERT_EQ(b.count(), a.count());
    EXPECT_EQ(b.points[b.count()].x, a.points[a.count()].x);
    EXPECT_EQ(edge(c).implicit.functions, edge(e).implicit.functions);
    // The copy's tracer follows the curve on its own.
    double x = 0.9, y = 0.3;
    b.push_to_curve(x, y);
    EXPECT_NEAR(x * x + y * y, 1, 1e-2);
}

TEST_F(ImplicitEdges, TraceQueries) {
    int e = curve(conic(1, 1, -1), 1, 0, 0.6, 0.8, 4);
    const Edge& ed = edge(e);
    const CurveTrace& t = trace(e);
    // By arc length: near the circle at that angle, the end beyond the length.
    DPoint3 p = ed.point_at(0.5);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-6);
    EXPECT_NEAR(std::atan2(p.y, p.x), 0.5, 1e-4);
    p = ed.point_at(ed.length + 1);
    EXPECT_NEAR(p.x, 0.6, 1e-12);
    EXPECT_NEAR(p.y, 0.8, 1e-12);
    RaisedError r = raised_error([&] { ed.point_at(-0.1); });
    EXPECT_EQ(r.category, 1);
    EXPECT_NE(r.message.find("Point not found in RKtrace::find"), std::string::npos);
    // A point level with the first traced point counts it only to its right.
    EXPECT_EQ(t.cross_yline({2, 0, 0}), 1);
    EXPECT_EQ(t.cross_yline({0.5, 0, 0}), 0);
    EXPECT_EQ(t.cross_yline({2, 0.5, 0}), 1);
    EXPECT_EQ(t.cross_yline({0, 0.5, 0}), 0);
    // Projection and the nearest traced point.
    DPoint3 q = {0.81, 0.59, 0};
    ed.project_point(q);
    EXPECT_NEAR(std::hypot(q.x, q.y), 1, 1e-5);
    EXPECT_NEAR(ed.arc_position({0.6, 0.8, 0}), ed.length, 1e-12);
    EXPECT_EQ(ed.arc_position({1, 0, 0}), 0);
    DPoint3 near;
    EXPECT_NEAR(ed.nearest_point({1.6, 1.2, 0}, near, 1e-6), 1, 0.01);
    EXPECT_NEAR(near.x, 0.8, 0.01);
    // Curvature of the unit circle from the polyline.
    EXPECT_NEAR(ed.implicit.radius_at({0.8, 0.6, 0}, e), 1, 1e-3);
    // The box holds the arc and nothing beyond its ends.
    EXPECT_NEAR(ed.box.xmin, 0.6, 1e-9);
    EXPECT_NEAR(ed.box.xmax, 1, 1e-12);
    EXPECT_NEAR(ed.box.ymax, 0.8, 1e-9);
}

// Two arcs of the unit circle join (1, 0) and (0.6, 0.8): the long way round is a
// new edge, not the short arc run backwards.
TEST_F(ImplicitEdges, ReuseKeepsTheWayRound) {
    int shorter = curve(conic(1, 1, -1), 1, 0, 0.6, 0.8, 4);
    int longer = curve(conic(1, 1, -1), 0.6, 0.8, 1, 0, 2);
    EXPECT_NE(std::abs(longer), shorter);
    EXPECT_NEAR(edge(longer).length, 2 * pi - std::acos(0.6), 1e-4);
    EXPECT_EQ(curve(conic(1, 1, -1), 0.6, 0.8, 1, 0, 1), -shorter);
}

// A side face swept from an implicit edge: the curve's function, zero on the curve
// (also in level mode), with its two derivatives as the normal.
TEST_F(ImplicitEdges, FaceFunctionOfAnImplicitEdge) {
    CSETable cse;
    FaceExprTools face_tools{eng.diff, simp, eng.classifier, cse};
    for (double r : {1.0, 1.2}) {
        int e = curve(conic(1, 1, -1), r, 0, 0, r, 16);
        Face& f = *d.faces[d.faces.add(face_side)];
        f.edge_function(edge(e), face_tools);
        interp::Env at;
        at.c[1] = 0.6 * r;
        at.c[2] = 0.8 * r;
        at.c[3] = 0.5;
        EXPECT_NEAR(interp::eval(f.function, at), 0, 1e-12) << r;
        interp::Vec3 n = interp::evalv(f.normal, at);
        EXPECT_NEAR(n[0], 1.2 * r, 1e-12);
        EXPECT_NEAR(n[1], 1.6 * r, 1e-12);
        EXPECT_EQ(n[2], 0);
        EXPECT_EQ(f.curve, 1);
    }
    cse.clear();
}

TEST(CurveTraceRadius, TooFewPointsIsStraight) {
    RKtrace t;
    for (int n = 1; n <= 4; ++n) {
        t.points.resize(n, n);
        t.arc.resize(n, n);
        for (int i = 1; i <= n; ++i) {
            double a = 0.1 * (i - 1);
            t.points[i] = {std::cos(a), std::sin(a)};
            t.arc[i] = a;
        }
        double r = t.radius({1, 0, 0});
        if (n < 4)
            EXPECT_EQ(r, (double)1e37f) << n;
        else
            EXPECT_NEAR(r, 1, 1e-2) << n;
    }
}

// The unit disk bounded by its two halves, each traced as implicit edges and cut into
// quarter turns: its ray test against the true disk.
TEST_F(ImplicitEdges, RayTestOfACurvedRegion) {
    int loop = d.loops.new_loop();
    for (double from : {1, -1}) {
        int e = curve(conic(1, 1, -1), from, 0, -from, 0, from > 0 ? 4 : 8);
        for (int p : curves::divide_implicit_edge(d, e, TextLoc()))
            d.loops.add_edge(loop, p);
    }
    int r = loop_region(d, loop);
    d.bound_regions();
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.3, 1.3);
    int inside = 0;
    for (int k = 0; k < 2000; ++k) {
        DPoint3 p = {u(gen), u(gen), 0};
        double rad = std::hypot(p.x, p.y);
        if (std::fabs(rad - 1) < 1e-3) continue;
        inside += rad < 1;
        EXPECT_EQ(d.test_region(p, r), rad < 1 ? 1 : -1) << p.x << "," << p.y;
    }
    EXPECT_GT(inside, 500);
    // Level with the joints at (1, 0) and (-1, 0), where the halves meet: each joint
    // counts once.
    EXPECT_EQ(d.test_region({0, 0, 0}, r), 1);
    EXPECT_EQ(d.test_region({2, 0, 0}, r), -1);
    EXPECT_EQ(d.test_region({1, 0, 0}, r), 0);
}

} // namespace
