/*
 * Routes the solvers' calls for error measures and fit validation through the function pointers of
 * one shared table. Each routed call tests its slot first and ends in a fatal error naming the
 * measure when the slot is empty. The FRONT and RESOLVE queries and the marking of stale fits work
 * directly on the problem and need no slot.
 */
#include "solve/SolveSlots.h"

#include "analysis/Formulas.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include <string>

#include "runtime/UIServices.h"

ErrorMeasureSlots error_measure_slots;

namespace SolveMeasure {

namespace {

// Does not return, so the callers may use the slot right after their test.
[[noreturn]] void missing(const char* what) {
    Fatal_Error((std::string(what) + " is not available in this build").c_str());
}

} // namespace

double measure_ss(PDEData& pd, SolutionSet& solution, int accumulate, double scale,
                  const NVector& sets) {
    if (!error_measure_slots.measure_ss)
        missing("The per-cell error measure of a solution (Measure::measure_ss)");
    return error_measure_slots.measure_ss(pd, solution, accumulate, scale, sets);
}

double max_measure(PDEData& pd) {
    if (!error_measure_slots.max_measure)
        missing("The largest cell error of a solution (Measure::max_measure)");
    return error_measure_slots.max_measure(pd);
}

double map_fronts(PDEData& pd, SolutionSet& solution) {
    if (!error_measure_slots.map_fronts) missing("The FRONT error measure (Measure::map_fronts)");
    return error_measure_slots.map_fronts(pd, solution);
}

double resolve(PDEData& pd, SolutionSet& solution) {
    if (!error_measure_slots.resolve) missing("The RESOLVE error measure (Measure::resolve)");
    return error_measure_slots.resolve(pd, solution);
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
    if (!pd.formulas) return;
    // A null list stands for every fit, so its size is the fit count. Nothing to validate returns
    // before the slot test, and a script without fits therefore runs with the slot empty.
    const int n = list ? list->length() : pd.formulas->fits.count();
    if (n == 0) return;
    if (!error_measure_slots.validate_fits)
        missing("The evaluation of the script's fits and integrals (Fit::validate_fits)");
    error_measure_slots.validate_fits(pd, e, list);
}

} // namespace SolveMeasure
