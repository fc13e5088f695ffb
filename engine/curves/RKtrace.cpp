// The level-curve tracer.
#include "curves/RKtrace.h"

#include <algorithm>
#include <cmath>

#include "evaluation/Evaluator.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"

namespace {

const char* const singular_text =
    "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)";

// The evaluator of a call: the trace's own during a trace, else one of the calling
// thread's, given back when the call ends.
class EvaluatorUse {
public:
    explicit EvaluatorUse(Evaluator* running)
        : taken(running ? nullptr : Evaluator::get_evaluator(-1)), e(running ? *running : *taken) {}
    ~EvaluatorUse() {
        if (taken) Evaluator::release_evaluator(taken);
    }
    // A copy would release the same evaluator a second time.
    EvaluatorUse(const EvaluatorUse&) = delete;
    EvaluatorUse& operator=(const EvaluatorUse&) = delete;
    Evaluator& operator*() const { return e; }

private:
    // Members are initialised in the order declared, so taken must stay before e, which binds to
    // *taken when no trace is running.
    Evaluator* taken;
    Evaluator& e;
};

} // namespace

RKtrace::RKtrace() : thread((int16_t)thread_number()) {
    resize(3);
}

void RKtrace::setfuntrees(const Tree* f, const Tree* fx, const Tree* fy) {
    F = f;
    Fx = fx;
    Fy = fy;
}

// The third scale belongs to the arc length and is the diagonal of the other two: 3 and 4 give 5.
// The first also sets how near meet_target must come to the target.
void RKtrace::setscale(double a, double b) {
    yscal.resize(3, 3);
    yscal[1] = a;
    yscal[2] = b;
    yscal[3] = std::sqrt(a * a + b * b);
}

double RKtrace::value_at(double px, double py) const {
    EvaluatorUse e(evaluator);
    return (*e).eval_root_p2(F, px, py);
}

// One Newton step along the gradient, not an iteration to convergence. For F = x*x + y*y at level
// 1, the point (1.1, 0) has d = 0.21 and moves to about (1.0045, 0). A point exactly on the level
// returns before the gradient is needed, so a zero gradient is an error only off the curve.
void RKtrace::push(Evaluator& e, double& px, double& py) const {
    double d = e.eval_root_p2(F, px, py) - level;
    if (d == 0) return;
    double fx = e.eval_root_p2(Fx, px, py);
    double fy = e.eval_root_p2(Fy, px, py);
    double g2 = fx * fx + fy * fy;
    if (g2 == 0) script_error(&start_at, "%s", singular_text);
    px -= d * fx / g2;
    py -= d * fy / g2;
}

void RKtrace::push_to_curve(double& px, double& py) const {
    EvaluatorUse e(evaluator);
    push(*e, px, py);
}

// The state is x, y and arc length. The direction is the gradient turned by a right angle, along
// which F does not change, and sigma picks one of the two ways. The integration parameter is not
// the length: the speed equals the size of the gradient. The member evaluator must be set before
// the call.
void RKtrace::derivs(double, const DVector& state, DVector& out) {
    Evaluator& e = *evaluator;
    double fx = e.eval_root_p2(Fx, state[1], state[2]);
    double fy = e.eval_root_p2(Fy, state[1], state[2]);
    out[1] = -sigma * fy;
    out[2] = sigma * fx;
    out[3] = std::hypot(out[1], out[2]);
}

bool RKtrace::setflip(const DPoint3& p) {
    TRACE_FN("RKtrace::setflip");
    EvaluatorUse e(evaluator);
    Evaluator* saved = evaluator;
    // derivs reads the member, so the evaluator is lent to it for one call and the old value put
    // back on both ways out.
    evaluator = &*e;
    sigma = 1;
    DVector state(3), rate(3);
    state[1] = p.x;
    state[2] = p.y;
    try {
        derivs(0, state, rate);
    } catch (...) {
        evaluator = saved;
        throw;
    }
    evaluator = saved;
    double dx = rate[1], dy = rate[2];
    if (dx == 0 && dy == 0) return false;
    // Codes 1, 2, 4 and 8 ask for a start towards +x, -x, +y and -y. On the circle x*x + y*y = 1
    // at (1, 0) the rate is (0, 2), so code 8 flips sigma and code 4 does not. A zero component
    // leaves sigma at 1.
    if ((direction == 1 && dx < 0) || (direction == 2 && dx > 0) || (direction == 4 && dy < 0) ||
        (direction == 8 && dy > 0))
        sigma = -1;
    return true;
}

double RKtrace::integrate0(double t0, const DPoint3& p, double t_end, const DPoint3& q, bool stop) {
    TRACE_FN("RKtrace::integrate0");
    yout.resize(3, 3);
    yout[1] = p.x;
    yout[2] = p.y;
    yout[3] = 0;
    target = {q.x, q.y};
    stop_at_target = stop;
    reached = false;
    arc.resize(1, 64);
    arc[1] = 0;
    points.resize(1, 64);
    points[1] = {p.x, p.y};
    turning.resize(1, 64);
    turning[1] = 0;
    xmin = xmax = p.x;
    ymin = ymax = p.y;
    if (stop) {
        xmin = std::min(xmin, q.x);
        xmax = std::max(xmax, q.x);
        ymin = std::min(ymin, q.y);
        ymax = std::max(ymax, q.y);
    }
    // The trace takes an evaluator of its own, and the member is cleared even on an error, since e
    // releases that evaluator on leaving.
    EvaluatorUse e(nullptr);
    evaluator = &*e;
    double end;
    try {
        end = integrate(t0, t_end, 0.001, 0.0001);
    } catch (...) {
        evaluator = nullptr;
        throw;
    }
    evaluator = nullptr;
    return end;
}

void RKtrace::trace_to(const DPoint3& p, const DPoint3& q) {
    // The limit 1e6 bounds the integration parameter, not the curve's length; a trace that runs
    // out of it without meeting q ends in the error.
    integrate0(0, p, 1e6, q, true);
    if (!reached) not_reached();
}

void RKtrace::not_reached() const {
    const DPoint2& last = points[points.length()];
    script_error(&end_at,
                 "The curve does not reach its end point (%g, %g).\n(%d points traced from (%g, "
                 "%g), the last at (%g, %g))",
                 target.x, target.y, points.length(), points[1].x, points[1].y, last.x, last.y);
}

double RKtrace::halt() {
    if (!stop_at_target) return x2 - x1;
    const double sx = y[1], sy = y[2], ex = yout[1], ey = yout[2];
    const double ds = yout[3] - y[3];
    const double tx = target.x, ty = target.y;
    // A target is considered only within twice the step's arc length of its start; the negated
    // test also turns away a distance that is not a number.
    if (!(std::hypot(tx - sx, ty - sy) < 2 * ds)) return x2 - x1;
    double f;
    // The product is negative when the target's x lies between the step's ends, and the small
    // slack admits a target just at an end. A step from x = 0 to 2 with the target at 0.5 gives f
    // = 0.25. y is tried only when x fails.
    if ((tx - ex) * (tx - sx) < 1e-6 * ds)
        f = ex == sx ? 0 : (tx - sx) / (ex - sx);
    else if ((ty - ey) * (ty - sy) < 1e-6 * ds)
        f = ey == sy ? 0 : (ty - sy) / (ey - sy);
    else
        return x2 - x1;
    double s_end;
    if (!meet_target(std::clamp(f, 0.0, 1.0), f, s_end)) return x2 - x1;
    yout[1] = tx;
    yout[2] = ty;
    yout[3] = s_end;
    reached = true;
    // The result stays below the step, so that the driver ends the trace here.
    return std::min(f * h, std::nextafter(h, 0.0));
}

// On a circular arc the chord leaves the starting tangent by half the arc's turn, hence the factor
// 0.5: the ratio is 1 when the step turns by max_bend.
double RKtrace::step_ratio() {
    const double tx = dydx[1], ty = dydx[2];
    const double cx = yout[1] - y[1], cy = yout[2] - y[2];
    const double bend = std::atan2(std::fabs(tx * cy - ty * cx), tx * cx + ty * cy);
    return bend / (0.5 * max_bend);
}

bool RKtrace::meet_target(double guess, double& fraction, double& s_end) {
    // The step's end lies between the target and the step's start along the chord when
    // the target is on this step; the fraction of the step that meets it is found by
    // regula falsi on the offset along the chord, each trial a shortened step from the
    // step's start.  A target that the shortened step does not meet lies on another
    // part of the curve.
    const double sx = y[1], sy = y[2], ex = yout[1], ey = yout[2];
    const double cx = ex - sx, cy = ey - sy;
    const double chord = std::hypot(cx, cy);
    const double tx = target.x, ty = target.y;
    const double full_h = h;
    const double full_end[3] = {yout[1], yout[2], yout[3]};
    auto offset = [&](double px, double py) { return ((px - tx) * cx + (py - ty) * cy) / chord; };
    double g0 = 0, f0 = offset(sx, sy), g1 = 1, f1 = offset(ex, ey);
    bool met = false;
    double g = guess, px = ex, py = ey, s = full_end[2];
    if (chord > 0 && f0 <= 0 && f1 >= 0) {
        const double close = 1e-13 * chord;
        int stale = 0;
        for (int k = 0; k < 60; ++k) {
            // Each trial overwrites h and yout, which is why both were saved above and are
            // restored after the search.
            h = g * full_h;
            cash_karp_step();
            px = yout[1];
            py = yout[2];
            s = yout[3];
            const double fg = offset(px, py);
            if (std::fabs(fg) <= close || g1 - g0 <= 1e-15) break;
            // Illinois: halve the weight of an end that stays, so the bracket closes.
            if (fg < 0) {
                g0 = g;
                f0 = fg;
                if (stale == -1) f1 *= 0.5;
                stale = -1;
            } else {
                g1 = g;
                f1 = fg;
                if (stale == 1) f0 *= 0.5;
                stale = 1;
            }
            g = g0 - f0 * (g1 - g0) / (f1 - f0);
        }
        // A zero offset along the chord still allows a target far to the side, so the full
        // distance is checked too.
        met = std::hypot(px - tx, py - ty) <= 1e-3 * yscal[1];
    }
    h = full_h;
    yout[1] = full_end[0];
    yout[2] = full_end[1];
    yout[3] = full_end[2];
    if (!met) return false;
    fraction = g;
    s_end = s;
    return true;
}

void RKtrace::normalize(double, DVector& state) {
    push(*evaluator, state[1], state[2]);
    const int k = points.length();
    const DPoint2 next = {state[1], state[2]};
    const double s = state[3];
    double turn = turning[k];
    // The cross product of two successive chords over their arc lengths approximates the sine of
    // the turn: 0.5 adds about 0.524 radians. Absolute values are summed, so opposite bends do not
    // cancel. The first step has no earlier chord, and equal arc lengths would divide by zero.
    if (k >= 2 && s != arc[k] && arc[k] != arc[k - 1]) {
        const DPoint2& b = points[k];
        const DPoint2& a = points[k - 1];
        double c = (next.x - b.x) * (b.y - a.y) - (b.x - a.x) * (next.y - b.y);
        // Chords can outrun the integrated arc lengths by rounding and by the push.
        double ratio = std::clamp(c / ((s - arc[k]) * (arc[k] - arc[k - 1])), -1.0, 1.0);
        turn += std::fabs(std::asin(ratio));
    }
    // points, arc and turning grow together, so one index serves all three; divide_implicit_edge
    // relies on this to find its cuts.
    points.push(next);
    arc.push(s);
    turning.push(turn);
    xmin = std::min(xmin, next.x);
    xmax = std::max(xmax, next.x);
    ymin = std::min(ymin, next.y);
    ymax = std::max(ymax, next.y);
    if (!reached && points.length() >= max_points) not_reached();
}

std::unique_ptr<CurveTrace> RKtrace::clone(bool lists) const {
    auto t = std::make_unique<RKtrace>();
    t->copy(*this, lists);
    return t;
}

void RKtrace::copy(const RKtrace& o, bool lists) {
    copy_trace(o, lists);
    F = o.F;
    Fx = o.Fx;
    Fy = o.Fy;
    yscal.copy(o.yscal);
    // reached describes the traced points, so it is carried over only along with the lists.
    reached = lists && o.reached;
}
