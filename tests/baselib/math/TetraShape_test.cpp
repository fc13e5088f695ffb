/*
 * Checks the shape measures of a tetrahedron (edge lengths, volume, both spheres and their radius
 * ratio) on bodies whose values are known in closed form, and then the array that stores such
 * records. A TetraShape is filled by evaluate() and then read through its accessors, so evaluate()
 * has to come first. Edges are numbered from 1, and centres are given relative to the first
 * corner.
 */
#include "math/TetraShape.h"
#include "support/FPTraps.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace {

class TetraShapeTest : public TrappedTest {};

void expect_point(const DPoint3& p, double x, double y, double z, double tol = 1e-14) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

} // namespace

TEST_F(TetraShapeTest, RegularTetrahedron) {
    // Edge sqrt(8): inradius 1/sqrt(3), circumradius sqrt(3), both centres at
    // the origin, that is (-1, -1, -1) from P1.
    const DPoint3 p1{1, 1, 1}, p2{1, -1, -1}, p3{-1, 1, -1}, p4{-1, -1, 1};
    TetraShape t;
    const double ratio = t.evaluate(p1, p2, p3, p4);
    EXPECT_NEAR(ratio, 3.0, 1e-14);
    EXPECT_EQ(t.ratio(), ratio);
    // All edges are equal, so both searches must stay at the first edge.
    EXPECT_EQ(t.longest, 1);
    EXPECT_EQ(t.shortest, 1);
    for (int e = 1; e <= 6; e++) {
        EXPECT_EQ(t.sq_length(e), 8.0) << "edge " << e;
        EXPECT_EQ(t.length(e), std::sqrt(8.0)) << "edge " << e;
    }
    // The sign of the radii depends on corner order. It is taken from the result here, and the
    // circumradius must share it, which keeps the ratio positive.
    const double sign = t.inradius() > 0 ? 1.0 : -1.0;
    EXPECT_NEAR(t.inradius(), sign / std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(t.circumradius(), sign * std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(t.volume(), 8.0 / 3.0, 1e-14);
    expect_point(t.incentre(), -1, -1, -1);
    expect_point(t.circumcentre(), -1, -1, -1);

    // The other orientation flips the signs of the radii, not the ratio.
    TetraShape u;
    EXPECT_NEAR(u.evaluate(p1, p3, p2, p4), 3.0, 1e-14);
    EXPECT_NEAR(u.inradius(), -t.inradius(), 1e-14);
    EXPECT_NEAR(u.circumradius(), -t.circumradius(), 1e-14);
    EXPECT_NEAR(u.volume(), t.volume(), 1e-14);
}

TEST_F(TetraShapeTest, CornerTetrahedron) {
    TetraShape t;
    t.evaluate({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // Edges P2P3, P1P3, P1P2, P1P4, P2P4, P3P4: ties keep the lower number.
    const double want[7] = {0, 2, 1, 1, 1, 2, 2};
    for (int e = 1; e <= 6; e++)
        EXPECT_EQ(t.sq_length(e), want[e]) << "edge " << e;
    EXPECT_EQ(t.longest, 1);
    EXPECT_EQ(t.shortest, 2);
    EXPECT_NEAR(t.volume(), 1.0 / 6.0, 1e-15);
    // Three right-angled faces of area 1/2 plus the slanted one. The inradius is 3V / surface, and
    // 3 * 1/6 = 0.5.
    const double surface = 1.5 + std::sqrt(3.0) / 2.0;
    EXPECT_NEAR(t.inradius(), 0.5 / surface, 1e-15);
    const double r = t.inradius();
    expect_point(t.incentre(), r, r, r);
    expect_point(t.circumcentre(), 0.5, 0.5, 0.5);
    EXPECT_NEAR(t.circumradius(), std::sqrt(3.0) / 2.0, 1e-15);
    EXPECT_NEAR(t.ratio(), std::sqrt(3.0) / 2.0 / r, 1e-13);
}

TEST_F(TetraShapeTest, FlatTetrahedronHasTheWorstRatio) {
    TetraShape t;
    // The four corners lie in one plane, so the inradius is 0 and the ratio cannot be formed; a
    // fixed constant stands in for it.
    EXPECT_EQ(t.evaluate({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), TetraShape::kFlatRatio);
    EXPECT_EQ(t.volume(), 0.0);
    EXPECT_EQ(t.inradius(), 0.0);
    EXPECT_EQ(t.evaluate({2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}), TetraShape::kFlatRatio);
}

TEST_F(TetraShapeTest, CellArraySizing) {
    CellArray a(3, 0);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.capacity, 3);
    EXPECT_EQ(a.name, nullptr);
    a[2].evaluate({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const double kept = a[2].inradius();
    a.resize_named(10, 20, "shapes");
    EXPECT_STREQ(a.name, "shapes");
    EXPECT_EQ(a.count, 10);
    EXPECT_EQ(a.capacity, 20);
    EXPECT_EQ(a[2].inradius(), kept);
    // Index 20 is valid at capacity 20: indices run up to and including the capacity, and unused
    // entries start out zeroed.
    EXPECT_EQ(a[20].circumcentre().x, 0.0);
    TetraShape* storage = a.elements;
    // Shrinking lowers the count but keeps the block, so pointers to it stay valid until
    // release().
    a.resize(5, 0);
    EXPECT_EQ(a.elements, storage);
    EXPECT_EQ(a.capacity, 20);
    a.release();
    EXPECT_EQ(a.elements, nullptr);
    EXPECT_EQ(a.capacity, 0);
    CellArray empty(0, 0);
    EXPECT_EQ(empty.elements, nullptr);
}
