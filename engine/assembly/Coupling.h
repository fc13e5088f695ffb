// The matrix assembly: the Jacobian of the current equation set at a solution
// and a time, into the global system.  The cells are assembled on the job's
// worker pool ("matrixthread"); the global-variable, boundary, point,
// periodic, rigid and contact-tie couplings follow on the calling thread, then
// the reduction and the scaling.  The unknowns are numbered before
// (Loading::map_master).
#pragma once

#include <vector>

class AssemblyCall;
struct ValueLoad;
class Evaluator;
class PDEData;
class SolutionSet;

namespace Coupling {

// The reduced and scaled Jacobian in the global system.
void build_matrix(PDEData& pd, SolutionSet& solution, double time);
// The Jacobian as assembled, before the reduction and the scaling.
void assemble_matrix(PDEData& pd, SolutionSet& solution, double time);
// Whether the current set's matrix depends only on the mesh and the time
// weight (KeptMatrix.cpp): a linear set whose Jacobian terms and boundary
// conditions read no time, step, unknown, parameter, table, fit or transfer.
bool invariant_operator(PDEData& pd, SolutionSet& solution);
// The matrix of the last build made with MasterMatrix::keep_unscaled, scaled
// for the ranges of this solution as build_matrix would scale it; false when
// nothing is kept (then build it).
bool rescale_matrix(PDEData& pd, SolutionSet& solution);
// The progress step of a loop over n cells: 2^k - 1, 2^k the largest power of
// two not above max(33, n / 100).
int progress_mask(int cells);

// The steps after the cell loop (calling thread; CouplingBoundary.cpp).
void global_global(AssemblyCall& call, Evaluator& e);
void sideNBC_matrix(AssemblyCall& call, Evaluator& e, Evaluator& image);
void sideVBC_matrix(AssemblyCall& call, Evaluator& e);
// sideVBC_matrix in two steps: the values of its loads (on a pool worker
// while the cells are assembled; no failure record, see boundary_walk), then
// the loads in their order on the calling thread, with the equation scales
// (the values scaled in place).
void sideVBC_matrix_values(AssemblyCall& call, Evaluator& e, std::vector<ValueLoad>& out);
void sideVBC_matrix_load(AssemblyCall& call, std::vector<ValueLoad>& loads);
void legNBC_matrix(AssemblyCall& call, Evaluator& e);
void legVBC_matrix(AssemblyCall& call, Evaluator& e);
void pointBC_matrix(AssemblyCall& call, Evaluator& e, Evaluator& image);
void periodicBC_matrix(AssemblyCall& call);
// Rows of the rigid coefficients of a moving mesh: cleared, "bige" on the diagonal.
void clear_rigid_coefs(AssemblyCall& call);
// The rows of each contact tie combined, with the tie weights the residual reads.
void link_noncontacts(AssemblyCall& call);

} // namespace Coupling
