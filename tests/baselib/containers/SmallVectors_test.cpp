/*
 * Runs the containers of narrow and compound elements through the same operations as the double
 * and integer ones: sizing, pushing, copying, converting and rows of rows. The checks rest on
 * exact byte counts, capacities and values, so a wrong element width or a shared row shows up
 * directly.
 */
#include "containers/L64Vector.h"
#include "containers/LPoint3Vector2.h"
#include "containers/LVector2.h"
#include "containers/NVector2.h"
#include "containers/PVector2.h"
#include "runtime/RTException.h"
#include "containers/SPointVector.h"
#include "containers/SVector.h"
#include "runtime/ThreadContext.h"
#include "containers/UVector.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

TEST(SmallVectors, ElementWidthsInTheAccounting) {
    int64_t start = storage_bytes();
    {
        UVector u(3);
        L64Vector l(3);
        SVector s(3);
        LPointVector lp(3);
        LPoint3Vector lp3(3);
        SPointVector sp(3);
        SPoint3Vector sp3(3);
        SPoint4Vector sp4(3);
        // Each vector holds 3 elements plus slot zero. The element widths add up to 72 bytes, so
        // the eight vectors together are charged 4 * 72 = 288.
        EXPECT_EQ(storage_bytes() - start, 4 * (4 + 8 + 4 + 8 + 12 + 8 + 12 + 16));
        // The text carries the requested length and capacity, -1:0, and the vector's own class
        // name.
        EXPECT_EQ(error_message([&] { sp3.resize(-1, 0); }),
                  "Length Error -1:0 in SPoint3Vector::resize");
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(SmallVectors, Operations) {
    UVector u(4);
    u.fill(0xffffffffu);
    EXPECT_EQ(u[4], 0xffffffffu);

    L64Vector l;
    EXPECT_EQ(l.push(1LL << 40), 1);
    EXPECT_EQ(l[1], 1LL << 40);

    DVector d;
    for (double x : {1.5, -2.25, 1e10})
        d.push(x);
    SVector s;
    s.copy_dvector(d);
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.capacity(), d.capacity());
    EXPECT_EQ(s[2], -2.25f);
    EXPECT_EQ(s[3], 1e10f);
    // The range starts at 0 to 0 and is widened at both ends by the elements. The values chosen
    // are exact in single precision, so the comparisons need no tolerance.
    float lo = 0, hi = 0;
    s.extend_range(lo, hi);
    EXPECT_EQ(lo, -2.25f);
    EXPECT_EQ(hi, 1e10f);

    SPointVector sp;
    EXPECT_EQ(sp.append({1, 2}), 1);
    SPoint4Vector sp4;
    for (int i = 1; i <= 9; i++)
        EXPECT_EQ(sp4.append({(float)i, 0, 0, 1}), i);
    // Nine appends leave a capacity of 18, twice the length reached.
    EXPECT_EQ(sp4.capacity(), 18);
    EXPECT_EQ(sp4[9].x, 9.0f);

    LPoint3Vector a, b;
    a.push({1, 2, 3});
    b.copy(a);
    EXPECT_EQ(b[1].z, 3);
}

TEST(SmallVectors, RowFormsPushCopies) {
    int64_t start = storage_bytes();
    {
        NVector2 n;
        NVector row;
        row.push(40000);
        EXPECT_EQ(n.push_row(row), 1);
        // Changing the source after the push shows that the stored row is a copy and keeps 40000.
        row[1] = 1;
        EXPECT_EQ(n[1][1], 40000);

        LPoint3Vector2 p;
        LPoint3Vector pts;
        pts.push({4, 5, 6});
        for (int i = 1; i <= 9; i++)
            EXPECT_EQ(p.push_row(pts), i);
        EXPECT_EQ(p.capacity(), 18);
        EXPECT_EQ(p[9][1].y, 5);

        PVector2 q;
        EXPECT_EQ(q.push_row(), 1);
        int x;
        q[1].push(&x);
        EXPECT_EQ(q[1][1], &x);

        LVector3 l;
        l.name = "cells";
        l.resize_all(2, 4);
        EXPECT_EQ(l[2].length(), 4);
        // A row records the number of the thread that created it, here the thread running the
        // test.
        EXPECT_EQ(l[2].owner, thread_context(-1)->thread_number);
        EXPECT_EQ(l[2].name, nullptr); // creating the plane clears the name it was given
        EXPECT_EQ(l[2][4].length(), 0);
    }
    EXPECT_EQ(storage_bytes(), start);
}

} // namespace
