/*
 * Checks the symbolic rewrites of Modifier on small hand-built expression trees: splitting by
 * solution dependence, time order and spatial order, pulling derivatives up, integrating by parts,
 * and clean-up passes. A fresh Weak supplies the parameters, the classifier's problem and the
 * Modifier. The usual path is to build a tree, classify it where the rule depends on classes or
 * orders, rewrite it, optionally simplify it, and compare the outcome. Comparison is mostly
 * textual through show and parts, so expected strings depend on operand order as well as algebra;
 * one test evaluates trees numerically instead. Rewrites may return a different root, so the
 * returned pointer is the one to keep and own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbolic/Classifier.h"
#include "symbolic/Modifier.h"
#include "support/ExprContexts.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

using namespace tb;

namespace {

// A two-dimensional problem: u (1) and v (2) are unknowns, a, c and k constants, f and
// s given (they vary over space), each parameter defined in the classifier's context.
struct Weak {
    // Declaration order matters here: members are initialised in this order, and m is constructed
    // from context, so context has to come before it. The tree helpers below likewise need problem
    // and names in place.
    ctxs::TestProblem problem;
    Names names;
    ModifierContext context;
    Modifier m;

    explicit Weak(const char* system = "CARTESIAN2") : problem(system), m(context, 0) {
        // Runs after m has been constructed, as it sits in the constructor body. The parameters
        // are defined afterwards, because define stores into problem and classifies against it.
        context.classes = &problem;
        for (const char* k : {"a", "c", "k"})
            define(k, num(2));
        for (const char* g : {"f", "s"})
            define(g, Tree::CoordTag(1));
    }
    // Takes ownership of def by storing it in the problem's parameter table. The parameter node p
    // is built only to learn the index that name maps to, and is freed at the end. The previous
    // definition in that slot is released before it is overwritten, otherwise it would leak.
    void define(const char* name, Tree* def) {
        Tree* p = par(names, name);
        Tree*& slot = problem.params[p->index];
        Tree::free_tree(&slot);
        slot = def;
        Classifier(problem).classify_rhs(def);
        Tree::free_tree(&p);
    }
    Tree* p(const char* name) { return par(names, name); }
    Tree* u() { return var(names, "u", 1); }
    Tree* v() { return var(names, "v", 2); }
    // Builds a derivative node with a single tag in the first position; the other two tags stay as
    // un left them. Directions 1, 2 and 3 print as x, y and z, and time uses time_tag.
    static Tree* d(int dir, Tree* t) {
        Tree* n = un(op::deriv, t);
        n->tags[0] = (uint8_t)dir;
        return n;
    }
    static Tree* dx(Tree* t) { return d(1, t); }
    static Tree* dt(Tree* t) { return d(time_tag, t); }
    // Classes and orders, as the analysis sets them before the rules run.
    Tree* classified(Tree* t) {
        // One classifier makes all three passes over the same tree. The argument itself is
        // returned, so the call can be nested inside a rewrite without changing who owns the tree.
        Classifier c(problem);
        c.classify_rhs(t);
        c.classify_torder(t);
        c.classify_xorder(t);
        return t;
    }
    Tree* rhs_classified(Tree* t) {
        // Enough for segregate_rhs tests, which split by dependence on the unknowns and not by
        // derivative order.
        Classifier(problem).classify_rhs(t);
        return t;
    }
    Tree* simplified(Tree* t) {
        // The changed flag is needed by the signature and then discarded. The result can have
        // another root than t, for example a bare 0 in place of an empty integral, so callers
        // continue with the returned pointer.
        uint8_t changed = 0;
        return m.simplify(t, changed);
    }
};

using node_build::add;
using node_build::mul;
using node_build::quot;
using node_build::sub;

Tree* neg(Tree* t) {
    return un(op::negateop, t);
}

// A compact infix form of a tree: dx(...) for derivatives, u.y for tagged leaves, I3(...)
// and B0(...) for volume and boundary integrals of a weighting, K{a | b} for split nodes.
std::string show(const Tree* t);

char direction(int tag) {
    // The tag indexes the string: 1 to 3 give x, y, z, then 4 is r, 5 is p and 7 is t. Tags
    // outside 0 to 7 are mapped to entry 0, a blank, which keeps the lookup in bounds.
    return " xyzrp t"[tag < 0 || tag > 7 ? 0 : tag];
}

// Brackets sums in every case and products or quotients only on request, so the caller decides by
// the precedence of the operator it is printing. A null tree passes through and prints as "null".
std::string wrap(const Tree* t, bool wrap_products) {
    bool sum = t && (t->op == op::addop || t->op == op::subop);
    bool product = t && (t->op == op::mulop || t->op == op::divop);
    std::string s = show(t);
    if (sum || (wrap_products && product)) {
        s.insert(s.begin(), '(');
        s.push_back(')');
    }
    return s;
}

std::string show(const Tree* t) {
    if (!t) return "null";
    char text[64];
    switch (t->op) {
    case op::realzero:
        return "0";
    case op::realval:
        std::snprintf(text, sizeof text, "%g", t->value());
        return text;
    case op::negateop:
        // Products stay unbracketed after a minus: the negation of k*u prints as -k*u, while that
        // of u+f prints as -(u+f).
        return "-" + wrap(t->c1(), false);
    case op::addop:
        return show(t->c1()) + "+" + show(t->c2());
    case op::subop:
        // Only the right operand needs brackets: a-(b+c) must not read like a-b+c, whereas a sum
        // on the left already reads correctly.
        return show(t->c1()) + "-" + wrap(t->c2(), false);
    case op::mulop:
        // A product on the left is left open, so (c*k)*dx(u) prints as c*k*dx(u). A quotient on
        // the left and any product or quotient on the right are bracketed, as in dx(u)*(k/c), so
        // that the text still shows the shape of the tree.
        return wrap(t->c1(), t->c1() && t->c1()->op == op::divop) + "*" + wrap(t->c2(), true);
    case op::divop:
        return wrap(t->c1(), true) + "/" + wrap(t->c2(), true);
    case op::recipop:
        return "1/" + wrap(t->c1(), true);
    case op::deriv: {
        std::string s = show(t->c1());
        // Wraps from the last tag to the first, which leaves tags[0] outermost: tags 1 and 2 on u
        // give dx(dy(u)). Zero tags add nothing.
        for (int k = 2; k >= 0; k--)
            if (t->tags[k]) s = std::string("d") + direction(t->tags[k]) + "(" + s + ")";
        return s;
    }
    case op::integral:
    case op::bintegral: {
        // The index is part of the text, so I3 and I2 around the same integrand compare as
        // different results.
        std::snprintf(text, sizeof text, "%c%d", t->op == op::integral ? 'I' : 'B', t->index);
        std::string s = text;
        if (t->tags[0]) s += std::string(".") + direction(t->tags[0]);
        return s + "(" + show(t->c1()) + ")";
    }
    default:
        break;
    }
    if (t->group == op_group::leaf) {
        // Tags on a leaf are printed as suffixes in stored order, unlike those of a derivative
        // node. That is how u.y and dy(u), equal in meaning, remain distinguishable in expected
        // strings.
        std::string s = t->symbol_name();
        for (int k = 0; k < 3; k++)
            if (t->tags[k]) s += std::string(".") + direction(t->tags[k]);
        return s;
    }
    // Operators without an infix form fall through to here and print as their name with the
    // children in braces.
    std::string s = std::string(operator_info(t->op).name) + "{";
    for (int k = 1; k <= t->arity; k++)
        s += (k > 1 ? " | " : "") + show(t->child(k));
    return s + "}";
}

// The parts of a node: its children shown and separated by " | ".
std::string parts(const Tree* t) {
    // Leaves out the node's own operator, which the tests assert separately. A missing child
    // appears as "null", so an empty slot differs from one holding 0.
    std::string s;
    for (int k = 1; k <= t->arity; k++)
        s += (k > 1 ? " | " : "") + show(t->child(k));
    return s;
}

} // namespace

TEST(ModifierWeak, SegregatesBySolutionDependence) {
    struct Case {
        const char* what;
        std::function<Tree*(Weak&)> build;
        int top; // expected top operator
        // Left empty for cases that must not split; for those only the top operator and the
        // absence of split nodes are checked.
        std::string expected;
    };
    std::vector<Case> cases = {
        {"u+2-f", [](Weak& w) { return sub(add(w.u(), num(2)), w.p("f")); }, op::kkkrhs, "u | 2-f"},
        {"3-u", [](Weak& w) { return sub(num(3), w.u()); }, op::kkkrhs, "-u | 3"},
        {"a*(u+f)", [](Weak& w) { return mul(w.p("a"), add(w.u(), w.p("f"))); }, op::kkkrhs,
         "a*u | a*f"},
        {"(u+f)/a", [](Weak& w) { return quot(add(w.u(), w.p("f")), w.p("a")); }, op::kkkrhs,
         "u/a | f/a"},
        {"-(u+f)", [](Weak& w) { return neg(add(w.u(), w.p("f"))); }, op::kkkrhs, "-u | -f"},
        {"(u+f)-(v+s)", [](Weak& w) { return sub(add(w.u(), w.p("f")), add(w.v(), w.p("s"))); },
         op::kkkrhs, "u-v | f-s"},
        {"f-(u+s)", [](Weak& w) { return sub(w.p("f"), add(w.u(), w.p("s"))); }, op::kkkrhs,
         "-u | f-s"},
        {"integral(u+f)",
         [](Weak& w) {
             Tree* i = un(op::integral, add(w.u(), w.p("f")));
             i->index = 3;
             return i;
         },
         op::kkkrhs, "u | f"},
        {"(u+f)*u collapses", [](Weak& w) { return mul(add(w.u(), w.p("f")), w.u()); }, op::mulop,
         ""},
        {"a condition is never split",
         [](Weak& w) {
             // The condition is the third child. It depends on u, and so does the first branch
             // u+f, yet the whole conditional has to come back in one piece.
             return tri(op::ifthen, add(w.u(), w.p("f")), w.p("s"), bin(op::gtrop, w.u(), num(0)));
         },
         op::ifthen, ""},
        {"f*s needs no split", [](Weak& w) { return mul(w.p("f"), w.p("s")); }, op::mulop, ""},
    };
    for (auto& c : cases) {
        Weak w;
        Tree* t = w.rhs_classified(c.build(w));
        // In a split result the first child holds the terms that depend on u or v and the second
        // holds the rest. For (u+f)-(v+s) the two sums split into u | f and v | s, and subtracting
        // half by half gives u-v | f-s.
        Owned r(w.simplified(w.m.segregate_rhs(t)));
        ASSERT_EQ(r->op, c.top) << c.what << ": " << show(r);
        if (c.top != op::kkkrhs) {
            // Searches the whole tree, not just the root: in (u+f)*u the inner sum can split, and
            // no split node may be left below the product.
            EXPECT_FALSE(contains_op(r, op::kkkrhs)) << c.what << ": " << show(r);
            continue;
        }
        if (r->c1()->op == op::integral) {
            // Both halves keep the integral's weighting.
            EXPECT_EQ(r->c1()->index, 3);
            EXPECT_EQ(r->c2()->index, 3);
            // The integrands are compared without their I3 wrapper, since the index has just been
            // checked on both halves.
            EXPECT_EQ(show(r->c1()->c1()) + " | " + show(r->c2()->c1()), c.expected) << c.what;
        } else {
            EXPECT_EQ(parts(r), c.expected) << c.what;
        }
    }
}

TEST(ModifierWeak, SplitsKeepTheValueOfTheSum) {
    // Over random values of u, v and x the two halves add up to the tree they came from.
    Weak w;
    // A builder rather than one tree, because segregate_rhs rewrites its argument: one copy is
    // kept as the reference and a second is split.
    auto build = [&w] {
        // With a = 2 and f = s = x this is 2(u+x) + 3(x-v) + (x-u), that is u - 3v + 6x. The
        // solution half should therefore amount to u - 3v and the rest to 6x. At x = 3, where u =
        // 3.1 and v = -0.9, these are 5.8 and 18.
        return sub(add(mul(w.p("a"), add(w.u(), w.p("f"))), mul(sub(w.p("s"), w.v()), num(3))),
                   neg(sub(w.p("f"), w.u())));
    };
    Owned original(build());
    // The parameters as their definitions: a = 2, f = s = x.
    auto value = [](const Tree* t, const interp::Env& e) {
        std::function<Tree*(const Tree*)> plain = [&](const Tree* n) -> Tree* {
            if (!n) return nullptr;
            // Parameters are replaced by their definitions before evaluation. Testing the first
            // letter is sufficient because only a, f and s occur in this tree; another constant
            // added to it would be taken for x.
            if (n->op == op::param) {
                const char* name = n->symbol_name();
                return name[0] == 'a' ? num(2) : Tree::CoordTag(1);
            }
            Tree* c = Tree::clone_node(n);
            // The split node stands for the sum of its halves, so turning it into an addition lets
            // the interpreter evaluate split and unsplit trees alike.
            if (c->op == op::kkkrhs) c->set_op(op::addop);
            for (int k = 1; k <= n->arity; k++)
                c->slot(k) = plain(n->child(k));
            return c;
        };
        Owned p(plain(t));
        return interp::eval(p, e);
    };
    Owned split(w.simplified(w.m.segregate_rhs(w.classified(build()))));
    ASSERT_EQ(split->op, op::kkkrhs);
    for (double x : {-1.5, 0.25, 3.0}) {
        interp::Env e;
        e.c[1] = x;
        e.u[1] = 0.7 * x + 1;
        e.u[2] = -0.3 * x;
        EXPECT_NEAR(value(split, e), value(original, e), 1e-12);
        // Keeps x and sets only the unknowns to zero. Equality of the sums alone would also hold
        // if a term sat in the wrong half; these two checks catch that.
        interp::Env zero = e;
        zero.u[1] = zero.u[2] = 0;
        EXPECT_NEAR(value(split->c1(), zero), 0, 1e-12) << "the solution half vanishes with u, v";
        EXPECT_NEAR(value(split->c2(), e), value(split->c2(), zero), 1e-12)
            << "the rest does not depend on u, v";
    }
}

TEST(ModifierWeak, SegregatesByTimeOrder) {
    {
        // dt(u) + dx(dt(u)) + u
        Weak w;
        Tree* t = w.classified(add(add(Weak::dt(w.u()), Weak::dx(Weak::dt(w.u()))), w.u()));
        Owned r(w.simplified(w.m.segregate_torder(t)));
        ASSERT_EQ(r->op, op::kkktime) << show(r);
        EXPECT_EQ(show(r->c2()), "u");
        EXPECT_EQ(r->c1()->op, op::addop);
        // The rewritten half is classified again before its order is read. The call returns the
        // same pointer, so r still owns the node.
        EXPECT_GT(w.classified(r->c1())->time_order, 0);
    }
    {
        // dx(dt(u) + u) splits under the derivative into dx(dt(u)) and dx(u).
        Weak w;
        Tree* t = w.classified(Weak::dx(add(Weak::dt(w.u()), w.u())));
        Owned r(w.simplified(w.m.segregate_torder(t)));
        ASSERT_EQ(r->op, op::kkktime) << show(r);
        ASSERT_EQ(r->c2()->op, op::deriv);
        EXPECT_EQ(r->c2()->tags[0], 1);
        EXPECT_EQ(show(r->c2()->c1()), "u");
        ASSERT_EQ(r->c1()->op, op::deriv);
        EXPECT_EQ(r->c1()->c1()->tags[0], time_tag);
    }
    {
        // complexval(dt(u), u): the imaginary part stays imaginary in both halves.
        Weak w;
        Tree* t = w.classified(bin(op::complexval, Weak::dt(w.u()), w.u()));
        // Not simplified, so the zero that fills the missing component stays visible. The halves
        // are complexval(dt(u), 0) and complexval(0, u); dropping the zero would turn the
        // imaginary u into a real one.
        Owned r(w.m.segregate_torder(t));
        ASSERT_EQ(r->op, op::kkktime) << show(r);
        ASSERT_EQ(r->c1()->op, op::complexval);
        ASSERT_EQ(r->c2()->op, op::complexval);
        EXPECT_EQ(r->c1()->c2()->op, op::realzero);
        EXPECT_EQ(r->c2()->c1()->op, op::realzero);
        EXPECT_EQ(show(r->c2()->c2()), "u");
    }
    {
        // Integrals cannot be split by time.
        Weak w;
        // The integral is put on after classification, so only its integrand has been classified
        // when the rule meets it.
        Tree* i = un(op::integral, w.classified(Weak::dt(w.u())));
        i->index = 1;
        // Ownership is taken before the call that raises, so the tree is released when the block
        // ends.
        Owned t(i);
        auto [category, message] = raised([&] { w.m.segregate_torder(t); });
        EXPECT_EQ(category, 100);
        EXPECT_NE(message.find("ILLEGAL OPERATOR (Integral)"), std::string::npos) << message;
    }
}

TEST(ModifierWeak, SegregatesBySpatialOrder) {
    struct Case {
        const char* what;
        std::function<Tree*(Weak&)> build;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"dx(k*dx(u))+c*dx(u)+u",
         [](Weak& w) {
             return add(
                 add(Weak::dx(mul(w.p("k"), Weak::dx(w.u()))), mul(w.p("c"), Weak::dx(w.u()))),
                 w.u());
         },
         "dx(k*dx(u)) | c*dx(u) | u"},
        {"u-dx(dx(u))", [](Weak& w) { return sub(w.u(), Weak::dx(Weak::dx(w.u()))); },
         "-dx(dx(u)) | null | u"},
        {"k*(dx(u)+u)", [](Weak& w) { return mul(w.p("k"), add(Weak::dx(w.u()), w.u())); },
         "null | k*dx(u) | k*u"},
        {"-(dx(u)+u)", [](Weak& w) { return neg(add(Weak::dx(w.u()), w.u())); },
         "null | -dx(u) | -u"},
        {"(dx(u)+u)/k", [](Weak& w) { return quot(add(Weak::dx(w.u()), w.u()), w.p("k")); },
         "null | dx(u)/k | u/k"},
    };
    for (auto& c : cases) {
        Weak w;
        Tree* t = w.classified(c.build(w));
        // The three slots hold second-order, first-order and undifferentiated terms, in that
        // order. The result is not simplified, so an order with no terms shows as "null". A sign
        // or factor goes with each part: k*(dx(u)+u) gives null | k*dx(u) | k*u.
        Owned r(w.m.segregate_xorder(t));
        ASSERT_EQ(r->op, op::kkkord) << c.what << ": " << show(r);
        EXPECT_EQ(parts(r), c.expected) << c.what;
    }
    {
        // A product of two split sums is not split; one sum of one order needs no split.
        Weak w;
        Owned r(w.m.segregate_xorder(
            w.classified(mul(add(Weak::dx(w.u()), w.u()), add(Weak::dx(w.u()), w.u())))));
        EXPECT_EQ(r->op, op::mulop) << show(r);
        Owned s(w.m.segregate_xorder(w.classified(add(w.u(), w.v()))));
        EXPECT_EQ(s->op, op::addop);
    }
    {
        // order_sum gives back a plain sum of the parts present.
        Weak w;
        // The middle slot is null on purpose: order_sum has to skip it rather than add an empty
        // operand.
        Tree* k = Modifier::order_sum(tri(op::kkkord, Weak::dx(Weak::dx(w.u())), nullptr, w.u()));
        Owned r(k);
        EXPECT_EQ(show(r), "dx(dx(u))+u");
    }
}

TEST(ModifierWeak, PullupLiftsDerivatives) {
    struct Case {
        const char* what;
        std::function<Tree*(Weak&)> build;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"a tagged leaf becomes a derivative node",
         [](Weak& w) {
             // Two tags on the leaf: the first is lifted into a derivative node and the second
             // remains on u, hence dx(u.y).
             Tree* u = w.u();
             u->tags[0] = 1;
             u->tags[1] = 2;
             return u;
         },
         "dx(u.y)"},
        {"-dx(u) becomes dx(-u)", [](Weak& w) { return neg(Weak::dx(w.u())); }, "dx(-u)"},
        {"dx(u)+dx(v) becomes dx(u+v)",
         [](Weak& w) { return add(Weak::dx(w.u()), Weak::dx(w.v())); }, "dx(u+v)"},
        {"dx(u)+dy(v) stays", [](Weak& w) { return add(Weak::dx(w.u()), Weak::d(2, w.v())); },
         "dx(u)+dy(v)"},
        {"products are distributed over sums",
         [](Weak& w) { return mul(w.p("k"), add(Weak::dx(w.u()), Weak::dx(w.v()))); },
         "k*dx(u)+k*dx(v)"},
        {"(c*dx(u))*k puts the derivative outermost",
         [](Weak& w) { return mul(mul(w.p("c"), Weak::dx(w.u())), w.p("k")); }, "c*k*dx(u)"},
        {"k*(dx(u)/c)", [](Weak& w) { return mul(w.p("k"), quot(Weak::dx(w.u()), w.p("c"))); },
         "dx(u)*(k/c)"},
        {"a derivative in a denominator stays",
         [](Weak& w) { return mul(w.p("k"), quot(w.p("c"), Weak::dx(w.u()))); }, "k*(c/dx(u))"},
        {"a second derivative splits off one tag",
         [](Weak& w) {
             Tree* d = Weak::dx(w.u());
             d->tags[1] = 2;
             return d;
         },
         "dx(dy(u))"},
    };
    for (auto& c : cases) {
        Weak w;
        // Shown without simplification, so the expected strings record exactly the operand order
        // pullup produces, such as dx(u)*(k/c) for k*(dx(u)/c).
        Owned r(w.m.pullup(w.classified(c.build(w))));
        EXPECT_EQ(show(r), c.expected) << c.what;
    }
}

namespace {

// The three accumulators of a Galerkin form.
struct Accumulators {
    Tree* volume;
    Tree* coords;
    Tree* upwind;
    Accumulators() {
        // The integrals start without an integrand and coords without components. An accumulator
        // that receives nothing simplifies to 0, which is the 0 seen in the expected strings.
        volume = new Tree(op::integral, 3);
        coords = new Tree(op::kkkxyz);
        upwind = new Tree(op::integral, 2);
    }
    ~Accumulators() {
        for (Tree* t : {volume, coords, upwind})
            Tree::free_tree(&t);
    }
    std::string settled(Weak& w) {
        // Each pointer is replaced by the simplified root, which may be a negation or a zero
        // instead of the original integral. The destructor then frees the current trees.
        volume = w.simplified(volume);
        coords = w.simplified(coords);
        upwind = w.simplified(upwind);
        return show(volume) + " | " + parts(coords) + " | " + show(upwind);
    }
};

} // namespace

TEST(ModifierWeak, GalerkinFormIntegratesByParts) {
    struct Case {
        const char* what;
        std::function<Tree*(Weak&)> build;
        bool first_parts;
        // volume integrand | x, y, z slots | upwind integrand (0 = nothing)
        std::string expected;
    };
    std::vector<Case> cases = {
        {"dx(k*dx(u)) goes whole to the x slot",
         [](Weak& w) { return Weak::dx(mul(w.p("k"), Weak::dx(w.u()))); }, false,
         "0 | k*dx(u) | 0 | 0 | I2(dx(k*dx(u)))"},
        {"c*dx(dx(u)): the coefficient's derivative stays in the volume",
         [](Weak& w) { return mul(w.p("c"), Weak::dx(Weak::dx(w.u()))); }, false,
         "-I3(dx(u)*dx(c)) | dx(u)*c | 0 | 0 | I2(dx(dx(u))*c)"},
        {"dx(dx(u))/c", [](Weak& w) { return quot(Weak::dx(Weak::dx(w.u())), w.p("c")); }, false,
         "-I3(dx(u)*dx(1/c)) | dx(u)/c | 0 | 0 | I2(dx(dx(u))/c)"},
        {"c*dx(u) stays in the volume without first-order parts",
         [](Weak& w) { return mul(w.p("c"), Weak::dx(w.u())); }, false,
         "I3(c*dx(u)) | 0 | 0 | 0 | 0"},
        {"c*dx(u) with first-order parts", [](Weak& w) { return mul(w.p("c"), Weak::dx(w.u())); },
         true, "-I3(u*dx(c)) | u*c | 0 | 0 | I2(dx(u)*c)"},
        {"dx(u)*dy(v) is not integrated",
         [](Weak& w) { return mul(Weak::dx(w.u()), Weak::d(2, w.v())); }, false,
         "I3(dx(u)*dy(v)) | 0 | 0 | 0 | 0"},
        {"signs follow sums and negations",
         [](Weak& w) { return sub(w.u(), neg(Weak::d(2, mul(w.p("k"), Weak::d(2, w.u()))))); },
         false, "I3(u) | 0 | k*dy(u) | 0 | I2(dy(k*dy(u)))"},
        {"u - dx(dx(u)) subtracts", [](Weak& w) { return sub(w.u(), Weak::dx(Weak::dx(w.u()))); },
         false, "I3(u) | -dx(u) | 0 | 0 | -I2(dx(dx(u)))"},
    };
    for (auto& c : cases) {
        Weak w;
        Accumulators acc;
        // By the product rule c*dx(dx(u)) equals dx(c*dx(u)) - dx(c)*dx(u). The first part puts
        // dx(u)*c in the x slot and the second leaves -dx(u)*dx(c) in the volume. The upwind
        // integral receives the term as it was before integration, and only for terms that are
        // integrated. Setting first_parts treats c*dx(u) the same way, with u*c in the slot and
        // -u*dx(c) in the volume; otherwise it stays whole in the volume.
        w.m.galerkinize(w.classified(c.build(w)), acc.volume, acc.coords, acc.upwind,
                        c.first_parts);
        EXPECT_EQ(acc.settled(w), c.expected) << c.what;
    }
    {
        // Without an upwind accumulator nothing is copied for it.
        Weak w;
        // Held as a raw pointer because simplification below replaces the root; v owns the result
        // from then on.
        Tree* volume = new Tree(op::integral, 3);
        Owned coords(new Tree(op::kkkxyz));
        w.m.galerkinize(w.classified(Weak::dx(Weak::dx(w.u()))), volume, coords, nullptr, false);
        Owned v(w.simplified(volume));
        // With no coefficient to differentiate, dx(dx(u)) moves entirely to the x slot and the
        // volume stays empty.
        EXPECT_EQ(v->op, op::realzero) << show(v);
        coords.t = w.simplified(coords.t);
        EXPECT_EQ(show(coords->c1()), "dx(u)");
    }
}

TEST(ModifierWeak, FirstOrderTermsSplitByDirection) {
    Weak w;
    // c*dx(u) - k*dy(u) + dy(v)*f + u: the last term has no derivative and is dropped.
    Tree* t = add(add(sub(mul(w.p("c"), Weak::dx(w.u())), mul(w.p("k"), Weak::d(2, w.u()))),
                      mul(Weak::d(2, w.v()), w.p("f"))),
                  w.u());
    Owned coords(new Tree(op::kkkxyz));
    // Terms are sorted by the direction of their derivative and keep their signs. Both y terms,
    // -k*dy(u) and dy(v)*f, are gathered in the second slot, and the untouched z slot becomes 0 on
    // simplification.
    w.m.segregate_coord(w.classified(t), coords, 1, 0);
    coords.t = w.simplified(coords.t);
    EXPECT_EQ(parts(coords), "c*dx(u) | dy(v)*f-k*dy(u) | 0");
}

TEST(ModifierWeak, DimensionalizeDropsMissingDirections) {
    Weak w;
    // In two dimensions dz(u) and u with a z tag vanish; a curl vector keeps its z component.
    Tree* uz = w.u();
    uz->tags[0] = 3;
    // Simplification follows because a dropped term has to vanish from the sum as well. The third
    // component of the vector is a value, not a derivative along z, so v survives in two
    // dimensions.
    Owned r(w.simplified(
        Modifier::dimensionalize(add(add(Weak::d(3, w.u()), uz),
                                     add(Weak::dx(w.u()), tri(op::vector, num(0), num(0), w.v()))),
                                 2)));
    EXPECT_EQ(show(r), "dx(u)+v");
    // In one dimension dy goes too; in three nothing changes.
    Owned one(w.simplified(Modifier::dimensionalize(add(Weak::d(2, w.u()), Weak::dx(w.u())), 1)));
    EXPECT_EQ(show(one), "dx(u)");
    Owned three(Modifier::dimensionalize(Weak::d(3, w.u()), 3));
    EXPECT_EQ(show(three), "dz(u)");
}

TEST(ModifierWeak, StripUpwindAndInnerNegate) {
    Weak w;
    Tree* upwind = un(op::integral, w.u());
    upwind->index = 2;
    Tree* both = un(op::integral, w.p("f"));
    both->index = 3;
    Tree* basis = un(op::integral, w.v());
    basis->index = 1;
    // Three indices, three outcomes: the integral with index 2 disappears, the one with index 3 is
    // kept with index 1, and the one with index 1 is unchanged. The sum therefore shrinks from
    // three terms to two.
    Owned r(w.m.strip_upwind(add(add(upwind, both), basis)));
    ASSERT_EQ(r->op, op::addop) << show(r);
    EXPECT_EQ(r->c1()->index, 1);
    EXPECT_EQ(show(r->c1()->c1()), "f");
    EXPECT_EQ(r->c2()->index, 1);
    EXPECT_EQ(w.m.strip_upwind(nullptr), nullptr);

    // A minus in front of an integral moves onto its integrand; in front of anything else, such as
    // plain u below, the negation stays where it is.
    Tree* i = un(op::bintegral, w.u());
    Owned n(Modifier::inner_negate(neg(i)));
    ASSERT_EQ(n->op, op::bintegral);
    EXPECT_EQ(show(n->c1()), "-u");
    Owned plain(Modifier::inner_negate(neg(w.u())));
    EXPECT_EQ(plain->op, op::negateop);
}

TEST(ModifierWeak, ComplexBranches) {
    Weak w;
    Owned re(w.m.complex_branch(un(op::realpart, bin(op::complexval, w.u(), w.v()))));
    EXPECT_EQ(show(re), "u");
    EXPECT_EQ(w.m.changed, 1);
    // The real factor k multiplies both components, so the imaginary part of k*(u, v) is k*v. The
    // rewrite happens below the sum and leaves f alone.
    Owned im(w.m.complex_branch(
        add(w.p("f"), un(op::imagpart, mul(w.p("k"), bin(op::complexval, w.u(), w.v()))))));
    EXPECT_EQ(show(im), "f+k*v");
    // The imaginary part of a real value is 0, its real part the value itself.
    Owned real(w.m.complex_branch(un(op::imagpart, w.u())));
    EXPECT_EQ(real->op, op::realzero);
    Owned same(w.m.complex_branch(un(op::realpart, w.u())));
    EXPECT_EQ(show(same), "u");
    Owned none(w.m.complex_branch(add(w.u(), w.v())));
    // The flag was 1 after the first call, so a 0 here shows that complex_branch resets it on a
    // call that finds nothing to rewrite.
    EXPECT_EQ(w.m.changed, 0);
}

TEST(ModifierWeak, UnhandledOperatorsAreReported) {
    Weak w;
    // The function node sits below an addition, so the rule must descend into the sum before it
    // reports the operator. Owned keeps the tree until the test ends, after the error has been
    // raised.
    Owned call(add(w.u(), new Tree(op::function, 1)));
    auto [category, message] = raised([&] { w.m.segregate_rhs(call); });
    EXPECT_EQ(category, 100);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check; the operator named after it is left open.
    EXPECT_EQ(message.rfind("Expression Analyzer has encountered\nan ILLEGAL OPERATOR", 0), 0u)
        << message;
}
