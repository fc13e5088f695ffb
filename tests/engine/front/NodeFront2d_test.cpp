// The two-dimensional front on small hand-made domains: closing a
// quadrilateral, bifurcating a boundary that touches itself, refusing an
// unclosed boundary; the completion's reports (open interior sides, close
// nodes, a fixed point outside the mesh) and the fixed point on a mesh side;
// the size field along a path and on a curved surface; a relaxation that
// changes nothing; a stop request; pushes onto a coordinate plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "evaluation/EvaluatorSet.h"
#include "fe/BasisTable.h"
#include "front/NodeFront2d.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "runtime/RTException.h"
#include "support/DomainScript.h"
#include "support/TreeBuild.h"
#include "trees/OperatorTable.h"

namespace {

// A domain of straight edges between mesh nodes given by hand, and the mesh
// that receives the front's triangles; questions are recorded, not asked.
struct Fixture {
    // The mesh keeps a pointer to the domain, so d is declared before m and is destroyed after it.
    Domain d{nullptr};
    CompMesh m{nullptr, true, false};
    std::vector<std::string> pauses;

    Fixture() {
        BasisTable::build();
        m.domain = &d;
        // The handler captures this, so a Fixture must stay where it was built; a copy or move
        // would leave the mesh recording into the old object.
        m.problem_pause_quit = [this](const char* message, int) { pauses.push_back(message); };
        m.set_element(2, 1, 1);
        d.default_cell = 10;
        d.tol.effective = 1e-9;
    }
    // Returns the new node's number. Numbers count up from 1 in the order of the calls, and
    // several tests rely on that. Kind 1 is used here for boundary and fixed nodes, 0 for an
    // interior one.
    int node(double x, double y, double scale, int kind = 1) {
        const int n = m.new_node({x, y, 0}, 0);
        m.nodekind[n] = (uint8_t)kind;
        m.nodescale[n] = scale;
        return n;
    }
    int region() {
        const int r = d.regions.add(includereg, 0, 0);
        d.regions[r]->number = r;
        return r;
    }
    // Edge a -> b with region `left` on its left.
    int edge(int a, int b, int left, int right = 0) {
        auto* e = new Edge(&d.joints);
        e->flags = edge_live;
        e->side[0] = left;
        e->side[1] = right;
        const int i = d.edges.append(e);
        // The edge's index also selects its node list, so enodelist grows in step with d.edges.
        // The list holds the start node at 1 and the end node at 2.
        m.enodelist.Resize(i, i);
        m.enodelist[i].resize(0, 0);
        m.enodelist[i].push(a);
        m.enodelist[i].push(b);
        return i;
    }
    // A closed loop through the nodes, region r on its left.
    void loop(const std::vector<int>& nodes, int r) {
        // The remainder joins the last node back to the first: {a, b, c, d} gives ab, bc, cd and
        // da. The nodes must run counterclockwise for r to lie on the left.
        for (size_t i = 0; i < nodes.size(); i++)
            edge(nodes[i], nodes[(i + 1) % nodes.size()], r);
    }
    // Sums the live triangles and also checks that each is positive, so a test that asks for the
    // area checks orientation as well. EXPECT is needed here because ASSERT can't be used in a
    // function that returns a value.
    double area() const {
        double total = 0;
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                          &e = m.pos[m.nodix(c, 3)];
            const double s = 0.5 * ((b.x - a.x) * (e.y - a.y) - (e.x - a.x) * (b.y - a.y));
            EXPECT_GT(s, 0) << "cell " << c;
            total += s;
        }
        return total;
    }
    int live_cells() const {
        int n = 0;
        for (int c = 1; c <= m.ncells; c++)
            n += m.is_live_cell(c);
        return n;
    }
};

TEST(Front2d, AQuadrilateralOfCornersClosesOnItsShorterDiagonal) {
    Fixture f;
    const int r = f.region();
    // The diagonal a-c has length sqrt(5), about 2.24, and b-d sqrt(13), about 3.61, so the cut
    // belongs on a-c. The scale of 5 is longer than any side, and the node count below confirms
    // that no interior node was added.
    const int a = f.node(0, 0, 5), b = f.node(2, 0, 5), c = f.node(2, 1, 5), d = f.node(0, 3, 5);
    f.loop({a, b, c, d}, r);
    NodeFront2d front(nullptr, f.m, &f.d);
    ASSERT_TRUE(front.meshgen("quad", 0, nullptr));
    // The loop below addresses the triangles as cells 1 and 2, so this count has to hold first.
    ASSERT_EQ(f.live_cells(), 2);
    EXPECT_DOUBLE_EQ(f.area(), 4.0); // the trapezium: width 2, parallel sides 3 and 1
    EXPECT_EQ(f.m.nnodes, 4);
    for (int t = 1; t <= 2; t++) {
        EXPECT_TRUE(f.m.which_node(t, a)) << "both triangles hold the diagonal's ends";
        EXPECT_TRUE(f.m.which_node(t, c));
    }
    EXPECT_TRUE(f.pauses.empty());
}

// Two unit squares touching at (1,1), bounded by one loop through it twice.
void figure_eight(Fixture& f, int r) {
    // The tests use the numbers given by this order: p00 = 1, p10 = 2, p11 = 3, p21 = 4, p22 = 5,
    // p12 = 6, p01 = 7.
    const int p00 = f.node(0, 0, 0.5), p10 = f.node(1, 0, 0.5), p11 = f.node(1, 1, 0.5),
              p21 = f.node(2, 1, 0.5), p22 = f.node(2, 2, 0.5), p12 = f.node(1, 2, 0.5),
              p01 = f.node(0, 1, 0.5);
    // The loop goes from the lower square into the upper one at p11, runs round it
    // counterclockwise and returns through p11 to finish the lower square, so the region stays on
    // the left throughout.
    f.loop({p00, p10, p11, p21, p22, p12, p11, p01}, r);
}

TEST(Front2d, AFigureEightBoundaryCopiesTheTouchingNodeOnce) {
    {
        // The first half drives the front by hand to look at it right after the bifurcation; the
        // second half runs the whole of meshgen on a new fixture.
        Fixture f;
        const int r = f.region();
        figure_eight(f, r);
        NodeFront2d front(nullptr, f.m, &f.d);
        // Calling activate and bifurcate directly bypasses meshgen, so the region is set by hand.
        front.region_number = r;
        for (int e = 1; e <= f.d.edges.count; e++)
            front.activate(f.m.enodelist[e][1], f.m.enodelist[e][2], 1e-9, e);
        // Eight edges give only seven front nodes, because node 3 is reached twice. Splitting it
        // makes the eighth.
        ASSERT_EQ(front.front->nnodes, 7);
        ASSERT_TRUE(front.bifurcate(nullptr));
        ASSERT_EQ(front.front->nnodes, 8);
        const int copy = 8;
        EXPECT_EQ(front.front->nodekind[copy], 2);
        EXPECT_EQ(front.front->parent[copy], 3) << "the copy stands for the touching node";
        // Front nodes have their own numbers; parent leads back to the mesh node. The original is
        // therefore searched for by its parent, 3, rather than assumed to be front node 3.
        int original = 0;
        for (int n = 1; n <= 7; n++)
            if (front.front->parent[n] == 3) original = n;
        EXPECT_TRUE(front.front->are_images(copy, original));
        // The incoming side from (1,0) turns left into the lower square.
        const int up = front.front->incoming(original);
        EXPECT_EQ(front.front->parent[front.front->nodix(up, 1)], 2);
        EXPECT_EQ(front.front->parent[front.front->nodix(front.front->outgoing(original), 2)], 7);
    }
    Fixture f;
    figure_eight(f, f.region());
    NodeFront2d front(nullptr, f.m, &f.d);
    ASSERT_TRUE(front.meshgen("eight", 0, nullptr)) << (f.pauses.empty() ? "" : f.pauses[0]);
    // Two unit squares make 2. A front that strayed outside them or missed a part would change the
    // sum.
    EXPECT_NEAR(f.area(), 2.0, 1e-12);
    EXPECT_EQ(f.m.check_mesh("eight", 319), nullptr);
}

TEST(Front2d, AnUnclosedBoundaryIsReportedAndItsRegionStaysEmpty) {
    Fixture f;
    const int r = f.region();
    const int a = f.node(0, 0, 0.5), b = f.node(1, 0, 0.5), c = f.node(1, 1, 0.5),
              d = f.node(0, 1, 0.5);
    // The side d to a is left out, so a has no side coming in and d none going out. The report
    // names the place of a, (0,0,0).
    f.edge(a, b, r);
    f.edge(b, c, r);
    f.edge(c, d, r);
    NodeFront2d front(nullptr, f.m, &f.d);
    EXPECT_FALSE(front.meshgen("open", 0, nullptr)) << "its nodes have no links";
    // Stops the test before pauses[0] is read from an empty list.
    ASSERT_FALSE(f.pauses.empty());
    EXPECT_EQ(f.pauses[0], "Region 1 Boundary is broken at (0,0,0)");
    EXPECT_EQ(f.live_cells(), 0);
}

TEST(Front2d, AnOpenInteriorSideIsReportedAtItsMiddle) {
    Fixture f;
    // Boundary nodes a, b, c and an interior node p: the triangle (a, b, p)
    // alone leaves b-p and p-a open; a-b joins two boundary nodes.
    const int a = f.node(0, 0, 1), b = f.node(1, 0, 1);
    f.node(0, 1, 1);
    // Kind 0 marks p as interior, which is what makes a side ending at it an error when it has no
    // second cell.
    const int p = f.node(0.3, 0.3, 1, 0);
    f.m.new_triangle(a, b, p, 1);
    f.m.resolve_nabors2();
    NodeFront2d front(nullptr, f.m, &f.d);
    front.check_nabors();
    // The middles are ((1 + 0.3) / 2, 0.3 / 2) = (0.65, 0.15) for b-p and (0.15, 0.15) for p-a.
    // Side a-b is open too but gives no report.
    ASSERT_EQ(f.pauses.size(), 2u);
    EXPECT_EQ(f.pauses[0], "Bad Link at (0.65,0.15,0)");
    EXPECT_EQ(f.pauses[1], "Bad Link at (0.15,0.15,0)");
}

TEST(Front2d, CloseNodesAreReportedAsDuplicates) {
    Fixture f;
    // The gap of 1e-8 is ten times the fixture's tol.effective of 1e-9 and must still be reported,
    // so nodes need not coincide exactly to count as duplicates.
    const int a = f.node(0, 0, 1), b = f.node(1e-8, 0, 1), c = f.node(0, 1, 1);
    f.m.new_triangle(a, b, c, 1);
    NodeFront2d front(nullptr, f.m, &f.d);
    // True here means that duplicates were found. The argument appears as the sheet number in the
    // messages, and the pair is reported once from each node.
    EXPECT_TRUE(front.check_links(3));
    ASSERT_EQ(f.pauses.size(), 2u);
    EXPECT_EQ(f.pauses[0], "Sheet 3 Node 1 Duplicates Node 2");
    EXPECT_EQ(f.pauses[1], "Sheet 3 Node 2 Duplicates Node 1");
}

// Two triangles of the unit square on the diagonal (1,0)-(0,1).
void two_triangles(Fixture& f) {
    // Both triangles run counterclockwise and share side b-d; resolve_nabors2 then links them, so
    // that a split on the diagonal can reach the cell on the other side.
    const int a = f.node(0, 0, 1), b = f.node(1, 0, 1), c = f.node(1, 1, 1), d = f.node(0, 1, 1);
    f.m.new_triangle(a, b, d, 1);
    f.m.new_triangle(b, c, d, 1);
    f.m.resolve_nabors2();
}

TEST(Front2d, FixedPointsOnASideOrInACellSplitTheCellsThatHoldThem) {
    struct Case {
        const char* name;
        DPoint3 at;
        int cells; // triangles afterwards
    } cases[] = {
        {"on the diagonal", {0.5, 0.5, 0}, 4},
        {"inside the lower triangle", {0.25, 0.25, 0}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        two_triangles(f);
        // The point starts as a node that no cell holds; place_fixed_points has to work it into
        // the mesh.
        const int p = f.m.new_node(k.at, 0);
        f.m.nodekind[p] = 1;
        f.d.fixed_points.push(p);
        NodeFront2d front(nullptr, f.m, &f.d);
        ASSERT_TRUE(front.place_fixed_points());
        EXPECT_EQ(f.live_cells(), k.cells);
        EXPECT_NEAR(f.area(), 1.0, 1e-15); // every triangle positive
        EXPECT_TRUE(f.m.is_live_node(p));
        // Both cases end with 4 triangles, so the cells around p tell them apart. On the diagonal
        // each of the two triangles is halved and all 4 meet at p. Inside the lower one, that
        // triangle becomes 3 around p and the upper one is untouched.
        EXPECT_EQ(f.m.nodecells[p].length(), k.cells == 4 && k.at.x == 0.5 ? 4 : 3);
        EXPECT_EQ(f.m.check_mesh("fixed", 319), nullptr);
        // Placed points are taken off the list.
        EXPECT_EQ(f.d.fixed_points.length(), 0);
    }
}

TEST(Front2d, AFixedPointOutsideTheMeshIsAScriptErrorAtItsJoint) {
    Fixture f;
    two_triangles(f);
    const int j = f.d.joints.add({5, 5, 0}, 0);
    // The node is tied to joint j, and jnodelist leads from the joint back to the node, since the
    // error is to be reported at the joint.
    const int p = f.m.new_node({5, 5, 0}, j);
    f.m.nodekind[p] = 1;
    f.m.jnodelist.Resize(j, j);
    f.m.jnodelist[j].resize(0, 0);
    f.m.jnodelist[j].push(p);
    f.d.fixed_points.push(p);
    NodeFront2d front(nullptr, f.m, &f.d);
    std::string message;
    // If nothing is thrown, the category stays 0 and the message empty, and both checks fail.
    int category = 0;
    try {
        front.place_fixed_points();
    } catch (const RTException& e) {
        // A string can't be built from a null pointer, so a missing message becomes an empty one.
        message = e.message ? e.message : "";
        category = e.category;
    }
    EXPECT_EQ(category, 100);
    EXPECT_NE(message.find("Unlinked Node at (5,5)!\nIs it Outside Domain?"), std::string::npos)
        << message;
}

TEST(Front2d, WithAConstantSizeAPathSpansOneSize) {
    Fixture f;
    f.region();
    f.m.maxscale = 0.1;
    NodeFront2d front(nullptr, f.m, &f.d);
    front.region_number = 1;
    // Region 1 gets a feature list with nothing in it, so no feature reduces the size below
    // maxscale.
    f.m.borderfeatures.Resize(1, 1);
    // The answer must be the same with and without the index.
    for (const bool memo : {true, false}) {
        front.use_index = memo;
        DPoint3 end;
        // With h = 0.1 a step is 0.005, so twenty cover 0.1 and twenty-one 0.105. The path runs
        // along y only, which is why x has to come back exactly.
        const double s = front.integrate_scale({0.3, 0.2, 0}, {0, 1, 0}, 0.1, end, nullptr);
        // Twenty steps of 0.05 h, or twenty-one when the rounded sum of twenty
        // falls short of 1.
        EXPECT_TRUE(std::fabs(s - 0.1) < 1e-12 || std::fabs(s - 0.105) < 1e-12) << s;
        EXPECT_EQ(end.x, 0.3);
        EXPECT_NEAR(end.y, 0.2 + s, 1e-15);
    }
}

TEST(Front2d, OnACylinderGridArcLimitsTheCrestSize) {
    EvalProblem problem;
    // The problem is bound to this thread's evaluators before one is taken; the evaluator is
    // handed back at the end of the test.
    EvaluatorSet::of_thread().bind(&problem);
    Evaluator* e = Evaluator::get_evaluator(-1);
    const double R = 2;
    // The surface z = sqrt(R^2 - x^2), stored as the negative height, with
    // its normal (0, 0, 1) at the crest.
    tb::Owned F(tb::un(op::negateop, tb::un(op::sqrt, tb::bin(op::subop, tb::num(R * R),
                                                              tb::bin(op::mulop, Tree::CoordTag(1),
                                                                      Tree::CoordTag(1))))));
    tb::Owned G(new Tree(0.0, 0.0, 1.0));
    tb::Owned K(new Tree(0.0, 0.0, 1.0));
    G->value_class = K->value_class = (uint8_t)ValueClass::Vector;
    Fixture f;
    f.region();
    // Far above the size expected from curvature, so the first result can only come from the arc
    // limit and the second falls back to exactly this value.
    f.m.maxscale = 10;
    f.m.borderfeatures.Resize(1, 1);
    NodeFront2d front(nullptr, f.m, &f.d);
    front.region_number = 1;
    front.surface_function = F;
    front.surface_gradient = G;
    front.surface_curvature = K;
    front.curvature_limit_on = 1;
    front.grid_arc = 30;
    double size = 0;
    EXPECT_TRUE(front.fspace_feature2(size, {0, 0.4, R}, e));
    // The crest has radius 2, and an arc of 30 degrees on it is 2 * pi / 6, about 1.047. The
    // tolerance comes to 0.004.
    EXPECT_NEAR(size, R * M_PI / 6, 2e-3 * R);
    front.curvature_limit_on = 0;
    EXPECT_TRUE(front.fspace_feature2(size, {0, 0.4, R}, e));
    EXPECT_EQ(size, 10) << "a flat region keeps the border size";
    Evaluator::release_evaluator(e);
}

// A surface that is one coordinate plane: a point on it stays bit for bit,
// one off it (at the opposite constant when there is one) moves onto it.
TEST(Front2d, APlaneSurfaceKeepsItsPointsAndPushesOthersOntoIt) {
    EvalProblem problem;
    EvaluatorSet::of_thread().bind(&problem);
    Evaluator* e = Evaluator::get_evaluator(-1);
    struct Case {
        const char* name;
        Tree* F;
        DPoint3 normal, on, off;
    };
    // Each on point satisfies its F exactly. Where the plane has a constant, off is the mirror
    // image: x + -0.01 is the plane x = 0.01, and its off point lies at x = -0.01. The planes
    // through the origin have no opposite, so their off points are simply displaced.
    const Case cases[] = {
        {"z - 1",
         tb::bin(op::subop, Tree::CoordTag(3), tb::num(1)),
         {0, 0, 1},
         {0.3, 0.4, 1},
         {0.3, 0.4, -1}},
        {"x + -0.01",
         tb::bin(op::addop, Tree::CoordTag(1), tb::num(-0.01)),
         {1, 0, 0},
         {0.01, 0.2, 0.7},
         {-0.01, 0.2, 0.7}},
        {"-y",
         tb::un(op::negateop, Tree::CoordTag(2)),
         {0, -1, 0},
         {0.2, 0, 0.5},
         {0.2, 0.25, 0.5}},
        {"z", Tree::CoordTag(3), {0, 0, 1}, {0.1, 0.2, 0}, {0.1, 0.2, 0.3}},
    };
    Fixture f;
    f.region();
    NodeFront2d front(nullptr, f.m, &f.d);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Takes over the tree built in the table, so a case's tree serves for one pass only.
        tb::Owned F(k.F);
        tb::Owned G(new Tree(k.normal.x, k.normal.y, k.normal.z));
        G->value_class = (uint8_t)ValueClass::Vector;
        front.surface_function = F;
        front.surface_gradient = G;
        // Called again for each case, once the new function and gradient are in place, because the
        // surface changes while the front stays the same.
        front.note_flat_surface();
        DPoint3 p = k.on;
        front.push_surface(p, 0.1, e);
        // The comparison is exact: even a correction in the last digit would fail it.
        EXPECT_EQ(p.x, k.on.x);
        EXPECT_EQ(p.y, k.on.y);
        EXPECT_EQ(p.z, k.on.z);
        p = k.off;
        front.push_surface(p, 0.1, e);
        // The moved point is tested by evaluating F there, so what counts is that it lies on the
        // plane, not where on it.
        EXPECT_NEAR(e->eval_root_p3(F, p), 0, 1e-6) << p.x << " " << p.y << " " << p.z;
    }
    Evaluator::release_evaluator(e);
}

TEST(Front2d, ARelaxationWhoseFirstScanChangesNothingReturnsZero) {
    Fixture f;
    f.region();
    // An equilateral triangle of side 1, since 0.5^2 + 0.75 = 1. It has no interior node to move
    // and no inner side to exchange.
    const int a = f.node(0, 0, 5), b = f.node(1, 0, 5), c = f.node(0.5, std::sqrt(0.75), 5);
    f.m.new_triangle(a, b, c, 1);
    f.m.resolve_nabors2();
    f.m.build_side_lists(false);
    f.m.maxscale = 5;
    f.m.borderfeatures.Resize(1, 1);
    NodeFront2d front(nullptr, f.m, &f.d);
    EXPECT_EQ(front.relax_hooks(3, nullptr), 0);
    EXPECT_EQ(f.live_cells(), 1);
    // Compared exactly with the value it was made from, so a move that rounded back to nearly the
    // same place would show.
    EXPECT_EQ(f.m.pos[c].y, std::sqrt(0.75));
}

using FrontStop = DomainScript;

TEST_F(FrontStop, AStopRequestFailsTheFrontAndTheGridStep) {
    ASSERT_TRUE(read("TITLE 't'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                     "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"))
        << error;
    // Set after read, which supplies pd, and before the grid step, so the request is already
    // waiting when meshing starts.
    pd->stop_request = 102;
    EXPECT_FALSE(attempt([&] { Control::build_mesh(*pd); }));
    EXPECT_NE(error.find("Mesh Generation Failed"), std::string::npos) << error;
    EXPECT_EQ(error_category, 100);
    // The step must have raised the value it was given, which shows that the request was noticed
    // and that the failure did not come from elsewhere.
    EXPECT_GE(pd->stop_request, 103);
}

} // namespace
