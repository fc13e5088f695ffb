// Algebraic simplification; expected forms follow from the algebra of each rule.
#include "symbolic/Simplifier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "symbolic/Classifier.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// What one simplification leaves behind once its tree is freed: the printed form, the changed flag
// and, for a constant result, the number itself.
struct Outcome {
    SimplifySettings settings;
    std::string text;
    uint8_t changed = 0;
    // NaN means the result was not a constant. EXPECT_NEAR fails on NaN, so a formula that should
    // fold but does not cannot pass by accident.
    double value = std::nan("");
};

// Simplifies t and returns its print; frees the result.
Outcome run(Tree* t, SimplifySettings settings = {}) {
    // Only three members are listed, so value keeps its NaN default until a constant result
    // replaces it.
    Outcome r{settings, "", 0};
    Simplifier s(settings);
    // simplify takes the tree over and may return a different root, so only the returned pointer
    // is printed and freed. A tree handed to run must not be used again by the caller.
    Tree* out = s.simplify(t, r.changed);
    r.text = print(out);
    // Zero has an operator of its own, realzero, so it is mapped to 0 here and value() is read
    // only from a realval node.
    if (out && (out->op == op::realval || out->op == op::realzero))
        r.value = out->op == op::realzero ? 0 : out->value();
    Tree::free_tree(&out);
    return r;
}

Tree* neg(Tree* a) {
    return un(op::negateop, a);
}
Tree* coord(int n) {
    return new Tree(op::coordop, n);
}

} // namespace

// Compares the exact printed text, so blanks and brackets count: constants print with a leading
// blank, as in " 6*X". A change to the printer can break these cases without any change in the
// algebra.
TEST(Simplifier, NeutralElementsSignsAndCancellation) {
    Names n;
    // Each call builds a new node, because a tree frees its children and one node cannot hang in
    // two places. In x-x the two sides are therefore separate nodes, and cancelling them depends
    // on comparing their content, not their addresses.
    auto x = [&] { return var(n, "X", 1); };
    auto a = [&] { return var(n, "A", 2); };
    auto b = [&] { return var(n, "B", 3); };
    auto y = [&] { return var(n, "Y", 4); };
    struct Case {
        const char* what;
        Tree* t;
        const char* expected;
    } cases[] = {
        {"x+0", bin(op::addop, x(), num(0)), "X"},
        {"0+x", bin(op::addop, new Tree(op::realzero), x()), "X"},
        {"x-0", bin(op::subop, x(), num(0)), "X"},
        {"1*x", bin(op::mulop, num(1), x()), "X"},
        {"x*1", bin(op::mulop, x(), num(1)), "X"},
        {"x/1", bin(op::divop, x(), num(1)), "X"},
        {"0-x", bin(op::subop, num(0), x()), "-(X)"},
        {"x-x", bin(op::subop, x(), x()), " 0"},
        {"x/x", bin(op::divop, x(), x()), " 1"},
        {"0/x", bin(op::divop, num(0), x()), " 0"},
        {"-(-x)", neg(neg(x())), "X"},
        {"-(a-b)", neg(bin(op::subop, a(), b())), "B-A"},
        {"(-a)*(-b)", bin(op::mulop, neg(a()), neg(b())), "A*B"},
        {"(-a)/b", bin(op::divop, neg(a()), b()), "-(A/B)"},
        {"2*(3*x)", bin(op::mulop, num(2), bin(op::mulop, num(3), x())), " 6*X"},
        {"2*(x*3)", bin(op::mulop, num(2), bin(op::mulop, x(), num(3))), "X* 6"},
        {"x*2", bin(op::mulop, x(), num(2)), "X* 2"},
        {"6/(2*x)", bin(op::divop, num(6), bin(op::mulop, num(2), x())), " 3/X"},
        {"y*(3*x)", bin(op::mulop, y(), bin(op::mulop, num(3), x())), " 3*(Y*X)"},
        {"(a*b)/a", bin(op::divop, bin(op::mulop, a(), b()), a()), "B"},
        {"a*(b/a)", bin(op::mulop, a(), bin(op::divop, b(), a())), "B"},
        {"a*(b/sqr(a))", bin(op::mulop, a(), bin(op::divop, b(), un(op::square, a()))), "B/A"},
        {"a*(b/a^3)",
         bin(op::mulop, a(), bin(op::divop, b(), Tree::new_unary_index(a(), op::intpower, 3))),
         "B/Sqr(A)"},
        {"(b/a^3)*a",
         bin(op::mulop, bin(op::divop, b(), Tree::new_unary_index(a(), op::intpower, 3)), a()),
         "B/Sqr(A)"},
        {"x*x", bin(op::mulop, x(), x()), "Sqr(X)"},
        {"x^2", bin(op::powerop, x(), num(2)), "Sqr(X)"},
        {"x^0.5", bin(op::powerop, x(), num(0.5)), "Sqrt(X)"},
        {"x^-1", bin(op::powerop, x(), num(-1)), "(X)^-1"},
        {"x*y^-2", bin(op::mulop, x(), bin(op::powerop, y(), num(-2))), "X/Sqr(Y)"},
        {"sqrt(sqr(x))", un(op::sqrt, un(op::square, x())), "Abs(X)"},
        {"sqr(sqrt(x))", un(op::square, un(op::sqrt, x())), "X"},
        {"sin(-x)", un(op::sinop, neg(x())), "-(Sin(X))"},
        {"cos(-x)", un(op::cosop, neg(x())), "Cos(X)"},
        {"-x+b", bin(op::addop, neg(x()), b()), "B-X"},
        {"-x-b", bin(op::subop, neg(x()), b()), "-(X+B)"},
        {"a-(a-y)", bin(op::subop, a(), bin(op::subop, a(), y())), "Y"},
        {"if 0", tri(op::ifthen, a(), b(), num(0)), "B"},
        {"if 1", tri(op::ifthen, a(), b(), num(1)), "A"},
        {"if c then a else a", tri(op::ifthen, a(), a(), bin(op::ltnop, x(), num(0))), "A"},
        {"x < x as negations", bin(op::ltnop, neg(a()), neg(b())), "B<A"},
        {"dx(x)",
         [] {
             // tags[0] holds the coordinate to differentiate by. With 1 it matches coord(1) and
             // the derivative is 1; the next case sets 2, and the same operand gives 0.
             Tree* d = un(op::deriv, coord(1));
             d->tags[0] = 1;
             return d;
         }(),
         " 1"},
        {"dy(x)",
         [] {
             Tree* d = un(op::deriv, coord(1));
             d->tags[0] = 2;
             return d;
         }(),
         " 0"},
        {"x*(a+b), x a coordinate", bin(op::mulop, coord(1), bin(op::addop, a(), b())),
         "(c_1*A)+(c_1*B)"},
        {"(a+b)/x", bin(op::divop, bin(op::addop, a(), b()), coord(1)), "(A/c_1)+(B/c_1)"},
    };
    for (Case& c : cases) {
        Outcome r = run(c.t);
        EXPECT_EQ(r.text, c.expected) << c.what;
    }
}

// Checks folded constants by number instead of by text. Some cases fix conventions at the limits:
// 1/1e-301 folds to 1e300 and not to 1e301, asin accepts 1.000005 as if it were 1, and coth and
// csch of 0 give 0.
TEST(Simplifier, ConstantFolding) {
    struct Case {
        const char* what;
        Tree* t;
        double expected;
    } cases[] = {
        {"sqrt(4)", un(op::sqrt, num(4)), 2},
        {"exp(690)", un(op::expop, num(690)), std::exp(690.0)},
        {"exp(-800)", un(op::expop, num(-800)), 0},
        {"asin(1.000005)", un(op::asinop, num(1.000005)), M_PI / 2},
        {"1/1e-301", bin(op::divop, num(1), num(1e-301)), 1e300},
        {"1/-1e-301", bin(op::divop, num(1), num(-1e-301)), -1e300},
        {"2^10", bin(op::powerop, num(2), num(10)), 1024},
        {"3^0", bin(op::powerop, num(3), new Tree(op::realzero)), 1},
        {"min(2,2)", bin(op::minop, num(2), num(3)), 2},
        {"mod(-7,3)", bin(op::modop, num(-7), num(3)), -1},
        {"urampf(1,-1)", bin(op::urampf, num(1), num(-1)), 0.5},
        {"2<3", bin(op::ltnop, num(2), num(3)), 1},
        {"2>=3", bin(op::geqop, num(2), num(3)), 0},
        {"0 or 2", bin(op::logor, num(0), num(2)), 1},
        {"sech(0)", un(op::sechop, num(0)), 1},
        {"coth(0)", un(op::cothhop, num(0)), 0},
        {"csch(0)", un(op::cschop, num(0)), 0},
        {"coth(1)", un(op::cothhop, num(1)), std::cosh(1.0) / std::sinh(1.0)},
        {"sign(-0.5)", un(op::signop, num(-0.5)), -1},
        {"erf(1)", un(op::erfop, num(1)), std::erf(1.0)},
        {"log10(1000)", un(op::log10op, num(1000)), 3},
        {"(-2)*(3+4)", bin(op::mulop, neg(num(2)), bin(op::addop, num(3), num(4))), -14},
    };
    for (Case& c : cases) {
        Outcome r = run(c.t);
        // erf and erfc fold through an approximation good to about 1.2e-7.
        EXPECT_NEAR(r.value, c.expected, 2e-7 * std::fmax(1, std::fabs(c.expected))) << c.what;
    }
    // A constant divided by zero stays; the logarithm of a negative constant is not folded.
    EXPECT_EQ(run(bin(op::divop, num(2), new Tree(op::realzero))).text, " 2/ 0");
    // The number is read only from a constant node, so NaN here shows that the logarithm was left
    // standing.
    EXPECT_TRUE(std::isnan(run(un(op::logop, num(-1))).value));
    // Folding stops where evaluation reports: a negative root, an overflowing exponential.
    SimplifySettings off;
    // With dont_simplify the tree prints as it was built. Comparing against that run shows that
    // nothing was folded, without spelling out the printed form.
    off.dont_simplify = true;
    EXPECT_EQ(run(un(op::sqrt, num(-4))).text, run(un(op::sqrt, num(-4)), off).text);
    // The table above folds exp(690), so this pair of cases pins the limit between 690 and 691.
    EXPECT_EQ(run(un(op::expop, num(691))).text, run(un(op::expop, num(691)), off).text);
    EXPECT_EQ(run(un(op::recipop, num(0))).text, run(un(op::recipop, num(0)), off).text);
}

// These inputs stop the simplification with an exact message. Each has a milder neighbour that
// ConstantFolding accepts: asin(1.1) is an error where asin(1.000005) folds, and X/0 is an error
// where 2/0 is kept as written.
TEST(Simplifier, Errors) {
    Names n;
    struct Case {
        Tree* t;
        const char* message;
    } cases[] = {
        {un(op::asinop, num(1.1)), "ASIN Argument Out of Range"},
        {un(op::acosop, num(-1.1)), "ACOS Argument Out of Range"},
        {bin(op::divop, var(n, "X", 1), new Tree(op::realzero)), "DIVIDE BY ZERO!"},
        {bin(op::powerop, num(-2), num(0.5)), "Illegal Power Function"},
    };
    for (Case& c : cases) {
        Tree* t = c.t;
        Simplifier s({});
        uint8_t changed = 0;
        // When simplify leaves through the error, the assignment is not reached and t still points
        // to the original root. The free below relies on that tree still being whole.
        auto [category, message] = raised([&] { t = s.simplify(t, changed); });
        EXPECT_EQ(category, stop_parse) << c.message;
        EXPECT_EQ(message, c.message);
        Tree::free_tree(&t);
    }
}

TEST(Simplifier, CollectingFactorsFollowsTheSettings) {
    Names n;
    auto a = [&] { return var(n, "A", 2); };
    auto y = [&] { return var(n, "Y", 4); };
    auto z = [&] { return var(n, "Z", 5); };
    // Builds a*f1 + a*f2 with A as the left factor of both products. The result owns f1 and f2.
    auto products = [&](Tree* f1, Tree* f2) {
        return bin(op::addop, bin(op::mulop, a(), f1), bin(op::mulop, a(), f2));
    };
    // With a coordinate among the remaining factors the common A is pulled out; with two plain
    // variables, as in the next check, the sum stays as it is.
    EXPECT_EQ(run(products(coord(1), y())).text, "A*(c_1+Y)");
    EXPECT_EQ(run(products(y(), z())).text, "(A*Y)+(A*Z)");
    // Here the shared factor Z stands on the right of both products, and it is collected although
    // no coordinate is involved.
    Tree* same = bin(op::addop, bin(op::mulop, y(), z()), bin(op::mulop, a(), z()));
    EXPECT_EQ(run(same).text, "(Y+A)*Z");
    SimplifySettings off;
    // The same input as the first check, now left expanded, so collecting products is on by
    // default and domulmul switches it off.
    off.domulmul = false;
    EXPECT_EQ(run(products(coord(1), y()), off).text, "(A*c_1)+(A*Y)");

    // Quotients with a common denominator stay apart under the default settings; dodivdiv has to
    // be set to join them.
    Tree* quotients = bin(op::subop, bin(op::divop, y(), z()), bin(op::divop, a(), z()));
    EXPECT_EQ(run(quotients).text, "(Y/Z)-(A/Z)");
    SimplifySettings divdiv;
    divdiv.dodivdiv = true;
    // The first tree was freed by run, so the same expression is built again.
    quotients = bin(op::subop, bin(op::divop, y(), z()), bin(op::divop, a(), z()));
    EXPECT_EQ(run(quotients, divdiv).text, "(Y-A)/Z");
}

TEST(Simplifier, ControlsAndChangedFlag) {
    Names n;
    SimplifySettings none;
    none.dont_simplify = true;
    Outcome r = run(bin(op::addop, var(n, "X", 1), num(0)), none);
    EXPECT_EQ(r.text, "X+ 0");
    EXPECT_EQ(r.changed, 0);

    Tree* kept = un(op::vecleng, bin(op::subop, var(n, "X", 1), num(0)));
    // The flag sits on the Length node but protects its operand too: X-0 would otherwise reduce to
    // X.
    kept->flags = tree_keep_as_written;
    EXPECT_EQ(run(kept).text, "Length(X- 0)");

    EXPECT_EQ(run(bin(op::addop, var(n, "X", 1), num(0))).changed, 1);
    EXPECT_EQ(run(bin(op::addop, var(n, "X", 1), var(n, "Y", 2))).changed, 0);
    // A rewrite that returns at once leaves the flag alone.
    EXPECT_EQ(run(un(op::sqrt, un(op::square, var(n, "X", 1)))).changed, 0);
}

TEST(Simplifier, EigenvalueProductsAreDistributed) {
    Names n;
    Tree* t = bin(op::mulop, new Tree(op::Lambda), bin(op::addop, var(n, "U", 1), var(n, "V", 2)));
    // The class is set by hand on the product node. For such a product the factor Lambda is
    // multiplied into both terms of the sum.
    t->rhs_class = RhsEigen;
    EXPECT_EQ(run(t).text, "(Lambda*U)+(Lambda*V)");
}

// ---- simplified trees keep their values ----

namespace {

// Small generator with its whole state in s, so a given seed repeats the same sequence of draws.
struct Lcg {
    uint64_t s;
    int below(int n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The multiplication wraps modulo 2^64, which leaves the low bits with short periods, so
        // the upper 31 bits are used. The result lies in 0 to n-1, and n must be positive.
        return (int)((s >> 33) % (uint64_t)n);
    }
    // A multiple of 2^-20 in [0, 1); 1 itself is not reached.
    double unit() { return below(1 << 20) / double(1 << 20); }
};

// Never zero: sqr(t) + 1.
Tree* positive(Tree* t) {
    // The sum is at least 1 for real t, so it serves as a denominator, as the base of negative or
    // fractional powers and under a root.
    return bin(op::addop, un(op::square, t), num(1));
}

// Draws a random tree using only operators that value_of can evaluate. Depth falls by one per
// level and ends the recursion at 0; before that, one draw in five also gives a leaf. An operator
// added here needs a case in value_of, or its samples are silently skipped as NaN.
Tree* random_formula(Lcg& r, Names& n, int depth) {
    static const double constants[] = {0, 1, -1, 2, 0.5, 3};
    if (depth == 0 || r.below(5) == 0) {
        switch (r.below(4)) {
        case 0:
            return num(constants[r.below(6)]);
        case 1:
            return coord(1);
        default:
            return var(n, r.below(2) ? "X" : "Y", 1 + r.below(2));
        }
    }
    auto sub = [&] { return random_formula(r, n, depth - 1); };
    switch (r.below(12)) {
    case 0:
        return bin(op::addop, sub(), sub());
    case 1:
        return bin(op::subop, sub(), sub());
    case 2:
    case 3:
        return bin(op::mulop, sub(), sub());
    case 4:
        return bin(op::divop, sub(), positive(sub()));
    case 5:
        return neg(sub());
    case 6:
        return un(r.below(2) ? op::sinop : op::cosop, sub());
    case 7:
        return un(op::square, sub());
    case 8:
        // The exponent runs from -2 to 2, so powers 0 and 1 occur as well as reciprocals.
        return Tree::new_unary_index(positive(sub()), op::intpower, r.below(5) - 2);
    case 9:
        // The exponents include 0, 1, -1, 2 and 0.5, which reach the special rewrites of powerop
        // such as x^2 to Sqr and x^0.5 to Sqrt.
        return bin(op::powerop, positive(sub()), num(constants[r.below(6)]));
    case 10:
        return un(op::abs, sub());
    default:
        return un(op::sqrt, positive(sub()));
    }
}

// Value at x (coordinate 1) and variables 1, 2; NaN for anything outside the subset.
double value_of(const Tree* t, const double* v) {
    if (!t) return std::nan("");
    // Children are evaluated only when a case asks for them, so leaves never touch a missing
    // child. A NaN from below generally carries up through the arithmetic.
    auto c = [&](int k) { return value_of(t->child(k), v); };
    switch (t->op) {
    case op::realzero:
        return 0;
    case op::realval:
        return t->value();
    case op::coordop:
        return v[0];
    case op::varble:
        // Variables are found by index, not by name: indices 1 and 2 read v[1] and v[2], while
        // v[0] belongs to the coordinate.
        return v[t->index];
    case op::addop:
        return c(1) + c(2);
    case op::subop:
        return c(1) - c(2);
    case op::mulop:
        return c(1) * c(2);
    case op::divop: {
        double d = c(2);
        return std::fabs(d) < 1e-12 ? std::nan("") : c(1) / d;
    }
    case op::negateop:
        return -c(1);
    case op::sinop:
    case op::cosop: {
        // Of a large argument the value is lost to rounding: no sample there.
        double x = c(1);
        // Written as a negated comparison so that a NaN argument is caught as well.
        if (!(std::fabs(x) < 50)) return std::nan("");
        return t->op == op::sinop ? std::sin(x) : std::cos(x);
    }
    case op::square:
        return c(1) * c(1);
    case op::abs:
        return std::fabs(c(1));
    case op::sqrt:
        return std::sqrt(std::fabs(c(1)));
    case op::intpower:
        // The exponent of intpower is stored in the node's index, unlike powerop, which has it as
        // a second child.
        return std::pow(c(1), t->index);
    case op::powerop:
        return std::pow(c(1), c(2));
    default:
        // In an original tree this only skips the sample, but in a simplified tree it fails the
        // test. A rewrite that introduces a new operator therefore needs a case here.
        return std::nan("");
    }
}

} // namespace

TEST(Simplifier, RandomFormulasKeepTheirValues) {
    Names n;
    Lcg r{2024};
    int rewritten = 0;
    for (int i = 0; i < 500; i++) {
        Tree* t = random_formula(r, n, 5);
        // The copy must be taken first, because simplify consumes t and the comparison needs the
        // untouched formula.
        Tree* original = Tree::copy(t);
        SimplifySettings settings;
        // Odd rounds also join quotients, so both settings are tried over the 500 formulas.
        settings.dodivdiv = i % 2 == 1;
        Simplifier s(settings);
        uint8_t changed = 0;
        t = s.simplify(t, changed);
        rewritten += changed;
        for (int p = 0; p < 4; p++) {
            // Three independent values in [-2, 2): the coordinate first, then variables 1 and 2.
            double v[3] = {r.unit() * 4 - 2, r.unit() * 4 - 2, r.unit() * 4 - 2};
            double before = value_of(original, v), after = value_of(t, v);
            // Points where the original has no usable value are skipped; where it has one, the
            // simplified tree must have one too.
            if (std::isnan(before)) continue;
            ASSERT_FALSE(std::isnan(after)) << print(t);
            // The tolerance is relative above 1 and absolute below: for a value of 1000 the
            // results may differ by 1e-6, for 0.01 by 1e-9.
            ASSERT_NEAR(after, before, 1e-9 * std::fmax(1, std::fabs(before)))
                << print(original) << "  became  " << print(t);
        }
        Tree::free_tree(&t);
        Tree::free_tree(&original);
    }
    // Guards against a corpus that hardly exercises the rules. Rewrites that return at once leave
    // the flag at 0, so the sum can fall short of the trees really altered.
    EXPECT_GT(rewritten, 200);
}

TEST(Simplifier, SpecialOperators) {
    Names n;
    auto x = [&] { return var(n, "X", 1); };
    Tree* def = un(op::subdef, un(op::sinop, x()));
    def->index = 4;
    Tree* ref = new Tree(op::subref);
    // The reference points to the definition without being its parent. The definition hangs in the
    // comparison as its left child and is freed with it.
    ref->set_target(def);
    ref->index = 4;
    // Both sides denote the same sin(X), so the comparison is decided as 1 although its value is
    // unknown.
    Tree* same = bin(op::leqop, def, ref);
    Tree* point = tri(op::pointval, num(1), num(2), num(3));
    Tree* node = un(op::nodexyz, point);
    // The index picks a component of the point (1, 2, 3); 2 gives the second, which is 2.
    node->index = 2;
    Tree* constdef = un(op::subdef, num(5));
    Tree* constref = new Tree(op::subref);
    // The reference takes its number through the target: definition and reference both count as 5,
    // and their sum folds to 10.
    constref->set_target(constdef);
    struct Case {
        const char* what;
        Tree* t;
        const char* expected;
    } cases[] = {
        {"ref <= def", same, " 1"},
        {"integral of a negation", un(op::integral, neg(x())), "-(<V>(X))"},
        {"integral of zero", un(op::integral, num(0)), " 0"},
        {"grad of a constant", un(op::grad, num(3)), " 0"},
        {"div of a negation", un(op::vdiv, neg(x())), "-(DIV(X))"},
        {"node of a point", node, " 2"},
        {"constant definition", bin(op::addop, constdef, constref), " 10"},
        {"sum of zero summand", tri(op::sumop, num(1), num(3), num(0)), " 0"},
        {"swage of equal values", tri(op::swageif, x(), x(), x()), "X"},
        {"max of constants", bin(op::maxop, num(2), num(-3)), " 2"},
    };
    for (Case& c : cases)
        EXPECT_EQ(run(c.t).text, c.expected) << c.what;
}
