/*
 * Exercises the growable containers of trees at three levels: a vector of trees, a list of such
 * vectors and a table of such lists. Items are numbered from 1, and a container owns the trees
 * stored in it. The tests follow that ownership through pushing, replacing, copying, taking over
 * and clearing, with wrong frees left for the sanitizers to show, and they pin the exact growth of
 * the capacity.
 */
#include "trees/TreeVector.h"

#include <gtest/gtest.h>

#include "trees/Tree.h"
#include "support/TreeBuild.h"

using namespace tb;

TEST(TreeVector, PushGrowsGeometricallyKeepingOrder) {
    TreeVector v;
    std::vector<int> capacities;
    for (int i = 1; i <= 45; i++) {
        EXPECT_EQ(v.push(num(i)), i);
        capacities.push_back(v.capacity);
    }
    EXPECT_EQ(capacities[0], 10);  // first push
    EXPECT_EQ(capacities[9], 10);  // tenth
    EXPECT_EQ(capacities[10], 20); // eleventh
    EXPECT_EQ(capacities[20], 40);
    EXPECT_EQ(capacities[40], 80);
    for (int i = 1; i <= 45; i++)
        EXPECT_EQ(v[i]->value(), i);
    // Reading outside 1 to count yields null and does not raise, unlike row() of the list, which
    // stops on a bad number.
    EXPECT_EQ(v[46], nullptr);
    EXPECT_EQ(v[0], nullptr);
}

TEST(TreeVector, CreateResizeSetAndClear) {
    TreeVector v;
    v.create(2, 5);
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.capacity, 5);
    EXPECT_EQ(v[1], nullptr);
    // A second create on a vector that already has storage is refused and leaves the capacity of 5
    // as it was.
    auto [category, message] = raised([&] { v.create(1, 1); });
    EXPECT_EQ(category, stop_exec);
    EXPECT_NE(message.find("NEW treeVECTOR ALREADY ALLOCATED"), std::string::npos);
    EXPECT_EQ(v.capacity, 5);

    v.set(1, num(7));
    v.set(1, num(8)); // the old tree is freed (checked by the sanitizers)
    EXPECT_EQ(v[1]->value(), 8);
    Tree* outside = num(9);
    v.set(3, outside); // above the count: nothing stored
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.trees[3], nullptr);
    // The refused tree was not taken over, so the test still owns it.
    Tree::free_tree(&outside);

    v.resize(4, 12);
    EXPECT_EQ(v.count, 4);
    EXPECT_EQ(v.capacity, 12);
    EXPECT_EQ(v[1]->value(), 8);
    // Lowering the count does not give storage back: a requested capacity of 0 leaves it at 12.
    v.resize(1, 0);
    EXPECT_EQ(v.capacity, 12);
    EXPECT_EQ(v.count, 1);

    Tree* kept = num(3);
    TreeVector w;
    w.push(kept);
    // With false the vector lets go of its trees without freeing them, so kept must be released by
    // hand below.
    w.clear(false);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.capacity, 0);
    EXPECT_EQ(kept->value(), 3);
    Tree::free_tree(&kept);
}

TEST(TreeVector, CopyAndTake) {
    Names n;
    TreeVector a;
    a.push(bin(op::addop, par(n, "A"), num(1)));
    a.push(nullptr);
    a.push(par(n, "B"));
    TreeVector b;
    b.push(num(5));
    // The copy replaces what b held before, and the empty entry 2 has to arrive as null and still
    // be counted.
    b.copy_from(a);
    ASSERT_EQ(b.count, 3);
    EXPECT_NE(b[1], a[1]);
    EXPECT_TRUE(Tree::equal(b[1], a[1]));
    EXPECT_EQ(b[2], nullptr);
    TreeVector c;
    c.take(b);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.trees, nullptr);
    EXPECT_EQ(c.count, 3);
    EXPECT_TRUE(Tree::equal(c[3], a[3]));
}

TEST(TreeVectorList, RowsGrowAndCopy) {
    TreeVectorList l;
    EXPECT_EQ(l.add_row(), 1);
    EXPECT_EQ(l.capacity, 8); // 0 * 5 / 4 + 8
    l.row(1).push(num(1));
    for (int i = 2; i <= 9; i++)
        l.add_row();
    EXPECT_EQ(l.capacity, 18); // 8 * 5 / 4 + 8
    l.row(9).push(num(9));
    EXPECT_EQ(l.row(1)[1]->value(), 1); // rows moved intact
    EXPECT_EQ(l.row(9)[1]->value(), 9);
    EXPECT_EQ(raised([&] { l.row(10); }).first, stop_exec);

    TreeVectorList m;
    m.copy_from(l);
    EXPECT_EQ(m.count, 9);
    EXPECT_NE(m.row(9)[1], l.row(9)[1]);
    EXPECT_EQ(m.row(9)[1]->value(), 9);
    TreeVectorList k;
    k.take(m);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(k.row(1)[1]->value(), 1);
    k.resize(12, 0);
    EXPECT_EQ(k.count, 12);
    EXPECT_EQ(k.row(12).count, 0);
    EXPECT_EQ(k.row(9)[1]->value(), 9);
}

TEST(TreeVectorTable, ListsGrowAndClear) {
    TreeVectorTable t;
    t.resize(2, 3);
    EXPECT_EQ(t.capacity, 3);
    t.list(2).add_row();
    t.list(2).row(1).push(num(4));
    // The new count of 5 exceeds the capacity of 3, so the storage must grow and list 2 has to
    // move with its rows.
    t.resize(5, 0);
    EXPECT_EQ(t.list(2).row(1)[1]->value(), 4);
    EXPECT_EQ(t.list(5).count, 0);
    t.clear(true);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.lists, nullptr);
}
