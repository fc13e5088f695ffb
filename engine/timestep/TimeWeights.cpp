/*
 * Computes coefficient sets for a variable-step multistep scheme from the level times alone;
 * solution values never enter. The functions share no state and need no call order. Each fills the
 * caller's arrays, with slot 0 for the new time and slots 1 to 3 for c, b and a.
 */
#include "timestep/TimeWeights.h"

#include "runtime/RTException.h"

namespace TimeWeights {

bool derivative(int order, double a, double b, double c, double d, double w[4]) {
    const double h = d - c;
    switch (order) {
    case 1:
        if (h == 0) return false;
        w[0] = 1 / h, w[1] = -1 / h, w[2] = w[3] = 0;
        return true;
    case 2: {
        const double db = d - b, cb = c - b;
        // The product is zero as soon as one divisor is, so a single test runs before w is
        // written.
        if (h * cb * db == 0) return false;
        w[0] = (db + h) / (db * h);
        w[1] = -db / (h * cb);
        w[2] = h / (cb * db);
        w[3] = 0;
        return true;
    }
    case 3: {
        const double da = d - a, db = d - b, ca = c - a, cb = c - b, ba = b - a;
        if (h * cb * db * ba * ca * da == 0) return false;
        // Equal steps of 1 give 11/6, -3, 3/2 and -1/3; the sum is 0, so a constant has no slope.
        w[0] = (da * db + da * h + db * h) / (da * db * h);
        w[1] = -da * db / (ca * cb * h);
        w[2] = da * h / (cb * ba * db);
        w[3] = -db * h / (ba * ca * da);
        return true;
    }
    default:
        raise_trap("Illegal Order in time_weights");
    }
}

void error(double a, double b, double c, double d, double w[4]) {
    const double h = d - c;
    w[3] = -h * h / ((b - a) * (c - a));
    w[2] = h * h * (d - a) / ((c - b) * (b - a) * (d - b));
    w[1] = -h * (d - a) / ((c - b) * (c - a));
    w[0] = h / (d - b);
}

void extrapolation(int order, double a, double b, double c, double t, double v[4], double s[4]) {
    for (int k = 0; k < 4; k++)
        v[k] = s[k] = 0;
    if (order <= 0) {
        v[1] = 1;
        return;
    }
    if (order == 1) {
        const double cb = c - b;
        v[1] = (t - b) / cb, v[2] = (c - t) / cb;
        s[1] = 1 / cb, s[2] = -1 / cb;
        return;
    }
    // Lagrange basis of the nodes c, b, a at t and its derivative.
    const double lc = (c - b) * (c - a), lb = (b - c) * (b - a), la = (a - c) * (a - b);
    // With a, b, c, t = 0, 1, 2, 3 the values are v = 3, -3, 1.
    v[1] = (t - b) * (t - a) / lc, s[1] = ((t - b) + (t - a)) / lc;
    v[2] = (t - c) * (t - a) / lb, s[2] = ((t - c) + (t - a)) / lb;
    v[3] = (t - c) * (t - b) / la, s[3] = ((t - c) + (t - b)) / la;
}

} // namespace TimeWeights
