// The edge and loop lists: making, copying and splitting edges, joint links,
// periodic marks and the reports.
#include "domain/Domain.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DomainFixtures.h"
#include "support/FPTraps.h"
#include "support/TestUtil.h"

namespace {

// Makes edges between numbered joints, then splits, copies, links and prints them and reads the
// records back. An edge number carries a direction: a negative one means the edge is run from its
// end to its start, both in lookups and in loops. Joints, edges and tolerances share one domain,
// so each joint added can change the tolerance that later lookups use. The edge lists held by the
// joints are rebuilt from the edges by joinings(), which has to run after the edges are made.
constexpr double pi = std::numbers::pi;

// The test framework builds a new fixture for every test, so joint and edge numbers start again
// from 1 in each.
class EdgeListTest : public TrappedTest {
protected:
    Domain d{nullptr};
};

TEST_F(EdgeListTest, NewEdgeAndItsNames) {
    int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0);
    int n = d.edges.new_edge(a, b, "");
    const Edge& e = *d.edges[n];
    EXPECT_EQ(e.number, 1);
    // An empty name adds no entry, so an unnamed edge has an empty name list, not a list with one
    // blank name.
    EXPECT_EQ(e.names.length, 0);
    ASSERT_EQ(e.base.length(), 1);
    EXPECT_EQ(e.base[1], 1);
    EXPECT_EQ(e.flags, edge_live);
    int m = d.edges.new_edge(b, a, "rim");
    ASSERT_EQ(d.edges[m]->names.length, 1);
    EXPECT_STREQ(d.edges[m]->names[1].c_str(), "rim");
}

TEST_F(EdgeListTest, ArrayGrowsBy32) {
    int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0);
    // new_edge does not look for an edge that already joins the two joints, unlike make_line_edge,
    // so 32 calls give 32 edges.
    for (int i = 1; i <= 32; ++i)
        d.edges.new_edge(a, b, "");
    EXPECT_EQ(d.edges.capacity, 32);
    d.edges.new_edge(a, b, "");
    EXPECT_EQ(d.edges.capacity, 64); // 65 slots with slot 0
    EXPECT_EQ(d.edges[33]->number, 33);
    EXPECT_EQ(d.edges[1]->number, 1);
}

// Joints and edges are found through indexes, with the results a scan of the
// lists in number order gives: the first joint within the tolerance box about the
// point, the first edge joining the two joints (negative when it runs the other
// way).  A path of many points revisits joints, comes back near them and runs
// edges both ways.
TEST_F(EdgeListTest, IndexedLookupsGiveTheFirstMatchOfAScan) {
    unsigned seed = 12345;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The shift
    // drops the low bits, which repeat after short periods in such a generator and would spoil the
    // small remainders taken below.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::vector<DPoint3> placed;
    std::vector<int> path;
    int reused_joints = 0;
    for (int n = 0; n < 3000; ++n) {
        DPoint3 p;
        if (!placed.empty() && next() % 4 == 0) {
            p = placed[next() % placed.size()];
            const DPoint3 t = d.tol.axis;
            if (next() % 2) p = {p.x + 0.5 * t.x, p.y - 0.5 * t.y, p.z}; // within the box
        } else {
            // New points lie on a grid of 0.01 up to 999.99. For that extent the tolerance is
            // about 1e-4, far below the grid spacing, so two different grid points are not taken
            // for one joint.
            p = {double(next() % 100000) * 0.01, double(next() % 100000) * 0.01, 0};
        }
        // Copied before the lookup, because a new joint may widen the extent and change the
        // tolerance. The scan has to use the value that find_or_add starts with.
        const DPoint3 tol = d.tol.axis;
        int expected = 0;
        // Stops at the first match. Joint numbers start at 1, so 0 can stand for no match.
        for (int i = 1; i <= d.joints.count && !expected; ++i)
            if (d.joints[i]->near_point(p, tol)) expected = i;
        int j = d.joints.find_or_add(p, d.tol, 0);
        if (expected) {
            EXPECT_EQ(j, expected) << n;
            reused_joints++;
        } else {
            EXPECT_EQ(j, d.joints.count) << n;
            placed.push_back(p);
        }
        path.push_back(j);
    }
    // About a quarter of the 3000 steps, some 750, return to an earlier point. The limit makes
    // sure that the reuse branch was really exercised.
    EXPECT_GT(reused_joints, 500);
    // The walk back along the path meets every edge again the other way.
    path.insert(path.end(), path.rbegin(), path.rend());
    int reused_edges = 0;
    for (size_t k = 1; k < path.size(); ++k) {
        const int a = path[k - 1], b = path[k];
        // Equal neighbours occur where the path turns back, since its last joint then follows
        // itself, and where a random step returns to the joint just visited.
        if (a == b) continue;
        int expected = 0;
        for (int i = 1; i <= d.edges.count && !expected; ++i) {
            const Edge& e = *d.edges[i];
            // The two joints differ here, so at most one of these two tests can hold for an edge.
            if (e.start == a && e.end == b) expected = i;
            if (e.start == b && e.end == a) expected = -i;
        }
        const int count = d.edges.count;
        int e = d.edges.make_line_edge(a, b, d.tol, "");
        if (expected) {
            EXPECT_EQ(e, expected) << k;
            EXPECT_EQ(d.edges.count, count);
            reused_edges++;
        } else {
            EXPECT_EQ(e, count + 1) << k;
        }
    }
    // The way out has at most 2999 pairs, and so has the way back. Going past 3000 therefore takes
    // repeats on the way out too.
    EXPECT_GT(reused_edges, 3000);
}

TEST_F(EdgeListTest, CopyEdgeKeepsShapeButNotLayerOrProfile) {
    Edge& e = d.edges.at(d.edges.make_arc_edge(joint_at(d, -1, 0), joint_at(d, 1, 0), 0,
                                               two_point_radius, {}, 1, 0, d.tol, nullptr, "arc"));
    // The fields get values other than those of a new edge, so that the checks can tell what is
    // copied from what starts afresh.
    e.layer = 3;
    e.sheet = 2;
    e.bcset = 5;
    e.regions.push(1);
    e.side[1] = 1;
    e.fdist.push(0);
    e.bloops.push(4);
    int n = d.edges.copy_edge(e);
    const Edge& c = *d.edges[n];
    EXPECT_EQ(c.kind, edge_arc);
    EXPECT_EQ(c.arc.sweep, e.arc.sweep);
    EXPECT_EQ(c.length, e.length);
    EXPECT_EQ(c.bcset, 5);
    EXPECT_EQ(c.sheet, 2);
    EXPECT_EQ(c.side[1], 1);
    EXPECT_EQ(c.base[1], 1); // the origin's base list
    EXPECT_EQ(c.layer, 0);
    EXPECT_EQ(c.fdist.length(), 0);
    EXPECT_EQ(c.bloops.length(), 0);
    ASSERT_EQ(c.names.length, 1);
    EXPECT_STREQ(c.names[1].c_str(), "arc");
}

TEST_F(EdgeListTest, SplitLineAndArc) {
    // Line 0 -> 3 split at x = 1, half circle split at its top.
    int s = joint_at(d, 0, 0), t = joint_at(d, 3, 0), j = joint_at(d, 1, 0);
    int line = d.edges.make_line_edge(s, t, d.tol, "");
    d.edges.at(line).bloops.push(2);
    // The old edge keeps its number and the far part, from the split joint to its end. The new
    // edge takes the part from the old start to the split joint.
    int n = d.edges.split(line, j, d.tol);
    const Edge& e = *d.edges[line];
    const Edge& f = *d.edges[n];
    EXPECT_EQ(e.start, j);
    EXPECT_EQ(e.end, t);
    EXPECT_EQ(f.start, s);
    EXPECT_EQ(f.end, j);
    EXPECT_DOUBLE_EQ(e.length + f.length, 3);
    EXPECT_DOUBLE_EQ(f.length, 1);
    // The new part inherits the loop mark set before the split.
    EXPECT_EQ(f.bloops.length(), 1);
    // The pieces measure 2 and 1; split also lowers the smallest edge length on record, from 3 to
    // 1.
    EXPECT_EQ(d.tol.smallest_edge, 1);
    // The box is worked out anew for the piece; the whole line reached x = 3.
    EXPECT_EQ(f.box.xmax, 1);

    int a = joint_at(d, -1, 5), b = joint_at(d, 1, 5), top = joint_at(d, 0, 6);
    int arc = d.edges.make_arc_edge(a, b, 0, two_point_radius, {0, 5, 0}, 1, 0, d.tol, nullptr, "");
    double whole = d.edges.at(arc).length;
    int m = d.edges.split(arc, top, d.tol);
    EXPECT_NEAR(d.edges[arc]->length + d.edges[m]->length, whole, 1e-12);
    // The arc runs clockwise from angle pi to 0. Cut at the top, the new piece covers pi to pi/2,
    // a sweep of -pi/2, and the old edge now starts at pi/2.
    EXPECT_NEAR(d.edges[m]->arc.sweep, -pi / 2, 1e-12);
    EXPECT_NEAR(d.edges[arc]->arc.start, pi / 2, 1e-12);
}

TEST_F(EdgeListTest, SplitEllipseLengthsAddUp) {
    int a = joint_at(d, 2, 0), b = joint_at(d, 0, 1);
    int el = d.edges.make_arc_edge(a, b, 0, two_point_center, {0, 0, 0}, 0, 0, d.tol, nullptr, "");
    // The ends lie at distances 2 and 1 from the centre, so no circle fits and the edge becomes an
    // ellipse.
    ASSERT_EQ(d.edges.at(el).kind, edge_erc);
    double whole = d.edges.at(el).length;
    // point_at takes a length along the edge from its start, not an angle, so the first piece must
    // measure 0.7.
    DPoint3 p = d.edges.at(el).point_at(0.7);
    int j = d.joints.add(p, 0);
    int n = d.edges.split(el, j, d.tol);
    // An ellipse's arc length has no elementary formula, hence a wider margin than for the circle.
    EXPECT_NEAR(d.edges[n]->length, 0.7, 1e-10);
    EXPECT_NEAR(d.edges[el]->length + d.edges[n]->length, whole, 1e-10);
}

TEST_F(EdgeListTest, SplitRefusesSplineAndImplicitEdges) {
    int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0), j = joint_at(d, 0.5, 0);
    struct Case {
        int kind;
        const char* message;
    } cases[] = {{edge_cubic, "Illegal Intersection with Spline Edge"},
                 {edge_implicit, "Illegal Intersection with Implicit Edge"}};
    for (const Case& c : cases) {
        int n = d.edges.new_edge(a, b, "");
        d.edges.at(n).kind = c.kind;
        int before = d.edges.count;
        RaisedError r = raised_error([&] { d.edges.split(n, j, d.tol); });
        EXPECT_EQ(r.category, 100);
        EXPECT_EQ(r.message, c.message);
        // The refusal has to come before a new edge is added, or a failed split would leave a
        // stray edge in the list.
        EXPECT_EQ(d.edges.count, before);
    }
}

TEST_F(EdgeListTest, JoiningsRebuildJointLists) {
    int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0), c = joint_at(d, 1, 1);
    d.edges.make_line_edge(b, c, d.tol, ""); // 1
    d.edges.make_line_edge(a, b, d.tol, ""); // 2
    int loop = d.edges.new_edge(c, c, "");   // 3: both ends at c
    d.joints[a]->edges.push(99);             // stale entry
    d.edges.at(2).flags = 0;                 // dead edges are joined too
    d.edges.joinings();
    const LVector& lb = d.joints[b]->edges;
    // Edges are listed in number order, whether the joint is their start, as for edge 1, or their
    // end, as for edge 2.
    ASSERT_EQ(lb.length(), 2);
    EXPECT_EQ(lb[1], 1);
    EXPECT_EQ(lb[2], 2);
    ASSERT_EQ(d.joints[a]->edges.length(), 1);
    EXPECT_EQ(d.joints[a]->edges[1], 2);
    const LVector& lc = d.joints[c]->edges;
    // Edge 3 starts and ends at this joint but is listed once, beside edge 1.
    ASSERT_EQ(lc.length(), 2);
    EXPECT_EQ(lc[2], loop);
}

TEST_F(EdgeListTest, PeriodicMapsAtMostTwo) {
    Edge& e = d.edges.at(d.edges.new_edge(joint_at(d, 0, 0), joint_at(d, 1, 0), ""));
    // Zero means no partner: it takes no slot and does not set the periodic flag.
    e.set_periodic_map(0);
    EXPECT_EQ(e.flags & edge_periodic, 0u);
    e.set_periodic_map(3);
    e.set_periodic_map(3);
    e.set_periodic_map(4);
    e.set_periodic_map(4);
    // Repeats are ignored whichever slot holds them, so 3, 3, 4, 4, 3 use just the two slots. A
    // third distinct number raises the error.
    e.set_periodic_map(3);
    EXPECT_TRUE(e.flags & edge_periodic);
    EXPECT_EQ(e.periodic[0], 3);
    EXPECT_EQ(e.periodic[1], 4);
    RaisedError r = raised_error([&] { e.set_periodic_map(5); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "Too Many Periodic Images");
}

TEST_F(EdgeListTest, PrintEdge) {
    // The dimension supplies the "2D" that begins the report.
    d.dimension = 2;
    int a = joint_at(d, 0, 0), b = joint_at(d, 2, 0);
    Edge& e = d.edges.at(d.edges.make_line_edge(a, b, d.tol, "bottom"));
    e.names.append("base");
    e.regions.push(1);
    e.bcset = 3;
    std::string text = capture_output([&](FILE* f) { e.print_edge(f, d); });
    // Using the same formatter keeps the expected text free of assumptions about how many digits
    // are printed.
    BString two; // the length as the number formatter writes it
    EXPECT_EQ(text,
              std::string("2D Edge    1 Joints(1 2) BCSET=3  type=line  base=(1) length=") +
                  two.format_double(2.0) +
                  " interior name=\"bottom\",\"base\"\n              Regions=(1 ) Faces=()\n");
    // Clearing the flags removes edge_live, which the report shows as *DEAD*.
    e.flags = 0;
    e.merge = 0;
    e.spaces.push(7);
    std::string dead = capture_output([&](FILE* f) { e.print_edge(f, d); });
    EXPECT_NE(dead.find("Joints(1 2) *DEAD* BCSET=3"), std::string::npos) << dead;
    EXPECT_NE(dead.find(" Spaces=(7 ) "), std::string::npos) << dead;
    // No centre is given. From the ends (0, 0) and (2, 0) and radius 1 it follows as (1, 0), with
    // the arc running from pi through -pi.
    int c = d.edges.make_arc_edge(a, b, 0, two_point_radius, {}, 1, 0, d.tol, nullptr, "");
    std::string arc = capture_output([&](FILE* f) { d.edges.at(c).print_edge(f, d); });
    EXPECT_NE(arc.find(" curve"), std::string::npos) << arc;
    EXPECT_NE(arc.find(" Center=(1,0,0) rad=(1,1,0) ang=3.14159 dang=-3.14159 no tilt \n"),
              std::string::npos)
        << arc;
}

TEST(LoopList, PrintLoopWrapsAfterTenEdges) {
    const std::string indent(17, ' ');
    // The break comes before the eleventh edge, not after the tenth, so ten edges leave no empty
    // line behind. A loop without edges still prints its indented line.
    struct Case {
        int edges;
        std::string expected;
    } cases[] = {
        {0, "2D Loop    1  has    0 Edges\n" + indent + "\n"},
        {10, "2D Loop    1  has   10 Edges\n" + indent +
                 "    1   -2    3   -4    5   -6    7   -8    9  -10\n"},
        {11, "2D Loop    1  has   11 Edges\n" + indent +
                 "    1   -2    3   -4    5   -6    7   -8    9  -10\n" + indent + "   11\n"},
    };
    for (const Case& c : cases) {
        LoopList loops;
        Loop& l = *loops[loops.new_loop()];
        // Even edges are entered reversed, to show that the sign is printed and fits the column.
        for (int i = 1; i <= c.edges; ++i)
            loops.add_edge(1, i % 2 ? i : -i);
        EXPECT_EQ(capture_output([&](FILE* f) { l.print_loop(f, "", 2); }), c.expected);
    }
}

TEST(LoopList, NamesSheetsAndCopies) {
    LoopList loops;
    int a = loops.new_loop();
    int b = loops.new_loop();
    loops[b]->name = "outer";
    loops[b]->sheet = 2;
    loops[b]->layer = 1;
    loops.add_edge(b, 4);
    loops.add_edge(b, -5);
    loops.add_edge(b, 4); // present: not added again
    EXPECT_EQ(loops[b]->edges.length(), 2);
    EXPECT_EQ(loops.find_name("outer"), b);
    EXPECT_EQ(loops.find_name(""), 0); // the unnamed loop a is never found
    EXPECT_EQ(loops.find_name("inner"), 0);
    EXPECT_EQ(a, 1);
    int c = loops.copy_loop(*loops[b]);
    EXPECT_EQ(loops[c]->number, 3);
    EXPECT_EQ(loops[c]->edges[2], -5);
    // The copy carries the name too, so loops 2 and 3 are both "outer"; the search returns the
    // lower number.
    EXPECT_EQ(loops.find_name("outer"), b);
    // Sheet, layer and name appear because they are set; the plain loops of the test above print
    // none of them.
    EXPECT_EQ(capture_output([&](FILE* f) { loops[c]->print_loop(f, "x", 3); }),
              "3D Loop    3 x has    2 Edges on Sheet   2 on Layer   1, name=\"outer\"\n" +
                  std::string(17, ' ') + "    4   -5\n");
}

} // namespace
