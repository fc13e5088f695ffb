/*
 * Checks clipping a segment to a rectangle and growing boxes from points and other boxes. A box
 * must be cleared before its first include, because that is what makes it empty. Bounds also keeps
 * size, centre and largest extent, which are brought up to date when an include moves a limit.
 */
#include <gtest/gtest.h>

#include "containers/Bounds.h"
#include "containers/DRect.h"

namespace {

struct ClipCase {
    DPoint2 p1, p2;
    // In the cases below 0 means neither end moved, 2 the second end, 3 both ends, and 4 that
    // nothing lies inside.
    int result;
    DPoint2 o1, o2;
};

TEST(DRect2, ClipSegmentCases) {
    const DRect2 unit{0, 0, 1, 1};
    // In the fourth case the slope is 1: x = 0 gives y = 0.75, and y = 1 gives x = 0.25. With
    // result 4 the outputs are not reset, so the fifth case still shows the first end moved to (0,
    // 1.25).
    const ClipCase cases[] = {
        {{-1, 0.5}, {2, 0.5}, 3, {0, 0.5}, {1, 0.5}},
        {{-1, 2}, {-2, 3}, 4, {-1, 2}, {-2, 3}},
        {{0.2, 0.3}, {0.7, 0.9}, 0, {0.2, 0.3}, {0.7, 0.9}},
        // first end moved in the x pass, second end in the y pass
        {{-0.5, 0.25}, {0.5, 1.25}, 3, {0, 0.75}, {0.25, 1}},
        // both ends above the square after the x pass
        {{-1, 0.25}, {0.5, 1.75}, 4, {0, 1.25}, {0.5, 1.75}},
        // only the second end outside, below
        {{0.5, 0.5}, {0.5, -1}, 2, {0.5, 0.5}, {0.5, 0}},
    };
    for (const auto& c : cases) {
        DPoint2 o1{}, o2{};
        int r = unit.clip_segment(o1, o2, c.p1, c.p2);
        SCOPED_TRACE(testing::Message() << "p1=(" << c.p1.x << "," << c.p1.y << ") p2=(" << c.p2.x
                                        << "," << c.p2.y << ")");
        EXPECT_EQ(r, c.result);
        EXPECT_DOUBLE_EQ(o1.x, c.o1.x);
        EXPECT_DOUBLE_EQ(o1.y, c.o1.y);
        EXPECT_DOUBLE_EQ(o2.x, c.o2.x);
        EXPECT_DOUBLE_EQ(o2.y, c.o2.y);
    }
}

TEST(DRect3, ClearIncludeContains) {
    DRect3 b;
    b.clear();
    EXPECT_FALSE(b.contains({0, 0, 0}));
    b.include({1, 2, 3});
    EXPECT_EQ(b.xmin, 1);
    EXPECT_EQ(b.xmax, 1);
    EXPECT_TRUE(b.contains({1, 2, 3}));
    b.include_xy(-1, 5);
    EXPECT_EQ(b.xmin, -1);
    EXPECT_EQ(b.ymax, 5);
    // include_xy leaves the z limits alone, and from_rect2 does so further down.
    EXPECT_EQ(b.zmin, 3);
    DRect3 c;
    c.clear();
    c.include({0, 0, -4});
    b.include_box(c);
    EXPECT_EQ(b.zmin, -4);
    EXPECT_EQ(b.zmax, 3);
    b.from_rect2({10, 20, 30, 40});
    EXPECT_EQ(b.xmin, 10);
    EXPECT_EQ(b.ymax, 40);
    EXPECT_EQ(b.zmin, -4);
}

TEST(Bounds, SinglePointAndFlatBox) {
    Bounds b;
    b.clear();
    b.include3(1, 2, 3);
    EXPECT_EQ(b.min.x, 1);
    EXPECT_EQ(b.max.z, 3);
    EXPECT_EQ(b.size.x, 0);
    // A single point keeps size 0 in all directions; the small substitute size appears once
    // another direction has an extent.
    EXPECT_EQ(b.largest, 0);
    EXPECT_EQ(b.centre.y, 2);

    b.clear();
    b.include({0, 0, 0});
    b.include({10, 5, 0});
    EXPECT_EQ(b.size.x, 10);
    EXPECT_EQ(b.size.y, 5);
    // The flat direction gets 0.01 instead of 0, while its centre stays at 0.
    EXPECT_DOUBLE_EQ(b.size.z, 0.01);
    EXPECT_EQ(b.largest, 10);
    EXPECT_EQ(b.centre.x, 5);
    EXPECT_EQ(b.centre.y, 2.5);
    EXPECT_EQ(b.centre.z, 0);
}

TEST(Bounds, IncludeInsideDoesNotRecompute) {
    Bounds b;
    b.clear();
    b.include({0, 0, 0});
    b.include({2, 2, 2});
    b.size.x = -7; // marker: a recompute would overwrite it
    b.include({1, 1, 1});
    EXPECT_EQ(b.size.x, -7);
    b.include2(3, 1);
    // x = 3 moves the upper limit from 2, so the sizes are computed afresh and the marker
    // disappears.
    EXPECT_EQ(b.size.x, 3);
    Bounds o;
    o.clear();
    o.include({-1, 0, 9});
    b.include_box(o);
    EXPECT_EQ(b.min.x, -1);
    EXPECT_EQ(b.max.z, 9);
}

} // namespace
