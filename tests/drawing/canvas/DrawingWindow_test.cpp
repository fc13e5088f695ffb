/*
 * Checks how a Drawing turns plot limits into its map, which list it draws into, how it is tied to
 * the pane that owns it and what it writes to a plot file. set_window orders and widens the
 * limits, works in natural logarithms on log axes, adds the margins and records the result as
 * DLsetplotmap. The tests compare the drawing's own doubles with that record, which holds single
 * precision floats.
 */
#include "canvas/Drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/Constants.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/LogCapture.h"
#include "support/TempDirTest.h"
#include "text/BFile.h"

namespace {

struct Window : ::testing::Test {
    PlotStyle style;
    void SetUp() override { ColorNameTable::build_palette(palette, 7); }
};

// The map of the last DLsetplotmap: flags word, x0, y0, x span, y span.
struct Map {
    uint32_t flags;
    float x0, y0, xs, ys;
};
// The list must hold at least one map, since back() needs a record. Word 0 is the flags, and the
// floats start at word 1.
Map last_map(DrawList& l) {
    std::vector<DrawRecord> r = of_op(built_records(l), DLsetplotmap);
    EXPECT_FALSE(r.empty());
    const DrawRecord& m = r.back();
    return {m.words[0], m.f(1), m.f(2), m.f(3), m.f(4)};
}

TEST_F(Window, MapsThePlotWithItsMarginsAndRecordsTheMap) {
    Drawing d(nullptr, &style);
    d.set_window(1, 1, 0, 0, 0, false); // ordered first
    // Margins of the default style: titles 1/35, labels 1/45, horizontal y labels.
    const double N = 1.0 / 35, M = 1.0 / 45;
    const double left = -(4 * M + 2 * N), right = 1 + N, bottom = -(2 * M + 2 * N), top = 1 + N;
    EXPECT_DOUBLE_EQ(d.map_x0, left);
    // Just the map is widened by 256/255, the aspect factor of region 1. The frame still ends at
    // the unscaled right margin.
    EXPECT_DOUBLE_EQ(d.map_xspan, (right - left) * 256 / 255);
    EXPECT_DOUBLE_EQ(d.map_y0, bottom);
    EXPECT_DOUBLE_EQ(d.map_yspan, top - bottom);
    EXPECT_DOUBLE_EQ(d.frame.xmax, right);
    Map m = last_map(*d.page_list->list(1));
    EXPECT_EQ(m.flags, 0x00050008u);
    EXPECT_EQ(m.x0, float(d.map_x0));
    EXPECT_EQ(m.ys, float(d.map_yspan));
    // Log axes move the tick labels' margins out: 4 label rows on both.
    style.y_labels_horizontal = 0;
    d.set_window(1, 1, 10, 10, 3, false);
    // The low two bits carry the log flags: 8 | 3 is 0xB.
    EXPECT_EQ(last_map(*d.page_list->list(1)).flags, 0x0005000Bu);
    // The margin is a fraction of the logarithmic span ln(10 / 1), and the axis starts at ln 1 =
    // 0.
    EXPECT_DOUBLE_EQ(d.map_x0, -(4 * M + 2 * N) * std::log(10.0));
}

// An empty span is widened about its centre: to 1 at zero, to a billionth of the value elsewhere
// (5e-9 at 5), and to one decade on a log axis. The span and centre are in logarithms there, but
// world stays in plain units.
TEST_F(Window, DegenerateAndLogarithmicSpans) {
    struct Case {
        double x0, x1;
        int flags;
        double span, centre, world_lo;
    } cases[] = {
        {0, 0, 0, 1, 0, -0.5},
        {5, 5, 0, 5e-9, 5, 5 - 2.5e-9},
        {1, 1, 1, math_ln10, 0, std::pow(10.0, -0.5)},
        {10, 1000, 1, std::log(100.0), std::log(100.0), 10},
    };
    for (const Case& c : cases) {
        Drawing d(nullptr, &style);
        d.set_window(c.x0, 0, c.x1, 1, c.flags, false);
        EXPECT_DOUBLE_EQ(d.span_x, c.span) << c.x0;
        EXPECT_NEAR(d.centre_x, c.centre, 1e-15) << c.x0;
        EXPECT_NEAR(d.world.xmin, c.world_lo, 1e-12 * std::max(1.0, c.world_lo)) << c.x0;
    }
}

// Collects the notices that the drawing sends through its virtual message(), in order.
struct Noticed : Drawing {
    using Drawing::Drawing;
    std::vector<std::string> notices;
    void message(const char* text) override { notices.push_back(text); }
};

TEST_F(Window, ALogAxisFromANonPositiveMinimumRevertsWithANotice) {
    LogCapture log;
    Noticed d(nullptr, &style);
    // A minimum of exactly 0 is refused like a negative one, so both axes revert.
    d.set_window(-1, 0, 10, 5, 3, false);
    ASSERT_EQ(d.notices.size(), 2u);
    EXPECT_EQ(d.notices[0], "Negative X reverts to linear scale");
    EXPECT_EQ(d.notices[1], "Negative Y reverts to linear scale");
    EXPECT_EQ(d.xlog, 0);
    EXPECT_EQ(d.log_bits, 0);
    EXPECT_NE(log.text().find("Negative X reverts to linear scale\n"), std::string::npos);
    EXPECT_EQ(last_map(*d.page_list->list(1)).flags, 0x00050008u);
    // The y axis alone stays logarithmic.
    d.set_window(-1, 1, 10, 5, 3, false);
    EXPECT_EQ(d.log_bits, 2);
    // The list keeps growing over both calls: two notices before, and one more for x now.
    EXPECT_EQ(d.notices.size(), 3u);
}

TEST_F(Window, EqualScalesOnlyBetweenAxesOfOneKind) {
    Drawing d(nullptr, &style);
    d.set_window(1, 0, 100, 1, 1, true);
    EXPECT_DOUBLE_EQ(d.span_x, std::log(100.0));
    // A log axis and a linear one share no scale, so y keeps its span despite the request. With
    // two linear axes below, y grows from 1 to 2 about its centre 0.5 and so starts at -0.5.
    EXPECT_DOUBLE_EQ(d.span_y, 1);
    d.set_window(0, 0, 2, 1, 0, true);
    EXPECT_DOUBLE_EQ(d.span_y, 2);
    EXPECT_DOUBLE_EQ(d.world.ymin, -0.5);
    // Padded by 5% a side, in logarithms on a log axis.
    d.set_window_padded({1, 0, 100, 1}, 1, false);
    // 5% of ln 100 is 0.1 ln 10, subtracted from ln 1 = 0.
    EXPECT_NEAR(d.plot.xmin, -0.1 * std::log(10.0), 1e-12);
    EXPECT_NEAR(d.world.ymax, 1.05, 1e-12);
}

TEST_F(Window, BoxesGetTheAspectOfTheirRegion) {
    Drawing d(nullptr, &style);
    struct Case {
        int region;
        double xs, ys;
    } cases[] = {
        {1, 256.0 / 255, 1}, {2, 1, 255.0 / 128}, {3, 200.0 / 9, 1}, {4, 400.0 / 27, 1}, {7, 1, 1}};
    // One span is stretched and the other stays 1. For region 3 the factor 200/9 is 1 / (0.06 x
    // 0.75), a full-width strip 0.06 high on a page three quarters as high as wide; region 4 has
    // 0.09 in place of 0.06.
    for (const Case& c : cases) {
        d.select_list(c.region);
        d.set_box({0, 0, 1, 1}, true);
        EXPECT_DOUBLE_EQ(d.map_xspan, c.xs) << c.region;
        EXPECT_DOUBLE_EQ(d.map_yspan, c.ys) << c.region;
    }
    // A selector outside 1..4 keeps the current list.
    EXPECT_EQ(d.current, d.page_list->list(4));
    d.set_extent(0, 0, 2, 4, false);
    EXPECT_DOUBLE_EQ(d.map_xspan, 2);
}

struct Pane : DrawingOwner {
    int refreshed = 0;
    void refresh() override { ++refreshed; }
};

TEST_F(Window, ADrawingWithoutAWindowDrawsIntoItsMainList) {
    // Without an owner, refresh and set_pane_kind must be harmless, and list 1 is current from the
    // start.
    Drawing d(nullptr, &style);
    d.line(0, 0, 1, 1); // before any select_list
    d.refresh();
    d.set_pane_kind(5);
    EXPECT_EQ(of_op(built_records(*d.page_list->list(1)), DLline).size(), 1u);
}

TEST_F(Window, AWindowIsBoundToThePageList) {
    Pane a, b;
    {
        Drawing d(&a, &style);
        EXPECT_EQ(a.page_list_ref, &d.page_list);
        d.select_list(3);
        // Connecting to another pane selects list 1 again, and from then on refreshes go to the
        // new pane alone.
        d.connect(&b);
        EXPECT_EQ(d.selector, 1);
        EXPECT_EQ(d.current, d.page_list->list(1));
        EXPECT_EQ(b.page_list_ref, &d.page_list);
        d.refresh();
        d.set_pane_kind(2);
        EXPECT_EQ(b.refreshed, 1);
        EXPECT_EQ(b.view_kind, 2);
        EXPECT_EQ(a.refreshed, 0);
    }
    // The pane outlives the drawing and holds the address of its member, so the destructor has to
    // clear it.
    EXPECT_EQ(b.page_list_ref, nullptr);
}

struct Written : TempDirTest {};

TEST_F(Written, APlotsFourListsCarryTheIdsOfItsNumber) {
    ColorNameTable::build_palette(palette, 7);
    PlotStyle style;
    Drawing d(nullptr, &style);
    for (int i = 1; i <= 4; ++i) {
        d.select_list(i);
        d.pen_color(i);
    }
    // Gives the fifth list content too, so that it would show up in the file if it were written.
    d.page_list->list(5)->pen_color(5);
    d.page_list->swap_lists();
    std::string path = (dir / "plot").string();
    BFile f;
    ASSERT_TRUE(f.create(4096, path.c_str()));
    d.writeplot(&f, 3);
    f.close();
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), b.size());
    std::vector<uint32_t> expect;
    // Five words per list: the second is the id, 4 x 3 + i for plot 3, so 12 to 15, and the fourth
    // is the pen colour set above.
    for (int i = 0; i < 4; ++i)
        expect.insert(expect.end(), {0x0001002A, uint32_t(12 + i), 0x00010003, uint32_t(i + 1), 0});
    EXPECT_EQ(w, expect); // the spare list is not written
}

} // namespace
