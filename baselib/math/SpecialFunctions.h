// Scalar special functions: Bessel functions of integer order, error functions,
// exponential integrals, gamma functions, cube root and direction angles.
// Free functions without state, allocation or locks.
#pragma once

#include <cstdint>

// Bessel functions of the first and second kind.
double bessj0(double x);
double bessj1(double x);
double bessj(int32_t n, double x);
double bessy0(double x);
double bessy1(double x);
double bessy(int32_t n, double x);

// Modified Bessel functions of the first and second kind.
double bessi0(double x);
double bessi1(double x);
double bessi(int32_t n, double x);
double bessk0(double x);
double bessk1(double x);
double bessk(int32_t n, double x);

// The C library declares ::erfc(double) with C linkage, so the system's own
// complementary error function lives in a namespace of its own.
namespace special {
double erfc(double x);
}

// erfc(x)/2 by the shortened formula: the smoothed unit step.
double half_erfc(double x);

// Exponential integrals En(x) and Ei(x).
double Expint(uint16_t n, double x);
double Ei(double x);

// Gamma functions.
double log_gamma(double x);
double gammaf(double x);
double Gammaq1(double a, double x);
double Gammap(double a, double x, double lg);
double Gammaq_cf(double a, double x, double lg);

// Cube root of a >= 0 by Newton's iteration from the guess g (callers pass sqrt(a)).
double cube_root(double a, double g);

// atan2 mapped to [0, 2*pi).
double atan2_2pi(double y, double x);
double segment_angle(double x1, double y1, double x2, double y2);

// 2*pi as 8*atan(1).
extern const double two_pi;
