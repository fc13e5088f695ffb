// Mesh size features of domains read from scripts: joint limits and edge
// profiles from the default size, arcs, controls, periodic pairs and the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "support/DomainScript.h"
#include "symbolic/Classifier.h"
#include "trees/Tree.h"

namespace {

std::string script(const std::string& boundaries, const std::string& select = "") {
    return "TITLE 'sizes'\n" + (select.empty() ? "" : "SELECT " + select + "\n") +
           "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n\nBOUNDARIES\n" + boundaries + "END\n";
}

const std::string big_square =
    "  REGION 1\n    START(0,0) LINE TO (10,0) TO (10,10) TO (0,10) TO CLOSE\n";

// Matches the direction as well as the place: the edge must start at (x0, y0) and end at (x1, y1),
// so a side drawn the other way is not found.
int edge_from(Domain& d, double x0, double y0, double x1, double y1) {
    for (int e = 1; e <= d.edges.count; ++e) {
        const Edge& g = d.edges.at(e);
        const DPoint3 &s = g.start_point(), &t = g.end_point();
        if (std::fabs(s.x - x0) < 1e-9 && std::fabs(s.y - y0) < 1e-9 &&
            std::fabs(t.x - x1) < 1e-9 && std::fabs(t.y - y1) < 1e-9)
            return e;
    }
    // Edges are numbered from 1, so 0 can stand for no match; callers must check for it before
    // using the index.
    return 0;
}

using Features = DomainScript;

// A unit feature line in the middle of a 10 x 10 square (h0 = 1): its joints
// are limited to half its length, it starts with 16 samples of spacing 1/15,
// and every size is min(h0, s1 + G s, s2 + G (L - s)).
TEST_F(Features, AnIsolatedLineIsSampledEvenlyWithSizesGrowingFromItsJoints) {
    ASSERT_TRUE(
        build(script(big_square + "  FEATURE\n    START(4,5) LINE TO (5,5)\n", "NGRID=10"), true))
        << error;
    Domain& d = domain();
    int e = edge_from(d, 4, 5, 5, 5);
    ASSERT_GT(e, 0);
    const Edge& line = d.edges.at(e);
    // With these numbers the size rises from 0.5 at either joint towards 0.625 at the middle, so
    // h0 = 1 never takes effect on this line.
    const double s1 = 0.5, s2 = 0.5, G = 0.25, h0 = 1, L = 1;
    EXPECT_DOUBLE_EQ(d.joints.at(line.start).size_limit, s1);
    EXPECT_DOUBLE_EQ(d.joints.at(line.end).size_limit, s2);
    ASSERT_EQ(line.fdist.length(), 16);
    const double delta = L / 15;
    for (int i = 1; i <= 16; ++i) {
        // The last sample stops a thousandth of a spacing short of the end joint, at about 0.99993
        // instead of 1; the others sit at whole multiples of delta.
        double s = i < 16 ? (i - 1) * delta : L - 0.001 * delta;
        EXPECT_NEAR(line.fdist[i], s, 1e-15) << i;
        EXPECT_NEAR(line.fscale[i], std::min({h0, s1 + G * s, s2 + G * (L - s)}), 1e-12) << i;
        EXPECT_NEAR(line.fpoint[i].x, 4 + s, 1e-12);
        EXPECT_NEAR(line.fpoint[i].y, 5, 1e-12);
    }
}

// GRIDARC bounds the sizes along an arc by the arc angle times its radius.
TEST_F(Features, ArcSizesStayWithinTheGridArcAngle) {
    for (double gridarc : {25.0, 10.0}) {
        SCOPED_TRACE(gridarc);
        ASSERT_TRUE(build(script("  REGION 1\n    START(2,0) ARC(CENTER=0,0) ANGLE=360\n",
                                 "GRIDARC=" + std::to_string(gridarc)),
                          true))
            << error;
        // The angle is in degrees and the radius is 2: 25 gives a bound of about 0.873, 10 about
        // 0.349.
        const double bound = gridarc * std::numbers::pi / 180 * 2;
        Domain& d = domain();
        int samples = 0;
        for (int e = 1; e <= d.edges.count; ++e) {
            const Edge& arc = d.edges.at(e);
            ASSERT_EQ(arc.kind, edge_arc);
            for (int i = 1; i <= arc.fscale.length(); ++i, ++samples)
                EXPECT_LE(arc.fscale[i], bound * (1 + 1e-12));
            // The circle is closed, so the end joint of one edge is the start of another and
            // checking the starts covers the joints.
            EXPECT_LE(d.joints.at(arc.start).size_limit, bound * (1 + 1e-12));
        }
        // Guards against a vacuous pass: with no samples the loops above would check no sizes.
        EXPECT_GT(samples, 0);
    }
}

// On a square of side 1 a floor of 50 exceeds any size the geometry gives, so the values are
// compared exactly, without a tolerance.
TEST_F(Features, MinFeatureAboveEverySizeSetsThemAll) {
    ASSERT_TRUE(
        build(script("  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n",
                     "MIN_FEATURE=50"),
              true))
        << error;
    Domain& d = domain();
    for (int j = 1; j <= d.joints.count; ++j)
        EXPECT_EQ(d.joints.at(j).size_limit, 50);
    for (int e = 1; e <= d.edges.count; ++e)
        for (int i = 1; i <= d.edges.at(e).fscale.length(); ++i)
            EXPECT_EQ(d.edges.at(e).fscale[i], 50);
}

TEST_F(Features, MeshControlsLowerTheSizesAndATinyOneIsRefused) {
    const std::string square = "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
    ASSERT_TRUE(build(script("  REGION 1\n    MESH_SPACING = 0.01\n" + square), true)) << error;
    double largest = 0;
    for (int e = 1; e <= domain().edges.count; ++e)
        for (int i = 1; i <= domain().edges.at(e).fscale.length(); ++i)
            largest = std::max(largest, domain().edges.at(e).fscale[i]);
    // largest starts at 0, so this fails if no edge has been given sizes, a case the upper bound
    // alone would let through.
    EXPECT_GT(largest, 0);
    EXPECT_LE(largest, 0.01);
    // h0 = 1/20: a control below 5e-8 is refused at its expression.
    EXPECT_FALSE(build(script("  REGION 1\n    MESH_SPACING = 1e-9\n" + square), true));
    EXPECT_EQ(error, "Mesh Control Size is too small!");
    EXPECT_EQ(error_line, 7);
}

// A fixed point near the master side makes it fine there; the image side
// takes the smaller sizes at the mapped points.
TEST_F(Features, APeriodicPairEndsWithTheSmallerSizeAtMappedPoints) {
    ASSERT_TRUE(build(script("  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1)\n"
                             "    PERIODIC(x+1) LINE TO CLOSE\n    NODE POINT (0.02,0.5)\n",
                             "NGRID=2"),
                      true))
        << error;
    Domain& d = domain();
    // The outline runs down the left side and up the right one, so the two ends are given in
    // opposite orders of y.
    int master = edge_from(d, 0, 1, 0, 0), image = edge_from(d, 1, 0, 1, 1);
    ASSERT_GT(master, 0);
    ASSERT_GT(image, 0);
    const Edge& e = d.edges.at(master);
    const Edge& f = d.edges.at(image);
    const Periodic& map = d.periodics.at(1);
    double min_e = 1e300, min_f = 1e300;
    for (int i = 1; i <= e.fscale.length(); ++i)
        min_e = std::min(min_e, e.fscale[i]);
    for (int j = 1; j <= f.fscale.length(); ++j) {
        min_f = std::min(min_f, f.fscale[j]);
        // transform[0] is the inverse map, here x-1: an image sample at (1, 0.5) is compared with
        // the master's size at (0, 0.5). The size is read by position because the two sides need
        // not have their samples at matching points.
        EXPECT_LE(f.fscale[j], e.scale_at(map.transform[0].apply(f.fpoint[j]))) << j;
    }
    // NGRID=2 gives a default size of 0.5, so a size below 0.05 has to come from the node point
    // 0.02 away from this side.
    EXPECT_LT(min_e, 0.05);
    // The image side is 0.98 from the node point, so its small sizes come through the map; the 10
    // percent allows for samples at different places.
    EXPECT_NEAR(min_f, min_e, 0.1 * min_e);
}

TEST_F(Features, EveryJointOfAUnitIntervalIsLimitedByTheGridCount) {
    ASSERT_TRUE(build("TITLE 'i'\nSELECT NGRID=100\nCOORDINATES CARTESIAN1\nVARIABLES u\n"
                      "EQUATIONS dxx(u) = 0\nBOUNDARIES\n  REGION 1\n    START(0) LINE TO (0.5) "
                      "TO (1)\nEND\n",
                      true))
        << error;
    Domain& d = domain();
    ASSERT_EQ(d.joints.count, 3);
    // The 0.01 is the unit length over NGRID=100; the pieces are 0.5 long, so their lengths do not
    // set the limit.
    for (int j = 1; j <= 3; ++j)
        EXPECT_DOUBLE_EQ(d.joints.at(j).size_limit, 0.01) << j;
}

// The slope factor of a surface z = x (F = z - x): the cosine of its slope
// along x, 1 across it, 1 without a region.
TEST_F(Features, TheSlopeFactorIsTheCosineOfTheSurfaceSlope) {
    ASSERT_TRUE(
        build(script("  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n")))
        << error;
    // The gradient of F = z - x, which is (-1, 0, 1) everywhere; it is stored below under region
    // 1, the region passed to the first two calls.
    Tree* gradient = new Tree(-1.0, 0.0, 1.0);
    context().classifier->classify_value(gradient);
    domain().gradsheet.set(1, gradient);
    SizeFeatures f(domain(), context());
    // A slope of 1 along x gives 1 / sqrt(1 + 1), about 0.707.
    EXPECT_NEAR(f.threed_feature({0.5, 0.5, 0}, {1, 0, 0}, 1), std::sqrt(0.5), 1e-15);
    // The direction has length 2 and the factor is still 1, so the length of the direction does
    // not scale the result.
    EXPECT_NEAR(f.threed_feature({0.5, 0.5, 0}, {0, 2, 0}, 1), 1, 1e-15);
    EXPECT_EQ(f.threed_feature({0.5, 0.5, 0}, {1, 0, 0}, 0), 1);
}

TEST_F(Features, AHistoryPointOutsideTheDomainStopsTheBuild) {
    // The script is only read here, so that the history points can be put in the context before
    // the domain is built.
    ASSERT_TRUE(
        read(script("  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n")))
        << error;
    TextLoc at;
    at.start_line = 3;
    // Owns its tree and frees it at the end of the test; the history entries hold the bare
    // pointer, so the points must outlive the calls below.
    struct Point {
        Tree* tree;
        ~Point() { Tree::free_tree(&tree); }
    } inside{new Tree({0.5, 0.5, 0}, at)}, edge{new Tree({1, 0.5, 0}, at)},
        outside{new Tree({5, 5, 0}, at)};
    // The second point, (1, 0.5), lies exactly on the right side: a point on the boundary counts
    // as inside.
    context().history = {{inside.tree, &at}, {edge.tree, &at}};
    EXPECT_TRUE(attempt([&] { DomainAnalysis(domain(), context()).build_2d_domain(); })) << error;
    context().history.push_back({outside.tree, &at});
    // Runs the check alone on the domain built above, so the added point (5, 5) is the one new
    // cause for a failure.
    EXPECT_FALSE(attempt([&] { SizeFeatures(domain(), context()).check_history_points(); }));
    EXPECT_EQ(error, "History point is outside domain.\n(5,5)\nClick 'Controls|Domain Review' to "
                     "examine domain.");
    // The line comes from the location stored with the point, set to 3 above, not from the script.
    EXPECT_EQ(error_line, 3);
}

} // namespace
