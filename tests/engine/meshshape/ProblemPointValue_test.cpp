// The problem's point-value text: scalars, vectors and complex values with
// the problem's digit count.
#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "problem/PDEData.h"
#include "support/TreeBuild.h"

namespace {

// Sets the class on the node itself and returns the same pointer, so a tree can be tagged inside
// the expression that hands it to its owner.
Tree* classed(Tree* t, ValueClass c) {
    t->value_class = uint8_t(c);
    return t;
}

TEST(PointValueText, ScalarsVectorsAndComplexValues) {
    PDEData pd(nullptr, "points", "", 1, false);
    EvalProblem problem;
    EvaluatorSet::of_thread().bind(&problem);
    Evaluator* e = Evaluator::get_evaluator(-1);
    EvaluatorGuard release(e);
    Tree* x = new Tree(op::coordop);
    x->index = 1;
    tb::Owned scalar(tb::bin(op::mulop, tb::num(2), x));
    Tree* v = new Tree(op::vector);
    v->slot(1) = tb::num(1.5);
    v->slot(2) = tb::num(-0.25);
    // The third component is a constant 0, and the text expected below has just two entries, for
    // 1.5 and -0.25.
    v->slot(3) = tb::num(0);
    tb::Owned vector(classed(v, ValueClass::Vector));
    tb::Owned complex(
        classed(tb::bin(op::complexval, tb::num(3), tb::num(4)), ValueClass::Complex));
    // With x at 0.5 the scalar tree 2 * x evaluates to 1, the value its expected text is formatted
    // from.
    e->point->position = {0.5, 0, 0};
    BString text;
    // Must match the digit count 3 passed to format_double in the expected strings.
    pd.DIGITS = 3;
    pd.point_value_text(text, scalar, e);
    EXPECT_STREQ(text.c_str(), BString().format_double(1, 3, false, false));
    pd.point_value_text(text, vector, e);
    std::string want = std::string("(") + BString().format_double(1.5, 3, false, false) + "," +
                       BString().format_double(-0.25, 3, false, false) + ")";
    EXPECT_EQ(std::string(text.c_str()), want);
    pd.point_value_text(text, complex, e);
    want = std::string("(") + BString().format_double(3, 3, false, false) + "," +
           BString().format_double(4, 3, false, false) + ")";
    EXPECT_EQ(std::string(text.c_str()), want);
    // The text still holds the complex pair here, so a null tree has to clear it, not just append
    // nothing.
    pd.point_value_text(text, nullptr, e);
    EXPECT_STREQ(text.c_str(), "");
}

} // namespace
