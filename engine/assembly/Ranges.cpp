/*
 * Measures how large each variable is in a given solution, for the scaling of the matrix among
 * other uses. Field variables are measured by one pass over the nodal coefficients, which gathers
 * absolute sums and extremes that are then turned into a mean and a range; a global has a single
 * value, so its magnitude serves. Results go both to the variable records and to the arrays in
 * PDEData, which Coupling::rescale_matrix reads right after calling get_range. A range that comes
 * out as zero is replaced by 1.
 */
#include "assembly/Ranges.h"

#include <algorithm>
#include <cmath>

#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/ScriptError.h"

namespace Measure {

void get_range(PDEData& pd, const EvalSolution& solution) {
    TRACE_FN("Measure::get_range");
    get_urange(pd, solution);
    get_grange(pd, solution);
}

void get_urange(PDEData& pd, const EvalSolution& solution) {
    TRACE_FN("Measure::get_urange");
    const int F = pd.variables.field_count();
    pd.ranges.resize(F, F);
    pd.means.resize(F, F);
    const CompMesh* mesh = pd.mesh.get();
    const int nodes = mesh ? mesh->nnodes : 0;
    const int slots = mesh ? mesh->nodecoflist.length() : 0;
    UIServices& ui = ui_services();
    const bool gauge = nodes > 10000;
    if (gauge) ui.progress_start(pd.gauge, "Range", nodes, false);
    std::vector<double> sum((size_t)F + 1, 0), low((size_t)F + 1, 0), high((size_t)F + 1, 0);
    std::vector<bool> seen((size_t)F + 1, false);
    for (int n = 1; n <= nodes; n++) {
        for (int j = 1; j <= slots; j++) {
            const int c = mesh->nodecoflist[j][n];
            // An entry below 1 means this slot of the node has no coefficient.
            if (c < 1) continue;
            for (int v = 1; v <= F; v++) {
                const DVector* u = solution.values && v <= solution.values->length()
                                       ? solution.values->elem[v]
                                       : nullptr;
                // A variable with no values here is passed over; if that holds throughout, its sum
                // and extremes stay 0.
                if (!u || c > u->length()) continue;
                const double x = u->data()[c];
                sum[(size_t)v] += std::fabs(x);
                // The first value sets both extremes. Starting from 0 instead would give values
                // between 5 and 7 a spread of 7, not 2.
                if (!seen[(size_t)v] || x < low[(size_t)v]) low[(size_t)v] = x;
                if (!seen[(size_t)v] || x > high[(size_t)v]) high[(size_t)v] = x;
                seen[(size_t)v] = true;
            }
        }
        if (gauge && n % 512 == 0) ui.progress_increment(pd.gauge, 512);
    }
    // The lower bound of 1 keeps the mean at 0 for an empty mesh, where the division would be 0 by
    // 0.
    const double count = std::max(1.0, (double)nodes * slots);
    double largest = 0;
    for (int v = 1; v <= F; v++) {
        VariableRecord& r = pd.variables[v];
        const double mean = sum[(size_t)v] / count, spread = high[(size_t)v] - low[(size_t)v];
        double range;
        if (r.threshold_given) {
            range = std::max(r.threshold, spread);
        } else {
            // Without a threshold, a tenth of the mean stands in when the field is nearly uniform:
            // mean 20 and spread 0 give range 2.
            range = std::max(0.1 * mean, spread);
            if (range < 1e-14 && mean < 1e-14 && r.range_check)
                script_error(&r.position,
                             "Variable %s has unknown range\nProvide a Threshold clause ()\nto "
                             "quantify error estimates.",
                             r.name.c_str());
        }
        // The error limit sets a floor under either case: threshold 0.001, spread 0, mean 20 and
        // limit 0.002 give 0.04.
        range = std::max(range, mean * pd.effective_xerrlim);
        if (range == 0) range = 1;
        r.mean = mean;
        r.minimum = low[(size_t)v];
        r.maximum = high[(size_t)v];
        r.range = range;
        largest = std::max(largest, range);
    }
    // A second loop is needed because the largest range is known only after the first. With modes,
    // ranges 2 and 50 both become 50; the means stay separate.
    for (int v = 1; v <= F; v++) {
        VariableRecord& r = pd.variables[v];
        if (pd.MODES > 0) r.range = largest;
        pd.ranges[v] = r.range;
        pd.means[v] = r.mean;
    }
    if (gauge) ui.progress_idle(pd.gauge);
}

void get_grange(PDEData& pd, const EvalSolution& solution) {
    TRACE_FN("Measure::get_grange");
    const int F = pd.variables.field_count(), G = pd.variables.count() - F;
    pd.global_ranges.resize(G, G);
    pd.global_means.resize(G, G);
    for (int j = 1; j <= G; j++) {
        VariableRecord& r = pd.variables[F + j];
        const DVector* g = solution.globals;
        // A global missing from the solution counts as 0, so its range falls back to the
        // threshold, or to 1.
        const double a = g && j <= g->length() ? std::fabs(g->data()[j]) : 0;
        double range = std::max(a, r.threshold_given ? r.threshold : 0.0);
        if (range == 0) {
            if (r.range_check)
                script_error(&r.position, "Variable has unknown range\nProvide a Threshold clause "
                                          "()\nto quantify error estimates.");
            range = 1;
        }
        r.mean = r.maximum = a;
        r.minimum = 0;
        r.range = range;
        pd.global_ranges[j] = range;
        pd.global_means[j] = a;
    }
}

} // namespace Measure
