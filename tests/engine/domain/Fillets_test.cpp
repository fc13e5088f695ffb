// FILLET and BEVEL corners cut into their neighbouring edges.
#include "domain/Domain.h"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "support/DomainFixtures.h"
#include "support/FPTraps.h"

namespace {

constexpr double pi = std::numbers::pi;

// A path (x0, y0) -> corner -> the far end, with a corner edge at the corner as the
// reader makes it: a zero-length edge from the corner joint to a copy of it.
struct Corner {
    Domain d{nullptr};
    int P = 0, C = 0, N = 0;
    Corner(DPoint2 from, DPoint2 corner, DPoint2 to, uint32_t kind, double size,
           bool arc_after = false, DPoint2 centre = {0, 0}) {
        int a = joint_at(d, from.x, from.y), c = joint_at(d, corner.x, corner.y);
        P = d.edges.make_line_edge(a, c, d.tol, "");
        int copy = d.joints.copy_joint(d.joints.at(c));
        C = d.edges.new_edge(c, copy, "");
        d.edges.at(C).flags |= kind;
        d.edges.at(C).corner_size = size;
        int b = joint_at(d, to.x, to.y);
        N = arc_after ? d.edges.make_arc_edge(copy, b, 0, two_point_center, {centre.x, centre.y, 0},
                                              0, 0, d.tol, nullptr, "")
                      : d.edges.make_line_edge(copy, b, d.tol, "");
    }
    Edge& edge(int e) { return d.edges.at(e); }
    const DPoint3& at(int j) { return d.joints.at(j).pos; }
};

class Fillets : public TrappedTest {};

TEST_F(Fillets, CornersAreCut) {
    const double r = 0.2, s2 = std::sqrt(2.0);
    struct Case {
        const char* what;
        uint32_t kind;
        DPoint2 from, corner, to;
        double cut;     // taken from each neighbour
        int kind_after; // of the corner edge
        double length;  // of the corner edge
        DPoint2 centre; // of a fillet's arc
    } cases[] = {
        {"fillet at a right angle",
         edge_fillet,
         {0, 0},
         {1, 0},
         {1, 1},
         r,
         edge_arc,
         r * pi / 2,
         {1 - r, r}},
        {"fillet, turning the other way",
         edge_fillet,
         {0, 0},
         {1, 0},
         {1, -1},
         r,
         edge_arc,
         r * pi / 2,
         {1 - r, -r}},
        {"bevel at a right angle", edge_bevel, {0, 0}, {1, 0}, {1, 1}, r / s2, edge_line, r, {}},
        // 120 degrees between the edges: tangent length r / tan(60), chord r.
        {"fillet at an obtuse corner",
         edge_fillet,
         {0, 0},
         {1, 0},
         {1 + std::cos(pi / 3), std::sin(pi / 3)},
         r / std::sqrt(3.0),
         edge_arc,
         r * pi / 3,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Corner k(c.from, c.corner, c.to, c.kind, r);
        const double lp = k.edge(k.P).length, ln = k.edge(k.N).length;
        k.d.filletize();
        Edge& P = k.edge(k.P);
        Edge& C = k.edge(k.C);
        Edge& N = k.edge(k.N);
        EXPECT_NEAR(P.length, lp - c.cut, 1e-12);
        EXPECT_NEAR(N.length, ln - c.cut, 1e-12);
        // The neighbours end where the corner edge begins and ends.
        EXPECT_EQ(P.end, C.start);
        EXPECT_EQ(N.start, C.end);
        EXPECT_NEAR(std::hypot(k.at(C.start).x - c.corner.x, k.at(C.start).y - c.corner.y), c.cut,
                    1e-12);
        EXPECT_EQ(C.kind, c.kind_after);
        EXPECT_NEAR(C.length, c.length, 1e-12);
        if (c.kind_after == edge_arc) {
            EXPECT_TRUE(C.flags & edge_curve);
            EXPECT_NEAR(C.arc.rx, r, 1e-12);
            // Tangent to both neighbours: the centre is r from each line, inside the corner.
            const ArcShape& a = C.arc;
            for (const Edge* E : {&P, &N})
                EXPECT_NEAR(std::fabs(E->a * a.centre.x + E->b * a.centre.y + E->c), r, 1e-12);
            const double hx = c.from.x + c.to.x - 2 * c.corner.x,
                         hy = c.from.y + c.to.y - 2 * c.corner.y; // into the corner
            EXPECT_GT((a.centre.x - c.corner.x) * hx + (a.centre.y - c.corner.y) * hy, 0);
            if (c.centre.x || c.centre.y) {
                EXPECT_NEAR(a.centre.x, c.centre.x, 1e-12);
                EXPECT_NEAR(a.centre.y, c.centre.y, 1e-12);
            }
        }
    }
}

TEST_F(Fillets, AnArcNeighbourKeepsItsCircle) {
    // A quarter circle about (2, 0) leaves the corner at (1, 0) upward.
    Corner k({0, 0}, {1, 0}, {2, 1}, edge_fillet, 0.1, true, {2, 0});
    Edge& N = k.edge(k.N);
    const double before = N.length;
    k.d.filletize();
    // The cut joint lies on the circle, the arc now starts there, and its length is
    // what is left of the quarter circle.
    const DPoint3& b = k.at(N.start);
    EXPECT_NEAR(std::hypot(b.x - 2, b.y), 1, 1e-12);
    const DPoint3 p0 = N.point_at(0);
    EXPECT_NEAR(p0.x, b.x, 1e-12);
    EXPECT_NEAR(p0.y, b.y, 1e-12);
    EXPECT_NEAR(std::fabs(N.arc.sweep) * N.arc.rx, N.length, 1e-12);
    EXPECT_NEAR(before - N.length, 0.1, 0.01); // about r at a near right angle
    EXPECT_EQ(k.edge(k.C).kind, edge_arc);
}

TEST_F(Fillets, CornersThatCannotBeCutAreRefused) {
    struct Case {
        const char* what;
        DPoint2 to;
        double size;
        bool third_edge;
        const char* message;
    } cases[] = {
        {"three edges", {1, 1}, 0.1, true, "fillet joint is too complex or incomplete"},
        {"straight",
         {2, 0},
         0.1,
         false,
         "FILLET at a straight joint at (1, 0): the edges continue each other"},
        {"folded back",
         {0.5, 0},
         0.1,
         false,
         "FILLET at a joint at (1, 0) where the edges fold back onto each other"},
        {"too large",
         {1, 0.3},
         0.5,
         false,
         "FILLET of size 0.5 cuts 0.5 from edge 3, which is only 0.3 long"},
        {"not positive", {1, 1}, 0, false, "FILLET size 0 is not positive"},
    };
    for (const Case& c : cases) {
        Corner k({0, 0}, {1, 0}, c.to, edge_fillet, c.size);
        if (c.third_edge)
            k.d.edges.make_line_edge(k.d.edges.at(k.P).end, joint_at(k.d, 1, -1), k.d.tol, "");
        RaisedError r = raised_error([&] { k.d.filletize(); });
        EXPECT_EQ(r.category, 100) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
    }
}

} // namespace
