// The steady-state solution of a problem: the linear and Newton steps of one
// equation set, the grid passes with their error measure and refinement, the
// iteration over a group of sets, and the run-report rows.
#pragma once

#include "containers/DVector.h"
#include "containers/NVector.h"

class Evaluator;
class PDEData;
class SolutionSet;

namespace CGSolve {

// The most sweeps of an EQUATION ITERATION group in one grid pass.
constexpr int iteration_sweep_limit = 100;

// Linear steps of the current set: one assembly, then solves of what is left
// of the right side until the increment is small or LINUPDATE steps ran.
// Returns true when the set met its test (a warning is written otherwise).
bool do_linear(PDEData& pd, SolutionSet& u, bool first_pass, Evaluator& e, int set);
// Damped Newton steps of the current set.
bool do_nonlinear(PDEData& pd, SolutionSet& u, Evaluator& e, int set);
// The step-fraction search along the increment in the global system's
// solution (column scaling undone); leaves the update and R in the problem.
double nlupdate(PDEData& pd, SolutionSet& u, Evaluator& e, double smallest);
// The clamped trial update base + f d written into the solution; R there.
double res_test(PDEData& pd, SolutionSet& u, const DVector& base, double f, const DVector& d,
                Evaluator& e, double clamp);
// The scaled RMS size of the increment.
double convergence(PDEData& pd);
// Half the sum of squares of the field and global rows of the right side.
double res_norm(PDEData& pd);

// The grid passes over the listed sets; returns the solved state (8).
int ss_shell(PDEData& pd, SolutionSet& u, const NVector& sets, bool plots_per_pass);
// The regrid decision after a pass; the refinement's result, the cells above
// the limit when the regrid limit stopped it, or 0.
int split_check(PDEData& pd);
// The run-status table of the steady driver (eigen false) or of the eigenvalue
// driver: its rows go to the side panel, when the program has one; the
// eigenvalue driver's table is written to the job thread's debug log as well, as
// one "Status:" line of label=value pairs.
void status_table(PDEData& pd, bool eigen);
void ss_status(PDEData& pd);
// EQUATION ITERATION: the union of the group's variables, its saved copy and
// the change measure since the copy.
void analyze_iterations(PDEData& pd, SolutionSet& u);
void save_iterations(PDEData& pd, SolutionSet& u);
double compare_iterations(PDEData& pd, SolutionSet& u);

// Loads set s (a number of the problem's equation sets) as the current set;
// false when it holds no variable.  nonlinear receives the set's flag.
bool load_set(PDEData& pd, int s, bool& nonlinear);
// The time of a steady solve: 0, or the start time for the initial equations
// of a time run.
double steady_time(const PDEData& pd);
// The error limit of the convergence tests (XERRLIM, else ERRLIM).
double error_limit(const PDEData& pd);
// The iterative solver's iteration limit over that many unknowns: ITERATE, else
// sqrt(unknowns) + 2000.
int iteration_limit(const PDEData& pd, int unknowns);
// A warning for a solve that stopped without meeting its test, to the job log
// and the console; the run records it for its exit code.
void warn_unconverged(PDEData& pd, const char* kind, int set, int steps, double error,
                      const char* why);

} // namespace CGSolve
