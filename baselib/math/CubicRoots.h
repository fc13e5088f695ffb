// Real roots of a polynomial of degree at most three, kept when they lie in the
// unit parameter interval widened by two margins.
#pragma once

#include "containers/DVector.h"

class CubicRoots {
public:
    DVector roots;             // accepted roots, in the order found
    double lower_margin = 0.0; // accept r > -lower_margin
    double upper_margin = 0.0; // accept r < 1 + upper_margin

    CubicRoots() = default;
    CubicRoots(double lower, double upper) : lower_margin(lower), upper_margin(upper) {}

    // Appends every accepted real root of a x^3 + b x^2 + c x + d = 0; the
    // vector is neither cleared nor sorted.
    void solve(double a, double b, double c, double d);

    // theta / 3 with theta = arccos(r / sqrt(|q^3|)) for q < 0, the quotient
    // limited to [-1, 1].
    static double third_angle(double r, double q);

private:
    void accept(double r);
};
