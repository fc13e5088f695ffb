/*
 * Builds small problems by hand or from a script, runs the formula analysis on them and checks the
 * trees, records and log text it leaves behind. A problem is filled first with variables,
 * parameters, fits, equations and boundary conditions, whose numbers are then used to refer to
 * them from other trees. The analysis comes next, with a ThreadLog already open where its text is
 * examined, and the results are read back from the same Formulas object. Some tests call a single
 * step directly instead of the whole analysis. Records, regions and elements are numbered from 1.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analysis/Formulas.h"
#include "job/Control.h"
#include "job/PDEThread.h"
#include "runtime/ThreadContext.h"
#include "support/LogCapture.h"
#include "support/ProblemFixture.h"
#include "support/ScriptRun.h"
#include "support/ThreadLog.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::raised;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The debug request that turns a switch on for every stage.
void debug_on(PDEData& pd, const char* name) {
    // The new slot number is taken before any list grows, because names, cycles and values are
    // parallel lists that must share it. With no earlier request n is 1, which is also the first
    // valid index.
    int n = pd.debug_names.length + 1;
    pd.debug_names.resize(n, n);
    pd.debug_names[n].set(name);
    pd.debug_cycles.resize(n, n);
    pd.debug_values.resize(n, n);
    pd.debug_values[n] = 1;
}

// The last argument of define_initial_value picks the list: false stores a value, true a time
// derivative, so 7.0 must not disturb the 2.5 stored for the same variable.
TEST(Formulas, InitialValuesAndDerivativesAreKeptApart) {
    Formulas f(nullptr);
    f.define_initial_value(3, new Tree(1.5, TextLoc()), false);
    f.define_initial_value(3, new Tree(7.0, TextLoc()), true);
    f.define_initial_value(3, new Tree(2.5, TextLoc()), false); // replaces the first
    ASSERT_GE(f.initial_values.length(), 3);
    // The list grows in blocks of eight, so defining variable 3 leaves room for further ones;
    // slots nobody has defined, such as 1, stay null.
    EXPECT_EQ(f.initial_values.length() % 8, 0);
    EXPECT_DOUBLE_EQ(f.initial_values[3]->value(), 2.5);
    EXPECT_DOUBLE_EQ(f.initial_derivatives[3]->value(), 7.0);
    EXPECT_EQ(f.initial_values[1], nullptr);
    EXPECT_NE(f.modifier, nullptr);
}

TEST(FormulasDriver, TheSummariesAndUnusedParametersAreWrittenWithoutTheListingSwitch) {
    pfix::Problem p;
    int u = p.variable("U");
    int k = p.parameter("K", num(2));
    // No tree refers to SPARE, whereas K is reached through the initial value of U; the unused
    // list has to tell the two apart.
    p.parameter("SPARE", num(5));
    p.f->define_initial_value(u, bin(op::mulop, p.par(k), p.coord(1)), false);
    p.f->define_initial_value(u, num(4), true);
    // The flag is set as soon as the derivative is defined, before any analysis has run.
    EXPECT_EQ(p.pd.variables[u].has_initial_dt, 1);
    // The texts outlive the two logs: each log is confined to its own block, so the quiet and the
    // loud run are captured separately.
    std::string quiet, loud;
    {
        ThreadLog log;
        EXPECT_EQ(p.f->analyze_eq(), 1);
        quiet = log.text();
    }
    for (const char* heading :
         {"SUMMARIZE PARAMETERS", "SUMMARIZE EQUATIONS", "SUMMARIZE BOUNDARY CONDITIONS",
          "SUMMARIZE PLOTS", "STORED COMMON SUBEXPRESSIONS", "==UNUSED== PARAMETER DEFINITIONS:"})
        EXPECT_TRUE(contains(quiet, heading)) << heading;
    EXPECT_FALSE(contains(quiet, "EQUATION ANALYSIS"));
    EXPECT_FALSE(contains(quiet, "SUMMARIZE FITS")); // no fits: no fit summary
    // K is used by the initial value, SPARE by nothing.
    const std::string unused = quiet.substr(quiet.find("==UNUSED=="));
    EXPECT_TRUE(contains(unused, "SPARE"));
    // K is searched with a blank before it and a blank or newline after it, since the bare letter
    // could also turn up inside a longer word.
    EXPECT_FALSE(contains(unused, " K\n") || contains(unused, " K "));

    // The initial value is analysed per region with K replaced by its locked value.
    const Tree* init = p.f->analysed_initial.row(u).get(1);
    // Analysed trees are found by variable first and region second. The parameter node must be
    // gone while the coordinate node remains, which shows that K*x became 2*x and was not
    // evaluated to a number.
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(p.f->modifier->find_op(const_cast<Tree*>(init), op::param), nullptr)
        << tb::print(init);
    EXPECT_NE(p.f->modifier->find_op(const_cast<Tree*>(init), op::coordop), nullptr);
    const Tree* dt = p.f->analysed_derivatives.row(u).get(1);
    ASSERT_NE(dt, nullptr);
    EXPECT_DOUBLE_EQ(dt->value(), 4);

    // The switch goes on only after the quiet run. Analysing the same problem a second time also
    // requires that the first analysis left it in a usable state.
    debug_on(p.pd, "FORMULAS");
    {
        ThreadLog log;
        p.f->analyze_eq();
        loud = log.text();
    }
    EXPECT_TRUE(contains(loud, "\n----------- EQUATION ANALYSIS ---------------\n"));
}

TEST(FormulasDriver, TheAnalyseStepOfARunAnalysesTheProblem) {
    pfix::Problem p("CARTESIAN2", 2);
    int k = p.parameter("K", bin(op::addop, num(1), num(2)));
    // K has a global definition, 1+2 = 3, and one for region 2 alone, 2*5 = 10. Region 1 has none
    // of its own, so get(k, 1) falls back to the global 3.
    p.f->params.define(k, 2, 0, bin(op::mulop, num(2), num(5)));
    ThreadLog log;
    EXPECT_EQ(Control::do_analyze(p.pd), PDEAnalyzed);
    EXPECT_TRUE(contains(log.text(), "SUMMARIZE EQUATIONS"));
    // Locked globally and, for its regional definition, in region 2.
    ASSERT_NE(p.f->params.record(k).locked, nullptr);
    EXPECT_DOUBLE_EQ(p.f->params.record(k).locked->value(), 3);
    EXPECT_DOUBLE_EQ(p.f->params.get(k, 1)->value(), 3);
    ASSERT_NE(p.f->params.record(k).locked_region.get(2), nullptr);
    EXPECT_DOUBLE_EQ(p.f->params.get(k, 2)->value(), 10);
}

TEST(FormulasDriver, UnusedNamesWrapAfterAWidthOf120) {
    pfix::Problem p;
    char name[16];
    for (int i = 1; i <= 30; i++) {
        snprintf(name, sizeof name, "PARAM%02d", i);
        p.parameter(name, num(i));
    }
    // Seven is the length of each name from PARAM01 to PARAM30. They need 210 characters even
    // without separators, so one line of about 120 cannot hold them.
    p.f->params.longest_name = 7;
    ThreadLog log;
    p.f->write_unused(log.file);
    const std::string s = log.text();
    // The 13 skips the searched text itself: eleven letters, the colon and the newline.
    const std::string list = s.substr(s.find("DEFINITIONS:\n") + 13);
    size_t start = 0, lines = 0;
    // Only lines ended by a newline are measured and counted. The bound of 128 is the width of 120
    // plus 8, room for one more name of seven characters and a separator.
    for (size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 128u) << list.substr(start, end - start);
        lines++;
    }
    EXPECT_GE(lines, 2u);
    EXPECT_TRUE(contains(list, "PARAM01") && contains(list, "PARAM30"));
}

TEST(FormulasDriver, FieldAndBoundaryTermsComeFromOneAnalysis) {
    pfix::Problem p;
    int u = p.variable("U");
    int k = p.parameter("K", num(3));
    // div(K*grad(u)) + 1 = 0 with u = 0 on the first edge.
    int e = p.f->equations.append(equation_field);
    p.f->equations.get(e)->variable = u;
    p.f->equations.set_tree(
        e, bin(op::addop, tb::un(op::vdiv, bin(op::mulop, p.par(k), tb::un(op::grad, p.var(u)))),
               num(1)));
    Domain& d = *p.pd.domain;
    // The edge needs its two joints first, and it must list region 1 so that its condition belongs
    // to a region.
    int a = d.joints.find_or_add({0, 0, 0}, d.tol, 0),
        b = d.joints.find_or_add({1, 0, 0}, d.tol, 0);
    int edge = d.edges.make_line_edge(a, b, d.tol, "");
    d.edges[edge]->regions.push(1);
    // A condition is attached in three steps: the record gets a number, the set holds that number
    // in the slot of its variable (U is variable 1), and the edge holds the number of the set.
    int rec = p.f->bc_sets.list.add(num(0), bc_val, u, 0);
    NVector set;
    set.resize(1, 1);
    set[1] = rec;
    d.edges[edge]->bcset = p.f->bc_sets.find_or_add(set);

    ThreadLog log;
    EXPECT_EQ(p.f->analyze_eq(), 1);
    const Equation& eq = *p.f->equations.get(e);
    ASSERT_NE(eq.volume_residual.get(1), nullptr);
    ASSERT_NE(eq.volume_jacobian.row(1).get(u), nullptr);
    // K is a constant, so the derivative of the equation by U does not depend on U and the
    // equation counts as linear.
    EXPECT_EQ(eq.nonlinear, 0);
    EXPECT_EQ(p.f->coupling(u, u), 1);
    EXPECT_NE(p.f->bc_sets.list.record(rec).terms2.get(1), nullptr);
    const std::string s = log.text();
    EXPECT_TRUE(contains(s, "Generic Equation"));
    EXPECT_TRUE(contains(s, "Surf Galerkin"));
    // The equation is the only user of K, so a reference from there must be enough to keep it off
    // the unused list.
    EXPECT_FALSE(contains(s.substr(s.find("==UNUSED==")), "K"));
}

// Each case pairs a faulty definition with a part of the message that analyze_eq must raise for
// it.
TEST(FormulasDriver, DefinitionErrorsAreReported) {
    struct Case {
        const char* expected;
        std::function<void(pfix::Problem&)> build;
    };
    const Case cases[] = {
        {"Recursive Definition of A",
         [](pfix::Problem& p) {
             // The parameter is created without a definition to obtain its number, which the
             // definition A = A + 1 then needs to refer to itself.
             int a = p.parameter("A", nullptr);
             p.f->params.define(a, 0, 0, bin(op::addop, p.par(a), num(1)));
         }},
        {"Array ARR Element 3 Has No Definition.",
         [](pfix::Problem& p) {
             int a = p.parameter("ARR", nullptr);
             p.f->params.record(a).symbol->kind = sym::array;
             TreeVector& el = p.f->params.record(a).elements;
             // Three slots but only two definitions: element 3 stays null and is the one the
             // message must name.
             el.resize(3, 3);
             el.set(1, num(1));
             el.set(2, num(2));
         }},
        {"Matrix MAT Element [1,2] Has No Definition.",
         [](pfix::Problem& p) {
             int m = p.parameter("MAT", nullptr);
             p.f->params.record(m).symbol->kind = sym::matrix;
             TreeVectorList& rows = p.f->params.record(m).rows;
             rows.add_row();
             // The row has two columns and only the first is filled, hence [1,2] in the message.
             rows.row(1).resize(2, 2);
             rows.row(1).set(1, num(1));
         }},
        {"Circular Reference\nA Definition Refers to Itself",
         [](pfix::Problem& p) {
             int u = p.variable("U");
             // Both fits must exist before either is defined, because each integrand contains the
             // number of the other; that closes the circle a, b, a.
             int a = p.f->fits.append(), b = p.f->fits.append();
             p.f->fits.record(a).op = op::volint;
             p.f->fits.record(b).op = op::volint;
             p.f->fits.record(a).definition = bin(op::mulop, p.var(u), new Tree(op::volint, b));
             p.f->fits.record(b).definition = bin(op::addop, p.var(u), new Tree(op::volint, a));
         }},
        {"Edge Distance needs a named boundary path",
         [](pfix::Problem& p) {
             int u = p.variable("U");
             int a = p.f->fits.append();
             p.f->fits.record(a).op = op::Edgedistop;
             p.f->fits.record(a).definition = p.var(u);
             // No boundary path called CORE is defined in this problem, so the selector cannot be
             // resolved.
             p.f->fits.record(a).selector_names = {"CORE"};
         }},
    };
    for (const Case& c : cases) {
        // A new problem for each case keeps one error from affecting the next. The build step runs
        // outside raised, so only an error from the analysis itself can satisfy the check.
        pfix::Problem p;
        c.build(p);
        ThreadLog log;
        EXPECT_TRUE(contains(raised([&] { p.f->analyze_eq(); }).second, c.expected)) << c.expected;
    }
}

TEST(FormulasDriver, AConstantArrayBecomesConstantElements) {
    pfix::Problem p;
    int a = p.parameter("ARR", nullptr);
    ParamRecord& r = p.f->params.record(a);
    r.symbol->kind = sym::array;
    // An explicit list of constant elements, constants required.
    r.constant_elements = true;
    r.elements.resize(2, 2);
    // The elements are still expressions here; locking must reduce 1+2 to the single constant 3
    // and 2*4 to 8.
    r.elements.set(1, bin(op::addop, num(1), num(2)));
    r.elements.set(2, bin(op::mulop, num(2), num(4)));
    p.f->lock_array_param(r);
    ASSERT_EQ(r.elements.length(), 2);
    ASSERT_EQ(r.elements.get(1)->op, op::realval);
    EXPECT_DOUBLE_EQ(r.elements.get(1)->value(), 3);
    EXPECT_DOUBLE_EQ(r.elements.get(2)->value(), 8);
    // Locked once: a second call changes nothing.
    Tree* first = r.elements.get(1);
    p.f->lock_array_param(r);
    // Comparing the pointer is stricter than comparing the value: an element evaluated again would
    // still be 3 but would be a different tree.
    EXPECT_EQ(r.elements.get(1), first);
}

TEST(FormulasDriver, AWholeArrayDefinitionIsSplitIntoElements) {
    pfix::Problem p;
    int b = p.parameter("B", nullptr);
    ParamRecord& rb = p.f->params.record(b);
    rb.symbol->kind = sym::array;
    rb.elements.resize(2, 2);
    rb.elements.set(1, num(1));
    rb.elements.set(2, num(2));
    // A = B * x
    int a = p.parameter("A", nullptr);
    ParamRecord& ra = p.f->params.record(a);
    ra.symbol->kind = sym::array;
    // The reference names B as a whole, without an element index, so the analysis has to take the
    // length 2 of A from B.
    Tree* ref = new Tree(op::arrayref, b, rb.symbol);
    p.f->params.define(a, 0, 0, bin(op::mulop, ref, p.coord(1)));
    ThreadLog log;
    p.f->analyze_eq();
    ASSERT_EQ(ra.elements.length(), 2);
    // 1*x and 2*x, simplified.
    const Tree* e1 = ra.elements.get(1);
    const Tree* e2 = ra.elements.get(2);
    ASSERT_TRUE(e1 && e2);
    // 1*x loses its factor and becomes the bare coordinate 1, while 2*x has to stay a product.
    EXPECT_EQ(e1->op, op::coordop);
    EXPECT_EQ(e1->index, 1);
    ASSERT_EQ(e2->op, op::mulop);
    // The simplifier may put the constant on either side, so the test finds it first and takes the
    // other operand as x.
    const Tree* two = e2->c1()->op == op::realval ? e2->c1() : e2->c2();
    const Tree* x = two == e2->c1() ? e2->c2() : e2->c1();
    EXPECT_EQ(two->op, op::realval);
    EXPECT_DOUBLE_EQ(two->value(), 2);
    EXPECT_EQ(x->op, op::coordop);
    // Splitting the definition must also change its class: each element is a scalar although the
    // definition was an array.
    EXPECT_EQ(e2->value_class, (uint8_t)ValueClass::Scalar);
}

TEST(FormulasDriver, TimeExtremesStartAtTheEndsOfTheRange) {
    pfix::Problem p;
    int u = p.variable("U");
    int lo = p.f->fits.append(), hi = p.f->fits.append();
    p.f->fits.record(lo).op = op::timemin;
    p.f->fits.record(hi).op = op::timemax;
    p.f->fits.record(lo).definition = p.var(u);
    p.f->fits.record(hi).definition = p.var(u);
    p.f->fits.record(hi).value = 1e-300; // as left by an earlier run
    p.f->build_fits(false);
    // A minimum starts at the top of the range and a maximum at the bottom, so the first sample
    // replaces either one. The leftover 1e-300 must be overwritten too.
    EXPECT_EQ(p.f->fits.record(lo).value, 1e300);
    EXPECT_EQ(p.f->fits.record(hi).value, -1e300);

    // A quantity that stays negative reports its true maximum.
    struct Negative : FitContext {
        int dimension() const override { return 2; }
        double time() const override { return 1; }
        double eval(const Tree*) override { return -5; }
        int find_cell(const DPoint3&, double&) override { return 0; }
        void set_position(const DPoint3&, int) override {}
        int cell_region(int) const override { return 1; }
    } ctx;
    NVector list;
    list.push(hi);
    p.f->fits.step_time_fits(list, 0, 1, ctx);
    // -5 exceeds the start value -1e300 and is taken. Had the maximum started at 0 or at the old
    // 1e-300, it would never have been replaced.
    EXPECT_EQ(p.f->fits.record(hi).value, -5);
}

} // namespace

namespace {
// Adds nothing to ScriptRun; it only gives these tests a suite name of their own.
struct ArrayScripts : ScriptRun {};
} // namespace

// Arrays and matrices the script lists keep the declaration's placeholder as their
// definition; arrays defined from them are evaluated with the problem's parameters.
TEST_F(ArrayScripts, ListedArraysAndMatricesFeedWholeDefinitions) {
    std::string text = "TITLE 'arrays'\nVARIABLES\n    u\nDEFINITIONS\n"
                       "    xa = ARRAY(1 BY 1 TO 4)\n"
                       "    ya = ARRAY(2, 4, 6, 8)\n"
                       "    za = xa^2 + ya\n"
                       "    m = MATRIX((1, 2), (3, 4))\n"
                       "    mm = 2*m\n"
                       "EQUATIONS\n    div(grad(u)) + 1 = 0\nBOUNDARIES\n    REGION 1\n"
                       "        START(0,0) VALUE(u) = 0\n"
                       "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
    // Everything below depends on the script having been read, so a failure stops here and prints
    // the reader's message and position.
    ASSERT_TRUE(read(text)) << message << " at " << line << ":" << column;
    ThreadLog log;
    ASSERT_NO_THROW(formulas().analyze_eq()) << log.text();
    // The script writes za in lower case, but the symbol is looked up in capitals.
    const IDRecord* z = symbol("ZA");
    ASSERT_TRUE(z && z->number);
    const ParamRecord& rz = formulas().params.record(z->number);
    ASSERT_EQ(rz.elements.length(), 4);
    // Element k of xa is k and of ya is 2k, so element 3 is 9 + 6 = 15.
    const double expected[] = {3, 8, 15, 24}; // k^2 + 2k
    for (int k = 1; k <= 4; k++) {
        const Tree* e = rz.elements.get(k);
        // Being close in value is not enough: each element must have been reduced to a plain
        // constant, with no operator or reference left.
        ASSERT_TRUE(e && e->op == op::realval) << k;
        EXPECT_DOUBLE_EQ(e->value(), expected[k - 1]) << k;
    }
    const IDRecord* mm = symbol("MM");
    ASSERT_TRUE(mm && mm->number);
    const ParamRecord& rm = formulas().params.record(mm->number);
    ASSERT_EQ(rm.rows.count, 2);
    // Twice the listed matrix, for example 2*3 = 6 in row 2, column 1. The C++ table counts from 0
    // and the records from 1, hence the i - 1 and j - 1 below.
    const double m2[2][2] = {{2, 4}, {6, 8}};
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) {
            const Tree* e = rm.rows.row(i).get(j);
            ASSERT_TRUE(e && e->op == op::realval) << i << "," << j;
            EXPECT_DOUBLE_EQ(e->value(), m2[i - 1][j - 1]);
        }
}
