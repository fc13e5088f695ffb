/*
 * Fills the record through which an evaluator reads a problem object. Several fields are pointers
 * into the problem, its job or its domain, so those must outlive the record's use. The callbacks
 * for table range errors, spline distance and cell lookup are installed here too.
 */
#include "analysis/EvaluatorProblem.h"

#include "curves/SplineDistance.h"
#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "evaluation/Evaluator.h"
#include "analysis/Formulas.h"
#include "mesh/Finder.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace {

void report_table_range(void* owner, int dimension, const double* point, const char* table,
                        const TextLoc* at) {
    // The owner must be the PDEData stored in table_owner, since the cast back from void* is
    // unchecked.
    static_cast<PDEData*>(owner)->set_table_error(dimension, point, table, at);
}

} // namespace

void fill_eval_problem(EvalProblem& e, PDEData& p, const EvalSolution* current, double t) {
    TRACE_FN("fill_eval_problem");
    e.dimension = p.dimension > 0 ? p.dimension : 2;
    e.stage = p.stage;
    e.transfers = p.transfers.get();
    e.eigen_re = &p.eigvalr;
    e.eigen_im = &p.eigvali;
    e.time_step = p.DELTAT;
    // An active time state replaces the initial step set above; otherwise the time levels, weight
    // and older values in the record are not written.
    if (p.timestate.active) {
        const TimeState& ts = p.timestate;
        e.time_step = ts.dt;
        e.t2 = ts.t[1];
        e.t1 = ts.t[2];
        e.t0 = ts.t[3];
        e.dot_weight = ts.w[0];
        for (int k = 0; k < 3; k++)
            e.older[k] = ts.older[k];
    }
    e.region_count = p.region_count;
    // Globals are numbered after the field variables: with 4 variables the first global is 5.
    e.first_global = p.variable_count + 1;
    e.divtrap = p.DIVTRAP != 0;
    e.batch = p.batch_child != 0;
    e.upfactor = p.UPFACTOR;
    for (int k = 0; k < 3; k++)
        e.rules[k] = p.rules[k];
    e.parameters = p.formulas ? &p.formulas->params : nullptr;
    e.coordinate_names = &p.name_lists[1];
    const CoordinateMetric* m = p.metric.get();
    e.axis = m && m->axis == 1 ? 'x' : m && m->axis == 2 ? 'y' : 0;
    e.random = p.job ? &p.job->random : nullptr;
    e.job_log = p.job ? p.job->job_log : nullptr;
    e.check_tables = p.CHECK_TABLES != 0;
    e.table_range = &report_table_range;
    e.table_owner = &p;
    e.solution = current;
    e.time = t;
    e.domain = p.domain.get();
    // Without a domain the hook is null.
    e.spline_distance = e.domain ? &curves::spline_distance : nullptr;
    e.locate_cell = &Finder::locate;
}
