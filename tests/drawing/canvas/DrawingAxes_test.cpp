/*
 * Checks how Drawing picks tick steps and contour levels, and how it turns them into axis, legend
 * and curve records on a page list. The tick and level tests call static functions and compare
 * numbers. The others build a Drawing on a shared PlotStyle, set a window or choose a list, draw,
 * and read the records back from that same list. The palette lives outside the fixtures, so each
 * one rebuilds it in SetUp before anything is drawn. DVector, LVector and DPoint2Vector count from
 * 1, unlike the std::vector data they are filled from or compared with.
 */
#include "canvas/Drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/FPTraps.h"

namespace {

using Texts = std::vector<std::string>;

TEST(Ticks, RoundStepsIndicesAndExponents) {
    struct Case {
        double lo, hi;
        // Tick i stands at i * m * s, for i from i0 to i1. For (0, 3) the step is 5 * 0.1 = 0.5
        // and the indices 0..6 reach 3. For (-7, 7) the step is 3 and -2..2 covers -6..6, so the
        // outer ticks stay inside the range.
        double m, s;
        // e is the power of ten of s, and k the number of minor steps in one major step: k = 5
        // puts four minor ticks between two major ones, while a step of 3 is cut in three.
        int i0, i1, e, k;
    } cases[] = {
        {0, 10, 1, 1, 0, 10, 0, 5},       {0, 1000, 1, 100, 0, 10, 2, 5},
        {0, 100000, 1, 1e4, 0, 10, 4, 5}, {0.001, 0.009, 1, 0.001, 1, 9, -3, 5},
        {10, 0, 1, 1, 0, 10, 0, 5}, // reversed
        {0, 3, 5, 0.1, 0, 6, -1, 5},      {-7, 7, 3, 1, -2, 2, 0, 3},
        {0, 13, 3, 1, 0, 4, 0, 3},        {0, 12, 2, 1, 0, 6, 0, 5},
        {1, 1, 1, 1, 1, 1, 0, 1}, // degenerate: one tick
    };
    for (const Case& c : cases) {
        TickRecord t = Drawing::nice_ticks(c.lo, c.hi, 5, 0.01);
        EXPECT_DOUBLE_EQ(t.m, c.m) << c.lo << ".." << c.hi;
        // The tolerance scales with s, since a fixed one would mean nothing across steps from
        // 0.001 to 1e4.
        EXPECT_NEAR(t.s, c.s, 1e-15 * c.s) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.i0, c.i0) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.i1, c.i1) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.e, c.e) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.k, c.k) << c.lo << ".." << c.hi;
    }
}

// One wanted tick over (-0.4, 0.4) rounds both indices to 0; a count below
// one would never leave the scaling loop.
TEST(Ticks, WantedCountsBelowOneAndTwoZeroIndicesEnd) {
    for (int n : {1, 0, -3}) {
        TickRecord t = Drawing::nice_ticks(-0.4, 0.4, n, 0.01);
        // The step is 0.5, so the ends lie at -0.8 and 0.8 steps; both go inward to index 0,
        // leaving a single tick at zero.
        EXPECT_EQ(t.i0, 0) << n;
        EXPECT_EQ(t.i1, 0) << n;
        EXPECT_DOUBLE_EQ(t.m * t.s, 0.5) << n;
        EXPECT_EQ(t.e, -1) << n;
    }
}

// Draws a whole frame with the titles X and Y and returns its records. The style is a member so
// that a test can change it before the next frame.
struct Axes : ::testing::Test {
    PlotStyle style;
    void SetUp() override { ColorNameTable::build_palette(palette, 7); }
    // Bit 1 of flags makes x logarithmic and bit 2 makes y so. A new Drawing for each call keeps
    // records of an earlier frame out of the result, and the window has to be set before the frame
    // is drawn.
    std::vector<DrawRecord> frame(double x0, double y0, double x1, double y1, int flags) {
        Drawing d(nullptr, &style);
        d.set_window(x0, y0, x1, y1, flags, false);
        d.draw_frame("X", "Y");
        return built_records(*d.page_list->list(1));
    }
};

// Texts come in drawing order: title, exponent if one is split off, then the tick values. For
// 0..100000 the step is 1e4, so "e4" follows the title and the ticks read 0..10.
TEST_F(Axes, LinearAxesPrintTheirExponentApart) {
    Texts expect = {"X", "e4"};
    for (int i = 0; i <= 10; ++i)
        expect.push_back(std::to_string(i));
    expect.insert(expect.end(), {"Y", "e-3"});
    for (int i = 1; i <= 9; ++i)
        expect.push_back(std::to_string(i));
    EXPECT_EQ(printed(frame(0, 0.001, 100000, 0.009, 0)), expect);
    // Not every nonzero exponent is split off: steps of 100 and of 0.1 have exponents 2 and -1,
    // yet their values are printed in full.
    Texts hundreds = {"X"};
    for (int i = 0; i <= 10; ++i)
        hundreds.push_back(std::to_string(100 * i));
    hundreds.push_back("Y");
    for (const char* t : {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"})
        hundreds.push_back(t);
    EXPECT_EQ(printed(frame(0, 0, 1000, 1, 0)), hundreds);
}

TEST_F(Axes, LogAxesLabelDecadesAndTheirSteps) {
    // 3.2 decades: steps 1, 2, 4, 8.
    Texts x = {"X", "1e0", "2", "4", "8", "1e1", "2", "4", "8", "1e2", "2", "4", "8", "1e3"};
    Texts got = printed(frame(1, 0, 1500, 1, 1));
    ASSERT_GE(got.size(), x.size());
    // Only the start is compared, because the texts of the y axis follow in the same list. The
    // labels stop at 1e3, as the next step, 2e3, lies beyond 1500.
    EXPECT_EQ(Texts(got.begin(), got.begin() + x.size()), x);
    // 12 decades: the decades alone.
    got = printed(frame(1, 5e-7, 2, 2e6, 2));
    // The x labels depend on a range that doesn't matter here, so the comparison starts at the y
    // title.
    Texts y(got.begin() + (std::find(got.begin(), got.end(), "Y") - got.begin()), got.end());
    EXPECT_EQ(y, (Texts{"Y", "1e-6", "1e-5", "1e-4", "1e-3", "1e-2", "1e-1", "1e0", "1e1", "1e2",
                        "1e3", "1e4", "1e5", "1e6"}));
}

TEST_F(Axes, TickKindsDrawOutwardInwardOrAcross) {
    // Both axes of (0, 10) x (0, 1) have 11 major and 40 minor positions.
    struct Case {
        // Two axes with 51 positions each give 102 lines at one line a position, and 204 at two.
        // Kind 4 draws each of the 22 major ticks as one line and each of the 80 minor ones as
        // two, hence 22 + 160. Kind 6 draws none.
        int kind, lines;
    } cases[] = {{0, 102}, {1, 204}, {2, 102}, {3, 204}, {4, 22 + 160}, {6, 0}};
    for (const Case& c : cases) {
        style.tick_kind = c.kind;
        std::vector<DrawRecord> r = frame(0, 0, 10, 1, 0);
        EXPECT_EQ(of_op(r, DLline).size(), size_t(c.lines)) << "kind " << c.kind;
    }
    // A major tick of kind 4 is a grid line across the plot, inside the frame.
    style.tick_kind = 4;
    // This case needs the Drawing itself, since page_x, page_y and char_h turn the expected place
    // into page coordinates.
    Drawing d(nullptr, &style);
    d.set_window(0, 0, 10, 1, 0, false);
    d.draw_frame(nullptr, nullptr);
    const DrawRecord first = of_op(built_records(*d.page_list->list(1)), DLline)[0];
    const double f = 0.2 * d.char_h;
    // The grid line for x = 0 stops 2 * f short of the frame at both ends.
    EXPECT_FLOAT_EQ(first.f(1), d.page_y(2 * f));
    EXPECT_FLOAT_EQ(first.f(3), d.page_y(1 - 2 * f));
    EXPECT_FLOAT_EQ(first.f(0), d.page_x(0));
}

TEST(Levels, LinearLevelsAreRoundAndAtMostSixtyFour) {
    DVector lev;
    // A step of 20 gives 1000 / 20 + 1 = 51 levels. The next finer round step, 10, would give 101
    // and break the limit of 64, so the 200 wanted levels are not reached.
    EXPECT_EQ(Drawing::linear_levels(0, 1000, 200, lev, false, false), 51);
    EXPECT_DOUBLE_EQ(lev[2] - lev[1], 20);
    EXPECT_DOUBLE_EQ(lev[51], 1000);
    // With both switches on, the ends of the range become levels themselves: 0.3, then 1 to 9,
    // then 9.7, which makes 11.
    EXPECT_EQ(Drawing::linear_levels(0.3, 9.7, 5, lev, true, true), 11);
    EXPECT_DOUBLE_EQ(lev[1], 0.3);
    EXPECT_DOUBLE_EQ(lev[2], 1);
    EXPECT_DOUBLE_EQ(lev[11], 9.7);
    // Levels a hair inside the range are dropped before the ends take the range.
    EXPECT_EQ(Drawing::linear_levels(0.999995, 9.00005, 5, lev, true, true), 9);
    EXPECT_DOUBLE_EQ(lev[1], 0.999995);
    EXPECT_DOUBLE_EQ(lev[2], 2);
    EXPECT_DOUBLE_EQ(lev[9], 9.00005);
    // A range without width gives one level, not a repeated pair.
    EXPECT_EQ(Drawing::linear_levels(5, 5, 10, lev, true, true), 1);
    EXPECT_DOUBLE_EQ(lev[1], 5);
}

// Painted levels (widened) bracket the data: a range that starts or ends on a
// level gets no band beyond it, one that starts between levels the band below.
TEST(Levels, PaintedLevelsAddNoBandBeyondARangeOnALevel) {
    DVector lev;
    const struct {
        double low, high, first, last;
    } cases[] = {{0, 1, 0, 1}, {0.03, 0.97, 0, 1}, {0.05, 1, 0.05, 1}, {-0.2, 0.4, -0.2, 0.4}};
    for (const auto& c : cases) {
        const int n = Drawing::linear_levels(c.low, c.high, 10, lev, true, false);
        // Stops the test before lev[n] is read from a list too short to have two ends.
        ASSERT_GE(n, 2) << c.low;
        EXPECT_DOUBLE_EQ(lev[1], c.first) << c.low << " " << c.high;
        EXPECT_NEAR(lev[n], c.last, 1e-12) << c.low << " " << c.high;
    }
}

TEST(Levels, LogLevelsBracketTheRange) {
    DVector lev;
    // Each decade is cut at 1, 2, 4 and 8, and the list runs on to the first level above the
    // range, so 500 is closed off by 800.
    ASSERT_EQ(Drawing::log_levels(1, 500, 10, lev, false), 12);
    const double expect[12] = {1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800};
    for (int i = 1; i <= 12; ++i)
        EXPECT_DOUBLE_EQ(lev[i], expect[i - 1]);
    // Extended, the step below the range comes first.
    ASSERT_EQ(Drawing::log_levels(3, 1500, 10, lev, true), 13);
    EXPECT_DOUBLE_EQ(lev[1], 2);
    EXPECT_DOUBLE_EQ(lev[2], 4);
    EXPECT_DOUBLE_EQ(lev[13], 2000);
    // Many decades for few levels: decades only, up to the first above.
    const int n = Drawing::log_levels(1e-3, 1e9, 4, lev, false);
    ASSERT_GT(n, 10);
    for (int i = 2; i <= n; ++i)
        EXPECT_NEAR(lev[i] / lev[i - 1], 10, 1e-9);
    EXPECT_GE(lev[n], 1e9);
}

// Letters run a to z, then A to Z, and start again at 53. Index 0 yields the character before 'a',
// and label_char(36) the one after 'Z', so neither function clamps its index there.
TEST(Levels, LettersCharactersAndRounding) {
    struct Char {
        char (*f)(int);
        int i;
        char c;
    } chars[] = {
        {Drawing::level_letter, 1, 'a'},  {Drawing::level_letter, 26, 'z'},
        {Drawing::level_letter, 27, 'A'}, {Drawing::level_letter, 52, 'Z'},
        {Drawing::level_letter, 53, 'a'}, {Drawing::level_letter, 0, '`'},
        {Drawing::label_char, 9, '9'},    {Drawing::label_char, 10, 'A'},
        {Drawing::label_char, 36, '['},   {Drawing::digit_char, 35, 'Z'},
    };
    for (const Char& c : chars)
        EXPECT_EQ(c.f(c.i), c.c) << c.i;
    EXPECT_DOUBLE_EQ(round_significant(12345, 3), 12300);
    EXPECT_DOUBLE_EQ(round_significant(-0.0012355, 4), -0.001236);
    EXPECT_DOUBLE_EQ(round_significant(0, 3), 0);
    EXPECT_DOUBLE_EQ(round_significant(2.5, 1), 3); // halves away from zero
    // Magnitudes from 0.1 up to just under 1000 need no factor and give 0, as does zero itself.
    // Outside that span the sign of x plays no part: -123456 gives 5.
    struct Exp {
        double x;
        int e;
    } exps[] = {{0, 0},       {0.1, 0},    {999.999, 0}, {1000, 3},
                {-123456, 5}, {0.009, -3}, {0.05, -2},   {0.0001, -5}};
    for (const Exp& e : exps)
        EXPECT_EQ(scale_exponent(e.x), e.e) << e.x;
}

// The override replaces the base's SetUp, so it has to call it explicitly.
struct Legend : TrappedTest {
    PlotStyle style;
    void SetUp() override {
        TrappedTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
    }
    // The first and last value are passed as the data's minimum and maximum, so values must not be
    // empty. Drawing and reading both use list 2.
    std::vector<DrawRecord> legend(const std::vector<double>& values, bool colour_bar,
                                   bool own = false) {
        Drawing d(nullptr, &style);
        d.select_list(2);
        DVector lev((int)values.size());
        for (size_t i = 0; i < values.size(); ++i)
            lev[int(i) + 1] = values[i];
        BStringVector info;
        info.append("U");
        d.level_legend(lev, true, own, colour_bar, values.front(), values.back(), &info, 0);
        return built_records(*d.page_list->list(2));
    }
};

TEST_F(Legend, FactorsOutAScaleAndLabelsLevelsFromTheTop) {
    std::vector<double> v;
    for (int i = 1; i <= 9; ++i)
        v.push_back(0.001 * i);
    Texts t = printed(legend(v, false));
    // The unit line comes first, then eleven pairs of name and value (max, nine levels from i down
    // to a, min), then the scale line. With E-3 factored out, the top level 0.009 prints as 9.
    ASSERT_EQ(t.size(), 1 + 2 * 11 + 1u);
    EXPECT_EQ(t[0], "U");
    EXPECT_EQ(t[1], "max");
    EXPECT_EQ(t[3], "i :");
    EXPECT_EQ(t[19], "a :");
    EXPECT_EQ(t.back(), "Scale = E-3");
    EXPECT_DOUBLE_EQ(std::stod(t[4]), 9);
    EXPECT_DOUBLE_EQ(std::stod(t[20]), 1);
    BString nine;
    EXPECT_EQ(t[4], nine.format_double(9, 5, false, false)); // five digits
}

TEST_F(Legend, DegenerateLevelListsGetFiveDigits) {
    // Repeated, descending, all-zero and single levels offer no usable spacing from which to
    // derive a number of digits.
    for (const std::vector<double>& v :
         {std::vector<double>{1, 1, 2}, {3, 2, 1}, {0, 0, 0}, {2, 2}, {7}}) {
        Texts t = printed(legend(v, false));
        BString s;
        EXPECT_EQ(t[2], s.format_double(v.back(), 5, false, false)) << v.size();
    }
    // With the own argument set, the values are printed without a common factor, even though they
    // span from 0.001 to 2000.
    Texts own = printed(legend({0.001, 2000}, false, true));
    EXPECT_EQ(own.back().find("Scale"), std::string::npos);
}

TEST_F(Legend, AColourBarFillsTheBandsBetweenLevels) {
    std::vector<DrawRecord> r = legend({0, 1, 2, 3}, true);
    std::vector<uint32_t> fills;
    // The colour of a fill is set by the record just before it, so the loop starts at 1 to keep
    // r[i - 1] valid.
    for (size_t i = 1; i < r.size(); ++i)
        if (r[i].op == DLrectfill) fills.push_back(r[i - 1].words[0]);
    const int c2 = PlotStyle::level_color(&style, 2, 3), c1 = PlotStyle::level_color(&style, 1, 3);
    const int c3 = PlotStyle::level_color(&style, 3, 3);
    // Four levels bound three bands, filled from the top down. The colour word carries the same
    // colour in its upper and lower 16 bits.
    EXPECT_EQ(fills, (std::vector<uint32_t>{uint32_t(c3 << 16 | c3), uint32_t(c2 << 16 | c2),
                                            uint32_t(c1 << 16 | c1)}));
    Texts t = printed(r);
    EXPECT_EQ(t[1], "max");
    EXPECT_DOUBLE_EQ(std::stod(t[3]), 3); // the top level, then one value a band
    EXPECT_DOUBLE_EQ(std::stod(t[6]), 0);
    EXPECT_EQ(t[7], "min");
}

struct Curves : ::testing::Test {
    PlotStyle style;
    void SetUp() override {
        ColorNameTable::build_palette(palette, 7);
        // A fixed seed makes whatever std::rand decides repeat from run to run.
        std::srand(31);
    }
};

TEST_F(Curves, ALabelSitsOnTheCurveAwayFromTakenPlaces) {
    Drawing d(nullptr, &style);
    d.set_window(0, 0, 10, 10, 0, false);
    d.draw_frame(nullptr, nullptr);
    // Drops the frame's records so that the counts below see only the curves and their labels.
    d.page_list->list(1)->clear();
    DPoint2Vector points(2), taken;
    points[1] = {0, 5};
    points[2] = {10, 5};
    d.draw_curve_points(points, taken, "A");
    ASSERT_EQ(taken.length(), 1);
    const double x = taken[1].x;
    // At one of the eight fractions (k + 0.5) / 8 of the segment.
    const double k = (10 - x) / 10 * 8 - 0.5;
    // Solves x = 10 - 10 * (k + 0.5) / 8 for k, counting from the right end: k = 0 is x = 9.375
    // and k = 7 is x = 0.625. A whole k proves that the label sits on one of those places.
    EXPECT_NEAR(k, std::round(k), 1e-12);
    EXPECT_EQ(taken[1].y, 5);
    // A second label keeps two character cells away when it can.
    d.draw_curve_points(points, taken, "B");
    const double dx = (taken[2].x - taken[1].x) / d.char_w;
    // Both labels lie at y = 5, so the squared distance in character cells comes from x alone.
    EXPECT_GE(dx * dx, 2);
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    EXPECT_EQ(of_op(r, DLpoly).size(), 2u);
    EXPECT_EQ(printed(r), (Texts{"A", "B"}));
    DPoint2Vector one(1);
    // A single point makes no curve, so no label place is added to taken.
    d.draw_curve_points(one, taken, "C");
    EXPECT_EQ(taken.length(), 2);
}

TEST_F(Curves, RunsSplitByTheMaskAndLengthsMustAgree) {
    Drawing d(nullptr, &style);
    d.set_window(0, 0, 10, 10, 0, false);
    DVector x(7), y(7);
    LVector mask(7);
    // A 0 leaves its point out. The 3 at point 5 keeps the point but ends the run there, so point
    // 6 starts anew and, with 7 masked out, stays alone.
    const int m[7] = {1, 1, 0, 1, 3, 1, 0};
    for (int i = 1; i <= 7; ++i) {
        x[i] = i;
        y[i] = i;
        mask[i] = m[i - 1];
    }
    DPoint2Vector taken;
    // No frame is drawn here, so the character size used for placing labels is set by hand.
    d.char_w = d.char_h = 1;
    d.draw_curve_runs(x, y, taken, "r", mask);
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    std::vector<DrawRecord> polys = of_op(r, DLpoly);
    ASSERT_EQ(polys.size(), 2u); // (1, 2) and (4, 5); the run of 6 alone draws nothing
    EXPECT_EQ(polys[1].f(0), d.page_x(4));
    // Each run that is drawn gets its own label and adds one place.
    EXPECT_EQ(taken.length(), 2);
    DVector shorter(6);
    try {
        d.draw_curve(x, shorter, taken, nullptr);
        ADD_FAILURE();
    } catch (RTException& e) {
        // The message gives the length of x first, then that of y.
        EXPECT_STREQ(e.message, "LENGTH ERROR (7,6)");
    }
    // The mask must match the points in length too: 3 entries for 7 points are refused.
    EXPECT_THROW(d.draw_curve_runs(x, y, taken, nullptr, LVector(3)), RTException);
}

} // namespace
