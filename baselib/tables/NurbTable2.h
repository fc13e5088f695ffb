// Two-dimensional spline table: a tensor-product B-spline, bilinear (degree 1)
// or cubic, fitted through the data.  The cubic fit's collocation system
// (build_system) is solved through its tensor structure, as two sets of
// one-dimensional natural-spline fits.
#pragma once

#include <atomic>
#include <cstdint>

#include "linalg/DMatrixV.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "tables/NurbCurve.h"
#include "sparse/SparseMatrix.h"

class NurbTable2 {
public:
    NurbCurve curve_x, curve_y;
    std::atomic<int32_t> range_flags{0}; // 1: x beyond its range, 2: y
    std::atomic<double> outside_x{0}, outside_y{0};
    double outside_z = 0;
    DTensor3 coefficients;  // (x rows) x (y rows) x functions
    SparseMatrix workspace; // build_system's collocation system; the fit leaves it empty

    NurbTable2();
    NurbTable2(const NurbTable2&) = delete;
    NurbTable2& operator=(const NurbTable2&) = delete;

    // data: row j holds f(x(i), y(j)) for i = 1..nx.  Degree 1 or 3.
    static void build(NurbTable2& table, const DVector& x, const DVector& y, const DVector2& data,
                      int degree, int mode);
    static void fit(NurbTable2& table, const DVector& x, const DVector& y, const DVector2& data,
                    int degree, int mode);
    static void build_system(NurbTable2& table, const DVector& x, const DVector& y, int degree,
                             int mode);

    // Values of all functions at (x, y); own (optional) gets this evaluation's flags.
    void evaluate(DVector& result, double x, double y, const DTensor3& c, int* own = nullptr);
    // result(dx, dy, j) (blocks dx + 1, rows dy + 1) for dx, dy = 0..d, d cut to the degrees.
    void derivatives(DTensor3& result, double x, double y, const DTensor3& c, int d,
                     int* own = nullptr);

private:
    int locate(double& x, double& y, int& kx, int& ky, const DTensor3& c);
};
