// An evaluator of the job thread bound to the problem, the mesh and one
// solution set for a solver's whole run; given back on every path.
#pragma once

#include "evaluation/Evaluator.h"

class PDEData;
class SolutionSet;

class SolveEvaluator {
public:
    SolveEvaluator(PDEData& pd, SolutionSet& u, double time = 0);
    ~SolveEvaluator();
    SolveEvaluator(const SolveEvaluator&) = delete;
    SolveEvaluator& operator=(const SolveEvaluator&) = delete;

    Evaluator& evaluator() { return *e_; }
    // Binds the evaluator again after the mesh or the solution's rows changed,
    // or to another solution set.
    void refresh();
    void use(SolutionSet& u, double time);
    // Loads the mesh's first live cell and its solution, the place where a
    // global expression (halt condition, objective) is evaluated; a mesh with no
    // live cell leaves the cell context as it is.
    void load_first_live_cell();
    // The eigenmode the operators mode and LAMBDA read (0: none).
    void set_mode(int m) { problem_.mode = m; }

private:
    PDEData& pd_;
    SolutionSet* u_;
    double time_;
    EvalProblem problem_;
    Evaluator* e_ = nullptr;
};
