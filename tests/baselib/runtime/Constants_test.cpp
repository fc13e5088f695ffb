/*
 * Checks the mathematical constants and the power functions with exact comparison where the result
 * is known to the last bit, including the ends of their argument ranges.
 */
#include "runtime/Constants.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

TEST(Constants, MatchTheirDefinitions) {
    EXPECT_EQ(math_pi, 4.0 * std::atan(1.0));
    EXPECT_EQ(math_half_pi, 2.0 * std::atan(1.0));
    EXPECT_EQ(math_two_pi, 8.0 * std::atan(1.0));
    EXPECT_EQ(math_deg_to_rad, 4.0 * std::atan(1.0) / 180.0);
    EXPECT_EQ(math_rad_to_deg, 180.0 / (4.0 * std::atan(1.0)));
    EXPECT_EQ(math_ln10, std::log(10.0));
}

TEST(Powers, Pow10) {
    EXPECT_EQ(pow10(-3), 1.0 / 1000.0);
    EXPECT_EQ(pow10(0), 1.0);
    EXPECT_EQ(pow10(9), 1e9);
    // Powers of ten up to 1e22 are exact in a double, so both sides agree bit for bit.
    EXPECT_EQ(pow10(15), pow10(8) * pow10(7));
    EXPECT_EQ(pow10(15), 1e15);
    EXPECT_EQ(pow10(22), 1e22);
    EXPECT_EQ(pow10(-22), 1.0 / 1e22);
    EXPECT_EQ(pow10(308), pow10(154) * pow10(154));
    // 1e309 lies above the largest double, about 1.8e308, and gives infinity. A far negative
    // exponent ends at zero.
    EXPECT_TRUE(std::isinf(pow10(309)));
    EXPECT_TRUE(std::isinf(pow10(SHRT_MAX)));
    EXPECT_EQ(pow10(SHRT_MIN), 0.0);
}

TEST(Powers, Pow2) {
    EXPECT_EQ(pow2(0), 1.0);
    EXPECT_EQ(pow2(15), 32768.0);
    EXPECT_EQ(pow2(16), 65536.0);
    EXPECT_EQ(pow2(33), 65536.0 * 65536.0 * 2.0);
    EXPECT_EQ(pow2(1023), std::ldexp(1.0, 1023));
    EXPECT_TRUE(std::isinf(pow2(1024)));
}

// Results are capped at a magnitude of 1e300: 1e-101 to the power -3 would be 1e303. INT_MIN is
// included because its negation does not fit an int.
TEST(Powers, Ipow) {
    struct Case {
        double x;
        int n;
        double r;
    } cases[] = {
        {0.0, -2, 1e300},      {-0.0, -3, 1e300},   {-2.0, 3, -8.0}, {2.0, -2, 0.25},
        {3.0, 0, 1.0},         {0.0, 0, 1.0},       {-1.5, 2, 2.25}, {2.0, 10, 1024.0},
        {-1e-101, -3, -1e300}, {1e-101, -3, 1e300}, {0.5, -3, 8.0},  {1.0, INT_MIN, 1.0},
        {-1.0, INT_MAX, -1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipow(c.x, c.n), c.r) << c.x << "^" << c.n;
    EXPECT_DOUBLE_EQ(ipow(1.1, 7), std::pow(1.1, 7));
    EXPECT_DOUBLE_EQ(ipow(1.1, -7), std::pow(1.1, -7));
}
