// The evaluator's scalar semantics, its stacks, script-function calls and the
// complex and vector walks, on trees built by hand.
#include <cmath>
#include <complex>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "containers/BString.h"
#include "vocabulary/Parameter.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::raised;
using tb::tri;
using tb::un;

// Gives each test its own problem and one evaluator without mesh or solution, which occupies slot
// 1 of this thread's stack. Tests may take more evaluators, or replace e, without cleaning up
// themselves.
struct EvaluatorTest : ::testing::Test {
    EvalProblem problem;
    Evaluator* e = nullptr;
    void SetUp() override {
        EvaluatorSet::of_thread().bind(&problem);
        e = Evaluator::get_evaluator(nullptr, nullptr, 0, -1);
    }
    void TearDown() override {
        // Releases from the top slot down, because an evaluator below the top is refused. The
        // slots count from 1, so slots[count] is the top one.
        while (EvaluatorSet::of_thread().stack.count > 0)
            Evaluator::release_evaluator(
                EvaluatorSet::of_thread().stack.slots[EvaluatorSet::of_thread().stack.count]);
    }
    double value(Tree* t) {
        tb::Owned o(t);
        return e->eval_root(o);
    }
};

Tree* with_index(Tree* t, int index) {
    t->index = index;
    return t;
}
// The class is set by hand on trees built here; the vector tests depend on it.
Tree* vec(double x, double y, double z) {
    Tree* t = new Tree(x, y, z);
    t->value_class = (uint8_t)ValueClass::Vector;
    return t;
}
// The operands are ordered from, to, term. The index ties the sum to its variable: a sumvar node
// with the same index reads this sum's counter.
Tree* sum(int index, Tree* from, Tree* to, Tree* term) {
    return with_index(tri(op::sumop, from, to, term), index);
}

const double nan_value = std::numeric_limits<double>::quiet_NaN();
// The limit is the single precision number nearest 1e37, widened to double. It differs from the
// double 1e37 by far more than the 1e-14 relative tolerance used below, so the literal 1e37 would
// not match.
const double single_1e37 = (double)1e37f;
const double half_pi = std::asin(1.0);

// The tree comes from a function, so it is built only when its row runs and each evaluation starts
// from fresh nodes. The defaults describe a plain 2-D case that raises nothing and sets no status
// bit.
struct Row {
    const char* name;
    std::function<Tree*()> build;
    double expected;   // ignored when an error is expected
    const char* error; // start of the raised message, or null
    bool divtrap = false;
    uint8_t status = 0; // status bits expected after the evaluation
    int dimension = 2;
};

TEST_F(EvaluatorTest, ScalarSemantics) {
    // Some expected values follow from simple rules. Rounding is floor(x + 0.5), so -2.5 gives -2
    // and 2.5 gives 3. SWAGE blends linearly over -0.5 to 0.5 from its first operand to its
    // second: at 0.25 it is 4 + 0.75 * (8 - 4) = 7. The angle of (-1, 0) is reported in 0 to 2 pi,
    // hence 3 pi / 2. The EXP limit 690.776 is 300 ln 10, the counterpart of the 1e-300 that
    // replaces 0 in LN.
    const Row rows[] = {
        {"0/0", [] { return bin(op::divop, num(0), num(0)); }, 0, nullptr},
        {"1/0", [] { return bin(op::divop, num(1), num(0)); }, single_1e37, nullptr, false, 1},
        {"-1/0", [] { return bin(op::divop, num(-1), num(0)); }, -single_1e37, nullptr, false, 1},
        {"1/-0", [] { return bin(op::divop, num(1), num(-0.0)); }, -single_1e37, nullptr, false, 1},
        {"1/0 DIVTRAP", [] { return bin(op::divop, num(1), num(0)); }, 0, "Divide by Zero", true},
        {"1/1e-310 near zero", [] { return bin(op::divop, num(1), num(1e-310)); }, single_1e37,
         nullptr, false, 1},
        {"6/4", [] { return bin(op::divop, num(6), num(4)); }, 1.5, nullptr},
        {"(-2)^3", [] { return bin(op::powerop, num(-2), num(3)); }, -8, nullptr},
        {"(-2)^-2", [] { return bin(op::powerop, num(-2), num(-2)); }, 0.25, nullptr},
        {"0^0", [] { return bin(op::powerop, num(0), num(0)); }, 1, nullptr},
        {"0^0.5", [] { return bin(op::powerop, num(0), num(0.5)); }, 0, nullptr},
        {"0^-1", [] { return bin(op::powerop, num(0), num(-1)); }, 0, "Negative Power of Zero"},
        {"2^0.5", [] { return bin(op::powerop, num(2), num(0.5)); }, std::sqrt(2.0), nullptr},
        {"sqrt(-4)", [] { return un(op::sqrt, num(-4)); }, -2, nullptr, false, 2},
        {"sqrt(9)", [] { return un(op::sqrt, num(9)); }, 3, nullptr},
        {"round(-2.7)", [] { return un(op::round, num(-2.7)); }, -3, nullptr},
        {"round(-2.5)", [] { return un(op::round, num(-2.5)); }, -2, nullptr},
        {"round(2.5)", [] { return un(op::round, num(2.5)); }, 3, nullptr},
        {"round(-0.2)", [] { return un(op::round, num(-0.2)); }, 0, nullptr},
        {"asin(1.000005)", [] { return un(op::asinop, num(1.000005)); }, half_pi, nullptr},
        {"asin(1.0001)", [] { return un(op::asinop, num(1.0001)); }, 0,
         "ASIN Argument Out of Range (1.0001)"},
        {"acos(-1.0001)", [] { return un(op::acosop, num(-1.0001)); }, 0,
         "ACOS Argument Out of Range (-1.0001)"},
        {"exp(700)", [] { return un(op::expop, num(700)); }, 0,
         "Argument of EXP is too large(700)\nMaximum allowed is 690.776"},
        {"exp(-700)", [] { return un(op::expop, num(-700)); }, 0, nullptr},
        {"exp(1)", [] { return un(op::expop, num(1)); }, std::exp(1.0), nullptr},
        {"ln(0)", [] { return un(op::logop, num(0)); }, std::log(1e-300), nullptr},
        {"ln(-1)", [] { return un(op::logop, num(-1)); }, 0, "Log of negative number (-1)"},
        {"log10(1000)", [] { return un(op::log10op, num(1000)); }, 3, nullptr},
        {"log10(-2)", [] { return un(op::log10op, num(-2)); }, 0, "Log10 of negative number (-2)"},
        {"1/x of 0", [] { return un(op::recipop, num(0)); }, 0, "Reciprocal of Zero"},
        {"coth(0)", [] { return un(op::cothhop, num(0)); }, 0, nullptr},
        {"gamma(5)", [] { return un(op::gamma, num(5)); }, 24, nullptr},
        {"gamma(0)", [] { return un(op::gamma, num(0)); }, 0, "Illegal Function Argument"},
        {"gammai(1,2)", [] { return bin(op::gammai, num(1), num(2)); }, std::exp(-2.0), nullptr},
        {"sign(0)", [] { return un(op::signop, num(0)); }, 1, nullptr},
        {"ustep(-1e-9)", [] { return un(op::ustepf, num(-1e-9)); }, 0, nullptr},
        {"cot(0.3)", [] { return un(op::cotop, num(0.3)); }, 1 / std::tan(0.3), nullptr},
        {"x^5 by squaring", [] { return with_index(un(op::intpower, num(1.5)), 5); }, 7.59375,
         nullptr},
        {"mod(7,3)", [] { return bin(op::modop, num(7), num(3)); }, 1, nullptr},
        {"atan2pi(-1,0)", [] { return bin(op::atan2piop, num(-1), num(0)); }, 3 * half_pi, nullptr},
        {"min(2,1)", [] { return bin(op::minop, num(2), num(1)); }, 1, nullptr},
        {"max(2,1)", [] { return bin(op::maxop, num(2), num(1)); }, 2, nullptr},
        {"uramp(1,-1)", [] { return bin(op::urampf, num(1), num(-1)); }, 0.5, nullptr},
        {"NaN = NaN", [] { return bin(op::equop, num(nan_value), num(nan_value)); }, 0, nullptr},
        {"NaN <> NaN", [] { return bin(op::neqop, num(nan_value), num(nan_value)); }, 1, nullptr},
        {"0 or -1", [] { return bin(op::logor, num(0), num(-1)); }, 0, nullptr},
        {"1 and 2", [] { return bin(op::logand, num(1), num(2)); }, 1, nullptr},
        {"SUM 3.9 to 1.2", [] { return sum(1, num(3.9), num(1.2), num(5)); }, 0, nullptr},
        {"SUM 1 to 3 of i^2",
         [] {
             // The upper bound 3.7 is cut to 3, giving 1 + 4 + 9 = 14. In the row before, the
             // bounds 3.9 and 1.2 become 3 and 1, an empty sum.
             return sum(1, num(1), num(3.7),
                        bin(op::mulop, with_index(new Tree(op::sumvar), 1),
                            with_index(new Tree(op::sumvar), 1)));
         },
         14, nullptr},
        {"nested SUM 1..2, 1..3 of i*j",
         [] {
             // The inner term reads both counters, so the two sums need different indices. The
             // result is (1 + 2) * (1 + 2 + 3) = 18.
             return sum(1, num(1), num(2),
                        sum(2, num(1), num(3),
                            bin(op::mulop, with_index(new Tree(op::sumvar), 1),
                                with_index(new Tree(op::sumvar), 2))));
         },
         18, nullptr},
        // The ELSE branch would raise if it were evaluated.
        {"SWAGE at -0.5 evaluates only A",
         [] { return tri(op::swageif, num(4), un(op::logop, num(-1)), num(-0.5)); }, 4, nullptr},
        {"SWAGE below its range", [] { return tri(op::swageif, num(4), num(8), num(-3)); }, 4,
         nullptr},
        {"SWAGE blend at 0.25", [] { return tri(op::swageif, num(4), num(8), num(0.25)); }, 7,
         nullptr},
        {"RAMP above its range", [] { return tri(op::rampif, num(4), num(8), num(0.5)); }, 8,
         nullptr},
        {"NaN condition selects THEN",
         [] { return tri(op::ifthen, num(1), un(op::logop, num(-1)), num(nan_value)); }, 1,
         nullptr},
        {"zero condition selects ELSE",
         [] { return tri(op::ifthen, un(op::logop, num(-1)), num(2), num(0)); }, 2, nullptr},
        {"fuzzy clamp", [] { return un(op::fuzzop, num(0.7)); }, 0.5, nullptr},
        {"fuzzy step at 10", [] { return with_index(un(op::fuzzop, num(10)), 1); }, 0.5, nullptr},
        {"smooth floor inside its width", [] { return tri(op::floorop, num(0), num(0), num(1)); },
         0.25, nullptr},
        {"smooth floor far above", [] { return tri(op::floorop, num(5), num(0), num(1)); }, 5,
         nullptr},
        {"smooth ceiling inside its width", [] { return tri(op::ceilop, num(0), num(0), num(1)); },
         -0.25, nullptr},
        {"deltat index 3", [] { return with_index(new Tree(op::deltat), 3); }, 0, nullptr},
        {"vector used as scalar in 2-D", [] { return vec(1, 2, 3); }, 3, nullptr},
        {"vector used as scalar in 3-D", [] { return vec(1, 2, 3); }, 0,
         "A Scalar Value is required.", false, 0, 3},
        {"derivative operator", [] { return un(op::deriv, num(1)); }, 0,
         "Expression Evaluator has encountered\nan ILLEGAL OPERATOR"},
        {"field value without a cell", [] { return with_index(new Tree(op::varble), 1); }, 0,
         "A Scalar Evaluation has encountered\na Field value with no Location Specified"},
        {"2-D cross product", [] { return bin(op::vcross, vec(1, 0, 0), vec(0, 1, 0)); }, 1,
         nullptr},
        {"3-D dot product", [] { return bin(op::vdot, vec(1, 2, 3), vec(4, 5, 6)); }, 32, nullptr,
         false, 0, 3},
        {"3-D length", [] { return un(op::vecleng, vec(2, 3, 6)); }, 7, nullptr, false, 0, 3},
        {"z component in 2-D", [] { return un(op::vzcomp, vec(2, 3, 6)); }, 0,
         "Expression Evaluator has encountered\nan ILLEGAL OPERATOR", false, 0, 2},
        {"tangential component away from a boundary (3-D)",
         [] { return un(op::vtcomp, vec(2, 3, 6)); }, 0, "Tangential is Ambiguous", false, 0, 3},
        {"normal component away from a boundary (2-D)", [] { return un(op::vncomp, vec(2, 3, 6)); },
         0, "NORMAL must be Evaluated on a Boundary.", false, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The problem is shared by all rows, so its settings are written for every row; otherwise
        // a DIVTRAP or 3-D row would affect those after it.
        problem.divtrap = r.divtrap;
        problem.dimension = r.dimension;
        // Cleared so that the bits checked below come from this row alone.
        e->status = 0;
        tb::Owned t(r.build());
        if (r.error) {
            auto [category, message] = raised([&] { e->eval_root(t); });
            EXPECT_EQ(category, 100);
            // Finding the text at position 0 is a prefix test: a row may give just the start of
            // the message.
            EXPECT_EQ(message.rfind(r.error, 0), 0u) << message;
        } else {
            const double v = e->eval_root(t);
            // A zero must be exact, though its sign is not checked. This matters for exp(-700),
            // whose true value is about 1e-304: the evaluator has to return 0 and not that tiny
            // number.
            if (r.expected == 0)
                EXPECT_EQ(v, 0.0);
            else
                EXPECT_NEAR(v, r.expected, 1e-14 * std::fabs(r.expected));
            // Bit 1 marks a quotient replaced by the limit value, bit 2 a square root of a
            // negative number. Rows that raise are not checked for status.
            EXPECT_EQ(e->status, r.status);
        }
    }
}

TEST_F(EvaluatorTest, FractionalPowersOfNegativeNumbersRaiseOnTheSixth) {
    // The exponent is a division and not a literal, so it is known only at evaluation; the message
    // prints it with six digits.
    tb::Owned t(bin(op::powerop, num(-8), bin(op::divop, num(1), num(3))));
    // Each of the first five evaluations yields 0 and adds one to the count instead of raising.
    for (int k = 1; k <= 5; k++) {
        EXPECT_EQ(e->eval_root(t), 0.0);
        EXPECT_EQ(e->power_warnings, k);
    }
    auto [category, message] = raised([&] { e->eval_root(t); });
    EXPECT_EQ(category, 100);
    EXPECT_EQ(message, "Fractional Power(0.333333) of Negative Number(-8)");
    // Taking the evaluator again resets the count.
    Evaluator::release_evaluator(e);
    // The count is cleared when an evaluator is taken, so the same tree evaluates to 0 once more
    // instead of raising.
    e = Evaluator::get_evaluator(-1);
    EXPECT_EQ(e->power_warnings, 0);
    EXPECT_EQ(e->eval_root(t), 0.0);
    // 0 to a fractional power warns of nothing.
    tb::Owned z(bin(op::powerop, num(0), num(0.5)));
    e->eval_root(z);
    // The single warning comes from the evaluation of t above; z has added none.
    EXPECT_EQ(e->power_warnings, 1);
}

TEST_F(EvaluatorTest, StackLimitsAndReleaseOrder) {
    // e is slot 1; take nine more.
    Evaluator* taken[11] = {nullptr, e};
    for (int k = 2; k <= 10; k++)
        taken[k] = Evaluator::get_evaluator(-1);
    EXPECT_EQ(EvaluatorSet::of_thread().stack.count, 10);
    // The eleventh request raises before anything is pushed, so the count stays at 10 and no slot
    // has to be given back.
    auto [c1, m1] = raised([] { Evaluator::get_evaluator(-1); });
    EXPECT_EQ(c1, 1);
    EXPECT_NE(m1.find("Too many Evaluators"), std::string::npos) << m1;
    EXPECT_EQ(EvaluatorSet::of_thread().stack.count, 10);
    // The first ten stay usable.
    tb::Owned t(bin(op::addop, num(1), num(2)));
    for (int k = 1; k <= 10; k++)
        EXPECT_EQ(taken[k]->eval_root(t), 3.0);
    // Release returns the number still held: giving back slot 10 returns 9, and slot 3 returns 2.
    for (int k = 10; k >= 3; k--)
        EXPECT_EQ(Evaluator::release_evaluator(taken[k]), k - 1);
    // Slot 2 is on top now, so releasing slot 1 is refused and leaves the stack as it was. The two
    // releases further down succeed because they go from the top.
    auto [c2, m2] = raised([&] { Evaluator::release_evaluator(taken[1]); });
    EXPECT_EQ(c2, 1);
    EXPECT_NE(m2.find("Illegal Release of Evaluator"), std::string::npos) << m2;
    EXPECT_EQ(EvaluatorSet::of_thread().stack.count, 2);
    EXPECT_EQ(Evaluator::release_evaluator(taken[2]), 1);
    EXPECT_EQ(Evaluator::release_evaluator(taken[1]), 0);
    // An evaluator taken without a mesh keeps the solution and time of its last use.
    EvalSolution s;
    Evaluator* a = Evaluator::get_evaluator(nullptr, &s, 2.5, -1);
    Evaluator::release_evaluator(a);
    Evaluator* b = Evaluator::get_evaluator(-1);
    // Releasing does not discard the object: the next request gets the same evaluator from the
    // slot, which is why its solution and time are still there.
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->solution, &s);
    EXPECT_EQ(b->time, 2.5);
    // The fixture's pointer follows the evaluator now held in slot 1; TearDown releases it through
    // the stack.
    e = b;
}

TEST_F(EvaluatorTest, ErrorsArePlacedAtTheContextOrTheNode) {
    TextLoc root_at, node_at;
    root_at.start_line = 3;
    node_at.start_line = 7;
    Tree* bad = un(op::logop, num(-1));
    bad->loc = node_at;
    tb::Owned t(bin(op::addop, num(1), bad));
    t->loc = root_at;
    try {
        // eval_root makes the root the context, and a raised error takes its position from the
        // context in preference to the failing node.
        e->eval_root(t);
        FAIL();
    } catch (const RTException& x) {
        ASSERT_NE(x.position, nullptr);
        EXPECT_EQ(x.position->start_line, 3);
    }
    EXPECT_EQ(e->context, t.t); // the context stays set after an error
    e->context = nullptr;
    try {
        e->eval(t);
        FAIL();
    } catch (const RTException& x) {
        ASSERT_NE(x.position, nullptr);
        EXPECT_EQ(x.position->start_line, 7);
    }
    // A normal exit clears the context.
    tb::Owned ok(num(1));
    // The context is set to this root during the call, so finding null afterwards shows that
    // eval_root cleared it.
    e->eval_root(ok);
    EXPECT_EQ(e->context, nullptr);
}

// Script functions: f(a, b) = a - 2 b and a self-calling g(x) = g(x) + 1.
TEST_F(EvaluatorTest, FunctionCallsAndRecursionLimit) {
    Parameter params;
    IDRecord f_name("F"), g_name("G");
    const int f = params.add(&f_name), g = params.add(&g_name);
    // The low four bits hold the argument number, counted from 1, and the function number sits
    // above them: for fn = 2 and k = 1 the index is 33.
    auto arg = [](int fn, int k) { return with_index(new Tree(op::fargop), fn << 4 | k); };
    params.define(f, 0, 0, bin(op::subop, arg(f, 1), bin(op::mulop, num(2), arg(f, 2))));
    // Builds the argument chain from the last argument to the first, so the head of the chain is
    // argument 1 and the end is null. For (10, 1) this gives chain(10, chain(1, null)). An empty
    // list leaves a null chain.
    auto call = [](int fn, std::initializer_list<Tree*> args) {
        Tree* chain = nullptr;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            chain = bin(op::argchain, *it, chain);
        return with_index(un(op::function, chain), fn);
    };
    // The body refers to g by number and not by pointer, so the tree itself has no cycle; the
    // recursion arises only when the call looks up the definition.
    params.define(g, 0, 0, bin(op::addop, call(g, {arg(g, 1)}), num(1)));
    problem.parameters = &params;
    // f(f(10, 1), 3) = (10 - 2) - 6
    tb::Owned nested(call(f, {call(f, {num(10), num(1)}), num(3)}));
    EXPECT_EQ(e->eval_root(nested), 2.0);
    EXPECT_EQ(e->call_depth, 0);
    tb::Owned deep(call(g, {num(1)}));
    auto [category, message] = raised([&] { e->eval_root(deep); });
    EXPECT_EQ(message, "Recursive Evaluation");
    // The depth is back to 0 although the error left many nested calls at once; otherwise later
    // calls on this evaluator would start closer to the limit.
    EXPECT_EQ(e->call_depth, 0);
    // An argument reference outside any call reads 0 and marks the argument missing.
    tb::Owned lone(arg(f, 1));
    EXPECT_EQ(e->eval_root(lone), 0.0);
    EXPECT_EQ(e->missing_argument, 1);
    // The parameter table is local to this test while the problem belongs to the fixture, so the
    // pointer is cleared before the table goes away.
    problem.parameters = nullptr;
}

TEST_F(EvaluatorTest, CommonSubexpressionsAreComputedOnce) {
    // (subdef1 = 2 + randomf(1)) * 0 + subref1 - subref1 + subdef's value read back.
    Tree* def = with_index(un(op::subdef, bin(op::addop, num(2), un(op::randomf, num(1)))), 4);
    Tree* ref = with_index(new Tree(op::subref), 4);
    // With no target there is no definition to go to through the reference, so its value has to
    // come from the stored entry with index 4.
    ref->set_target(nullptr);
    // The definition is the left operand, so that its value is stored before the reference on the
    // right reads it.
    tb::Owned t(bin(op::subop, def, ref));
    EXPECT_EQ(e->eval_root(t), 0.0);
    // Values are stored by index, so the list must reach entry 4 even though only one
    // subexpression exists.
    EXPECT_GE(e->cse_values.length(), 4);
    // Storage grows in blocks of 16 entries.
    EXPECT_EQ(e->cse_values.capacity() % 16, 0);
}

struct ComplexCase {
    std::complex<double> a, b;
};

TEST_F(EvaluatorTest, ComplexOperatorsAgreeWithStdComplex) {
    // The pairs cover a general case, a real divisor, an imaginary first operand with a divisor in
    // the third quadrant, and a tiny imaginary divisor. No value is zero, so every quotient and
    // logarithm is defined.
    const ComplexCase cases[] = {
        {{1, 2}, {3, -4}}, {{-0.5, 0.25}, {2, 0}}, {{0, -3}, {-1, -1}}, {{7, 0}, {0, 1e-3}}};
    auto cx = [](std::complex<double> z) {
        Tree* t = bin(op::complexval, num(z.real()), num(z.imag()));
        t->value_class = (uint8_t)ValueClass::Complex;
        return t;
    };
    // Without a second operand the node is unary. The Complex class goes on the result only; the
    // operands keep theirs, so s/z and z*s mix a scalar with a complex operand.
    auto node = [](int code, Tree* a, Tree* b = nullptr) {
        Tree* t = b ? bin(code, a, b) : un(code, a);
        t->value_class = (uint8_t)ValueClass::Complex;
        return t;
    };
    for (const ComplexCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        // The trees are built anew for each pair and held as bare pointers until the loop below
        // passes each to an owner. That loop must therefore visit every entry, which is why it
        // uses checks that don't return early.
        struct Op {
            const char* name;
            Tree* tree;
            std::complex<double> expected;
        } ops[] = {
            {"+", node(op::addop, cx(c.a), cx(c.b)), c.a + c.b},
            {"-", node(op::subop, cx(c.a), cx(c.b)), c.a - c.b},
            {"*", node(op::mulop, cx(c.a), cx(c.b)), c.a * c.b},
            {"/", node(op::divop, cx(c.a), cx(c.b)), c.a / c.b},
            {"s/z", node(op::divop, num(2.5), cx(c.b)), 2.5 / c.b},
            {"z*s", node(op::mulop, cx(c.a), num(-3)), c.a * -3.0},
            {"-z", node(op::negateop, cx(c.a)), -c.a},
            {"z^2", node(op::square, cx(c.a)), c.a * c.a},
            {"exp", node(op::cexpop, cx(c.a)), std::exp(c.a)},
            {"log", node(op::clogop, cx(c.a)), std::log(c.a)},
            {"sqrt", node(op::csqrtop, cx(c.a)), std::sqrt(c.a)},
            {"conj", node(op::conjg, cx(c.a)), std::conj(c.a)},
        };
        for (Op& o : ops) {
            SCOPED_TRACE(o.name);
            tb::Owned t(o.tree);
            double re = 0, im = 0;
            e->eval_complex_context(t, re, im);
            // The added 1 gives an absolute floor, so a part whose true value is 0 may carry
            // rounding error. For (1 + 2i)^2 = -3 + 4i the tolerance is 6e-14.
            const double tol = 1e-14 * (1 + std::abs(o.expected));
            EXPECT_NEAR(re, o.expected.real(), tol);
            EXPECT_NEAR(im, o.expected.imag(), tol);
        }
        // Modulus and argument are scalars, so these nodes are not marked Complex and go through
        // eval_root, which has to evaluate a complex operand from the scalar walk.
        tb::Owned m(un(op::cabsop, cx(c.a)));
        EXPECT_NEAR(e->eval_root(m), std::abs(c.a), 1e-14 * std::abs(c.a));
        tb::Owned arg(un(op::cargop, cx(c.a)));
        EXPECT_NEAR(e->eval_root(arg), std::arg(c.a), 1e-15);
    }
}

TEST_F(EvaluatorTest, VectorWalk) {
    problem.dimension = 3;
    DPoint3 v;
    // 2 * (1, 2, 3) - (1, 1, 1) / 2
    Tree* scaled = bin(op::mulop, num(2), vec(1, 2, 3));
    scaled->value_class = (uint8_t)ValueClass::Vector;
    Tree* halved = bin(op::divop, vec(1, 1, 1), num(2));
    halved->value_class = (uint8_t)ValueClass::Vector;
    Tree* diff = bin(op::subop, scaled, halved);
    diff->value_class = (uint8_t)ValueClass::Vector;
    tb::Owned t(diff);
    e->eval_vec_root(t, v);
    EXPECT_EQ(v.x, 1.5);
    EXPECT_EQ(v.y, 3.5);
    EXPECT_EQ(v.z, 5.5);
    // A vector with a vector component is refused.
    Tree* inner = vec(1, 2, 3);
    // Only the first component is filled, and it is itself a vector; the other two are left as the
    // constructor made them.
    Tree* outer = new Tree(op::vector);
    outer->slot(1) = inner;
    outer->value_class = (uint8_t)ValueClass::Vector;
    tb::Owned bad(outer);
    auto [category, message] = raised([&] { e->eval_vec_root(bad, v); });
    EXPECT_EQ(message, "Vector requires scalar components");
    // A checked conditional passes vectors of one length in different directions.
    Tree* cond = tri(op::ifthen, vec(3, 0, 0), vec(0, 0, 3), num(1));
    cond->value_class = (uint8_t)ValueClass::Vector;
    cond->index = 1;
    tb::Owned c(cond);
    e->eval_vec_root(c, v);
    EXPECT_EQ(v.x, 3.0);
    // The lengths are now 3 and 1. Unlike the scalar conditional, which records the discontinuity
    // in the problem and goes on, the vector walk raises an error.
    Tree* jump = tri(op::ifthen, vec(3, 0, 0), vec(0, 0, 1), num(1));
    jump->value_class = (uint8_t)ValueClass::Vector;
    jump->index = 1;
    tb::Owned j(jump);
    auto [c2, m2] = raised([&] { e->eval_vec_root(j, v); });
    EXPECT_EQ(m2, "Discontinuous conditional in Jacobian");
    // A vector common subexpression is read back whole: (d = (1, 2, 3)) + 2 d.
    Tree* def = with_index(un(op::subdef, vec(1, 2, 3)), 5);
    def->value_class = (uint8_t)ValueClass::Vector;
    Tree* ref = with_index(new Tree(op::subref), 5);
    ref->set_target(def);
    ref->value_class = (uint8_t)ValueClass::Vector;
    Tree* twice = bin(op::mulop, num(2), ref);
    twice->value_class = (uint8_t)ValueClass::Vector;
    Tree* both = bin(op::addop, def, twice);
    both->value_class = (uint8_t)ValueClass::Vector;
    tb::Owned shared(both);
    e->eval_vec_root(shared, v);
    EXPECT_EQ(v.x, 3.0);
    EXPECT_EQ(v.y, 6.0);
    EXPECT_EQ(v.z, 9.0);
}

TEST_F(EvaluatorTest, CheckedConditionalWarnsOnce) {
    // Both branches are compared while the problem has reported nothing.
    Tree* c = tri(op::ifthen, num(1), num(2), num(1));
    // Index 1 asks for the check. The branches 1 and 2 differ, so the evaluation sets the
    // problem's flag and puts this index back to 0, while still returning the selected branch.
    c->index = 1;
    tb::Owned t(c);
    EXPECT_EQ(e->eval_root(t), 1.0);
    EXPECT_TRUE(problem.discontinuity_reported.load());
    EXPECT_EQ(c->index, 0);
    // Once reported, the ELSE branch is no longer evaluated.
    Tree* d = tri(op::ifthen, num(1), un(op::logop, num(-1)), num(1));
    d->index = 1;
    tb::Owned u(d);
    EXPECT_EQ(e->eval_root(u), 1.0);
}

} // namespace

namespace {

TEST_F(EvaluatorTest, CoordinatesTimeStagesAndStrings) {
    auto coord = [](int n) {
        Tree* t = new Tree(op::coordop);
        t->index = n;
        return t;
    };
    tb::Owned xy(bin(op::subop, coord(1), bin(op::mulop, num(2), coord(2))));
    // The point is passed with the call, as no mesh is there to supply one: 5 - 2 * 1.5 = 2.
    EXPECT_EQ(e->eval_root_p2(xy, 5, 1.5), 2.0);
    e->time = 4.25;
    // Coordinate index 6 reads the evaluator's time; index 7, checked next, reads 0 and raises
    // nothing.
    tb::Owned t(coord(6));
    EXPECT_EQ(e->eval_root(t), 4.25);
    tb::Owned other(coord(7));
    EXPECT_EQ(e->eval_root(other), 0.0);

    // A staged parameter of three stages reads the record of the current stage.
    Parameter params;
    IDRecord staged("S");
    // Only the first record is marked as staged. The other stages are the records added right
    // after it, so the three add calls must stay together and in this order.
    staged.kind = sym::staged_parameter;
    IDRecord s2("S2"), s3("S3");
    const int first = params.add(&staged);
    params.add(&s2);
    params.add(&s3);
    for (int k = 0; k < 3; k++)
        params.define(first + k, 0, 0, num(10 * (k + 1)));
    problem.parameters = &params;
    // Stages count from 1: stage k reads record first + k - 1. The definitions are 10, 20 and 30,
    // so stage 3 gives 30.
    problem.stage = 3;
    tb::Owned sp(with_index(new Tree(op::stageparam), first));
    EXPECT_EQ(e->eval_root(sp), 30.0);
    const Tree* definition = nullptr;
    // Besides the value, the call hands back the tree that defines the current stage, here the
    // constant 30 and not the first record's 10.
    EXPECT_EQ(e->eval_param(first, &definition), 30.0);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->value(), 30.0);
    // Parameter number 0 yields 0 without an error, and null is accepted by a caller that doesn't
    // want the definition.
    EXPECT_EQ(e->eval_param(0, nullptr), 0.0);
    tb::Owned stage(new Tree(op::stageval));
    EXPECT_EQ(e->eval_root(stage), 3.0);
    // The parameter table is local, so the problem must not keep pointing to it; the stage is
    // reset with it.
    problem.parameters = nullptr;
    problem.stage = 0;

    // Strings: a conditional picks its branch; NaN selects THEN.
    TextLoc at;
    // A condition counts as false only when it equals 0. NaN equals nothing, so it selects THEN,
    // the same rule as for scalar conditionals.
    tb::Owned pick(
        tri(op::ifthen, Tree::new_string("yes", at), Tree::new_string("no", at), num(nan_value)));
    const BString* s = e->stringeval(pick);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->c_str(), "yes");
    // A number node is no string, so the string walk refuses it with the illegal operator message,
    // of which only the start is compared.
    tb::Owned notstring(num(1));
    EXPECT_EQ(raised([&] {
                  e->stringeval(notstring);
              }).second.rfind("Expression Evaluator has encountered\nan ILLEGAL OPERATOR", 0),
              0u);
}

} // namespace
