/*
 * Evaluates an expression tree of array class into a 1-based vector. eval_array dispatches on the
 * node: the elements of a parameter, the chosen branch of a conditional, or the unary and binary
 * helpers, which call eval_array again on their operands. Element-wise helpers put an array
 * operand into out and overwrite it entry by entry, taking scratch vectors and matrices from the
 * evaluator when a second operand needs room. The element functions hold the range checks and
 * report a bad value as a script error at a node; they depend on that call not returning.
 */
#include "evaluation/Arrays.h"

#include <cmath>

#include "evaluation/Evaluator.h"
#include "evaluation/Matrices.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "math/SpecialFunctions.h"
#include "runtime/Constants.h"
#include "runtime/TraceStack.h"
#include "vocabulary/Parameter.h"

namespace {

constexpr uint8_t cls_scalar = (uint8_t)ValueClass::Scalar;
constexpr uint8_t cls_array = (uint8_t)ValueClass::Array;
constexpr uint8_t cls_matrix = (uint8_t)ValueClass::Matrix;

uint8_t class_of(const Tree* t) {
    return t ? t->value_class : cls_scalar;
}

// Infinity and NaN are not whole, so a negative base with such an exponent is refused.
bool whole(double b) {
    return std::isfinite(b) && b == std::trunc(b);
}

ParamRecord& param_record(Evaluator& e, const Tree* node) {
    if (!e.problem || !e.problem->parameters)
        script_error_at(node, "Array %d has no parameter table", node->index);
    Parameter& p = *e.problem->parameters;
    if (node->index < 1 || node->index > p.count())
        script_error_at(node, "Array %d is out of range (%d parameters)", node->index, p.count());
    return p.record(node->index);
}

} // namespace

namespace arrays {

// Returns false with out untouched for an operator it does not handle, which lets element_unop go
// on to the guarded functions.
bool common_unop(const Tree* node, double v, double& out) {
    switch (node->op) {
    case op::negateop:
        out = -v;
        return true;
    case op::intpower:
        out = ipow(v, node->index);
        return true;
    case op::square:
        out = v * v;
        return true;
    case op::abs:
        out = std::fabs(v);
        return true;
    case op::atanop:
        out = std::atan(v);
        return true;
    case op::sinop:
        out = std::sin(v);
        return true;
    case op::cosop:
        out = std::cos(v);
        return true;
    case op::tanop:
        out = std::tan(v);
        return true;
    case op::sinhop:
        out = std::sinh(v);
        return true;
    case op::coshop:
        out = std::cosh(v);
        return true;
    case op::tanhop:
        out = std::tanh(v);
        return true;
    case op::sechop:
        out = 1 / std::cosh(v);
        return true;
    case op::besjop:
        // Orders 0 and 1 have routines of their own; other orders go to the general one with the
        // order from the node's index.
        out = node->index == 0 ? bessj0(v) : node->index == 1 ? bessj1(v) : bessj(node->index, v);
        return true;
    case op::besyop:
        out = node->index == 0 ? bessy0(v) : node->index == 1 ? bessy1(v) : bessy(node->index, v);
        return true;
    case op::besiop:
        out = node->index == 0 ? bessi0(v) : node->index == 1 ? bessi1(v) : bessi(node->index, v);
        return true;
    case op::beskop:
        out = node->index == 0 ? bessk0(v) : node->index == 1 ? bessk1(v) : bessk(node->index, v);
        return true;
    case op::erfcop:
        out = special::erfc(v);
        return true;
    case op::erfop:
        out = 1 - special::erfc(v);
        return true;
    case op::signop:
        // Zero counts as positive here and in the unit step below: both give 1.
        out = v < 0 ? -1 : 1;
        return true;
    case op::ustepf:
        out = v < 0 ? 0 : 1;
        return true;
    default:
        return false;
    }
}

double element_unop(const Tree* node, double v) {
    double out;
    if (common_unop(node, v, out)) return out;
    switch (node->op) {
    case op::sqrt:
        if (v < 0) script_error_at(node, "Square Root of Negative Number (%g)", v);
        return std::sqrt(v);
    case op::asinop:
    case op::acosop: {
        const bool asin = node->op == op::asinop;
        // Rounding may push an argument just past 1, so 1.000005 is accepted and clamped to 1
        // below, giving pi/2 for ASIN. The negated test also catches NaN, which fails the
        // comparison.
        if (!(std::fabs(v) <= 1.00001))
            script_error_at(node,
                            asin ? "ASIN Argument Out of Range" : "ACOS Argument Out of Range");
        const double c = v < -1 ? -1 : v > 1 ? 1 : v;
        return asin ? std::asin(c) : std::acos(c);
    }
    case op::cothhop:
        return std::cosh(v) / std::sinh(v);
    case op::cschop:
        return 1 / std::sinh(v);
    case op::expop:
        // The limit is 300 ln 10, so results stay between about 1e-300 and 1e300; smaller ones
        // become 0.
        if (v < -690.7755279) return 0;
        if (v > 690.7755279)
            script_error_at(node, "Argument of EXP is too large (%g)\nMaximum allowed is 690", v);
        return std::exp(v);
    case op::log10op:
    case op::logop: {
        const bool ten = node->op == op::log10op;
        if (v < 0 || std::isnan(v))
            script_error_at(
                node, ten ? "Log10 of Negative Number (%g)" : "Log of Negative Number (%g)", v);
        // Zero and very small arguments are lifted to the floor that matches the EXP limit: log of
        // 0 gives about -690.78 and log10 of 0 about -300.
        if (v <= 1e-300) v = 1e-300;
        return ten ? std::log(v) / std::log(10.0) : std::log(v);
    }
    case op::recipop:
        if (v == 0) script_error_at(node, "Reciprocal of Zero");
        return 1 / v;
    case op::gamma:
        // Written as a negation so that NaN is refused along with zero and negative arguments.
        if (!(v > 0)) script_error_at(node, "GAMMA Argument Out of Range");
        return gammaf(v);
    case op::eifun:
        if (!(v > 0)) script_error_at(node, "EXPINT Argument Out of Range");
        return Ei(v);
    case op::expint:
        if (!(v > 0)) script_error_at(node, "EXPINT Argument Out of Range");
        return Expint((uint16_t)node->index, v);
    default:
        break;
    }
    script_error_at(node, "%s", "Illegal ARRAY Operator");
}

// Errors point at the right operand, and refusal is the caller's text for an operator not handled
// here.
double element_binop(const Tree* node, const Tree* right, double a, double b, bool scalar_left,
                     const char* refusal) {
    switch (node->op) {
    case op::addop:
        return a + b;
    case op::subop:
        return a - b;
    case op::mulop:
        return a * b;
    case op::divop:
        if (b == 0) script_error_at(right, "Divide by zero");
        return a / b;
    case op::modop:
        return std::fmod(a, b);
    case op::powerop:
        // An array element of -2 to the power 3 gives -8, but -2 as a scalar left operand is
        // refused whatever the exponent.
        if (a < 0 && (scalar_left || !whole(b)))
            script_error_at(right, "Fractional Power of Negative Number");
        return std::pow(a, b);
    case op::atan2op:
        return std::atan2(a, b);
    case op::atan2piop:
        return atan2_2pi(a, b);
    case op::minop:
        return a < b ? a : b;
    case op::maxop:
        return a > b ? a : b;
    case op::urampf:
        // In the last case a >= 0 and b < 0, so the divisor is positive; a = 1, b = -3 gives 0.25,
        // the share of the way from b to a that lies above zero.
        return a < 0 ? 0 : b >= 0 ? 1 : a / (a - b);
    case op::gammai:
        if (!(a > 0)) script_error_at(right, "GAMMA Argument Out of Range");
        return Gammaq1(a, b > 0 ? b : 0);
    default:
        break;
    }
    script_error_at(right, "%s", refusal);
}

int eval_array(Evaluator& e, DVector& out, const Tree* t) {
    TRACE_FN_HINT("arrays::eval_array", e.thread);
    if (!t) return 0;
    const uint8_t c = t->value_class;
    if (c == cls_scalar) {
        const double v = e.eval(t);
        if (out.length() != 1) out.resize(1, 1);
        out[1] = v;
        return 0;
    }
    if (c != cls_array) Tree::illegal_operator(t, "Array Evaluator");
    if (t->op == op::arrayref) {
        const ParamRecord& r = param_record(e, t);
        const int n = r.elements.length();
        // A parameter without elements is evaluated as an expression, and a locked tree goes
        // before the definition.
        if (n == 0) return eval_array(e, out, r.locked ? r.locked : r.def);
        if (out.length() != n) out.resize(n, n);
        for (int i = 1; i <= n; i++)
            out[i] = e.eval(r.elements.get(i));
        return cls_array;
    }
    if (t->op == op::ifthen) {
        // Only the chosen branch is evaluated, and a NaN condition takes the same branch as a true
        // one.
        const double cnd = e.eval(t->c3());
        return eval_array(e, out, cnd != 0 || std::isnan(cnd) ? t->c1() : t->c2());
    }
    if (t->group == op_group::unary) return array_unop(e, out, t);
    if (t->group == op_group::binary) return array_binop(e, out, t);
    Tree::illegal_operator(t, "Array Evaluator");
}

int array_unop(Evaluator& e, DVector& out, const Tree* node) {
    TRACE_FN_HINT("arrays::array_unop", e.thread);
    const int k = eval_array(e, out, node->c1());
    // passive changes no element and hands on its operand's class; any other operator marks the
    // result as an array, even one of length 1.
    if (node->op == op::passive) return k;
    for (int i = 1; i <= out.length(); i++)
        out[i] = element_unop(node, out[i]);
    return cls_array;
}

int array_binop(Evaluator& e, DVector& out, const Tree* node) {
    TRACE_FN_HINT("arrays::array_binop", e.thread);
    const Tree* l = node->c1();
    const Tree* r = node->c2();
    const uint8_t cl = class_of(l), cr = class_of(r);
    if (cl == cls_matrix) {
        if (cr != cls_array) script_error_at(node, "unimplemented");
        WorkTake<DMatrix> m(e.work_matrices);
        WorkTake<DVector> v(e.work_vectors);
        Matrices::eval_matrix(e, *m, l);
        eval_array(e, *v, r);
        // A matrix of 2 rows and 3 columns needs 3 elements here and gives 2.
        if (v->length() != m->cols) script_error_at(r, "Array Length Mismatch");
        if (node->op != op::mulmulop) script_error_at(r, "Illegal ARRAY Operator");
        if (out.length() != m->rows) out.resize(m->rows, m->rows);
        for (int i = 1; i <= m->rows; i++) {
            // The row pointer counts columns from 0 while the vector counts from 1, hence j - 1.
            const double* row = m->row(i);
            double s = 0;
            for (int j = 1; j <= m->cols; j++)
                s += row[j - 1] * (*v)[j];
            out[i] = s;
        }
        // The product is an array.
        return cls_array;
    }
    if (cl == cls_array) {
        eval_array(e, out, l);
        const int n = out.length();
        if (cr == cls_matrix) {
            if (node->op != op::divdivop) script_error_at(r, "Illegal ARRAY Operator");
            WorkTake<DMatrix> m(e.work_matrices);
            Matrices::eval_matrix(e, *m, r);
            if (m->rows != m->cols) script_error_at(r, "Matrix must be square");
            if (m->rows != n) script_error_at(r, "Array Length Mismatch");
            WorkTake<DVector> x(e.work_vectors);
            WorkTake<LVector> pivots(e.work_ivectors);
            // The factorisation replaces a zero pivot by a tiny one: a pivot that
            // small against the largest element marks the matrix singular.
            double largest = 0;
            // Measured before solve(), since the factorisation works in the matrix itself and its
            // diagonal holds the pivots afterwards.
            for (int i = 0; i < n * n; i++)
                largest = std::fmax(largest, std::fabs(m->elem[i]));
            bool singular = !m->solve(*x, out, *pivots);
            // With a largest element of 4, each pivot must exceed 4e-13; the negated test also
            // treats a NaN pivot as singular.
            for (int i = 1; i <= n && !singular; i++)
                singular = !(std::fabs((*m)(i, i)) > 1e-13 * largest);
            if (singular) script_error_at(r, "Matrix inverse failed.");
            // solve() takes its right side from out, so the solution goes to x and is moved over
            // afterwards.
            for (int i = 1; i <= n; i++)
                out[i] = (*x)[i];
            return cls_array;
        }
        if (cr == cls_array) {
            WorkTake<DVector> v(e.work_vectors);
            eval_array(e, *v, r);
            if (v->length() != n) script_error_at(r, "Array Length Mismatch");
            for (int i = 1; i <= n; i++)
                out[i] = element_binop(node, r, out[i], (*v)[i], false, "Illegal ARRAY Operator");
            return cls_array;
        }
        const double c = e.eval(r);
        for (int i = 1; i <= n; i++)
            out[i] = element_binop(node, r, out[i], c, false, "Illegal ARRAY Operator");
        return cls_array;
    }
    if (cl == cls_scalar && cr == cls_array) {
        const double b = e.eval(l);
        eval_array(e, out, r);
        // The scalar stays on the left, so 10 - [1, 2] gives [9, 8].
        for (int i = 1; i <= out.length(); i++)
            out[i] = element_binop(node, r, b, out[i], true, "Illegal ARRAY Operator");
        return cls_array;
    }
    // Reached for pairs such as two scalars, or a scalar with a matrix; out is untouched.
    return (int)ValueClass::Unknown;
}

} // namespace arrays
