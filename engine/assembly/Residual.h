// The residual assembly: the right side of the global system at a solution
// and a time, the vector twin of the matrix assembly (Coupling): the same
// cells, equations, boundary lists and row blocks, each contribution minus the
// derivative of what the matrix holds (the residual falls by J du when the
// solution grows by du).  The cells run on the job's worker pool
// ("residualthread"); node, global and constraint rows, the boundary
// residuals, the rigid rows and the contact ties follow on the calling thread.
#pragma once

#include <vector>

class AssemblyCall;
struct ValueLoad;
class Evaluator;
class PDEData;
class SolutionSet;

namespace Residual {

// The right side of the current equation set; with reduce it is reduced like
// the reduced matrix, with scale it gets the matrix's row scaling and the
// global system keeps a copy of it.
void build_residual(PDEData& pd, SolutionSet& solution, double time, bool reduce, bool scale);
// Fixes the sign of every equation of the set whose sign is still 0 from its
// first decisive region (the matrix assembly calls it before its cell loop).
void equation_signs(AssemblyCall& call, Evaluator& e);

// The steps after the cell loop (calling thread; ResidualBoundary.cpp).
void sideNBC_residual(AssemblyCall& call, Evaluator& e, Evaluator& image);
void sideVBC_residual(AssemblyCall& call, Evaluator& e);
// sideVBC_residual in two steps, as Coupling::sideVBC_matrix_values and _load.
void sideVBC_residual_values(AssemblyCall& call, Evaluator& e, std::vector<ValueLoad>& out);
void sideVBC_residual_load(AssemblyCall& call, const std::vector<ValueLoad>& loads);
void legNBC_residual(AssemblyCall& call, Evaluator& e);
void legVBC_residual(AssemblyCall& call, Evaluator& e);
void pointBC_residual(AssemblyCall& call, Evaluator& e, Evaluator& image);
void periodicBC_residual(AssemblyCall& call);

} // namespace Residual
