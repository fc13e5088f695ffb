#include "math/CubicRoots.h"
#include "support/FPTraps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<double> found(const CubicRoots& cr) {
    std::vector<double> v;
    for (int i = 1; i <= cr.roots.length(); i++)
        v.push_back(cr.roots(i));
    return v;
}

// Expands a (x - r1)(x - r2)(x - r3).
void expand(double a, double r1, double r2, double r3, double c[4]) {
    c[0] = a;
    c[1] = -a * (r1 + r2 + r3);
    c[2] = a * (r1 * r2 + r1 * r3 + r2 * r3);
    c[3] = -a * r1 * r2 * r3;
}

// The engine threads trap invalid operations, division by zero and overflow:
// every solve here runs with those traps armed, so a NaN-producing step ends
// the test program.
class CubicRootsTest : public TrappedTest {};

} // namespace

TEST_F(CubicRootsTest, ThreeRealRootsInTheirOrder) {
    CubicRoots cr(0.0, 0.0);
    double c[4];
    expand(1.0, 0.25, 0.5, 0.75, c);
    cr.solve(c[0], c[1], c[2], c[3]);
    const std::vector<double> r = found(cr);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 0.75, 1e-12);
    EXPECT_NEAR(r[1], 0.25, 1e-12);
    EXPECT_NEAR(r[2], 0.5, 1e-12);
    // Appends without clearing.
    cr.solve(0.0, 0.0, 2.0, -1.0);
    ASSERT_EQ(cr.roots.length(), 4);
    EXPECT_EQ(cr.roots(4), 0.5);
}

TEST_F(CubicRootsTest, AgreesWithConstructedRoots) {
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<double> root(-2.0, 3.0), scale(0.1, 50.0);
    for (int k = 0; k < 2000; k++) {
        const double a = (k % 2 ? -1 : 1) * scale(rng);
        double want[3] = {root(rng), root(rng), root(rng)};
        // Keep the roots apart: a close pair is ill-conditioned.
        std::sort(want, want + 3);
        if (want[1] - want[0] < 1e-2 || want[2] - want[1] < 1e-2) continue;
        double c[4];
        expand(a, want[0], want[1], want[2], c);
        CubicRoots cr(10.0, 10.0);
        cr.solve(c[0], c[1], c[2], c[3]);
        std::vector<double> got = found(cr);
        ASSERT_EQ(got.size(), 3u) << "roots " << want[0] << " " << want[1] << " " << want[2];
        std::sort(got.begin(), got.end());
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], want[i], 1e-8) << "case " << k;
    }
    // One real root: a (x - r)(x^2 + p x + q) with p^2 < 4q.
    for (int k = 0; k < 500; k++) {
        const double a = scale(rng), r = root(rng), p = root(rng);
        const double q = p * p / 4 + 0.05 + scale(rng) / 50;
        CubicRoots cr(10.0, 10.0);
        cr.solve(a, a * (p - r), a * (q - r * p), -a * r * q);
        ASSERT_EQ(cr.roots.length(), 1) << "r=" << r << " p=" << p << " q=" << q;
        EXPECT_NEAR(cr.roots(1), r, 1e-8);
    }
}

TEST_F(CubicRootsTest, RepeatedRoots) {
    // Triple root: D is exactly 0 and the root is appended twice.
    CubicRoots triple(0.0, 0.0);
    triple.solve(1.0, -1.5, 0.75, -0.125);
    ASSERT_EQ(triple.roots.length(), 2);
    EXPECT_EQ(triple.roots(1), 0.5);
    EXPECT_EQ(triple.roots(2), 0.5);

    // Double root 0.125 and simple root 0.5 with D exactly 0: 2S - t is the
    // simple root, -S - t the double one.
    CubicRoots dbl(0.0, 0.0);
    double c[4];
    expand(1.0, 0.125, 0.125, 0.5, c);
    dbl.solve(c[0], c[1], c[2], c[3]);
    ASSERT_EQ(dbl.roots.length(), 2);
    EXPECT_NEAR(dbl.roots(1), 0.5, 1e-12);
    EXPECT_NEAR(dbl.roots(2), 0.125, 1e-12);

    // Double roots whose discriminant rounds below 0: three candidates, the
    // double root twice, good to the square root of the rounding error.
    for (auto rs : {std::pair{0.75, 0.25}, std::pair{0.2, 0.6}, std::pair{0.6, 0.1}}) {
        CubicRoots cr(0.0, 0.0);
        expand(1.0, rs.first, rs.first, rs.second, c);
        cr.solve(c[0], c[1], c[2], c[3]);
        std::vector<double> got = found(cr);
        ASSERT_EQ(got.size(), 3u) << "double root " << rs.first;
        std::sort(got.begin(), got.end());
        std::vector<double> want = {rs.first, rs.first, rs.second};
        std::sort(want.begin(), want.end());
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], want[i], 1e-7) << rs.first;
    }
}

TEST_F(CubicRootsTest, ArccosArgumentIsLimited) {
    // The quotient pushed a few units in the last place past +-1.
    const double q = -0.027777777777777846;
    const double edge = std::sqrt(-(q * q * q));
    const double past = std::nextafter(std::nextafter(edge, 1.0), 1.0);
    ASSERT_GT(past / edge, 1.0);
    EXPECT_EQ(CubicRoots::third_angle(past, q), 0.0);
    EXPECT_NEAR(CubicRoots::third_angle(-past, q), M_PI / 3, 1e-15);
    EXPECT_NEAR(CubicRoots::third_angle(0.0, q), M_PI / 6, 1e-15);
    EXPECT_EQ(fetestexcept(FE_INVALID), 0);
}

TEST_F(CubicRootsTest, MarginsAndDegenerateCases) {
    struct Case {
        double lower, upper;
        double a, b, c, d;
        std::vector<double> want;
    } cases[] = {
        // A root exactly 0 fails the strict lower test.
        {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, {}},
        {1e-9, 0.0, 0.0, 0.0, 1.0, 0.0, {0.0}},
        // 1 - 1e-7 fails the upper margin of the domain geometry.
        {0.0, -1e-6, 0.0, 0.0, 1.0, -(1.0 - 1e-7), {}},
        {0.0, -1e-6, 0.0, 0.0, 1.0, -(1.0 - 1e-5), {1.0 - 1e-5}},
        // A leading coefficient small against the next one: x^2 - x = 0.
        {0.1, 0.1, 1e-9, 1.0, -1.0, 0.0, {0.0, 1.0}},
        {0.0, 0.0, 1e-9, 1.0, -1.0, 0.0, {}},
        // ... or against c: solved as a linear equation.
        {0.0, 0.0, 1e-9, 0.0, 1.0, -0.5, {0.5}},
        // Quadratic with a negative discriminant.
        {1.0, 1.0, 0.0, 1.0, 0.0, 1.0, {}},
        // Quadratic in its order: (-c - sqrt)/2b, then (sqrt - c)/2b.
        {1.0, 1.0, 0.0, -2.0, 1.0, 0.375, {0.75, -0.25}},
        // Nothing to solve.
        {1.0, 1.0, 0.0, 0.0, 0.0, 5.0, {}},
        {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, {}},
    };
    for (const Case& k : cases) {
        CubicRoots cr(k.lower, k.upper);
        cr.solve(k.a, k.b, k.c, k.d);
        const std::vector<double> got = found(cr);
        ASSERT_EQ(got.size(), k.want.size()) << k.a << " " << k.b << " " << k.c << " " << k.d
                                             << " margins " << k.lower << " " << k.upper;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], k.want[i], 1e-15);
    }
}
