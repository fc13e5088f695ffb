/*
 * Checks the shape measures of a plane triangle on cases with known results, its handling of flat
 * and degenerate corners, and the growing array of such records. evaluate() fills the public
 * fields, with the sign of the area following the corner order. It throws when the area is exactly
 * zero, so callers must be ready for an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/RTException.h"
#include "math/TriShape.h"

namespace {

TEST(TriShape, RightTriangle) {
    TriShape t;
    t.evaluate({0, 0}, {1, 0}, {0, 1});
    // side[i] lies opposite corner i, so side[0] is the hypotenuse.
    EXPECT_DOUBLE_EQ(t.side[0], std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(t.side[1], 1);
    EXPECT_DOUBLE_EQ(t.side[2], 1);
    // These are numbered from 1: value 1 means side[0]. The two equal legs tie, and the lower
    // number wins.
    EXPECT_EQ(t.longest, 1);
    EXPECT_EQ(t.shortest, 2);
    EXPECT_DOUBLE_EQ(t.area, 0.5);
    EXPECT_DOUBLE_EQ(t.area2, 0.5);
    EXPECT_DOUBLE_EQ(t.circumcentre.x, 0.5);
    EXPECT_DOUBLE_EQ(t.circumcentre.y, 0.5);
    EXPECT_DOUBLE_EQ(t.circumradius, std::sqrt(2.0) / 2);
    const double s = (2 + std::sqrt(2.0)) / 2;
    EXPECT_DOUBLE_EQ(t.inradius, 0.5 / s);
    EXPECT_DOUBLE_EQ(t.incentre.x, 1 / (2 + std::sqrt(2.0)));
    EXPECT_DOUBLE_EQ(t.incentre.y, t.incentre.x);
}

TEST(TriShape, EquilateralClockwise) {
    TriShape t;
    t.evaluate({0, 0}, {0.5, std::sqrt(3.0) / 2}, {1, 0});
    EXPECT_NEAR(t.ratio, 2, 1e-12);
    EXPECT_LT(t.area, 0);
    EXPECT_NEAR(t.circumcentre.x, 0.5, 1e-12);
    EXPECT_NEAR(t.circumcentre.y, std::sqrt(3.0) / 6, 1e-12);
}

TEST(TriShape, NearlyFlatUsesAreaFloor) {
    TriShape t;
    t.evaluate({0, 0}, {1, 0}, {2, 1e-9});
    const double s = t.side[0] / 2 + t.side[1] / 2 + t.side[2] / 2;
    // The real area is 5e-10, but the inradius uses at least 0.001 * s * s. With s = 2 that is
    // 0.004, giving an inradius of 0.002.
    EXPECT_DOUBLE_EQ(t.inradius, 0.001 * s * s / s);
    EXPECT_TRUE(std::isfinite(t.ratio));
    EXPECT_TRUE(std::isfinite(t.circumcentre.x));
    EXPECT_EQ(t.longest, 2);
}

TEST(TriShape, ZeroAreaRaisesWithCorners) {
    TriShape t;
    const DPoint2 collinear[][3] = {{{0, 0}, {1, 0}, {2, 0}}, {{1, 1}, {1, 1}, {1, 1}}};
    for (const auto& c : collinear) {
        try {
            t.evaluate(c[0], c[1], c[2]);
            // Reached only if evaluate() returns normally; FAIL then leaves the test.
            FAIL() << "no exception";
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, 1);
            ASSERT_NE(e.message, nullptr);
            std::string m = e.message;
            EXPECT_NE(m.find("degenerate triangle"), std::string::npos) << m;
            // The message must quote the corners: the search is for "(2" in the first case and
            // "(1" in the second.
            EXPECT_NE(m.find("(" + std::to_string(int(c[2].x))), std::string::npos) << m;
        }
    }
}

TEST(TriShapeArray, GrowKeepsRecords) {
    TriShapeArray a(0, 0);
    EXPECT_EQ(a.shapes, nullptr);
    a.resize_named(2, 0, "circles");
    EXPECT_STREQ(a.name, "circles");
    a[2].evaluate({0, 0}, {1, 0}, {0, 1});
    EXPECT_EQ(a[1].circumcentre.x, 0);
    // The requested capacity 4 is below the count, so the count wins; the records already filled
    // must survive the move.
    a.resize(10, 4);
    EXPECT_EQ(a.count, 10);
    EXPECT_EQ(a.cap, 10);
    EXPECT_DOUBLE_EQ(a[2].circumcentre.y, 0.5);
    EXPECT_EQ(a[9].incentre.x, 0);
    a.resize(3, 0);
    EXPECT_EQ(a.cap, 10);
    a.release();
    EXPECT_EQ(a.cap, 0);
    EXPECT_EQ(a.shapes, nullptr);
}

} // namespace
