// The Cash-Karp Runge-Kutta step and the adaptive driver around it.
#include "curves/RungeKutta.h"

#include <algorithm>
#include <cmath>

#include "runtime/TraceStack.h"

namespace {

// The published coefficients of the embedded 5(4) pair of Cash and Karp.
constexpr double a2 = 0.2, a3 = 0.3, a4 = 0.6, a5 = 1.0, a6 = 0.875;
// Each row sums to its a, the fraction of the step at which that stage is evaluated: 3/40 + 9/40 =
// 0.3 = a3.
constexpr double b21 = 0.2;
constexpr double b31 = 3.0 / 40.0, b32 = 9.0 / 40.0;
constexpr double b41 = 0.3, b42 = -0.9, b43 = 1.2;
constexpr double b51 = -11.0 / 54.0, b52 = 2.5, b53 = -70.0 / 27.0, b54 = 35.0 / 27.0;
constexpr double b61 = 1631.0 / 55296.0, b62 = 175.0 / 512.0, b63 = 575.0 / 13824.0,
                 b64 = 44275.0 / 110592.0, b65 = 253.0 / 4096.0;
constexpr double c1 = 37.0 / 378.0, c3 = 250.0 / 621.0, c4 = 125.0 / 594.0, c6 = 512.0 / 1771.0;
// Fifth-order weights minus the fourth-order ones, so they sum to zero and a constant derivative
// shows no error.
constexpr double dc1 = c1 - 2825.0 / 27648.0, dc3 = c3 - 18575.0 / 48384.0,
                 dc4 = c4 - 13525.0 / 55296.0, dc5 = -277.0 / 14336.0, dc6 = c6 - 0.25;

} // namespace

RungeKutta::~RungeKutta() = default;

void RungeKutta::resize(int count) {
    n = count;
    for (DVector* v : {&y, &yout, &yerr, &yscal, &dydx, &ytemp, &ak2, &ak3, &ak4, &ak5, &ak6})
        v->resize(count, count);
}

double RungeKutta::halt() {
    // The whole interval is at least as long as a step trimmed to x2, so with this version
    // integrate() does not see d < h.
    return x2 - x1;
}

void RungeKutta::normalize(double, DVector&) {}

double RungeKutta::step_ratio() {
    return 0;
}

void RungeKutta::cash_karp_step() {
    const double* p = y.data();
    const double* k1 = dydx.data();
    double* t = ytemp.data();
    for (int i = 1; i <= n; ++i)
        t[i] = p[i] + b21 * h * k1[i];
    // The stages share ytemp, so each derivs() call must come before the next loop overwrites it.
    derivs(x + a2 * h, ytemp, ak2);
    const double* k2 = ak2.data();
    for (int i = 1; i <= n; ++i)
        t[i] = p[i] + h * (b31 * k1[i] + b32 * k2[i]);
    derivs(x + a3 * h, ytemp, ak3);
    const double* k3 = ak3.data();
    for (int i = 1; i <= n; ++i)
        t[i] = p[i] + h * (b41 * k1[i] + b42 * k2[i] + b43 * k3[i]);
    derivs(x + a4 * h, ytemp, ak4);
    const double* k4 = ak4.data();
    for (int i = 1; i <= n; ++i)
        t[i] = p[i] + h * (b51 * k1[i] + b52 * k2[i] + b53 * k3[i] + b54 * k4[i]);
    derivs(x + a5 * h, ytemp, ak5);
    const double* k5 = ak5.data();
    for (int i = 1; i <= n; ++i)
        t[i] = p[i] + h * (b61 * k1[i] + b62 * k2[i] + b63 * k3[i] + b64 * k4[i] + b65 * k5[i]);
    derivs(x + a6 * h, ytemp, ak6);
    const double* k6 = ak6.data();
    double* out = yout.data();
    double* err = yerr.data();
    for (int i = 1; i <= n; ++i) {
        out[i] = p[i] + h * (c1 * k1[i] + c3 * k3[i] + c4 * k4[i] + c6 * k6[i]);
        err[i] = h * (dc1 * k1[i] + dc3 * k3[i] + dc4 * k4[i] + dc5 * k5[i] + dc6 * k6[i]);
    }
}

double RungeKutta::integrate(double from, double to, double h1, double tolerance) {
    TRACE_FN("RungeKutta::integrate");
    eps = tolerance;
    x1 = from;
    x2 = to;
    x = x_next = from;
    h = h_next = h1;
    if (from >= to) return x2;
    // Below this error ratio the step grows fivefold, the most the formula allows.
    static const double grow_limit = std::pow(5 / 0.9, -5);
    do {
        x = x_next;
        // yout carries the state from step to step, which is why the caller puts the starting
        // state there.
        y.copy(yout);
        h = std::min(h_next, x2 - x);
        // Taken once per step: a rejected trial changes h but neither x nor y.
        derivs(x, y, dydx);
        double errmax;
        for (;;) {
            cash_karp_step();
            errmax = 0;
            for (int i = 1; i <= n; ++i)
                errmax = std::max(errmax, std::fabs(yerr[i] / yscal[i]));
            errmax = std::max(errmax / eps, step_ratio());
            if (errmax <= 1) break;
            // An error ratio of 16 gives 0.9 * 16^-0.25 = 0.45 of the step; no single retry cuts
            // below a tenth.
            double shrunk = 0.9 * h * std::pow(errmax, -0.25);
            h = h >= 0 ? std::max(shrunk, 0.1 * h) : std::min(shrunk, 0.1 * h);
        }
        double d = halt();
        halt_distance = d;
        // With x = 2, h = 0.5 and d = 0.2, x2 becomes 2.2 while x_next is 2.5, which ends the
        // loop. The loop itself leaves yout at the full step.
        if (d < h) {
            x2 = x + d;
            h_next = h;
        } else {
            // An error ratio of 0.00032 grows the step 4.5 times; the limit also keeps a zero
            // error out of the negative power.
            h_next = errmax > grow_limit ? 0.9 * h * std::pow(errmax, -0.2) : 5 * h;
        }
        x_next = x + h;
        // Comes after the error test and halt(), which therefore work on the uncorrected state;
        // the next step starts from the corrected one.
        normalize(x_next, yout);
    } while (x_next < x2);
    return x2;
}
