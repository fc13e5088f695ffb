// What the solvers need of the error measure and of the fit validation, which
// are built beside them: slots the measuring room fills.  An empty slot raises
// an error that names the missing measure.
#pragma once

#include "containers/NVector.h"

class Evaluator;
class PDEData;
class SolutionSet;

struct ErrorMeasureSlots {
    // The per-cell error of the solution into the mesh's "measure" table and
    // its RMS over the cells.  accumulate 0 starts the table afresh, 1 adds to
    // it (the modes after the first); scale is the eigenvalue scale of a mode
    // (0 for a steady solution); sets are the equation sets solved.
    double (*measure_ss)(PDEData& pd, SolutionSet& solution, int accumulate, double scale,
                         const NVector& sets) = nullptr;
    // The largest cell error of the table.
    double (*max_measure)(PDEData& pd) = nullptr;
    // The FRONT measures of the script (into the table); their largest error.
    double (*map_fronts)(PDEData& pd, SolutionSet& solution) = nullptr;
    // The RESOLVE measures of the script (into the table); their largest error.
    double (*resolve)(PDEData& pd, SolutionSet& solution) = nullptr;
    // Recomputes the stale records of the list (null: every record) with the
    // evaluator, which is bound to the mesh and the solution.
    void (*validate_fits)(PDEData& pd, Evaluator& e, const NVector* list) = nullptr;
};

extern ErrorMeasureSlots error_measure_slots;

namespace SolveMeasure {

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
// Recomputes the stale records of the list (null: every record); a list with
// records and no validation is the error that names it.
void validate_fits(PDEData& pd, Evaluator& e, const NVector* list);

} // namespace SolveMeasure
