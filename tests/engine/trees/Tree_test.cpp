/*
 * Pins down the basic behaviour of tree nodes on which the rewriting steps rest: the operator
 * table, construction, payload fields, equality, copying, freeing and searching. A node takes its
 * group and arity from the table, so a test that needs another arity sets it by hand. Helpers
 * build small trees, Owned frees its tree at the end of the scope, and raised turns an expected
 * exception into a category and a message. Some ownership mistakes show up only under the
 * sanitizers, not in an assertion.
 */
#include "trees/Tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "containers/BString.h"
#include "support/TreeBuild.h"

using namespace tb;

TEST(OperatorTable, GroupsAritiesAndCommutativeRows) {
    // Group ranges and the arity rule of the single-arity groups.
    struct Range {
        int lo, hi, group;
    } ranges[] = {{0, 69, 0},    {70, 112, 1},  {113, 137, 2}, {138, 139, 3},
                  {140, 144, 4}, {145, 159, 5}, {160, 182, 6}, {183, 211, 7}};
    // The ranges join without a gap from 0 to 211, so each code up to lastop is checked once.
    for (const Range& r : ranges)
        for (int c = r.lo; c <= r.hi; c++) {
            EXPECT_EQ(operator_table[c].group, r.group) << c;
            // Groups 5, 6 and 7 yield -1, which skips the arity check, since their operators do
            // not share one arity.
            int expected = r.group == 0                                     ? 0
                           : r.group == 2                                   ? 2
                           : (r.group == 1 || r.group == 3 || r.group == 4) ? 1
                                                                            : -1;
            if (expected >= 0) {
                EXPECT_EQ(operator_table[c].arity, expected) << c;
            }
        }
    int commutative = 0;
    for (int c = 0; c < operator_count; c++)
        commutative += operator_table[c].commutative;
    // The count of 9 matches the length of the list that follows, so together they show that no
    // other operator is flagged.
    EXPECT_EQ(commutative, 9);
    for (int c : {op::addop, op::mulop, op::minop, op::maxop, op::equop, op::neqop, op::logor,
                  op::logand, op::vdot})
        EXPECT_TRUE(operator_table[c].commutative) << c;
    EXPECT_STREQ(operator_table[op::Rlambda].name, "%Rlambda");
    EXPECT_STREQ(operator_table[op::lastop].symbol, "!@#$%");
    EXPECT_EQ(operator_table[op::vector].arity, 3);
    EXPECT_EQ(operator_table[op::complexval].arity, 2);
    EXPECT_EQ(operator_table[op::subref].arity, 0);
}

TEST(TreeNode, ConstructorsClampAndFillFromTheTable) {
    // Codes outside the table, below 0 or above 211, become 211, as 250 and -1 show; 210 is the
    // last code that keeps its own row.
    struct Case {
        int code, op, group, arity;
    } cases[] = {{250, 211, 7, 0}, {211, 211, 7, 0}, {-1, 211, 7, 0}, {210, 210, 7, 1},
                 {113, 113, 2, 2}, {161, 161, 6, 3}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Owned t(new Tree(c.code));
        EXPECT_EQ(t->op, c.op) << c.code;
        EXPECT_EQ(t->group, c.group) << c.code;
        EXPECT_EQ(t->arity, c.arity) << c.code;
        EXPECT_EQ(t->index, 0);
        EXPECT_EQ(t->symbol, nullptr);
    }
    Owned neg(new Tree(op::param, (int16_t)-1));
    EXPECT_EQ(neg->index, -1);
    Owned wide(new Tree(op::param, 0xffff)); // the low 16 bits, sign-extended
    EXPECT_EQ(wide->index, -1);
    Owned zero_index(new Tree(op::coordop, 0));
    EXPECT_EQ(zero_index->index, 0);
    // The constructor keeps 0.0 as a realval; set_constant, tested further down, turns it into
    // realzero instead.
    Owned zero(new Tree(0.0));
    EXPECT_EQ(zero->op, op::realval);
    EXPECT_EQ(zero->value(), 0.0);

    Owned v(new Tree(1.0, 2.0, 3.0));
    ASSERT_EQ(v->op, op::vector);
    for (int k = 1; k <= 3; k++) {
        ASSERT_EQ(v->child(k)->op, op::realval);
        EXPECT_EQ(v->child(k)->value(), k);
    }
    TextLoc at(nullptr, 4, 7, 9, 7);
    Owned p(new Tree(DPoint3{1.5, -2, 4}, at));
    ASSERT_EQ(p->op, op::pointval);
    EXPECT_EQ(p->loc.start_line, 7);
    EXPECT_EQ(p->c2()->value(), -2);
    EXPECT_EQ(p->c3()->value(), 4);
    EXPECT_EQ(p->c1()->loc.start_line, 0);
}

TEST(TreeNode, PayloadViewsAreIndependentHalves) {
    Owned t(new Tree(op::varrayref));
    t->set_second(-5);
    t->set_payload_high(12);
    EXPECT_EQ(t->second(), -5);
    EXPECT_EQ(t->payload_high(), 12);
    Owned x(new Tree(op::nodexyz));
    x->set_node_second(3);
    EXPECT_EQ(x->node_second(), 3);
    // The stored 3 must not show up as a child pointer, or walking the node would follow it.
    EXPECT_EQ(x->c1(), nullptr);
}

TEST(TreeNode, SetOpAndUnaryBuilders) {
    Names n;
    Tree* a = par(n, "A");
    a->rhs_class = 2;
    a->value_class = (uint8_t)ValueClass::Vector;
    a->space_order = 1;
    a->time_order = 1;
    a->loc = TextLoc(nullptr, 3, 5, 4, 5);
    Owned u(Tree::new_unary_index(a, op::intpower, 3));
    EXPECT_EQ(u->op, op::intpower);
    EXPECT_EQ(u->index, 3);
    EXPECT_EQ(u->c1(), a);
    EXPECT_EQ(u->rhs_class, 2);
    EXPECT_EQ(u->value_class, (uint8_t)ValueClass::Vector);
    EXPECT_EQ(u->space_order, 1);
    EXPECT_EQ(u->time_order, 1);
    EXPECT_EQ(u->loc.start_line, 5);

    // Without a child there is nothing to inherit, so the class and line fields stay 0 and the
    // null is not followed.
    Owned bare(Tree::new_unary(nullptr, op::sinop));
    EXPECT_EQ(bare->rhs_class, 0);
    EXPECT_EQ(bare->value_class, 0);
    EXPECT_EQ(bare->loc.start_line, 0);
    EXPECT_EQ(Owned(Tree::new_unary(nullptr, 240))->op, op::lastop);

    Tree* s = new Tree(op::sinop);
    s->set_op_index(op::besjop, 2);
    EXPECT_EQ(s->group, 1);
    EXPECT_EQ(s->index, 2);
    // The arity rises to 2 while the node has no children, so free_tree has to cope with empty
    // slots.
    s->set_op(op::addop);
    EXPECT_EQ(s->arity, 2);
    EXPECT_EQ(s->group, 2);
    Tree::free_tree(&s);
    EXPECT_EQ(s, nullptr);
}

TEST(TreeNode, AngleFlagsPropagateUpward) {
    Names n;
    Tree* right = par(n, "B");
    right->flags = tree_degrees;
    Owned prod(bin(op::mulop, par(n, "A"), right));
    Owned top(un(op::sinop, prod.t));
    // top now owns the product as its child; clearing prod keeps the same nodes from being freed
    // twice.
    prod.t = nullptr;
    uint8_t f = Tree::angle_flags(top);
    EXPECT_TRUE(f & tree_degrees);
    EXPECT_FALSE(f & tree_radians);
    EXPECT_EQ(top->flags & tree_degrees, tree_degrees);
    EXPECT_EQ(top->c1()->flags & tree_degrees, tree_degrees);
    // Flags travel upward only: A, the sibling of the marked B, stays clear.
    EXPECT_EQ(top->c1()->c1()->flags, 0);
    // The keep-as-written bit is returned but not propagated.
    Tree* keep = un(op::vecleng, par(n, "C"));
    keep->flags = tree_keep_as_written;
    Owned sum(bin(op::addop, keep, num(1)));
    EXPECT_EQ(Tree::angle_flags(sum), tree_keep_as_written);
    EXPECT_EQ(sum->flags, 0);
}

TEST(TreeNode, IllegalOperatorIsAScriptErrorNamingTheOperator) {
    Owned t(new Tree(op::kkkord));
    auto [category, message] = raised([&] { Tree::illegal_operator(t, "Expression Simplifier"); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message,
              "Expression Simplifier has encountered\nan ILLEGAL OPERATOR (Segregate Order)");
}

// ---- equality ----

TEST(TreeEqual, CasesInOneTable) {
    Names n;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds a new node at each call, because every row frees both its trees and they must share
    // no node.
    auto x = [&] { return par(n, "X"); };
    auto y = [&] { return par(n, "Y"); };
    // The first number goes into index, so V[1] and W[1] differ there (3 against 7) although their
    // subscripts are equal.
    auto varix = [&](int first, Tree* ix) {
        Tree* t = un(op::varrayix, ix);
        t->index = first;
        return t;
    };
    // Random, unormx, Edgedistop and floor nodes are unequal even to an identical twin, while two
    // cellsize nodes are equal. Numbers compare by value, which makes 0 equal to -0 and NaN
    // unequal to NaN.
    struct Case {
        const char* what;
        Tree* a;
        Tree* b;
        bool equal;
    } cases[] = {
        {"x+y, y+x", bin(op::addop, x(), y()), bin(op::addop, y(), x()), true},
        {"x-y, y-x", bin(op::subop, x(), y()), bin(op::subop, y(), x()), false},
        {"x-y, x-y", bin(op::subop, x(), y()), bin(op::subop, x(), y()), true},
        {"x*y, y*x", bin(op::mulop, x(), y()), bin(op::mulop, y(), x()), true},
        {"x<y, y<x", bin(op::ltnop, x(), y()), bin(op::ltnop, y(), x()), false},
        {"NaN, NaN", num(nan), num(nan), false},
        {"2, 2", num(2), num(2), true},
        {"0, -0", num(0.0), num(-0.0), true},
        {"random(x) twice", un(op::randomf, x()), un(op::randomf, x()), false},
        {"unormx twice", new Tree(op::unormx), new Tree(op::unormx), false},
        {"Edgedistop twice", new Tree(op::Edgedistop), new Tree(op::Edgedistop), false},
        {"cellsize twice", new Tree(op::cellsize), new Tree(op::cellsize), true},
        {"x, y", x(), y(), false},
        {"V[1], W[1]", varix(3, num(1)), varix(7, num(1)), false},
        {"V[1], V[1]", varix(3, num(1)), varix(3, num(1)), true},
        {"x^2, x^3", Tree::new_unary_index(x(), op::intpower, 2),
         Tree::new_unary_index(x(), op::intpower, 3), false},
        {"sin x, cos x", un(op::sinop, x()), un(op::cosop, x()), false},
        {"vector commutes not", tri(op::vector, x(), y(), num(0)),
         tri(op::vector, y(), x(), num(0)), false},
        {"dot commutes", bin(op::vdot, x(), y()), bin(op::vdot, y(), x()), true},
        {"if c then x else y", tri(op::ifthen, x(), y(), bin(op::ltnop, x(), y())),
         tri(op::ifthen, x(), y(), bin(op::ltnop, x(), y())), true},
        {"if with swapped branches", tri(op::ifthen, x(), y(), num(1)),
         tri(op::ifthen, y(), x(), num(1)), false},
        {"floor never", tri(op::floorop, x(), y(), num(1)), tri(op::floorop, x(), y(), num(1)),
         false},
        {"null, null", nullptr, nullptr, true},
        {"x, null", x(), nullptr, false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Tree::equal(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(Tree::equal(c.b, c.a), c.equal) << c.what << " (reversed)";
        Tree::free_tree(&c.a);
        Tree::free_tree(&c.b);
    }
}

TEST(TreeEqual, DerivativeTagsAndSecondNumbers) {
    Names n;
    Owned ux(var(n, "U", 1)), uy(var(n, "U", 1)), u(var(n, "U", 1));
    ux->tags[0] = 1;
    uy->tags[0] = 2;
    EXPECT_FALSE(Tree::equal(ux, uy));
    EXPECT_FALSE(Tree::equal(ux, u));
    uy->tags[0] = 1;
    EXPECT_TRUE(Tree::equal(ux, uy));

    // The number held in second takes part in the comparison, so an equal operator and index are
    // not enough.
    Owned o1(new Tree(op::oldvarble, (int16_t)1)), o2(new Tree(op::oldvarble, (int16_t)1));
    o1->set_second(1);
    o2->set_second(2);
    EXPECT_FALSE(Tree::equal(o1, o2));
    o2->set_second(1);
    EXPECT_TRUE(Tree::equal(o1, o2));

    Owned s1(Tree::new_string("abc", TextLoc())), s2(Tree::new_string("abc", TextLoc())),
        s3(Tree::new_string("abd", TextLoc()));
    EXPECT_TRUE(Tree::equal(s1, s2));
    EXPECT_FALSE(Tree::equal(s1, s3));
}

TEST(TreeEqual, FunctionCallsWalkTheirArgumentChains) {
    Names n;
    // Builds a call with its arguments as nested argchain links closed by a realzero. For A and B
    // this is argchain(A, argchain(B, realzero)), hung under a function node with index 4.
    auto chain = [&](std::initializer_list<const char*> args) {
        Tree* head = nullptr;
        Tree** tail = &head;
        for (const char* a : args) {
            Tree* link = bin(op::argchain, par(n, a), nullptr);
            *tail = link;
            // tail is the slot still to be filled, first head and then the second slot of the
            // newest link, so the arguments keep their order.
            tail = &link->slot(2);
        }
        *tail = new Tree(op::realzero);
        Tree* call = un(op::function, head);
        call->index = 4;
        return call;
    };
    Owned f_ab(chain({"A", "B"})), f_ab2(chain({"A", "B"})), f_ac(chain({"A", "C"})),
        f_a(chain({"A"}));
    EXPECT_TRUE(Tree::equal(f_ab, f_ab2));
    EXPECT_FALSE(Tree::equal(f_ab, f_ac));
    // The walk ends with the shorter chain.
    EXPECT_TRUE(Tree::equal(f_ab, f_a));
    f_ab2->index = 5;
    EXPECT_FALSE(Tree::equal(f_ab, f_ab2));
}

TEST(TreeEqual, ReferenceEqualsItsTargetOnly) {
    Names n;
    Owned target(un(op::sinop, par(n, "X")));
    Owned copy(Tree::copy(target));
    // Two references and one Owned lead to the same target here, so freeing a reference must leave
    // its target alone.
    Owned ref(new Tree(op::subref));
    ref->set_target(target);
    Owned ref2(new Tree(op::subref));
    ref2->set_target(target);
    EXPECT_TRUE(Tree::equal(ref, target));
    EXPECT_TRUE(Tree::equal(target, ref));
    // Equality is not transitive: copy equals target and target equals ref, but a reference
    // matches its target by identity and so differs from the copy.
    EXPECT_FALSE(Tree::equal(ref, copy));
    EXPECT_TRUE(Tree::equal(copy, target));
    EXPECT_TRUE(Tree::equal(ref, ref2));
}

// ---- copy and freeing ----

TEST(TreeCopy, DeepCopySharesSymbolsOnly) {
    Names n;
    Owned t(bin(op::addop, un(op::sinop, par(n, "X")), Tree::new_string("s", TextLoc())));
    t->loc = TextLoc(nullptr, 1, 2, 3, 2);
    t->c1()->tags[0] = 2;
    Owned c(Tree::copy(t));
    EXPECT_TRUE(Tree::equal(t, c));
    EXPECT_NE(c->c1(), t->c1());
    EXPECT_NE(c->c1()->c1(), t->c1()->c1());
    EXPECT_EQ(c->c1()->c1()->symbol, t->c1()->c1()->symbol);
    EXPECT_NE(c->c2()->symbol, t->c2()->symbol); // a string's text is owned by its node
    EXPECT_EQ(c->loc.start_line, 2);
    EXPECT_EQ(c->c1()->tags[0], 2);
    EXPECT_EQ(Tree::copy(nullptr), nullptr);
}

TEST(TreeCopy, ReferencesAreRetargetedIntoTheCopy) {
    Names n;
    Tree* s = un(op::sinop, par(n, "X"));
    Tree* ref = new Tree(op::subref);
    ref->set_target(s);
    Tree* source = bin(op::mulop, s, ref);
    // Plain pointers are used because the source has to be freed while the copy lives on.
    Tree* copy = Tree::copy(source);
    // The target was copied as child 1, so the copied reference must point to that child and not
    // to s in the source.
    EXPECT_EQ(copy->c2()->target(), copy->c1());
    Tree::free_tree(&source);
    // Nothing in the copy points into the freed source (checked by the sanitizers).
    EXPECT_TRUE(Tree::equal(copy->c2(), copy->c1()));
    EXPECT_EQ(print(copy), "Sin(X)*(ref#0)");
    Tree::free_tree(&copy);
}

TEST(TreeFree, IllegalOperatorIsKeptAndLogged) {
    Tree* bad = new Tree(op::sinop);
    // 230 lies above the last table code, 211. The node has no children, so the plain delete at
    // the end releases all of it.
    bad->op = 230;
    Tree* slot = bad;
    Tree::free_tree(&slot);
    EXPECT_EQ(slot, bad); // refused: the slot keeps its pointer
    delete bad;
}

TEST(TreeFree, TakeChildAndFreeNode) {
    Names n;
    Tree* t = bin(op::addop, par(n, "A"), un(op::sinop, par(n, "B")));
    // The call consumes t: afterwards the test releases only the child it took out.
    Tree* kept = Tree::take_child(t, 2);
    ASSERT_EQ(kept->op, op::sinop);
    Tree::free_tree(&kept);

    Owned u(un(op::sinop, par(n, "A")));
    u->loc = TextLoc(nullptr, 2, 9, 3, 9);
    auto [category, message] = raised([&] { Tree::take_child(u, 2); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Illegal Leaf Selector");
    EXPECT_NE(u->c1(), nullptr);
    // The text must start right after the prefix, at position 7; if it is absent, find gives npos
    // and the check fails.
    EXPECT_EQ(raised([] { Tree::take_child(nullptr, 1); }).second.find("Invalid Tree Address"),
              std::string("Error: ").size());

    Tree* leaf = par(n, "A");
    EXPECT_EQ(Tree::free_node(leaf), nullptr);
}

TEST(TreeFree, SetConstantKeepsTheNodeAndItsPosition) {
    Names n;
    struct Case {
        // Zero of either sign becomes realzero, while NaN, which equals nothing, becomes a
        // realval.
        double value;
        int op;
    } cases[] = {{0.0, op::realzero},
                 {-0.0, op::realzero},
                 {2.5, op::realval},
                 {std::numeric_limits<double>::quiet_NaN(), op::realval}};
    for (const Case& c : cases) {
        Owned t(bin(op::mulop, par(n, "A"), un(op::cosop, par(n, "B"))));
        t->tags[0] = 1;
        t->loc = TextLoc(nullptr, 1, 4, 2, 4);
        t->value_class = 1;
        Tree::set_constant(t, c.value);
        EXPECT_EQ(t->op, c.op);
        EXPECT_EQ(t->arity, 0);
        EXPECT_EQ(t->group, 0);
        // The tags have to go, since they would mark the constant as a derivative; location and
        // value class stay.
        EXPECT_FALSE(t->has_tags());
        EXPECT_EQ(t->loc.start_line, 4);
        EXPECT_EQ(t->value_class, 1);
        if (!std::isnan(c.value)) {
            EXPECT_EQ(t->value(), c.value);
        }
    }
    EXPECT_EQ(raised([] { Tree::set_constant(nullptr, 1); }).first, stop_exec);
}

TEST(TreeSearch, CountsFindsVariablesAndVectorSizes) {
    Names n;
    Tree* u3 = var(n, "U", 3);
    Owned t(bin(op::addop, un(op::sinop, var(n, "V", 2)),
                bin(op::mulop, u3, bin(op::vdot, new Tree(1.0, 2.0, 3.0), par(n, "A")))));
    // Counted as addop, sin, V, mulop, U, vdot, vector, its three numbers and A.
    EXPECT_EQ(Tree::count_nodes(t), 11);
    EXPECT_EQ(Tree::count_nodes(nullptr), 0);
    NVector list;
    list.push(3);
    EXPECT_EQ(Tree::find_variable(t, list), u3);
    list.push(2);
    // The list now holds 3 and 2, and V wins because it comes first in the tree, not because of
    // its place in the list.
    EXPECT_EQ(Tree::find_variable(t, list)->index, 2); // depth first, in child order
    NVector none;
    none.push(9);
    EXPECT_EQ(Tree::find_variable(t, none), nullptr);
    EXPECT_EQ(Tree::vector_size(t), 3);
    Owned two(bin(op::addop, bin(op::vector, num(1), num(2)), num(1)));
    // The table gives a vector node arity 3, so it is lowered here to describe two components; the
    // size follows the arity.
    two->c1()->arity = 2;
    EXPECT_EQ(Tree::vector_size(two), 2);
    EXPECT_EQ(Tree::vector_size(Owned(par(n, "A"))), 0);
}
