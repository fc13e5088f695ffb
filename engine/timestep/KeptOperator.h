// The matrix and preconditioner of a time step kept for the next steps while
// the operator, the mesh and the time weight stay the same.
#pragma once

#include <vector>

class PDEData;
class SolutionSet;

namespace TimeSolve {

// Whether time steps keep an unchanged operator's matrix (on; tests compare
// with the build at every step).
extern bool keep_operators;

// What the matrix of set s (of S) is made from when it can be kept: the mesh,
// the set, the time weight; empty when the set is nonlinear, one of several,
// or its operator reads anything that may change between steps.
std::vector<double> operator_key(PDEData& pd, SolutionSet& u, bool nonlinear, int s, int S);
// With a key equal to the last build's and no build since, the kept matrix
// scaled for u's ranges (the numbering kept too): true.  Else false, and the
// caller numbers the unknowns and calls build_operator.
bool reuse_operator(PDEData& pd, SolutionSet& u, const std::vector<double>& key);
// Coupling::build_matrix at the step's time, keeping the unscaled matrix under
// the key when there is one.
void build_operator(PDEData& pd, SolutionSet& u, const std::vector<double>& key);

} // namespace TimeSolve
