// The decisions of the time-step control, apart from the solves they judge:
// the proposal from an error estimate, the verdict on a solved step with the
// next step, the verdict on the start-up, and the halt threshold.
#pragma once

#include <vector>

namespace StepControl {

struct Settings {
    double terrlim = 0.002;
    double tpower = 4;     // the root taken of TERRLIM / E
    double activedt = 0.2; // weight of a new proposal in the smoothed step
    double growdt = 1.02, cutdt = 0.98;
    double max_step = 0; // 0: none
    bool fixdt = false;
};

// The factor of the next step from the combined error E: (TERRLIM / E)^(1/TPOWER);
// 1.1 GROWDT when E is 0.  A non-finite E gives 0 (the step is rejected).
double factor(const Settings& s, double E);

struct Verdict {
    bool retry = false;
    double dt = 0; // the step to retry with, or the proposal for the next step
};

// The step dt was solved (x: the step the cycle asked for) and its estimate
// proposes g with the combined error E.  A proposal below 0.7 dt (or a
// non-finite one) retries with max(g, dt/10) and sets cut; otherwise the step
// is accepted: without cut, dt_smooth takes ACTIVEDT of g and the next step
// is dt_smooth when it fell below CUTDT x, x while it stays within GROWDT x,
// and at most 1.25 x above; the maximum step bounds it.  FIXDT accepts with dt.
Verdict judge(const Settings& s, double x, double dt, double g, double E, double& dt_smooth,
              bool& cut);

// The start-up over [T0, T0 + 2d] compared its two results with the error E:
// accepted with d min(1, sqrt(TERRLIM / E)) while that is at least d/2, else
// retried with d/2, or with d/10 when the proposal fell below d/10.  FIXDT
// keeps d; a non-finite E retries with d/10.
Verdict startup(const Settings& s, double d, double E);

// The step a cycle takes from t(n): dt_next, set to the distance d of the next
// plot time tp when that lies less than 1.25 dt_next ahead, or of the first
// critical time when 1.25 dt passes it (the entry is removed; entries at or
// before t(n) are dropped); then at most the maximum step, which also bounds
// dt_next.  target: the step was fitted to a time.
struct Plan {
    double dt = 0, d = 0;
    bool target = false;
};
Plan plan(double tn, double& dt_next, double tp, std::vector<double>& critical, double max_step);
// dt_next after an accepted step with the proposal: the proposal, except after
// a step fitted to a time no farther than the proposal (the size before the
// fit resumes) and with FIXDT (unchanged).
double next_step(double dt_next, double proposal, const Plan& p, bool fixdt);

// The message that ends the run when dt has fallen below the halt threshold
// (the TIME section's HALT when positive, else DTCUTLIMIT dt_init); null otherwise.
const char* halt(double dt, double dt_init, double halt_step, double cut_limit);
// That message: of the TIME section's HALT, or of the DTCUTLIMIT threshold.
const char* halt_message(bool halt_given);
// A run whose accepted steps stay within pinned_factor of that threshold
// pinned_limit times in a row makes no headway: it halts as a step below the
// threshold does.  count carries the run of such steps; true when it halts.
constexpr double pinned_factor = 10;
constexpr int pinned_limit = 100;
bool pinned(double dt, double dt_init, double halt_step, double cut_limit, int& count);

} // namespace StepControl
