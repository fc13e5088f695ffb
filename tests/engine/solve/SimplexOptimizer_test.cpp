// The Nelder-Mead search: its start simplices, the minima of a quadratic and
// of Rosenbrock's valley, and a bounded search stopped by repeated clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "solve/SimplexOptimizer.h"

namespace {

// Drives the optimizer through its ask-and-tell cycle: next_point gives a point, step takes the
// function value there, and start must come before both. The helpers build an optimizer with one
// shared scale and run that cycle to convergence or a cap of 5000 evaluations. The tests check the
// start points, two unbounded minima and a stop at a bound.
SimplexOptimizer make(std::vector<double> start, double scale = 1) {
    SimplexOptimizer o;
    for (double s : start) {
        SimplexOptimizer::Variable v;
        v.start = s;
        v.scale = scale;
        o.variables.push_back(v);
    }
    return o;
}

// Runs the search to its stop; the best point.
std::vector<double> minimise(SimplexOptimizer& o,
                             const std::function<double(const std::vector<double>&)>& f,
                             double tolerance, int& evaluations) {
    o.start(tolerance, tolerance * tolerance);
    evaluations = 0;
    for (; evaluations < 5000; evaluations++) {
        const std::vector<double> p = o.next_point();
        // Tested between next_point and step, so the point handed out at the stop is neither
        // evaluated nor counted. A count below 5000 therefore means convergence, not the cap.
        if (o.converged()) break;
        o.step(f(p));
    }
    std::vector<double> best;
    for (int k = 0; k < o.d; k++)
        best.push_back(o.vertices[(size_t)o.lowest][(size_t)k] * o.variables[(size_t)k].scale);
    return best;
}

TEST(SimplexOptimizer, StartSimplices) {
    SimplexOptimizer one = make({3}, 2);
    one.start(1e-6, 1e-12);
    // Evaluated from vertex n down: start + h scale, then start - h scale.
    EXPECT_EQ(one.next_point(), std::vector<double>({4}));
    one.step(1);
    EXPECT_EQ(one.next_point(), std::vector<double>({2}));
    SimplexOptimizer two = make({1, 2});
    two.start(1e-6, 1e-12);
    const std::vector<std::vector<double>> expected = {{1.5, 2.5}, {1.5, 1.5}, {0.5, 2}};
    for (const auto& e : expected) {
        EXPECT_EQ(two.next_point(), e);
        two.step(0);
    }
}

TEST(SimplexOptimizer, QuadraticReachesItsMinimum) {
    SimplexOptimizer o = make({0, 0});
    int n = 0;
    const auto best = minimise(
        o,
        [](const std::vector<double>& p) { return std::pow(p[0] - 1, 2) + std::pow(p[1] - 2, 2); },
        1e-8, n);
    EXPECT_NEAR(best[0], 1, 1e-3);
    EXPECT_NEAR(best[1], 2, 1e-3);
    EXPECT_LT(n, 5000);
}

TEST(SimplexOptimizer, RosenbrockEndsNearItsValleyFloor) {
    SimplexOptimizer o = make({-1.2, 1});
    int n = 0;
    const auto best = minimise(
        o,
        [](const std::vector<double>& p) {
            return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2);
        },
        1e-12, n);
    EXPECT_NEAR(best[0], 1, 2e-2);
    // Twice the tolerance of best[0]: the floor is y = x^2, whose slope at 1 is 2.
    EXPECT_NEAR(best[1], 1, 4e-2);
    EXPECT_LT(n, 5000);
}

TEST(SimplexOptimizer, ThreeClampedRepeatsStop) {
    SimplexOptimizer o = make({0});
    o.variables[0].bounded = true;
    o.variables[0].upper = 1;
    // The minimum at 5 lies beyond the upper bound 1, so the descent keeps pushing against the
    // bound.
    int n = 0;
    const auto best = minimise(
        o, [](const std::vector<double>& p) { return std::pow(p[0] - 5, 2); }, 1e-12, n);
    EXPECT_GE(o.repeats, 3);
    EXPECT_TRUE(o.converged());
    EXPECT_LT(n, 100);
    EXPECT_LE(o.output[0], 1);
    (void)best;
}

} // namespace
