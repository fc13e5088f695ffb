#include "evaluation/Matrices.h"

#include <cmath>
#include <string_view>

#include "evaluation/Evaluator.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "evaluation/Arrays.h"
#include "linalg/DMatrix.h"
#include "linalg/MatrixWork.h"
#include "math/SpecialFunctions.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "vocabulary/Parameter.h"

namespace {

constexpr uint8_t cls_scalar = (uint8_t)ValueClass::Scalar;
constexpr uint8_t cls_array = (uint8_t)ValueClass::Array;
constexpr uint8_t cls_matrix = (uint8_t)ValueClass::Matrix;

uint8_t class_of(const Tree* t) {
    return t ? t->value_class : cls_scalar;
}

void shape(DMatrix& m, int r, int c) {
    if (m.rows != r || m.cols != c) m.Create(r, c, r);
}

bool invert(Evaluator& e, DMatrix& m) {
    return m.invert(MatrixWork::get(thread_context(e.thread)));
}

} // namespace

namespace Matrices {

int eval_matrix(Evaluator& e, DMatrix& out, const Tree* t) {
    TRACE_FN_HINT("Matrices::eval_matrix", e.thread);
    if (!t) return 0;
    const uint8_t c = t->value_class;
    if (c == cls_scalar) {
        const double v = e.eval(t);
        shape(out, 1, 1);
        out(1, 1) = v;
        return 0;
    }
    if (c != cls_matrix) Tree::illegal_operator(t, "Matrix Evaluator");
    if (t->op == op::matrixref) {
        if (!e.problem || !e.problem->parameters)
            script_error_at(t, "Matrix %d has no parameter table", t->index);
        Parameter& p = *e.problem->parameters;
        if (t->index < 1 || t->index > p.count())
            script_error_at(t, "Matrix %d is out of range (%d parameters)", t->index, p.count());
        const ParamRecord& r = p.record(t->index);
        const int rows = r.rows.length();
        if (rows == 0) return eval_matrix(e, out, r.locked ? r.locked : r.def);
        const int cols = r.rows.row(1).length();
        shape(out, rows, cols);
        for (int i = 1; i <= rows; i++) {
            const TreeVector& row = r.rows.row(i);
            if (row.length() != cols)
                script_error_at(t, "Matrix row %d has %d elements, row 1 has %d", i, row.length(),
                                cols);
            for (int k = 1; k <= cols; k++)
                out(i, k) = e.eval(row.get(k));
        }
        return cls_matrix;
    }
    if (t->op == op::ifthen) {
        const double cnd = e.eval(t->c3());
        return eval_matrix(e, out, cnd != 0 || std::isnan(cnd) ? t->c1() : t->c2());
    }
    if (t->group == op_group::unary) return matrix_unop(e, out, t);
    if (t->group == op_group::binary) return matrix_binop(e, out, t);
    Tree::illegal_operator(t, "Matrix Evaluator");
}

int matrix_unop(Evaluator& e, DMatrix& out, const Tree* node) {
    TRACE_FN_HINT("Matrices::matrix_unop", e.thread);
    const int k = eval_matrix(e, out, node->c1());
    switch (node->op) {
    case op::passive:
        return k;
    case op::transposop: {
        WorkTake<DMatrix> w(e.work_matrices);
        w->copy(out);
        shape(out, w->cols, w->rows);
        for (int i = 1; i <= w->rows; i++)
            for (int j = 1; j <= w->cols; j++)
                out(j, i) = (*w)(i, j);
        return cls_matrix;
    }
    case op::invertop:
        if (out.rows != out.cols) script_error_at(node, "Matrix must be square");
        if (!invert(e, out)) script_error_at(node, "Matrix inverse failed.");
        return cls_matrix;
    default:
        break;
    }
    double* p = out.elem;
    const size_t n = (size_t)out.rows * out.cols;
    try {
        for (size_t i = 0; i < n; i++)
            p[i] = arrays::element_unop(node, p[i]);
    } catch (const RTException& x) {
        if (x.message && std::string_view(x.message) == "Illegal ARRAY Operator")
            script_error_at(node, "Illegal MATRIX Operator");
        throw;
    }
    return cls_matrix;
}

int matrix_binop(Evaluator& e, DMatrix& out, const Tree* node) {
    TRACE_FN_HINT("Matrices::matrix_binop", e.thread);
    const Tree* l = node->c1();
    const Tree* r = node->c2();
    const uint8_t cl = class_of(l), cr = class_of(r);
    if (cl == cls_array) script_error_at(l, "What?");
    if (cl == cls_matrix) {
        const int k = eval_matrix(e, out, l);
        if (cr == cls_matrix) {
            WorkTake<DMatrix> m(e.work_matrices);
            eval_matrix(e, *m, r);
            if (node->op == op::mulmulop) {
                if (m->rows != out.cols) script_error_at(r, "Matrix Dimension Mismatch");
                WorkTake<DMatrix> left(e.work_matrices);
                left->copy(out);
                shape(out, left->rows, m->cols);
                out.product(*left, *m);
                return k;
            }
            if (!m->same_shape(out)) script_error_at(r, "Matrix Dimension Mismatch");
            if (node->op == op::divdivop) {
                if (m->rows != m->cols || m->rows != out.cols)
                    script_error_at(r, "Matrix Dimension Mismatch");
                if (!invert(e, *m)) script_error_at(node, "Matrix inverse failed");
                WorkTake<DMatrix> right(e.work_matrices);
                right->copy(out);
                out.product(*m, *right);
                return k;
            }
            double* a = out.elem;
            const double* b = m->elem;
            const size_t n = (size_t)out.rows * out.cols;
            switch (node->op) {
            case op::addop:
            case op::subop:
            case op::mulop:
            case op::modop:
            case op::powerop:
            case op::atan2op:
            case op::atan2piop:
            case op::minop:
            case op::maxop:
                for (size_t i = 0; i < n; i++)
                    a[i] = arrays::element_binop(node, r, a[i], b[i], false,
                                                 "Illegal MATRIX Operator");
                return k;
            case op::divop: // no test: a zero element stops the run by the division trap
                for (size_t i = 0; i < n; i++)
                    a[i] /= b[i];
                return k;
            default:
                script_error_at(r, "Illegal MATRIX Operator");
            }
        }
        const double c = e.eval(r);
        double* a = out.elem;
        const size_t n = (size_t)out.rows * out.cols;
        switch (node->op) {
        case op::addop:
        case op::subop:
        case op::mulop:
        case op::divop:
        case op::modop:
        case op::powerop:
        case op::minop:
        case op::maxop:
            for (size_t i = 0; i < n; i++)
                a[i] = arrays::element_binop(node, r, a[i], c, false, "Illegal MATRIX Operator");
            return k;
        default:
            script_error_at(r, "Illegal MATRIX Operator");
        }
    }
    if (cl == cls_scalar && cr == cls_matrix) {
        const double b = e.eval(l);
        const int k = eval_matrix(e, out, r);
        double* a = out.elem;
        const size_t n = (size_t)out.rows * out.cols;
        for (size_t i = 0; i < n; i++) {
            switch (node->op) {
            case op::addop:
                a[i] = b + a[i];
                break;
            case op::subop:
                a[i] = b - a[i];
                break;
            case op::mulop:
                a[i] = b * a[i];
                break;
            case op::divop:
                a[i] = b / a[i];
                break;
            default:
                script_error_at(r, "Illegal MATRIX Operator");
            }
        }
        return k;
    }
    return 0;
}

} // namespace Matrices
