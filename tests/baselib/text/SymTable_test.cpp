/*
 * Tests a balanced name tree and the stack of scopes built from such trees. Nodes are allocated by
 * the caller and handed to insert, after which the table is responsible for deleting them. The
 * walk helper recomputes the subtree heights itself, so the stored balances are checked
 * independently of the table. In the scope test each step relies on the scopes left by the one
 * before.
 */
#include "text/SymTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/RTException.h"

namespace {

SymNode* node(const char* name) {
    return new SymNode(name, (int)std::strlen(name));
}

// In-order names, and a check of every balance against the subtree heights.
int walk(const SymNode* n, std::vector<std::string>& out, bool& balanced) {
    if (!n) return 0;
    int l = walk(n->left, out, balanced);
    out.push_back(n->name.c_str());
    int r = walk(n->right, out, balanced);
    // Balance is 0 for equal heights, 1 for a deeper left side and 2 for a deeper right side:
    // heights 3 and 2 give 1.
    int expect = l == r ? 0 : (l > r ? 1 : 2);
    // The flag is only ever cleared here, so the caller must start it at true.
    if (std::abs(l - r) > 1 || n->balance != expect) balanced = false;
    return 1 + std::max(l, r);
}

struct Counted : SymNode {
    static int live;
    explicit Counted(const char* s) : SymNode(s, (int)std::strlen(s)) { ++live; }
    ~Counted() override { --live; }
};
int Counted::live = 0;

TEST(SymTable, OrdersByLengthThenBytes) {
    SymTable t;
    for (const char* s : {"ab", "b", "abc", "Ab", "B"})
        t.insert(node(s));
    std::vector<std::string> names;
    bool balanced = true;
    walk(t.root, names, balanced);
    // Length decides first, so "b" precedes "Ab"; at equal length the bytes do, and "B" (66)
    // precedes "b" (98).
    EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "Ab", "ab", "abc"}));
    EXPECT_TRUE(balanced);
    EXPECT_NE(t.find("Ab", 2), t.find("ab", 2));
    EXPECT_EQ(t.find("abd", 3), nullptr);
}

TEST(SymTable, StaysBalancedUnderEveryInsertionOrder) {
    const int n = 1000;
    std::vector<std::vector<int>> orders(3);
    for (int i = 0; i < n; ++i) {
        orders[0].push_back(i);              // ascending
        orders[1].push_back(n - 1 - i);      // descending
        // 7919 shares no factor with 1000, so the remainders hit each number from 0 to 999 exactly
        // once and no duplicate arises.
        orders[2].push_back((i * 7919) % n); // scattered
    }
    for (const auto& order : orders) {
        SymTable t;
        for (int k : order) {
            char name[16];
            std::snprintf(name, sizeof name, "n%04d", k);
            t.insert(node(name));
        }
        std::vector<std::string> names;
        bool balanced = true;
        int h = walk(t.root, names, balanced);
        EXPECT_TRUE(balanced);
        EXPECT_EQ((int)names.size(), n);
        // Every name has 5 characters, so the length rule has no effect and plain string order
        // must hold.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        // For 1000 nodes the bound is about 14.35, so a height of 14 passes and 15 fails.
        EXPECT_LE(h, 1.44 * std::log2(n));
        EXPECT_EQ(h, t.height());
        for (int k = 0; k < n; k += 97) {
            char name[16];
            std::snprintf(name, sizeof name, "n%04d", k);
            ASSERT_NE(t.find(name, 5), nullptr);
            EXPECT_STREQ(t.find(name, 5)->name.c_str(), name);
        }
    }
}

TEST(SymTable, DuplicateReturnsTheFirstAndDeletesTheSecond) {
    {
        // The inner block ends the table's life before the last count is taken.
        SymTable t;
        SymNode* first = t.insert(new Counted("x"));
        EXPECT_EQ(Counted::live, 1);
        EXPECT_EQ(t.insert(new Counted("x")), first);
        EXPECT_EQ(Counted::live, 1);
        t.insert(new Counted("y"));
    }
    EXPECT_EQ(Counted::live, 0); // the table deletes its nodes whole
}

TEST(SymTable, ScopesHideAndRestoreNames) {
    symtab s;
    EXPECT_EQ(s.capacity, 0);
    SymNode* outer = s.nest()->insert(node("u"));
    s.nest()->insert(node("v"));
    SymNode* inner = s.innermost()->insert(node("u"));
    EXPECT_EQ(s.find("u", 1), inner);
    EXPECT_NE(s.find("v", 1), nullptr);
    // The tables are numbered from 1, and pop returns the scope that is innermost afterwards, or
    // null when none is left.
    EXPECT_EQ(s.pop(), s.tables[1]);
    EXPECT_EQ(s.find("u", 1), outer);
    EXPECT_EQ(s.find("v", 1), nullptr);
    EXPECT_EQ(s.pop(), nullptr);
    EXPECT_EQ(s.pop(), nullptr); // popping an empty stack is harmless

    symtab fresh;
    std::vector<int> capacities;
    for (int i = 0; i < 25; ++i) {
        int before = fresh.capacity;
        fresh.nest();
        if (fresh.capacity != before) capacities.push_back(fresh.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{10, 20, 30}));
    EXPECT_THROW(s.release(false), RTException);
    s.release(true);
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.tables, nullptr);
}

} // namespace
