/*
 * Tests the spline curve, its knots, basis functions and interval search, and the one-dimensional
 * spline table fitted on top of it. Knot and search tests use hand-worked numbers, basis tests use
 * finite differences, and the fit is compared with natural spline values read from a text fixture.
 * Fitting comes first in the table tests because evaluation needs both the knots and the
 * coefficients. The last test covers input that has to be refused, and runs without floating-point
 * traps since it passes NaN on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tables/NurbCurve.h"
#include "tables/NurbTable.h"
#include "support/FPTraps.h"
#include "runtime/RTException.h"
#include "support/TableTestData.h"
#include "support/TestUtil.h"

namespace {

// Run with the floating-point traps of engine threads.
class SplineCurve : public TrappedTest {};
class SplineTable : public TrappedTest {};

// Reference data for one natural spline: the nodes, and rows that hold a coordinate followed by
// the value and the first two derivatives.
struct Reference {
    std::vector<double> x, y;
    std::vector<std::vector<double>> points; // x, value, d1, d2
};

// After a line starting with "spline" the lines are taken by position: x, y, the point count after
// a word of six characters, then the points. An unreadable file yields an empty list.
std::vector<Reference> read_splines() {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/natural_splines.txt");
    std::vector<Reference> refs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("spline", 0) != 0) continue;
        Reference r;
        std::getline(in, line);
        r.x = numbers(line);
        std::getline(in, line);
        r.y = numbers(line);
        std::getline(in, line);
        int np = std::atoi(line.c_str() + 6);
        for (int k = 0; k < np; k++) {
            std::getline(in, line);
            r.points.push_back(numbers(line));
        }
        refs.push_back(std::move(r));
    }
    return refs;
}

TEST_F(SplineCurve, EndKnots) {
    DVector x;
    fill(x, {0, 1, 3, 7});
    NurbCurve c;
    c.set_knots(x, 3, 0);
    // A cubic over four coordinates has 4 + 2 = 6 coefficients and 6 + 3 + 1 = 10 knots, numbered
    // -2 to 7. The data coordinates are t(1) to t(4), and mode 0 repeats the end values outside
    // them.
    EXPECT_EQ(c.point_count, 6);
    EXPECT_EQ(c.intervals, 3);
    EXPECT_EQ(c.knots.length(), 10);
    for (int i = -2; i <= 0; i++)
        EXPECT_EQ(c.t(i), 0);
    for (int i = 5; i <= 7; i++)
        EXPECT_EQ(c.t(i), 7);
    // Continued spacings: last spacings below the first knot, first ones above the last.
    c.set_knots(x, 3, 1);
    // The spacings 1, 2 and 4 are reused as if the axis repeated. Going down from 0 they are taken
    // from the end, giving -4, -6 and -7; going up from 7 they start again, giving 8, 10 and 14.
    const double below[] = {0, -4, -6, -7}, above[] = {7, 8, 10, 14};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c.t(1 - i), below[i]);
        EXPECT_EQ(c.t(4 + i), above[i]);
    }
    // Second form: the point count is the vector's length.
    NurbCurve d;
    d.set_knots(x, 1, 0, true);
    EXPECT_EQ(d.point_count, 4);
    EXPECT_EQ(d.intervals, 3);
    EXPECT_EQ(d.t(4), 7);
    EXPECT_EQ(d.t(5), 7);
}

TEST_F(SplineCurve, BasisPartitionAndDerivatives) {
    DVector x;
    fill(x, {-1, -0.2, 0.5, 2, 2.4, 4});
    for (int p = 1; p <= 3; p++)
        for (int mode = 0; mode <= 1; mode++) {
            SCOPED_TRACE("degree " + std::to_string(p) + " mode " + std::to_string(mode));
            NurbCurve c;
            c.set_knots(x, p, mode);
            for (int k = 1; k <= c.intervals; k++)
                for (double s : {0.0, 0.2, 0.5, 0.9}) {
                    // s = 0 puts u on a knot, so u - h falls outside interval k. Since k is passed
                    // in rather than searched for, the same polynomial pieces are used on both
                    // sides and the differences stay smooth.
                    double u = c.t(k) + s * (c.t(k + 1) - c.t(k)), h = 1e-5;
                    double b[4], lo[4], hi[4], d1[4], d2[4], T[4][4];
                    c.basis(u, k, b);
                    c.basis(u - h, k, lo);
                    c.basis(u + h, k, hi);
                    c.basis_d1(u, k, d1);
                    c.basis_d2(u, k, d2);
                    c.basis_table(u, k, 3, T);
                    double sum = 0;
                    for (int i = 0; i <= p; i++) {
                        sum += b[i];
                        EXPECT_GE(b[i], -1e-15);
                        EXPECT_NEAR(d1[i], (hi[i] - lo[i]) / (2 * h), 1e-6);
                        // The tolerance is much wider than for the first derivative, because
                        // dividing by h * h = 1e-10 magnifies rounding.
                        EXPECT_NEAR(d2[i], (hi[i] - 2 * b[i] + lo[i]) / (h * h), 2e-3);
                        // basis_table holds the derivative order in its second index and must
                        // match the separate routines exactly. Orders above the degree are zero.
                        EXPECT_EQ(T[i][0], b[i]);
                        EXPECT_EQ(T[i][1], d1[i]);
                        EXPECT_EQ(T[i][2], d2[i]);
                        if (p < 3) {
                            EXPECT_EQ(T[i][3], 0);
                        }
                    }
                    // The basis functions that act on an interval add up to 1, which is what lets
                    // equal coefficients give a constant.
                    EXPECT_NEAR(sum, 1, 1e-14);
                    if (p == 3) {
                        // There is no separate routine for the third derivative, so it is checked
                        // against differences of the second.
                        double d2lo[4], d2hi[4];
                        c.basis_d2(u - h, k, d2lo);
                        c.basis_d2(u + h, k, d2hi);
                        for (int i = 0; i <= 3; i++)
                            EXPECT_NEAR(T[i][3], (d2hi[i] - d2lo[i]) / (2 * h), 1e-5);
                    }
                }
        }
}

// The coordinate is passed by reference and comes back clamped to the knots. A flag is raised only
// beyond half the end interval, so 9 is clamped silently and 9.1 is flagged.
TEST_F(SplineCurve, IntervalSearchClampsAndFlags) {
    DVector x;
    fill(x, {0, 1, 3, 7});
    NurbCurve c;
    c.set_knots(x, 3, 0);
    struct Case {
        double c, clamped;
        int k, flag;
    };
    const Case cases[] = {{0.5, 0.5, 1, 0}, {2, 2, 2, 0},    {6.9, 6.9, 3, 0}, {0, 0, 1, 0},
                          {7, 7, 3, 0},     {-0.5, 0, 1, 0}, {-0.6, 0, 1, 1},  {9, 7, 3, 0},
                          {9.1, 7, 3, 1},   {4, 4, 3, 0}};
    for (const Case& e : cases) {
        double u = e.c;
        // Starts at a value no search returns, to prove that the flag is written even when it is
        // 0.
        int own = -1;
        EXPECT_EQ(c.find_interval(u, &own), e.k) << e.c;
        EXPECT_EQ(u, e.clamped);
        EXPECT_EQ(own, e.flag) << e.c;
        // The member follows the latest search: after the flagged -0.6 the next case, 9, sets it
        // back to 0.
        EXPECT_EQ(c.range_flag.load(), e.flag);
        if (e.flag) {
            EXPECT_EQ(c.outside.load(), e.c);
        }
    }
}

TEST_F(SplineTable, AgreesWithNaturalSpline) {
    std::vector<Reference> refs = read_splines();
    ASSERT_EQ(refs.size(), 5u);
    for (const Reference& r : refs) {
        SCOPED_TRACE("n = " + std::to_string(r.x.size()));
        DVector x, y, out;
        fill(x, r.x);
        fill(y, r.y);
        NurbTable t;
        NurbTable::fit(t, x, y, 3, 0);
        EXPECT_EQ(t.coefficients.rows, x.length() + 2);
        EXPECT_EQ(t.coefficients.cols, 1);
        // Tolerances grow with the size of the data and with the derivative order, by factors of
        // 1, 11 and 21.
        double scale = 0;
        for (double v : r.y)
            scale = std::max(scale, std::fabs(v));
        for (const auto& p : r.points)
            for (int order = 0; order <= 2; order++) {
                t.evaluate(out, p[0], order);
                EXPECT_NEAR(out[1], p[1 + order], 1e-11 * scale * (1 + order * 10))
                    << "order " << order << " at " << p[0];
            }
    }
}

TEST_F(SplineTable, TwoPointsAndColumns) {
    // Two points: the straight line.
    DVector x, y, out;
    fill(x, {1, 3});
    fill(y, {2, -4});
    NurbTable t;
    NurbTable::fit(t, x, y, 3, 0);
    for (double u : {1.0, 1.5, 2.2, 3.0}) {
        t.evaluate(out, u, 0);
        // The slope is (-4 - 2) / (3 - 1) = -3, so the line is 2 - 3 * (u - 1).
        EXPECT_NEAR(out[1], 2 - 3 * (u - 1), 1e-14);
        t.evaluate(out, u, 1);
        EXPECT_NEAR(out[1], -3, 1e-14);
        t.evaluate(out, u, 2);
        EXPECT_NEAR(out[1], 0, 1e-13);
    }
    // Several data columns are fitted at once, each on its own.
    std::vector<Reference> refs = read_splines();
    const Reference& r = refs[3];
    const int n = (int)r.x.size();
    DMatrix data(n, 2), c;
    for (int i = 1; i <= n; i++) {
        data(i, 1) = r.y[i - 1];
        // A natural spline depends linearly on its data and reproduces constants, so the second
        // column must evaluate to -2 times the first plus 1.
        data(i, 2) = -2 * r.y[i - 1] + 1;
    }
    NurbCurve curve;
    DVector xs;
    fill(xs, r.x);
    NurbCurve::fit(curve, c, xs, data, 3, 0);
    for (const auto& p : r.points) {
        curve.evaluate(out, p[0], c, 0);
        ASSERT_EQ(out.length(), 2);
        EXPECT_NEAR(out[1], p[1], 1e-10);
        EXPECT_NEAR(out[2], -2 * p[1] + 1, 1e-10);
    }
}

TEST(SplineTableErrors, Reported) { // NaN data: no traps
    DVector x, y, out;
    fill(x, {0, 1, 2});
    fill(y, {1, 2, 0});
    NurbTable t;
    NurbTable::fit(t, x, y, 3, 0);
    try {
        t.evaluate(out, 0.5, 3);
        // Reached only when evaluate does not throw; it fails the test and leaves the function.
        FAIL() << "<no exception>";
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_STREQ(e.message, "Derivative order not supported");
    }
    DVector bad;
    // Coordinates have to rise strictly, so a repeated one is refused.
    fill(bad, {0, 1, 1});
    EXPECT_EQ(error_message([&] { NurbTable::fit(t, bad, y, 3, 0); }),
              "NurbCurve::fit: coordinate 3 (1) not above coordinate 2 (1)");
    // y still has three rows here, so the message also shows that the number of points is checked
    // before the data size.
    fill(bad, {0});
    EXPECT_EQ(error_message([&] { NurbTable::fit(t, bad, y, 3, 0); }),
              "NurbCurve::fit: 1 points (at least 2)");
    // Degree 2 has knots and basis functions but no fit.
    EXPECT_EQ(error_message([&] { NurbTable::fit(t, x, y, 2, 0); }), "Unimplemented Nurb Degree");
    // A fit that yields no number is reported instead of kept.
    fill(y, {1, NAN, 0});
    EXPECT_NE(
        error_message([&] { NurbTable::fit(t, x, y, 3, 0); }).find("NurbCurve::fit: coefficient"),
        std::string::npos);
    fill(y, {1, 2});
    EXPECT_EQ(error_message([&] { NurbTable::fit(t, x, y, 3, 0); }),
              "NurbCurve::fit: 2x1 data for 3 coordinates");
    // Too few coefficient rows for the interval: 3 points need rows k .. k + 3.
    fill(y, {1, 2, 0});
    // Refits after the failures above, because the cases below use this table's knots.
    NurbTable::fit(t, x, y, 3, 0);
    struct Rows {
        int rows;
        double c;
        const char* error;
    } rows[] = {
        {4, 0.5, nullptr}, // interval 1 reads rows 1..4
        {4, 1.5, "NurbCurve::evaluate: 4 coefficient rows for interval 2 of degree 3"},
        {5, 1.5, nullptr},
        {3, 0.5, "NurbCurve::evaluate: 3 coefficient rows for interval 1 of degree 3"},
    };
    // The check depends on the interval that is hit: four rows are enough at 0.5, but 1.5 lies in
    // interval 2 and needs row 5. Coefficients of 1 make the numbers irrelevant, leaving just the
    // message to compare.
    for (const Rows& r : rows) {
        DMatrix c(r.rows, 1);
        c.fill(1);
        const std::string got = error_message([&] { t.curve.evaluate(out, r.c, c, 0); });
        EXPECT_EQ(got, r.error ? r.error : "<no exception>") << r.rows << " rows at " << r.c;
    }
}

} // namespace
