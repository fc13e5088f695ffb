// One-dimensional spline table.
#include "tables/NurbTable.h"

#include "runtime/TraceStack.h"

void NurbTable::fit(NurbTable& table, const DVector& x, const DVector& values, int degree,
                    int mode) {
    TRACE_FN("NurbTable::fit");
    DMatrix y; // n x 1 view of the values
    // Elements count from 1, so the view starts one past elem; it only lends the vector's memory,
    // and detach() ends the loan on both ways out.
    y.view(values.elem ? const_cast<double*>(values.elem) + 1 : nullptr, values.len, 1, values.len);
    try {
        NurbCurve::fit(table.curve, table.coefficients, x, y, degree, mode);
    } catch (...) {
        y.detach();
        throw;
    }
    y.detach();
}
