// Variable set lists: growth, the word layout of the columns, the bit walk and
// the refusal of a bit outside the table.
#include <gtest/gtest.h>

#include "support/MeshFixtures.h"
#include "system/VariableSetList.h"

TEST(VariableSetList, GrowthAndRowValues) {
    VariableSetList l(0, 5, "list");
    l.resize(4, 5, 4);
    l.number_rows();
    for (int r = 1; r <= 4; r++)
        EXPECT_EQ(l.value(r), r);
    l.set(2, 5);
    EXPECT_EQ(l.capacity(), 4);
    EXPECT_EQ(l.append(77), 5);
    EXPECT_EQ(l.capacity(), 13); // 4 * 5/4 + 8
    EXPECT_EQ(l.value(5), 77);
    EXPECT_FALSE(l.any_bit(5));
    EXPECT_TRUE(l.test(2, 5)); // growth keeps the rows
    for (int i = 0; i < 9; i++)
        l.append(i);
    EXPECT_EQ(l.rows(), 14);
    EXPECT_EQ(l.capacity(), 13 * 5 / 4 + 8);
    EXPECT_TRUE(l.test(2, 5));
    EXPECT_EQ(l.value(14), 8);
}

TEST(VariableSetList, ColumnsAcrossWordsAndTheBitWalk) {
    VariableSetList l(2, 33, "wide");
    EXPECT_EQ(l.words_per_row(), 2);
    l.set(1, 32);
    EXPECT_TRUE(l.test(1, 32));
    EXPECT_FALSE(l.test(1, 0));
    EXPECT_TRUE(l.any_bit(1));
    EXPECT_FALSE(l.any_bit(2));
    l.set(1, 3);
    l.set(1, 31);
    l.set(1, 33);
    int seen[4], n = 0;
    for (int k = l.next_bit(1, 0); k; k = l.next_bit(1, k))
        seen[n++] = k;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(seen[1], 31);
    EXPECT_EQ(seen[2], 32);
    EXPECT_EQ(seen[3], 33);
    EXPECT_EQ(l.next_bit(1, 33), 0); // past the last set bit
    // Column 32 is the first bit of the second word: a 32-column list holds it
    // in its second word too, and shrinking to 31 columns drops it.
    l.resize(2, 31, 0);
    EXPECT_EQ(l.words_per_row(), 1);
    EXPECT_TRUE(l.test(1, 31));
    EXPECT_FALSE(l.test(1, 32));
}

TEST(VariableSetList, SetOutsideTheTableIsRefused) {
    VariableSetList l(3, 4, "small");
    for (auto [r, k] : {std::pair{1, 5}, {4, 1}, {-1, 0}, {1, -1}})
        EXPECT_EQ(exec_error([&] { l.set(r, k); }), "Bad call to VariableSetList::set")
            << r << "," << k;
    l.set(3, 4); // the last row and column are inside
    l.set(0, 0);
    EXPECT_TRUE(l.test(3, 4));
    l.reset("small", 0, 4, 100);
    EXPECT_EQ(l.rows(), 0);
    EXPECT_EQ(l.capacity(), 100);
    EXPECT_EQ(exec_error([&] { l.set(1, 1); }), "Bad call to VariableSetList::set");
}
