// The scans of short node and cell lists: the place of a value's first
// occurrence at every place of lists around the four-entry steps.
#include "mesh/ListScan.h"

#include <gtest/gtest.h>

namespace {

TEST(ListScan, FindsTheFirstOccurrenceAtEveryPlace) {
    LVector list;
    EXPECT_EQ(list_find(list, 0), 0);
    EXPECT_FALSE(list_holds(list, 7));
    for (int n = 1; n <= 13; n++) {
        // Entries 10, 20, ..., 10 n: each is found at its place, others nowhere.
        list.resize(0, list.capacity());
        for (int i = 1; i <= n; i++)
            list.push(10 * i);
        for (int i = 1; i <= n; i++) {
            EXPECT_EQ(list_find(list, 10 * i), i) << n;
            EXPECT_TRUE(list_holds(list, 10 * i));
        }
        for (int v : {0, 5, -10, 10 * n + 10, 10 * n + 1})
            EXPECT_EQ(list_find(list, v), 0) << n << " " << v;
        // A value past the length (left from a longer fill) is not in the list.
        list.resize(n - 1, list.capacity());
        EXPECT_EQ(list_find(list, 10 * n), 0) << n;
    }
    // Repeats: the first place counts, within a step of four and across steps.
    list.resize(0, list.capacity());
    for (int v : {3, 9, 9, 1, 2, 3, 9, 5, 5})
        list.push(v);
    struct Case {
        int v, at;
    } cases[] = {{3, 1}, {9, 2}, {1, 4}, {2, 5}, {5, 8}, {4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(list_find(list, c.v), c.at) << c.v;
}

} // namespace
