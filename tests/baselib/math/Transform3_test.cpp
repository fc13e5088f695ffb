#include "math/Transform3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_point(const DPoint3& p, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

Transform3 sample() {
    Transform3 t;
    t.identity();
    t.translate(1.0, -2.0, 0.5);
    t.rotate_z(0.7);
    t.scale(2.0, 0.5, 3.0);
    t.rotate_x(-1.1);
    t.distance = 7.0;
    t.centre_x = 0.25;
    return t;
}

} // namespace

TEST(Transform3, ComposesInOrder) {
    // translate then scale: p -> s (p - c) row by row.
    Transform3 t;
    t.identity();
    t.translate(1.0, 2.0, 3.0);
    t.scale(2.0, 3.0, 4.0);
    expect_point(t.apply({5.0, 5.0, 5.0}), 8.0, 9.0, 8.0);

    Transform3 r;
    r.identity();
    r.rotate_z(M_PI / 2);
    expect_point(r.apply({1.0, 0.0, 0.0}), 0.0, -1.0, 0.0);
    r.identity();
    r.rotate_x(M_PI / 2);
    expect_point(r.apply({0.0, 1.0, 0.0}), 0.0, 0.0, -1.0);

    // Each modifier acts after the existing map: rotating after a shift
    // rotates the shifted point.
    Transform3 a;
    a.identity();
    a.translate(-1.0, 0.0, 0.0);
    a.rotate_z(M_PI / 2);
    expect_point(a.apply({0.0, 0.0, 0.0}), 0.0, -1.0, 0.0);

    // The angle form equals the sine-cosine form.
    Transform3 b = sample(), c = sample();
    b.rotate_x(0.3);
    c.rotate_x(std::sin(0.3), std::cos(0.3));
    expect_point(b.apply({1, 2, 3}), c.apply({1, 2, 3}).x, c.apply({1, 2, 3}).y,
                 c.apply({1, 2, 3}).z, 0.0);
}

TEST(Transform3, InvertsAndRejectsSingular) {
    Transform3 id, inv;
    id.identity();
    ASSERT_TRUE(id.invert(inv));
    expect_point(inv.apply({1.5, -2.0, 3.0}), 1.5, -2.0, 3.0, 0.0);

    const Transform3 t = sample();
    ASSERT_TRUE(t.invert(inv));
    EXPECT_EQ(inv.distance, 7.0);
    EXPECT_EQ(inv.centre_x, 0.25);
    for (DPoint3 p : {DPoint3{0, 0, 0}, DPoint3{1, 2, 3}, DPoint3{-4, 0.5, 9}}) {
        const DPoint3 q = inv.apply(t.apply(p));
        expect_point(q, p.x, p.y, p.z, 1e-12);
        const DPoint3 r = t.apply(inv.apply(p));
        expect_point(r, p.x, p.y, p.z, 1e-12);
    }
    // In place.
    Transform3 u = t;
    ASSERT_TRUE(u.invert(u));
    expect_point(u.apply(t.apply({1, 2, 3})), 1, 2, 3, 1e-12);

    // Singular: the second row is zero; the output keeps its old contents.
    Transform3 s = t;
    s.m10 = s.m11 = s.m12 = 0.0;
    Transform3 out = t;
    out.spare[0] = 42.0;
    EXPECT_FALSE(s.invert(out));
    EXPECT_EQ(out.spare[0], 42.0);
    EXPECT_EQ(out.m00, t.m00);
    EXPECT_EQ(out.t2, t.t2);
}

TEST(Transform3, Projection) {
    Transform3 t;
    t.identity();
    t.rotate_z(0.4);
    t.translate(0.5, 1.0, -1.0);
    const DPoint3 p{1.0, 2.0, 3.0};
    const DPoint3 q = t.apply(p);
    DPoint2 s;

    // Parallel: screen x = first row, screen y = third row.
    EXPECT_DOUBLE_EQ(t.project(s, p), q.y);
    EXPECT_DOUBLE_EQ(s.x, q.x);
    EXPECT_DOUBLE_EQ(s.y, q.z);

    // Perspective scales about the screen centre by D / (D + depth).
    t.distance = 10.0;
    t.centre_x = 0.5;
    const double f = 10.0 / (10.0 + q.y);
    EXPECT_DOUBLE_EQ(t.project(s, p), q.y + 10.0);
    EXPECT_NEAR(s.x, (q.x - 0.5) * f + 0.5, 1e-14);
    EXPECT_NEAR(s.y, q.z * f, 1e-14);

    // Depth 0 keeps the coordinates; a point behind the viewer, and one exactly
    // at the viewer, are not scaled.
    Transform3 v;
    v.identity();
    v.distance = 5.0;
    v.centre_x = 2.0;
    for (double depth : {0.0, -5.0, -8.0}) {
        EXPECT_EQ(v.project(s, {3.0, depth, -4.0}), depth + 5.0);
        EXPECT_EQ(s.x, 3.0) << "depth " << depth;
        EXPECT_EQ(s.y, -4.0) << "depth " << depth;
    }
}
