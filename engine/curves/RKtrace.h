// The level-curve tracer of implicit-curve edges: integrates (x, y, s) along
// F(x, y) = level over a parameter t, with dx/dt = -sigma dF/dy, dy/dt = sigma dF/dx
// and ds/dt their length, pushing every accepted point back onto the curve by one
// Newton step and stopping where the step passes the target point.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/DPoint.h"
#include "curves/RungeKutta.h"
#include "shapes/ImplicitCurve.h"

class Evaluator;
class Tree;

class RKtrace : public RungeKutta, public CurveTrace {
public:
    // A trace that has not met its target after this many points does not reach it.
    static constexpr int max_points = 50000;

    RKtrace();

    int16_t thread = 0;
    const Tree* F = nullptr; // not owned: the curve's CurveFunctions hold them
    const Tree* Fx = nullptr;
    const Tree* Fy = nullptr;
    bool reached = false; // the last trace ended at its target

    void setfuntrees(const Tree* f, const Tree* fx, const Tree* fy);
    // Error scales (a, b, sqrt(a^2 + b^2)) for x, y and s.
    void setscale(double a, double b);
    // Chooses sigma for the direction code at p; false when the gradient vanishes there.
    bool setflip(const DPoint3& p);

    // The value of F at (x, y), with the calling thread's evaluator.
    double value_at(double x, double y) const;
    void push_to_curve(double& x, double& y) const override;
    // Resets the trace to p and integrates from t0 to t_end toward q (stopping there
    // when stop is set); returns the end of the integration.
    double integrate0(double t0, const DPoint3& p, double t_end, const DPoint3& q, bool stop);
    // The edge makers' trace: from p to q, stopping there; the script error at the end
    // joint when the curve does not reach q.
    void trace_to(const DPoint3& p, const DPoint3& q);

    void derivs(double t, const DVector& y, DVector& dydx) override;
    double halt() override;
    // The bend of the step (the angle between the tangent at its start and its chord,
    // half the turn on a circle) against half of max_bend.
    double step_ratio() override;
    // The most a step turns, so the polyline follows the curve where it bends.
    static constexpr double max_bend = 0.1;
    void normalize(double x, DVector& yout) override;

    std::unique_ptr<CurveTrace> clone(bool lists) const override;
    // The settings (direction, level, sigma, target, trees, box, scales, error
    // positions), and with lists the traced lists.
    void copy(const RKtrace& other, bool lists);

private:
    // The evaluator of the trace in progress; outside a trace each call takes the
    // calling thread's own.
    Evaluator* evaluator = nullptr;
    void push(Evaluator& e, double& x, double& y) const;
    // Whether the accepted step meets the target, starting from a guess of the step
    // fraction; then the fraction and the arc length there.
    bool meet_target(double guess, double& fraction, double& s_end);
    [[noreturn]] void not_reached() const;
};
