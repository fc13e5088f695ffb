/*
 * Checks LoadVector, a list of postponed stores, together with PVector, a vector of pointers, and
 * the function clip_segment2. A push on a LoadVector records a target address and a value, and
 * nothing reaches the target until apply runs through the entries. The entries stay in place
 * afterwards, so apply can be repeated. Both vectors refuse to release their storage when element
 * 0 is no longer zero.
 */
#include "containers/LoadVector.h"
#include "containers/PVector.h"
#include "runtime/RTException.h"
#include "containers/SPointVector.h"
#include "runtime/ThreadContext.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LoadVector, AppliesStoresOfEachWidth) {
    int64_t start = storage_bytes();
    {
        struct Target {
            char c = 'a';
            int16_t s = 7;
            int32_t i = 0;
            double d = 0;
            int64_t wide = -1;
        } t;
        LoadVector v;
        EXPECT_EQ(v.push_char(&t.c, 'z'), 1);
        EXPECT_EQ(v.push_int(&t.i, 1234), 2);
        EXPECT_EQ(v.push_double(&t.d, 2.5), 3);
        int n = v.push(&t.s, 1);
        // Fills in the two value bytes by hand. With the low byte first, as on little-endian
        // machines, they read as 5.
        std::memcpy(v.elem[n].value, "\x05\x00", 2);
        v.push(&t.wide, 9); // unknown kind: writes nothing
        v.apply();
        EXPECT_EQ(t.c, 'z');
        EXPECT_EQ(t.i, 1234);
        EXPECT_EQ(t.d, 2.5);
        EXPECT_EQ(t.s, 5);
        EXPECT_EQ(t.wide, -1);
        t.i = 0;
        t.d = 0;
        v.apply(); // applying again stores again
        EXPECT_EQ(t.i, 1234);
        EXPECT_EQ(t.d, 2.5);
        EXPECT_EQ(v.length(), 5);
        // Five entries fit the first block of 8, and with entry 0 that makes nine entries of 24
        // bytes, 216 in all.
        EXPECT_EQ(storage_bytes() - start, 9 * 24);
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(LoadVector, GrowsByAnEighthAndGuardsEntryZero) {
    int64_t start = storage_bytes();
    int sink = 0;
    LoadVector v;
    std::vector<int> caps;
    for (int i = 0; i < 60; i++) {
        int c = v.capacity();
        v.push_int(&sink, i);
        if (v.capacity() != c) caps.push_back(v.capacity());
    }
    // A full block grows to capacity + capacity / 8 + 8: 8 + 1 + 8 = 17, then 17 + 2 + 8 = 27, up
    // to 50 + 6 + 8 = 64.
    EXPECT_EQ(caps, (std::vector<int>{8, 17, 27, 38, 50, 64}));
    EXPECT_EQ(v.entry(60).target, &sink);
    // Entry 61 lies within the capacity of 64 but past the length of 60, so it is refused.
    EXPECT_THROW(v.entry(61), RTException);
    v.elem[0].target = reinterpret_cast<void*>(uintptr_t{0x1234}); // low byte non-zero
    try {
        v.release();
        ADD_FAILURE() << "guard did not fire";
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "LoadVector zero store!");
    }
    EXPECT_EQ(v.capacity(), 64);
    v.elem[0].target = nullptr;
    v.release();
    EXPECT_EQ(storage_bytes(), start);
}

TEST(PVector, EnterReusesSlots) {
    int a, b, c, d;
    PVector v;
    EXPECT_EQ(v.enter(nullptr), 0);
    EXPECT_EQ(v.length(), 0);
    EXPECT_EQ(v.push(&a), 1);
    EXPECT_EQ(v.push(&b), 2);
    EXPECT_EQ(v.push(&c), 3);
    EXPECT_EQ(v.enter(&b), 2);
    v[2] = nullptr;
    // Takes the slot emptied just above instead of appending, so the length stays 3.
    EXPECT_EQ(v.enter(&d), 2);
    EXPECT_EQ(v.length(), 3);
    EXPECT_EQ(v.capacity(), 8);
    // Six pushes take the length from 3 to 9, one more than the first block holds.
    for (int i = 4; i <= 9; i++)
        v.push(&a);
    EXPECT_EQ(v.capacity(), 18);
    EXPECT_EQ(v[2], &d);
    v.data()[0] = reinterpret_cast<void*>(uintptr_t{0x1234}); // low byte non-zero
    EXPECT_THROW(v.release(), RTException);
    v.data()[0] = nullptr;
    v.release();
    EXPECT_EQ(v.data(), nullptr);
}

TEST(ClipSegment2, Cases) {
    SRect r{0, 0, 10, 5};
    // The result is 0 for a segment left whole, 1 when the first end was moved, 2 for the second,
    // 3 for both and 4 when nothing is visible. In the last case the first end is cut at x = 0,
    // which gives (0,10). Both ends then lie above 5 and the segment is rejected, but the moved
    // point stays in the output.
    struct Case {
        SPoint q1, q2;
        int result;
        SPoint p1, p2;
    } cases[] = {
        {{-3, 1}, {-1, 4}, 4, {-3, 1}, {-1, 4}},  // wholly left: rejected, copied unclipped
        {{2, 1}, {8, 4}, 0, {2, 1}, {8, 4}},      // inside
        {{5, 1}, {15, 1}, 2, {5, 1}, {10, 1}},    // inside to the right of xmax
        {{-5, 2}, {5, 2}, 1, {0, 2}, {5, 2}},     // from the left
        {{2, -2}, {2, 8}, 3, {2, 0}, {2, 5}},     // through bottom and top
        {{1, 6}, {9, 7}, 4, {1, 6}, {9, 7}},      // wholly above
        {{-10, 0}, {0, 10}, 4, {0, 10}, {0, 10}}, // clipped left, then above
    };
    for (const Case& c : cases) {
        SPoint p1, p2;
        EXPECT_EQ(clip_segment2(r, p1, p2, c.q1, c.q2), c.result) << c.q1.x << "," << c.q1.y;
        EXPECT_FLOAT_EQ(p1.x, c.p1.x);
        EXPECT_FLOAT_EQ(p1.y, c.p1.y);
        EXPECT_FLOAT_EQ(p2.x, c.p2.x);
        EXPECT_FLOAT_EQ(p2.y, c.p2.y);
    }
}

} // namespace
