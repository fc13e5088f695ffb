/*
 * Checks the plot style: its defaults, its setters and the choice of a palette index for a contour
 * level. level_color spreads n levels over the ramp that the style's palette kind selects, and it
 * reads the shared palette, so the fixture builds that before each of its tests.
 */
#include "style/PlotStyle.h"

#include <gtest/gtest.h>

#include "runtime/RTException.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"

namespace {

struct Style : ::testing::Test {
    void SetUp() override { ColorNameTable::build_palette(palette, 7); }
};

TEST_F(Style, DefaultsAreTheReversedColourRamp) {
    PlotStyle s;
    EXPECT_EQ(s.palette_kind, 0);
    EXPECT_EQ(s.reverse_ramp, 1);
    EXPECT_EQ(s.color_count, 127);
    EXPECT_EQ(s.frame_color, palette_gray50);
    EXPECT_EQ(s.text_color, palette_black);
    EXPECT_EQ(s.last_color, palette_white);
    EXPECT_EQ(s.tick_kind, 3);
    EXPECT_EQ(s.y_labels_horizontal, 1);
    EXPECT_EQ(PlotStyle(1, 0, 0, 0).color_count, 32);
    EXPECT_EQ(PlotStyle(2, 0, 0, 0).color_count, 2);
}

TEST_F(Style, LevelColoursSpreadOverTheRamp) {
    PlotStyle s(0, 0, 0, 0);
    PlotStyle r(0, 1, 0, 0);
    // trunc(12.7 (i - 0.5) + 0.5)
    const int expect[10] = {6, 19, 32, 44, 57, 70, 83, 95, 108, 121};
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(PlotStyle::level_color(&s, i, 10), palette.ramp[expect[i - 1]]) << i;
        EXPECT_EQ(PlotStyle::level_color(&r, i, 10), palette.ramp[128 - expect[i - 1]]) << i;
    }
}

TEST_F(Style, LevelColoursOfOtherKindsAndCounts) {
    PlotStyle grey(1, 0, 0, 0), two(2, 0, 0, 0), other(0, 0, 0, 0);
    other.palette_kind = 7;
    PlotStyle ramp(0, 0, 0, 0);
    // Kind 2 places its two levels by the same rule on the 32 greys, at 8 and 24. Without a level
    // count the middle is half the colour count, 16 of 32 or 63 of 127.
    struct Case {
        const PlotStyle* style;
        int i, n, expect;
    } cases[] = {
        {&grey, 33, 40, palette.grey_ramp[1]}, // more levels than colours: they repeat
        {&grey, 32, 40, palette.grey_ramp[32]},
        {&grey, 5, 0, palette.grey_ramp[16]}, // no level count: the middle
        {&ramp, 1, 0, palette.ramp[63]},
        {&two, 1, 2, palette.grey_ramp[8]},
        {&two, 2, 2, palette.grey_ramp[24]},
        {&other, 1, 2, palette_red},
        {&ramp, 0, 10, palette_white}, // outside 1..c
        {&ramp, 11, 10, palette_white},
        {nullptr, 17, 40, 17}, // no style: the level itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotStyle::level_color(c.style, c.i, c.n), c.expect) << c.i << " of " << c.n;
}

TEST_F(Style, TextSizesModesAndPaletteKinds) {
    PlotStyle s;
    s.set_text_sizes(10, 20, 3, 2);
    EXPECT_EQ(s.title_rows, 10);
    // A zero stands for the default size, so it replaces the 10 set before.
    s.set_text_sizes(0, 0, 0, 0);
    EXPECT_EQ(s.title_rows, 35);
    EXPECT_EQ(s.label_rows, 45);
    EXPECT_EQ(s.bottom_strip_size, 4.0f);
    EXPECT_EQ(s.title_strip_size, 2.5f);
    s.x_ticks = 9;
    s.y_labels_horizontal = 0;
    // Mode 5 leaves the tick settings alone, while mode 6 below puts them back to their defaults.
    s.set_mode(5);
    EXPECT_EQ(s.tick_kind, 5);
    EXPECT_EQ(s.x_ticks, 9);
    s.set_mode(6);
    EXPECT_EQ(s.tick_kind, 3);
    EXPECT_EQ(s.x_ticks, 5);
    EXPECT_EQ(s.y_labels_horizontal, 1);
    s.frame_color = palette_red;
    s.set_palette_kind(2);
    EXPECT_EQ(s.color_count, 2);
    EXPECT_EQ(s.frame_color, palette_red); // two greys keep the colours
    s.set_palette_kind(1);
    EXPECT_EQ(s.color_count, 32);
    EXPECT_EQ(s.frame_color, palette_gray50);
    PlotStyle copy(2, 0, 3, 4);
    // The target comes first: the copy starts with 2 colours and ends with the 32 of s.
    PlotStyle::copy(copy, s);
    EXPECT_EQ(copy.font_id, s.font_id);
    EXPECT_EQ(copy.color_count, 32);
}

// A plain TEST, so the fixture does not build the palette first. The shared one is emptied and put
// back at the end, because other tests read it.
TEST(StyleWithoutPalette, RaisesAClearError) {
    Palette saved = palette;
    palette = Palette();
    PlotStyle s;
    try {
        PlotStyle::level_color(&s, 1, 2);
        ADD_FAILURE() << "no error";
    } catch (RTException& e) {
        EXPECT_NE(std::string(e.message).find("palette is not built"), std::string::npos);
    }
    palette = saved;
}

} // namespace
