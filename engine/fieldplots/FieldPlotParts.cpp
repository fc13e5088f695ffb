#include "fieldplots/FieldPlotParts.h"

#include <cstdio>

#include "evaluation/Evaluator.h"
#include "plots/PlotMesh.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace FieldPlotParts {

void evaluation_failed(Evaluator& e, const RTException& x, const char* heading) {
    const Tree* node = e.current;
    if (!node) return;
    e.log_failure(heading, x.message, e.thread);
    script_error_from(node, x);
}

DPoint2 vector_value(Evaluator& e, const Tree* t) {
    if (!t || t->op == op::nullvector) return {0, 0};
    if (t->value_class == (uint8_t)ValueClass::Complex) {
        double re = 0, im = 0;
        e.eval_complex_context(t, re, im);
        return {re, im};
    }
    DPoint3 v;
    e.eval_vec_root(t, v);
    return {v.x, v.y};
}

DPoint2 interpolate(const PlotMesh& m, int c, const DPoint3& p, const DPoint2Vector& vectors) {
    if (c < 1 || c > m.ncells) return {0, 0};
    const int a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
    const DPoint3 &A = m.pos[a], &B = m.pos[b], &D = m.pos[d];
    const double det = (B.x - A.x) * (D.y - A.y) - (D.x - A.x) * (B.y - A.y);
    if (det == 0) return vectors[a];
    const double l2 = ((p.x - A.x) * (D.y - A.y) - (D.x - A.x) * (p.y - A.y)) / det;
    const double l3 = ((B.x - A.x) * (p.y - A.y) - (p.x - A.x) * (B.y - A.y)) / det;
    const double l1 = 1 - l2 - l3;
    const DPoint2 &va = vectors[a], &vb = vectors[b], &vd = vectors[d];
    return {l1 * va.x + l2 * vb.x + l3 * vd.x, l1 * va.y + l2 * vb.y + l3 * vd.y};
}

} // namespace FieldPlotParts
