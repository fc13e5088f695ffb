// What an evaluator bound to a problem object reads of it.  The evaluator's
// room cannot see the problem's Formulas, so the record is filled here.
#pragma once

struct EvalProblem;
struct EvalSolution;
class PDEData;

// The fields a problem object holds: dimension, stage, eigenvalues, the initial
// time step, the region and global counts, DIVTRAP, UPFACTOR, the batch flag,
// the quadrature rules, the parameter table, the coordinate names, the axis, the
// job's generator and log, the table range check and its report, the domain and
// its spline distance hook.  The solution and its time are the caller's (the
// solution sets are read through EvalSolution).
void fill_eval_problem(EvalProblem& e, PDEData& p, const EvalSolution* current, double t);
