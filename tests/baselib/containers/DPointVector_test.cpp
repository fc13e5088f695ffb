/*
 * Covers the growing vectors of points and rectangles: how they reserve storage, how borrowed
 * views differ from owners, and how a table moves its rows. Elements are counted from 1, with a
 * spare slot 0 that is included in the storage figures. The last test places points along a
 * parameter vector and interpolates between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "containers/DPointVector.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"
#include "runtime/ThreadContext.h"

namespace {

TEST(DPointVector, PushGrowthAndAccounting) {
    long long b0 = storage_bytes();
    DPoint2Vector v;
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(v.push({1, 2}), 1);
    EXPECT_EQ(v.capacity(), 8);
    // Capacity 8 means nine elements of 16 bytes, because slot 0 is reserved as well. Capacity 18
    // below takes 19 in the same way.
    EXPECT_EQ(storage_bytes() - b0, 9 * 16);
    for (int i = 2; i <= 9; ++i)
        v.push({double(i), 0});
    EXPECT_EQ(v.capacity(), 18);
    EXPECT_EQ(storage_bytes() - b0, 19 * 16);
    EXPECT_EQ(v[1].y, 2);
    EXPECT_EQ(v[9].x, 9);
    // data() points at slot 0 and not at the first element, whose x is 1.
    EXPECT_EQ(v.data()[0].x, 0);
    v.release();
    EXPECT_EQ(storage_bytes(), b0);
    v.release(); // empty: no change
    EXPECT_EQ(storage_bytes(), b0);
}

TEST(DPointVector, ShrinkKeepsOldValuesAndCopy) {
    DPoint3Vector a(5);
    EXPECT_EQ(a.capacity(), 5);
    a.fill({1, 2, 3});
    a.resize(2, 0);
    a.resize(5, 0);
    // Shrinking to 2 and growing back stays within the capacity, so elements 3 to 5 still hold
    // their old values.
    EXPECT_EQ(a[5].z, 3);
    DPoint3Vector b;
    b.copy(a);
    EXPECT_EQ(b.length(), 5);
    EXPECT_EQ(b.capacity(), 5);
    EXPECT_EQ(b[4].y, 2);
    DPoint3Vector c(2);
    // Copying a vector onto itself must not lose its contents or length.
    c.copy(c);
    EXPECT_EQ(c.length(), 2);
    char buf[128];
    FILE* f = fmemopen(buf, sizeof buf, "w");
    int n = a.describe(f, "pts", "!");
    fclose(f);
    EXPECT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("pts DPoint3Vector(5,5,", 0), 0u);
}

TEST(DPointVector, ViewRefusesResizeAndRelease) {
    DRect2Vector owner(4);
    owner[2] = {1, 2, 3, 4};
    DRect2Vector view;
    // Indexing adds the index to elem, so moving elem by one makes view[1] the same rectangle as
    // owner[2].
    view.elem = owner.elem + 1;
    view.len = 2;
    view.capw = (2 << 4) | 1;
    try {
        view.resize(10, 0);
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Illegal DRect2Vector Reference Resize");
    }
    try {
        view.release();
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Illegal DRect2Vector Reference Release");
    }
    EXPECT_EQ(view[1].xmax, 3);
    // The view lets go of the elements without freeing them, so the owner's data stays readable.
    view.detach();
    EXPECT_EQ(view.elem, nullptr);
    EXPECT_EQ(owner[2].ymax, 4);
}

TEST(DPoint3Vector2, ResizeAllAndRowMove) {
    long long b0 = storage_bytes();
    {
        DPoint3Vector2 t;
        t.resize_all(3, 4);
        t.name = "pts";
        EXPECT_EQ(t.length(), 3);
        EXPECT_EQ(t[2].length(), 4);
        t[2][3] = {7, 8, 9};
        t[3].name = "third";
        // The same address after Resize shows that the row's elements were not copied, just its
        // header.
        DPoint3* keep = t[2].elem;
        t.Resize(12, 0);
        EXPECT_EQ(t[2].elem, keep);
        EXPECT_EQ(t[2][3].y, 8);
        EXPECT_STREQ(t[3].name, "third");
        EXPECT_GT(storage_bytes(), b0);
    }
    EXPECT_EQ(storage_bytes(), b0);
}

} // namespace

namespace {

TEST(DPoint3Vector, Interpolate) {
    DPoint3Vector pts(3);
    pts[1] = {0, 0, 0};
    pts[2] = {1, 2, 3};
    pts[3] = {3, 2, 1};
    DVector par(3);
    par[1] = 0;
    par[2] = 0.3;
    par[3] = 1.3;
    DPoint3 out{};
    pts.interpolate(out, 0.3, par);
    // 0.3 is exactly the second parameter, so the second point comes back without rounding.
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.z, 3);
    // Parameters outside 0 to 1.3 give the nearest end point; nothing is extrapolated.
    pts.interpolate(out, -5, par);
    EXPECT_EQ(out.y, 0);
    pts.interpolate(out, 7, par);
    EXPECT_EQ(out.x, 3);
    int hint = 0;
    pts.interpolate(out, 0.8, par, &hint);
    // 0.8 lies halfway from 0.3 to 1.3, so x = 1 + 0.5 * 2 = 2 and z = 3 - 0.5 * 2 = 2. The
    // interval found, 2, is written back to the hint.
    EXPECT_DOUBLE_EQ(out.x, 2);
    EXPECT_DOUBLE_EQ(out.z, 2);
    EXPECT_EQ(hint, 2);
    // A repeated parameter whose zero-length interval holds x is refused.
    DPoint3Vector four(4);
    DVector dup(4);
    const double pv[] = {0, 0.5, 0.5, 1};
    for (int i = 1; i <= 4; ++i)
        dup[i] = pv[i - 1];
    // The hint decides which interval is tried first. Both outcomes are accepted, a finite point
    // or the error naming the equal parameters, but not a division by zero that goes unnoticed.
    for (int h = 1; h <= 3; ++h) {
        int hint = h;
        try {
            four.interpolate(out, 0.5, dup, &hint);
            EXPECT_TRUE(std::isfinite(out.x));
        } catch (const RTException& e) {
            EXPECT_NE(std::string(e.message).find("equal (0.5)"), std::string::npos);
        }
    }
    DVector shorter(2);
    EXPECT_THROW(pts.interpolate(out, 0.5, shorter), RTException);
}

} // namespace
