/*
 * Calls the drawing primitives and checks the display list records they leave in list 1. The
 * fixture's extent maps world -1..1 to page 0..1, so the expected page points can be worked out by
 * hand. A call of records() yields just what was drawn since the call before it, which lets one
 * test check several primitives in turn and makes the record counts exact.
 */
#include "canvas/Drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/FPTraps.h"

namespace {

struct Prims : TrappedTest {
    PlotStyle style;
    Drawing* d = nullptr;
    void SetUp() override {
        TrappedTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        // The drawing gets the address of style and reads it while drawing, so a test may still
        // change the style after this point.
        d = new Drawing(nullptr, &style);
        d->set_extent(-1, -1, 1, 1, false); // page = (world + 1) / 2
    }
    void TearDown() override {
        delete d;
        TrappedTest::TearDown();
    }
    std::vector<DrawRecord> records() { return built_records(*d->page_list->list(1)); }
};

// Page points of a DLpoly or DLpolyfill record.
std::vector<DPoint2> points_of(const DrawRecord& r) {
    std::vector<DPoint2> p;
    // The words are x, y pairs, and the condition drops an odd word at the end.
    for (size_t i = 0; i + 1 < r.words.size(); i += 2)
        p.push_back({r.f(int(i)), r.f(int(i) + 1)});
    return p;
}

// Shoelace formula. A first point repeated at the end adds nothing, and the absolute value makes
// the direction of travel irrelevant.
double area(const std::vector<DPoint2>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const DPoint2& u = p[i];
        const DPoint2& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return std::fabs(a) / 2;
}

// The pen goes into the upper 16 bits and the brush into the lower: pair(1, 20) is 0x00010014.
uint32_t pair(int pen, int brush) {
    return uint32_t(pen) << 16 | uint32_t(brush);
}

TEST_F(Prims, ATriangleIsFilledThenStrokedAlongTheChosenEdges) {
    const DPoint2 a{-1, -1}, b{1, -1}, c{0, 1};
    d->fill_triangle(a, b, c, 20, 1, 0);
    std::vector<DrawRecord> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, DLcolorop);
    EXPECT_EQ(r[0].words[0], pair(20, 20));
    EXPECT_EQ(r[1].op, DLpolyfill);
    std::vector<DPoint2> p = points_of(r[1]);
    // Three corners and the first one again, which closes the polygon.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].x, p[0].x);
    d->fill_triangle(a, b, c, 20, 1, 7);
    r = records();
    ASSERT_EQ(r.size(), 6u);
    // The outline changes the pen to 1 and keeps the fill's brush 20. The page x of a, b and c are
    // 0, 1 and 0.5, which identifies the edges below.
    EXPECT_EQ(r[2].words[0], pair(1, 20));
    // b-c, c-a, a-b
    EXPECT_EQ(r[3].f(0), 1.0f);
    EXPECT_EQ(r[3].f(2), 0.5f);
    EXPECT_EQ(r[4].f(0), 0.5f);
    EXPECT_EQ(r[4].f(2), 0.0f);
    EXPECT_EQ(r[5].f(0), 0.0f);
    EXPECT_EQ(r[5].f(2), 1.0f);
}

TEST_F(Prims, ASixPointCellStrokesItsOutlineOrItsChosenSides) {
    const DPoint2 c1{-1, -1}, m12{0, -1.2}, c2{1, -1}, m23{0.6, 0}, c3{0, 1}, m31{-0.6, 0};
    d->fill_cell6(c1, m12, c2, m23, c3, m31, 30, 2, 7);
    std::vector<DrawRecord> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].words[0], pair(2, 30));
    // Six points and the first again. With all three sides chosen the outline is one closed
    // polyline, not three strokes.
    EXPECT_EQ(points_of(r[1]).size(), 7u);
    EXPECT_EQ(r[3].op, DLpoly);
    EXPECT_EQ(points_of(r[3]).size(), 7u);
    // 5 is 7 without the bit of value 2, so that bit belongs to side 3-1.
    d->fill_cell6(c1, m12, c2, m23, c3, m31, 30, 2, 5);
    r = records();
    ASSERT_EQ(r.size(), 5u);
    std::vector<DPoint2> s1 = points_of(r[3]), s2 = points_of(r[4]);
    ASSERT_EQ(s1.size(), 3u);
    EXPECT_EQ(s1[1].y, d->page_y(-1.2)); // 1-2 through its mid point
    EXPECT_EQ(s2[1].x, d->page_x(0.6));  // then 2-3; 3-1 stays unstroked
}

TEST_F(Prims, BandsOfAPaintedTriangleTileItInLevelColours) {
    // Levels are indexed from 1, and a band carries the number of the level at its lower end.
    DVector lev(4);
    for (int i = 1; i <= 4; ++i)
        lev[i] = i - 1; // 0, 1, 2, 3
    struct Case {
        double z1, z2, z3;
        bool skip;
        std::vector<int> bands; // level numbers of the fills, in order
    } cases[] = {
        {1.2, 1.5, 2.0, false, {2}},       // between lev(2) and lev(3); 2 counts below 2
        {4, 5, 6, false, {}},              // above the highest level: nothing
        {0.5, 2.5, 1.5, false, {3, 2, 1}}, // across two levels
        {-1, 0.5, 0.5, false, {1, 1}},     // below lev(1): the lowest band's colour
        {-1, 0.5, 0.5, true, {1}},         // unless the bottom is skipped
        {-3, -2, -1, false, {1}},
    };
    const DPoint3 a{-1, -1, 0}, b{1, -1, 0}, c{0, 1, 0};
    for (const Case& k : cases) {
        d->paint_triangle({a.x, a.y, k.z1}, {b.x, b.y, k.z2}, {c.x, c.y, k.z3}, lev, k.skip);
        std::vector<DrawRecord> r = records();
        std::vector<int> bands;
        double painted = 0;
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i].op != DLpolyfill) continue;
            // The colour is taken from the record just before the fill, so a fill must never be
            // the first record.
            const uint32_t colour = r[i - 1].words[0];
            // Stays 0 when the colour matches no level, which then fails the comparison of the
            // bands.
            int level = 0;
            for (int l = 1; l <= 4; ++l)
                if (colour == pair(PlotStyle::level_color(&style, l, 3),
                                   PlotStyle::level_color(&style, l, 3)))
                    level = l;
            bands.push_back(level);
            painted += area(points_of(r[i]));
        }
        EXPECT_EQ(bands, k.bands) << k.z1 << " " << k.z2 << " " << k.z3;
        if (!k.skip && !k.bands.empty()) {
            // On the page the triangle has the corners (0, 0), (1, 0) and (0.5, 1), hence the area
            // 0.5. A gap or an overlap between bands would change the sum.
            EXPECT_NEAR(painted, 0.5, 1e-6) << k.z1 << " " << k.z2 << " " << k.z3;
        }
    }
}

TEST_F(Prims, FontsCarryTheStylesFaceAndSizes) {
    style.font_id = 2;
    style.font_style = 4;
    d->set_font(12, 1, -90);
    d->set_font_size(35, 0);
    d->set_font_angle(45);
    d->set_label_font_angle(0);
    std::vector<DrawRecord> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].words[0], 0x0260910Eu); // 96 eighths, style 1, 270 degrees
    // Size 35 is 0x23 in the second byte, and font_style 4 gives 0x4000. The next word keeps this
    // size and adds the angle 45 as 0x2D in the low bits.
    EXPECT_EQ(r[1].words[0], 0x02234000u);
    EXPECT_EQ(r[2].words[0], 0x0223402Du);
    EXPECT_EQ(r[3].words[0], 0x022D4000u);
}

TEST_F(Prims, ArcsAreChordsOfAtMostATenthOfARadianOrTheChordLimit) {
    const double r = 0.01;
    // The first argument is the arc's start, not its centre: from (r, 0) half a turn leads to (-r,
    // 0) about the origin.
    d->arc({r, 0}, r, r, 0, math_pi, 1, 0);
    std::vector<DrawRecord> lines = of_op(records(), DLline);
    ASSERT_EQ(lines.size(), 18u); // pi / 0.17453 rounded down
    const DrawRecord& last = lines.back();
    EXPECT_NEAR(last.f(2), d->page_x(-r), 0.003 * r);
    EXPECT_NEAR(last.f(3), d->page_y(0), 0.003 * r);
    for (const DrawRecord& l : lines) {
        // A page unit is two world units, so doubling turns the differences back into world
        // lengths.
        const double dx = (l.f(2) - l.f(0)) * 2, dy = (l.f(3) - l.f(1)) * 2;
        EXPECT_LE(std::hypot(dx, dy), r * 0.1746);
    }
    // A chord limit of a tenth of the radius; a tilted ellipse turns its chords.
    d->arc({0, 0}, 1, 1, 0, math_pi, 0.1, math_half_pi);
    lines = of_op(records(), DLline);
    // A limit of 0.1 on radius 1 allows 0.1 radian a chord, and pi / 0.1 is cut to 31. Turned by a
    // right angle, the arc starts at the top of a circle about (0, -1) and ends at (0, -2).
    EXPECT_EQ(lines.size(), 31u);
    EXPECT_NEAR(lines.back().f(3), d->page_y(-2), 0.01);
    // An arc without sweep or with a zero radius must record nothing.
    d->arc({0, 0}, 1, 1, 0, 0, 0.1, 0);
    d->arc({0, 0}, 0, 1, 0, 1, 0.1, 0);
    EXPECT_TRUE(records().empty());
}

TEST_F(Prims, ArrowsLinesTextsAndClips) {
    d->arrow({0, 0}, 1, 0, 0.2);
    std::vector<DrawRecord> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].f(2), d->page_x(1));
    // The two heads mirror each other about the shaft and end at the tip.
    EXPECT_NEAR(r[1].f(1) - 0.5, 0.5 - r[2].f(1), 1e-6);
    EXPECT_EQ(r[1].f(0), r[2].f(0));
    EXPECT_EQ(r[1].f(2), r[0].f(2));
    // An empty and a null text leave just their DLmove, and the empty polyline leaves no record,
    // which makes five in all.
    d->text_at({0, 0}, "");
    d->text_xy(0, 0, nullptr);
    // Flag 1 takes the logarithm of x alone: exp(0.5) becomes 0.5 and y stays 0.5.
    d->line_log({std::exp(0.5), 0.5}, {1, 1}, 1);
    d->polyline(DPoint2Vector());
    d->clip_box({-1, -1, 0, 0});
    d->unclip();
    r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].op, DLmove);
    EXPECT_EQ(r[1].op, DLmove);
    EXPECT_EQ(r[2].f(0), d->page_x(0.5));
    EXPECT_EQ(r[2].f(1), d->page_y(0.5));
    EXPECT_EQ(r[3].op, DLclipwin);
    EXPECT_EQ(r[3].f(2), 0.5f);
    EXPECT_EQ(r[4].op, DLunclip);
}

} // namespace
