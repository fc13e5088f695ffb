// The small rewriting steps.
#include <gtest/gtest.h>

#include "trees/Tree.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// Marks the node as a time derivative in its first tag and, through second, adds a further tag
// behind it. The node is changed in place and returned, so the call can wrap a builder.
Tree* with_time(Tree* t, int second = 0) {
    t->tags[0] = time_tag;
    t->tags[1] = (uint8_t)second;
    return t;
}

Tree* basis(int first_tag = 0) {
    Tree* t = new Tree(op::febasis, (int16_t)5); // tri6
    t->tags[0] = (uint8_t)first_tag;
    return t;
}

} // namespace

TEST(TreeRewrite, DistributeOverSumsAndTernaryNodes) {
    Names n;
    Tree* a = par(n, "A");
    Tree* p = bin(op::mulop, a, bin(op::addop, par(n, "B"), par(n, "C")));
    p->slot(2)->slot(2)->loc = TextLoc(nullptr, 1, 8, 2, 8);
    Owned r(Tree::distribute_left(p));
    EXPECT_EQ(print(r), "(A*B)+(A*C)");
    // The incoming product node is reused as the left term, so p now belongs to r and must not be
    // freed on its own.
    EXPECT_EQ(r->c1(), p);
    EXPECT_EQ(r->c1()->c1(), a); // the left product keeps the operand itself
    EXPECT_NE(r->c2()->c1(), a); // the right one has a copy
    EXPECT_EQ(r->c2()->loc.start_line, 8);

    Owned v(Tree::distribute_left(bin(op::mulop, par(n, "A"), new Tree(1.0, 2.0, 3.0))));
    EXPECT_EQ(print(v), "vector(A* 1,A* 2,A* 3)");
    EXPECT_NE(v->c2()->c1(), v->c3()->c1());

    // The divisor is assigned to a inside the call, so its address is known afterwards for the
    // check that the left quotient keeps it.
    Owned l(Tree::distribute_right(
        bin(op::divop, bin(op::subop, par(n, "B"), par(n, "C")), a = par(n, "A"))));
    EXPECT_EQ(print(l), "(B/A)-(C/A)");
    EXPECT_EQ(l->c1()->c2(), a);
    EXPECT_EQ(raised([] { Tree::distribute_left(nullptr); }).first, stop_exec);
}

TEST(TreeRewrite, SumComponents) {
    Names n;
    Owned three(Tree::sum_components(tri(op::vector, par(n, "A"), par(n, "B"), par(n, "C"))));
    EXPECT_EQ(print(three), "(A+B)+C");
    Tree* two = tri(op::vector, par(n, "A"), par(n, "B"), nullptr);
    // The node starts with the table arity of 3, so it is lowered by hand for a two-component
    // vector. Here the vector node itself turns into the sum, which is why r.t is still two.
    two->arity = 2;
    Owned r(Tree::sum_components(two));
    EXPECT_EQ(r.t, two);
    EXPECT_EQ(print(r), "A+B");
}

TEST(TreeRewrite, ConvertTimeDerivatives) {
    Names n;
    Owned a(bin(op::addop, with_time(var(n, "U", 1)), num(3)));
    // The result reports a basis time derivative, not a change: the tagged U is rewritten to
    // vardot here and the call still returns false.
    EXPECT_FALSE(Tree::convert_time_derivatives(a));
    EXPECT_EQ(a->c1()->op, op::vardot);
    EXPECT_EQ(print(a), "U.T+ 3");

    Owned tagged(with_time(var(n, "U", 1), 1)); // d/dt then d/dx: the x tag moves up
    Tree::convert_time_derivatives(tagged);
    EXPECT_EQ(tagged->op, op::vardot);
    EXPECT_EQ(tagged->tags[0], 1);
    EXPECT_EQ(tagged->tags[1], 0);

    Owned b(bin(op::addop, with_time(basis()), var(n, "U", 1)));
    // Once one term holds a basis time derivative, the terms without one drop out: the basis
    // becomes W/Dt*tri6 and the U term becomes 0.
    EXPECT_TRUE(Tree::convert_time_derivatives(b));
    EXPECT_EQ(print(b), "(W/Dt*tri6)+ 0");

    Owned g(with_time(new Tree(op::globalvar, (int16_t)2, n.get("G"))));
    Tree::convert_time_derivatives(g);
    EXPECT_EQ(g->op, op::globaldot);

    Owned twice(with_time(var(n, "U", 1), time_tag));
    twice->loc = TextLoc(nullptr, 3, 4, 4, 4);
    auto [category, message] = raised([&] { Tree::convert_time_derivatives(twice); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Illegal Second Time Derivative");

    // Other nodes stop at the first child holding a basis time derivative.
    Owned m(bin(op::maxop, with_time(basis()), with_time(basis())));
    EXPECT_TRUE(Tree::convert_time_derivatives(m));
    EXPECT_EQ(m->c1()->op, op::mulop);
    EXPECT_EQ(m->c2()->op, op::febasis);
}

TEST(TreeRewrite, KeepPlainBasisTerms) {
    Owned s(bin(op::addop, basis(1), with_time(basis())));
    EXPECT_TRUE(Tree::keep_plain_basis_terms(s));
    EXPECT_EQ(print(s), "tri6.X+ 0");
    Owned t(bin(op::subop, with_time(basis()), num(2)));
    // With no plain basis term the tree is left as it was, not reduced to zero. The sum above lost
    // its time term because tri6.X was there to stay.
    EXPECT_FALSE(Tree::keep_plain_basis_terms(t));
    EXPECT_EQ(print(t), "tri6.T- 2");
}

TEST(TreeRewrite, StripTimeDerivative) {
    Names n;
    Owned t(bin(op::addop, with_time(var(n, "U", 1)), bin(op::mulop, var(n, "V", 2), num(2))));
    EXPECT_TRUE(Tree::strip_time_derivative(t));
    EXPECT_EQ(print(t), "U+ 0");
    Owned d(new Tree(op::vardot, (int16_t)1, n.get("U")));
    // The vardot does become a plain varble, yet the result is false, so a caller cannot use the
    // result to tell whether the tree changed.
    EXPECT_FALSE(Tree::strip_time_derivative(d));
    EXPECT_EQ(d->op, op::varble);
    Owned p(bin(op::mulop, with_time(var(n, "U", 1)), with_time(var(n, "V", 2))));
    auto [category, message] = raised([&] { Tree::strip_time_derivative(p); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Illegal Product of Time Derivatives");
}

TEST(TreeRewrite, CoefficientOfAVariable) {
    Names n;
    Owned t(bin(op::addop, bin(op::mulop, num(3), var(n, "U", 1)), var(n, "V", 2)));
    // The last three arguments are the variable index and the two derivative tags to match. In
    // 3*U+V the U becomes 1 and the V term 0.
    EXPECT_TRUE(Tree::coefficient_of(t, 1, 0, 0));
    EXPECT_EQ(print(t), "( 3* 1)+ 0");
    Owned q(bin(op::divop, var(n, "U", 1), var(n, "U", 1)));
    EXPECT_TRUE(Tree::coefficient_of(q, 1, 0, 0));
    EXPECT_EQ(print(q), " 1/U"); // a divisor stays
    Owned x(var(n, "U", 1));
    x->tags[0] = 1;
    EXPECT_FALSE(Tree::coefficient_of(x, 1, 0, 0));
    EXPECT_TRUE(Tree::coefficient_of(x, 1, 1, 0));
    Owned f(un(op::sinop, var(n, "U", 1)));
    EXPECT_FALSE(Tree::coefficient_of(f, 1, 0, 0));
    EXPECT_EQ(print(f), "Sin(U)");
}

TEST(TreeRewrite, UnitValuesForEigenvaluesAndBasis) {
    Names n;
    Owned e(bin(op::addop, bin(op::mulop, new Tree(op::Lambda), var(n, "U", 1)),
                bin(op::subop, new Tree(op::Rlambda), new Tree(op::Ilambda))));
    Tree::eigenvalues_to_unit(e);
    EXPECT_EQ(print(e), "( 1*U)+( 1- 0)");
    // A basis function counts as the constant 1, so its derivative, here the one with tag 2,
    // becomes 0.
    Owned b(bin(op::mulop, basis(), basis(2)));
    Tree::basis_to_unit(b);
    EXPECT_EQ(print(b), " 1* 0");
}

TEST(TreeRewrite, FindCoordinateDerivative) {
    Names n;
    auto dx = [&](Tree* t) {
        Tree* d = un(op::deriv, t);
        d->tags[0] = 1;
        d->space_order = 1;
        return d;
    };
    Owned leaves(bin(op::mulop, par(n, "A"), par(n, "B")));
    // With no derivative in the product the tree is turned into a zero in place and returned, so
    // the caller gets a node rather than null.
    EXPECT_EQ(Tree::find_coordinate_derivative(leaves, 1), leaves.t);
    EXPECT_EQ(leaves->op, op::realzero);

    Tree* d = dx(var(n, "U", 1));
    Owned p(bin(op::mulop, par(n, "K"), d));
    EXPECT_EQ(Tree::find_coordinate_derivative(p, 1), d);

    // Both factors derivatives: the one of the variable asked for.
    Tree* dv = dx(var(n, "V", 2));
    Tree* du = dx(var(n, "U", 1));
    Owned both(bin(op::mulop, dv, du));
    EXPECT_EQ(Tree::find_coordinate_derivative(both, 1), du);
    // Neither factor is a derivative of variable 3, so the first one is returned as a fallback.
    EXPECT_EQ(Tree::find_coordinate_derivative(both, 3), dv);

    Tree* inner = dx(var(n, "U", 1));
    Owned nested(bin(op::divop, par(n, "A"), bin(op::mulop, par(n, "B"), inner)));
    EXPECT_EQ(Tree::find_coordinate_derivative(nested, 1), inner);
}
