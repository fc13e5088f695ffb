/*
 * Finds the cell holding a point, sets the evaluator there and evaluates a plot's expressions;
 * place must come before evaluate, which uses the evaluator's current point.
 */
#include "exports/PointValues.h"

#include <cstdlib>

#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "runtime/TraceStack.h"

namespace PointValues {

int locate(CompMesh& m, Evaluator& e, const DPoint3& p, double tol, bool fallback) {
    m.finder.build_finder(m, "text export");
    e.restore_point();
    return m.finder.find_cell(e.cx.point, p, tol, fallback, 0);
}

// The sign of c is ignored here and in evaluate.
void place(CompMesh& m, Evaluator& e, int c, const DPoint3& p) {
    m.load_cell(e.cx, std::abs(c));
    e.load_slices();
    e.restore_point();
    e.cx.point.set_global(p);
}

// Prefers the regional entry for the region, then that of region 1, then the plain expression,
// which also serves when k exceeds the regional rows.
const Tree* expression(const Plot& plot, int k, int region) {
    if (k <= plot.regional.length()) {
        const TreeVector& row = plot.regional.row(k);
        if (const Tree* t = row.get(region)) return t;
        if (const Tree* t = row.get(1)) return t;
    }
    return plot.expressions.get(k);
}

void evaluate(const Plot& plot, CompMesh& m, Evaluator& e, int c, DVector& values) {
    const int n = plot.expressions.length();
    values.resize(n, n);
    const int region = m.cellreg[std::abs(c)];
    for (int k = 1; k <= n; k++)
        values[k] = e.eval_root(expression(plot, k, region));
}

} // namespace PointValues
