// The time levels of a time-dependent run: the four times, the steps, the
// backward-difference weights of the level being solved, and what the error
// estimates and the step log read.  The evaluators read the weights and the
// older levels through the problem record the assembly fills.
#pragma once

#include <cstdint>

#include "problem/MaxError.h"

struct EvalSolution;

struct TimeState {
    // t[0] = t(n+1), the level being solved; t[1] = t(n), t[2] = t(n-1), t[3] = t(n-2).
    double t[4] = {};
    double dt = 0, dt_prev = 0, dt_next = 0, dt_init = 0;
    // d/dt u(n+1) = w[0] u(n+1) + w[1] u(n) + w[2] u(n-1) + w[3] u(n-2).
    double w[4] = {};
    int32_t steps = 0;        // accepted steps (2 after the start-up)
    int32_t pinned_steps = 0; // accepted steps in a row close to the halt threshold
    int32_t cycle = 0;
    int32_t iterations = 1; // Newton iterations per step
    uint8_t active = 0;     // a time stage is running: the evaluators read the fields below
    uint8_t solver_failed = 0;
    int32_t failed_code = 0;
    int32_t pde_set = 0; // the set being solved when there are several (0: none)
    double rms_terr = 0, max_terr = 0, rms_xerr = 0, max_xerr = 0;
    MaxError terr; // the largest time error of the last estimate
    // Seconds spent in the solved steps (with their retries) and in their error
    // estimates since the stage started; the process's CPU seconds (all its
    // threads) in the same steps.
    double step_seconds = 0, estimate_seconds = 0, step_cpu_seconds = 0;
    // The views of levels n, n-1 and n-2 ("Old Variable" levels 1 to 3).
    const EvalSolution* older[3] = {nullptr, nullptr, nullptr};
};
