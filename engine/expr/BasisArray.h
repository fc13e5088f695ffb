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
int spread(DVector* comps, int n, const BasisArrayReport& report);
// Per entry of the (spread) components: kind 0 the length, 1 the squared
// length, 2 the normal component v.n, 3 the tangential part (2-D: y n_x -
// x n_y; 3-D: |v - n (v.n)|).
void vector_measure(DVector& out, const DVector* comps, int n, int kind, const DPoint3& normal);

// out += w v for a per-function v of out's length, out_i += w s for a scalar
// v = [s]; any other length raises "MATRIX MISMATCH".
void accumulate(DVector& out, const DVector& v, double w, const BasisArrayReport& report);

} // namespace basis_array
