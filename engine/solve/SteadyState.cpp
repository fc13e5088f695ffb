// The steady-state driver: grid passes over the equation sets, the iteration
// over a group of sets, the error measure and the regrid decision, the final
// set, and the run-report rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/Equation.h"
#include "assembly/AssemblyCall.h"
#include "assembly/SolutionSet.h"
#include "containers/BString.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "refine/CompRefine.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "solve/CGSolve.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveMeasure.h"
#include "sparse/NormAccumulator.h"
#include "system/BCTables.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace CGSolve {

namespace {

// The iteration group as positions in the set list (0: none).
struct IterationGroup {
    // Positions count from 1, which leaves 0 free to mean no group.
    int first = 0, last = 0;
};

// Finds the span of the set list that is iterated, from the lowest to the highest position named
// in either record list. With sets 4, 7, 9 and a list of 7 and 9 the group is positions 2 to 3.
// Sets lying between the two ends belong to it even when they are not named.
IterationGroup iteration_group(const PDEData& pd, const NVector& sets) {
    IterationGroup g;
    if (!pd.records) return g;
    const ParseRecords& rec = *pd.records;
    auto position = [&](int s) {
        for (int i = 1; i <= sets.length(); i++)
            if (sets[i] == s) return i;
        return 0;
    };
    auto take = [&](const NVector& list) {
        for (int k = 1; k <= list.length(); k++) {
            const int p = position(list[k]);
            if (p == 0) continue;
            if (g.first == 0 || p < g.first) g.first = p;
            if (p > g.last) g.last = p;
        }
    };
    take(rec.iteration_starts);
    take(rec.iteration_list);
    // A single set has nothing to iterate against, so it counts as no group.
    if (g.first == 0 || g.last <= g.first) return IterationGroup{};
    return g;
}

// Set 1 of the problem holds the previous sweep's values; it is created on first use and owned by
// the problem.
SolutionSet& saved_set(PDEData& pd) {
    if (!pd.solution_sets[1]) pd.solution_sets[1] = make_owned(new SolutionSet());
    return *pd.solution_sets[1];
}

bool timing() {
    return timing_switch.load();
}

std::string number_text(double x) {
    return BString().format_double(x);
}

// The effective limit wins when it is positive; otherwise the script's ERRLIM holds.
double errlim(const PDEData& pd) {
    return pd.effective_errlim > 0 ? pd.effective_errlim : pd.ERRLIM;
}

void solve_set(PDEData& pd, SolutionSet& u, Evaluator& e, bool nonlinear, bool first_pass,
               int number) {
    if (nonlinear)
        do_nonlinear(pd, u, e, number);
    else
        do_linear(pd, u, first_pass, e, number);
}

} // namespace

// Collects, without duplicates, the variables solved by the sets of the iteration group and sizes
// the saved set for them. save_iterations and compare_iterations then work from this list. With no
// group the list stays empty.
void analyze_iterations(PDEData& pd, SolutionSet& u) {
    NVector& vars = pd.iteration_variables;
    vars.resize(0, 8);
    if (!pd.records) return;
    const NVector& sets = pd.records->set_numbers;
    const IterationGroup g = iteration_group(pd, sets);
    for (int i = g.first; g.first && i <= g.last; i++) {
        const EquationSet* set = pd.equation_sets[sets[i]].get();
        // The final set is solved after the passes, so its variables take no part in the
        // iteration.
        if (!set || set->kind == set_finally) continue;
        for (int k = 1; k <= set->variables.length(); k++)
            if (!vars.find(set->variables[k])) vars.push(set->variables[k]);
    }
    SolutionSet& s = saved_set(pd);
    s.resize_named(u.values.length(), u.globals.length(), false, u.layout, "usave");
}

void save_iterations(PDEData& pd, SolutionSet& u) {
    SolutionSet& s = saved_set(pd);
    const int F = pd.variables.field_count();
    // The saved set may not have been sized yet when the variable list was already filled, so the
    // row count is checked before copying into it.
    if (s.values.length() < u.values.length())
        s.resize_named(u.values.length(), u.globals.length(), false, u.layout, "usave");
    for (int k = 1; k <= pd.iteration_variables.length(); k++) {
        const int v = pd.iteration_variables[k];
        // Only field variables have a row of coefficients; the globals are copied together below.
        if (v >= 1 && v <= F) s.values[v].copy(u.values[v]);
    }
    s.globals.copy(u.globals);
}

// Measures how far the group's variables moved since save_iterations, each change divided by the
// variable's range so that variables of different size compare. ss_shell repeats the group while
// the result exceeds the error limit.
double compare_iterations(PDEData& pd, SolutionSet& u) {
    SolutionSet& s = saved_set(pd);
    const int F = pd.variables.field_count(), V = pd.variables.count();
    // The power is 2 to the ENORM: ENORM 1 gives 2, and the clamp keeps it between 1 and 16.
    const int p = 1 << std::clamp(pd.ENORM, 0, 4);
    double total = 0;
    for (int k = 1; k <= pd.iteration_variables.length(); k++) {
        const int v = pd.iteration_variables[k];
        if (v < 1 || v > V) continue;
        double range = pd.variables[v].range;
        // A range of 0 would divide by zero, so the change is then taken as it is. With a range of
        // 10, a change of 0.02 counts as 0.002.
        if (range == 0) range = 1;
        NormAccumulator acc(p);
        if (v <= F) {
            const DVector& a = u.values[v];
            const DVector& b = s.values[v];
            // The rows are compared over their common length, as either may be the shorter.
            const int n = std::min(a.length(), b.length());
            for (int i = 1; i <= n; i++)
                acc.add((a[i] - b[i]) / range, i, v);
        } else {
            // Globals are numbered after the fields: with 3 fields, variable 5 is global 2. One
            // that was not saved is compared with 0.
            const int j = v - F;
            const double b = j <= s.globals.length() ? s.globals[j] : 0;
            acc.add((u.globals[j] - b) / range, j, v);
        }
        if (acc.count > 0) total += acc.mean_power();
    }
    // The sum is averaged over all variables of the problem, not only those iterated; without
    // variables the result is 0.
    return V > 0 ? norm_root(total / V, p) : 0;
}

// Writes the status rows to the side panel and, for an eigenvalue run, also gathers them into one
// log line. Without a panel or a log there is nothing to do.
void status_table(PDEData& pd, bool eigen) {
    UIServices& ui = ui_services();
    void* panel = pd.side_panel;
    FILE* f = nullptr;
    if (eigen)
        if (ThreadContext* c = thread_context(thread_number())) f = c->log;
    if (!panel && !f) return;
    // The whole report at once, under the status lines' lock.
    struct Hold {
        // The destructor gives the lock back on the early return of the eigenvalue report as well.
        // Without a panel no lock is taken.
        UIServices& ui;
        void* panel;
        Hold(UIServices& u, void* p) : ui(u), panel(p) {
            if (panel) ui.lock_status(panel, true, "PDEData::ss_status");
        }
        ~Hold() {
            if (panel) ui.lock_status(panel, false, "PDEData::ss_status");
        }
    } hold(ui, panel);
    if (panel) ui.clearreport(panel, 0, true);
    std::string logged;
    auto row = [&](const char* label, const std::string& value) {
        if (panel) ui.report(panel, 0, label, value.c_str(), true);
        // Rows with an empty label only space the panel and stay out of the log. Grid 2 with 50
        // nodes is logged as " Grid=2 Nodes=50".
        if (f && *label) logged += std::string(" ") + label + (value.empty() ? "" : "=" + value);
    };
    auto integer = [](long long x) { return std::to_string(x); };
    row(pd.name.c_str(), "");
    if (panel) {
        pd.show_times(0, true);
        pd.elapsed_line = 2; // below the name
    }
    if (pd.STAGES > 0) row("Stage", integer(pd.stage));
    row("Grid", integer(pd.regrid_count));
    row("Nodes", integer(pd.mesh_nodes()));
    const int cells = pd.mesh_cells();
    row(cells >= pd.cell_limit ? "Cells>Limit" : "Cells", integer(cells));
    const int dof = pd.mesh_unknowns();
    row("DOF", integer(dof));
    const int constraints = pd.records ? pd.records->constraint_count : 0;
    // One unknown per field at each degree of freedom, plus constraints and globals: 100 DOF, 2
    // fields, 1 constraint and 3 globals give 204. The product is formed in long long so that a
    // large mesh does not overflow int.
    row("Unknowns", integer((long long)dof * pd.variables.field_count() + constraints +
                            (pd.variables.count() - pd.variables.field_count())));
    row("Mem(KiB)", integer(pd.job ? pd.job->memory_kib(false) : 0));
    if (eigen) {
        row("RMS Error", number_text(pd.rms_error));
        row("Max Error", number_text(pd.max_error));
        if (pd.table_error_table) row("TABLE RANGE Error", "");
        if (f) std::fprintf(f, "Status:%s\n", logged.c_str());
        return;
    }
    row("RMS Xerr", number_text(pd.rms_error));
    if (SolveMeasure::has_resolve(pd)) row("Resolve Err", number_text(pd.resolve_error));
    if (pd.table_error_table) row("TABLE RANGE Error", "");
    // The row is 0 between sets, the position of the set being solved, or -1 for the final set, as
    // ss_shell leaves it.
    if (pd.pde_set_row == 0)
        row("", "");
    else if (pd.pde_set_row < 0)
        row("Final set", "");
    else
        row("PDE set", integer(pd.pde_set_row));
}

void ss_status(PDEData& pd) {
    status_table(pd, false);
}

// Refines the mesh where cell errors exceed the limit. Returns 0 when no cell does, the number of
// such cells when the regrid limit forbids refining, and otherwise the result of the refinement. A
// positive result therefore does not by itself mean that the mesh changed; ss_shell tests the
// regrid limit as well.
int split_check(PDEData& pd) {
    TRACE_FN("CGSolve::split_check");
    const int start = timing() ? GlobalData::elapsed_ms(0) : 0;
    if (pd.MERGERR < 0) pd.MERGERR = 0.01;
    CompMesh& mesh = *pd.mesh;
    const double limit = error_limit(pd);
    const int k = mesh.count_refine_cells(limit, 0, mesh.measure);
    if (k == 0) return 0;
    if (pd.regrid_count >= pd.regrid_limit) {
        UIServices& ui = ui_services();
        // A run nobody can answer is a batch run: its limit is final.
        const bool batch = pd.batch_child || global_data.silent || !ui.can_ask();
        if (!batch) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Regrid Limit (%d) has been reached.\n %d Cells exceed ERRLIM "
                          "control\nMaximum cell error is %s\nDo you want to continue "
                          "gridding?\n\n(This regrid limit can be redefined.\nSee GRIDLIMIT in "
                          "the Help Index.)",
                          pd.regrid_limit, k, number_text(pd.max_error).c_str());
            // A yes raises the limit by another GRIDLIMIT, or by 1 when that is not positive.
            if (ui.askyesno(global_data.program_name.c_str(), text, true))
                pd.regrid_limit += pd.GRIDLIMIT > 0 ? pd.GRIDLIMIT : 1;
        }
        // Tested again because the answer above may have raised the limit.
        if (pd.regrid_count >= pd.regrid_limit) {
            pd.log_line("GRID LIMIT\n");
            return k;
        }
    }
    // When under a twentieth of the cells need splitting, the threshold is scaled by OVERSPLIT.
    // With 2000 cells that is fewer than 100. The division is in integers, so a mesh below 20
    // cells always uses the plain limit.
    const double split = k < pd.mesh_cells() / 20 ? limit * pd.OVERSPLIT : limit;
    const double merge = limit * pd.MERGERR;
    const int r = CompRefine::refine(mesh, split, merge, pd.cell_limit, pd.CELLMERGE);
    if (r > 0) {
        if (engine_hooks.redraw_status_mesh) engine_hooks.redraw_status_mesh(pd);
        // The new mesh makes fits stale from level 1 up, a wider range than the level 3 used after
        // a solve.
        SolveMeasure::invalidate_fits(pd, 1);
        mesh.clear_boundary_lists();
        ss_status(pd);
    }
    if (timing())
        if (FILE* f = thread_context(thread_number())->log)
            std::fprintf(f, "Timing: Split_Check ms=%d\n", GlobalData::elapsed_ms(start));
    return r;
}

// Runs the steady solve. Each grid pass solves the sets in order, repeats the iteration group
// until it settles, measures the error, and refines the mesh if the error is too large. The loop
// ends when no refinement follows, the regrid limit is reached or a stop is requested. The final
// set is then solved on the last mesh.
int ss_shell(PDEData& pd, SolutionSet& u, const NVector& sets, bool plots_per_pass) {
    TRACE_FN("CGSolve::ss_shell");
    SolveEvaluator bound(pd, u, steady_time(pd));
    Evaluator& e = bound.evaluator();
    const int n = sets.length();
    pd.pde_set_row = 0;
    pd.regrid_count = 0;
    pd.first_pass = 1;
    pd.regrid_limit = pd.GRIDLIMIT > 0 ? pd.GRIDLIMIT : 1;
    pd.front_error = pd.resolve_error = 0;
    const IterationGroup group = iteration_group(pd, sets);
    // The variable list is built only when it is still empty; a list already present is used as it
    // stands.
    if (group.first && pd.iteration_variables.length() == 0) analyze_iterations(pd, u);
    MasterMatrix& mm = MasterMatrix::of(pd);
    // The run monitors: the errors against ERRLIM, the mesh size by grid.
    void* panel = pd.side_panel;
    const double limit = errlim(pd), os = pd.OVERSHOOT > 0 ? pd.OVERSHOOT : 1e-4;
    const bool third = SolveMeasure::has_fronts(pd) || SolveMeasure::has_resolve(pd);
    status_plot::setup(panel, status_error, StatusPlotOp::setup_bar, third ? 3 : 2, limit,
                       os * limit);
    status_plot::reset(panel, status_nodes, 2);
    for (;;) {
        pd.regrid_count++;
        mm.failed_solves = 0;
        status_plot::setup(panel, status_convergence, StatusPlotOp::setup_convergence, 2,
                           os * limit);
        status_plot::push_pair(panel, status_nodes, pd.mesh_nodes(), pd.mesh_cells());
        ss_status(pd);
        // The previous pass may have refined the mesh and lengthened the solution rows, so the
        // evaluator is bound again before the fits are evaluated with it.
        bound.refresh();
        SolveMeasure::validate_fits(pd, e, nullptr);
        Loading::map_active_coefficients(pd);
        pd.pde_set_row = n > 1 ? 1 : 0;
        int sweep = 1;
        // The first sweep is compared with the values the pass started from.
        if (group.first) save_iterations(pd, u);
        // The step is made in the body, because an unsettled group sends i back to its first set.
        for (int i = 1; i <= n;) {
            const int start = timing() ? GlobalData::elapsed_ms(0) : 0;
            if (group.first && i == group.first) {
                char line[64];
                std::snprintf(line, sizeof line, "EQUATION ITERATION %d\n", sweep);
                pd.log_line(line);
            }
            const EquationSet* set = pd.equation_sets[sets[i]].get();
            if (!set || set->kind == set_finally) {
                i++;
                continue;
            }
            bool nonlinear = false;
            if (load_set(pd, sets[i], nonlinear)) {
                // The first set's row was chosen before the loop, so that a problem with a single
                // set shows no set number.
                if (i > 1) pd.pde_set_row = i;
                // The coming solve changes the solution, so fits from level 3 up are marked stale
                // first.
                SolveMeasure::invalidate_fits(pd, 3);
                solve_set(pd, u, e, nonlinear, pd.first_pass != 0, i);
            }
            // A stop request leaves the set loop before the group is compared, but the pass is
            // still measured and reported below.
            if (pd.stop_request > 102) break;
            if (group.first && i == group.last) {
                const double w = compare_iterations(pd, u);
                if (w > errlim(pd)) {
                    // At the sweep limit the group is reported as unconverged and the pass goes on
                    // to the next set with the values it has.
                    if (sweep >= iteration_sweep_limit) {
                        warn_unconverged(pd, "EQUATION ITERATION", group.first, sweep, w,
                                         "the sweep limit was reached");
                    } else {
                        // The new values become the reference before the group restarts, so each
                        // sweep is compared with the one just before it.
                        save_iterations(pd, u);
                        i = group.first;
                        pd.first_pass = 0;
                        sweep++;
                        continue;
                    }
                }
            }
            if (timing())
                if (FILE* f = thread_context(thread_number())->log)
                    std::fprintf(f, "Timing: Solve Equation Set %d ms=%d\n", i,
                                 GlobalData::elapsed_ms(start));
            i++;
        }
        // first_pass is cleared for good here, so only the first grid's opening solves see it set.
        pd.pde_set_row = 0;
        pd.first_pass = 0;
        SolveMeasure::invalidate_fits(pd, 3);
        // The steady measure starts the cell errors afresh every pass.
        pd.rms_error = SolveMeasure::measure_ss(pd, u, 0, 0, sets);
        pd.max_error = SolveMeasure::max_measure(pd);
        if (SolveMeasure::has_fronts(pd)) pd.front_error = SolveMeasure::map_fronts(pd, u);
        if (SolveMeasure::has_resolve(pd)) pd.resolve_error = SolveMeasure::resolve(pd, u);
        const double F = std::max(pd.resolve_error, pd.front_error);
        status_plot::push_xy(panel, status_error, 0, pd.regrid_count, pd.max_error);
        status_plot::push_xy(panel, status_error, 1, pd.regrid_count, pd.rms_error);
        if (third) status_plot::push_xy(panel, status_error, 2, pd.regrid_count, F);
        ss_status(pd);
        pd.log_gridstep();
        // The groups of the grid: its monitors, and with the initial equations of a
        // time run its plots.
        if (pd.plot_bases) pd.plot_bases->invalidate_ongrids();
        if (plot_hooks.show_monitors) plot_hooks.show_monitors(pd, pd.monitors_list, 0);
        if (plots_per_pass && plot_hooks.show_plots) plot_hooks.show_plots(pd, pd.plots_list);
        bool called = false;
        int r = 0;
        const double E = errlim(pd);
        // Refinement is tried when the RMS, FRONT or RESOLVE error exceeds the limit, or the
        // largest cell error exceeds ten times it. With a limit of 0.001, an RMS error of 0.0008
        // and a largest error of 0.005 are accepted, while a largest error of 0.011 is not.
        if (pd.effective_regrid && pd.stop_request < 103 &&
            (std::max(F, pd.rms_error) > E || pd.max_error > 10 * E)) {
            called = true;
            r = split_check(pd);
            if (r > 0) {
                // Boundary tables and coefficient maps describe the old mesh and must be built
                // again before the next pass.
                BCTables::invalidate(pd);
                pd.coefficient_maps_valid = 0;
            }
        }
        pd.test_interrupt(pd.thread_number);
        // Another pass needs a positive result and grids left under the limit. With GRIDLIMIT 3
        // and no raise, grids 1 and 2 may refine and grid 3 is the last. The limit is read after
        // split_check, which may have raised it.
        if (!called || r <= 0 || pd.regrid_count >= pd.regrid_limit || pd.stop_request > 102) break;
    }
    ss_status(pd);
    // The final set, once, after the passes.
    for (int i = 1; i <= n && pd.stop_request < 103; i++) {
        const EquationSet* set = pd.equation_sets[sets[i]].get();
        if (!set || set->kind != set_finally) continue;
        bool nonlinear = false;
        if (load_set(pd, sets[i], nonlinear)) {
            const int start = timing() ? GlobalData::elapsed_ms(0) : 0;
            // The -1 makes the status table show "Final set" while it is being solved.
            pd.pde_set_row = -1;
            solve_set(pd, u, e, nonlinear, false, n);
            pd.pde_set_row = 0;
            ss_status(pd);
            if (timing())
                if (FILE* f = thread_context(thread_number())->log)
                    std::fprintf(f, "Timing: Solve Final Equation Set ms=%d\n",
                                 GlobalData::elapsed_ms(start));
        }
        // Only the first final set in the list is taken, whether or not it had anything to load.
        break;
    }
    if (pd.monitor_steps > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "Monitors shown at %d of %d iteration steps\n",
                      pd.monitor_step_displays, pd.monitor_steps);
        pd.log_line(line);
    }
    // The same state that SolveStep::run returns when the initial pictures end the run.
    return 8;
}

} // namespace CGSolve
