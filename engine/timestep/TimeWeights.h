// The backward-difference formulas on unequal steps: the weights of the time
// derivative at the new level, the weights of the local error estimate, and
// the extrapolation of the older levels to the new time.
#pragma once

namespace TimeWeights {

// The derivative at d of the Lagrange polynomial of order k (1 to 3) through
// the times a < b < c < d (only the last k + 1 are used): w[0] for d, w[1]
// for c, w[2] for b, w[3] for a.  Returns false and leaves w as it was when
// the times coincide; another order is the internal error "Illegal Order in
// time_weights".
bool derivative(int order, double a, double b, double c, double d, double w[4]);
// The error weights: w[0] u(d) + w[1] u(c) + w[2] u(b) + w[3] u(a) is
// (d - c)/(d - b) times the distance of u(d) from the parabola through the
// three older levels; half the third difference on equal steps.
void error(double a, double b, double c, double d, double w[4]);
// The coefficients of the older values at t of the Lagrange polynomial of
// order k (0 to 2) through c, then b, then a, with those of its derivative:
// value = v[1] u(c) + v[2] u(b) + v[3] u(a), slope = s[1] u(c) + ...
void extrapolation(int order, double a, double b, double c, double t, double v[4], double s[4]);

} // namespace TimeWeights
