/*
 * Checks LMatrix, a two-dimensional int array indexed from (1,1), through resizing, copying,
 * filling and views on borrowed elements, with a short look at NMatrix. Unlike the vectors, it
 * keeps no spare element: 3 by 4 costs 48 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "containers/LMatrix.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

namespace {

std::string text(const LMatrix& m) {
    char buf[128];
    FILE* f = fmemopen(buf, sizeof buf, "w");
    m.print(f, "cells", "");
    fclose(f);
    std::string s = buf;
    // Cuts the text before the data address, which differs from run to run. glibc prints a null
    // pointer as (nil), hence the second pattern.
    return s.substr(0, s.find(",0x") == std::string::npos ? s.find(",(nil)") : s.find(",0x"));
}

TEST(LMatrix, CreateResizeReshape) {
    long long b0 = thread_context()->storage_bytes;
    LMatrix m;
    m.Create(3, 4, 0);
    EXPECT_EQ(m.count, 12);
    EXPECT_EQ(text(m), "cells(I 3,J 4,Ilim 4,Lim 12");
    EXPECT_EQ(thread_context()->storage_bytes - b0, 48);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j)
            m(i, j) = 10 * i + j;
    m.Resize(5, 4, 0);
    EXPECT_EQ(m.count, 20);
    EXPECT_EQ(m(3, 4), 34);
    EXPECT_EQ(m(5, 1), 0);
    m.Resize(2, 4, 0);
    EXPECT_EQ(m.count, 20);
    EXPECT_EQ(m.rows, 2);
    m.Resize(3, 4, 0);
    m.Resize(3, 2, 0);
    EXPECT_EQ(m.cols, 2);
    // Each element must still be found under its old row and column after the width changes. Row 3
    // also outlived the shrink to 2 rows.
    EXPECT_EQ(m(3, 1), 31);
    EXPECT_EQ(m(3, 2), 32);
    EXPECT_EQ(m(1, 2), 12);
}

TEST(LMatrix, CopyFillAndViews) {
    LMatrix a(3, 4), b;
    a.fill(5);
    b.copy(a);
    EXPECT_EQ(b.row_capacity(), 4);
    EXPECT_EQ(b(3, 4), 5);
    b.fill_row(2, -1);
    EXPECT_EQ(b(2, 1), -1);
    EXPECT_EQ(b(1, 1), 5);
    LMatrix z;
    z.Create(2, 0, 0);
    z.fill_row(1, 3); // no columns: nothing
    LMatrix v;
    v.view(a.elem, 3, 4, 12);
    EXPECT_EQ(text(v), "cells/Ref/(I 3,J 4,Ilim 4,Lim 12");
    try {
        v.Resize(4, 4, 0);
        // Without this, a Resize that did not throw would pass unnoticed.
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Illegal LMatrix Reference Resize");
    }
    LMatrix other(2, 4);
    try {
        v.copy(other);
        FAIL();
    } catch (const RTException& e) {
        EXPECT_EQ(std::string(e.message).rfind("MATRIX DIMENSION ERROR", 0), 0u);
    }
    EXPECT_EQ(a(1, 1), 5);
    v.detach();
    NMatrix n;
    n.Create(2, 2, 0);
    n.Resize(2, 3, 0);
    EXPECT_EQ(n.count, 6);
}

} // namespace
