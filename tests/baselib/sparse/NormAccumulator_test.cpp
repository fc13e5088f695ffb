/*
 * Checks a running p-norm: values go in with two indices, the sum of their p-th powers is averaged
 * over the count, and the p-th root gives the norm. The tests cover ordinary values, empty and
 * zero input, saturation and an unsupported power.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/LogCapture.h"
#include "sparse/NormAccumulator.h"
#include "runtime/RTException.h"
#include "support/FPTraps.h"

namespace {

TEST(NormAccumulator, NormsAndLargestValue) {
    NormAccumulator a(2);
    a.add(3, 1, 10);
    a.add(-4, 2, 20);
    a.add(4, 3, 30); // equal magnitude: the first keeps its indices
    EXPECT_DOUBLE_EQ(a.norm(), std::sqrt(41.0 / 3));
    EXPECT_EQ(a.largest, 4);
    EXPECT_EQ(a.first_index, 2);
    EXPECT_EQ(a.second_index, 20);

    // Magnitudes are summed: 1 + 8 = 9, where signed cubes would give 7; the mean is 9 / 2 = 4.5.
    NormAccumulator c(3);
    c.add(-1, 1, 1);
    c.add(2, 2, 2);
    EXPECT_EQ(c.sum, 9);
    EXPECT_NEAR(c.norm(), std::cbrt(4.5), 1e-14);
    EXPECT_EQ(c.mean_power(), 4.5);

    // With nothing added the count is zero, yet norm and mean are 0 instead of 0 / 0.
    NormAccumulator e(5);
    EXPECT_EQ(e.norm(), 0);
    EXPECT_EQ(e.mean_power(), 0);
    e.clear();
    EXPECT_EQ(e.count, 0);
}

TEST(NormAccumulator, PowersAndRoots) {
    for (int p = 1; p <= 16; p++) {
        NormAccumulator a(p);
        EXPECT_NEAR(a.power(-1.1), std::pow(1.1, p), 1e-13 * std::pow(1.1, p)) << p;
        EXPECT_NEAR(norm_root(std::pow(2.5, p), p), 2.5, 1e-12) << p;
    }
    EXPECT_NEAR(norm_root(32.0, 17), std::pow(32.0, 1.0 / 17), 1e-14);
}

// All values zero: every power gives the norm 0, with the floating-point traps
// armed as on the engine threads.
class NormAccumulatorTraps : public TrappedTest {};
TEST_F(NormAccumulatorTraps, ZeroValuesGiveZeroNormForEveryPower) {
    for (int p = 1; p <= 17; p++) {
        NormAccumulator a(p);
        if (p <= 16) {
            a.add(0.0, 1, 1);
            a.add(-0.0, 2, 2);
        } else {
            // add() throws for power 17, so the count is set directly to reach norm().
            a.count = 2;
        }
        EXPECT_EQ(a.norm(), 0) << p;
        EXPECT_EQ(norm_root(0.0, p), 0) << p;
    }
}

TEST(NormAccumulator, GuardSaturatesTheSum) {
    NormAccumulator a(2);
    EXPECT_NEAR(a.guard, 1e150, 1e138);
    a.add(1e151, 1, 1);
    EXPECT_EQ(a.sum, 1e300);
    a.add(1.0, 2, 2);
    // The 1.0 is below the rounding step at 1e300, so the sum keeps its value.
    EXPECT_EQ(a.sum, 1e300 + 1.0);
    EXPECT_EQ(a.power(1e151), 1e300);
}

TEST(NormAccumulator, BadSelector) {
    NormAccumulator a(17);
    LogCapture log;
    try {
        a.add(1.0, 1, 1);
        FAIL();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Bad Norm Selector");
    }
    EXPECT_THROW(a.power(2.0), RTException);
}

} // namespace
