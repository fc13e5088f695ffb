#include "style/ZoomBox.h"

#include <gtest/gtest.h>

namespace {

TEST(ZoomBox, ZoomsInAboutAPointAndBackInsideThePage) {
    ZoomBox z;
    z.zoom_out(0.3f, 0.3f); // not zoomed in: nothing changes
    EXPECT_EQ(z.zoom, 1);
    EXPECT_EQ(z.span, 1);
    EXPECT_EQ(z.origin_x, 0);
    z.zoom_in(0.1f, 0.1f);
    EXPECT_EQ(z.zoom, 2);
    EXPECT_FLOAT_EQ(z.span, 0.5f);
    EXPECT_FLOAT_EQ(z.origin_x, -0.15f); // no clamping on the way in
    z.zoom_out(0.1f, 0.1f);
    EXPECT_EQ(z.zoom, 1);
    EXPECT_FLOAT_EQ(z.origin_x, 0);
    EXPECT_FLOAT_EQ(z.origin_y, 0);
    EXPECT_FLOAT_EQ(z.centre_x, 0.5f);
    // Out from deeper in, near the top right: the square stays on the page.
    z.zoom_in(0.9f, 0.9f);
    z.zoom_in(0.9f, 0.9f);
    z.zoom_out(0.95f, 0.95f);
    EXPECT_FLOAT_EQ(z.span, 0.5f);
    EXPECT_FLOAT_EQ(z.origin_x, 0.5f);
    EXPECT_FLOAT_EQ(z.centre_y, 0.75f);
}

TEST(ZoomBox, ScrollsByATenthOfTheHalfSpanAndStopsAtTheEdge) {
    ZoomBox z;
    z.zoom_in(0.5f, 0.5f); // origin 0.25, half span 0.25
    z.scroll_left();
    EXPECT_FLOAT_EQ(z.origin_x, 0.225f);
    EXPECT_FLOAT_EQ(z.centre_x, 0.475f);
    z.scroll_up();
    EXPECT_FLOAT_EQ(z.origin_y, 0.275f);
    for (int i = 0; i < 100; ++i) {
        z.scroll_right();
        z.scroll_down();
    }
    EXPECT_FLOAT_EQ(z.origin_x + z.span, 1);
    EXPECT_FLOAT_EQ(z.origin_y, 0);
    z.reset();
    EXPECT_EQ(z.zoom, 1);
    EXPECT_FLOAT_EQ(z.centre_x, 0.5f);
}

} // namespace
