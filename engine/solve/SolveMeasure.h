// What the drivers call of the error measure and of the fit records.
#pragma once

#include "containers/NVector.h"

class Evaluator;
class PDEData;
class SolutionSet;

namespace SolveMeasure {

// The per-cell error of the solution into the mesh's "measure" table and its
// norm.  accumulate 0 starts the table afresh, 1 combines with it (the modes
// after the first); scale is an eigenmode's eigenvalue (0 for a steady
// solution), which the measure does not weigh yet.
double measure_ss(PDEData& pd, SolutionSet& solution, int accumulate, double scale,
                  const NVector& sets);
double max_measure(PDEData& pd);
double map_fronts(PDEData& pd, SolutionSet& solution);
double resolve(PDEData& pd, SolutionSet& solution);
// The script has FRONT or RESOLVE entries.
bool has_fronts(const PDEData& pd);
bool has_resolve(const PDEData& pd);
// Marks the fits of the level and above stale.
void invalidate_fits(PDEData& pd, int level);
// Recomputes the stale records of the list (null: every record) at the
// evaluator's solution and time.
void validate_fits(PDEData& pd, Evaluator& e, const NVector* list);

} // namespace SolveMeasure
