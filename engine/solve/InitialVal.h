// The starting values of a stage: the script's initial values collocated on
// the mesh, or the start vectors and eigenvalues of an eigenvalue run.
#pragma once

class Evaluator;
class PDEData;
class SolutionSet;
class SolutionSetList;

namespace InitialVal {

// The entry: every unknown of the solution (or of the mode solutions) gets its
// start, then the fits and integrals are recomputed.
void initial_val(PDEData& pd, SolutionSet& u, double time);
// Initial values of the global and field variables: collocated on the mesh,
// which a time run refines first where they are missed (INITGRIDLIMIT), then
// smoothed with SMOOTHINIT.
void init_ss(PDEData& pd, SolutionSet& u, Evaluator& e);
// The initial time derivatives (INITIAL VALUES dt(u) = ...) into the
// derivative rows; 0 for a variable without one.
void init_dt(PDEData& pd, SolutionSet& u, Evaluator& e);
// SMOOTHINIT: every ordinary field variable projected onto itself with a
// smoothing length (SMOOTHDIST, else a tenth of the typical cell edge), its
// value-condition coefficients held.
bool smoothinit(PDEData& pd, SolutionSet& u, Evaluator& e);
// Start vectors (node coefficients) and start eigenvalues of the subspace.
void init_eigen(PDEData& pd, SolutionSetList& modes, Evaluator& e);

} // namespace InitialVal
