/*
 * Tests the two-dimensional spline table, from fitting through evaluation, derivatives, range
 * flags and errors to concurrent use. Most tests draw random axes and data from a generator with a
 * fixed seed, build a table, and compare it with something known independently: the data itself,
 * products of one-dimensional splines, bilinear functions, the linear table or the equations of
 * the fit. Coefficients are passed to evaluation explicitly, which lets the error test hand in
 * arrays of the wrong size. The final test repeats serial lookups on a thread pool and expects
 * identical numbers and flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tables/DLinearTable.h"
#include "support/LogCapture.h"
#include "tables/NurbTable.h"
#include "tables/NurbTable2.h"
#include "support/FPTraps.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "support/TableTestData.h"
#include "support/TestUtil.h"
#include "support/WxTestEnv.h"

namespace {

// Run with the floating-point traps of engine threads.
class SplineTable2 : public TrappedTest {};
class SplineTables : public TrappedTest {};

// Returns n rising coordinates from -1 with uneven gaps of 0.3 to 1.5. The generator is taken by
// reference, so successive calls give different axes, and adding a call changes the numbers that
// follow.
std::vector<double> axis(std::mt19937_64& rng, int n) {
    std::uniform_real_distribution<double> gap(0.3, 1.5);
    std::vector<double> q{-1};
    for (int i = 1; i < n; i++)
        q.push_back(q.back() + gap(rng));
    return q;
}

void grid(DVector2& data, const DVector& x, const DVector& y,
          const std::function<double(double, double)>& f) {
    // Rows run along y and columns along x, so f(x[i], y[j]) is stored at data[j][i]. Random
    // callers ignore the arguments and simply draw one number per node.
    data.resize_all(y.length(), x.length());
    for (int j = 1; j <= y.length(); j++)
        for (int i = 1; i <= x.length(); i++)
            data[j][i] = f(x[i], y[j]);
}

// Evaluates with the table's own coefficients and returns the first, here single, component. own
// receives the range flags of this call alone.
double value(NurbTable2& t, double x, double y, int* own = nullptr) {
    DVector r;
    t.evaluate(r, x, y, t.coefficients, own);
    return r[1];
}

TEST_F(SplineTable2, CubicReproducesDataAtNodes) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    LogCapture log;
    // The sizes include two points along one or both axes, where the natural spline shrinks to a
    // straight line.
    for (auto [nx, ny] : {std::pair{6, 6}, {4, 9}, {11, 3}, {2, 2}, {2, 5}}) {
        SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
        DVector x, y;
        fill(x, axis(rng, nx));
        fill(y, axis(rng, ny));
        DVector2 data;
        grid(data, x, y, [&](double, double) { return normal(rng); });
        NurbTable2 t;
        NurbTable2::build(t, x, y, data, 3, 0);
        // A cubic has two more coefficients than points along each axis; blocks run along x and
        // rows within a block along y.
        EXPECT_EQ(t.coefficients.blocks, nx + 2);
        EXPECT_EQ(t.coefficients.block_rows, ny + 2);
        // The equation system is dropped after the fit, which is why a later test has to build it
        // again to inspect it.
        EXPECT_EQ(t.workspace.n, 0) << "workspace released";
        for (int j = 1; j <= ny; j++)
            for (int i = 1; i <= nx; i++)
                EXPECT_NEAR(value(t, x[i], y[j]), data[j][i], 1e-5);
    }
}

TEST_F(SplineTable2, ProductDataGivesProductOfNaturalSplines) {
    // f(x, y) = g(x) h(y) at the nodes is fitted by S_g(x) S_h(y): every
    // condition of the system holds for the product of the coefficients.
    std::mt19937_64 rng(9);
    std::normal_distribution<double> normal;
    DVector x, y, g, h;
    fill(x, axis(rng, 7));
    fill(y, axis(rng, 5));
    g.resize(7, -1);
    h.resize(5, -1);
    for (int i = 1; i <= 7; i++)
        g[i] = normal(rng);
    for (int j = 1; j <= 5; j++)
        h[j] = normal(rng);
    NurbTable sg, sh;
    // The two factors are fitted on their own with the one-dimensional table, which gives a
    // reference that does not use the two-dimensional solver.
    NurbTable::fit(sg, x, g, 3, 0);
    NurbTable::fit(sh, y, h, 3, 0);
    DVector2 data;
    data.resize_all(5, 7);
    for (int j = 1; j <= 5; j++)
        for (int i = 1; i <= 7; i++)
            data[j][i] = g[i] * h[j];
    NurbTable2 t;
    LogCapture log;
    NurbTable2::build(t, x, y, data, 3, 0);
    DTensor3 d;
    DVector vg, vh;
    std::uniform_real_distribution<double> ux(x[1], x[7]), uy(y[1], y[5]);
    for (int k = 0; k < 50; k++) {
        double px = ux(rng), py = uy(rng);
        // Order 2 yields three blocks. Block dx + 1 holds the derivatives of order dx in x, and
        // the index inside it, counted from 0, is the order in y; block(1)[0] is therefore the
        // plain value.
        t.derivatives(d, px, py, t.coefficients, 2);
        ASSERT_EQ(d.blocks, 3);
        for (int dx = 0; dx <= 2; dx++)
            for (int dy = 0; dy <= 2; dy++) {
                sg.evaluate(vg, px, dx);
                sh.evaluate(vh, py, dy);
                double want = vg[1] * vh[1];
                EXPECT_NEAR(d.block(dx + 1)[dy], want, 1e-4 * (1 + std::fabs(want)))
                    << dx << "," << dy;
            }
        EXPECT_DOUBLE_EQ(d.block(1)[0], value(t, px, py));
    }
    // The order is cut to the degree.
    t.derivatives(d, x[3], y[2], t.coefficients, 7);
    EXPECT_EQ(d.blocks, 4);
    EXPECT_EQ(d.block_rows, 4);
}

TEST_F(SplineTable2, CubicFitReproducesBilinearDataOnSmallGrids) {
    // Natural splines reproduce linear data, so f = a + bx + cy + dxy is fitted exactly
    // everywhere; every grid the table accepts must solve, not only those the
    // iterative solver happens to converge on.
    using Axis = std::vector<double>;
    struct Case {
        Axis x, y;
    };
    // Small and very uneven grids, down to two points each way and with a gap of 0.1 beside gaps
    // up to 7.
    const Case cases[] = {
        {{0, 1, 4}, {0, 3}},       {{0, 1, 2}, {0, 1, 2}},
        {{0, 1}, {0, 1}},          {{0, 1}, {0, 1, 2, 3}},
        {{-2, 5, 5.5}, {1, 2}},    {{0, 1, 4, 9, 16}, {0, 0.1}},
        {{0, 0.5, 3}, {-1, 0, 7}}, {{0, 1, 2, 3, 4, 5, 6}, {0, 10, 11, 30}},
    };
    const std::function<double(double, double)> funcs[] = {
        [](double a, double b) { return a + 2 * b; },
        [](double a, double b) { return a * b; },
        [](double a, double b) { return 3 - a + 0.5 * b - 2 * a * b; },
    };
    std::mt19937_64 rng(17);
    LogCapture log;
    for (const Case& c : cases)
        for (int fi = 0; fi < 3; fi++) {
            SCOPED_TRACE(std::to_string(c.x.size()) + " x " + std::to_string(c.y.size()) + " f" +
                         std::to_string(fi));
            DVector x, y;
            fill(x, c.x);
            fill(y, c.y);
            DVector2 data;
            grid(data, x, y, funcs[fi]);
            NurbTable2 t;
            // Fatal on failure, since the comparisons below would be pointless without a fitted
            // table.
            ASSERT_NO_THROW(NurbTable2::build(t, x, y, data, 3, 0));
            std::uniform_real_distribution<double> ux(c.x.front(), c.x.back()),
                uy(c.y.front(), c.y.back());
            for (int k = 0; k < 20; k++) {
                const double px = ux(rng), py = uy(rng);
                EXPECT_NEAR(value(t, px, py), funcs[fi](px, py), 1e-9) << px << ", " << py;
            }
        }
}

TEST_F(SplineTable2, CubicCoefficientsSolveTheCollocationSystem) {
    // Whatever way the fit solves it, its coefficients must satisfy the system that
    // build_system writes: data at the data rows, zero second derivatives elsewhere.
    std::mt19937_64 rng(23);
    std::normal_distribution<double> normal;
    // Sizes range from 16 unknowns for 2 x 2 to 152 * 152 = 23104 for 150 x 150.
    for (auto [nx, ny] : {std::pair{2, 2}, {3, 2}, {2, 7}, {9, 4}, {60, 45}, {3, 80}, {150, 150}}) {
        SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
        DVector x, y;
        fill(x, axis(rng, nx));
        fill(y, axis(rng, ny));
        DVector2 data;
        grid(data, x, y, [&](double, double) { return normal(rng); });
        NurbTable2 t;
        NurbTable2::build(t, x, y, data, 3, 0);
        const int my = ny + 2, size = (nx + 2) * my;
        ASSERT_EQ(t.coefficients.storage.rows * t.coefficients.storage.cols, size);
        // build has released its own workspace, so the system is written again into a second table
        // that is used for nothing else.
        NurbTable2 s;
        NurbTable2::build_system(s, x, y, 3, 0);
        ASSERT_EQ(s.workspace.n, size);
        double worst = 0;
        for (int I = 1; I <= nx + 2; I++)
            for (int J = 1; J <= my; J++) {
                // Equations are numbered with y running fastest, the same order in which the
                // coefficients lie in storage.
                const int r = (I - 1) * my + J;
                double g = 0;
                // Along x, indices 2 and nx + 1 are the second-derivative conditions at the ends,
                // and likewise along y; if either index is one of these the right side is 0. The
                // others map to nodes: for nx = 3 the indices 1, 3 and 5 stand for points 1, 2 and
                // 3.
                if (I != 2 && I != nx + 1 && J != 2 && J != ny + 1) {
                    const int i = I == 1 ? 1 : I == nx + 2 ? nx : I - 1;
                    const int j = J == 1 ? 1 : J == my ? ny : J - 1;
                    g = data[j][i];
                }
                const LDVector& row = s.workspace.row(r);
                double sum = 0;
                // Rows are sparse: key gives the column counted from 1 while elem counts from 0,
                // hence the subtraction.
                for (int e = 1; e <= row.len; e++)
                    sum += row.val[e] * t.coefficients.storage.elem[row.key[e] - 1];
                worst = std::max(worst, std::fabs(sum - g));
            }
        EXPECT_LT(worst, 1e-9);
    }
}

// With degree 1 the spline surface and the linear table describe the same function, so each checks
// the other.
TEST_F(SplineTable2, DegreeOneIsBilinear) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal;
    DVector x, y;
    fill(x, axis(rng, 5));
    fill(y, axis(rng, 4));
    DVector2 data;
    grid(data, x, y, [&](double, double) { return normal(rng); });
    NurbTable2 t;
    NurbTable2::build(t, x, y, data, 1, 0);
    DLinearTable lin;
    lin.dimensionality = 2;
    lin.x_axis.copy(x);
    lin.y_axis.copy(y);
    lin.values2.copy(data);
    std::uniform_real_distribution<double> ux(x[1], x[5]), uy(y[1], y[4]);
    DTensor3 d;
    for (int k = 0; k < 100; k++) {
        double px = ux(rng), py = uy(rng);
        EXPECT_NEAR(value(t, px, py), lin.evaluate(px, py, 0), 1e-13);
        // Order 3 is asked for but degree 1 allows just 0 and 1, so two blocks come back.
        // block(2)[0] is the slope along x and block(1)[1] the slope along y.
        t.derivatives(d, px, py, t.coefficients, 3);
        EXPECT_EQ(d.blocks, 2);
        EXPECT_NEAR(d.block(2)[0], lin.derivative(px, py, 0, 1), 1e-12);
        EXPECT_NEAR(d.block(1)[1], lin.derivative(px, py, 0, 2), 1e-12);
    }
}

TEST_F(SplineTable2, RangeFlags) {
    DVector x, y;
    fill(x, {0, 1, 2, 4});
    fill(y, {0, 2, 3});
    DVector2 data;
    // Linear data is fitted exactly, so a clamped point has a value that can be worked out by
    // hand.
    grid(data, x, y, [](double a, double b) { return a + 2 * b; });
    NurbTable2 t;
    LogCapture log;
    NurbTable2::build(t, x, y, data, 3, 0);
    int own = -1;
    // Within half the end interval: clamped, no flag.
    EXPECT_NEAR(value(t, -0.4, 3.4, &own), 6, 1e-5);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(t.range_flags.load(), 0);
    // y = 5 is beyond the buffer: it is clamped to 3, giving 1 + 6 = 7, and sets flag 2.
    EXPECT_NEAR(value(t, 1, 5, &own), 7, 1e-5);
    EXPECT_EQ(own, 2);
    EXPECT_EQ(t.range_flags.load(), 2);
    EXPECT_EQ(t.outside_y.load(), 5);
    // Flags stay set; an x outside replaces them by 1.
    value(t, 1, 1, &own);
    // own describes this call and is 0 again, while the table's flags still show the earlier one.
    EXPECT_EQ(own, 0);
    EXPECT_EQ(t.range_flags.load(), 2);
    value(t, 9, 1, &own);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(t.range_flags.load(), 1);
    EXPECT_EQ(t.outside_x.load(), 9);
    // With both outside, x puts 1 in place of the old flags and y adds 2.
    value(t, -9, -9, &own);
    EXPECT_EQ(own, 3);
    EXPECT_EQ(t.range_flags.load(), 3);
}

TEST(SplineTable2Errors, Reported) { // NaN data: no traps
    DVector x, y;
    fill(x, {0, 1, 2});
    fill(y, {0, 1});
    DVector2 data;
    grid(data, x, y, [](double a, double b) { return a * b; });
    NurbTable2 t;
    EXPECT_EQ(error_message([&] { NurbTable2::build(t, x, y, data, 2, 0); }),
              "Unimplemented Nurb Degree");
    DVector2 short_rows;
    // There are enough rows for y, but they are one value short for the three x points.
    short_rows.resize_all(2, 2);
    EXPECT_EQ(error_message([&] { NurbTable2::build(t, x, y, short_rows, 3, 0); }),
              "NurbTable2: data row 1 holds 2 values for 3 x");
    // A failed solve is reported and leaves no coefficients behind.
    LogCapture log;
    // The message names the one-dimensional fit inside the two-dimensional one, so the innermost
    // cause stays visible. It is compared by prefix because the coefficient number is left open.
    data[2][2] = NAN;
    const std::string failed = error_message([&] { NurbTable2::build(t, x, y, data, 3, 0); });
    EXPECT_EQ(failed.rfind("NurbTable2::fit: spline fit of 3x2 points failed: NurbCurve::fit: "
                           "coefficient ",
                           0),
              0u)
        << failed;
    EXPECT_NE(failed.find("nan"), std::string::npos) << failed;
    EXPECT_EQ(t.coefficients.blocks, 0);
    EXPECT_EQ(t.workspace.n, 0);
    // Coefficients too small for the point's intervals: a 3 x 2 cubic table reads
    // blocks kx .. kx + 3 and rows ky .. ky + 3.
    data[2][2] = 1;
    NurbTable2::build(t, x, y, data, 3, 0);
    struct Size {
        int blocks, rows;
        double x, y;
        const char* error;
    } sizes[] = {
        {4, 4, 0.5, 0.5, nullptr},
        {4, 4, 1.5, 0.5, "NurbTable2: 4x4 coefficients for intervals 2, 1"},
        {5, 4, 1.5, 0.5, nullptr},
        {5, 3, 0.5, 0.5, "NurbTable2: 5x3 coefficients for intervals 1, 1"},
    };
    for (const Size& z : sizes) {
        DTensor3 c;
        c.resize(z.blocks, z.rows, 1, 0);
        c.fill(1);
        DVector r;
        DTensor3 d;
        const std::string want = z.error ? z.error : "<no exception>";
        EXPECT_EQ(error_message([&] { t.evaluate(r, z.x, z.y, c); }), want) << z.blocks << z.rows;
        // Derivatives must refuse the same sizes with the same message as evaluation.
        EXPECT_EQ(error_message([&] { t.derivatives(d, z.x, z.y, c, 1); }), want);
    }
}

// Workers evaluate shared spline tables at once; values and each evaluation's
// own range flags must be those of serial evaluation.
struct Shared {
    NurbTable* t1;
    NurbTable2* t2;
    std::vector<std::pair<double, double>>* points;
    std::vector<std::vector<double>>* results;
};

// Fills six numbers per point for each 1-based item from first to last. The scratch results r and
// d are local to the call, so concurrent calls share only the tables and the points.
int evaluate_all(void* data, int first, int last, int, int) {
    auto* s = static_cast<Shared*>(data);
    const auto& pts = *s->points;
    const size_t n = pts.size();
    DVector r;
    DTensor3 d;
    for (int item = first; item <= last; item++) {
        std::vector<double>& out = (*s->results)[item - 1];
        out.assign(n * 6, 0);
        for (size_t m = 0; m < n; m++) {
            size_t p = (m * 7 + (size_t)item * 11) % n; // 7 is prime to n
            auto [x, y] = pts[p];
            // The flags come through local variables, because the flags kept in a shared table can
            // be changed by another worker before they are read.
            int own1 = 0, own2 = 0;
            s->t1->evaluate(r, x, 0, &own1);
            out[p * 6] = r[1];
            s->t1->evaluate(r, x, 2, nullptr);
            out[p * 6 + 1] = r[1];
            s->t2->evaluate(r, x, y, s->t2->coefficients, &own2);
            out[p * 6 + 2] = r[1];
            s->t2->derivatives(d, x, y, s->t2->coefficients, 1);
            // The mixed derivative, first order in both x and y.
            out[p * 6 + 3] = d.block(2)[1];
            // Stored as numbers beside the values, so that one vector comparison covers them too.
            out[p * 6 + 4] = own1;
            out[p * 6 + 5] = own2;
        }
    }
    return 0;
}

TEST_F(SplineTables, ConcurrentReadsMatchSerial) {
    std::mt19937_64 rng(21);
    std::normal_distribution<double> normal;
    DVector x, y, v;
    fill(x, axis(rng, 12));
    fill(y, axis(rng, 9));
    v.resize(12, -1);
    for (int i = 1; i <= 12; i++)
        v[i] = normal(rng);
    DVector2 data;
    grid(data, x, y, [&](double, double) { return normal(rng); });
    NurbTable t1;
    NurbTable::fit(t1, x, v, 3, 0);
    NurbTable2 t2;
    LogCapture log;
    NurbTable2::build(t2, x, y, data, 3, 0);
    std::vector<std::pair<double, double>> pts;
    // Points reach 3 beyond the ends, while the buffer is at most 1.5 / 2 = 0.75, so many of them
    // are flagged.
    std::uniform_real_distribution<double> ux(x[1] - 3, x[12] + 3), uy(y[1] - 3, y[9] + 3);
    for (int k = 0; k < 400; k++)
        pts.push_back({ux(rng), uy(rng)});
    std::vector<std::vector<double>> serial(1);
    Shared one{&t1, &t2, &pts, &serial};
    // The serial reference comes from the same function, called directly for one item, so both
    // runs do the same work apart from the visiting order.
    evaluate_all(&one, 1, 1, 0, 0);
    int outside = 0;
    for (size_t p = 0; p < pts.size(); p++)
        outside += serial[0][p * 6 + 5] != 0;
    // Makes sure enough points raise a flag for the comparison of flags to mean something.
    EXPECT_GT(outside, 50);

    ServiceThreadVector pool(4, nullptr, nullptr);
    const int items = 16;
    std::vector<std::vector<double>> results(items);
    Shared all{&t1, &t2, &pts, &results};
    pool.parallel_service(evaluate_all, &all, items, "splines");
    for (int i = 0; i < items; i++)
        EXPECT_EQ(results[i], serial[0]) << "item " << i + 1;
}

} // namespace
