/*
 * Solves a polynomial by closed formulas, dropping from cubic to quadratic to linear when the
 * leading coefficient is zero or negligible beside the others. Each root goes through accept, the
 * one place that applies the interval and appends to roots.
 */
#include "math/CubicRoots.h"

#include "math/SpecialFunctions.h"
#include "runtime/TraceStack.h"

#include <cmath>

namespace {

// Signed cube root by Newton's iteration from sqrt(|v|).
double signed_cbrt(double v) {
    const double a = std::fabs(v);
    const double r = cube_root(a, std::sqrt(a));
    return v < 0.0 ? -r : r;
}

} // namespace

double CubicRoots::third_angle(double r, double q) {
    // Near a double root the quotient sits at +-1; evaluated with fused or
    // wider arithmetic it may land just outside, where arccos is invalid.
    double ratio = r / std::sqrt(-(q * q * q));
    if (ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;
    return std::acos(ratio) / 3.0;
}

void CubicRoots::accept(double r) {
    // Both bounds are strict: with zero margins, roots at exactly 0 or 1 are dropped.
    if (r > -lower_margin && r < 1.0 + upper_margin) roots.push(r);
}

void CubicRoots::solve(double a, double b, double c, double d) {
    TRACE_FN("CubicRoots::solve");
    // With a = 1e-7 and b = 1 the left side 1e-6 exceeds |a|, so the cubic term is ignored.
    if (a != 0.0 && std::fabs(b) * 1e-6 <= std::fabs(a) && std::fabs(c) * 1e-6 <= std::fabs(a)) {
        const double bb = b / a, cc = c / a, dd = d / a;
        const double t = bb / 3.0;
        // Substituting x = y - t leaves y^3 + 3 q y - 2 r = 0, whose real roots the sign of disc
        // counts.
        const double q = cc / 3.0 - t * t;
        const double r = (bb * cc - 3.0 * dd) / 6.0 - t * t * t;
        const double disc = r * r + q * q * q;
        if (disc > 0.0) {
            const double sd = std::sqrt(disc);
            accept(signed_cbrt(r + sd) + signed_cbrt(r - sd) - t);
        } else if (disc == 0.0) {
            const double s = signed_cbrt(r);
            accept(2.0 * s - t);
            accept(-s - t);
        } else {
            // disc < 0 implies q < 0.
            const double sq = std::sqrt(-q);
            // For x^3 - 6 x^2 + 11 x - 6: t = -2, q = -1/3, r = 0 and th = pi/6, so the candidates
            // are 3, 1, 2 in that order.
            const double th = third_angle(r, q);
            const double ct = std::cos(th), st = std::sin(th);
            const double root3 = std::sqrt(3.0);
            accept(2.0 * sq * ct - t);
            accept(-sq * (ct + root3 * st) - t);
            accept(sq * (root3 * st - ct) - t);
        }
        return;
    }
    if (b != 0.0 && std::fabs(c) * 1e-6 <= std::fabs(b)) {
        const double disc = c * c - 4.0 * b * d;
        if (disc < 0.0) return;
        const double sd = std::sqrt(disc);
        accept((-c - sd) * 0.5 / b);
        accept((sd - c) * 0.5 / b);
        return;
    }
    if (c != 0.0) accept(-d / c);
}
