/*
 * Checks how a Modifier rewrites, shares, searches and edits expression trees. A test fills a
 * Problem with names and definitions, builds a Modifier over its context for one region, runs an
 * operation and compares the result with a hand-built tree, a node kind or a numeric value.
 * Context settings such as the stage or the tables are put in place before the Modifier that needs
 * them is made. Trees are plain heap nodes: the builders take over the children they are given,
 * and an Owned holds a root that the test keeps. Because an operation may take over its argument
 * and return another root, tests keep the returned tree rather than the one passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "symbolic/Modifier.h"
#include "trees/PDESymTable.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/Table.h"
#include "support/ExprContexts.h"
#include "support/LogCapture.h"
#include "support/ScalarValue.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

using namespace tb;

namespace {

// A problem with a parameter table and a symbol table.
struct Problem {
    Names names;
    Parameter params;
    PDESymTable symbols;
    // Points at params and symbols of this same object, so a copied Problem would still refer to
    // the tables of its source. Tests therefore keep one local Problem and pass p.ctx on.
    ModifierContext ctx;
    // Keeps the number handed out at the first mention of a name, so that later mentions refer to
    // the same parameter.
    std::map<std::string, int> numbers;

    Problem() {
        ctx.params = &params;
        ctx.symbols = &symbols;
    }
    // Parameter (or function) `name` with the default definition (taken).
    int define(const char* name, Tree* def) {
        // Defining a name again keeps its number and gives that parameter a new definition. The
        // first zero passed below is the region: region 0 holds the default that a region without
        // its own definition falls back to.
        int n = number(name);
        params.define(n, 0, 0, def);
        return n;
    }
    // Adds a parameter only when the name is new, so a definition may refer to a name that is
    // defined later: ref("b") inside the definition of a already fixes the number that define("b")
    // then fills.
    int number(const char* name) {
        auto it = numbers.find(name);
        if (it != numbers.end()) return it->second;
        int n = params.add(names.get(name));
        numbers[name] = n;
        return n;
    }
    // Makes a new node on each call, since a tree owns its children and one node cannot hang in
    // two places.
    Tree* ref(const char* name) { return new Tree(op::param, number(name), names.get(name)); }
    Tree* x() { return var(names, "x", 1); }
};

// The result is mostly used as a temporary, so a c_str() taken from it is valid only to the end of
// that full expression. The stem must be short enough to fit into 32 characters with its number.
std::string name_of(const char* stem, int k) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", stem, k);
    return text;
}

// Packs the function number above the lowest four bits, which hold the argument number: farg(5, 1)
// gives 5 * 16 + 1 = 81. An argument number above 15 would spill into the function number.
Tree* farg(int function, int arg) {
    return new Tree(op::fargop, (function << 4) | arg);
}

// A call of function `fn` with the arguments (taken).
Tree* call(int fn, std::initializer_list<Tree*> arguments) {
    // The arguments form a list of argchain nodes: child 1 is the argument, child 2 the next link.
    // tail is the slot where the next link goes, which keeps the order without walking the list.
    // With no arguments the chain stays null.
    Tree* chain = nullptr;
    Tree** tail = &chain;
    for (Tree* a : arguments) {
        *tail = bin(op::argchain, a, nullptr);
        tail = &(*tail)->slot(2);
    }
    Tree* t = new Tree(op::function, fn);
    t->slot(1) = chain;
    return t;
}

// The tree with every shared subtree written out in full.
Tree* unshare(const Tree* t) {
    // Both marker nodes disappear: a subref continues at its target, which is the subdef, and a
    // subdef continues at its child. A definition used twice thus comes out as two separate
    // copies.
    if (t->op == op::subref) return unshare(t->target());
    if (t->op == op::subdef) return unshare(t->c1());
    // Every child slot is overwritten in the loop, so the copy ends up with no child in common
    // with the source and can be released on its own.
    Tree* c = Tree::clone_node(t);
    for (int k = 1; k <= t->arity; k++)
        c->slot(k) = t->child(k) ? unshare(t->child(k)) : nullptr;
    return c;
}

// Value at x of a tree over the variable x.
double value_at(const Tree* t, double x) {
    // The callback answers x for whichever leaf it is asked about, so the tree should hold no
    // second variable.
    ScalarValue value([&](const Tree*) { return x; });
    return value(t);
}

// Goes down through child() and does not call target(), so a shared definition is counted where it
// stands and not again at its references. Null counts as 0 because slots may be empty.
int count_kind(const Tree* t, int code) {
    if (!t) return 0;
    int n = t->op == code;
    for (int k = 1; k <= t->arity; k++)
        n += count_kind(t->child(k), code);
    return n;
}

TEST(ModifierExpand, ParametersRegionsStagesAndOptimisationVariables) {
    Problem p;
    p.define("b", bin(op::addop, p.x(), num(1)));
    int a = p.define("a", bin(op::mulop, num(2), p.ref("b")));
    // a regional definition of a in region 2
    p.params.define(a, 2, 0, bin(op::subop, p.x(), num(5)));
    {
        // Two levels are replaced here: a becomes 2 * b, and b inside it becomes x + 1.
        Modifier m(p.ctx, 0);
        Owned t(m.copy_params(p.ref("a")));
        Owned want(bin(op::mulop, num(2), bin(op::addop, p.x(), num(1))));
        EXPECT_TRUE(Tree::equal(t, want)) << print(t);
    }
    // Region 1 has no definition of its own and takes the default 2 * (x + 1); region 2 takes x -
    // 5 instead.
    for (int region : {1, 2}) {
        Modifier m(p.ctx, region);
        Owned t(m.copy_params(p.ref("a")));
        Owned want(region == 2 ? bin(op::subop, p.x(), num(5))
                               : bin(op::mulop, num(2), bin(op::addop, p.x(), num(1))));
        EXPECT_TRUE(Tree::equal(t, want)) << "region " << region << ": " << print(t);
    }
    // staged values: entries 3, 4, 5 hold the stages of one staged parameter
    int s1 = p.define("s1", num(10));
    // s2 and s3 must be added directly after s1, because the stageparam node carries just the
    // number of s1. Stage 3 reads the entry two further on, 30, while stages 0 and 1 both read s1
    // itself, 10.
    p.define("s2", num(20));
    p.define("s3", num(30));
    for (auto [stage, want] : {std::pair{0, 10.0}, {1, 10.0}, {3, 30.0}}) {
        p.ctx.stage = stage;
        Modifier m(p.ctx, 0);
        Owned t(m.copy_params(new Tree(op::stageparam, s1)));
        ASSERT_EQ(t->op, op::realval) << "stage " << stage;
        EXPECT_EQ(t->value(), want) << "stage " << stage;
    }
    p.ctx.stage = 0;
    // an optimisation variable stays a reference
    p.params.record(p.number("b")).optimise = true;
    // Only b is marked, so a is still replaced by its definition and the expansion stops at the
    // reference to b within it.
    Modifier m(p.ctx, 0);
    Owned t(m.copy_params(p.ref("a")));
    Owned want(bin(op::mulop, num(2), p.ref("b")));
    EXPECT_TRUE(Tree::equal(t, want)) << print(t);
    // An empty tree is accepted and gives an empty tree.
    EXPECT_EQ(m.copy_params(nullptr), nullptr);
}

TEST(ModifierExpand, RecursiveDefinitionIsReported) {
    Problem p;
    p.define("a", bin(op::addop, p.ref("b"), num(1)));
    p.define("b", bin(op::mulop, p.ref("a"), num(2)));
    Modifier m(p.ctx, 0);
    // The walk goes from a to b and back to a, and the message names the parameter that is met
    // again. The addop on top gives t a root that is not itself a parameter to be replaced, so t
    // still owns the tree after the exception.
    Owned t(bin(op::addop, p.ref("a"), num(0)));
    EXPECT_EQ(raised([&] { m.copy_params(t); }).second, "Recursive definition of a");
}

TEST(ModifierExpand, VariableArrayElements) {
    Problem p;
    // An element is a symbol named array, underscore, index. The record numbers 7 and 4 differ
    // from the indices 2 and 3, so a result that carried the index in place of the record number
    // would be noticed.
    IDRecord* u2 = p.symbols.enter("u_2");
    u2->number = 7;
    IDRecord* g3 = p.symbols.enter("g_3");
    g3->number = 4;
    struct Case {
        int code;
        const char* array;
        double index;
        int want_op;
        IDRecord* want;
    };
    // The sum is 2.7, which is cut to 2 and not rounded to 3. The index has to be expanded and
    // evaluated before the element name u_2 can be formed.
    p.define("k", bin(op::addop, num(1), num(1.7)));
    {
        // an index given by a definition: u[k] with k = 1 + 1.7
        Modifier m(p.ctx, 0);
        Tree* ix = new Tree(op::varrayix, 0, p.names.get("u"));
        ix->slot(1) = p.ref("k");
        Owned t(m.copy_params(ix));
        EXPECT_EQ(t->op, op::varble);
        EXPECT_EQ(t->record(), u2);
    }
    for (const Case& c : {Case{op::varrayix, "u", 2.7, op::varble, u2},
                          Case{op::varrayix, "u", 2.0, op::varble, u2},
                          Case{op::garrayix, "g", 3.2, op::globalvar, g3}}) {
        Modifier m(p.ctx, 0);
        Tree* ix = new Tree(c.code, 0, p.names.get(c.array));
        // The value 2.0 selects the case whose index must be computed, 1.5 + 0.5. The other cases
        // pass a literal: 2.7 leads to element 2 and 3.2 to element 3.
        ix->slot(1) = c.index == 2.0 ? bin(op::addop, num(1.5), num(0.5)) : num(c.index);
        Owned t(m.copy_params(ix));
        EXPECT_EQ(t->op, c.want_op);
        EXPECT_EQ(t->index, c.want->number);
        EXPECT_EQ(t->record(), c.want);
    }
    Modifier m(p.ctx, 0);
    Tree* ix = new Tree(op::varrayix, 0, p.names.get("u"));
    // x has no value while parameters are being expanded, so no element can be chosen.
    ix->slot(1) = p.x();
    Owned t(ix);
    EXPECT_EQ(raised([&] { m.copy_params(t); }).second, "A Constant value is required");
    // Here the index is a constant, but no symbol u_9 was entered; the message shows the name that
    // was looked up.
    Tree* missing = new Tree(op::varrayix, 0, p.names.get("u"));
    missing->slot(1) = num(9);
    Owned t2(missing);
    EXPECT_EQ(raised([&] { m.copy_params(t2); }).second, "Undefined array element u_9");
}

TEST(ModifierExpand, ArrayAndMatrixElements) {
    Problem p;
    int a = p.number("arr");
    ParamRecord& r = p.params.record(a);
    r.elements.push(num(11));
    // Element 2 has a place in the list but no tree, which is a different case from element 4
    // beyond the three entries.
    r.elements.push(nullptr);
    r.elements.push(bin(op::mulop, p.x(), num(3)));
    int mx = p.number("mat");
    ParamRecord& mr = p.params.record(mx);
    // The matrix has one row with two columns, both counted from 1, so (1, 3) fails on the column
    // and (2, 1) on the row.
    mr.rows.add_row();
    mr.rows.row(1).push(num(5));
    mr.rows.row(1).push(num(6));
    auto element = [&](double k) {
        Tree* t = new Tree(op::arrayix, a);
        t->slot(1) = num(k);
        return t;
    };
    auto matrix = [&](double i, double j) {
        Tree* t = new Tree(op::matrixix, mx);
        t->slot(1) = num(i);
        t->slot(2) = num(j);
        return t;
    };
    Modifier m(p.ctx, 0);
    {
        // The index 1.9 is cut to 1 and selects 11. Element 3 shows that an element may be a whole
        // expression, and matrix(1, 2) reads row 1, column 2.
        Owned t(m.copy_params(element(1.9)));
        ASSERT_EQ(t->op, op::realval);
        EXPECT_EQ(t->value(), 11);
        Owned t3(m.copy_params(element(3)));
        Owned want(bin(op::mulop, p.x(), num(3)));
        EXPECT_TRUE(Tree::equal(t3, want));
        Owned t12(m.copy_params(matrix(1, 2)));
        ASSERT_EQ(t12->op, op::realval);
        EXPECT_EQ(t12->value(), 6);
    }
    // beyond the element count, a missing element tree, outside the matrix: kept
    for (Tree* kept : {element(2), element(4), element(0), matrix(1, 3), matrix(2, 1)}) {
        // Read before the call, because copy_params takes the tree over and might return another
        // root.
        int code = kept->op;
        Owned t(m.copy_params(kept));
        EXPECT_EQ(t->op, code);
    }
    // regional element lists: a region beyond them keeps the reference
    r.regional = true;
    // Rows of the regional lists are numbered by region. Region 1 now reads -1 and no longer the
    // 11 of the common list; region 2 has no row and does not fall back to that 11 either.
    r.locked_elements.add_row();
    r.locked_elements.row(1).push(num(-1));
    Modifier in1(p.ctx, 1), in2(p.ctx, 2);
    Owned t1(in1.copy_params(element(1)));
    ASSERT_EQ(t1->op, op::realval);
    EXPECT_EQ(t1->value(), -1);
    Owned t2(in2.copy_params(element(1)));
    EXPECT_EQ(t2->op, op::arrayix);
}

TEST(ModifierExpand, UserFunctions) {
    Problem p;
    // g(y) = y + 1; f(x) = g(x*2) + x: each argument resolves against its own function
    int g = p.define("g", bin(op::addop, farg(0, 1), num(1)));
    // The argument leaf needs the number of g, which is known only once define returns. The body
    // is therefore built with function 0 and its leaf is given the right number here.
    p.params.record(g).def->c1()->index = (g << 4) | 1;
    // Taking the number first avoids such a correction: the body of f can name the arguments of f
    // directly.
    int f = p.number("f");
    p.params.define(f, 0, 0,
                    bin(op::addop, call(g, {bin(op::mulop, farg(f, 1), num(2))}), farg(f, 1)));
    {
        Modifier m(p.ctx, 0);
        m.expand_functions = 1;
        Owned t(m.copy_params(call(f, {num(3)})));
        // f(3) = g(3 * 2) + 3 = ((3 * 2) + 1) + 3. The argument of g is written in terms of f's
        // argument and must be resolved there. Nothing is folded, so the product stays in the
        // tree.
        Owned want(bin(op::addop, bin(op::addop, bin(op::mulop, num(3), num(2)), num(1)), num(3)));
        EXPECT_TRUE(Tree::equal(t, want)) << print(t);
        EXPECT_EQ(m.call_level, 0);
    }
    // not expanded: the call survives while the parameters around it are expanded
    p.define("k", num(4));
    {
        Modifier m(p.ctx, 0);
        Owned t(m.copy_params(bin(op::mulop, p.ref("k"), call(f, {p.ref("k")}))));
        ASSERT_EQ(t->op, op::mulop);
        EXPECT_EQ(t->c1()->op, op::realval);
        EXPECT_EQ(t->c2()->op, op::function);
        // The call is left as it was, including its argument: c1 of the call is the first chain
        // link, and c1 of that link is still the reference to k.
        EXPECT_EQ(t->c2()->c1()->c1()->op, op::param);
    }
    // a call of a function without a definition
    int h = p.number("h");
    Modifier m(p.ctx, 0);
    m.expand_functions = 1;
    Owned t(bin(op::addop, call(h, {num(1)}), num(0)));
    EXPECT_NE(raised([&] { m.copy_params(t); }).second.find("Missing FUNCOP definition"),
              std::string::npos);
}

TEST(ModifierExpand, NestingAndArgumentLimits) {
    // f_k(x) = f_(k+1)(x), the last one returns its argument: `depth` nested calls
    for (int depth : {10, 11}) {
        Problem p;
        std::vector<int> fn;
        // The numbers are taken before any body is built, because each body but the last calls the
        // function that follows it.
        for (int k = 1; k <= depth; k++)
            fn.push_back(p.number(name_of("f", k).c_str()));
        for (int k = 0; k < depth; k++) {
            Tree* body = k + 1 < depth ? call(fn[k + 1], {farg(fn[k], 1)}) : farg(fn[k], 1);
            p.params.define(fn[k], 0, 0, body);
        }
        Modifier m(p.ctx, 0);
        m.expand_functions = 1;
        Owned t(bin(op::addop, call(fn[0], {num(8)}), num(0)));
        if (depth == 10) {
            // Only the call is passed in, and the result goes back into its slot so that t owns
            // it. The value 8 is handed down through ten levels and comes back as a plain number.
            t->slot(1) = m.copy_params(t->c1());
            ASSERT_EQ(t->c1()->op, op::realval);
            EXPECT_EQ(t->c1()->value(), 8);
        } else {
            EXPECT_EQ(raised([&] { m.copy_params(t); }).second, "Too many nested Functions");
            // The exception leaves several calls unfinished, yet the counter is back at 0;
            // otherwise the next expansion with this Modifier would start with part of its depth
            // used up.
            EXPECT_EQ(m.call_level, 0);
        }
    }
    Problem p;
    // What the body yields is not looked at; the loop only checks how many arguments a call may
    // carry.
    int f = p.define("f", farg(0, 1));
    for (int count : {10, 11}) {
        // Starts with an empty chain and appends links by hand, since the number of arguments
        // varies at run time.
        Tree* c = call(f, {});
        Tree** tail = &c->slot(1);
        for (int k = 0; k < count; k++) {
            *tail = bin(op::argchain, num(k), nullptr);
            tail = &(*tail)->slot(2);
        }
        Modifier m(p.ctx, 0);
        m.expand_functions = 1;
        Owned t(bin(op::addop, c, num(0)));
        // raised gives "<no exception>" as the message when nothing is thrown, so one comparison
        // serves both the accepted count of 10 and the refused 11.
        auto [category, message] = raised([&] { t->slot(1) = m.copy_params(t->c1()); });
        EXPECT_EQ(message, count == 10 ? "<no exception>" : "Too many Function arguments");
    }
}

// g = f*f, h = g*g, ...: the expansion shares each level, so its size grows linearly.
TEST(ModifierShare, NestedDefinitionsStayPolynomialAndUnshareToTheFullTree) {
    Problem p;
    // Written out in full, p30 would contain 2^30 copies of x + 1, far too many to build.
    const int depth = 30;
    p.define("p0", bin(op::addop, p.x(), num(1)));
    for (int k = 1; k <= depth; k++) {
        std::string prev = name_of("p", k - 1);
        p.define(name_of("p", k).c_str(), bin(op::mulop, p.ref(prev.c_str()), p.ref(prev.c_str())));
    }
    Modifier m(p.ctx, 0);
    Owned t(m.copy_params(p.ref(name_of("p", depth).c_str())));
    // A level needs a product, a subdef and a subref, so 30 levels plus the three nodes of x + 1
    // come to about 93, below the bound of 150.
    EXPECT_LT(Tree::count_nodes(t), 5 * depth);
    // The shared definitions are p0 to p29, each used twice by the level above. p30 is used once
    // and gets no subdef.
    EXPECT_EQ(count_kind(t, op::subdef), depth);
    // 1.5^(2^30) overflows; at x = 0 every level is 1, at x = -2 it alternates to 1
    EXPECT_EQ(value_at(t, 0.0), 1.0);
    // p0 is -1 here and p1 = (-1) * (-1) is already 1, so the higher levels stay at 1.
    EXPECT_EQ(value_at(t, -2.0), 1.0);

    // written out, a few levels give the full tree
    Modifier small(p.ctx, 0);
    Owned t3(small.copy_params(p.ref("p2")));
    Owned full(unshare(t3));
    Tree* f = bin(op::addop, p.x(), num(1));
    // The second factor must be a copy, since the product takes over both of its children.
    Tree* g = bin(op::mulop, f, Tree::copy(f));
    Owned want(bin(op::mulop, g, Tree::copy(g)));
    EXPECT_TRUE(Tree::equal(full, want)) << print(full);
    // Four copies of x + 1 with three nodes each, and three products above them: 12 + 3 = 15.
    EXPECT_EQ(Tree::count_nodes(full), 15);
}

TEST(ModifierShare, DefinitionsCallingFunctionsAreSharedArgumentsAreNot) {
    Problem p;
    // sq(a) = a*a; g = sq(x) + 1 calls a function of its own and is shared in h = g*g
    int sq = p.number("sq");
    p.params.define(sq, 0, 0, bin(op::mulop, farg(sq, 1), farg(sq, 1)));
    p.define("g", bin(op::addop, call(sq, {p.x()}), num(1)));
    p.define("h", bin(op::mulop, p.ref("g"), p.ref("g")));
    Modifier m(p.ctx, 0);
    m.expand_functions = 1;
    Owned t(m.copy_params(p.ref("h")));
    // The one subdef is g. The argument x, read twice by a * a, is written out at both places.
    EXPECT_EQ(count_kind(t, op::subdef), 1) << print(t);
    // g = 3 * 3 + 1 = 10 and h = 10 * 10.
    EXPECT_EQ(value_at(t, 3.0), 100.0);
    // sq(g) + sq(x+2): the calls read their own arguments, both evaluated right
    Owned u(m.copy_params(
        bin(op::addop, call(sq, {p.ref("g")}), call(sq, {bin(op::addop, p.x(), num(2))}))));
    // sq(g) is 10 * 10 and sq(x + 2) is 5 * 5. If argument 1 of sq were shared across the two
    // calls, the second would read g as well and the sum would be 200.
    EXPECT_EQ(value_at(u, 3.0), 100.0 + 25.0) << print(u);
}

TEST(ModifierShare, UsedOnceIsPlainAndBranchesShareNothingOutside) {
    Problem p;
    p.define("f", bin(op::addop, p.x(), num(1)));
    Modifier m(p.ctx, 0);
    Owned once(m.copy_params(bin(op::mulop, p.ref("f"), num(2))));
    EXPECT_EQ(count_kind(once, op::subdef) + count_kind(once, op::subref), 0);
    // ifthen(then f, else f, condition f) + f: no reference leaves its own branch
    Owned t(m.copy_params(
        bin(op::addop, tri(op::ifthen, p.ref("f"), p.ref("f"), p.ref("f")), p.ref("f"))));
    // Only one branch is taken in an evaluation, so a reference from elsewhere into a branch could
    // name a value that was never computed. Each of the four uses therefore gets its own copy.
    EXPECT_EQ(count_kind(t, op::subref), 0);
    Owned twice(m.copy_params(
        bin(op::addop, tri(op::ifthen, bin(op::mulop, p.ref("f"), p.ref("f")), num(0), num(1)),
            num(0))));
    // The first child of the addop is the ifthen, whose own first child is the branch f * f.
    // Within one branch sharing is allowed: the first use holds the definition and the second
    // refers to the subdef node itself.
    const Tree* branch = twice->c1()->c1();
    ASSERT_EQ(branch->op, op::mulop);
    EXPECT_EQ(branch->c1()->op, op::subdef);
    ASSERT_EQ(branch->c2()->op, op::subref);
    EXPECT_EQ(branch->c2()->target(), branch->c1());
}

TEST(ModifierShare, SimplifyingSharedTreesKeepsValues) {
    Problem p;
    SimplifySettings settings;
    p.ctx.simplify = settings;
    struct Case {
        const char* name;
        // Builders rather than finished trees, because define and copy_params take over what they
        // are given.
        std::function<Tree*()> f;   // the innermost definition
        std::function<Tree*()> top; // built over references to g = f*f
    };
    // The cases make the simplifier fold or drop places where a shared definition stands. In 0 * g
    // + g the first use, which holds the definition, vanishes, and the value of the remaining use
    // must survive that.
    std::vector<Case> cases = {
        {"constant f folds through every reference", [] { return bin(op::mulop, num(2), num(3)); },
         [&] { return bin(op::addop, p.ref("g"), p.ref("g")); }},
        {"discarded first use", [&] { return bin(op::addop, p.x(), num(1)); },
         [&] { return bin(op::addop, bin(op::mulop, num(0), p.ref("g")), p.ref("g")); }},
        {"cancelled uses", [&] { return bin(op::subop, p.x(), num(4)); },
         [&] { return bin(op::addop, bin(op::subop, p.ref("g"), p.ref("g")), p.ref("g")); }},
        {"unit factor", [&] { return bin(op::mulop, p.x(), num(1)); },
         [&] { return bin(op::divop, p.ref("g"), bin(op::addop, p.ref("g"), num(1))); }},
    };
    for (const Case& c : cases) {
        p.params.define(p.number("f"), 0, 0, c.f());
        p.params.define(p.number("g"), 0, 0, bin(op::mulop, p.ref("f"), p.ref("f")));
        Modifier m(p.ctx, 0);
        Tree* t = m.copy_params(c.top());
        // Has to be written out before simplify takes t over and changes it.
        Owned before(unshare(t));
        uint8_t changed = 0;
        Owned after(m.simplify(t, changed));
        EXPECT_EQ(changed, 1) << c.name;
        for (double x : {-1.5, 0.25, 3.0}) {
            double want = value_at(before, x);
            // The tolerance is relative. It works because none of the expected values is 0, where
            // it would demand exact equality.
            EXPECT_NEAR(value_at(after, x), want, 1e-12 * std::fabs(want)) << c.name << " x=" << x;
        }
        // the result is in placed form: every reference follows its definition
        Owned again(unshare(after));
        EXPECT_GE(Tree::count_nodes(again), Tree::count_nodes(after)) << c.name;
    }
}

TEST(ModifierSubstitute, ArgumentsOfTableFunction) {
    Problem p;
    Modifier m(p.ctx, 0);
    // These two stay with their owners and are passed again to the later calls, so arg_substitute
    // does not use them up.
    Owned first(p.x()), second(num(2));
    Owned t(m.arg_substitute(
        bin(op::mulop, farg(table_function_number, 1), farg(table_function_number, 2)), first,
        second));
    Owned want(bin(op::mulop, p.x(), num(2)));
    // the simplifier may order the factors; the value decides
    EXPECT_EQ(value_at(t, 5.0), 10.0) << print(t);
    // Only arguments 1 and 2 have a replacement, so index 3 is an error.
    Owned bad(bin(op::addop, farg(table_function_number, 3), num(1)));
    EXPECT_EQ(raised([&] { m.arg_substitute(bad, first, second); }).second,
              "Illegal argument index");
    // The leaf belongs to function 5 and not to the table function, and the result is null.
    Tree* other = m.arg_substitute(farg(5, 1), first, second);
    EXPECT_EQ(other, nullptr);
}

TEST(ModifierSearch, FindsThroughDefinitions) {
    Problem p;
    Tree* fit = new Tree(op::fitfun, 3);
    p.define("a", bin(op::addop, fit, num(1)));
    p.define("b", bin(op::mulop, p.ref("a"), new Tree(op::valop, 5)));
    int c = p.define("c", bin(op::mulop, p.ref("b"), p.ref("b")));
    std::map<int, Tree*> fits;
    Owned fit3(new Tree(op::tableval, 9));
    fits[3] = fit3;
    // Gives null for an unknown number. The tree it hands out stays owned by fit3.
    p.ctx.fit_tree = [&](int n, int) { return fits.count(n) ? fits[n] : nullptr; };
    Modifier m(p.ctx, 0);
    Owned t(bin(op::addop, p.ref("c"), new Tree(op::timeint, 2)));
    NVector list;
    m.find_fits(list, t);
    // The entries are 3 from the fitfun, 5 from the valop and 2 from the timeint. c refers to b
    // twice, yet 3 and 5 are listed once.
    ASSERT_EQ(list.length(), 3);
    EXPECT_EQ(list.find(3) > 0 && list.find(5) > 0 && list.find(2) > 0, true);
    Tree* table = m.find_op(t, op::tableval);
    // The search runs from t through c, b and a to fit function 3 and on into the tree supplied by
    // fit_tree. It returns that very node and not a copy, so the caller must not release it.
    EXPECT_EQ(table, fit3.t);
    EXPECT_EQ(m.find_op(t, op::sinop), nullptr);
    EXPECT_EQ(m.find_opix(t, op::valop, 5)->op, op::valop);
    EXPECT_EQ(m.find_opix(t, op::valop, 6), nullptr);
    // Without an operator the call looks for an optimisation variable among the parameters reached
    // and returns its number, or 0 if there is none.
    EXPECT_EQ(m.find_opix(t), 0);
    EXPECT_FALSE(m.find_regional_param(t));
    // a is reached only through c and b. The existing Modifier sees the change because the context
    // points at the parameter table.
    p.params.record(p.number("a")).regional = true;
    EXPECT_TRUE(m.find_regional_param(t));
    p.params.record(p.number("b")).optimise = true;
    EXPECT_EQ(m.find_opix(t), p.number("b"));
    (void)c;
}

TEST(ModifierEdit, TimeDerivativesReplacementAndCrossLinks) {
    Problem p;
    // Three derivatives: du/dt is the one to replace, du/dx has another tag, and dv/dt has another
    // variable.
    Tree* dt = un(op::deriv, var(p.names, "u", 2));
    dt->tags[0] = time_tag;
    Tree* dx = un(op::deriv, var(p.names, "u", 2));
    dx->tags[0] = 1;
    Tree* dtv = un(op::deriv, var(p.names, "v", 3));
    dtv->tags[0] = time_tag;
    Modifier m(p.ctx, 0);
    Owned replacement(num(7));
    Owned t(m.floatdt(bin(op::addop, bin(op::addop, dt, dx), dtv), 2, replacement));
    EXPECT_EQ(t->c1()->c1()->op, op::realval);
    EXPECT_EQ(t->c1()->c2()->op, op::deriv);
    EXPECT_EQ(t->c2()->op, op::deriv);

    // every varble 2 becomes sin(x): the root too
    Owned sinx(un(op::sinop, p.x()));
    Tree* leaf = var(p.names, "u", 2);
    // The return value says whether the root itself was replaced. leaf goes into an Owned only
    // after the call, when it stands for the new root.
    EXPECT_TRUE(Modifier::replace_opix(leaf, op::varble, 2, sinx));
    Owned replaced(leaf);
    EXPECT_TRUE(Tree::equal(replaced, sinx));
    // Equal but separate children: the replacement is copied in depth, so both owners can release
    // their trees.
    EXPECT_NE(replaced->c1(), sinx->c1());
    Owned inner(bin(op::mulop, var(p.names, "u", 2), var(p.names, "u", 3)));
    // False although the first factor was replaced, because the root is still the product.
    EXPECT_FALSE(Modifier::replace_opix(inner, op::varble, 2, sinx));
    EXPECT_EQ(inner->c1()->op, op::sinop);
    EXPECT_EQ(inner->c2()->op, op::varble);

    // mesh motion: coordinate 1 moves with variable 5, coordinate 2 does not move
    NVector motion;
    motion.resize(2, 2);
    motion[1] = 5;
    motion[2] = 0;
    // Indexed by variable number, so six entries are needed to reach variable 5.
    IDRecord* records[6] = {};
    records[5] = p.names.get("xmove");
    Owned moved(bin(op::addop, new Tree(op::coordop, 1), new Tree(op::coordop, 2)));
    Modifier::motion_convert(moved, motion, records, 0);
    EXPECT_EQ(moved->c1()->op, op::varble);
    EXPECT_EQ(moved->c1()->index, 5);
    EXPECT_EQ(moved->c1()->record(), records[5]);
    EXPECT_EQ(moved->c2()->op, op::coordop);

    // The trees are equal in form but have no node in common, and only common nodes count as a
    // cross-link.
    Owned a(bin(op::addop, p.x(), num(1))), b(bin(op::addop, p.x(), num(1)));
    EXPECT_FALSE(Modifier::crosslinked(a, b));
    EXPECT_FALSE(Modifier::crosslinked(a, nullptr));
    // The capture must exist before the two positive checks, whose report is read from the log
    // below.
    LogCapture log;
    EXPECT_TRUE(Modifier::crosslinked(a, a->c2()));
    EXPECT_TRUE(Modifier::crosslinked(a, a));
    std::string text = log.text();
    EXPECT_NE(text.find("=================\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CROSS-LINKED treeS "), std::string::npos) << text;
    EXPECT_NE(text.find("T1"), std::string::npos) << text;
    EXPECT_NE(text.find("T2"), std::string::npos) << text;
}

} // namespace

namespace {

Tree* coord(int n) {
    return Tree::CoordTag(n);
}

// Surface definitions become zero-level functions with their gradients.
TEST(ModifierSheet, ZeroLevelFunctionsAndGradients) {
    using V = std::array<double, 4>; // function, then gradient, at a point
    struct Case {
        const char* what;
        const char* system;
        Tree* definition;
        std::array<double, 3> at;
        V want;
    };
    Problem p;
    p.define("R", num(2));
    // The flag marks the literal as an angle in degrees. The 3pi/4 case passes an unflagged
    // number, which is taken as radians.
    auto degrees = [](double a) {
        Tree* t = num(a);
        t->flags |= tree_degrees;
        return t;
    };
    // 4 * atan(1) is pi, so this is tan(pi / 6), the slope of the plane at 30 degrees.
    const double t30 = std::tan(4 * std::atan(1.0) / 6);
    // At (1, 0, 2) the plane gives 2 - (1 + 0.1) = 0.9 with gradient (-1/10, 0, 1). At (1, 1, 1)
    // the sphere gives 3 - 4 = -1 with gradient (2, 2, 2). For 3pi/4 the tangent is -1, so z + y =
    // 3 at y = 1, z = 2. At 90 degrees the tangent has no finite value, hence the form in y, which
    // gives 1.
    std::vector<Case> cases = {
        // z = 1 + x/10
        {"plane",
         "CARTESIAN3",
         bin(op::subop, coord(3), bin(op::addop, num(1), bin(op::divop, coord(1), num(10)))),
         {1, 0, 2},
         {0.9, -0.1, 0, 1}},
        // x^2 + y^2 + z^2 = R^2 with R = 2
        {"sphere",
         "CARTESIAN3",
         bin(op::subop,
             bin(op::addop, bin(op::addop, un(op::square, coord(1)), un(op::square, coord(2))),
                 un(op::square, coord(3))),
             un(op::square, p.ref("R"))),
         {1, 1, 1},
         {-1, 2, 2, 2}},
        {"bare coordinate", "CARTESIAN3", coord(2), {3, 0.5, 7}, {0.5, 0, 1, 0}},
        // planes through the cylinder axis: z - y tan(a), or y - z tan(90 - a) near 90
        {"phi = 30",
         "CYLINDER3",
         bin(op::subop, coord(5), degrees(30)),
         {0, 1, 2},
         {2 - t30, 0, -t30, 1}},
        {"phi = 90", "CYLINDER3", bin(op::subop, coord(5), degrees(90)), {0, 1, 2}, {1, 0, 1, 0}},
        {"phi = 3pi/4",
         "CYLINDER3",
         bin(op::subop, coord(5), num(3 * std::atan(1.0))),
         {0, 1, 2},
         {3, 0, 1, 1}},
    };
    for (Case& c : cases) {
        ctxs::Engine eng(c.system);
        // The context points into eng, which lives for one pass only, so both pointers are set
        // again in each pass and once more after the loop.
        p.ctx.metric = &eng.problem.coords;
        p.ctx.differentiator = &eng.diff;
        // Starts in region 3 so that the check below can show that build_sheet_function leaves the
        // region at 0.
        Modifier m(p.ctx, 3);
        Owned definition(c.definition);
        Tree *f = nullptr, *g = nullptr;
        m.build_sheet_function(f, g, definition);
        Owned function(f), gradient(g);
        EXPECT_EQ(m.region, 0);
        interp::Env e;
        for (int k = 0; k < 3; k++)
            e.c[k + 1] = c.at[k];
        EXPECT_NEAR(interp::eval(f, e), c.want[0], 1e-12) << c.what << ": " << print(f);
        interp::Vec3 grad = interp::evalv(g, e);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(grad[k], c.want[k + 1], 1e-12) << c.what << ": " << print(g);
    }
    ctxs::Engine eng("CYLINDER3");
    p.ctx.metric = &eng.problem.coords;
    p.ctx.differentiator = &eng.diff;
    Modifier m(p.ctx, 0);
    // A fixed radius describes a curved surface and not a plane through the axis, so it is
    // refused, and f is still null afterwards.
    Owned radial(bin(op::subop, coord(4), num(1)));
    Tree *f = nullptr, *g = nullptr;
    EXPECT_EQ(raised([&] { m.build_sheet_function(f, g, radial); }).second, "Planar face required");
    EXPECT_EQ(f, nullptr);
}

TEST(ModifierSearch, FindTableGivesTheFirstTableThroughDefinitions) {
    Problem p;
    TableList tables;
    tables.add("first");
    tables.add("second");
    p.ctx.tables = &tables;
    p.define("a", bin(op::addop, num(1), new Tree(op::tableval, 2)));
    Modifier m(p.ctx, 0);
    // The left factor is searched first: it leads through a to table 2, which wins over the table
    // 1 written directly in the tree.
    Owned t(bin(op::mulop, p.ref("a"), new Tree(op::tableval, 1)));
    EXPECT_EQ(m.find_table(t), &tables[2]);
    Owned none(bin(op::mulop, p.x(), num(2)));
    EXPECT_EQ(m.find_table(none), nullptr);
    // Tables are counted from 1 and two were added, so 3 is out of range.
    Owned beyond(new Tree(op::tableval, 3));
    EXPECT_NE(raised([&] { m.find_table(beyond); }).second.find("Table 3"), std::string::npos);
}

} // namespace
