/*
 * Checks the parameter table: which definition a region and layer select, how references between
 * definitions turn into dependency sets and an evaluation order, how cycles and self-references
 * are reported, and what the listings print. The tests fill a Params with symbols and expression
 * trees, and the dependency tests then call param_dependencies() before reading order, deps,
 * closures or regional flags, since that call computes them. Parameters are numbered from 1 in the
 * order they are added, and that number is what a reference tree carries. Trees passed to define()
 * and set_locked() belong to the table from then on, so raw pointers kept by a test serve for
 * comparison. The last tests hold the order against plain_order, a slow reference implementation.
 */
#include "vocabulary/Parameter.h"

#include "trees/NodeBuild.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "trees/IDRecord.h"
#include "support/LogCapture.h"
#include "text/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using node_build::bin;
using node_build::num;

// The number travels in the node's 16-bit index. A different code gives another node kind with the
// same number, which the dependency tests use for stageparam and arrayref.
Tree* ref(int p, int code = op::param) {
    return new Tree(code, (int16_t)p);
}

// Element reference A[i] (or M[i][j]) of array (matrix) parameter p.
Tree* element(int p, Tree* i, Tree* j = nullptr) {
    // Whether j is given decides the node kind: one index makes an arrayix with slot 1 filled, two
    // make a matrixix whose slots 1 and 2 hold row and column.
    Tree* t = new Tree(j ? op::matrixix : op::arrayix, (int16_t)p);
    t->slot(1) = i;
    if (j) t->slot(2) = j;
    return t;
}

// NVector counts from 1, the result from 0, so parameter order[k] in the tests sits at position k
// + 1 of the table's own vector.
std::vector<int> values(const NVector& v) {
    std::vector<int> r;
    for (int i = 1; i <= v.length(); i++)
        r.push_back(v[i]);
    return r;
}

// Everything p depends on, directly or through others.
std::vector<int> closure(const Parameter& params, int p) {
    // The set starts empty, so it holds nothing but what dependency_closure puts there. The tests
    // compare it with ascending lists, so the order of the members matters as well as their
    // presence.
    NVector c;
    params.dependency_closure(p, c);
    return values(c);
}

// What is left of an exception once it has been handled. The text is copied because the exception
// object ends with its handler; line stays -1 when no position came with it.
struct Caught {
    int category = 0;
    std::string message;
    int line = -1;
};

Caught caught(const std::function<void()>& f) {
    Caught c;
    try {
        f();
        // Reached only when f returns normally. The placeholder text then fails the caller's
        // message comparison, so an exception that never came shows up as a test failure.
        c.message = "(no exception)";
    } catch (const RTException& e) {
        c.category = e.category;
        c.message = e.message ? e.message : "";
        if (e.position) c.line = e.position->start_line;
    }
    // Runs after a normal return and after a caught RTException alike, so text left pending on
    // this thread by an expected error does not reach the next check.
    thread_context()->pending_error.clear();
    return c;
}

// A parameter table with named symbols it does not own.
struct Params {
    // The table keeps pointers to these records. A deque leaves existing elements where they are
    // when it grows at the end, whereas a vector could move them and leave the pointers dangling.
    // Being declared before params, the symbols are also destroyed after it.
    std::deque<IDRecord> symbols;
    Parameter params;
    int add(const char* name, int kind = sym::parameter) {
        symbols.emplace_back(name);
        // The kind is set before the record is handed over, so the table sees the final kind when
        // it adds the symbol. Parameter p has its record at symbols[p - 1].
        symbols.back().kind = kind;
        return params.add(&symbols.back());
    }
};

TEST(Parameter, DefinitionsByRegionAndLayer) {
    Params t;
    int p = t.add("K");
    Tree* d = num(1);
    Tree* r1 = num(2);
    Tree* l1 = num(3);
    Tree* rl = num(4);
    EXPECT_FALSE(t.params.define(p, 0, 0, num(0)));
    EXPECT_FALSE(t.params.define(p, 0, 0, d)); // the default is never reported
    EXPECT_FALSE(t.params.record(p).regional);
    EXPECT_EQ(t.params.lookup(p, 1, 1), d);

    // The result of define() tells whether a definition for exactly this region and layer was
    // replaced: false for the 9, which is the first for region 1, and true for the 2 that takes
    // its place.
    EXPECT_FALSE(t.params.define(p, 1, 0, num(9)));
    EXPECT_TRUE(t.params.define(p, 1, 0, r1)); // replaces (and frees) the 9
    EXPECT_TRUE(t.params.record(p).regional);
    EXPECT_FALSE(t.params.record(p).layered);
    EXPECT_FALSE(t.params.define(p, 0, 1, l1));
    // The same rule holds for a combined region and layer: the earlier layer 1 definition does not
    // count as a predecessor, so the 8 gives false and only the second call for (2, 1) gives true.
    EXPECT_FALSE(t.params.define(p, 2, 1, num(8)));
    EXPECT_TRUE(t.params.define(p, 2, 1, rl));
    EXPECT_TRUE(t.params.record(p).layered);

    struct Case {
        int region, layer;
        Tree* want;
    };
    // The fallbacks need care: (2, 0) yields the default although region 2 has a definition,
    // because that one is tied to layer 1. (3, 1) finds no pair and no region, so layer 1 decides.
    // The 40s lie beyond anything defined and must end at the default too.
    const Case cases[] = {
        {0, 0, d},  {1, 0, r1}, {0, 1, l1}, {1, 1, l1}, // a layer beats a region
        {2, 1, rl},                                     // region and layer beat both
        {2, 0, d},  {3, 1, l1}, {2, 2, d},  {40, 0, d}, {0, 40, d},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.params.lookup(p, c.region, c.layer), c.want) << c.region << "," << c.layer;

    // Only a region-and-layer definition, no default.
    int q = t.add("Q");
    // A combined definition serves its exact pair and nothing else. Matching just the layer, as
    // (3, 1) does, or just the region, as (2, 0) does, gives null when there is no default to fall
    // back on.
    Tree* only = num(5);
    t.params.define(q, 2, 1, only);
    EXPECT_EQ(t.params.lookup(q, 2, 1), only);
    EXPECT_EQ(t.params.lookup(q, 3, 1), nullptr);
    EXPECT_EQ(t.params.lookup(q, 2, 0), nullptr);

    // Two parameters exist at this point, so 0 and 3 are the numbers just outside the valid range
    // 1 to 2.
    for (int bad : {0, 3})
        EXPECT_NE(caught([&] { t.params.lookup(bad, 0, 0); }).message.find("UNDEFINED PARAM"),
                  std::string::npos);
    EXPECT_EQ(t.params.longest_name, 1u);

    // Trees hold a parameter's number in a signed 16-bit index: one past the last
    // is refused.
    Parameter many;
    // One record is enough for all entries, since this part is about the count and not about
    // names.
    IDRecord name("P");
    for (int i = 1; i <= Parameter::max_count; i++)
        many.add(&name);
    EXPECT_NE(
        caught([&] { many.add(&name); }).message.find("P would be number 32768 of at most 32767"),
        std::string::npos);
    // The refused add leaves the table as it was, with its last valid number still 32767.
    EXPECT_EQ(many.count(), 32767);
}

// Unlike lookup(), get() takes no layer. It chooses between the locked expressions and the plain
// definitions by region, and the checks follow how that choice changes as the locked vector grows.
TEST(Parameter, GetPrefersLockedExpressions) {
    Params t;
    int p = t.add("K");
    Tree* d = num(1);
    Tree* r2 = num(2);
    t.params.define(p, 0, 0, d);
    t.params.define(p, 2, 0, r2);
    EXPECT_EQ(t.params.get(p, 0), d);
    EXPECT_EQ(t.params.get(p, 2), r2);
    EXPECT_EQ(t.params.get(p, 1), d); // a null region entry falls back
    EXPECT_EQ(t.params.get(p, 3), d); // past the region vector

    // With a locked expression for region 0 alone, regions without a definition of their own take
    // g in place of the default, while region 2 keeps its own r2.
    Tree* g = num(10);
    t.params.set_locked(p, 0, num(11));
    t.params.set_locked(p, 0, g); // replaces and frees
    EXPECT_EQ(t.params.get(p, 0), g);
    EXPECT_EQ(t.params.get(p, 1), g);
    EXPECT_EQ(t.params.get(p, 2), r2);
    Tree* l3 = num(12);
    t.params.set_locked(p, 3, l3);
    // Once the locked vector reaches a region it alone decides there.
    EXPECT_EQ(t.params.get(p, 3), l3);
    // Setting region 3 stretched the locked vector over regions 1 and 2 as well, with null
    // entries. Region 2 is now inside it, so its null entry leads to the locked g and no longer to
    // r2. Region 4 lies past the end and also gets g.
    EXPECT_EQ(t.params.get(p, 2), g);
    EXPECT_EQ(t.params.get(p, 4), g);
    EXPECT_EQ(t.params.lookup(p, 2, 0), r2); // lookup ignores locked expressions
    EXPECT_NE(caught([&] { t.params.get(0, 0); }).message.find("UNDEFINED PARAM"),
              std::string::npos);
}

TEST(Parameter, RecursionIsReportedWithItsChain) {
    Params t;
    // The second number, 17, is the start line. It is set on A's definition alone, so finding it
    // in the caught error shows that the position came from that tree.
    TextLoc at(nullptr, 5, 17, 9, 17);
    int a = t.add("A");
    int b = t.add("B");
    Tree* da = bin(op::addop, ref(b), num(1));
    da->loc = at;
    t.params.define(a, 0, 0, da);
    // A is B + 1 and B is 2 * A, a cycle of two in which neither can be evaluated first.
    t.params.define(b, 0, 0, bin(op::mulop, num(2), ref(a)));
    LogCapture global;
    Caught c = caught([&] { t.params.param_dependencies(); });
    EXPECT_EQ(c.category, stop_parse);
    EXPECT_EQ(c.message, "Recursive definition of A\n->A\n");
    EXPECT_EQ(c.line, 17);

    // A longer cycle names its first member and the chain up to it.
    Params u;
    int x = u.add("X");
    int y = u.add("Y");
    int z = u.add("Z");
    u.params.define(x, 0, 0, ref(y));
    u.params.define(y, 0, 0, ref(z));
    // Z closes two cycles at once, X to Y to Z to X and the shorter Y to Z to Y. The report has to
    // name X, where the walk through the table begins.
    u.params.define(z, 0, 0, bin(op::addop, ref(x), ref(y)));
    EXPECT_EQ(caught([&] { u.params.param_dependencies(); }).message,
              "Recursive definition of X\n->X\n");
}

TEST(Parameter, DependencyOrder) {
    struct Case {
        const char* what;
        // deps[p - 1]: the parameters p's default refers to.
        std::vector<std::vector<int>> deps;
        std::vector<int> order;
    };
    // The orders are exact, not just valid ones. In "first needs last", 1 trades places with 4,
    // giving 4, 2, 3, 1; then 3 needs 1, which is still behind it, and they swap to 4, 2, 1, 3.
    // The order 4, 1, 2, 3 would respect the dependencies too but would fail here.
    const Case cases[] = {
        {"already ordered", {{}, {1}, {1, 2}}, {1, 2, 3}},
        {"reversed chain", {{2}, {3}, {}}, {3, 2, 1}},
        {"diamond", {{2, 3}, {4}, {4}, {}}, {4, 2, 3, 1}},
        {"independent", {{}, {}, {}}, {1, 2, 3}},
        {"one late", {{}, {}, {}, {1}, {}, {4}}, {1, 2, 3, 4, 5, 6}},
        {"first needs last", {{4}, {}, {1}, {}}, {4, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params t;
        int n = (int)c.deps.size();
        for (int p = 1; p <= n; p++)
            t.add(std::string(1, char('A' + p)).c_str());
        for (int p = 1; p <= n; p++) {
            // Starting from a literal gives a parameter without dependencies a default as well.
            // For {2, 3} the tree becomes (1 + ref 2) + ref 3.
            Tree* def = num(1);
            for (int d : c.deps[p - 1])
                def = bin(op::addop, def, ref(d));
            t.params.define(p, 0, 0, def);
        }
        EXPECT_EQ(t.params.param_dependencies(), 0);
        // Besides the exact order, the loop below checks the property that matters to users of it.
        // A dependency absent from the order would be found at position n, which is not below k,
        // and so would fail too.
        std::vector<int> order = values(t.params.order);
        EXPECT_EQ(order, c.order);
        // Every parameter follows everything it depends on.
        for (int k = 0; k < n; k++)
            for (int d : closure(t.params, order[k]))
                EXPECT_LT(std::find(order.begin(), order.end(), d) - order.begin(), k);
    }
}

// A uses B, B uses C, and D uses A through a layer definition. C alone has a regional definition,
// yet the flag must reach all four, because a value computed from a regional one varies by region
// as well.
TEST(Parameter, DependencySetsAreTransitiveAndSpreadRegionalFlags) {
    Params t;
    int a = t.add("A");
    int b = t.add("B");
    int c = t.add("C");
    int d = t.add("D");
    t.params.define(a, 0, 0, ref(b));
    // A stageparam node counts as a use just as a param node does; without that, C would drop out
    // of the closures of A, B and D.
    t.params.define(b, 0, 0, ref(c, op::stageparam));
    t.params.define(c, 0, 0, num(1));
    t.params.define(c, 3, 0, num(2));                         // c is regional
    t.params.define(d, 0, 2, bin(op::mulop, ref(a), num(3))); // only a layer definition
    EXPECT_EQ(t.params.param_dependencies(), 0);
    EXPECT_EQ(closure(t.params, a), (std::vector<int>{b, c}));
    EXPECT_EQ(closure(t.params, b), (std::vector<int>{c}));
    EXPECT_EQ(closure(t.params, d), (std::vector<int>{a, b, c}));
    EXPECT_TRUE(t.params.record(a).regional);
    EXPECT_TRUE(t.params.record(b).regional);
    EXPECT_TRUE(t.params.record(c).regional);
    EXPECT_TRUE(t.params.record(d).regional);

    // mark_dependencies works on any expression, here one outside the table. It adds b and also
    // what b depends on, so c appears although e never mentions it, while a stays out because of
    // its node kind.
    NVector set;
    Tree* e = bin(op::addop, ref(b), ref(a, op::arrayref)); // arrayref adds nothing here
    t.params.mark_dependencies(e, set);
    EXPECT_EQ(values(set), (std::vector<int>{b, c}));
    // This tree was never given to the table, so the test has to free it.
    Tree::free_tree(&e);
}

// Index scan of the tests: coordinates are not constant, literals are.
struct TestScan : ParamScan {
    // The result says whether the index is a constant; value is written only in that case. With
    // false, the caller cannot know which element is meant and has to reckon with any of them.
    bool constant_index(const Tree* index, int& value) override {
        if (index->op == op::coordop) return false;
        value = (int)index->value();
        return true;
    }
};

TEST(Parameter, SelfReferences) {
    struct Case {
        const char* what;
        std::function<void(Params&, int)> define; // of parameter 2
        // Zero when no self-reference is found. Otherwise the low 16 bits hold the parameter's
        // number and the part above them the region or element: region 3 of parameter 2 gives 3 *
        // 65536 + 2 = 196610, and a default gives just 2.
        int result;
    };
    const Case cases[] = {
        {"plain self-reference",
         [](Params& t, int p) { t.params.define(p, 0, 0, bin(op::addop, ref(p), num(1))); }, 2},
        {"self-reference in region 3",
         [](Params& t, int p) {
             t.params.define(p, 0, 0, num(1));
             t.params.define(p, 3, 0, bin(op::mulop, num(2), ref(p)));
         },
         3 * 65536 + 2},
        {"array element 2 through element 1",
         [](Params& t, int p) {
             // Element 2 uses element 1 of the same array. The constant index shows they differ,
             // so this is an ordinary use and not a recursion.
             t.params.record(p).elements.push(num(1));
             t.params.record(p).elements.push(bin(op::mulop, element(p, num(1)), num(2)));
         },
         0},
        {"array element 2 through itself",
         [](Params& t, int p) {
             t.params.record(p).elements.push(num(1));
             t.params.record(p).elements.push(bin(op::addop, element(p, num(2)), num(1)));
         },
         2 * 65536 + 2},
        {"array element through a computed index",
         [](Params& t, int p) {
             // The index is a coordinate, which TestScan does not call constant. The reference
             // could therefore hit element 1 itself, and it is reported as 1 * 65536 + 2 = 65538.
             t.params.record(p).elements.push(element(p, new Tree(op::coordop, (int16_t)1)));
         },
         65536 + 2},
        {"matrix element through another column",
         [](Params& t, int p) {
             // Row 1 becomes {1, M[1][1]}: the row matches the element being defined but the
             // column does not, so both indices have to be compared before calling it recursive.
             TreeVectorList& rows = t.params.record(p).rows;
             rows.add_row();
             rows.row(1).push(num(1));
             rows.row(1).push(element(p, num(1), num(1)));
         },
         0},
        {"matrix element through itself",
         [](Params& t, int p) {
             // Row 1 is left empty, so the scan has to cope with rows of different length before
             // it reaches the element at row 2, column 2, which refers to itself.
             TreeVectorList& rows = t.params.record(p).rows;
             rows.add_row();
             rows.add_row();
             rows.row(2).push(num(1));
             rows.row(2).push(element(p, num(2), num(2)));
         },
         2 * 65536 + 2},
    };
    TestScan scan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params t;
        // The table holds just a pointer to the scan, so the scan is declared outside the loop and
        // outlives each table.
        t.params.scan = &scan;
        t.add("A");
        // The case label picks the symbol kind. "matrix" anywhere in it gives a matrix,
        // "self-reference" turns the symbol back into a plain parameter just below, and the rest
        // are arrays. Rewording a label can therefore change what its case exercises.
        int p = t.add("M", std::string(c.what).find("matrix") != std::string::npos ? sym::matrix
                                                                                   : sym::array);
        if (std::string(c.what).find("self-reference") != std::string::npos)
            t.params.record(p).symbol->kind = sym::parameter;
        c.define(t, p);
        EXPECT_EQ(t.params.param_dependencies(), c.result);
        // A parameter never appears in its own set, neither when the self-reference is reported
        // nor when it is harmless.
        EXPECT_TRUE(values(t.params.record(p).deps).empty());
    }
}

TEST(Parameter, TableCoordinatesAndMissingServices) {
    Params t;
    int a = t.add("A");
    int b = t.add("B");
    // A looks up table 1, which does not exist yet; its dependencies come from the coordinates of
    // that table and not from the tree itself.
    t.params.define(a, 0, 0, new Tree(op::tableval, (int16_t)1));
    t.params.define(b, 0, 0, num(4));
    // A table the list does not hold is an internal error.
    EXPECT_NE(caught([&] {
                  t.params.param_dependencies();
              }).message.find("not in the problem's table list"),
              std::string::npos);
    // Table 1 has the coordinates x and parameter 2 (b).
    ::Table& data = t.params.tables.add("data");
    data.keys[0] = 1;
    // A key of 100 + n stands for parameter n, so b, number 2, is stored as 102.
    data.keys[1] = (int16_t)(100 + b);
    // The second run succeeds on the same Parameter object, so the error thrown before did not
    // leave it unusable. A now depends on B by way of the table's key, which puts B first.
    EXPECT_EQ(t.params.param_dependencies(), 0);
    EXPECT_EQ(values(t.params.record(a).deps), (std::vector<int>{b}));
    EXPECT_EQ(values(t.params.order), (std::vector<int>{b, a}));

    Params u;
    int m = u.add("M", sym::array);
    // No scan was assigned to u.params. Deciding whether this index is constant needs one, so the
    // run ends in an error instead of guessing.
    u.params.record(m).elements.push(element(m, new Tree(op::coordop, (int16_t)1)));
    EXPECT_NE(caught([&] {
                  u.params.param_dependencies();
              }).message.find("expression Modifier, which is not available"),
              std::string::npos);
}

std::string listing(const Parameter& p, bool detail) {
    // summarize() writes to a FILE, and a temporary file lets the text be read back for
    // comparison. It disappears when closed.
    FILE* f = tmpfile();
    p.summarize(f, detail);
    std::string s = LogCapture::read_all(f);
    fclose(f);
    return s;
}

TEST(Parameter, ListingOfArraysMatricesAndNames) {
    Params t;
    t.add("LONG");
    int arr = t.add("ARR", sym::array);
    int mat = t.add("MAT", sym::matrix);
    // A null element still counts toward the size. The brief listing then shows just the
    // dimensions, and the detailed one prints each element as Null.
    t.params.record(arr).elements.push(nullptr);
    t.params.record(mat).rows.add_row();
    t.params.record(mat).rows.row(1).push(nullptr);
    t.params.record(mat).rows.row(1).push(nullptr);
    const std::string head = "\n==========================\n SUMMARIZE PARAMETERS\n"
                             "==========================\n"
                             " Param   name     Type       Domain               Definition\n" +
                             std::string(79, '-') + "\n";
    EXPECT_EQ(listing(t.params, false),
              head + "    1  LONG      Unknown  (GLOBAL)               : Null\n"
                     "    2   ARR     Array[1]\n"
                     "    3   MAT     Matrix[1][2]\n"
                     "\n\n");
    EXPECT_EQ(listing(t.params, true),
              head + "    1  LONG      Unknown  (GLOBAL)               : Null\n"
                     "    2   ARR     Array[1]\n"
                     "                              [1] :Null\n"
                     "    3   MAT     Matrix[1][2]\n"
                     "                           [1][1] :Null\n"
                     "                           [1][2] :Null\n"
                     "\n\n");

    FILE* f = tmpfile();
    // list_name keeps the number of names on the current line here between calls. Ten names fill a
    // line, so the eleventh starts a new one and leaves the count at 1.
    int running = 0;
    for (int k = 0; k < 11; k++)
        t.params.list_name(f, 1 + k % 3, 4, running);
    std::string s = LogCapture::read_all(f);
    fclose(f);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(s, "         LONG          ARR          MAT         LONG          ARR          MAT"
                 "         LONG          ARR          MAT         LONG\n              ARR");
}

TEST(Parameter, ListingOfDefinitions) {
    Params t;
    int a = t.add("A");
    int k = t.add("KAPPA");
    int f = t.add("F", sym::user_function);
    // Value type 0 prints as Scalar. The other listing test leaves the field alone and gets
    // Unknown.
    t.params.record(a).value_type = 0;
    t.params.record(k).value_type = 0;
    t.params.define(a, 0, 0, num(2));
    // The reference carries A's symbol record as well, which lets the listing print the name A
    // instead of a number.
    t.params.define(k, 0, 0, new Tree(op::param, (int16_t)a, &t.symbols[0]));
    t.params.define(k, 2, 0, num(3));
    t.params.define(k, 0, 1, num(4));
    t.params.define(k, 3, 2, num(5));
    t.params.define(f, 0, 0, num(1));
    t.params.set_locked(k, 0, num(7));
    EXPECT_EQ(t.params.param_dependencies(), 0);
    const std::string pad25(25, ' '), pad49(49, ' ');
    // The definitions appear in a fixed sequence: default, locked expression after the arrow,
    // region, layer, then region with layer. They are defined in that sequence here too, apart
    // from the locked one, which is set last but printed second.
    const std::string body = "    1      A       Scalar  (GLOBAL)               :  2\n"
                             "    2  KAPPA       Scalar  (GLOBAL)               : A\n" +
                             pad49 + " =>  7\n" + pad25 + "(REGION   2)           :  3\n" + pad25 +
                             "(LAYER   1)            :  4\n" + pad25 +
                             "(LAYER   2 REGION   3) :  5\n";
    const std::string tail = "    3      F User Function (GLOBAL)               :  1\n\n\n";
    const std::string listed = listing(t.params, true);
    const std::string head = " Param   name     Type       Domain               Definition\n" +
                             std::string(79, '-') + "\n";
    // Comparison starts at the column titles; the banner above them is covered by the previous
    // listing test.
    EXPECT_EQ(listed.substr(listed.find(" Param")),
              head + body + pad49 + " DEPENDS ON:   A\n" + tail);
    // Without detail the same text must come out except for the DEPENDS ON line.
    const std::string brief = listing(t.params, false);
    EXPECT_EQ(brief.substr(brief.find(" Param")), head + body + tail);
}

TEST(Parameter, ListingLeavesTheLockedTreeAlone) {
    Params t;
    int a = t.add("A");
    int k = t.add("K");
    t.params.define(a, 0, 0, num(2));
    // Builds (A + 1) * (A + 1) with two separate but equal operands, so there is a repeated
    // subexpression to tempt the listing into merging. Copying s keeps either operand from having
    // two parents.
    auto square_sum = [&] {
        Tree* s = bin(op::addop, new Tree(op::param, (int16_t)a, &t.symbols[0]), num(1));
        return bin(op::mulop, s, Tree::copy(s));
    };
    t.params.define(k, 0, 0, square_sum());
    Tree* locked = square_sum();
    t.params.set_locked(k, 0, locked);
    // Taken before the listing runs, so any change made to the locked tree in place shows up as a
    // difference. Seven nodes are one product, two sums, two references and two literals.
    Tree* before = Tree::copy(locked);
    std::string listed = listing(t.params, true);
    EXPECT_NE(listed.find(" => "), std::string::npos);
    EXPECT_EQ(t.params.get(k, 0), locked);
    EXPECT_EQ(Tree::count_nodes(locked), 7);
    EXPECT_TRUE(Tree::equal(locked, before));
    EXPECT_NE(locked->c2()->op, op::subref);
    Tree::free_tree(&before);
}

// The closure and the order written the plain way: repeated passes until no set grows, and
// at each position a walk from the occupant to the first unplaced member, swapping.
void plain_order(std::vector<std::vector<int>> sets, std::vector<std::vector<int>>& closed,
                 std::vector<int>& order) {
    // Entry 0 is unused so that parameters can be numbered from 1. The sets come in by value and
    // are extended freely here.
    const int n = (int)sets.size() - 1;
    // Each pass adds to p the members of its members and repeats until a full pass adds nothing.
    // With 1 using 2, 2 using 3 and 3 using 4, set 1 grows from {2} to {2, 3, 4}. The inner set is
    // copied first, because it would be the one being extended if p were its own member.
    for (bool grew = true; grew;) {
        grew = false;
        for (int p = 1; p <= n; p++)
            for (size_t i = 0; i < sets[p].size(); i++)
                for (int m : std::vector<int>(sets[sets[p][i]]))
                    if (std::find(sets[p].begin(), sets[p].end(), m) == sets[p].end()) {
                        sets[p].push_back(m);
                        grew = true;
                    }
        // Sorting makes "the first unplaced member" below mean the lowest-numbered one, which
        // fixes the order where several would be valid.
        for (auto& s : sets)
            std::sort(s.begin(), s.end());
    }
    closed = sets;
    order.assign(n + 1, 0);
    std::vector<int> pos(n + 1);
    for (int k = 1; k <= n; k++)
        order[k] = pos[k] = k;
    // Positions before b are final, and pos is kept as the inverse of order. A member with pos[x]
    // > b is thus one that still has to come before the occupant. The last position needs no pass,
    // as one parameter is left for it.
    for (int b = 1; b < n; b++) {
        int p = order[b];
        for (;;) {
            int m = 0;
            for (int x : sets[p])
                if (pos[x] > b) {
                    m = x;
                    break;
                }
            if (!m) break;
            // The occupant moves to where m stood and m takes position b. Then m's own needs are
            // checked, so the walk goes down the dependencies until it meets a parameter with
            // nothing left to place. It ends because the sets contain no cycle.
            int at = pos[m];
            std::swap(order[b], order[at]);
            pos[p] = at;
            pos[m] = b;
            p = m;
        }
    }
    order.erase(order.begin());
}

// A table of n parameters in which p uses q when q ranks below p and uses(rank of
// p, rank of q) says so, the ranks a random permutation (so the numbers are
// unrelated to the order): the order and the closures are the plain walk's.
void check_against_plain_walk(int n, std::mt19937& rng, const std::function<bool(int, int)>& uses) {
    std::vector<int> rank(n + 1);
    for (int p = 1; p <= n; p++)
        rank[p] = p;
    // Entry 0 is left out of the shuffle because parameters start at 1.
    std::shuffle(rank.begin() + 1, rank.end(), rng);
    std::vector<std::vector<int>> direct(n + 1);
    Params t;
    for (int p = 1; p <= n; p++) {
        std::string name = "P";
        name += std::to_string(p);
        t.add(name.c_str());
    }
    // A use is allowed only toward a lower rank, which rules out cycles whatever uses() answers.
    // The tree and the direct list are extended together, so both implementations work from the
    // same relation.
    for (int p = 1; p <= n; p++) {
        Tree* def = num(1);
        for (int q = 1; q <= n; q++)
            if (rank[q] < rank[p] && uses(rank[p], rank[q])) {
                def = bin(op::addop, def, ref(q));
                direct[p].push_back(q);
            }
        t.params.define(p, 0, 0, def);
    }
    std::vector<std::vector<int>> closed;
    std::vector<int> order;
    plain_order(direct, closed, order);
    // Order and closures are filled in by this call, so a nonzero result ends the check before
    // they are compared.
    ASSERT_EQ(t.params.param_dependencies(), 0);
    for (int p = 1; p <= n; p++)
        EXPECT_EQ(closure(t.params, p), closed[p]) << p;
    EXPECT_EQ(values(t.params.order), order);
}

TEST(Parameter, OrderOfRandomTablesMatchesThePlainWalk) {
    // A fixed seed repeats the same tables on each run with a given standard library, and the
    // trial number in the trace tells which one failed.
    std::mt19937 rng(17);
    for (int trial = 0; trial < 30; trial++) {
        SCOPED_TRACE(trial);
        // Sizes run from 5 to 64, with about one in six of the allowed uses present.
        const int n = 5 + (int)(rng() % 60);
        check_against_plain_walk(n, rng, [&](int, int) { return rng() % 6 == 0; });
    }
}

// Larger tables of other shapes: a chain by rank with a few extra uses, sparse
// and dense random uses, layers.
TEST(Parameter, OrderOfChainsLayersAndDenseTablesMatchesThePlainWalk) {
    struct Shape {
        const char* what;
        int n;
        // Whether p (of rank rp) uses q (of rank rq < rp).
        bool (*uses)(int rp, int rq, std::mt19937& rng);
    };
    // In the chain, each rank uses the one just below it, plus about one in forty of the others.
    // In the layers, ranks form groups of ten and use just the group before: rank 37 may use 20 to
    // 29 but neither 30 nor 19.
    const Shape shapes[] = {
        {"chain", 90,
         [](int rp, int rq, std::mt19937& rng) { return rq == rp - 1 || rng() % 40 == 0; }},
        {"sparse", 120, [](int, int, std::mt19937& rng) { return rng() % 30 == 0; }},
        {"dense", 60, [](int, int, std::mt19937& rng) { return rng() % 3 == 0; }},
        {"layers", 100,
         [](int rp, int rq, std::mt19937& rng) {
             return rq / 10 == rp / 10 - 1 && rng() % 4 == 0;
         }},
    };
    for (const Shape& shape : shapes)
        for (int trial = 0; trial < 4; trial++) {
            SCOPED_TRACE(testing::Message() << shape.what << " " << trial);
            // The trials use seeds 7, 38, 69 and 100, the same four for each shape, so a shape can
            // be changed without disturbing the tables of the others.
            std::mt19937 rng(31 * trial + 7);
            check_against_plain_walk(shape.n, rng,
                                     [&](int rp, int rq) { return shape.uses(rp, rq, rng); });
        }
}

} // namespace
