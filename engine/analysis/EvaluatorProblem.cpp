// EvalProblem: what an evaluator bound to a problem object reads of it.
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
    static_cast<PDEData*>(owner)->set_table_error(dimension, point, table, at);
}

} // namespace

void EvalProblem::fill(PDEData& p, const EvalSolution* current, double t) {
    TRACE_FN("EvalProblem::fill");
    dimension = p.dimension > 0 ? p.dimension : 2;
    stage = p.stage;
    transfers = p.transfers.get();
    eigen_re = &p.eigvalr;
    eigen_im = &p.eigvali;
    time_step = p.DELTAT;
    region_count = p.region_count;
    first_global = p.variable_count + 1;
    divtrap = p.DIVTRAP != 0;
    batch = p.batch_child != 0;
    upfactor = p.UPFACTOR;
    for (int k = 0; k < 3; k++)
        rules[k] = p.rules[k];
    parameters = p.formulas ? &p.formulas->params : nullptr;
    coordinate_names = &p.name_lists[1];
    const CoordinateMetric* m = p.metric.get();
    axis = m && m->axis == 1 ? 'x' : m && m->axis == 2 ? 'y' : 0;
    random = p.job ? &p.job->random : nullptr;
    job_log = p.job ? p.job->job_log : nullptr;
    check_tables = p.CHECK_TABLES != 0;
    table_range = &report_table_range;
    table_owner = &p;
    solution = current;
    time = t;
    domain = p.domain.get();
    spline_distance = domain ? &curves::spline_distance : nullptr;
    locate_cell = &Finder::locate;
}
