// The per-cell error measure of a solution: after each solve one error value per
// cell goes into the computational mesh's "measure" table, which adaptive
// refinement compares with the error limit.  The order is: measure_ss, then
// map_fronts, then resolve (the last two only raise the table's values).
#pragma once

#include "containers/NVector.h"

class CompMesh;
class PDEData;
class SolutionSet;

namespace Measure {

// Measures the solution (at the problem's time): the variables' ranges, the
// stale fits recomputed, each cell's normalised gradient-jump or top-coefficient
// error per field variable, combined over the variables with the cells smaller
// than the reference measure weighted down, into "measure".  accumulate 0
// replaces the table's values, 1 combines the new errors with them (square root
// of the sum of squares).  sets are the equation sets being solved (the field
// variables are all measured; the list is kept for the callers' symmetry).
// Returns the mean (2^ENORM)-th power norm of the cell errors (ENORM 1: their RMS)
// and logs "RMS Spatial Errors" with each variable's error.  The cells run on the
// problem's worker pool ("build_measure"); the result does not depend on the
// number of workers.
double measure_ss(PDEData& pd, SolutionSet& solution, int accumulate, const NVector& sets);
// The largest cell error of the live cells (0 when there is none).
double max_measure(const CompMesh& mesh);
// The FRONT additions: in each cell the criterion crosses zero, ((hi - lo) x
// XERRLIM / width)^2 is added under the square root of "measure"; their RMS (0 when
// no cell is crossed).  A zero width is a script error at the width expression.
double map_fronts(PDEData& pd, SolutionSet& solution);
// The RESOLVE expressions: each is fitted region by region, and the cell error of
// the fit, normalised by the range of the cell averages, raises "measure"; the
// largest such error.  A cell of zero volume is a script error at the expression.
double resolve(PDEData& pd, SolutionSet& solution);
// The fit records of cell errors call it; there is nothing to compute.
inline void fit_error(int) {}

} // namespace Measure
