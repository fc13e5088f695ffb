// The driving loop of MINIMIZE and MAXIMIZE: the job thread's simplex is
// started once the problem is gridded, each proposal becomes the values of the
// optimisation parameters for the next stage, and the objective of each solved
// stage is fed back until the search stops.
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "fits/FitEvaluation.h"
#include "job/Control.h"
#include "job/PDEThread.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "solve/SimplexOptimizer.h"
#include "solve/SolveEvaluator.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace Control {

namespace {

PDEThread& job_thread(PDEData& pd) {
    auto* t = dynamic_cast<PDEThread*>(pd.job);
    if (!t || !t->optimiser)
        Exec_Error("Optimisation needs the job thread's optimiser, and the problem's job has none");
    return *t;
}

const OptimisationRequest& request(PDEData& pd) {
    if (!pd.records || !pd.records->optimisation.requested || !pd.records->optimisation.objective)
        Exec_Error("An optimisation run without its MINIMIZE or MAXIMIZE objective");
    if (!pd.formulas) Exec_Error("An optimisation run without its analysis record");
    return pd.records->optimisation;
}

// Where an optimisation parameter's errors are reported: its start value.
TextLoc parameter_position(PDEData& pd, int n) {
    const Tree* t = pd.formulas->params.record(n).def;
    return t ? t->loc : TextLoc{};
}

// Each optimisation parameter a constant of its value (the definition and the
// locked tree alike, so that an evaluation before the next analysis sees it).
void set_parameters(PDEData& pd, const std::vector<double>& values) {
    const OptimisationRequest& o = request(pd);
    Parameter& params = pd.formulas->params;
    for (int k = 1; k <= o.parameters.length() && k <= (int)values.size(); k++) {
        const int n = o.parameters[k];
        const TextLoc at = parameter_position(pd, n);
        const double v = values[(size_t)k - 1];
        params.define(n, 0, 0, new Tree(v, at));
        params.set_locked(n, 0, new Tree(v, at));
    }
}

// The variables of the search from the VERSUS list.
void load_variables(PDEData& pd, SimplexOptimizer& opt) {
    const OptimisationRequest& o = request(pd);
    opt.variables.clear();
    for (int k = 1; k <= o.parameters.length(); k++) {
        SimplexOptimizer::Variable v;
        v.start = o.start[k];
        v.scale = o.step[k];
        v.lower = o.lower[k];
        v.upper = o.upper[k];
        // The vertices are the values over the steps.
        if (!(v.scale != 0) || !std::isfinite(v.scale) || !std::isfinite(v.start)) {
            const TextLoc at = parameter_position(pd, o.parameters[k]);
            script_error(&at,
                         "The optimization variable %s needs a finite start and a finite, "
                         "nonzero step (start %g, step %g)",
                         pd.formulas->params.record(o.parameters[k]).name(), v.start, v.scale);
        }
        opt.variables.push_back(v);
    }
    for (int i = 1; i <= o.bounded.length(); i++) {
        const int k = o.bounded[i];
        if (k >= 1 && k <= (int)opt.variables.size()) opt.variables[(size_t)k - 1].bounded = true;
    }
}

// The objective at the stage's solution: analysed as a plotted value, its fits
// brought up to date, evaluated in the first live cell.
double objective_value(PDEData& pd) {
    const Tree* objective = request(pd).objective;
    if (!pd.solution_sets[0] || !pd.mesh)
        Exec_Error(
            "The optimization objective needs the stage's solution, and the problem has none");
    Formulas& f = *pd.formulas;
    NVector fits;
    Tree* t = f.expand_definition(objective, 1, &fits, false, false, [](Tree* x) {
        Tree::convert_time_derivatives(x);
        return x;
    });
    f.fits.add_required_fits(fits);
    SolveEvaluator se(pd, *pd.solution_sets[0], pd.problem_time);
    Evaluator& e = se.evaluator();
    double value = 0;
    try {
        Fit::validate_fits(pd, e, &fits);
        se.load_first_live_cell();
        value = e.eval_root(t);
    } catch (...) {
        Tree::free_tree(&t);
        throw;
    }
    Tree::free_tree(&t);
    return value;
}

} // namespace

void do_optimize(PDEData& pd) {
    TRACE_FN("Control::do_optimize");
    PDEThread& thread = job_thread(pd);
    SimplexOptimizer& opt = *thread.optimiser;
    check_select_override(pd);
    if (pd.OPTERRLIM == 0) pd.OPTERRLIM = optimiser_factor * pd.effective_errlim;
    load_variables(pd, opt);
    const double T = pd.OPTERRLIM;
    opt.start(T, T * T);
    thread.optimiser_started = 1;
    thread.optimiser_values = &opt.output;
    get_optvars(pd, false);
}

void get_optvars(PDEData& pd, bool best) {
    TRACE_FN("Control::get_optvars");
    SimplexOptimizer& opt = *job_thread(pd).optimiser;
    if (best) {
        opt.take_best();
        return;
    }
    set_parameters(pd, opt.next_point());
}

bool next_optimize(PDEData& pd) {
    TRACE_FN("Control::do_nextoptimize");
    SimplexOptimizer& opt = *job_thread(pd).optimiser;
    pd.first_pass = 1;
    const double f = objective_value(pd);
    // A value that is not finite would corrupt the ranking of every later step.
    if (!std::isfinite(f))
        script_error(&request(pd).objective->loc,
                     "The optimization objective is not finite (%g) at stage %d", f, pd.stage);
    // The parameters this stage was solved with.
    const std::vector<double> solved = opt.output;
    opt.step(f);
    get_optvars(pd, false);
    if (!opt.converged()) return true;
    get_optvars(pd, true);
    // The final plots show the last stage's solution with its own parameters.
    set_parameters(pd, solved);
    return false;
}

} // namespace Control
