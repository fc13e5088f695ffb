/*
 * Turns error estimates into step sizes by plain arithmetic, with no access to the problem or its
 * solutions. In a cycle, plan picks the step, factor scales it by the estimated error, judge
 * accepts or retries it, and next_step picks the size to carry on with; halt and pinned end a run
 * whose steps have become too small. State between calls lives with the caller, in dt_smooth, cut,
 * dt_next, critical and count.
 */
#include "timestep/StepControl.h"

#include <algorithm>
#include <cmath>

namespace StepControl {

double factor(const Settings& s, double E) {
    if (!std::isfinite(E)) return 0;
    if (E <= 0) return 1.1 * s.growdt;
    // With TERRLIM 0.002 and E 0.032, q is 1/16: TPOWER 4 gives the factor 0.5, TPOWER 2 gives
    // 0.25.
    const double q = s.terrlim / E;
    if (s.tpower == 2) return std::sqrt(q);
    if (s.tpower == 3) return std::cbrt(q);
    if (s.tpower == 4) return std::sqrt(std::sqrt(q));
    return std::exp(std::log(q) / s.tpower);
}

Verdict judge(const Settings& s, double x, double dt, double g, double E, double& dt_smooth,
              bool& cut) {
    Verdict v;
    if (s.fixdt) {
        v.dt = dt;
        return v;
    }
    // The negated comparison also catches a NaN. For dt = 1, g = 0.5 retries with 0.5 and g = 0.05
    // with 0.1.
    if (!std::isfinite(E) || !std::isfinite(g) || !(g >= 0.7 * dt)) {
        v.retry = true;
        v.dt = std::isfinite(g) ? std::max(g, 0.1 * dt) : 0.1 * dt;
        cut = true;
        return v;
    }
    double r = dt;
    if (!cut) {
        // With weight 0.2, dt_smooth 1 and g = 2 the result is 1.2; for x = 1 that exceeds GROWDT,
        // so the next step is min(1.2, 1.25) = 1.2.
        const double smooth = (1 - s.activedt) * dt_smooth + s.activedt * g;
        dt_smooth = smooth;
        if (smooth < s.cutdt * x)
            r = smooth;
        else if (smooth < x)
            r = x;
        else if (smooth <= s.growdt * x)
            r = x;
        else
            r = std::min(smooth, 1.25 * x);
    }
    if (s.max_step > 0 && r >= s.max_step) r = s.max_step;
    v.dt = r;
    return v;
}

Verdict startup(const Settings& s, double d, double E) {
    Verdict v;
    v.dt = d;
    if (s.fixdt) return v;
    if (!std::isfinite(E)) {
        v.retry = true;
        v.dt = d / 10;
        return v;
    }
    // For E = 8 TERRLIM the proposal is 0.35 d, which retries with d/2; for E = 400 TERRLIM it is
    // 0.05 d, which retries with d/10.
    if (E > 0) v.dt = std::min(d, d * std::sqrt(s.terrlim / E));
    if (v.dt < d / 2) {
        v.retry = true;
        v.dt = v.dt < d / 10 ? d / 10 : d / 2;
    }
    return v;
}

Plan plan(double tn, double& dt_next, double tp, std::vector<double>& critical, double max_step) {
    Plan p;
    p.dt = dt_next;
    if (tp - tn > 0 && tp - tn < 1.25 * dt_next) {
        p.dt = p.d = tp - tn;
        p.target = true;
    }
    while (!critical.empty()) {
        if (tn >= critical.front()) {
            critical.erase(critical.begin());
            continue;
        }
        if (1.25 * p.dt > critical.front() - tn) {
            p.dt = p.d = critical.front() - tn;
            critical.erase(critical.begin());
            p.target = true;
        }
        break;
    }
    if (max_step > 0 && p.dt > max_step) p.dt = dt_next = p.d = max_step;
    return p;
}

double next_step(double dt_next, double proposal, const Plan& p, bool fixdt) {
    // With dt_next 0.1, a step fitted to d = 0.03 and a proposal of 0.05, the run resumes with
    // 0.1.
    if (fixdt || (p.target && p.d <= proposal)) return dt_next;
    return proposal;
}

const char* halt_message(bool halt_given) {
    if (halt_given) return "Timestep has fallen below halt threshold!";
    return "Timestep has fallen below halt threshold!You may have a temporal discontinuity in "
           "parameters\n(see Help|TechNotes|Avoid Discontinuities)\nor you may simply need a "
           "smaller BY clause\nin the TIME section.";
}

const char* halt(double dt, double dt_init, double halt_step, double cut_limit) {
    if (halt_step > 0) return halt_step > dt ? halt_message(true) : nullptr;
    if (dt < cut_limit * dt_init) return halt_message(false);
    return nullptr;
}

bool pinned(double dt, double dt_init, double halt_step, double cut_limit, int& count) {
    const double threshold = halt_step > 0 ? halt_step : cut_limit * dt_init;
    if (!(threshold > 0) || !(dt < pinned_factor * threshold)) {
        count = 0;
        return false;
    }
    return ++count >= pinned_limit;
}

} // namespace StepControl
