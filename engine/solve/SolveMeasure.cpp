/*
 * Passes the solvers' calls on to the error measure and the fit records, and answers for a problem
 * that lacks a mesh, parse records or formulas. Without a mesh the largest error is 0, without
 * records there are no FRONT or RESOLVE entries, and without formulas the fit calls do nothing.
 */
#include "solve/SolveMeasure.h"

#include "analysis/Formulas.h"
#include "fits/FitEvaluation.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "solve/ErrorMeasure.h"

namespace SolveMeasure {

double measure_ss(PDEData& pd, SolutionSet& solution, int accumulate, double scale,
                  const NVector& sets) {
    (void)scale;
    return Measure::measure_ss(pd, solution, accumulate, sets);
}

double max_measure(PDEData& pd) {
    return pd.mesh ? Measure::max_measure(*pd.mesh) : 0;
}

double map_fronts(PDEData& pd, SolutionSet& solution) {
    return Measure::map_fronts(pd, solution);
}

double resolve(PDEData& pd, SolutionSet& solution) {
    return Measure::resolve(pd, solution);
}

bool has_fronts(const PDEData& pd) {
    return pd.records && pd.records->front_list.length() > 0;
}

bool has_resolve(const PDEData& pd) {
    return pd.records && pd.records->resolve_list.length() > 0;
}

void invalidate_fits(PDEData& pd, int level) {
    if (pd.formulas) pd.formulas->fits.invalidate_fits(level);
}

void validate_fits(PDEData& pd, Evaluator& e, const NVector* list) {
    // A script without fits returns here, before the evaluator is touched.
    if (!pd.formulas || pd.formulas->fits.count() == 0) return;
    Fit::validate_fits(pd, e, list);
}

} // namespace SolveMeasure
