/*
 * Checks the integer vectors LVector, NVector and IVector, which share indexing from 1 and much of
 * their interface. The set operations treat 0 as no value: add_unique returns 0 for it, and merge
 * and intersect skip it. Results are turned into plain lists and compared as a whole, so the order
 * of the elements is tested along with their presence.
 */
#include "containers/IVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

template <class V> V make(std::initializer_list<int> xs) {
    V v;
    for (int x : xs)
        v.push(x);
    return v;
}

// Widening to long long lets one expected list type serve all three element types.
template <class V> std::vector<long long> values(const V& v) {
    std::vector<long long> r;
    for (int i = 1; i <= v.length(); i++)
        r.push_back(v[i]);
    return r;
}

using L = std::vector<long long>;

TEST(LVector, UniqueMergeIntersect) {
    LVector v = make<LVector>({4, 9});
    EXPECT_EQ(v.add_unique(0), 0);
    EXPECT_EQ(v.add_unique(9), 2);
    EXPECT_EQ(v.add_unique(5), 3);
    EXPECT_EQ(values(v), (L{4, 9, 5}));

    // Of the operand, 0 is skipped, 9 is already present and the second 7 repeats the first, so 7
    // and 1 are appended in the order met.
    v.merge(make<LVector>({0, 9, 7, 7, 1}));
    EXPECT_EQ(values(v), (L{4, 9, 5, 7, 1}));

    LVector r;
    r.push(99);
    // The old content of the result is dropped. The repeated 3 is kept once, and 0 is left out
    // though both operands contain it.
    EXPECT_EQ(LVector::intersect(r, make<LVector>({3, 5, 3, 0}), make<LVector>({0, 3, 4})), 1);
    EXPECT_EQ(values(r), (L{3}));
}

TEST(LVector, LargeMergeAndIntersectMatchTheScan) {
    // Large operands take the hashed path; the result must be the same as the plain scan.
    LVector a, b;
    // Residues modulo 251 over 600 steps repeat, and the shift by 100 brings in negative values
    // and zero.
    for (int i = 0; i < 600; i++)
        a.push((i * 37) % 251 - 100);
    for (int i = 0; i < 500; i++)
        b.push((i * 11) % 307 - 150);
    LVector merged;
    merged.copy(a);
    merged.merge(b);
    std::vector<long long> expect;
    auto has = [&](long long x) {
        for (long long y : expect)
            if (y == x) return true;
        return false;
    };
    // The left operand is taken over unfiltered, with its repeats and its zeros. Only what comes
    // from b is checked for zero and for presence.
    for (int i = 1; i <= a.length(); i++)
        expect.push_back(a[i]);
    for (int i = 1; i <= b.length(); i++)
        if (b[i] != 0 && !has(b[i])) expect.push_back(b[i]);
    EXPECT_EQ(values(merged), expect);

    LVector r;
    LVector::intersect(r, a, b);
    expect.clear();
    for (int i = 1; i <= a.length(); i++) {
        bool inb = false;
        for (int j = 1; j <= b.length(); j++)
            inb |= b[j] == a[i];
        if (a[i] != 0 && inb && !has(a[i])) expect.push_back(a[i]);
    }
    EXPECT_EQ(values(r), expect);
}

TEST(LVector, RemoveAndInsert) {
    LVector v = make<LVector>({1, 2, 3, 2, 0, 5});
    // remove_value and swap_remove take a value and return its position, while remove takes a
    // position. Here the first 2 goes and the order is kept. Then swap_remove finds 1 at position
    // 1 and fills the hole with the last element, 5.
    EXPECT_EQ(v.remove_value(2), 2);
    EXPECT_EQ(values(v), (L{1, 3, 2, 0, 5}));
    EXPECT_EQ(v.swap_remove(1), 1);
    EXPECT_EQ(values(v), (L{5, 3, 2, 0}));
    v.remove_zeros();
    EXPECT_EQ(values(v), (L{5, 3, 2}));
    EXPECT_EQ(v.swap_remove(2), 3); // the last element: just shortened
    EXPECT_EQ(values(v), (L{5, 3}));
    // Positions outside the vector are ignored by remove, whereas insert refuses position 0 with
    // an exception.
    v.remove(7);
    v.remove(0);
    EXPECT_EQ(values(v), (L{5, 3}));
    v.remove(1);
    EXPECT_EQ(values(v), (L{3}));

    LVector w = make<LVector>({10, 20, 30});
    EXPECT_EQ(w.insert(2, 15), 2);
    EXPECT_EQ(values(w), (L{10, 15, 20, 30}));
    EXPECT_EQ(w.insert(4, 25), 4);
    EXPECT_EQ(values(w), (L{10, 15, 20, 25, 30}));
    // Position 9 is past the end of five elements, so the value is appended as the sixth.
    EXPECT_EQ(w.insert(9, 40), 6);
    EXPECT_EQ(w.insert(1, 5), 1);
    EXPECT_EQ(values(w), (L{5, 10, 15, 20, 25, 30, 40}));
    EXPECT_THROW(w.insert(0, 1), RTException);
    EXPECT_EQ(w.length(), 7);

    EXPECT_EQ(w.pop(), 40);
    LVector e;
    EXPECT_EQ(e.pop(), 0);
    EXPECT_EQ(e.append(w), 6);
    EXPECT_TRUE(e.equals(w));
    e[1] = 6;
    EXPECT_FALSE(e.equals(w));
    EXPECT_EQ(e.push4(1, 2, 3, 4), 10);
}

TEST(LVector, SortedOperations) {
    LVector v;
    for (int x : {5, 1, 9, 5, 3})
        v.insert_sorted(x);
    EXPECT_EQ(values(v), (L{1, 3, 5, 9}));
    // A value already present is not added again; its position is returned.
    EXPECT_EQ(v.insert_sorted(3), 2);
    EXPECT_EQ(v.insert_sorted(-4), 1);
    EXPECT_EQ(v.insert_sorted(12), 6);
    EXPECT_EQ(values(v), (L{-4, 1, 3, 5, 9, 12}));

    LVector s = make<LVector>({4, -2, 7, 4, 0});
    s.sort();
    EXPECT_EQ(values(s), (L{-2, 0, 4, 4, 7}));
    int lo = 1, hi = 1;
    // The range passed in is widened, not replaced: from 1..1, the elements -2 to 7 give -2..7.
    s.extend_range(lo, hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 7);

    NVector n;
    n.insert_sorted(30000);
    n.insert_sorted(40000);
    n.insert_sorted(100);
    // 40000 must come after 30000. Read as a signed 16-bit number it would be -25536 and sort
    // first.
    EXPECT_EQ(values(n), (L{100, 30000, 40000}));
}

TEST(LVector, FillRange) {
    struct Case {
        int a, step, c;
        L expect;
    } cases[] = {{1, 2, 7, {1, 3, 5, 7}},
                 {1, 2, 8, {1, 3, 5, 7, 8}},
                 {5, 1, 5, {5}},
                 {9, 1, 3, {3}},
                 {10, -3, 1, {10, 7, 4, 1}}};
    for (const Case& c : cases) {
        LVector v = make<LVector>({42});
        v.fill_range(c.a, c.step, c.c);
        EXPECT_EQ(values(v), c.expect) << c.a << "," << c.step << "," << c.c;
    }
    LVector v;
    // A step of 0 would never reach the end, so it is refused.
    EXPECT_THROW(v.fill_range(1, 0, 5), RTException);
}

TEST(LVector, AddVectorChecksTheOperand) {
    LVector a = make<LVector>({1, 2, 3});
    // A longer operand is allowed and its surplus 40 is ignored. A shorter one is refused, as it
    // has no partner for every element.
    a.add_vector(make<LVector>({10, 20, 30, 40}));
    EXPECT_EQ(values(a), (L{11, 22, 33}));
    EXPECT_THROW(a.add_vector(make<LVector>({1})), RTException);
}

TEST(NVector, SortPairAndMembers) {
    NVector k = make<NVector>({3, 1, 40000, 1});
    NVector c = make<NVector>({10, 20, 30, 40});
    k.sort_pair(c);
    EXPECT_EQ(values(k), (L{1, 1, 3, 40000}));
    // The second vector follows its keys. The two keys equal to 1 keep their order, so 20 stays
    // before 40.
    EXPECT_EQ(values(c), (L{20, 40, 10, 30}));
    EXPECT_TRUE(k.same_members(make<NVector>({40000, 3, 1, 1})));
    EXPECT_FALSE(k.same_members(make<NVector>({40000, 3, 1})));
    // Repeats count: the lengths agree, but one 1 has become a 2.
    EXPECT_FALSE(k.same_members(make<NVector>({40000, 3, 1, 2})));

    NVector s = make<NVector>({2, 8});
    // The operand need not be sorted, and its 2 is not entered twice.
    s.merge_sorted(make<NVector>({5, 2, 1}));
    EXPECT_EQ(values(s), (L{1, 2, 5, 8}));
    EXPECT_EQ(s.add_unique(0), 0);

    IVector iv = make<IVector>({-5, 3});
    // The sign is ignored on both sides: 5 finds -5, and -3 finds 3.
    EXPECT_EQ(iv.find_abs(5), 1);
    EXPECT_EQ(iv.find_abs(-3), 2);
    EXPECT_EQ(iv.add_unique(-5), 1);
    EXPECT_EQ(iv.add_unique(0), 0);
}

TEST(LVector, Printing) {
    LVector v = make<LVector>({1, -2, 3, 40, 5});
    EXPECT_EQ(capture_output([&](FILE* f) { v.print(f, "nodes", 4, 2); }),
              "\n        nodes\n    1 |    1  -2\n    3 |    3  40\n    5 |    5\n");
    // Three numbers go on a line, and further lines are indented by the width of the title and
    // start with a bar.
    EXPECT_EQ(capture_output([&](FILE* f) { v.print_row(f, "row:", 3, 3); }),
              "row:  1 -2  3\n    |  40  5\n");
    // -2 needs eight hex digits and runs over the width of 3 instead of being cut.
    EXPECT_EQ(capture_output([&](FILE* f) { v.print_hex(f, "h", 3, 5); }),
              "h  1hfffffffeh  3h 28h  5h\n");
    LVector e;
    EXPECT_EQ(capture_output([&](FILE* f) { e.print_row(f, "none", 3, 3); }), "none\n");
    NVector n = make<NVector>({65535});
    EXPECT_EQ(capture_output([&](FILE* f) { n.print_row(f, "", 6, 3); }), " 65535\n");
}

} // namespace
