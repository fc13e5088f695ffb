// The common-subexpression passes and the problem's table.
#include <gtest/gtest.h>

#include <algorithm>

#include "trees/CSETable.h"
#include "trees/Tree.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// Merge then link, as the analysis does.
void share(Tree* t, CSETable& table) {
    Tree::merge_common(t, t);
    Tree::link_common(t, table);
}

} // namespace

TEST(CommonSubexpressions, RepeatedSineBecomesOneDefinitionAndTwoReferences) {
    Names n;
    // sin(x)*sin(x)+sin(x)
    Tree* first = un(op::sinop, par(n, "X"));
    Owned t(bin(op::addop, bin(op::mulop, first, un(op::sinop, par(n, "X"))),
                un(op::sinop, par(n, "X"))));
    Tree::merge_common(t, t);
    // The first sine must still be the same node at the same place, since the references point to
    // it by address.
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
    // Numbering starts at 1, and the references carry the number of their definition.
    EXPECT_EQ(first->index, 1);
    EXPECT_EQ(table.entry(1), first);
    ASSERT_EQ(first->c1()->op, op::sinop);
    EXPECT_EQ(first->c1()->c1()->op, op::param);
    EXPECT_EQ(t->c1()->c2()->index, 1);
    EXPECT_EQ(t->c2()->index, 1);
    // The seven nodes are the sum, the product, the definition, its sine, X and two references.
    // Targets are not counted again below a reference.
    EXPECT_EQ(Tree::count_nodes(t), 7);
    EXPECT_EQ(print(t), "((def#1(Sin(X)))*(ref#1))+(ref#1)");
}

// In 2*X+2*Y the constant 2 occurs twice, but a leaf gains nothing from a reference, so the tree
// prints as before and the table stays empty.
TEST(CommonSubexpressions, LeavesAreNeverSharedButSumsAre) {
    Names n;
    Owned scaled(
        bin(op::addop, bin(op::mulop, num(2), par(n, "X")), bin(op::mulop, num(2), par(n, "Y"))));
    Owned before(Tree::copy(scaled));
    CSETable table;
    share(scaled, table);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(print(scaled), print(before));

    Owned square(
        bin(op::mulop, bin(op::addop, par(n, "X"), num(1)), bin(op::addop, par(n, "X"), num(1))));
    // The same table is used again. It was still empty, so the count of 1 comes from X+1 alone.
    share(square, table);
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(square->c1()->op, op::subdef);
    EXPECT_EQ(square->c2()->op, op::subref);
    EXPECT_EQ(square->c2()->target(), square->c1());

    // Equality up to commutation: B+A refers to A+B, B-A does not to A-B.
    Owned swapped(bin(op::mulop, bin(op::addop, par(n, "A"), par(n, "B")),
                      bin(op::addop, par(n, "B"), par(n, "A"))));
    // Only the merge runs here, so a match shows up directly as subref, with no definition node
    // yet.
    Tree::merge_common(swapped, swapped);
    EXPECT_EQ(swapped->c2()->op, op::subref);
    Owned minus(bin(op::mulop, bin(op::subop, par(n, "A"), par(n, "B")),
                    bin(op::subop, par(n, "B"), par(n, "A"))));
    Tree::merge_common(minus, minus);
    EXPECT_EQ(minus->c2()->op, op::subop);
}

// The third child of a conditional is its condition, and the first two are the branches. Only one
// branch is evaluated, so a definition inside a branch could be missing for code outside it.
TEST(CommonSubexpressions, ScopesOfConditionalsAndOperands) {
    Names n;
    auto sx = [&] { return un(op::sinop, par(n, "X")); };
    // The same sine in both branches, and in the condition, of an IF.
    Owned t(bin(op::addop, tri(op::ifthen, sx(), sx(), bin(op::ltnop, sx(), num(0))), sx()));
    CSETable table;
    share(t, table);
    // Fetched after sharing, through the comparison's first operand, where the sine has by now
    // become the definition node.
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
    // The merge goes by the node's value class, so the class is set by hand on this bare tree.
    arr->value_class = (uint8_t)ValueClass::Matrix;
    Owned t(bin(op::addop, arr, un(op::sinop, par(n, "X"))));
    // The outer sine comes later in the tree than the one inside the matrix operand, yet it
    // becomes the definition: the first one is out of reach as a target.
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
    auto formula = [&](const char* name) {
        return bin(op::mulop, un(op::cosop, par(n, name)), un(op::cosop, par(n, name)));
    };
    Owned a(formula("A")), b(formula("B"));
    share(a, table);
    share(b, table);
    EXPECT_EQ(table.count(), 2);
    // Entry 1 belongs to the cosine of A, so the second formula continues at 2 instead of starting
    // over.
    EXPECT_EQ(b->c1()->index, 2);
    EXPECT_EQ(b->c2()->index, 2);
    // Linking again finds the existing definitions.
    Tree::link_common(b, table);
    EXPECT_EQ(table.count(), 2);

    std::vector<Tree*> fillers;
    // Fills the table to its limit with bare sine nodes, so that the next new definition is the
    // one that does not fit. The added flag confirms that each filler took a new entry; otherwise
    // the loop might never end.
    while (table.count() < CSETable::max_entries) {
        fillers.push_back(new Tree(op::sinop));
        bool added = false;
        table.enter(fillers.back(), &added);
        ASSERT_TRUE(added);
    }
    Owned c(formula("C"));
    c->c2()->loc = TextLoc(nullptr, 5, 3, 9, 3);
    Tree::merge_common(c, c);
    // Merging needs no table space, so the overflow appears only at linking, and the count must
    // stay at the maximum.
    auto [category, message] = raised([&] { Tree::link_common(c, table); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Common Subexpression Table has Overflowed.");
    EXPECT_EQ(table.count(), CSETable::max_entries);
    // The test created the fillers and frees them itself; entering a node in the table does not
    // hand it over.
    for (Tree*& f : fillers)
        Tree::free_tree(&f);
}

TEST(CommonSubexpressions, ReferenceWithoutTargetIsAnInternalError) {
    // The reference is built by hand and never given a target, which a merge would always have
    // set.
    Owned t(un(op::sinop, new Tree(op::subref)));
    CSETable table;
    auto [category, message] = raised([&] { Tree::link_common(t, table); });
    EXPECT_EQ(category, stop_exec);
    EXPECT_NE(message.find("INVALID SUBREF"), std::string::npos);
}

TEST(CommonSubexpressions, CopyOfALinkedTreeOutlivesItsSource) {
    Names n;
    // Held by a plain pointer rather than Owned because the tree is freed in the middle of the
    // test.
    Tree* t = bin(op::addop, bin(op::mulop, un(op::sinop, par(n, "X")), un(op::sinop, par(n, "X"))),
                  un(op::sinop, par(n, "X")));
    CSETable table;
    share(t, table);
    Tree* c = Tree::copy(t);
    table.clear();
    Tree::free_tree(&t);
    // The copy's reference must lead to the copy's own definition; a pointer carried over from the
    // source would now point to freed memory.
    EXPECT_EQ(c->c2()->target(), c->c1()->c1());
    EXPECT_EQ(print(c), "((def#1(Sin(X)))*(ref#1))+(ref#1)");
    CSETable other;
    // Linking a copy that already contains definitions enters them in the new table without
    // wrapping them a second time.
    Tree::link_common(c, other);
    EXPECT_EQ(other.count(), 1);
    EXPECT_EQ(other.entry(1), c->c1()->c1());
    Tree::free_tree(&c);
}

// ---- the merge against a plain transcription of its rules ----

namespace {

bool conditional(const Tree* t) {
    return t->op == op::ifthen || t->op == op::swageif || t->op == op::rampif;
}

// First node equal to the target in a post-order walk of the scope (the target itself when
// reached first), entering only the condition of a conditional and nothing below VAL, Eval,
// a cylinder or an array, matrix or tensor value.
Tree* naive_find(Tree* p, const Tree* target) {
    if (!p) return nullptr;
    // Reaching the target itself ends the search, so a node never refers to an equal one that
    // comes later in the walk.
    if (p == target) return p;
    if (p->arity > 0) {
        auto vc = static_cast<ValueClass>(p->value_class);
        bool closed = p->op == op::valop || p->op == op::evalop || p->op == op::cylspec ||
                      vc == ValueClass::Array || vc == ValueClass::Matrix ||
                      vc == ValueClass::Tensor;
        if (conditional(p)) {
            // When the condition holds no match, control falls through to the comparison at the
            // end, so the conditional as a whole can still match.
            if (Tree* f = naive_find(p->c3(), target)) return f;
        } else if (!closed) {
            for (int k = 1; k <= p->arity; k++)
                if (Tree* f = naive_find(p->child(k), target)) return f;
        }
    }
    // Reached after the children, which makes the walk post-order. Closed nodes are compared here
    // too; only their insides are hidden.
    return Tree::equal(p, target) ? p : nullptr;
}

// The root is the scope searched for an equal node, and the second argument is the node that may
// be replaced. Passing the same node for both opens a new scope.
void naive_merge(Tree* root, Tree* node) {
    if (!root || !node) return;
    // Each branch becomes its own scope. The early return also means that neither the condition
    // nor the conditional itself is turned into a reference; the condition only supplies targets
    // to the enclosing scope.
    if (conditional(node)) {
        naive_merge(node->c1(), node->c1());
        naive_merge(node->c2(), node->c2());
        return;
    }
    // Only the first operand is merged, as a separate scope, and the node itself stays. The second
    // operand of Eval is left untouched.
    if (node->op == op::evalop || node->op == op::integral || node->op == op::bintegral ||
        node->op == op::fuzzdif) {
        naive_merge(node->c1(), node->c1());
        return;
    }
    // The third child is the summed expression; the first two are the limits and are not merged.
    if (node->op == op::sumop) {
        naive_merge(node->c3(), node->c3());
        return;
    }
    if (node->arity == 0) return;
    // Children go first, so by the time a node is compared its own operands may already be
    // references.
    for (int k = 1; k <= node->arity; k++)
        naive_merge(root, node->child(k));
    Tree* f = naive_find(root, node);
    if (f && f != node) {
        // The node is changed in place, which keeps its parent's link valid. Its children must be
        // freed before the operator changes, while it still owns them.
        Tree::free_children(node);
        node->set_op(op::subref);
        node->set_target(f);
    }
}

struct Random {
    uint64_t s;
    int below(int n) {
        // The multiplication wraps modulo 2^64, which is well defined for unsigned values.
        // Shifting by 33 leaves 31 bits, so the result fits an int. The bound n must be positive.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (int)((s >> 33) % (uint64_t)n);
    }
};

// Random trees from a small alphabet; a third of the inner nodes repeat an earlier subtree.
Tree* random_tree(Random& r, Names& n, int depth, std::vector<const Tree*>& made) {
    static const char* const names[] = {"A", "B", "C"};
    // The copy ignores the remaining depth, so a tree can grow deeper than the depth asked for.
    // The list holds plain pointers into the tree under construction and owns nothing.
    if (depth > 0 && !made.empty() && r.below(3) == 0)
        return Tree::copy(made[r.below((int)made.size())]);
    if (depth == 0 || r.below(6) == 0) {
        // Four outcomes: a constant 1 or 2, a cell size, and twice a named parameter. The small
        // choice makes accidental repeats likely.
        switch (r.below(4)) {
        case 0:
            return num(1 + r.below(2));
        case 1:
            return new Tree(op::cellsize, (int16_t)r.below(3));
        default:
            return par(n, names[r.below(3)]);
        }
    }
    static const int unary[] = {op::sinop,    op::cosop,   op::sinop,
                                op::integral, op::randomf, op::transposop};
    static const int binary[] = {op::addop, op::mulop, op::subop, op::vdot, op::addop, op::evalop};
    auto sub = [&] { return random_tree(r, n, depth - 1, made); };
    Tree* t = nullptr;
    int pick = r.below(10);
    // Of ten picks, 0 to 3 give a unary node, 4 to 8 a binary one and 9 a conditional.
    switch (pick < 4 ? 0 : pick < 9 ? 1 : 2) {
    case 0:
        t = un(unary[r.below(6)], sub());
        if (t->op == op::transposop) t->value_class = (uint8_t)ValueClass::Matrix;
        break;
    case 1: {
        int code = binary[r.below(6)];
        // Operands are built in separate statements because C++ leaves the evaluation order of
        // arguments open; with nested calls the same seed could give different trees on different
        // compilers.
        Tree* a = sub();
        t = bin(code, a, sub());
        break;
    }
    default: {
        Tree* a = sub();
        Tree* b = sub();
        t = tri(op::ifthen, a, b, sub());
        break;
    }
    }
    // Leaves return earlier and never get here, so only inner nodes are offered for repetition.
    made.push_back(t);
    return t;
}

// Pre-order numbers of the nodes, and the shape with every reference's target by number.
void number_nodes(const Tree* t, std::unordered_map<const Tree*, int>& ids) {
    if (!t) return;
    // The size is read before the insertion, so the root gets number 0.
    ids.emplace(t, (int)ids.size());
    for (int k = 1; k <= t->arity; k++)
        number_nodes(t->child(k), ids);
}

std::string shape(const Tree* t, const std::unordered_map<const Tree*, int>& ids) {
    if (!t) return "_";
    std::string s = operator_table[t->op].name;
    // Addresses differ between two trees but pre-order numbers do not. In sin(A)*sin(A) the
    // product is 0, the first sine 1 and A 2, so the reference prints "->1". A target outside the
    // tree makes at() throw.
    if (t->op == op::subref) s += "->" + std::to_string(ids.at(t->target()));
    s += "(";
    for (int k = 1; k <= t->arity; k++)
        s += shape(t->child(k), ids) + ",";
    return s + ")";
}

std::string shape(const Tree* t) {
    std::unordered_map<const Tree*, int> ids;
    // All numbers must exist before printing starts, since a reference may point to a node further
    // on in the tree.
    number_nodes(t, ids);
    return shape(t, ids);
}

} // namespace

TEST(CommonSubexpressions, MergeMatchesTheRuleByRuleSearch) {
    Names n;
    Random r{12345};
    int references = 0;
    for (int i = 0; i < 400; i++) {
        std::vector<const Tree*> made;
        Owned a(random_tree(r, n, 6, made));
        // Both merges change their tree in place, so the second one needs its own copy, taken
        // before the first runs.
        Owned b(Tree::copy(a));
        Tree::merge_common(a, a);
        naive_merge(b, b);
        std::string merged = shape(a);
        ASSERT_EQ(merged, shape(b)) << "tree " << i;
        references += (int)std::count(merged.begin(), merged.end(), '>');
    }
    EXPECT_GT(references, 150); // the cases do share
}
