// B-spline curve of one axis, degree 1 to 3: knots, basis functions and their
// derivatives, the interval search with range recording, and the natural cubic
// interpolating fit.
//
// Curves are evaluated by several workers at once: the search hint and the
// range fields are relaxed atomics, and every search can hand its own range
// flag back to the caller (the member flag is whichever search wrote last).
#pragma once

#include <atomic>
#include <cstdint>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"

class NurbCurve {
public:
    uint8_t end_mode = 0; // 0: clamped end knots; else the other end's spacing continued
    uint8_t degree = 0;   // p
    int32_t point_count = 0;
    int32_t intervals = 0; // N = point count - p
    std::atomic<int32_t> hint{0};
    std::atomic<int32_t> range_flag{0}; // the last search met a point beyond the range
    std::atomic<double> outside{0};     // that point
    DVector knots;                      // t(i), i = 1 - p .. N + 1 + p, at position i + p
    DVector r1;                         // 1 / (t(i+1) - t(i)), i = 0 .. N + 1, at i + p
    DVector r2;                         // 1 / (t(i+1) - t(i-1)), i = 0 .. N + 2 (p > 1)
    DVector r3;                         // 1 / (t(i+2) - t(i-1)), i = -1 .. N + 2 (p = 3)
    uint8_t offsets[4] = {};            // storage offset of each vector: p

    NurbCurve();
    NurbCurve(const NurbCurve&) = delete;
    NurbCurve& operator=(const NurbCurve&) = delete;

    double t(int i) const { return knots.elem[i + degree]; }

    void resize(int count, int p);
    void set_end_knots(int mode);
    void reciprocals();
    // Knots 1..n at the coordinates (point count n + p - 1, so N = n - 1).
    void set_knots(const DVector& x, int p, int mode);
    // Point count n = x's length; knots 1..N + 1 copied from x.
    void set_knots(const DVector& x, int p, int mode, bool keep_count);

    // Interval 1..N of c; clamps c to the knot range.  own (optional) gets this
    // search's range flag.
    int find_interval(double& c, int* own = nullptr);
    // B0..Bp on interval k at c, and their first and second derivatives.
    void basis(double c, int k, double* b) const;
    void basis_d1(double c, int k, double* b) const;
    void basis_d2(double c, int k, double* b) const;
    int basis_at(double& c, double* b, int* own = nullptr);
    // T[i][r]: the r-th derivative of Bi, i = 0..p, r = 0..d (d at most 3).
    void basis_table(double c, int k, int d, double t[4][4]) const;

    // result(j) = value (order 0) or derivative (1, 2) of column j of C at c.
    void evaluate(DVector& result, double c, const DMatrix& C, int order, int* own = nullptr);
    // Natural cubic interpolant of each column of y at the coordinates x; the
    // coefficients go to C ((n + 2) x m).  A fit that fails is raised.
    static void fit(NurbCurve& curve, DMatrix& C, const DVector& x, const DMatrix& y, int degree,
                    int mode);

private:
    void all_orders(double c, int k, double t[4][4]) const;
};

// Raises the message with its values when x is not strictly increasing or
// shorter than two points.
void check_spline_axis(const DVector& x, const char* where);
