// The problem's text of an expression's value at the evaluator's current
// point, for the report lines of plots: a scalar, or "(x,y)" for a vector or
// complex value, each number with the problem's digit count.
#include "evaluation/Evaluator.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

void PDEData::point_value_text(BString& result, const Tree* tree, Evaluator* evaluator) {
    TRACE_FN("PDEData::point_value_text");
    result.set(nullptr);
    if (!tree) return;
    if (!evaluator) Exec_Error("PDEData::point_value_text: no evaluator");
    BString number;
    auto pair = [&](double a, double b) {
        result.set("(");
        result.append(number.format_double(a, DIGITS, false, false));
        result.append(",");
        result.append(number.format_double(b, DIGITS, false, false));
        result.append(")");
    };
    switch (static_cast<ValueClass>(tree->value_class)) {
    case ValueClass::Vector:
    case ValueClass::Point: {
        DPoint3 v;
        evaluator->eval_vec_root(tree, v);
        pair(v.x, v.y);
        break;
    }
    case ValueClass::Complex: {
        double re = 0, im = 0;
        evaluator->eval_complex_context(tree, re, im);
        pair(re, im);
        break;
    }
    default:
        result.set(number.format_double(evaluator->eval_root(tree), DIGITS, false, false));
        break;
    }
}
