/*
 * Checks bit sets and byte vectors by looking directly at their word arrays, lengths and
 * capacities as well as at their results. Where storage is tested, storage_bytes() is read first
 * and later compared as a difference, so what earlier tests left allocated does not matter. The
 * table tests then grow a table of rows and check what a row keeps when its header moves.
 */
#include <gtest/gtest.h>

#include "containers/BVector.h"
#include "containers/BitVector.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"
#include "runtime/ThreadContext.h"

namespace {

TEST(BitVector, CreateSetMostSignificantFirst) {
    long long b0 = storage_bytes();
    BitVector b;
    // Positions 0 to 100 need 101 bits, so four words of 32 bits are taken. They hold positions 0
    // to 127, which gives capacity 127 and 16 bytes.
    b.create(0, 100);
    EXPECT_EQ(b.word_count(), 4);
    EXPECT_EQ(b.capacity(), 127);
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(storage_bytes() - b0, 16);
    uint32_t* w = b.words;
    b.set(5);
    EXPECT_EQ(b.words, w); // no reallocation
    EXPECT_EQ(b.length(), 5);
    // Position 0 is the top bit of word 0, so position 5 is 0x80000000 >> 5 = 0x04000000.
    EXPECT_EQ(b.words[0], 0x04000000u);
    b.set(31);
    EXPECT_EQ(b.words[0] & 1u, 1u);
    // 32 >> 5 = 1, so this is the top bit of the second word.
    b.set(32);
    EXPECT_EQ(b.words[1], 0x80000000u);
    EXPECT_EQ(b.owner, -1);
    b.unset(5);
    EXPECT_FALSE(b.test(5));
    b.set(200); // grows
    EXPECT_EQ(b.length(), 200);
    EXPECT_GE(b.capacity(), 200);
    EXPECT_TRUE(b.test(31) && b.test(32) && b.test(200));
    b.create(10, 0); // over existing words: the old ones are freed
    EXPECT_EQ(b.word_count(), 1);
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(storage_bytes() - b0, 4);
    b.release();
    EXPECT_EQ(storage_bytes(), b0);
}

TEST(BitVector, PositionZeroOfEmptySet) {
    BitVector b;
    EXPECT_FALSE(b.test(0));
    b.set(0);
    EXPECT_TRUE(b.test(0));
    // The length is the highest position and not a count, so a set holding just position 0 has the
    // same length as an empty one.
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.words[0], 0x80000000u);
}

TEST(BitVector, TestBeyondLengthAndShrink) {
    BitVector b;
    b.create(10, 0);
    b.set(10);
    b.resize(9, 0); // shrinking clears nothing
    // Bit 10 is still stored in the word, but test() stops at the length, now 9. Lengthening to 10
    // makes it visible again.
    EXPECT_FALSE(b.test(10));
    b.resize(10, 0);
    EXPECT_TRUE(b.test(10));
}

TEST(BitVector, NextAndBitsNext) {
    BitVector b;
    // The first argument is the number of positions that follow, here 3 and 40.
    b.set_list(2, 3, 40);
    EXPECT_EQ(b.length(), 40);
    EXPECT_EQ(b.next(0, -1), 3);
    EXPECT_EQ(b.next(3, -1), 40);
    EXPECT_EQ(b.next(40, -1), -1);
    EXPECT_EQ(b.next(39, -1), 40);
    EXPECT_EQ(bits_next(b.words, 0, 40), 3);
    // The last position is inclusive and the search starts after the given one, so 0 can stand for
    // "none": bit 40 lies just past 39.
    EXPECT_EQ(bits_next(b.words, 3, 39), 0);
    EXPECT_EQ(bits_next(b.words, 40, 63), 0);
    EXPECT_TRUE(bits_test(b.words, 40));
    uint32_t raw[3] = {0, 0, 0};
    bits_set(raw, 95);
    EXPECT_EQ(raw[2], 1u);
    EXPECT_EQ(bits_next(raw, 0, 95), 95);
    EXPECT_EQ(bits_next(raw, 0, 94), 0);
}

TEST(BitVector, SetRangeAndCount) {
    struct Case {
        int n, a, b, count;
    };
    // The end of the range is cut at the length: 1 to 200 in a set of length 40 sets 40 bits. The
    // pair 31, 32 crosses a word boundary.
    const Case cases[] = {{40, 1, 40, 40}, {40, 1, 200, 40},  {64, 5, 31, 27},
                          {64, 31, 32, 2}, {100, 0, 99, 100}, {100, 33, 33, 1}};
    for (const auto& c : cases) {
        BitVector b;
        b.create(c.n, 0);
        b.set_range(c.a, c.b);
        EXPECT_EQ(b.count(), c.count) << c.n << " " << c.a << " " << c.b;
        EXPECT_EQ(b.test(c.a), true);
        EXPECT_EQ(b.next(c.a - 1, -1), c.a);
        if (c.a > 1) {
            EXPECT_FALSE(b.test(c.a - 1));
        }
    }
    BitVector b;
    b.create(40, 0);
    b.fill(0xffffffffu);
    EXPECT_EQ(b.count(), 64); // bits past the length in the last word count too
    b.zero();
    EXPECT_EQ(b.count(), 0);
}

TEST(BitVector, CopyAndMerge) {
    BitVector longer, shorter;
    longer.set_list(3, 1, 50, 90);
    shorter.create(10, 200);
    shorter.fill(0xffffffffu);
    // The target has words for 200 positions, all ones. The copy must clear the words past 90 >> 5
    // = 2, or stale bits would reappear when the set grows.
    shorter.copy(longer);
    EXPECT_EQ(shorter.length(), 90);
    EXPECT_EQ(shorter.count(), 3);
    for (int w = (90 >> 5) + 1; w < shorter.word_count(); ++w)
        EXPECT_EQ(shorter.words[w], 0u);

    BitVector a;
    a.set_list(2, 2, 64);
    a.merge(longer);
    EXPECT_TRUE(a.test(1) && a.test(2) && a.test(50) && a.test(64));
    // Positions 64 and 90 share word 2, so it is a's length of 64 that hides 90, not a lack of
    // words.
    EXPECT_FALSE(a.test(90)); // beyond a's length
    // A shorter other set contributes only the words it has.
    BitVector tiny;
    tiny.set(1);
    BitVector big;
    big.create(300, 0);
    big.merge(tiny);
    EXPECT_EQ(big.count(), 1);
}

TEST(BitVector2, RowsMoveWithoutNames) {
    long long b0 = storage_bytes();
    {
        BitVector2 t;
        t.Create(2, 0);
        // Two rows take three headers of 32 bytes, because row 0 is allocated too.
        EXPECT_EQ(storage_bytes() - b0, 32 * 3);
        t[1].name = "row1";
        t[1].set(70);
        uint32_t* w = t[1].words;
        // Growing the table moves the row headers but not the words they point to. The row name is
        // dropped on the way, unlike in BVector2 below.
        t.Resize(20, 0);
        EXPECT_EQ(t[1].words, w);
        EXPECT_EQ(t[1].name, nullptr);
        EXPECT_TRUE(t[1].test(70));
        t.name = "sets";
        t.resize_all(3, 33);
        EXPECT_STREQ(t[3].name, "sets");
        EXPECT_EQ(t[3].length(), 33);
    }
    EXPECT_EQ(storage_bytes(), b0);
}

TEST(BVector, PushPopFindCopy) {
    BVector v;
    EXPECT_EQ(v.pop(), 0);
    EXPECT_EQ(v.length(), 0);
    for (int i = 1; i <= 9; ++i) {
        // The value 7 ends up at positions 4, 7 and 9, so find() must return the first of them and
        // pop() the last.
        v.push(uint8_t(i == 4 || i == 9 ? 7 : i));
        if (i == 1) {
            EXPECT_EQ(v.capacity(), 8);
        }
    }
    EXPECT_EQ(v.capacity(), 18);
    EXPECT_EQ(v.find(7), 4);
    EXPECT_EQ(v.find(77), 0);
    EXPECT_EQ(v.pop(), 7);
    EXPECT_EQ(v.length(), 8);
    BVector c;
    c.copy(v);
    EXPECT_EQ(c.length(), 8);
    EXPECT_EQ(c[4], 7);
    c.fill(0x1ff);
    // The fill value is cut to a byte: 0x1ff becomes 0xff.
    EXPECT_EQ(c[1], 0xff);
    char buf[64];
    FILE* f = fmemopen(buf, sizeof buf, "w");
    c.describe(f, "flags", ";");
    fclose(f);
    EXPECT_EQ(std::string(buf).rfind("flags(8,18,", 0), 0u);
    BoolVector bv;
    bv.push(1);
    EXPECT_EQ(bv.capacity(), 8);
    BVector view;
    view.elem = c.elem;
    view.len = view.capw = 0;
    // The capacity sits above the low four bits, and bit 0 marks elements borrowed from another
    // vector. Releasing such a view must throw, since c still owns the elements.
    view.capw = (3 << 4) | 1;
    try {
        view.release();
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Illegal BVector Reference Release");
    }
    view.detach();
}

TEST(BVector2, ResizeAllKeepsRowNames) {
    BVector2 t;
    t.resize_all(2, 4);
    t[2].name = "codes";
    t[2][1] = 9;
    t.Resize(30, 0);
    EXPECT_STREQ(t[2].name, "codes");
    EXPECT_EQ(t[2][1], 9);
}

} // namespace
