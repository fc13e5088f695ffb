// Symbolic differentiation: derivatives evaluated against central differences of
// the interpreted tree, and the leaf, tag and error rules.
#include "symbolic/Differentiator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "support/ExprContexts.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

using namespace tb;

namespace {

// The leaf for coordinate n, whose value an interp::Env supplies as c[n]: coord(1) reads e.c[1],
// the x of the comments below.
Tree* coord(int n) {
    return Tree::CoordTag(n);
}
// The leaf for unknown 1. An environment holds its value in u[1], and direction -1 differentiates
// by it, while directions 1 to 3 mean the coordinates.
Tree* u1() {
    return new Tree(op::varble, 1);
}
// Builds the node first and then sets its integer parameter: idx(op::intpower, a, 3) is a^3, and
// for the Bessel operators the index is the order. Operators without such a parameter pass through
// here with index 0.
Tree* idx(int code, Tree* a, int index) {
    Tree* t = un(code, a);
    t->index = index;
    return t;
}
Tree* vec3(Tree* a, Tree* b, Tree* c) {
    return tri(op::vector, a, b, c);
}
// Searches the message half of the pair that raised() returns. A test therefore fixes only the
// telling words of an error, and other text around them may change.
bool says(const std::pair<int, std::string>& r, const char* text) {
    return r.second.find(text) != std::string::npos;
}

// Inner arguments in (0.2, 0.7) for x, y in [0.2, 0.8]: g(s) depends on the second
// coordinate or, for a Jacobian, on the unknown.
using Maker = std::function<Tree*()>;
Tree* g1(const Maker& s) {
    return bin(op::addop, num(0.2),
               bin(op::addop, bin(op::mulop, num(0.3), coord(1)),
                   bin(op::mulop, num(0.25), bin(op::mulop, coord(1), s()))));
}
// Equals 0.5 + 0.2 s - 0.1 x, from 0.46 (x = 0.8, s = 0.2) to 0.64 (x = 0.2, s = 0.8). Its slope
// by x is negative where that of g1 is positive, so a rule that swapped the derivatives of two
// operands would give a visibly different number.
Tree* g2(const Maker& s) {
    return bin(op::subop, bin(op::addop, num(0.5), bin(op::mulop, num(0.2), s())),
               bin(op::mulop, num(0.1), coord(1)));
}

// One operator under test. build takes a maker and not a finished tree because a case may need its
// second argument several times: each call of the maker yields a new leaf, so no node hangs in two
// places of one tree.
struct OpCase {
    const char* what;
    std::function<Tree*(const Maker&)> build;
    bool passive = false; // no Jacobian: the operand is held fixed for the unknowns
};

// The table of operators, each wrapped around g1 and g2 so that the chain rule is exercised along
// with the operator's own rule. A new entry must be smooth over the ranges of g1 and g2, or the
// central difference it is compared with means nothing.
std::vector<OpCase> differentiable_ops() {
    std::vector<OpCase> c;
    auto unary = [&](const char* what, int code, int index = 0) {
        // code and index are captured by value because the stored function runs long after this
        // call has returned and its parameters are gone.
        c.push_back({what, [code, index](const Maker& s) { return idx(code, g1(s), index); }});
    };
    unary("negate", op::negateop);
    // In n g^(n-1) g' the exponents 0, 1 and 2 are the edge cases: the factor n vanishes, the
    // remaining power becomes g^0, and it becomes plain g. The exponent -2 must go down to -3, not
    // up to -1.
    unary("intpower 0", op::intpower, 0);
    unary("intpower 1", op::intpower, 1);
    unary("intpower 2", op::intpower, 2);
    unary("intpower 3", op::intpower, 3);
    unary("intpower 5", op::intpower, 5);
    unary("intpower -2", op::intpower, -2);
    unary("square", op::square);
    unary("sqrt", op::sqrt);
    unary("asin", op::asinop);
    unary("acos", op::acosop);
    unary("atan", op::atanop);
    unary("sin", op::sinop);
    unary("cos", op::cosop);
    unary("tan", op::tanop);
    unary("sinh", op::sinhop);
    unary("cosh", op::coshop);
    unary("tanh", op::tanhop);
    unary("sech", op::sechop);
    unary("coth", op::cothhop);
    unary("csch", op::cschop);
    unary("besselj 0", op::besjop, 0);
    unary("besselj 2", op::besjop, 2);
    unary("bessely 1", op::besyop, 1);
    unary("besseli 0", op::besiop, 0);
    unary("besseli 3", op::besiop, 3);
    unary("besselk 1", op::beskop, 1);
    unary("erf", op::erfop);
    unary("erfc", op::erfcop);
    unary("exp", op::expop);
    unary("ln", op::logop);
    unary("log10", op::log10op);
    unary("recip", op::recipop);
    // Only the unknown is held fixed: by a coordinate, the passive node is still expected to have
    // the full slope of g1.
    c.push_back({"passive", [](const Maker& s) { return un(op::passive, g1(s)); }, true});
    // g1 - 1 lies between -0.73 and -0.40, so the slope here must be -g1'. The plain abs case
    // below has a positive argument throughout and covers the other sign.
    c.push_back({"abs of a negative argument",
                 [](const Maker& s) { return un(op::abs, bin(op::subop, g1(s), num(1))); }});
    c.push_back({"abs", [](const Maker& s) { return un(op::abs, g1(s)); }});
    auto binary = [&](const char* what, int code) {
        c.push_back({what, [code](const Maker& s) { return bin(code, g1(s), g2(s)); }});
    };
    binary("add", op::addop);
    binary("sub", op::subop);
    binary("mul", op::mulop);
    binary("div", op::divop);
    binary("power", op::powerop);
    binary("atan2", op::atan2op);
    binary("min", op::minop);
    binary("max", op::maxop);
    c.push_back(
        {"constant exponent", [](const Maker& s) { return bin(op::powerop, g1(s), num(2.5)); }});
    // g1 never reaches 5, so the remainder is g1 itself and no jump falls inside the difference
    // step.
    c.push_back({"mod", [](const Maker& s) { return bin(op::modop, g1(s), num(5)); }});
    // Ignores the maker, so nothing in this tree depends on the unknown, and its derivative by the
    // unknown must be 0. By x the value is 2 exp(2x).
    c.push_back({"exp of 2x",
                 [](const Maker&) { return un(op::expop, bin(op::mulop, num(2), coord(1))); }});
    // The third operand is the condition. It tests y, which neither pass shifts, so both ends of a
    // central difference take the same branch even when y is close to 0.5.
    c.push_back({"if", [](const Maker& s) {
                     return tri(op::ifthen, g1(s), g2(s), bin(op::ltnop, coord(2), num(0.5)));
                 }});
    // The switching operand g2 - 0.5 runs from -0.04 to 0.14 and itself varies with x and s, so
    // the operand that selects between the values has a derivative too, not just the two values.
    c.push_back({"swage", [](const Maker& s) {
                     return tri(op::swageif, g1(s), g2(s), bin(op::subop, g2(s), num(0.5)));
                 }});
    // The switching operand 2 (g1 - 0.45) runs from -0.36 to 0.30, on both sides of zero.
    c.push_back({"ramp", [](const Maker& s) {
                     return tri(op::rampif, un(op::sinop, g1(s)), g2(s),
                                bin(op::mulop, num(2), bin(op::subop, g1(s), num(0.45))));
                 }});
    // The first operand is at least 0.27 and the second, g2 - 1, at most -0.36. Their signs differ
    // at every sample point, which keeps the ramp off its flat ends, where the derivative would be
    // a trivial 0.
    c.push_back({"unit ramp between its ends", [](const Maker& s) {
                     return bin(op::urampf, g1(s), bin(op::subop, g2(s), num(1)));
                 }});
    c.push_back({"vector length", [](const Maker& s) {
                     return un(op::vecleng, vec3(g1(s), g2(s), un(op::sinop, g1(s))));
                 }});
    // The constant third component adds 9 to the value and nothing to the derivative, which is 2
    // (g1 g1' + g2 g2').
    c.push_back({"vector length squared",
                 [](const Maker& s) { return un(op::vecleng2, vec3(g1(s), g2(s), num(3))); }});
    c.push_back(
        {"y component", [](const Maker& s) { return un(op::vycomp, vec3(g1(s), g2(s), num(3))); }});
    // Both vectors vary, so the derivative needs the product rule on each pair of components. The
    // constant 1 in the first vector leaves only the slope of g1 from the third pair.
    c.push_back({"dot product", [](const Maker& s) {
                     return bin(op::vdot, vec3(g1(s), g2(s), num(1)),
                                vec3(g2(s), un(op::expop, g1(s)), g1(s)));
                 }});
    c.push_back({"real part", [](const Maker& s) {
                     return un(op::realpart, bin(op::complexval, g1(s), g2(s)));
                 }});
    // Both parts are positive, so the angle stays in the first quadrant and never crosses the
    // branch cut of atan2.
    c.push_back({"complex argument",
                 [](const Maker& s) { return un(op::cargop, bin(op::complexval, g1(s), g2(s))); }});
    // Three rules nested in one another. The logarithm's argument stays above 2, because the sine
    // of a product between 0 and 1 is positive.
    c.push_back({"composition", [](const Maker& s) {
                     return un(op::logop,
                               bin(op::addop, num(2), un(op::sinop, bin(op::mulop, g1(s), g2(s)))));
                 }});
    return c;
}

// Relative for values above 1 and absolute below, since the divisor is never less than 1. For want
// = 200 and got = 200.0001 the result is 5e-7; for want = 0 it is just |got|, with no division by
// zero. A NaN on either side comes out as NaN, which fails EXPECT_LT.
double relative_error(double got, double want) {
    return std::fabs(got - want) / std::max(1.0, std::fabs(want));
}

} // namespace

// Every differentiable operator: the symbolic derivative by a coordinate and by an unknown
// agrees with a central difference of the interpreted function at random points.
TEST(Differentiator, DerivativesMatchCentralDifferences) {
    ctxs::Engine eng;
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> pick(0.2, 0.8);
    // The truncation error of a central difference goes with h^2, about 1e-10 here, and rounding
    // adds about 1e-16 / 1e-5 = 1e-11. Both lie well under the tolerance of 1e-6; a much smaller h
    // would let rounding take over.
    const double h = 1e-5;
    for (const OpCase& c : differentiable_ops()) {
        for (int trial = 0; trial < 4; trial++) {
            interp::Env e;
            e.c[1] = pick(rng);
            e.c[2] = pick(rng);
            e.u[1] = pick(rng);
            // By the first coordinate, over a function of both coordinates.
            {
                Owned f(c.build([] { return coord(2); }));
                // differentiate takes over the tree it is handed, so it gets a copy: f is still
                // needed for the difference quotient. differ_tree then resolves derivative nodes
                // in the result.
                Owned d(eng.diff.differ_tree(eng.diff.differentiate(Tree::copy(f), 1)));
                // Only c[1] is shifted. The second coordinate stays put, which makes the quotient
                // a partial derivative.
                interp::Env p = e, m = e;
                p.c[1] += h;
                m.c[1] -= h;
                const double fd = (interp::eval(f, p) - interp::eval(f, m)) / (2 * h);
                EXPECT_LT(relative_error(interp::eval(d, e), fd), 1e-6)
                    << c.what << " by x at " << e.c[1] << "," << e.c[2] << ": " << print(d);
            }
            // By the unknown, over a function of x and u: the basis leaf stands for 1.
            {
                Owned f(c.build(u1));
                Owned d(eng.diff.differentiate(Tree::copy(f), -1));
                interp::Env p = e, m = e;
                p.u[1] += h;
                m.u[1] -= h;
                // For a passive operand the interpreted function does change with u, so its
                // difference quotient would be the wrong reference; the expected value is 0 by
                // definition.
                const double fd =
                    c.passive ? 0 : (interp::eval(f, p) - interp::eval(f, m)) / (2 * h);
                EXPECT_LT(relative_error(interp::eval(d, e), fd), 1e-6)
                    << c.what << " by u at " << e.c[1] << "," << e.u[1] << ": " << print(d);
            }
        }
    }
}

// Compares with closed forms to within a few units in the last place, where the sampled test
// allows 1e-6. At x = 0.7, y = -1.3 the expected values are 1.4, cos 0.7, -1.3 and 0.
TEST(Differentiator, SmallDerivativesSimplify) {
    ctxs::Engine eng;
    struct Case {
        const char* what;
        Tree* t;
        std::function<double(double, double)> expected;
    } cases[] = {
        {"x^2", un(op::square, coord(1)), [](double x, double) { return 2 * x; }},
        {"sin x", un(op::sinop, coord(1)), [](double x, double) { return std::cos(x); }},
        {"x*y", bin(op::mulop, coord(1), coord(2)), [](double, double y) { return y; }},
        {"y", coord(2), [](double, double) { return 0.0; }},
    };
    for (Case& k : cases) {
        // Each tree in the table is given away here, so a case can be used once only.
        Owned d(eng.diff.differentiate(k.t, 1));
        interp::Env e;
        e.c[1] = 0.7;
        e.c[2] = -1.3;
        EXPECT_DOUBLE_EQ(interp::eval(d, e), k.expected(0.7, -1.3)) << k.what << ": " << print(d);
    }
    // d(y)/dx is the constant 0, not a tree that evaluates to it.
    Owned zero(eng.diff.differentiate(coord(2), 1));
    // Zero has two accepted spellings, the realzero leaf and a realval holding 0. Comparing
    // evaluated values could not tell either from a product such as 0 * x.
    EXPECT_TRUE(zero->op == op::realzero || (zero->op == op::realval && zero->value() == 0));
}

// The full rule is d(f^g) = g f^(g-1) f' + f^g ln(f) g'. When g' is 0 the logarithm term must be
// absent and not merely multiplied by 0: x^3 has slope 12 at x = -2, yet ln(-2) has no real value.
TEST(Differentiator, PowerHasLogarithmOnlyForVaryingExponent) {
    ctxs::Engine eng;
    Owned constant(eng.diff.differentiate(bin(op::powerop, coord(1), num(3)), 1));
    EXPECT_FALSE(contains_op(constant, op::logop)) << print(constant);
    Owned varying(eng.diff.differentiate(bin(op::powerop, coord(1), coord(1)), 1));
    EXPECT_TRUE(contains_op(varying, op::logop)) << print(varying);
    // By an unknown, an exponent that does not depend on the unknowns has no logarithm.
    Owned given(eng.diff.differentiate(bin(op::powerop, u1(), coord(1)), -1));
    EXPECT_FALSE(contains_op(given, op::logop)) << print(given);
    // Here the base is fixed and the exponent is the unknown, so x^u ln(x) is the whole derivative
    // and the logarithm has to appear.
    Owned unknown(eng.diff.differentiate(bin(op::powerop, coord(1), u1()), -1));
    EXPECT_TRUE(contains_op(unknown, op::logop)) << print(unknown);
}

// The derivative of min(x^2, y) by x is 2x where x^2 is the smaller and 0 elsewhere, so it has to
// carry a comparison. As in every conditional node, that comparison is the third child.
TEST(Differentiator, MinimumBecomesConditional) {
    ctxs::Engine eng;
    Owned d(eng.diff.differentiate(bin(op::minop, un(op::square, coord(1)), coord(2)), 1));
    ASSERT_EQ(d->op, op::ifthen) << print(d);
    EXPECT_EQ(d->c3()->op, op::ltnop);
}

TEST(Differentiator, UnknownsBecomeBasisLeaves) {
    ctxs::Engine eng;
    Owned own(eng.diff.differentiate(u1(), -1));
    EXPECT_EQ(own->op, op::febasis);
    EXPECT_EQ(own->index, 11); // the variable's basis code
    Owned dot(eng.diff.differentiate(new Tree(op::vardot, 1), -1));
    ASSERT_EQ(dot->op, op::mulop) << print(dot);
    // The product may be built in either order, so both are accepted.
    EXPECT_TRUE((dot->c1()->op == op::febasis && dot->c2()->op == op::dotwate) ||
                (dot->c2()->op == op::febasis && dot->c1()->op == op::dotwate));
    Owned other(eng.diff.differentiate(new Tree(op::varble, 2), -1));
    EXPECT_EQ(other->op == op::realzero || other->op == op::realval ? 0.0 : 1.0, 0.0);
    // A global's own unknown gives 1; by time it is tagged, by a coordinate it is 0.
    Owned g(eng.diff.differentiate(new Tree(op::globalvar, 3), -3));
    EXPECT_EQ(interp::eval(g, interp::Env()), 1.0);
    Owned gt(eng.diff.differentiate(new Tree(op::globalvar, 3), dir_time));
    EXPECT_EQ(gt->op, op::globalvar);
    EXPECT_EQ(gt->tags[0], dir_time);
    Owned gx(eng.diff.differentiate(new Tree(op::globalvar, 3), 1));
    EXPECT_EQ(interp::eval(gx, interp::Env()), 0.0);
}

TEST(Differentiator, DerivativeTagsAndTheirLimit) {
    ctxs::Engine eng;
    // Wraps a tree in an unresolved derivative node; the direction goes into the first tag.
    auto d = [](Tree* t, int dir) {
        Tree* n = un(op::deriv, t);
        n->tags[0] = (uint8_t)dir;
        return n;
    };
    // dx(dy(dz(u))): the innermost derivative was taken first, so it is the oldest tag.
    Owned three(eng.diff.differ_tree(d(d(d(u1(), 3), 2), 1)));
    ASSERT_EQ(three->op, op::varble);
    EXPECT_EQ(three->tags[0], 1);
    EXPECT_EQ(three->tags[1], 2);
    EXPECT_EQ(three->tags[2], 3);
    // A fourth direction is refused.
    Tree* taken = three.t;
    three.t = nullptr;
    EXPECT_TRUE(says(raised([&] { eng.diff.differentiate(taken, 1); }), "TOO MANY DERIVATIVES"));
    Owned basis(new Tree(op::febasis, 3));
    // A direction by an unknown is stored without its sign in the fourth tag, apart from the three
    // used for coordinates. There is one such slot, so the second call, with -4, must raise.
    Differentiator::tag_deriv(basis, -2);
    EXPECT_EQ(basis->tags[3], 2);
    EXPECT_TRUE(
        says(raised([&] { Differentiator::tag_deriv(basis, -4); }), "TOO MANY DERIVATIVES"));
    // Differentiating a basis leaf by an unknown through differentiate is refused outright, even
    // with its tags still empty; only the direct tag_deriv call above fills that slot.
    EXPECT_TRUE(
        says(raised([&] { eng.diff.differentiate(new Tree(op::febasis, 3), -1); }), "BASIS.U"));
}

// Two kinds of refusal with different messages: operators that have no derivative rule, and leaves
// that should not reach the differentiator in this form. Both stop with stop_parse. Divergence
// belongs to the first kind because expand_vecops rewrites it into scalar derivatives.
TEST(Differentiator, RefusedOperators) {
    ctxs::Engine eng;
    Names n;
    struct Case {
        const char* what;
        Tree* t;
        const char* message;
    } cases[] = {
        {"divergence", un(op::vdiv, tri(op::vector, coord(1), coord(2), num(0))),
         "Can't Differentiate This Function"},
        {"cot", un(op::cotop, coord(1)), "Can't Differentiate This Function"},
        {"random", un(op::randomf, coord(1)), "Can't Differentiate This Function"},
        {"gamma of a coordinate", un(op::gamma, coord(1)), "Can't Differentiate This Function"},
        {"delta t", new Tree(op::deltat), "Can't Differentiate This Function"},
        {"parameter not locked", par(n, "K"),
         "Expression Differentiator has encountered\nan ILLEGAL OPERATOR"},
        {"staged parameter", new Tree(op::stageparam, 1),
         "Expression Differentiator has encountered\nan ILLEGAL OPERATOR"},
    };
    for (Case& k : cases) {
        auto r = raised([&] { eng.diff.differentiate(k.t, 1); });
        EXPECT_EQ(r.first, stop_parse) << k.what;
        EXPECT_TRUE(says(r, k.message)) << k.what << ": " << r.second;
    }
    // A locked parameter is a constant; gamma of a constant has derivative 0.
    eng.problem.locked[1] = true;
    Owned locked(eng.diff.differentiate(par(n, "K"), 1));
    EXPECT_EQ(interp::eval(locked, interp::Env()), 0.0);
    Owned gamma(eng.diff.differentiate(un(op::gamma, num(2)), 1));
    EXPECT_EQ(interp::eval(gamma, interp::Env()), 0.0);
}

// Radius and angle about the cylinder axis against differences of hypot and atan2.
TEST(Differentiator, RadiusAndAngleAboutEitherAxis) {
    ctxs::Engine eng("CYLINDER3");
    // The axis is set twice, in the problem for the differentiator and in the environment for the
    // interpreter. The two must agree, or the formulas and the reference would describe different
    // cylinders.
    for (int axis = 1; axis <= 2; axis++) {
        eng.problem.axis = axis;
        for (int k = dir_radius; k <= dir_angle; k++)
            for (int d = 1; d <= 3; d++) {
                Owned der(eng.diff.differentiate(new Tree(op::coordop, k), d));
                interp::Env e;
                e.cylinder_axis = axis;
                // No coordinate is zero, so the radius is positive about either axis and both the
                // radius and the angle are smooth at this point.
                e.c[1] = 0.4;
                e.c[2] = -0.7;
                e.c[3] = 0.9;
                const double h = 1e-6;
                interp::Env p = e, m = e;
                p.c[d] += h;
                m.c[d] -= h;
                const double fd =
                    (interp::radius_angle(k, p) - interp::radius_angle(k, m)) / (2 * h);
                EXPECT_NEAR(interp::eval(der, e), fd, 1e-8)
                    << "axis " << axis << " coordinate " << k << " by " << d << ": " << print(der);
            }
        for (int k = dir_radius; k <= dir_angle; k++) {
            Owned self(eng.diff.differentiate(new Tree(op::coordop, k), k));
            EXPECT_EQ(interp::eval(self, interp::Env()), 1.0) << k;
            // 9 - k turns the radius code into the angle code and back, which relies on the two
            // adding up to 9. Each is independent of the other, so the derivative is 0.
            Owned other(eng.diff.differentiate(new Tree(op::coordop, k), 9 - k));
            EXPECT_EQ(interp::eval(other, interp::Env()), 0.0) << k;
        }
    }
}

TEST(Differentiator, FitsIntegralsAndTables) {
    ctxs::Engine eng;
    // The integrand x y has the derivatives y by x and x by y. At the point (2, 5) used below
    // these are 5 and 2, so a mix-up of directions would be noticed.
    eng.problem.fits[1] = bin(op::mulop, coord(1), coord(2));
    // Defined in the region: the leaf is tagged and the record keeps the derivative.
    Owned in(eng.diff.differentiate(new Tree(op::volint, 1), 1));
    EXPECT_EQ(in->op, op::volint);
    EXPECT_EQ(in->tags[0], 1);
    Tree* kept = eng.problem.stored_derivative(1, 1);
    ASSERT_NE(kept, nullptr);
    interp::Env e;
    e.c[1] = 2;
    e.c[2] = 5;
    EXPECT_EQ(interp::eval(kept, e), 5.0);
    // By an unknown the derivative is kept under the unknown's column.
    Owned jac(eng.diff.differentiate(new Tree(op::volint, 1), -1));
    // x y does not contain the unknown, yet a record must still exist under column -1; only the
    // returned expression becomes 0.
    ASSERT_NE(eng.problem.stored_derivative(1, -1), nullptr);
    EXPECT_EQ(interp::eval(jac, e), 0.0) << print(jac); // the derivative vanished
    // Defined elsewhere: 0.
    Owned out(eng.diff.differentiate(new Tree(op::volint, 2), 1));
    EXPECT_EQ(interp::eval(out, e), 0.0);
    // While global equations are built: an integral of the integrand's derivative.
    eng.problem.globals = true;
    Owned global(eng.diff.differentiate(new Tree(op::surfint, 1), 2));
    ASSERT_EQ(global->op, op::bintegral);
    EXPECT_EQ(global->index, 1);
    EXPECT_EQ(interp::eval(global->c1(), e), 2.0);
    // A table of (x, y) by x is the table tagged with its first argument.
    eng.problem.tables[4] = {1, 2, 0};
    Owned table(eng.diff.differentiate(new Tree(op::tableval, 4), 1));
    ASSERT_EQ(table->op, op::tableval) << print(table);
    EXPECT_EQ(table->tags[0], 1);
    EXPECT_EQ(table->tags[1], 0);
    // A table of the unknown 2 (argument code 6) by that unknown: the tag times the basis.
    eng.problem.tables[5] = {6, 0, 0};
    Owned tu(eng.diff.differentiate(new Tree(op::tableval, 5), -2));
    ASSERT_EQ(tu->op, op::mulop) << print(tu);
    EXPECT_TRUE(contains_op(tu, op::febasis));
    // A table of parameter 1 (argument code 101) = x^2: the tagged table times 2x.
    eng.problem.params[1] = un(op::square, coord(1));
    eng.problem.tables[6] = {101, 0, 0};
    // The chain rule through the parameter: the table's slope by its only argument, times
    // d(x^2)/dx.
    Owned tp(eng.diff.differentiate(new Tree(op::tableval, 6), 1));
    // With the tagged table standing for 3 the product is 3 * 2x.
    int tagged = 0;
    // Walks the tree and turns each table leaf into the constant 3, so that the product can be
    // evaluated without table data. It counts the leaves tagged by the first argument alone, and
    // clears the tag before the leaf becomes a constant. At x = 2 the result is 3 * (2 * 2) = 12.
    std::function<void(Tree*)> stand_in = [&](Tree* t) {
        if (!t) return;
        if (t->op == op::tableval) {
            tagged += t->tags[0] == 1 && t->tags[1] == 0;
            t->tags[0] = 0;
            Tree::set_constant(t, 3);
            return;
        }
        for (int k = 1; k <= t->arity; k++)
            stand_in(t->child(k));
    };
    stand_in(tp);
    EXPECT_EQ(tagged, 1) << print(tp);
    EXPECT_DOUBLE_EQ(interp::eval(tp, e), 12.0) << print(tp);
    // A second table derivative vanishes.
    Tree* twice = new Tree(op::tableval, 4);
    twice->tags[0] = 1;
    twice->tags[1] = 2;
    Owned none(eng.diff.differentiate(twice, 1));
    EXPECT_EQ(interp::eval(none, e), 0.0);
}

// gradient3 and curvature3 only read their argument, so f and g stay with their holders, unlike a
// tree given to differentiate. The second curvature component is the mixed derivative 2x; the pure
// second derivative by y would be 0. At (1.5, -2) the curvature is (-4, 3, 0).
TEST(Differentiator, SurfaceGradientAndCurvature) {
    ctxs::Engine eng;
    // f = x^2 y: gradient (2xy, x^2, 0), curvature (2y, 2x, 0).
    Owned f(bin(op::mulop, un(op::square, coord(1)), coord(2)));
    Owned g(eng.diff.gradient3(f));
    Owned c(eng.diff.curvature3(g));
    interp::Env e;
    e.c[1] = 1.5;
    e.c[2] = -2;
    const interp::Vec3 gv = interp::evalv(g, e);
    const interp::Vec3 cv = interp::evalv(c, e);
    EXPECT_DOUBLE_EQ(gv[0], -6);
    EXPECT_DOUBLE_EQ(gv[1], 2.25);
    EXPECT_DOUBLE_EQ(gv[2], 0);
    EXPECT_DOUBLE_EQ(cv[0], -4);
    EXPECT_DOUBLE_EQ(cv[1], 3);
    EXPECT_DOUBLE_EQ(cv[2], 0);
}

// The derivative of a pulse keeps the pulse node, tags it with the direction and adds a third
// child holding the slopes of both operands. For x - 0.2 and x - 0.7 both slopes are 1. When both
// are 0 the whole derivative must be 0.
TEST(Differentiator, SmoothedPulseCarriesItsOperandDerivatives) {
    ctxs::Engine eng;
    Owned p(eng.diff.differentiate(
        bin(op::upulsef, bin(op::subop, coord(1), num(0.2)), bin(op::subop, coord(1), num(0.7))),
        1));
    ASSERT_EQ(p->op, op::upulsef) << print(p);
    EXPECT_EQ(p->tags[0], 1);
    ASSERT_EQ(p->arity, 3);
    ASSERT_EQ(p->c3()->op, op::pointval);
    EXPECT_EQ(interp::eval(p->c3()->c1(), interp::Env()), 1.0);
    EXPECT_EQ(interp::eval(p->c3()->c2(), interp::Env()), 1.0);
    // A pulse in y does not change along x.
    Owned flat(
        eng.diff.differentiate(bin(op::upulsef, coord(2), bin(op::subop, coord(2), num(1))), 1));
    EXPECT_EQ(interp::eval(flat, interp::Env()), 0.0);
}

// A tree whose definition is shared (sin x defined once, referred to once more).
TEST(Differentiator, SharedDefinitionsAreWrittenOut) {
    ctxs::Engine eng;
    Tree* def = un(op::subdef, un(op::sinop, coord(1)));
    def->index = 1;
    Tree* ref = new Tree(op::subref, 1);
    // The reference has no child of its own and reaches sin x only through this link, so it must
    // be set before the product is differentiated. Both factors then count: sin x cos x comes once
    // from the definition and once from the reference.
    ref->set_target(def);
    Owned d(eng.diff.differentiate(bin(op::mulop, def, ref), 1));
    interp::Env e;
    e.c[1] = 0.8;
    EXPECT_NEAR(interp::eval(d, e), 2 * std::sin(0.8) * std::cos(0.8), 1e-14) << print(d);
}
