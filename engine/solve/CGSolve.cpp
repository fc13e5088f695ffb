// Linear and damped Newton steps of one equation set.
#include "solve/CGSolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/Coupling.h"
#include "assembly/Ranges.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "containers/BString.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "problem/PDEData.h"
#include "settings/GlobalData.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "solve/SolveMeasure.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace CGSolve {

namespace {

// Null when the thread has no context or no log, so callers test it before writing.
FILE* thread_log() {
    ThreadContext* c = thread_context(thread_number());
    return c ? c->log : nullptr;
}

// The factor from the error limit to the linear solver's tolerance: with a limit of 0.002 and
// OVERSHOOT unset, a steady problem solves to 2e-7.
double overshoot(const PDEData& pd) {
    if (pd.OVERSHOOT > 0) return pd.OVERSHOOT;
    return pd.eigenvalue ? 1e-6 : 1e-4;
}

void set_tolerance(MasterMatrix& mm, double tolerance, int limit) {
    mm.solve_settings.set_limits(tolerance, 0, limit);
}

// The fourth-root mean of the fourth powers of the (scaled) increment: the
// iterative solver's increment norm, computed the same way after a direct solve.
double increment_norm(const MasterMatrix& mm) {
    // Fourth powers let large entries dominate: 0, 0, 0, 2 give (16 / 4)^(1/4) = 1.41, where a
    // root mean square gives 1. do_linear calls this before unscale_solution, while the entries
    // are still scaled.
    if (mm.T == 0) return 0;
    double s = 0;
    for (int r = 1; r <= mm.T; r++) {
        const double x = mm.solution[r] * mm.solution[r];
        s += x * x;
    }
    return std::sqrt(std::sqrt(s / mm.T));
}

// Multipliers sized to the constraints of the numbering.
void size_multipliers(SolutionSet& u, const MasterMatrix& mm) {
    // Grows the list but never shrinks it. Only the added entries are zeroed, so multipliers from
    // an earlier solve remain as the starting values.
    if (u.multipliers.length() < mm.K) {
        const int old = u.multipliers.length();
        u.multipliers.resize(mm.K, mm.K);
        for (int j = old + 1; j <= mm.K; j++)
            u.multipliers[j] = 0;
    }
}

// The set-up both procedures share: residual modes, numbering, limits, the
// Jacobian and the residual at the current solution.
MasterMatrix& setup(PDEData& pd, SolutionSet& u) {
    pd.transient_residual = 0;
    pd.full_residual = 1;
    matrix_print_switch = pd.MATRICES != 0;
    MasterMatrix& mm = MasterMatrix::of(pd);
    mm.set_controls(pd.solver_controls[0]);
    // The numbering comes first: the multiplier count and the iteration limit below are read from
    // mm.K and mm.T.
    Loading::map_master(pd);
    pd.clear_table_error();
    size_multipliers(u, mm);
    set_tolerance(mm, error_limit(pd) * overshoot(pd), iteration_limit(pd, mm.T));
    const int start = GlobalData::elapsed_ms(0);
    Coupling::build_matrix(pd, u, steady_time(pd));
    const int matrix_ms = GlobalData::elapsed_ms(start);
    Residual::build_residual(pd, u, steady_time(pd), true, true);
    if (timing_switch.load())
        if (FILE* f = thread_log())
            std::fprintf(f, "Timing: matrix %d ms, residual %d ms\n", matrix_ms,
                         GlobalData::elapsed_ms(start) - matrix_ms);
    return mm;
}

std::string number_text(double x) {
    return BString().format_double(x);
}

// Zero iterations is taken to mean a direct solve, so the label describes the latest solve and has
// to be read after it.
const char* solver_label(const MasterMatrix& mm) {
    return mm.Tsolver.iterations == 0 ? "Direct" : mm.Tsolver.method_label.c_str();
}

// Writes the field coefficients twelve to a line, starting each variable on a new line; globals
// and multipliers are not included.
void dump_solution(PDEData& pd, SolutionSet& u) {
    FILE* f = thread_log();
    if (!f) return;
    std::fputs("UCOF\n", f);
    for (int v = 1; v <= u.values.length(); v++) {
        const DVector& row = u.values[v];
        for (int i = 1; i <= row.length(); i++)
            std::fprintf(f, "%10.4g%s", row[i], i % 12 == 0 || i == row.length() ? "\n" : " ");
    }
    (void)pd;
}

// The monitors of an iteration step: due when DEADTIME (ms), or the longest
// drawing time so far when that is longer, has passed since the last display;
// DEADTIME 0 shows them at every step (the eigenvalue driver paces its own).
void pass_monitors(PDEData& pd) {
    // An eigenvalue run leaves here, before the step counter or any fit is touched.
    if (pd.eigenvalue || !plot_hooks.show_monitors || pd.monitors_list.length() == 0) return;
    pd.monitor_steps++;
    // The solution has just changed, so fits and plot data made from the old one must be dropped
    // before drawing.
    SolveMeasure::invalidate_fits(pd, 3);
    if (pd.plot_bases) pd.plot_bases->invalidate_ongrids();
    // The cap keeps the conversion to int in range. With DEADTIME 500 and a longest drawing time
    // of 800, the wait is 800 ms.
    const double dead = std::min(pd.DEADTIME, 2e9);
    const int wait = dead > 0 ? std::max((int)dead, pd.monitor_interval) : 0;
    const int before = pd.monitor_displays;
    const int ms = plot_hooks.show_monitors(pd, pd.monitors_list, wait);
    // The hook may decide that nothing is due; only a rise in the display count marks this step as
    // shown.
    if (pd.monitor_displays > before) pd.monitor_step_displays++;
    pd.monitor_interval = std::max(pd.monitor_interval, ms);
}

} // namespace

// For example, 10000 unknowns without ITERATE give 100 + 2000 = 2100 iterations.
int iteration_limit(const PDEData& pd, int unknowns) {
    return pd.ITERATE > 0 ? pd.ITERATE : (int)std::sqrt((double)unknowns) + 2000;
}

double steady_time(const PDEData& pd) {
    return pd.time_dependent ? pd.STARTTIME : 0;
}

// The first positive value wins: the effective XERRLIM, then the effective ERRLIM, then the plain
// ERRLIM.
double error_limit(const PDEData& pd) {
    if (pd.effective_xerrlim > 0) return pd.effective_xerrlim;
    return pd.effective_errlim > 0 ? pd.effective_errlim : pd.ERRLIM;
}

bool load_set(PDEData& pd, int s, bool& nonlinear) {
    nonlinear = pd.NONLINEAR != 0;
    // Emptied before the set is looked up, so a number outside 1 to 9 or an absent set cannot
    // leave the previous set's lists current.
    pd.current_variables.resize(0, 8);
    pd.current_equations.resize(0, 8);
    const EquationSet* set = s >= 1 && s <= 9 ? pd.equation_sets[s].get() : nullptr;
    if (!set) return false;
    NVector vars, eqs;
    bool unused = false;
    set->list_variables(vars, eqs, unused);
    pd.current_variables.copy(vars);
    pd.current_equations.copy(eqs);
    if (pd.formulas)
        for (int i = 1; i <= eqs.length(); i++)
            if (const Equation* e = pd.formulas->equations.get(eqs[i]); e && e->nonlinear)
                nonlinear = true;
    // The moving-mesh Jacobian couples the other variables to the movers: the
    // positions change within the step, so the set takes Newton steps.
    if (pd.MOVING && (pd.MOVEJAC || pd.TMOVEJ)) {
        // Only field variables count here. A set of movers alone, or of none, keeps the flag found
        // so far; one mover beside one other variable makes it nonlinear.
        bool movers = false, others = false;
        const int F = pd.variables.field_count();
        for (int i = 1; i <= vars.length(); i++)
            if (vars[i] >= 1 && vars[i] <= F)
                (pd.variables[vars[i]].moves ? movers : others) = true;
        if (movers && others) nonlinear = true;
    }
    return vars.length() > 0;
}

// Besides the messages, this raises the problem's unconverged count and, when there is a job,
// marks its run. The text is cut to the buffer if it is too long.
void warn_unconverged(PDEData& pd, const char* kind, int set, int steps, double error,
                      const char* why) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "WARNING: %s set %d stopped after %d steps without converging: %s (last "
                  "error %s)\n",
                  kind, set, steps, why, number_text(error).c_str());
    pd.log_line(text);
    if (FILE* f = thread_log()) std::fputs(text, f);
    ui_services().warning_message("Not converged", text);
    pd.unconverged_solves++;
    if (pd.job) pd.job->run_unconverged = 1;
}

// The factor one half makes the gradient of this measure the plain product of the transposed
// matrix and the right side, with no 2; nlupdate relies on that for its slope.
double res_norm(PDEData& pd) {
    MasterMatrix& mm = MasterMatrix::of(pd);
    double s = 0;
    const int n = std::min(mm.M + mm.G, mm.rhs.length());
    for (int r = 1; r <= n; r++)
        s += mm.rhs[r] * mm.rhs[r];
    return 0.5 * s;
}

// Takes the mean square increment of each variable over its squared range, then averages over
// variables, so one with many coefficients does not outweigh the rest. RMS 0.1 on range 10 beside
// an unchanged variable gives sqrt(0.0001 / 2) = 0.0071. The increment must already be unscaled.
// After nlupdate it is the full Newton increment, not the fraction taken.
double convergence(PDEData& pd) {
    MasterMatrix& mm = MasterMatrix::of(pd);
    const int V = pd.variables.count();
    std::vector<double> sum((size_t)V + 1, 0);
    std::vector<int> count((size_t)V + 1, 0);
    for (int r = 1; r <= mm.M + mm.G; r++) {
        int v = 0, c = 0;
        mm.row_unknown(r, v, c);
        if (v < 1 || v > V) continue;
        sum[(size_t)v] += mm.solution[r] * mm.solution[r];
        count[(size_t)v]++;
    }
    double total = 0;
    int used = 0;
    for (int v = 1; v <= V; v++) {
        if (count[(size_t)v] == 0) continue;
        double range = pd.variables[v].range;
        // A variable with no range yet is measured absolutely, which avoids dividing by zero.
        if (range == 0) range = 1;
        total += sum[(size_t)v] / count[(size_t)v] / (range * range);
        used++;
    }
    return used ? std::sqrt(total / used) : 0;
}

// The matrix is assembled once, in setup. Each pass solves for a correction, reduces the right
// side to what remains, and adds the correction to the solution. The scaling is renewed between
// passes when the variables' ranges have moved far enough.
bool do_linear(PDEData& pd, SolutionSet& u, bool first_pass, Evaluator& e, int set) {
    TRACE_FN("CGSolve::do_linear");
    (void)e;
    MasterMatrix& mm = setup(pd, u);
    const double E = error_limit(pd), tolerance = E * overshoot(pd);
    const int limit = iteration_limit(pd, mm.T);
    DVector old_ranges;
    // The ranges the current scaling is based on. They are replaced only when the matrix is
    // rescaled, so slow drift over several steps adds up.
    old_ranges.copy(pd.ranges);
    bool rescale = false;
    // Loosens the first solve of a first pass only: a tolerance of 2e-7 becomes 2e-6, and the
    // factor returns to 1 straight after use.
    double factor = first_pass ? 10 : 1;
    const int steps = pd.LINUPDATE > 0 ? pd.LINUPDATE : 5;
    int step = 0, result = 0;
    double err = 0;
    do {
        step++;
        if (pd.SCALING > 0 && rescale) {
            // The old factors have to come off the matrix and right side before new ones are
            // computed, or the two scalings would be mixed.
            mm.unscale_matrix();
            mm.unscale_rhs();
            mm.scale_factors(pd.ranges, pd.global_ranges, pd.bige, pd.SCALING);
            mm.scale_matrix();
            mm.scale_rhs();
            old_ranges.copy(pd.ranges);
            rescale = false;
        }
        set_tolerance(mm, factor * tolerance, limit);
        factor = 1;
        const int solve_start = GlobalData::elapsed_ms(0);
        result = mm.solve(pd.print_matrix != 0, pd.print_digits);
        const int solve_ms = GlobalData::elapsed_ms(solve_start);
        if (pd.COUPLING || pd.SOLVE) mm.print_solution(thread_log(), "Final uT", "*");
        // The norm and the remaining right side both need the increment in the matrix's scaled
        // unknowns, so they come before unscale_solution; the update of u needs it after.
        err = increment_norm(mm);
        status_plot::rename(pd.side_panel, status_convergence, "Linear");
        status_plot::push_beside(pd.side_panel, status_convergence, 1, err);
        mm.solve_residual();
        mm.unscale_solution();
        mm.update_solution(u.values, u.globals, u.multipliers, mm.solution);
        Measure::get_range(pd, u.eval_view());
        if (timing_switch.load())
            if (FILE* f = thread_log())
                std::fprintf(f, "Timing: linear step %d solve %d ms, update %d ms\n", step,
                             solve_ms, GlobalData::elapsed_ms(solve_start) - solve_ms);
        {
            // Rescaling is due when the RMS change of the ranges exceeds their old RMS. With one
            // variable, 1 to 2.5 triggers it (1.5 > 1), while 1 to 0.2 does not (0.8 < 1). Old
            // ranges that are all zero trigger it on any change.
            double d = 0, o = 0;
            const int n = std::min(old_ranges.length(), pd.ranges.length());
            for (int v = 1; v <= n; v++) {
                const double x = old_ranges[v] - pd.ranges[v];
                d += x * x;
                o += old_ranges[v] * old_ranges[v];
            }
            rescale = n > 0 && std::sqrt(d / n) > std::sqrt(o / n);
        }
        char line[256];
        std::snprintf(line, sizeof line, "(%d)Linear Step %d Error=%s %s(%d)\n", set, step,
                      number_text(err).c_str(), solver_label(mm), mm.Tsolver.iterations);
        pd.log_line(line);
        if (FILE* f = thread_log())
            std::fprintf(f, "Linear Step %d Error=%s::%g %s\n", step, number_text(err).c_str(),
                         E * 0.001, solver_label(mm));
        if (pd.COUPLING || pd.SOLVE) dump_solution(pd, u);
        SolveMeasure::invalidate_fits(pd, 3);
        pass_monitors(pd);
        pd.progress_dot();
        // The body runs at least once, so err and result come from a real solve. With an error
        // limit of 0.002 the loop ends at an increment norm of 2e-6.
        pd.test_interrupt(pd.thread_number);
    } while (err > E * 0.001 && step < steps && pd.stop_request < 104);
    // A stop request of 104 or more counts as met, so an interrupted solve is not reported as
    // unconverged.
    if (pd.stop_request >= 104) return true;
    // Only the last solve counts; an earlier failure followed by a good solve passes.
    if (result < 0) {
        warn_unconverged(pd, "Linear", set, step, err, "the last solve failed");
        return false;
    }
    // With one step allowed the solve's own success is the test.
    if (step > 1 && err > E * 0.001) {
        warn_unconverged(pd, "Linear", set, step, err, "the step limit LINUPDATE was reached");
        return false;
    }
    return true;
}

// Writes a trial solution and returns its residual measure. It overwrites both u and mm.rhs, so a
// caller that needs the old ones must save or use them first. Only field coefficients and globals
// are written; multipliers keep their values.
double res_test(PDEData& pd, SolutionSet& u, const DVector& base, double f, const DVector& d,
                Evaluator& e, double clamp) {
    MasterMatrix& mm = MasterMatrix::of(pd);
    const int V = pd.variables.count(), F = pd.variables.field_count();
    std::vector<double> floor_size((size_t)V + 1), sum((size_t)V + 1, 0), size((size_t)V + 1, 0);
    std::vector<int> count((size_t)V + 1, 0);
    for (int v = 1; v <= V; v++) {
        const double r = pd.variables[v].range;
        // One percent of the range, or 0.01 without a range, keeps the allowed change above zero
        // when the solution itself is zero, so it can leave that state.
        floor_size[(size_t)v] = r == 0 ? 0.01 : 0.01 * r;
    }
    const int n = mm.M + mm.G;
    for (int i = 1; i <= n; i++) {
        int v = 0, c = 0;
        mm.row_unknown(i, v, c);
        if (v < 1 || v > V) continue;
        const double x = std::max(f * d[i], 0.0) + base[i];
        sum[(size_t)v] += x * x;
        count[(size_t)v]++;
    }
    for (int v = 1; v <= V; v++)
        if (count[(size_t)v] > 0)
            size[(size_t)v] =
                clamp * std::sqrt(sum[(size_t)v] / count[(size_t)v]) + floor_size[(size_t)v];
    for (int i = 1; i <= n; i++) {
        int v = 0, c = 0;
        mm.row_unknown(i, v, c);
        if (v < 1 || v > V) continue;
        const double step = f * d[i];
        // z is the step measured against the variable's allowed size. The factor below passes
        // small steps nearly whole (z = 0.1 keeps 0.991) and bends large ones (z = 1 keeps 2/3, z
        // = 10 about 0.099). The change equals size times 1 - 1 / (z * z + z + 1), so it stays
        // below size however long the step.
        const double z = size[(size_t)v] > 0 ? std::fabs(step / size[(size_t)v]) : 0;
        const double x = base[i] + step * (1 + z) / (z * z + z + 1);
        if (v <= F)
            u.values[v][c] = x;
        else
            u.globals[v - F] = x;
    }
    // The fits were made from the previous solution; they are rebuilt here so that the residual
    // sees the trial values.
    SolveMeasure::invalidate_fits(pd, 3);
    SolveMeasure::validate_fits(pd, e, nullptr);
    Residual::build_residual(pd, u, steady_time(pd), false, true);
    return res_norm(pd);
}

// A backtracking line search: it tries the full step, then shrinks the fraction by fitting a
// polynomial to the residual measure until the drop is sufficient. It expects mm.solution to hold
// the unscaled increment, and mm.rhs and pd.resnorm to belong to the solution in u.
double nlupdate(PDEData& pd, SolutionSet& u, Evaluator& e, double smallest) {
    TRACE_FN("CGSolve::nlupdate");
    MasterMatrix& mm = MasterMatrix::of(pd);
    DVector base, g, d;
    // Saved first because each trial overwrites u; all trials start again from this base.
    mm.gather_solution(base, u.values, u.globals, u.multipliers);
    d.copy(mm.solution);
    const double R0 = pd.resnorm;
    g.resize(mm.T, mm.T);
    g.fill(0);
    // Must precede the first res_test, which replaces mm.rhs with the trial's residual.
    mm.Tmx.transpose_multiply(g, mm.rhs);
    // The slope of R along the step, in the scaled unknowns the matrix works in.
    const bool scaled = mm.column_scales.length() >= mm.T;
    // Negative when the step goes downhill. For an exact solve whose rows all enter res_norm, s =
    // -2 R0.
    double s = 0;
    for (int r = 1; r <= mm.T; r++)
        s -= g[r] * (scaled && mm.column_scales[r] != 0 ? d[r] / mm.column_scales[r] : d[r]);
    double lambda = 1, lambda2 = 1, R2 = 0, Rt = 0;
    for (int i = 0;; i++) {
        Rt = res_test(pd, u, base, lambda, d, e, pd.CHANGECLAMP);
        // A sufficient-decrease test. With R0 = 1, s = -2 and NRSLOPE = 0.0001, the full step
        // passes at 0.9998 or less.
        if (Rt <= std::max(R0 + pd.NRSLOPE * lambda * s, 0.0)) break;
        double t = 0;
        if (i == 0) {
            // The minimum of the parabola through R0 with slope s and the full-step value. R0 = 1,
            // s = -2 and Rt = 3 give 2 / (2 * 4) = 0.25.
            t = -s / (2 * (Rt - R0 - s));
        } else {
            // From the second cut on, two trials are known, so a cubic a x^3 + b x^2 + s x + R0 is
            // fitted through both. q1 and q2 are what the linear part leaves unexplained at each.
            const double q1 = Rt - R0 - lambda * s, q2 = R2 - R0 - lambda2 * s;
            const double a =
                (q1 / (lambda * lambda) - q2 / (lambda2 * lambda2)) / (lambda - lambda2);
            const double b =
                (-lambda2 * q1 / (lambda * lambda) + lambda * q2 / (lambda2 * lambda2)) /
                (lambda - lambda2);
            // The parabola's formula stands as the fallback when the cubic has no real stationary
            // point.
            t = -s / (2 * (Rt - R0 - s));
            if (a == 0) {
                t = -s / (2 * b);
            } else {
                const double disc = b * b - 3 * a * s;
                if (disc >= 0) t = (std::sqrt(disc) - b) / (3 * a);
            }
            // With the floor below, each later fraction falls between a tenth and a half of the
            // one before, so the search neither stalls nor collapses in one cut.
            t = std::min(t, lambda / 2);
        }
        // Saved before lambda changes, so that lambda2 and R2 describe the same earlier trial in
        // the next cubic fit.
        lambda2 = lambda;
        t = std::max(t, lambda / 10);
        // Written as a negation so that a NaN also ends the search. lambda then keeps the last
        // fraction tried, though that one missed the decrease test.
        if (!(t > smallest)) break;
        lambda = t;
        R2 = Rt;
        pd.test_interrupt(pd.thread_number);
    }
    if (FILE* f = thread_log())
        std::fprintf(f, "N-R STEP FRACTION=%g, RESIDUAL=%g, INITIAL=%g\n", lambda, Rt, R0);
    // Trials are limited by CHANGECLAMP, but the update that is kept uses CHANGELIM, or 2 when
    // that is negative. The solution is therefore written once more from base, and pd.resnorm can
    // differ from the Rt just logged.
    const double clamp = pd.CHANGELIM >= 0 ? pd.CHANGELIM : 2;
    pd.resnorm = res_test(pd, u, base, lambda, d, e, clamp);
    return lambda;
}

// The first step uses the matrix and residual that setup assembled; each later one assembles both
// again at the updated solution before solving. Every increment goes through nlupdate, and the
// size of the increment, not the residual, decides convergence.
bool do_nonlinear(PDEData& pd, SolutionSet& u, Evaluator& e, int set) {
    TRACE_FN("CGSolve::do_nonlinear");
    MasterMatrix& mm = setup(pd, u);
    pd.resnorm = res_norm(pd);
    const double E = error_limit(pd), tolerance = E * overshoot(pd);
    const int limit = iteration_limit(pd, mm.T);
    const int steps = pd.NEWTON > 0 ? pd.NEWTON : 40;
    // Undoing the scaling belongs to every solve here, because nlupdate, res_test and convergence
    // all work on the increment in the variables' own units.
    auto solve = [&]() {
        const int r = mm.solve(pd.print_matrix != 0, pd.print_digits);
        mm.unscale_solution();
        return r;
    };
    auto log_step = [&](int step, double c) {
        char line[256];
        std::snprintf(line, sizeof line, "(%d)Newton Step %d Error=%s %s(%d)\n", set, step,
                      number_text(c).c_str(), solver_label(mm), mm.Tsolver.iterations);
        pd.log_line(line);
        if (pd.job && pd.job->job_log) std::fflush(pd.job->job_log);
    };
    int result = solve();
    // The first step may shrink to 0.001 of the increment; later steps use NRMINSTEP as their
    // bound.
    nlupdate(pd, u, e, 0.001);
    Measure::get_range(pd, u.eval_view());
    double c = convergence(pd);
    log_step(1, c);
    if (FILE* f = thread_log())
        std::fprintf(f, "NEWTON STEP %d/%d NORM=%g\n", 1, steps, pd.resnorm);
    int step = 1;
    if (pd.stop_request < 104) {
        while (c > E * 0.001 && step < steps && pd.stop_request < 104) {
            step++;
            if (pd.resnorm > 0) {
                Coupling::build_matrix(pd, u, steady_time(pd));
                Residual::build_residual(pd, u, steady_time(pd), true, true);
                const double degrade =
                    pd.DEGRADECG > 0 && c > 0 ? pd.DEGRADECG * (E * 0.001) / c : 1;
                set_tolerance(mm, tolerance * degrade, limit);
                result = solve();
                nlupdate(pd, u, e, pd.NRMINSTEP);
            }
            // Ranges are refreshed before the test because convergence divides by them.
            Measure::get_range(pd, u.eval_view());
            c = convergence(pd);
            log_step(step, c);
            status_plot::rename(pd.side_panel, status_convergence, "Newton");
            status_plot::push_beside(pd.side_panel, status_convergence, 1, c);
            pass_monitors(pd);
            pd.progress_dot();
            pd.test_interrupt(pd.thread_number);
            if (FILE* f = thread_log())
                std::fprintf(f, "NEWTON STEP %d XNORM=%g RESNORM=%g %s\n", step, c, pd.resnorm,
                             solver_label(mm));
        }
    }
    if (pd.stop_request >= 104) return true;
    if (result < 0) {
        warn_unconverged(pd, "Newton", set, step, c, "the last solve failed");
        return false;
    }
    // Unlike do_linear, a single allowed step gets no exemption: with NEWTON 1 the increment must
    // still meet the limit.
    if (c > E * 0.001) {
        warn_unconverged(pd, "Newton", set, step, c, "the step limit NEWTON was reached");
        return false;
    }
    return true;
}

} // namespace CGSolve
