/*
 * Checks three containers that keep parallel arrays indexed from 1: LDVector pairs int keys with
 * doubles, LLVector pairs two ints, and LBVector pairs an int with a byte. The LDVector tests
 * compare hinted search and sorted insertion with plain models, a linear scan and a std::map, so a
 * hint may change the speed but not the answer. The storage tests cover byte accounting and the
 * guard on element 0, which must be zero when a vector is released.
 */
#include "containers/LBVector.h"
#include "containers/LDVector.h"
#include "containers/LLVector.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Stores the values 1, 2, 3 and so on in the order of the keys, so a value tells which position an
// element came from. Keys are pushed as given, so callers that need a sorted row must list them in
// order.
LDVector row(std::initializer_list<int> keys) {
    LDVector v;
    double x = 1;
    for (int k : keys)
        v.push(k, x++);
    return v;
}

std::vector<int> keys(const LDVector& v) {
    std::vector<int> r;
    for (int i = 1; i <= v.length(); i++)
        r.push_back(v.key[i]);
    return r;
}

// The position of the last key <= k, and whether k is present.
std::pair<int, bool> reference_search(const LDVector& v, int k) {
    int pos = 0;
    for (int i = 1; i <= v.length(); i++)
        if (v.key[i] <= k) pos = i;
    // The test for pos > 0 keeps element 0 out of the match: its key is 0, so a search for key 0
    // in a row of positive keys would otherwise count as found.
    return {pos, pos > 0 && v.key[pos] == k};
}

TEST(LDVector, SearchCases) {
    // The second argument of search is a hint on entry and the result on return. For key 3 with
    // hint 3 the search starts at key 6, has to go back, and ends at position 1, the last key not
    // above 3. Hints of 9 and -3 lie outside the row and must do no harm.
    LDVector v = row({2, 4, 6, 8});
    struct Case {
        int k, hint, pos;
        bool found;
    } cases[] = {{5, 0, 2, false}, {9, 0, 4, false}, {1, 0, 0, false}, {6, 0, 3, true},
                 {2, 0, 1, true},  {8, 2, 4, true},  {4, 4, 2, true},  {3, 3, 1, false},
                 {5, 9, 2, false}, {6, -3, 3, true}};
    for (const Case& c : cases) {
        int pos = c.hint;
        EXPECT_EQ(v.search(c.k, pos), c.found) << c.k << " hint " << c.hint;
        EXPECT_EQ(pos, c.pos) << c.k << " hint " << c.hint;
    }
    LDVector e;
    int pos = 5;
    EXPECT_FALSE(e.search(3, pos));
    EXPECT_EQ(pos, 0);
}

TEST(LDVector, SearchIsRightForEveryHint) {
    // Rows long enough for the bisection branch and short enough for the scan.
    std::mt19937 gen(7);
    for (int n : {1, 3, 11, 12, 40}) {
        LDVector v;
        int k = 0;
        // Keys rise by 1 to 3, so the queries meet both present keys and gaps. The fixed seed
        // makes a failure repeatable.
        for (int i = 0; i < n; i++)
            v.push(k += 1 + (int)(gen() % 3), 0.0);
        for (int q = -1; q <= k + 2; q++)
            for (int hint = -2; hint <= n + 3; hint++) {
                int pos = hint;
                bool found = v.search(q, pos);
                auto [rpos, rfound] = reference_search(v, q);
                ASSERT_EQ(pos, rpos) << "n " << n << " key " << q << " hint " << hint;
                ASSERT_EQ(found, rfound) << "n " << n << " key " << q << " hint " << hint;
            }
    }
}

TEST(LDVector, AddElementKeepsRowSortedForAnyHint) {
    std::mt19937 gen(11);
    LDVector v;
    std::map<int, double> model;
    for (int step = 0; step < 3000; step++) {
        int k = 1 + (int)(gen() % 60);
        double x = (double)(gen() % 100);
        // Gives -1 up to length + 1, so hints outside the row at both ends occur as well.
        int hint = (int)(gen() % (v.length() + 3)) - 1; // below, at and past the key
        // Odd steps add to the value and even steps replace it. The map does the same, since a new
        // key starts from 0 there, and the small whole numbers keep the sums exact.
        int at = step % 2 ? v.add_element(k, x, hint) : v.set_element(k, x, hint);
        if (step % 2)
            model[k] += x;
        else
            model[k] = x;
        ASSERT_EQ(v.key[at], k);
        ASSERT_EQ(v.length(), (int)model.size());
    }
    int i = 1;
    for (auto [k, x] : model) {
        EXPECT_EQ(v.key[i], k);
        EXPECT_EQ(v.val[i], x);
        i++;
    }
    // A hint whose key lies above the key added must not put it out of order.
    LDVector r = row({10, 20, 30, 40, 50});
    // Hint 4 points at key 40, above 15, so the insertion must move back to position 2. That
    // shifts key 20 to position 3, where the next call adds 5 to its value 2 and gives 7.
    EXPECT_EQ(r.add_element(15, 2.0, 4), 2);
    EXPECT_EQ(r.add_element(20, 5.0, 5), 3);
    EXPECT_EQ(keys(r), (std::vector<int>{10, 15, 20, 30, 40, 50}));
    EXPECT_EQ(r.val[3], 7.0);
    EXPECT_EQ(r.add_element(5, 1.0, 3), 1);
    EXPECT_EQ(keys(r), (std::vector<int>{5, 10, 15, 20, 30, 40, 50}));
}

TEST(LDVector, EnterInsertAndInsertSorted) {
    LDVector v;
    v.push(3, 1.0);
    v.push(0, 0.0);
    v.push(7, 3.0);
    // The row is unsorted here. A known key keeps its value 3.0, key 9 takes the slot whose key is
    // 0, and key 4 finds no free slot and is appended.
    EXPECT_EQ(v.enter(7, 2.5), 3);
    EXPECT_EQ(v.val[3], 3.0);
    EXPECT_EQ(v.enter(9, 1.0), 2);
    EXPECT_EQ(v.key[2], 9);
    EXPECT_EQ(v.enter(4, 4.0), 4);

    LDVector s = row({2, 6});
    // Unlike enter, insert_sorted overwrites the value of a key that is already present.
    EXPECT_EQ(s.insert_sorted(6, 9.0), 2);
    EXPECT_EQ(s.length(), 2);
    EXPECT_EQ(s.val[2], 9.0);
    EXPECT_EQ(s.insert_sorted(4, 1.5), 2);
    EXPECT_EQ(s.insert_sorted(1, 0.5), 1);
    EXPECT_EQ(s.insert_sorted(8, 0.5), 5);
    EXPECT_EQ(keys(s), (std::vector<int>{1, 2, 4, 6, 8}));
    // Equal keys: the first of them takes the value.
    LDVector d = row({2, 5, 5, 5, 7});
    EXPECT_EQ(d.insert_sorted(5, 9.0), 2);
    EXPECT_EQ(d.val[2], 9.0);
    EXPECT_EQ(d.val[4], 4.0);
    EXPECT_EQ(d.length(), 5);
    EXPECT_EQ(s.insert(3, 3, 0.0), 3);
    // A position past the end is brought back to length + 1, here 7. Position 0 is refused below,
    // and key[0] must still be 0 afterwards.
    EXPECT_EQ(s.insert(9, 10, 0.0), 7);
    EXPECT_EQ(keys(s), (std::vector<int>{1, 2, 3, 4, 6, 8, 10}));
    EXPECT_NE(error_message([&] { s.insert(0, 1, 1.0); }), "<no exception>");
    EXPECT_EQ(s.key[0], 0);
}

TEST(LDVector, StorageAndElementZeroGuard) {
    int64_t start = storage_bytes();
    {
        LDVector v;
        std::vector<int> caps;
        for (int i = 1; i <= 64; i++) {
            int c = v.capacity();
            v.push(i, i);
            if (v.capacity() != c) caps.push_back(v.capacity());
        }
        EXPECT_EQ(caps, (std::vector<int>{8, 18, 30, 45, 64}));
        // An element takes 4 bytes for the key and 8 for the value, and element 0 is counted: 65 *
        // 12 = 780.
        EXPECT_EQ(storage_bytes() - start, 65 * 12);

        LDVector w;
        w.copy(v);
        EXPECT_EQ(w.capacity(), 64);
        EXPECT_EQ(w.val[64], 64.0);
        LDVector m;
        m.create(3, 0);
        m.move(w);
        EXPECT_EQ(m.length(), 64);
        EXPECT_EQ(w.key, nullptr);
        EXPECT_EQ(w.length(), 0);

        v.key[0] = 0;
        v.val[0] = -0.0; // negative zero equals zero
        v.release();
        EXPECT_EQ(v.capacity(), 0);

        // NAN compares unequal to zero, so the guard fires. It also clears element 0, which lets
        // the key be tested alone next and the final release succeed.
        m.val[0] = NAN;
        EXPECT_EQ(error_message([&] { m.release(); }), "LDVector[0] corrupt!");
        EXPECT_EQ(m.capacity(), 64); // left allocated, element 0 cleared
        EXPECT_EQ(m.val[0], 0.0);
        m.key[0] = 5;
        EXPECT_EQ(error_message([&] { m.release(); }), "LDVector[0] corrupt!");
        EXPECT_EQ(m.key[0], 0);
        m.release();
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(LLVector, PairsAndGuard) {
    int64_t start = storage_bytes();
    {
        LLVector v;
        EXPECT_EQ(v.push(1, 2), 1);
        EXPECT_EQ(v.add_unique(3, 4), 2);
        EXPECT_EQ(v.add_unique(1, 2), 1);
        // Order within a pair matters: (1,2) is stored, but (2,1) is not found and gives 0.
        EXPECT_EQ(v.find(2, 1), 0);
        LLVector w;
        for (int i = 0; i < 20; i++)
            w.push(i, -i);
        EXPECT_EQ(v.append(w), 22);
        EXPECT_EQ(v.first[22], 19);
        EXPECT_EQ(v.second[22], -19);
        EXPECT_EQ(storage_bytes() - start, (int64_t)(v.capacity() + 1 + w.capacity() + 1) * 8);
        v.second[0] = 1;
        EXPECT_EQ(error_message([&] { v.release(); }), "LLVector zero store!");
        EXPECT_EQ(v.length(), 22);
        // The guard left the vector as it was, so the mark is cleared by hand before the
        // destructor has to free the storage.
        v.second[0] = 0;
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(LBVector, StorageRegistersOnTheTraceStack) {
    int64_t start = storage_bytes();
    TraceStack* trace = thread_context(-1)->trace;
    int depth = trace->depth();
    {
        LBVector v;
        for (int i = 1; i <= 9; i++)
            EXPECT_EQ(v.push(i, (uint8_t)i), i);
        EXPECT_EQ(v.capacity(), 18);
        EXPECT_EQ(v.ival[9], 9);
        EXPECT_EQ(v.bval[9], 9);
        // Nine pushes give a capacity of 18, and each of the 19 elements takes 4 + 1 bytes, 95 in
        // all.
        EXPECT_EQ(storage_bytes() - start, 19 * 5);
        EXPECT_EQ(trace->depth(), depth);
        v.bval[0] = 1;
        EXPECT_EQ(error_message([&] { v.release(); }), "LBVector zero store!");
        // The depth must also be back to its old value after a release that ended in an exception.
        EXPECT_EQ(trace->depth(), depth);
        v.bval[0] = 0;
        v.release();
    }
    EXPECT_EQ(storage_bytes(), start);
}

} // namespace
