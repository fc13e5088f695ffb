/*
 * Ties one evaluator, taken in the constructor and released in the destructor, to a problem, its
 * mesh and a solution set. Both the constructor and use end in refresh, which fills the problem
 * record first and then binds the evaluator to it.
 */
#include "solve/SolveEvaluator.h"

#include "analysis/EvaluatorProblem.h"
#include "assembly/SolutionSet.h"
#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "runtime/UIServices.h"

SolveEvaluator::SolveEvaluator(PDEData& pd, SolutionSet& u, double time)
    : pd_(pd), u_(&u), time_(time) {
    if (!pd.mesh) Fatal_Error("A solve needs the computational mesh, and the problem has none");
    e_ = Evaluator::get_evaluator(thread_number());
    refresh();
}

SolveEvaluator::~SolveEvaluator() {
    if (e_) Evaluator::release_evaluator(e_);
}

void SolveEvaluator::refresh() {
    const EvalSolution& view = u_->eval_view();
    // The mode is carried across the refill, so one chosen with set_mode survives a refresh.
    const int mode = problem_.mode;
    fill_eval_problem(problem_, pd_, &view, time_);
    problem_.mode = mode;
    Fit::bind(problem_, pd_);
    problem_.first_global = pd_.variables.field_count() + 1;
    e_->bind(&problem_);
    e_->set_mesh(*pd_.mesh);
    e_->set_solution(&view, time_);
    e_->current = e_->context = nullptr;
}

void SolveEvaluator::load_first_live_cell() {
    CompMesh& m = *pd_.mesh;
    int c = 1;
    while (c <= m.ncells && !m.is_live_cell(c))
        c++;
    // With no live cell the loop ends at ncells + 1, which must not be loaded.
    if (c > m.ncells) return;
    m.load_cell(e_->cx, c);
    e_->load_slices();
}

void SolveEvaluator::use(SolutionSet& u, double time) {
    u_ = &u;
    time_ = time;
    refresh();
}
