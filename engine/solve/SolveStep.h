// The solve stage of a run on its mesh: the solution sets sized to the mesh
// and linked as its coefficient rows, the quadrature rules of the basis
// order, the initial values, then the steady or eigenvalue driver.
#pragma once

class DVector;
class PDEData;
class SolutionSet;

namespace SolveStep {

// The run's solution (set 0 of the problem, "uset") with a row per field variable
// over the mesh's coefficients, the globals and the constraint multipliers;
// for an eigenvalue run also the subspace's mode solutions and eigenvalue
// tables.  Existing values are kept (a later stage starts from them).
SolutionSet& size_solution(PDEData& pd);
// A row of n entries named name; entries past its old length are 0.
void size_row(DVector& row, int n, const char* name);
// The cell, side and edge rules of the dimension and the effective order.
void set_quadratures(PDEData& pd);
// Initial values, then the solver; returns the solved state.
int run(PDEData& pd);
// DEBUG INIT above 0: the monitors and the plots of the start ("VALUE", or
// "EQUATION" after the initial equations), each followed by a pause; true when
// INIT is above 2, which ends the run there.
bool initial_pictures(PDEData& pd, const char* what);

} // namespace SolveStep
