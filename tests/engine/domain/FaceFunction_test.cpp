// Face functions of side faces: the implicit function of the base edge, zero on
// the edge, its gradient as the normal, and the axisymmetric form.
#include "domain/Face.h"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "trees/CSETable.h"
#include "symbolic/Simplifier.h"
#include "support/DomainFixtures.h"
#include "support/ExprContexts.h"
#include "support/TreeInterp.h"

namespace {

constexpr double pi = std::numbers::pi;

class FaceFunction : public ::testing::Test {
protected:
    // Owns the joints, edges and faces of a test. The helpers below return references into it, so
    // those stay meaningful only while this fixture lives.
    Domain d{nullptr};
    ctxs::Engine eng{"CARTESIAN3"};
    Simplifier simp{SimplifySettings{}};
    CSETable cse;
    // Built from the engine, simplifier and subexpression table above, so it has to stay declared
    // after them.
    FaceExprTools tools{eng.diff, simp, eng.classifier, cse};

    ~FaceFunction() override {
        // Linked subexpressions point into the faces' trees; drop them first.
        cse.clear();
    }
    Face& new_face() { return *d.faces[d.faces.add(face_side)]; }
    // Edge numbers are signed: a negative one means an existing edge run backwards. Only the
    // magnitude is an index.
    Edge& edge(int n) { return d.edges.at(std::abs(n)); }
    Edge& line(double x0, double y0, double x1, double y1) {
        return edge(d.edges.make_line_edge(joint_at(d, x0, y0), joint_at(d, x1, y1), d.tol, ""));
    }
    Edge& arc(double x0, double y0, double x1, double y1, DPoint3 centre, double tilt = 0) {
        int n = d.edges.make_arc_edge(joint_at(d, x0, y0), joint_at(d, x1, y1), 0, two_point_center,
                                      centre, 0, tilt, d.tol, nullptr, "");
        // A negative number would be a reused edge running the other way, and the sweep signs the
        // tests expect would then be reversed.
        EXPECT_GT(n, 0);
        return edge(n);
    }
};

// Coordinates sit in slots 1 to 3, while evaluated vectors count from 0. Axis 0 leaves the point
// plainly Cartesian.
interp::Env at(double x, double y, double z = 0, int axis = 0) {
    interp::Env e;
    e.c[1] = x;
    e.c[2] = y;
    e.c[3] = z;
    e.cylinder_axis = axis;
    return e;
}

// The normal against a central difference of the function at p.
void expect_gradient(const Face& f, const interp::Env& p) {
    // For the planar conics, which are quadratic, a central difference has no truncation error.
    // What remains is rounding, far below the 1e-6 allowed at this step.
    const double h = 1e-5;
    interp::Vec3 n = interp::evalv(f.normal, p);
    for (int k = 1; k <= 3; k++) {
        interp::Env a = p, b = p;
        a.c[k] += h;
        b.c[k] -= h;
        double fd = (interp::eval(f.function, a) - interp::eval(f.function, b)) / (2 * h);
        EXPECT_NEAR(n[k - 1], fd, 1e-6)
            << "component " << k << " at (" << p.c[1] << ", " << p.c[2] << ", " << p.c[3] << ")";
    }
}

void expect_zero_on_edge(const Face& f, const Edge& e) {
    for (int i = 0; i <= 8; i++) {
        // Nine stations, with both ends included: i = 0 is the start joint and i = 8 the full
        // length.
        DPoint3 p = e.point_at(e.length * i / 8);
        // The height 0.7 is off the plane of the edge on purpose: a side face keeps the same
        // function at every z.
        EXPECT_NEAR(interp::eval(f.function, at(p.x, p.y, 0.7)), 0, 1e-12)
            << "at (" << p.x << ", " << p.y << ")";
    }
}

TEST_F(FaceFunction, LineIsItsSignedDistance) {
    // Direction (3, 4)/5 from (1, 2); the clockwise normal is (4, -3)/5.
    Edge& e = line(1, 2, 4, 6);
    Face& f = new_face();
    f.edge_function(e, tools);
    expect_zero_on_edge(f, e);
    for (double t : {-1.5, 0.25, 2.0}) {
        // Starts at the line's midpoint (2.5, 4) and moves t along the unit normal. For t = 2 the
        // point is (4.1, 2.8), and 0.8 * 3.1 - 0.6 * 0.8 = 2 gives the distance back.
        const double x = 2.5 + t * 0.8, y = 4 - t * 0.6;
        EXPECT_NEAR(interp::eval(f.function, at(x, y)), t, 1e-12);
        interp::Vec3 n = interp::evalv(f.normal, at(x, y, -3));
        EXPECT_NEAR(n[0], 0.8, 1e-15);
        EXPECT_NEAR(n[1], -0.6, 1e-15);
        EXPECT_EQ(n[2], 0);
    }
    // A straight side has the same normal everywhere, hence the constant class and no curve flag.
    EXPECT_EQ(f.normal->rhs_class, RhsConstant);
    EXPECT_EQ(f.curve, 0);
}

TEST_F(FaceFunction, ArcsAndEllipsesVanishOnTheEdge) {
    const double r3 = std::sqrt(3.0);
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
        DPoint3 centre;
        double tilt;
        int kind;
        double sweep_sign;
        double rx, ry;
    };
    // Each row sweeps a quarter turn. In the clockwise ellipse the offsets from the centre are
    // (-2, 0) and then (0, 1), so the angle falls from pi to pi / 2 and the sweep is negative.
    const Case cases[] = {
        {"circle, counterclockwise", 3, 1, 1, 3, {1, 1, 0}, 0, edge_arc, 1, 2, 2},
        {"circle, clockwise", 5, 7, 7, 5, {5, 5, 0}, 0, edge_arc, -1, 2, 2},
        {"ellipse, counterclockwise", 2, 0, 0, 1, {0, 0, 0}, 0, edge_erc, 1, 2, 1},
        {"ellipse, clockwise", -3, -2, -1, -1, {-1, -2, 0}, 0, edge_erc, -1, 2, 1},
        // Semi-axes 2 and 1 turned by 30 degrees: (2 cos 30, 2 sin 30) and (-sin 30, cos 30).
        {"tilted ellipse", r3, 1, -0.5, r3 / 2, {0, 0, 0}, 30, edge_erc, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edge& e = arc(c.x0, c.y0, c.x1, c.y1, c.centre, c.tilt);
        ASSERT_EQ(e.kind, c.kind);
        ASSERT_EQ(std::copysign(1.0, e.arc.sweep), c.sweep_sign);
        ASSERT_NEAR(e.arc.rx, c.rx, 1e-12);
        ASSERT_NEAR(e.arc.ry, c.ry, 1e-12);
        Face& f = new_face();
        f.edge_function(e, tools);
        expect_zero_on_edge(f, e);
        // At the centre the conic is -rx ry / 2; a clockwise arc negates it.
        EXPECT_NEAR(interp::eval(f.function, at(c.centre.x, c.centre.y)),
                    -0.5 * c.sweep_sign * c.rx * c.ry, 1e-12);
        // The zero offset tests on the curve, the other two to either side of it. An offset of 0.6
        // shifts the point by (0.6, -0.3), so both coordinates change.
        for (double s : {0.3, 0.5, 0.9})
            for (double off : {-0.4, 0.0, 0.6}) {
                DPoint3 p = e.point_at(e.length * s);
                expect_gradient(f, at(p.x + off, p.y - 0.5 * off, 1.3));
            }
        // On the curve the normal points away from the centre for a counterclockwise arc.
        DPoint3 m = e.point_at(e.length / 2);
        // An ellipse's normal is not generally parallel to the offset from its centre, so only the
        // sign of their dot product is tested.
        interp::Vec3 n = interp::evalv(f.normal, at(m.x, m.y));
        const double outward = n[0] * (m.x - c.centre.x) + n[1] * (m.y - c.centre.y);
        EXPECT_GT(outward * c.sweep_sign, 0);
        EXPECT_EQ(f.normal->rhs_class, RhsGiven);
        EXPECT_EQ(f.curve, 1);
    }
}

TEST_F(FaceFunction, ACircleNormalIsTheRadiusVector) {
    Edge& e = arc(5, 0, 0, 5, {0, 0, 0});
    Face& f = new_face();
    f.edge_function(e, tools);
    for (double t : {0.1, 0.8, 1.4}) {
        // The function is (x^2 + y^2 - 25) / 2, so its gradient is (x, y) with length 5. Unlike
        // the normal of a line, it is not scaled to unit length.
        interp::Vec3 n = interp::evalv(f.normal, at(5 * std::cos(t), 5 * std::sin(t)));
        EXPECT_NEAR(n[0], 5 * std::cos(t), 1e-12);
        EXPECT_NEAR(n[1], 5 * std::sin(t), 1e-12);
        EXPECT_EQ(n[2], 0);
    }
    // A second call replaces both trees.
    Edge& l = line(0, 0, 0, 1);
    f.edge_function(l, tools);
    EXPECT_EQ(f.curve, 0);
    EXPECT_NEAR(interp::eval(f.function, at(-2, 7)), -2, 1e-12); // F = x
}

TEST_F(FaceFunction, AxisymmetricFormUsesTheRadius) {
    struct Case {
        const char* what;
        int kind; // 1: y becomes the radius about x; 2: x becomes the radius about y
    };
    for (const Case& c : {Case{"about x", 1}, Case{"about y", 2}}) {
        SCOPED_TRACE(c.what);
        // The problem's axis, the kind passed to axiface_function and the axis of the evaluation
        // point must all agree, so all three come from c.kind.
        eng.problem.axis = c.kind;
        // The circle of radius 2 about (1, 3) and the line (x - y + 1) / sqrt 2 = 0.
        Edge& e = arc(3, 3, 1, 5, {1, 3, 0});
        Edge& l = line(0, 1, 2, 3);
        // Fresh faces for each axis, because axiface_function changes the function a face already
        // holds.
        Face& f = new_face();
        Face& g = new_face();
        // The planar function must exist before axiface_function can put the radius into it.
        f.edge_function(e, tools);
        g.edge_function(l, tools);
        f.axiface_function(c.kind, tools);
        g.axiface_function(c.kind, tools);
        // Every sample has a nonzero radius about both axes, which the gradient needs because it
        // divides by the radius.
        for (auto [x, y, z] :
             {std::array<double, 3>{0.5, 2.5, 1.5}, {2.2, 3.1, -0.8}, {1.0, 4.0, 2.0}}) {
            const interp::Env p = at(x, y, z, c.kind);
            const double r = c.kind == 1 ? std::hypot(y, z) : std::hypot(x, z);
            // About x, the first sample has r = hypot(2.5, 1.5) = 2.915, so (X, Y) = (0.5, 2.915)
            // and the circle's function is about -1.871.
            const double X = c.kind == 1 ? x : r, Y = c.kind == 1 ? r : y;
            EXPECT_NEAR(interp::eval(f.function, p),
                        0.5 * ((X - 1) * (X - 1) + (Y - 3) * (Y - 3)) - 2, 1e-12);
            EXPECT_NEAR(interp::eval(g.function, p), (X - Y + 1) / std::sqrt(2.0), 1e-12);
            // Now z matters too: it enters through the radius, so the third component of the
            // normal is generally nonzero.
            expect_gradient(f, p);
            expect_gradient(g, p);
        }
        // The radius turns the straight side into a cone.
        EXPECT_EQ(f.curve, 1);
        EXPECT_EQ(g.curve, 1);
    }
}

TEST_F(FaceFunction, ShapesWithoutAFunctionAreRefused) {
    // The joints differ only in z, which makes a vertical edge with no curve in the plane to build
    // a function from.
    int a = d.joints.add({0, 0, 0}, 0), b = d.joints.add({0, 0, 1}, 0);
    Edge& v = d.edges.at(d.edges.make_vline_edge(a, b, d.tol, "", nullptr));
    Face& f = new_face();
    RaisedError r = raised_error([&] { f.edge_function(v, tools); });
    EXPECT_EQ(r.category, 1);
    EXPECT_EQ(r.message, "Error: Illegal Boundary Shape\nInternal processing error.");

    struct Case {
        int kind;
        const char* says;
    };
    const Case cases[] = {
        {edge_implicit, "implicit curve edge 2 has no curve function"},
        {6, "Illegal Boundary Shape"},
        {7, "Illegal Boundary Shape"},
        {-1, "Illegal Boundary Shape"},
    };
    // This is the second edge of the domain, hence "edge 2" in the expected message. Its kind is
    // overwritten in turn below to reach each refusal.
    Edge& e = line(0, 0, 1, 0);
    for (const Case& c : cases) {
        e.kind = c.kind;
        RaisedError q = raised_error([&] { f.edge_function(e, tools); });
        EXPECT_EQ(q.category, 1) << c.kind;
        EXPECT_NE(q.message.find(c.says), std::string::npos) << q.message;
    }
    // None of the refused calls left a partial tree on the face.
    EXPECT_EQ(f.function, nullptr);
    EXPECT_EQ(f.normal, nullptr);

    RaisedError none = raised_error([&] { f.axiface_function(1, tools); });
    EXPECT_NE(none.message.find("face 1 has no function"), std::string::npos) << none.message;
    // Restoring the kind lets the face get a function, so the next calls fail on the axis kind and
    // not on the missing function.
    e.kind = edge_line;
    f.edge_function(e, tools);
    // The values just outside the accepted kinds 1 and 2.
    for (int kind : {0, 3}) {
        RaisedError q = raised_error([&] { f.axiface_function(kind, tools); });
        EXPECT_NE(q.message.find("axis kind " + std::to_string(kind) + " on face 1"),
                  std::string::npos)
            << q.message;
    }
}

} // namespace
