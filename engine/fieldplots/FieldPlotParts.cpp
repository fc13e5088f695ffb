/*
 * Turns expressions and node values into the vectors that field plots draw, and picks the levels
 * of height fields. Vectors come either from an evaluation at the evaluator's current point or
 * from the three corners of a linear cell. Choosing levels also changes the plot: given levels
 * replace the range and mark it fixed. The side-legend list stays selected afterwards, so a caller
 * must select its drawing list again before it draws.
 */
#include "fieldplots/FieldPlotParts.h"

#include <cstdio>

#include "canvas/Drawing.h"
#include "evaluation/Evaluator.h"
#include "plotrecords/Plot.h"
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
    // The log entry has to come first, because script_error_from leaves by raising the error.
    e.log_failure(heading, x.message, e.thread);
    script_error_from(node, x);
}

DPoint2 vector_value(Evaluator& e, const Tree* t, DPoint3* full) {
    // Cleared before the early returns, so the null vector and complex values leave zeros in full.
    if (full) *full = {0, 0, 0};
    if (!t || t->op == op::nullvector) return {0, 0};
    if (t->value_class == (uint8_t)ValueClass::Complex) {
        double re = 0, im = 0;
        e.eval_complex_context(t, re, im);
        return {re, im};
    }
    DPoint3 v;
    e.eval_vec_root(t, v);
    if (full) *full = v;
    return {v.x, v.y};
}

DPoint2 interpolate(const PlotMesh& m, int c, const DPoint3& p, const DPoint2Vector& vectors) {
    // Cells count from 1, so a cell number of 0 gives the zero vector.
    if (c < 1 || c > m.ncells) return {0, 0};
    const int a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
    const DPoint3 &A = m.pos[a], &B = m.pos[b], &D = m.pos[d];
    // det is twice the signed area; its sign cancels in the weights, so either winding works. For
    // A (0,0), B (2,0), D (0,2) and p (0.5,1), det is 4 and the weights are l2 = 0.25, l3 = 0.5,
    // l1 = 0.25. A cell without area returns its first corner's vector. Points outside the cell
    // are extrapolated, not clamped.
    const double det = (B.x - A.x) * (D.y - A.y) - (D.x - A.x) * (B.y - A.y);
    if (det == 0) return vectors[a];
    const double l2 = ((p.x - A.x) * (D.y - A.y) - (D.x - A.x) * (p.y - A.y)) / det;
    const double l3 = ((B.x - A.x) * (p.y - A.y) - (p.x - A.x) * (B.y - A.y)) / det;
    const double l1 = 1 - l2 - l3;
    const DPoint2 &va = vectors[a], &vb = vectors[b], &vd = vectors[d];
    return {l1 * va.x + l2 * vb.x + l3 * vd.x, l1 * va.y + l2 * vb.y + l3 * vd.y};
}

void surface_levels(Plot& p, PlotRange& r, const DVector& given, int level_count, int n,
                    DVector& levels) {
    Drawing& d = p.drawing;
    d.select_list(2);
    const bool log_z = (p.log_bits & 4) != 0;
    if (level_count <= 0) {
        levels.copy(given);
        // Levels 2, 5, 9 set the range to 2 to 9, which needs them in ascending order; an empty
        // list leaves the range as it was.
        if (levels.length() >= 1) {
            r.low = levels[1];
            r.high = levels[levels.length()];
        }
        p.fixed_range = 1;
        if (!p.mesh) d.level_legend(levels, true, log_z, true, r.low, r.high, &p.titles, 0);
    } else if (p.mesh) {
        // The legend is drawn while the list is still empty, so it shows no levels; the two levels
        // are made afterwards for the caller.
        levels.resize(0, 0);
        d.level_legend(levels, true, true, false, r.low, r.high, &p.titles, 0);
        Drawing::linear_levels(r.low, r.high, 2, levels, false, p.fixed_range != 0);
    } else {
        if (log_z)
            Drawing::log_levels(r.low, r.high, n, levels, true);
        else
            Drawing::linear_levels(r.low, r.high, n, levels, true, p.fixed_range != 0);
        d.level_legend(levels, true, log_z, true, r.low, r.high, &p.titles, 0);
    }
}

} // namespace FieldPlotParts
