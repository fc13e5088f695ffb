/*
 * Checks DLinearTable, a piecewise linear table over one to three axes, against fixture data and
 * hand-worked numbers. A table is filled by setup, either from literals or from the text fixture
 * that read_fixture parses, and is then queried for values, derivatives, curvature and spacing.
 * The table carries state between calls: a search hint per lookup, range flags that stay set, and
 * the last coordinate found outside. Several tests therefore depend on the order of their calls
 * and make an evaluate just to place the hint. The last test runs the same lookups from a thread
 * pool and compares them bit for bit with a serial run.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tables/DLinearTable.h"
#include "support/LogCapture.h"
#include "support/FPTraps.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "support/TableTestData.h"
#include "support/TestUtil.h"
#include "support/WxTestEnv.h"

namespace {

// Run with the floating-point traps of engine threads.
class LinearTable : public TrappedTest {};

// Sets up a table from axes and values (x index fastest).
void setup(DLinearTable& t, const std::vector<std::vector<double>>& axes,
           const std::vector<double>& v) {
    // The number of axes decides which of values1, values2 and values3 is filled. The table's
    // containers count from 1 and the vectors from 0, hence the subtractions in the copies below.
    // Nothing here checks the length of v, so it must hold the product of the axis lengths.
    int d = (int)axes.size();
    t.dimensionality = d;
    fill(t.x_axis, axes[0]);
    int nx = (int)axes[0].size();
    if (d == 1) fill(t.values1, v);
    if (d >= 2) fill(t.y_axis, axes[1]);
    int ny = d >= 2 ? (int)axes[1].size() : 1;
    if (d == 2) {
        t.values2.resize_all(ny, nx);
        for (int j = 1; j <= ny; j++)
            for (int i = 1; i <= nx; i++)
                t.values2[j][i] = v[(j - 1) * nx + i - 1];
    }
    if (d == 3) {
        fill(t.z_axis, axes[2]);
        int nz = (int)axes[2].size();
        // This makes the layers only; a layer gets its ny rows of nx values inside the loop,
        // before anything is written to it. For nx = 3 and ny = 2, the entry k = 2, j = 1, i = 3
        // comes from v[(1 * 2 + 0) * 3 + 2] = v[8].
        t.values3.Resize(nz, 0);
        for (int k = 1; k <= nz; k++) {
            t.values3[k].resize_all(ny, nx);
            for (int j = 1; j <= ny; j++)
                for (int i = 1; i <= nx; i++)
                    t.values3[k][j][i] = v[((k - 1) * ny + j - 1) * nx + i - 1];
        }
    }
}

// One fixture line: three coordinates, the value there and the derivatives along the three axes.
// The reader takes seven numbers whatever the dimension, so lines for smaller tables need fillers.
struct FixturePoint {
    double p[3], value, d[3];
};
struct FixtureTable {
    std::vector<std::vector<double>> axes;
    std::vector<double> values;
    std::vector<FixturePoint> points;
};

// Parses blocks made of a "table" line with the dimension and axis lengths, one line per axis, one
// line of values, a point count and that many point lines. A file that cannot be opened gives an
// empty list, which the caller has to notice.
std::vector<FixtureTable> read_fixture() {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/linear_tables.txt");
    std::vector<FixtureTable> tables;
    std::string line;
    while (std::getline(in, line)) {
        // Lines between blocks are skipped, so the fixture may hold remarks there, but not inside
        // a block, where lines are taken by position.
        if (line.rfind("table", 0) != 0) continue;
        std::vector<double> head = numbers(line.substr(5));
        FixtureTable t;
        int d = (int)head[0];
        size_t count = 1;
        for (int a = 0; a < d; a++) {
            std::getline(in, line);
            t.axes.push_back(numbers(line));
            count *= (size_t)head[a + 1];
        }
        std::getline(in, line);
        t.values = numbers(line);
        // EXPECT rather than ASSERT, because the fatal form needs a function that returns void.
        EXPECT_EQ(t.values.size(), count);
        std::getline(in, line);
        // The count follows a word of six characters, which is stepped over.
        int np = std::atoi(line.c_str() + 6);
        for (int k = 0; k < np; k++) {
            std::getline(in, line);
            std::vector<double> r = numbers(line);
            FixturePoint p{{r[0], r[1], r[2]}, r[3], {r[4], r[5], r[6]}};
            t.points.push_back(p);
        }
        tables.push_back(std::move(t));
    }
    return tables;
}

TEST_F(LinearTable, AgreesWithMultilinearReference) {
    LogCapture log; // outside points are logged
    std::vector<FixtureTable> tables = read_fixture();
    // Catches a fixture that is absent or cut short, which would otherwise let the loop pass
    // without testing anything.
    ASSERT_EQ(tables.size(), 6u);
    for (size_t n = 0; n < tables.size(); n++) {
        const FixtureTable& f = tables[n];
        DLinearTable t;
        setup(t, f.axes, f.values);
        int d = (int)f.axes.size();
        for (const FixturePoint& p : f.points) {
            SCOPED_TRACE("table " + std::to_string(n) + " at " + std::to_string(p.p[0]) + "," +
                         std::to_string(p.p[1]) + "," + std::to_string(p.p[2]));
            // Three coordinates are passed for any dimension; those beyond the table's own axes
            // come from the fixture's fillers.
            EXPECT_NEAR(t.evaluate(p.p[0], p.p[1], p.p[2]), p.value, 1e-12);
            for (int a = 1; a <= d; a++)
                EXPECT_NEAR(t.derivative(p.p[0], p.p[1], p.p[2], a), p.d[a - 1],
                            1e-10 * (1 + std::fabs(p.d[a - 1])));
        }
    }
}

// Calls locate directly to pin down the bracket and the flag, then checks what evaluate and
// derivative make of them. On this axis the inner intervals are 1 to 3, while 0 means below the
// first point and 4 above the last.
TEST_F(LinearTable, SearchAtEndsAndBeyond) {
    DLinearTable t;
    setup(t, {{0, 1, 3, 7}}, {5, 6, 8, 2});
    LogCapture log;
    bool out;
    const DVector& q = t.x_axis;
    struct Case {
        double c;
        int hint, bracket;
        bool out;
    };
    // A coordinate may pass an end by half the end interval before it is flagged: 0.5 below 0 and
    // 4 / 2 = 2 above 7. So -0.5 and 9 lie outside without a flag, and -0.6 and 9.01 raise it. The
    // point 3 belongs to two intervals, and the hint decides which one is returned. Hints of 0 and
    // 9 name no interval and must still lead to the right one.
    const Case cases[] = {
        {0, 3, 1, false},
        {7, 1, 3, false},
        {-0.5, 2, 0, false},
        {-0.6, 2, 0, true},
        {9, 1, 4, false},
        {9.01, 1, 4, true},
        {3, 1, 2, false},
        {3, 3, 3, false},
        {3, 2, 2, false},
        {2, 0, 2, false},
        {2, 9, 2, false},
        // Above the top with the hint already at the last interval, or past it.
        {9, 3, 4, false},
        {9.01, 3, 4, true},
        {9.01, 9, 4, true},
        {7, 3, 3, false},
        {-0.6, 3, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DLinearTable::locate(c.c, q, c.hint, out), c.bracket)
            << c.c << " from " << c.hint;
        EXPECT_EQ(out, c.out) << c.c;
    }
    std::string text = log.text();
    EXPECT_NE(text.find("DLinearTable FAILED: Reference=-0.6 Bottom=0 gap=0.6 buffer=0.5"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("DLinearTable FAILED: Reference=9.01 Top=7 buffer=2"), std::string::npos);
    // A coordinate within the buffer must not be logged either.
    EXPECT_EQ(text.find("Reference=-0.5"), std::string::npos);

    // Clamped values; the flag and coordinate stay once set.
    EXPECT_EQ(t.evaluate(-0.4, 0, 0), 5);
    EXPECT_EQ(t.range(), 0);
    EXPECT_EQ(t.evaluate(-3, 0, 0), 5);
    EXPECT_EQ(t.range(), DLinearTable::range_x);
    EXPECT_EQ(t.outside_coordinate(1), -3);
    // A lookup inside the axis clears neither the flag nor the stored coordinate, so range() tells
    // whether there was an outside lookup at some time, not whether the latest one was outside.
    EXPECT_EQ(t.evaluate(2, 0, 0), 7);
    EXPECT_EQ(t.range(), DLinearTable::range_x);
    EXPECT_EQ(t.evaluate(20, 0, 0), 2);
    EXPECT_EQ(t.outside_coordinate(1), 20);
    EXPECT_EQ(t.derivative(20, 0, 0, 1), 0);

    // Right after a lookup above the top the search starts from the hint left past
    // the last interval: points at and near the top, and inside, read the axis only.
    for (double next : {7.0, 9.0, 6.0, 2.0}) {
        DLinearTable u;
        setup(u, {{0, 1, 3, 7}}, {5, 6, 8, 2});
        EXPECT_EQ(u.evaluate(20, 0, 0), 2);
        // Inside interval 3 the value at 6 is 8 - 1.5 * 3 = 3.5, and inside interval 2 the value
        // at 2 is 6 + 1 = 7. From 7 upwards the last value, 2, is held.
        const double expected = next >= 7 ? 2 : next == 6 ? 3.5 : 7;
        EXPECT_EQ(u.evaluate(next, 0, 0), expected) << next;
        EXPECT_EQ(u.evaluate(20, 0, 0), 2);
        // The point 7 still counts as part of the last interval and has its slope, (2 - 8) / 4 =
        // -1.5. At 9 the slope is 0 although no range flag is raised there.
        EXPECT_EQ(u.derivative(next, 0, 0, 1), next > 7 ? 0 : next >= 6 ? -1.5 : 1) << next;
    }

    // A table whose hint sits at the last interval: above the top is still flagged.
    for (auto [above, flagged] : {std::pair{9.0, false}, {9.01, true}, {50.0, true}}) {
        // A new table for each case, since a flag left by an earlier one would hide a missing one.
        DLinearTable u;
        setup(u, {{0, 1, 3, 7}}, {5, 6, 8, 2});
        EXPECT_EQ(u.evaluate(6, 0, 0), 3.5); // interval 3, the last
        EXPECT_EQ(u.evaluate(above, 0, 0), 2);
        EXPECT_EQ(u.range(), flagged ? DLinearTable::range_x : 0) << above;
        if (flagged) {
            EXPECT_EQ(u.outside_coordinate(1), above);
        }
    }
}

// The data is constant, so clamping cannot change the value and only the flags and stored
// coordinates are under test. The second lookup has y inside, yet range_y and its coordinate 5
// must survive while range_z is added.
TEST_F(LinearTable, RangeFlagsPerAxis) {
    LogCapture log;
    DLinearTable t;
    setup(t, {{0, 1, 2}, {0, 1}, {0, 2}}, std::vector<double>(12, 1.5));
    EXPECT_EQ(t.evaluate(1, 5, 1), 1.5);
    EXPECT_EQ(t.range(), DLinearTable::range_y);
    EXPECT_EQ(t.evaluate(1, 0.5, -4), 1.5);
    EXPECT_EQ(t.range(), DLinearTable::range_y | DLinearTable::range_z);
    EXPECT_EQ(t.outside_coordinate(2), 5);
    EXPECT_EQ(t.outside_coordinate(3), -4);
}

// The slope jumps at a grid point, so the answer there depends on the interval the search starts
// from. The evaluate before each check is what sets that hint; removing or reordering these calls
// changes the expected slopes.
TEST_F(LinearTable, OneSidedDerivativeAtGridPoint) {
    DLinearTable t;
    setup(t, {{0, 1, 3, 7}}, {5, 6, 8, 2});
    // Coming from below, x = 3 lies in interval 2 (slope 1); from above in interval 3.
    t.evaluate(1.5, 0, 0);
    EXPECT_DOUBLE_EQ(t.derivative(3, 0, 0, 1), 1);
    t.evaluate(6, 0, 0);
    EXPECT_DOUBLE_EQ(t.derivative(3, 0, 0, 1), -1.5);
    // Values are continuous there whatever the side.
    t.evaluate(1.5, 0, 0);
    EXPECT_DOUBLE_EQ(t.evaluate(3, 0, 0), 8);
    t.evaluate(6, 0, 0);
    EXPECT_DOUBLE_EQ(t.evaluate(3, 0, 0), 8);
}

// Curvature at an inner node is twice the second divided difference of its neighbours, which is
// exact for quadratics on uneven spacing. The term -x * y adds nothing to either pure second
// derivative, so 2 and 6 are expected.
TEST_F(LinearTable, Curvature) {
    LogCapture log;
    // A quadratic on an uneven grid has node curvature 2 everywhere.
    std::vector<double> xs = {-1, -0.5, 0.2, 1, 2.5, 3}, ys = {0, 0.5, 1.5, 2, 4};
    std::vector<double> v1, v2;
    for (double x : xs)
        v1.push_back(x * x);
    for (double y : ys)
        for (double x : xs)
            v2.push_back(x * x + 3 * y * y - x * y);
    DLinearTable t1, t2;
    setup(t1, {xs}, v1);
    setup(t2, {xs, ys}, v2);
    t2.four_triangle = 1; // second derivatives stay bilinear
    for (double x : {-0.9, 0.1, 0.7, 2.9})
        for (double y : {0.1, 1.0, 3.9}) {
            EXPECT_NEAR(t1.curvature(x, 0, 0, 1), 2, 1e-12);
            EXPECT_NEAR(t2.curvature(x, y, 0, 1), 2, 1e-12);
            EXPECT_NEAR(t2.curvature(x, y, 0, 2), 6, 1e-12);
        }
    EXPECT_EQ(t1.curvature(-2, 0, 0, 1), 0);
    EXPECT_EQ(t2.curvature(1, 7, 0, 2), 0);

    // Cubic data: constant over the end intervals, linear between node curvatures inside.
    DLinearTable c;
    // For cubic data the node curvature is twice the sum of the three coordinates involved: 2 * (0
    // + 1 + 3) = 8 at q[1], 16 at q[2] and 26 at q[3].
    std::vector<double> q = {0, 1, 3, 4, 6}, v;
    for (double x : q)
        v.push_back(x * x * x);
    setup(c, {q}, v);
    // Valid for k from 1 to 3 only, because it reads a neighbour on both sides.
    auto node = [&](int k) {
        return ((v[k + 1] - v[k]) / (q[k + 1] - q[k]) - (v[k] - v[k - 1]) / (q[k] - q[k - 1])) * 2 /
               (q[k + 1] - q[k - 1]);
    };
    EXPECT_DOUBLE_EQ(c.curvature(0.1, 0, 0, 1), node(1));
    EXPECT_DOUBLE_EQ(c.curvature(0.9, 0, 0, 1), node(1));
    EXPECT_DOUBLE_EQ(c.curvature(4.2, 0, 0, 1), node(3));
    EXPECT_DOUBLE_EQ(c.curvature(5.9, 0, 0, 1), node(3));
    // The point 1.5 is a quarter of the way from 1 to 3, so the result is 8 * 0.75 + 16 * 0.25 =
    // 10.
    EXPECT_DOUBLE_EQ(c.curvature(1.5, 0, 0, 1), node(1) * 0.75 + node(2) * 0.25);

    // Two points: no curvature.
    DLinearTable s;
    setup(s, {{0, 1}}, {0, 1});
    EXPECT_EQ(s.curvature(0.5, 0, 0, 1), 0);
}

// With this scheme a cell is split by both diagonals into four triangles that meet at its centre.
// The test checks the centre, a corner, continuity across the diagonals and the slopes within the
// triangles, for all four cells.
TEST_F(LinearTable, FourTriangleScheme) {
    DLinearTable t;
    // Cell corners A = (1,1), B = (2,1), C = (2,2), D = (1,2) of a 3 x 3 grid.
    std::vector<double> xs = {0, 2, 3}, ys = {1, 1.5, 4};
    std::vector<double> v = {1, 4, -2, 3, 0.5, 7, 9, 2, 6};
    setup(t, {xs, ys}, v);
    t.four_triangle = 1;
    auto at = [&](int i, int j) { return v[(j - 1) * 3 + i - 1]; };
    for (int j = 1; j <= 2; j++)
        for (int i = 1; i <= 2; i++) {
            double cx = (xs[i - 1] + xs[i]) / 2, cy = (ys[j - 1] + ys[j]) / 2;
            // In the first cell the corners are 1, 4, 0.5 and 3, which gives 8.5 / 4 = 2.125 at
            // (1, 1.25).
            double mean = (at(i, j) + at(i + 1, j) + at(i + 1, j + 1) + at(i, j + 1)) / 4;
            EXPECT_NEAR(t.evaluate(cx, cy, 0), mean, 1e-14);
            // Corners are the data; the diagonals are shared by neighbouring triangles.
            EXPECT_NEAR(t.evaluate(xs[i - 1], ys[j - 1], 0), at(i, j), 1e-14);
            double hx = xs[i] - xs[i - 1], hy = ys[j] - ys[j - 1];
            for (double u : {0.1, 0.3, 0.8}) {
                double e = 1e-9;
                // y1 lies on the rising diagonal and y2 on the falling one. Values a tiny step
                // above and below must agree, or the triangles would not join.
                double x = xs[i - 1] + u * hx, y1 = ys[j - 1] + u * hy, y2 = ys[j] - u * hy;
                EXPECT_NEAR(t.evaluate(x, y1 + e * hy, 0), t.evaluate(x, y1 - e * hy, 0), 1e-7);
                EXPECT_NEAR(t.evaluate(x, y2 + e * hy, 0), t.evaluate(x, y2 - e * hy, 0), 1e-7);
            }
            // Derivatives inside each triangle agree with differences of values.
            const double pts[4][2] = {{0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}, {0.2, 0.5}};
            // One point for the bottom, right, top and left triangle. The step h is small enough
            // that both samples stay in the same triangle, where the slope does not jump.
            for (const auto& p : pts) {
                double x = xs[i - 1] + p[0] * hx, y = ys[j - 1] + p[1] * hy, h = 1e-6;
                double dx = (t.evaluate(x + h, y, 0) - t.evaluate(x - h, y, 0)) / (2 * h);
                double dy = (t.evaluate(x, y + h, 0) - t.evaluate(x, y - h, 0)) / (2 * h);
                EXPECT_NEAR(t.derivative(x, y, 0, 1), dx, 1e-6);
                EXPECT_NEAR(t.derivative(x, y, 0, 2), dy, 1e-6);
            }
        }
    // Off the grid in x: linear in y at the edge column, no derivatives.
    LogCapture log;
    // x is clamped to 3, and y is halfway between the first two rows: (-2 + 7) / 2 = 2.5.
    EXPECT_NEAR(t.evaluate(5, 1.25, 0), (at(3, 1) + at(3, 2)) / 2, 1e-14);
    EXPECT_EQ(t.derivative(5, 1.25, 0, 2), 0);
    // Off the grid in y: the edge row.
    EXPECT_NEAR(t.evaluate(2.5, 9, 0), (at(2, 3) + at(3, 3)) / 2, 1e-14);
    // Being outside in y leaves the slope along x intact, (6 - 2) / 1 = 4, whereas the check above
    // with x outside expects a zero slope even along y.
    EXPECT_NEAR(t.derivative(2.5, 9, 0, 1), at(3, 3) - at(2, 3), 1e-14);
    EXPECT_EQ(t.derivative(2.5, 9, 0, 2), 0);
}

// spacing() takes no coordinate and reports on the last evaluate, so an evaluate has to come
// first.
TEST_F(LinearTable, Spacing) {
    DLinearTable t;
    setup(t, {{0, 1, 3, 7}}, {0, 0, 0, 0});
    struct Case {
        double x, spacing;
    };
    // The interval widths 1, 2 and 4 are taken to apply at the midpoints 0.5, 2 and 5 and are
    // interpolated between them. At 0.75 that gives 1 + 0.25 / 1.5 * (2 - 1), and before 0.5 or
    // after 5 the end width is held.
    const Case cases[] = {{0.2, 1},
                          {0.75, 1 + 0.25 / 1.5},
                          {2.5, 2 + 0.5 * 2 / 3},
                          {1.5, 1 + 1 * 1 / 1.5},
                          {5.5, 4},
                          {-3, 1},
                          {9, 4}};
    LogCapture log;
    for (const Case& c : cases) {
        t.evaluate(c.x, 0, 0);
        EXPECT_DOUBLE_EQ(t.spacing(), c.spacing) << c.x;
    }
    DLinearTable t2;
    setup(t2, {{0, 1, 3, 7}, {0, 2}}, std::vector<double>(8, 0));
    t2.evaluate(5.5, 1, 0);
    // With two axes the result is the mean of the spacings along them, here 4 and 2.
    EXPECT_DOUBLE_EQ(t2.spacing(), (4 + 2) / 2.0);
    // A table that was not set up answers 0 without an error, unlike one that claims an axis but
    // holds no points, which Errors expects to throw.
    DLinearTable empty;
    EXPECT_EQ(empty.spacing(), 0);
    EXPECT_EQ(empty.evaluate(1, 2, 3), 0);
}

TEST_F(LinearTable, Errors) {
    DLinearTable t;
    setup(t, {{0, 1}, {0, 1}}, {1, 2, 3, 4});
    LogCapture log;
    // The messages are compared by prefix: rfind with position 0 returns 0 only if the text starts
    // with the phrase.
    EXPECT_EQ(error_message([&] { t.derivative(0.5, 0.5, 0, 3); }).rfind("WRONG DERIVATIVE", 0),
              0u);
    EXPECT_EQ(error_message([&] { t.curvature(0.5, 0.5, 0, 3); }).rfind("WRONG DERIVATIVE", 0), 0u);
    t.dimensionality = 4;
    EXPECT_EQ(error_message([&] { t.evaluate(0.5, 0.5, 0); }), "Illegal Dimensionality (4)");
    EXPECT_EQ(error_message([&] { t.derivative(0.5, 0.5, 0, 1); }), "Illegal Dimensionality (4)");
    DLinearTable t3;
    setup(t3, {{0, 1}, {0, 1}, {0, 1}}, std::vector<double>(8, 1));
    EXPECT_EQ(error_message([&] { t3.curvature(0.5, 0.5, 0.5, 1); }),
              "3D Table Curvature not implemented");
    // Axis 4 must be reported as a wrong axis even though curvature in three dimensions is not
    // implemented, so the axis is checked first.
    EXPECT_EQ(error_message([&] { t3.curvature(0.5, 0.5, 0.5, 4); }).rfind("WRONG DERIVATIVE", 0),
              0u);
    // A short row is refused instead of read beyond its end.
    t3.values3[2][1].resize(1, -1);
    EXPECT_EQ(error_message([&] { t3.evaluate(0.5, 0.5, 0.7); }),
              "DLinearTable: row 1 holds 1 values for 2 x points");
    DLinearTable none;
    none.dimensionality = 1;
    EXPECT_NE(error_message([&] { none.evaluate(1, 0, 0); }).find("axis 1 has 0 points"),
              std::string::npos);
}

// Several workers evaluate one table at once; each must see the serial values.
struct Shared {
    // Plain pointers: the caller owns the table, the points and the results, and must keep them
    // alive until the run ends.
    DLinearTable* table;
    std::vector<std::array<double, 3>>* points;
    std::vector<std::vector<double>>* results;
};

// Work function for the pool, handling the 1-based items first to last inclusive. An item writes
// to its own result vector, so workers share nothing but the table and the points, and the results
// must already be sized.
int evaluate_all(void* data, int first, int last, int, int) {
    auto* s = static_cast<Shared*>(data);
    const auto& pts = *s->points;
    size_t n = pts.size();
    for (int item = first; item <= last; item++) {
        std::vector<double>& r = (*s->results)[item - 1];
        r.assign(n * 3, 0);
        for (size_t m = 0; m < n; m++) {
            size_t p = (m * 7 + (size_t)item * 13) % n; // each item in its own order (7 prime to n)
            const auto& q = pts[p];
            // Results are stored by point and not by visiting order, so that runs with different
            // orders can be compared directly.
            r[p * 3] = s->table->evaluate(q[0], q[1], q[2]);
            r[p * 3 + 1] = s->table->derivative(q[0], q[1], q[2], 1);
            r[p * 3 + 2] = s->table->derivative(q[0], q[1], q[2], 3);
        }
    }
    return 0;
}

// The comparison is exact. A derivative at an inner grid point depends on the interval the search
// starts from, as OneSidedDerivativeAtGridPoint shows, so the points used here must give the same
// interval from any hint.
TEST_F(LinearTable, ConcurrentReadsMatchSerial) {
    LogCapture log;
    std::vector<FixtureTable> tables = read_fixture();
    const FixtureTable& f = tables[4]; // three dimensions
    DLinearTable t;
    setup(t, f.axes, f.values);
    std::vector<std::array<double, 3>> pts;
    // Small shifts in x turn the fixture's points into twenty times as many lookups.
    for (int rep = 0; rep < 20; rep++)
        for (const FixturePoint& p : f.points)
            pts.push_back({p.p[0] + rep * 1e-3, p.p[1], p.p[2]});
    std::vector<std::vector<double>> serial(1);
    Shared one{&t, &pts, &serial};
    evaluate_all(&one, 1, 1, 0, 0);
    for (size_t p = 0; p < pts.size(); p++) // order of evaluation does not matter
        ASSERT_EQ(serial[0][p * 3], t.evaluate(pts[p][0], pts[p][1], pts[p][2]));

    ServiceThreadVector pool(4, nullptr, nullptr);
    const int items = 16;
    std::vector<std::vector<double>> results(items);
    Shared all{&t, &pts, &results};
    pool.parallel_service(evaluate_all, &all, items, "tables");
    for (int i = 0; i < items; i++)
        EXPECT_EQ(results[i], serial[0]) << "item " << i + 1;
    // The flags raised during the runs must all have been kept; this needs fixture points outside
    // on each of the three axes.
    EXPECT_EQ(t.range(), DLinearTable::range_x | DLinearTable::range_y | DLinearTable::range_z);
}

} // namespace
