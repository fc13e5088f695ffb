// Kernels of basis-array mode: a basis array is a DVector of length 1 (a
// scalar that applies to every basis function), of the cell's basis count (one
// entry per basis function) or 0 (zeros of the other operand's length).  The
// evaluator's basis-array walk calls these for the arithmetic, the blends, the
// smooth steps, the vector measures and the accumulation of integrals.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "evaluation/Quadrature.h"

// Where a kernel reports: detail lines go to log (none when null); raise gets
// the message and must not return.
struct BasisArrayReport {
    FILE* log = nullptr;
    std::function<void(const char* message)> raise;
    // Called before a size-mismatch raise to list the node ("SIZE MISMATCH").
    std::function<void()> list_node;

    [[noreturn]] void fail(const char* message) const;
};

namespace basis_array {

// a = a op b for addop, subop, mulop and divop (operator codes of the tree),
// with the scalar, spread and entry-wise rules; false (a unchanged) for any
// other operator.  Division: a zero numerator gives 0, a divisor below
// |numerator|*1e-300 raises "DIVIDE BY ZERO" (logged with its operands when
// a scalar takes part); arrays of different non-zero lengths raise "Vector Size
// Mismatch.".
bool arith(DVector& a, int op, const DVector& b, const BasisArrayReport& report);

// THEN and ELSE arrays differ: in length, or in an entry by more than
// 0.001 (|t| + |u|).
bool differs(const DVector& t, const DVector& u);
// The warning text of a differing conditional.
std::string discontinuity_message(const DVector& t, const DVector& u);

// SWAGE / RAMP blend of A (in a) and B by s: A for s <= -0.5, B for s >= 0.5,
// else (s + 0.5) B[min(i, |B|)] + (0.5 - s) A_i with A's length.
void blend(DVector& a, const DVector& b, double s);

// Fuzzy step of every entry (index 0 the clamp, else atan(K v)/K), and its
// derivative with inner derivatives d; a shorter d is read at its last entry
// (a scalar d applies to every entry).
void fuzzy_step(DVector& v, int index, double k);
void fuzzy_step_derivative(DVector& out, const DVector& b, const DVector& d, int index, double k);
// Smooth floor (ceiling when ceiling is set) of every entry against bound and
// width c; derivative form: the factor of delta_i times d_i.
void smooth_bound(DVector& a, double bound, double c, bool ceiling);
void smooth_bound_derivative(DVector& out, const DVector& delta, double c, const DVector& d,
                             bool ceiling);

// Spreads the scalar components among comps[0..n-1] to the longest length;
// two different non-scalar lengths raise "Vector Size Mismatch.".  Returns the
// common length.
int spread(DVector* const* comps, int n, const BasisArrayReport& report);
// Per entry of the (spread) components: kind 0 the length, 1 the squared
// length, 2 the normal component v.n, 3 the tangential part (2-D: y n_x -
// x n_y; 3-D: |v - n (v.n)|).
void vector_measure(DVector& out, const DVector* const* comps, int n, int kind,
                    const DPoint3& normal);

// out += w v for a per-function v of out's length, out_i += w s for a scalar
// v = [s]; any other length raises "MATRIX MISMATCH".
void accumulate(DVector& out, const DVector& v, double w, const BasisArrayReport& report);

// Integral of a basis-array integrand over the volume points placed in q:
// out gets count entries, zeroed, plus w * integrand(point, value) per point.
// integrand(CellPoint&, DVector& value) fills value.
template <class F>
void volume_integral(DVector& out, int count, QuadraturePoints& q, DVector& value, F&& integrand,
                     const BasisArrayReport& report);
// The same over the side points of q: factor(side) is 0 for a side that does
// not take part, 1, or 0.5 for a shared boundary; tag chooses the weight (0
// plain, 1..3 the x, y, z oriented weight, any other none).
template <class F, class S>
void side_integral(DVector& out, int count, QuadraturePoints& q, int tag, DVector& value,
                   S&& factor, F&& integrand, const BasisArrayReport& report);

} // namespace basis_array

template <class F>
void basis_array::volume_integral(DVector& out, int count, QuadraturePoints& q, DVector& value,
                                  F&& integrand, const BasisArrayReport& report) {
    out.resize(count, count);
    for (int i = 1; i <= count; i++)
        out.data()[i] = 0;
    for (int k = 1; k <= q.volume_count; k++) {
        CellPoint& p = q.volume[k];
        q.current = &p;
        q.current_index = k;
        integrand(p, value);
        accumulate(out, value, p.weight, report);
    }
    q.current = &q.context->point;
    q.current_index = 0;
}

template <class F, class S>
void basis_array::side_integral(DVector& out, int count, QuadraturePoints& q, int tag,
                                DVector& value, S&& factor, F&& integrand,
                                const BasisArrayReport& report) {
    out.resize(count, count);
    for (int i = 1; i <= count; i++)
        out.data()[i] = 0;
    const int d = q.context->dimension;
    for (int s = 1; s <= d + 1; s++) {
        const double f = factor(s);
        if (f == 0) continue;
        for (int k = 1; k <= q.side_count; k++) {
            CellPoint& p = q.sides[s][k];
            q.current = &p;
            q.current_index = k;
            const double w = tag == 0 ? p.weight : tag >= 1 && tag <= 3 ? p.weighted[tag - 1] : 0;
            integrand(p, value);
            accumulate(out, value, f * w, report);
        }
    }
    q.current = &q.context->point;
    q.current_index = 0;
}
