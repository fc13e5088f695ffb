// The backward-difference weights on equal and unequal steps against the
// closed forms, their exactness on polynomials of their order, the error
// weights, and the extrapolation of the predictor.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runtime/RTException.h"
#include "timestep/TimeWeights.h"

namespace {

// The times go in oldest first and the weights come out newest first: w[0] belongs to the last
// time passed, w[3] to the first. With h = 0.1, order 1 gives 10 and -10, so multiplying by h
// leaves the step-free coefficients.
TEST(TimeWeights, EqualStepsGiveTheClassicalFormulas) {
    const double h = 0.1;
    double w[4];
    ASSERT_TRUE(TimeWeights::derivative(1, 0, h, 2 * h, 3 * h, w));
    EXPECT_DOUBLE_EQ(w[0] * h, 1);
    EXPECT_DOUBLE_EQ(w[1] * h, -1);
    ASSERT_TRUE(TimeWeights::derivative(2, 0, h, 2 * h, 3 * h, w));
    EXPECT_NEAR(w[0] * h, 1.5, 1e-13);
    EXPECT_NEAR(w[1] * h, -2, 1e-13);
    EXPECT_NEAR(w[2] * h, 0.5, 1e-13);
    // Order 2 must write the slot of the oldest level as an exact zero, because callers sum all
    // four products whatever the order.
    EXPECT_EQ(w[3], 0);
    ASSERT_TRUE(TimeWeights::derivative(3, 0, h, 2 * h, 3 * h, w));
    EXPECT_NEAR(w[0] * h, 11.0 / 6, 1e-13);
    EXPECT_NEAR(w[1] * h, -3, 1e-13);
    EXPECT_NEAR(w[2] * h, 1.5, 1e-13);
    EXPECT_NEAR(w[3] * h, -1.0 / 3, 1e-13);
}

TEST(TimeWeights, VariableStepSecondOrderWeightOfTheNewLevel) {
    // Step ratio omega = h / h_prev: w(n+1) = (1 + 2 omega) / (h (1 + omega)).
    for (double omega : {0.3, 1.0, 1.25, 4.0}) {
        const double hp = 0.2, h = omega * hp, c = 1.0;
        double w[4];
        // Only the last three times matter at order 2; the leading 0 is a filler. For omega = 4
        // they are 0.8, 1 and 1.8, and the expected weight is 9 / (0.8 * 5) = 2.25.
        ASSERT_TRUE(TimeWeights::derivative(2, 0, c - hp, c, c + h, w));
        EXPECT_NEAR(w[0], (1 + 2 * omega) / (h * (1 + omega)), 1e-12) << omega;
    }
}

TEST(TimeWeights, EveryOrderIsExactOnItsPolynomialsOverUnequalSteps) {
    const double a = 0.1, b = 0.35, c = 0.5, d = 1.25;
    for (int k = 1; k <= 3; k++) {
        double w[4];
        ASSERT_TRUE(TimeWeights::derivative(k, a, b, c, d, w));
        // A constant has a zero derivative: the weights sum to 0.
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 0, 1e-12) << k;
        // t^k is differentiated exactly at d.
        auto p = [k](double t) { return std::pow(t, k); };
        const double got = w[0] * p(d) + w[1] * p(c) + w[2] * p(b) + w[3] * p(a);
        // At d = 1.25 the expected slopes are 1, 2.5 and 4.6875 for k = 1, 2 and 3.
        EXPECT_NEAR(got, k * std::pow(d, k - 1), 1e-11) << k;
    }
}

TEST(TimeWeights, CoincidentTimesKeepTheWeightsAndABadOrderIsRefused) {
    // The sevens are sentinels: the two middle times coincide, so the call returns false and w[0]
    // must still hold its old value.
    double w[4] = {7, 7, 7, 7};
    EXPECT_FALSE(TimeWeights::derivative(2, 0, 1, 1, 2, w));
    EXPECT_EQ(w[0], 7);
    try {
        TimeWeights::derivative(4, 0, 1, 2, 3, w);
        FAIL() << "order 4 accepted";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Illegal Order in time_weights"), std::string::npos);
    }
}

TEST(TimeWeights, ErrorWeightsAreHalfTheThirdDifferenceOnEqualSteps) {
    const double h = 0.5;
    double w[4];
    TimeWeights::error(0, h, 2 * h, 3 * h, w);
    EXPECT_NEAR(w[3], -0.5, 1e-14);
    EXPECT_NEAR(w[2], 1.5, 1e-14);
    EXPECT_NEAR(w[1], -1.5, 1e-14);
    EXPECT_NEAR(w[0], 0.5, 1e-14);
    auto cube = [](double t) { return t * t * t; };
    // The term of w[3] is left out because the cube is zero at time 0. The rest is 1.6875 - 1.5 +
    // 0.1875 = 0.375, which is 3 h^3, half the third difference 6 h^3.
    EXPECT_NEAR(w[0] * cube(3 * h) + w[1] * cube(2 * h) + w[2] * cube(h), 3 * h * h * h, 1e-13);
    // Unequal steps: a parabola through all four levels has no error.
    TimeWeights::error(0.0, 0.3, 0.45, 1.0, w);
    auto q = [](double t) { return 2 - t + 3 * t * t; };
    EXPECT_NEAR(w[0] * q(1.0) + w[1] * q(0.45) + w[2] * q(0.3) + w[3] * q(0.0), 0, 1e-12);
}

TEST(TimeWeights, ExtrapolationIsExactOnItsPolynomials) {
    // The target t lies beyond the newest known level c, so this is true extrapolation.
    const double a = 0.0, b = 0.4, c = 0.6, t = 1.1;
    const std::function<double(double)> p[3] = {[](double) { return 2.0; },
                                                [](double x) { return 1 - 3 * x; },
                                                [](double x) { return 1 + x - 2 * x * x; }};
    const std::function<double(double)> dp[3] = {[](double) { return 0.0; },
                                                 [](double) { return -3.0; },
                                                 [](double x) { return 1 - 4 * x; }};
    for (int k = 0; k <= 2; k++) {
        double v[4], s[4];
        // v gives the value at t and s the slope there. Slot 0 is not read; slots 1 to 3 go with
        // c, b and a. For k = 2 the sums must be -0.32 and -3.4.
        TimeWeights::extrapolation(k, a, b, c, t, v, s);
        EXPECT_NEAR(v[1] * p[k](c) + v[2] * p[k](b) + v[3] * p[k](a), p[k](t), 1e-12) << k;
        EXPECT_NEAR(s[1] * p[k](c) + s[2] * p[k](b) + s[3] * p[k](a), dp[k](t), 1e-12) << k;
    }
}

} // namespace
