// Adaptive Runge-Kutta integration of y' = f(x, y) with the embedded fifth-order
// step of Cash and Karp.  A derived class supplies the derivatives, and may stop
// the integration early (halt) and correct each accepted state (normalize).
#pragma once

#include "containers/DVector.h"

class RungeKutta {
public:
    RungeKutta() = default;
    virtual ~RungeKutta();
    RungeKutta(const RungeKutta&) = delete;
    RungeKutta& operator=(const RungeKutta&) = delete;

    int n = 0;                                 // number of unknowns
    double x1 = 0, x = 0, x_next = 0, x2 = 0;  // start, step start, step end, end
    double h = 0, h_next = 0;                  // current and proposed step
    double halt_distance = 0;                  // what halt() last returned
    double eps = 0;                            // error tolerance
    DVector y, yout, yerr, yscal, dydx, ytemp; // states, error estimate and scales
    DVector ak2, ak3, ak4, ak5, ak6;           // stage derivatives

    // Gives every vector n entries.
    void resize(int n);

    // dydx = f(t, y).
    virtual void derivs(double t, const DVector& y, DVector& dydx) = 0;
    // How far past the step's start the integration may go; the base never shortens
    // a step.
    virtual double halt();
    // Corrects the accepted state yout at x; the base leaves it.
    virtual void normalize(double x, DVector& yout);
    // A further error ratio of the trial step from y to yout, beside the tolerance's
    // (above 1 rejects the step); the base adds none.
    virtual double step_ratio();

    // One step of size h from (x, y) with derivative dydx: yout and yerr.
    void cash_karp_step();
    // Integrates from x1 to x2 from the state in yout, first step h1, tolerance eps
    // relative to yscal; returns the end reached (halt() can lower x2).
    double integrate(double x1, double x2, double h1, double eps);
};
