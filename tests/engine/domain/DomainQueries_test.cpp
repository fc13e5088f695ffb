// Region location, name and tag lookups, labels and face references.
#include "domain/Domain.h"

#include <string>

#include <gtest/gtest.h>

#include "support/DomainFixtures.h"
#include "support/FPTraps.h"

namespace {

// Regions 1 (0..2 x 0..2) and 2 (2..4 x 0..2) share the edge x = 2; region 3
// is an exclude-region 0.5..1 x 0.5..1 inside region 1.
class TwoSquares : public TrappedTest {
protected:
    Domain d{nullptr};
    void SetUp() override {
        TrappedTest::SetUp();
        d.dimension = 2;
        loop_region(d, line_loop(d, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
        loop_region(d, line_loop(d, {{2, 0}, {4, 0}, {4, 2}, {2, 2}}));
        loop_region(d, line_loop(d, {{0.5, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}}), excludereg);
        d.bound_regions();
    }
};

TEST_F(TwoSquares, SharedEdgeIsReused) {
    EXPECT_EQ(d.edges.count, 11); // 4 + 3 new + 4
    EXPECT_EQ(d.loops[2]->edges[4], -2);
}

TEST_F(TwoSquares, FindRegion) {
    struct Case {
        double x, y;
        int expected;
    } cases[] = {
        {1.5, 1.5, 1},   {3, 1, 2}, {5, 1, 0},
        {1, -1, 0},      {2, 1, 2}, // on the shared edge: the higher number
        {0, 1, 1},                  // on the outer boundary
        {0.75, 0.75, 0},            // strictly inside the exclude-region
        {1, 0.75, 1},               // on the exclude-region's boundary: located normally
        {2, 2, 2},                  // a corner of both
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.find_region({c.x, c.y, 0}), c.expected) << c.x << "," << c.y;
}

TEST_F(TwoSquares, TestRegionAndBoxes) {
    EXPECT_EQ(d.test_region({1, 1.5, 0}, 1), 1);
    EXPECT_EQ(d.test_region({2, 1.5, 0}, 1), 0);
    EXPECT_EQ(d.test_region({3, 1.5, 0}, 1), -1);
    // The box is 0.1% wider than the loops.
    EXPECT_NEAR(d.regions[1]->box.xmin, -0.002, 1e-15);
    EXPECT_NEAR(d.regions[2]->box.xmax, 4.002, 1e-15);
    // Outside the box the answer is -1 whatever the loops say.
    d.regions[1]->box.xmax = 1;
    EXPECT_EQ(d.test_region({1.5, 1.5, 0}, 1), -1);
}

TEST_F(TwoSquares, FindRegionWithOffsets) {
    EXPECT_EQ(d.find_region({4.05, 1, 0}, 0.1, 0.1), 2);    // (x - dx, y) lands inside
    EXPECT_EQ(d.find_region({1, -0.05, 0}, 0.1, 0.1), 1);   // (x, y + dy)
    EXPECT_EQ(d.find_region({0.75, 0.75, 0}, 0.1, 0.1), 0); // all five probes excluded
    EXPECT_EQ(d.find_region({9, 9, 0}, 0.1, 0.1), 0);
}

TEST_F(TwoSquares, LaterRegionsOverlayEarlierOnes) {
    int r = loop_region(d, line_loop(d, {{1, 1}, {3, 1}, {3, 1.8}, {1, 1.8}}));
    d.bound_regions();
    EXPECT_EQ(d.find_region({1.5, 1.5, 0}), r);
    EXPECT_EQ(d.find_region({1.5, 0.2, 0}), 1);
}

TEST_F(TwoSquares, NamesAndTags) {
    d.regionnames.append("left");
    d.regionnames.append("Right");
    d.layernames.append("");
    d.layernames.append("top");
    d.sheetnames.append("Base");
    EXPECT_EQ(d.find_region_name("RIGHT"), 2);
    EXPECT_EQ(d.find_region_name("mid"), 0);
    EXPECT_EQ(d.find_region_name(""), 0);
    EXPECT_EQ(d.find_layer_name("Top"), 2);
    EXPECT_EQ(d.find_layer_name(""), 0); // the unnamed layer is not found
    EXPECT_EQ(d.find_sheet_name("base"), 1);
    d.regions[2]->tag = 7;
    d.regions[1]->base = 5;
    d.regions[3]->base = 8; // the exclude-region
    struct Case {
        int tag, expected;
    } cases[] = {
        {7, 2}, // a tag
        {5, 1}, // a base region
        {8, 3}, // a base region, whatever its kind
        {1, 1}, // neither: the region of that number
        {3, 0}, // the number of an exclude-region
        {9, 0}, // nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.find_region_tag(c.tag), c.expected) << c.tag;
}

TEST_F(TwoSquares, Labels) {
    BString buf;
    d.regions[1]->base = 0;
    EXPECT_STREQ(d.region_label(buf, 1), " Region 1");
    d.regions[2]->name = "core";
    d.regions[2]->tag = 4;
    EXPECT_STREQ(d.region_label(buf, 2), " Region 4('core')");
    d.dimension = 3;
    d.layernames.append("bottom");
    d.regions[2]->layer = 1;
    EXPECT_STREQ(d.region_label(buf, 2), "Layer 1('bottom') Region 4('core')");
    EXPECT_STREQ(d.region_layer_label(buf, 3, 2), "Layer 2   Region 3");
}

TEST_F(TwoSquares, FaceReference) {
    d.regions[1]->faces.push(3);
    d.regions[2]->faces.push(-4);
    d.regions[2]->faces.push(3);
    EXPECT_EQ(d.get_face_reference(3), 3);
    EXPECT_EQ(d.get_face_reference(4), -4);
    EXPECT_EQ(d.get_face_reference(5), 0);
}

TEST(HalfDisc, RayCrossingsThroughJoints) {
    // Upper half of the unit disc: arc from (-1, 0) to (1, 0) and the diameter.
    Domain d(nullptr);
    int a = joint_at(d, -1, 0), b = joint_at(d, 1, 0);
    int loop = d.loops.new_loop();
    d.loops.add_edge(
        loop, d.edges.make_arc_edge(a, b, 0, two_point_radius, {}, 1, 0, d.tol, nullptr, ""));
    d.loops.add_edge(loop, d.edges.make_line_edge(b, a, d.tol, ""));
    loop_region(d, loop);
    d.bound_regions();
    struct Case {
        double x, y;
        int expected;
    } cases[] = {{0, 0.5, 1},   {0.5, 0.0, 0},   {0, 1, 0},
                 {0, -0.5, -1}, {0.99, 0.5, -1}, {-0.2, 0.9, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(d.test_region({c.x, c.y, 0}, 1), c.expected) << c.x << "," << c.y;
}

} // namespace

namespace {

TEST(StackedSquares, PointsOnHorizontalEdgesAreOnTheBoundary) {
    // Region 1 is 0..2 x 0..1, region 2 is 0..2 x 1..2: they share the edge y = 1.
    Domain d(nullptr);
    loop_region(d, line_loop(d, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    loop_region(d, line_loop(d, {{0, 1}, {2, 1}, {2, 2}, {0, 2}}));
    d.bound_regions();
    struct Case {
        double x, y;
        int region, test1, test2;
    } cases[] = {
        {1, 1, 2, 0, 0},    // the shared edge: the higher number
        {1, 0, 1, 0, -1},   // region 1's bottom
        {1.5, 2, 2, -1, 0}, // region 2's top
        {1, 0.5, 1, 1, -1}, {1, 1.5, 2, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.find_region({c.x, c.y, 0}), c.region) << c.x << "," << c.y;
        EXPECT_EQ(d.test_region({c.x, c.y, 0}, 1), c.test1) << c.x << "," << c.y;
        EXPECT_EQ(d.test_region({c.x, c.y, 0}, 2), c.test2) << c.x << "," << c.y;
    }
}

} // namespace
