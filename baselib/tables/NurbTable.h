// One-dimensional spline table: a natural cubic interpolating spline.
#pragma once

#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "tables/NurbCurve.h"

class NurbTable {
public:
    NurbCurve curve;
    DMatrix coefficients; // one row per coefficient, one column per function

    NurbTable() { coefficients.name = "nurbcoef"; }

    // Cubic fit of the values at the coordinates (degree 3).
    static void fit(NurbTable& table, const DVector& x, const DVector& values, int degree,
                    int mode);
    // Value (order 0) or derivative (1, 2) of every function at x.
    void evaluate(DVector& result, double x, int order, int* own = nullptr) {
        curve.evaluate(result, x, coefficients, order, own);
    }
};
