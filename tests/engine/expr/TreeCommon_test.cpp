// The common-subexpression passes and the problem's table.
#include <gtest/gtest.h>

#include "expr/CSETable.h"
#include "expr/Tree.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// Merge then link, as the analysis does.
void share(Tree* t, CSETable& table) {
    // Merging must come first: it creates the references that linking then numbers and enters in
    // the table.
    Tree::merge_common(t, t);
    Tree::link_common(t, table);
}

} // namespace

TEST(CommonSubexpressions, RepeatedSineBecomesOneDefinitionAndTwoReferences) {
    Names n;
    // sin(x)*sin(x)+sin(x)
    Tree* first = un(op::sinop, par(n, "X"));
    // The first sine is kept in a variable because the test must show that this very node, the
    // first one met, becomes the definition.
    Owned t(bin(op::addop, bin(op::mulop, first, un(op::sinop, par(n, "X"))),
                un(op::sinop, par(n, "X"))));
    // Merging alone only points the repeats at the first sine, which stays an ordinary node until
    // linking.
    Tree::merge_common(t, t);
    ASSERT_EQ(t->c1()->c1(), first);
    EXPECT_EQ(first->op, op::sinop);
    EXPECT_EQ(t->c1()->c2()->op, op::subref);
    EXPECT_EQ(t->c1()->c2()->target(), first);
    EXPECT_EQ(t->c2()->op, op::subref);
    EXPECT_EQ(t->c2()->target(), first);

    CSETable table;
    Tree::link_common(t, table);
    ASSERT_EQ(table.count(), 1);
    // The first occurrence became the definition in place; it holds the computation.
    EXPECT_EQ(first->op, op::subdef);
    EXPECT_EQ(first->index, 1);
    EXPECT_EQ(table.entry(1), first);
    ASSERT_EQ(first->c1()->op, op::sinop);
    EXPECT_EQ(first->c1()->c1()->op, op::param);
    EXPECT_EQ(t->c1()->c2()->index, 1);
    EXPECT_EQ(t->c2()->index, 1);
    // Sum, product, definition, sine, X and two references make 7; counting does not follow a
    // reference to its target.
    EXPECT_EQ(Tree::count_nodes(t), 7);
    EXPECT_EQ(print(t), "((def#1(Sin(X)))*(ref#1))+(ref#1)");
}

TEST(CommonSubexpressions, LeavesAreNeverSharedButSumsAre) {
    Names n;
    // The repeated 2 is a single leaf and the products differ in X and Y, so nothing here
    // qualifies for sharing.
    Owned scaled(
        bin(op::addop, bin(op::mulop, num(2), par(n, "X")), bin(op::mulop, num(2), par(n, "Y"))));
    Owned before(Tree::copy(scaled));
    CSETable table;
    share(scaled, table);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(print(scaled), print(before));

    Owned square(
        bin(op::mulop, bin(op::addop, par(n, "X"), num(1)), bin(op::addop, par(n, "X"), num(1))));
    share(square, table);
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(square->c1()->op, op::subdef);
    EXPECT_EQ(square->c2()->op, op::subref);
    EXPECT_EQ(square->c2()->target(), square->c1());
}

// Only one branch of an IF is taken, so a definition inside a branch cannot serve code outside it,
// while the condition is always computed.
TEST(CommonSubexpressions, ScopesOfConditionalsAndOperands) {
    Names n;
    auto sx = [&] { return un(op::sinop, par(n, "X")); };
    // The same sine in both branches, and in the condition, of an IF.
    Owned t(bin(op::addop, tri(op::ifthen, sx(), sx(), bin(op::ltnop, sx(), num(0))), sx()));
    CSETable table;
    share(t, table);
    Tree* cond_sine = t->c1()->c3()->c1();
    EXPECT_EQ(t->c1()->c1()->op, op::sinop); // branches share nothing
    EXPECT_EQ(t->c1()->c2()->op, op::sinop);
    // The condition is searched by the enclosing scope: the later sine refers to it.
    EXPECT_EQ(cond_sine->op, op::subdef);
    ASSERT_EQ(t->c2()->op, op::subref);
    EXPECT_EQ(t->c2()->target(), cond_sine);

    // Inside one branch repeats are shared within the branch.
    Owned b(tri(op::ifthen, bin(op::mulop, sx(), sx()), num(1), num(1)));
    share(b, table);
    EXPECT_EQ(b->c1()->c2()->op, op::subref);
    EXPECT_EQ(b->c1()->c2()->target(), b->c1()->c1());

    // An integrand is merged as a scope of its own.
    Owned i(un(op::integral, bin(op::mulop, sx(), sx())));
    share(i, table);
    EXPECT_EQ(i->c1()->c2()->op, op::subref);
    EXPECT_EQ(i->c1()->c2()->target(), i->c1()->c1());

    // The operand of Eval is not searched from outside.
    Owned e(bin(op::addop, bin(op::evalop, sx(), par(n, "P")), sx()));
    share(e, table);
    EXPECT_EQ(e->c1()->c1()->op, op::sinop);
    EXPECT_EQ(e->c2()->op, op::sinop);
}

TEST(CommonSubexpressions, NothingIsSharedOutOfArrayValues) {
    Names n;
    Tree* arr = un(op::transposop, un(op::sinop, par(n, "X")));
    // Marks the operand as a matrix by hand. The inner sine comes first in the tree, yet it must
    // not become the definition for the scalar sine outside.
    arr->value_class = (uint8_t)ValueClass::Matrix;
    Owned t(bin(op::addop, arr, un(op::sinop, par(n, "X"))));
    Tree* outer = t->c2();
    CSETable table;
    share(t, table);
    // The outer sine is not made a reference into the matrix operand; the inner one refers out.
    EXPECT_EQ(outer->op, op::subdef);
    EXPECT_EQ(arr->c1()->op, op::subref);
    EXPECT_EQ(arr->c1()->target(), outer);
    EXPECT_EQ(table.count(), 1);
}

TEST(CommonSubexpressions, TableCollectsAllFormulasAndOverflows) {
    Names n;
    CSETable table;
    // Each formula repeats one cosine, so sharing it adds exactly one table entry.
    auto formula = [&](const char* name) {
        return bin(op::mulop, un(op::cosop, par(n, name)), un(op::cosop, par(n, name)));
    };
    Owned a(formula("A")), b(formula("B"));
    share(a, table);
    share(b, table);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(b->c1()->index, 2);
    EXPECT_EQ(b->c2()->index, 2);
    // Linking again finds the existing definitions.
    Tree::link_common(b, table);
    EXPECT_EQ(table.count(), 2);

    std::vector<Tree*> fillers;
    while (table.count() < CSETable::max_entries) {
        // These nodes are alike in content, yet each one is added: the table tells entries apart
        // by node.
        fillers.push_back(new Tree(op::sinop));
        bool added = false;
        table.enter(fillers.back(), &added);
        // Also ends the loop if the table refuses an entry, since the count would then never reach
        // the limit.
        ASSERT_TRUE(added);
    }
    Owned c(formula("C"));
    c->c2()->loc = TextLoc(nullptr, 5, 3, 9, 3);
    Tree::merge_common(c, c);
    // The table is full, so the new definition of cos(C) has no slot; the failed attempt must
    // leave the count unchanged.
    auto [category, message] = raised([&] { Tree::link_common(c, table); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Common Subexpression Table has Overflowed.");
    EXPECT_EQ(table.count(), CSETable::max_entries);
    // The table does not own its entries, so the test frees the fillers itself.
    for (Tree*& f : fillers)
        Tree::free_tree(&f);
}

TEST(CommonSubexpressions, ReferenceWithoutTargetIsAnInternalError) {
    // A reference built by hand, without the merge that would have given it a target.
    Owned t(un(op::sinop, new Tree(op::subref)));
    CSETable table;
    auto [category, message] = raised([&] { Tree::link_common(t, table); });
    EXPECT_EQ(category, stop_exec);
    EXPECT_NE(message.find("INVALID SUBREF"), std::string::npos);
}

TEST(CommonSubexpressions, CopyOfALinkedTreeOutlivesItsSource) {
    Names n;
    Tree* t = bin(op::addop, bin(op::mulop, un(op::sinop, par(n, "X")), un(op::sinop, par(n, "X"))),
                  un(op::sinop, par(n, "X")));
    CSETable table;
    share(t, table);
    Tree* c = Tree::copy(t);
    // The table points into t, so it is emptied before t is freed.
    table.clear();
    Tree::free_tree(&t);
    // Copying redirected the references to the definition inside the copy; had they kept pointing
    // into t, they would now dangle.
    EXPECT_EQ(c->c2()->target(), c->c1()->c1());
    EXPECT_EQ(print(c), "((def#1(Sin(X)))*(ref#1))+(ref#1)");
    CSETable other;
    // A linked copy can be entered in another table, where its existing definition is numbered 1
    // again and not wrapped a second time.
    Tree::link_common(c, other);
    EXPECT_EQ(other.count(), 1);
    EXPECT_EQ(other.entry(1), c->c1()->c1());
    Tree::free_tree(&c);
}
