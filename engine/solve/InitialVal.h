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
// Initial values of the global and field variables.
void init_ss(PDEData& pd, SolutionSet& u, Evaluator& e);
// Start vectors (node coefficients) and start eigenvalues of the subspace.
void init_eigen(PDEData& pd, SolutionSetList& modes, Evaluator& e);

} // namespace InitialVal
