// The per-cell error measure with its FRONT and RESOLVE additions.
#include "solve/ErrorMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "assembly/Ranges.h"
#include "assembly/SolutionSet.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "sparse/NormAccumulator.h"
#include "trees/ScriptError.h"

namespace {

CompMesh& mesh_of(PDEData& pd) {
    if (!pd.mesh) Exec_Error("The error measure needs the computational mesh");
    return *pd.mesh;
}

// The limit is taken from the first positive candidate: effective_xerrlim, then ERRLIM, then
// 0.002. The result is therefore positive even with both settings at zero.
double xerrlim(const PDEData& pd) {
    if (pd.effective_xerrlim > 0) return pd.effective_xerrlim;
    return pd.ERRLIM > 0 ? pd.ERRLIM : 0.002;
}

struct CentreValues;

// The shared state of one measure.
struct MeasureJob {
    // One job is shared by all threads of a pass. The passes write table and cell_measures at
    // their own cell index, and the centre records likewise, so cell ranges that do not overlap
    // need no lock. The pointers refer to objects on the stack of measure_ss, which must outlive
    // both passes.
    PDEData* pd;
    CompMesh* mesh;
    EvalProblem* problem;
    const EvalSolution* solution;
    double time;
    int F = 0;
    std::vector<uint8_t> vmethod; // by field variable: 0 none, 1 jumps, 2 coefficients
    std::vector<int> order;       // by field variable: its order class
    DVector* cell_measures = nullptr;
    std::vector<std::vector<double>>* table = nullptr; // [v][cell]
    CentreValues* centres = nullptr;
    bool any_linear = false, any_curvature = false;
    int mask = 31;
};

// Both vectors are indexed by field variable from 1 and so have F + 1 entries, entry 0 unused.
// They are scratch for one cell and must be cleared before the next, because linerr adds into
// them.
struct CellValues {
    std::vector<double> magnitudes, errors;
};

// What the jump estimate reads of each live cell, taken once per cell rather
// than once for the cell and again for each of its neighbours: one record per
// cell (its centre, the coefficient count, then per field variable the jump
// quantity and the coefficients' square sum), so that a neighbour is read
// from one place.
struct CentreValues {
    // A record has a four-number header and then four numbers per variable, so variable u starts
    // at offset 4 * u. With F = 2 the stride is 12: header at 0 to 3, variable 1 at 4 to 7,
    // variable 2 at 8 to 11. Any change to this layout must be made in centre_values and linerr
    // together.
    int stride = 0;
    std::vector<double> data;
    void size(int cells, int F) {
        stride = 4 + 4 * F;
        data.assign((size_t)cells * stride, 0.0);
    }
    // Cells are numbered from 1 while the data starts at 0, hence c - 1. The cast to size_t comes
    // before the multiplication, so a large mesh does not overflow int.
    double* record(int c) { return data.data() + (size_t)(c - 1) * stride; }
    const double* record(int c) const { return data.data() + (size_t)(c - 1) * stride; }
};

// Gradient (order class 1) or the two second derivatives at the point.
DPoint3 jump_quantity(CellPoint& p, int order, int d, const DVector& slice) {
    if (order == 1)
        return {p.interpolate_derivative(1, 0, 0, slice),
                d >= 2 ? p.interpolate_derivative(2, 0, 0, slice) : 0,
                d >= 3 ? p.interpolate_derivative(3, 0, 0, slice) : 0};
    return {p.interpolate_derivative(1, 1, 0, slice),
            d >= 2 ? p.interpolate_derivative(2, 2, 0, slice) : 0, 0};
}

void load(MeasureJob& job, Evaluator& e, int c) {
    job.mesh->load_cell(e.cx, c);
    e.load_slices();
}

// The sum stops at the shorter of m and the slice length, so a variable with fewer coefficients
// than the cell has functions is not read past its end.
double square_sum(const DVector& slice, int m) {
    double s = 0;
    for (int i = 1; i <= m && i <= slice.length(); i++)
        s += slice[i] * slice[i];
    return s;
}

// The centre values of loaded cell c.
void centre_values(MeasureJob& job, Evaluator& e, int c) {
    double* r = job.centres->record(c);
    const int F = job.F, d = job.mesh->dim;
    // The point has to be at the cell centre before its position and the derivatives are taken:
    // linerr divides by the distance between centres and expects the derivatives at those same
    // places.
    e.cx.point.set_center();
    const DPoint3& x = e.cx.point.position;
    const int mcount = e.cx.function_count;
    r[0] = x.x, r[1] = x.y, r[2] = x.z, r[3] = mcount;
    for (int u = 1; u <= F; u++) {
        const DPoint3 g = jump_quantity(e.cx.point, job.order[(size_t)u], d, e.cx.slices[u]);
        double* q = r + 4 * u;
        q[0] = g.x, q[1] = g.y, q[2] = g.z;
        q[3] = square_sum(e.cx.slices[u], mcount);
    }
}

// Gradient jumps across the sides of c to its same-region neighbours, into the
// magnitudes and errors of the variables of estimator 1.
void linerr(MeasureJob& job, int c, CellValues& v) {
    CompMesh& m = *job.mesh;
    const int F = job.F, d = m.dim;
    const double* r0 = job.centres->record(c);
    const int mcount = (int)r0[3];
    // The cell's own square sums go in first and those of the neighbours used are added below, so
    // the magnitude describes the patch of cells that the jumps compare, not one cell.
    for (int u = 1; u <= F; u++)
        v.magnitudes[(size_t)u] += r0[4 * u + 3];
    const int region = m.cellreg[c];
    int k = 0;
    for (int side = 1; side <= d + 1; side++) {
        const int n = m.nabor(c, side);
        // Sides without a neighbour, dead neighbours and those in another region are passed over
        // and not counted in k, so a gradient that breaks at a region boundary does not count as
        // error.
        if (n < 1 || !m.is_live_cell(n) || m.cellreg[n] != region) continue;
        k++;
        const double* r1 = job.centres->record(n);
        DPoint3 dp{r1[0] - r0[0], r1[1] - r0[1], r1[2] - r0[2]};
        const double dist = std::sqrt(dp.x * dp.x + dp.y * dp.y + dp.z * dp.z);
        // dp becomes the unit direction from this centre to the neighbour's. If the centres
        // coincide it stays zero, so the jump below is zero and nothing is divided by zero.
        if (dist > 0) dp = {dp.x / dist, dp.y / dist, dp.z / dist};
        for (int u = 1; u <= F; u++) {
            if (job.vmethod[(size_t)u] != 1) continue;
            const int oc = job.order[(size_t)u];
            const double *g0 = r0 + 4 * u, *g1 = r1 + 4 * u;
            // The scale turns a jump of derivatives into a difference in the variable's own units:
            // one length for gradients, two for second derivatives. With x-derivatives 2 and 5 at
            // centres 0.1 apart along x, t = 3 * 0.1 = 0.3.
            const double h = oc == 1 ? dist : dist * dist;
            const double t =
                ((g1[0] - g0[0]) * dp.x + (g1[1] - g0[1]) * dp.y + (g1[2] - g0[2]) * dp.z) * h;
            v.errors[(size_t)u] += t * t;
            v.magnitudes[(size_t)u] += g1[3];
        }
    }
    for (int u = 1; u <= F; u++) {
        // The sum holds k + 1 cells of mcount coefficients, so this is a root mean square
        // coefficient. The error is likewise the root mean square over the k jumps, scaled by
        // 0.025 * d: in 2D, jumps of 0.3 and 0.4 give sqrt(0.25 / 2) * 0.05, about 0.0177. A cell
        // with no usable neighbour keeps error 0.
        v.magnitudes[(size_t)u] = std::sqrt(v.magnitudes[(size_t)u] / (mcount * (k + 1.0)));
        if (k > 0) v.errors[(size_t)u] = std::sqrt(v.errors[(size_t)u] / k) * 0.025 * d;
    }
}

// The top-order coefficients of the loaded cell, for the variables of estimator 2.
void curverr(MeasureJob& job, Evaluator& e, CellValues& v) {
    CompMesh& m = *job.mesh;
    const int mcount = e.cx.function_count;
    const int16_t* codes = m.ubasis->codes;
    for (int u = 1; u <= job.F; u++) {
        if (job.vmethod[(size_t)u] != 2) continue;
        const DVector& s = e.cx.slices[u];
        const int oc = job.order[(size_t)u];
        int k = 0;
        double a = 0, b = 0;
        for (int i = 1; i <= mcount && i <= s.length(); i++) {
            const double x = s[i] * s[i];
            b += x;
            // Bits 8 and 9 of a basis function's code are compared with the variable's order class
            // to pick out its top-order coefficients; a code of 0x0200 gives 2. The codes are
            // indexed from 0 and the slice from 1, hence i - 1.
            if (((codes[i - 1] >> 8) & 3) == oc) {
                a += x;
                k++;
            }
        }
        v.errors[(size_t)u] = 0.125 * std::sqrt(a / mcount);
        v.magnitudes[(size_t)u] = k > 0 ? std::sqrt(b / k) : 0;
    }
}

// Cell c's error of variable u in the table from its magnitude and error.
void store_error(MeasureJob& job, int c, int u, const CellValues& v) {
    const PDEData& pd = *job.pd;
    if (job.vmethod[(size_t)u] == 0) {
        (*job.table)[(size_t)u][(size_t)c] = 0;
        return;
    }
    const double range = pd.variables[u].range;
    // The error is relative to the local magnitude, but never to less than a set fraction of the
    // variable's range, so cells where the variable is nearly zero do not dominate. With range 10,
    // threshold 0.01, magnitude 0.02, error 0.005 and weight 1, the norm is 0.1 and the result
    // 0.05 instead of 0.25. A zero norm gives 0.
    const double norm = std::max(range * pd.ERROR_THRESHOLD, v.magnitudes[(size_t)u]);
    const double err = norm > 0 ? v.errors[(size_t)u] * pd.ERROR_WEIGHT / norm : 0;
    (*job.table)[(size_t)u][(size_t)c] = err;
}

// First pass: each live cell loaded once for its measure, the errors of the
// variables of estimator 2 and, with any of estimator 1, its centre values.
void partial_measure(MeasureJob& job, int first, int last, int thread) {
    TRACE_FN_HINT("measure::partial_measure", thread);
    // An empty range leaves before an evaluator is taken or the gauge is touched.
    if (last < first) return;
    PDEData& pd = *job.pd;
    CompMesh& m = *job.mesh;
    CellValues v;
    v.magnitudes.assign((size_t)job.F + 1, 0);
    v.errors.assign((size_t)job.F + 1, 0);
    EvaluatorGuard e(Evaluator::get_evaluator(thread));
    e->bind(job.problem);
    e->set_mesh(m);
    e->set_solution(job.solution, job.time);
    e->current = e->context = nullptr;
    UIServices& ui = ui_services();
    for (int c = first; c <= last; c++) {
        if (!m.is_live_cell(c)) continue;
        // This works as a modulus only if mask is a power of two less one. With mask 31 and 100
        // live cells the loop reports 32 three times and the call after it reports the remaining
        // 100 & 31 = 4.
        if (((c - first + 1) & job.mask) == 0) ui.progress_increment(pd.gauge, job.mask + 1);
        load(job, *e, c);
        (*job.cell_measures)[c] = std::fabs(e->cx.cell_area(m.dim));
        if (job.any_linear) centre_values(job, *e, c);
        std::fill(v.magnitudes.begin(), v.magnitudes.end(), 0.0);
        std::fill(v.errors.begin(), v.errors.end(), 0.0);
        if (job.any_curvature) curverr(job, *e, v);
        // Variables of method 1 are left for partial_jumps, because their neighbours' centre
        // values may not be written yet. Those of method 0 get their zero here.
        for (int u = 1; u <= job.F; u++)
            if (job.vmethod[(size_t)u] != 1) store_error(job, c, u, v);
    }
    ui.progress_increment(pd.gauge, (last - first + 1) & job.mask);
}

// Second pass: the errors of the variables of estimator 1 from the centre values.
void partial_jumps(MeasureJob& job, int first, int last) {
    CompMesh& m = *job.mesh;
    CellValues v;
    v.magnitudes.assign((size_t)job.F + 1, 0);
    v.errors.assign((size_t)job.F + 1, 0);
    for (int c = first; c <= last; c++) {
        if (!m.is_live_cell(c)) continue;
        std::fill(v.magnitudes.begin(), v.magnitudes.end(), 0.0);
        std::fill(v.errors.begin(), v.errors.end(), 0.0);
        linerr(job, c, v);
        for (int u = 1; u <= job.F; u++)
            if (job.vmethod[(size_t)u] == 1) store_error(job, c, u, v);
    }
}

int measure_thread(void* data, int first, int last, int, int thread) {
    partial_measure(*static_cast<MeasureJob*>(data), first, last, thread);
    return 0;
}

int jumps_thread(void* data, int first, int last, int, int) {
    partial_jumps(*static_cast<MeasureJob*>(data), first, last);
    return 0;
}

// An evaluator of the calling thread bound to the problem at the solution.
struct BoundEvaluator {
    EvalProblem problem;
    Evaluator* e = nullptr;
    BoundEvaluator(PDEData& pd, const EvalSolution& s, double t) {
        fill_eval_problem(problem, pd, &s, t);
        // The rules are checked after the problem is filled and before an evaluator is taken, so
        // this failure leaves no evaluator to hand back.
        if (!problem.rules[0])
            Exec_Error("The error measure runs before the quadrature rules of the run are set");
        Fit::bind(problem, pd);
        e = Evaluator::get_evaluator(thread_number());
        e->bind(&problem);
        e->set_mesh(mesh_of(pd));
        e->set_solution(&s, t);
        e->current = e->context = nullptr;
    }
    ~BoundEvaluator() { Evaluator::release_evaluator(e); }
    BoundEvaluator(const BoundEvaluator&) = delete;
    BoundEvaluator& operator=(const BoundEvaluator&) = delete;
};

double domain_scale(PDEData& pd, const CompMesh& m) {
    if (pd.domain && pd.domain->tol.bounds.largest > 0) return pd.domain->tol.bounds.largest;
    // Without usable domain bounds the scale is the longest side of the box around the nodes, over
    // the mesh's own dimensions. The limits start reversed, so a mesh without nodes gives a
    // negative extent and the result stays 0.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& p = m.pos[n];
        const double x[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], x[k]);
            hi[k] = std::max(hi[k], x[k]);
        }
    }
    double s = 0;
    for (int k = 0; k < m.dim && k < 3; k++)
        s = std::max(s, hi[k] - lo[k]);
    return s;
}

} // namespace

namespace Measure {

// Ranges and fits are brought up to date first, then the passes fill the table, and the last loop
// folds it into one measure per cell. Without accumulate this overwrites m.measure, so what
// map_fronts and resolve add has to come after it. The result is the chosen norm of the stored
// measures, earlier contributions included when accumulating.
double measure_ss(PDEData& pd, SolutionSet& solution, int accumulate, const NVector& sets) {
    TRACE_FN("Measure::measure_ss");
    (void)sets;
    CompMesh& m = mesh_of(pd);
    const int F = pd.variables.field_count();
    const int cells = m.ncells;
    const double time = pd.problem_time;
    const EvalSolution& view = solution.eval_view();
    const int start = GlobalData::elapsed_ms(0);
    get_range(pd, view);
    if (pd.formulas) Fit::validate_all(pd, view, time, false);
    BoundEvaluator bound(pd, view, time);

    MeasureJob job;
    job.pd = &pd;
    job.mesh = &m;
    job.problem = &bound.problem;
    job.solution = &view;
    job.time = time;
    job.F = F;
    job.mask = pd.progress_mask > 0 ? pd.progress_mask : 31;
    job.vmethod.assign((size_t)F + 1, 0);
    job.order.assign((size_t)F + 1, 1);
    for (int v = 1; v <= F; v++) {
        const int oc = pd.variables.order_class(v, m.order > 0 ? m.order : 1);
        job.order[(size_t)v] = oc;
        // A linear variable has no top-order coefficients to measure: its
        // gradient jumps serve whatever the estimator choice.
        uint8_t method = pd.error_kind == 1 || oc == 1 ? 1 : 2;
        // This comes after the choice of estimator so that it overrides it: an excluded variable
        // sets neither flag below, and if all are excluded no centre values are allocated.
        if (pd.variables[v].no_error) method = 0;
        job.vmethod[(size_t)v] = method;
        job.any_linear |= method == 1;
        job.any_curvature |= method == 2;
    }
    DVector cell_measures;
    cell_measures.resize(cells, cells > 0 ? cells : 1);
    cell_measures.fill(0);
    std::vector<std::vector<double>> table((size_t)F + 1,
                                           std::vector<double>((size_t)cells + 1, 0.0));
    job.cell_measures = &cell_measures;
    job.table = &table;
    // Only the added entries are cleared. The existing ones must survive, as accumulate combines
    // them with the new errors further down.
    if (m.measure.length() < cells) {
        const int old = m.measure.length();
        m.measure.resize(cells, cells);
        for (int c = old + 1; c <= cells; c++)
            m.measure[c] = 0;
    }
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Measure Error", cells, false);
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    CentreValues centres;
    if (job.any_linear) {
        centres.size(cells, F);
        job.centres = &centres;
    }
    const bool parallel = pool && pool->count() > 0 && cells > 0;
    if (parallel)
        pool->parallel_service(&measure_thread, &job, cells, "build_measure");
    else
        partial_measure(job, 1, cells, thread_number());
    // The jumps are a separate service call, not part of the first, because they read centre
    // records across the borders of the threads' ranges.
    if (job.any_linear) {
        if (parallel)
            pool->parallel_service(&jumps_thread, &job, cells, "build_measure_jumps");
        else
            partial_jumps(job, 1, cells);
    }

    // The reference measure: cells smaller than it count with their share.
    double sum2 = 0;
    for (int c = 1; c <= cells; c++)
        if (m.is_live_cell(c)) sum2 += cell_measures[c] * cell_measures[c];
    const double R = cells > 0 ? std::sqrt(sum2 / cells) : 0;
    const double C = domain_scale(pd, m);
    const int D = m.dim;
    // The first bound is the size of a right simplex with legs C, the second half the root mean
    // square cell size. On a unit square with 100 live cells of 0.01, Q is the smaller of 0.5 and
    // 0.005; with AREAWEIGHT 1 a cell of 0.001 then counts with share 0.2.
    double Q = D == 1 ? C : D == 2 ? C * C / 2 : C * C * C / 6;
    if (R > 0) Q = std::min(Q, R / 2);
    Q *= pd.AREAWEIGHT;

    MaxError& maxerr = pd.max_errors[0];
    maxerr.kind = 'x';
    maxerr.maximum = 0;
    maxerr.first = maxerr.second = 0;
    // An ENORM outside 1 to 4 falls back to 3, for which the accumulator receives 1 << 3 = 8.
    const int enorm = pd.ENORM >= 1 && pd.ENORM <= 4 ? pd.ENORM : 3;
    NormAccumulator acc(1 << enorm);
    std::vector<double> errk((size_t)F + 1, 0.0), vs2((size_t)F + 1, 0.0);
    for (int v = 1; v <= F; v++)
        vs2[(size_t)v] = pd.variables[v].error_weight * pd.variables[v].error_weight;
    for (int c = 1; c <= cells; c++) {
        if (!m.is_live_cell(c)) continue;
        // Cells at or above Q, and all cells when Q is not positive, count in full. The share
        // multiplies the squared error, so the measure itself shrinks by its square root.
        const double s = cell_measures[c] < Q && Q > 0 ? cell_measures[c] / Q : 1;
        double n = 0;
        for (int v = 1; v <= F; v++) {
            const double e = table[(size_t)v][(size_t)c];
            const double t = vs2[(size_t)v] * s * e * e;
            errk[(size_t)v] += t;
            n += t;
            // The recorded maximum uses the plain table error, without the small-cell share or the
            // variable's error_weight, so it can exceed the measure stored for the same cell.
            maxerr.update('C', c, v, std::fabs(e), false);
        }
        if (F > 0) n /= F;
        const double old = m.measure[c];
        // n is the mean of the weighted squares over the variables, so accumulation adds in
        // squares: an old measure of 0.03 and a new error of 0.04 give 0.05.
        m.measure[c] = accumulate ? std::sqrt(n + old * old) : std::sqrt(n);
        acc.add(m.measure[c], c, 0);
    }
    DVector rms;
    rms.resize(F, F > 0 ? F : 1);
    for (int v = 1; v <= F; v++) {
        if (errk[(size_t)v] < 0) Fatal_Error("Negative Square Root");
        rms[v] = std::sqrt(errk[(size_t)v]);
    }
    if (F > 0) {
        std::string line = "RMS Spatial Errors ";
        BString text;
        for (int v = 1; v <= F; v++) {
            line += text.format_double(rms[v], 8, false, false);
            line += v < F ? " " : "";
        }
        log_printf("%s\n", line.c_str());
    }
    const double result = acc.norm();
    if (pd.formulas && pd.formulas->timing_on())
        log_printf("Timing: Measure ms=%d\n", GlobalData::elapsed_ms(start));
    ui.progress_idle(pd.gauge);
    return result;
}

double max_measure(const CompMesh& mesh) {
    double best = 0;
    // The loop is bounded by both lengths because the measure array may be shorter than a mesh
    // that has grown; measure_ss is what extends it. With no live cell the result is 0.
    for (int c = 1; c <= mesh.ncells && c <= mesh.measure.length(); c++)
        if (mesh.is_live_cell(c)) best = std::max(best, mesh.measure[c]);
    return best;
}

// Each front's criterion is sampled at the coefficient locations of every live cell, and a cell
// where it takes both signs has its measure raised. The result is the root mean square of the
// contributions, where a cell crossed by two fronts counts twice.
double map_fronts(PDEData& pd, SolutionSet& solution) {
    TRACE_FN("Measure::map_fronts");
    if (!pd.records || !pd.formulas) return 0;
    const NVector& list = pd.records->front_list;
    if (list.length() == 0) return 0;
    CompMesh& m = mesh_of(pd);
    const EvalSolution& view = solution.eval_view();
    BoundEvaluator bound(pd, view, pd.problem_time);
    Evaluator& e = *bound.e;
    FitList& fits = pd.formulas->fits;
    const double lim = xerrlim(pd);
    double sum = 0;
    int count = 0;
    for (int i = 1; i <= list.length(); i++) {
        const FitRecord& r = fits.record(list[i]);
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            m.load_cell(e.cx, c);
            e.load_slices();
            e.cx.point.set_center();
            // The width is evaluated once per cell, at its centre, and must not be zero because it
            // divides the criterion's span below.
            const double w = e.eval_root(r.second);
            if (w == 0) script_error_at(r.second, "The width of a FRONT is zero in cell %d", c);
            double hi = -1e37f, lo = 1e37f;
            const Tree* criterion = r.tree_for(m.cellreg[c]);
            for (int k = 1; k <= e.cx.function_count; k++) {
                e.restore_point();
                e.cx.point.set_local(m.coef_shape(k, c, nullptr, nullptr));
                const double g = e.eval_root(criterion);
                hi = std::max(hi, g);
                lo = std::min(lo, g);
            }
            e.restore_point();
            // Both signs must occur strictly, so a criterion that only touches zero in the cell
            // does not count. A span equal to the width adds exactly the error limit: with hi 0.3,
            // lo -0.2, width 0.1 and limit 0.002 the contribution is 0.5 * 0.002 / 0.1 = 0.01,
            // whose square is f.
            if (hi > 0 && lo < 0) {
                const double f = std::pow((hi - lo) * lim / w, 2);
                if (c <= m.measure.length())
                    m.measure[c] = std::sqrt(m.measure[c] * m.measure[c] + f);
                sum += f;
                count++;
            }
        }
    }
    return count > 0 ? std::sqrt(sum / count) : 0;
}

// Each listed expression is fitted on the mesh region by region, and the fit is compared with the
// expression itself at the quadrature points; where they differ the mesh is too coarse for it. The
// deviations are scaled by the expression's range, which is known only after all regions are done,
// so work holds them until then.
double resolve(PDEData& pd, SolutionSet& solution) {
    TRACE_FN("Measure::resolve");
    if (!pd.records || !pd.formulas) return 0;
    const NVector& list = pd.records->resolve_list;
    if (list.length() == 0) return 0;
    CompMesh& m = mesh_of(pd);
    const EvalSolution& view = solution.eval_view();
    const double time = pd.problem_time;
    FitList& fits = pd.formulas->fits;
    Fit::validate_fits(pd, view, time, list, false);
    BoundEvaluator bound(pd, view, time);
    Evaluator& e = *bound.e;
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Test Resolve", list.length() * m.ncells, false);
    const int type = pd.RESOLVETYPE;
    const int regions = std::max(pd.region_count, pd.domain ? pd.domain->regions.count : 1);
    std::vector<double> work((size_t)m.ncells + 1, 0.0);
    double largest = 0;
    pd.further_values.resize(list.length(), list.length() > 0 ? list.length() : 1);
    for (int i = 1; i <= list.length(); i++) {
        FitRecord& r = fits.record(list[i]);
        r.values.resize(m.meshdof, m.meshdof > 0 ? m.meshdof : 1);
        r.values.fill(0);
        r.stamp = m.ubasis->id;
        std::fill(work.begin(), work.end(), 0.0);
        double lo = 1e37f, hi = -1e37f;
        int measured = 0;
        for (int k = 1; k <= regions; k++) {
            // An empty selection means all regions. Cells of regions left out keep work 0 and so
            // do not raise their measure.
            if (r.selected_regions.length() > 0 && !r.selected_regions.test(k)) continue;
            Fit::FitMatrix fm;
            // The region's expression, borrowed from the record.
            struct Borrowed {
                TreeVector v;
                // This body runs before the member v is destroyed, also when the fit leaves by an
                // exception, so the vector lets go of a tree that still belongs to the record.
                ~Borrowed() { v.clear(false); }
            } trees;
            trees.v.resize(1, 1);
            trees.v.set(1, r.tree_for(k));
            Fit::fit_standalone(pd, view, time, fm, k, nullptr, r.values, trees.v);
            r.valid = true;
            const Tree* f = r.tree_for(k);
            for (int c = 1; c <= m.ncells; c++) {
                if (!m.is_live_cell(c) || m.cellreg[c] != k) continue;
                m.load_cell(e.cx, c);
                e.load_slices();
                e.quadrature.volume_weights();
                const double V = std::fabs(e.cx.cell_area(m.dim));
                if (V == 0) script_error_at(f, "RESOLVE: cell %d has zero volume", c);
                // The fitted coefficients of this cell go into tslice, which the interpolation in
                // the quadrature loop reads; it has to be repeated for each cell loaded.
                e.cx.gather_time_slice(r.values, 0);
                double avg = 0, err = 0;
                for (int q = 1; q <= e.quadrature.volume_count; q++) {
                    CellPoint& p = e.quadrature.volume[q];
                    e.set_point(&p);
                    const double x = e.eval_root(f);
                    const double fitted = p.interpolate_derivative(0, 0, 0, e.cx.tslice);
                    const double w = r.second ? e.eval_root(r.second) : 1;
                    double d = fitted - x;
                    // Type 1 integrates the absolute deviation and type 2 the weighted square,
                    // with the root taken after the division by V. Any other type integrates the
                    // signed deviation, so parts above and below the expression cancel within a
                    // cell. A uniform deviation of 0.1 with weight 2 gives 0.2 for all of them.
                    if (type == 1) d = std::fabs(d);
                    if (type == 2)
                        d = d * d * w * w;
                    else
                        d *= w;
                    avg += p.weight * x;
                    err += p.weight * d;
                }
                e.restore_point();
                avg /= V;
                lo = std::min(lo, avg);
                hi = std::max(hi, avg);
                work[(size_t)c] = std::fabs(err) / V;
                if (type == 2) work[(size_t)c] = std::sqrt(work[(size_t)c]);
                // The increment here also drives the progress test on the next line. With 250
                // cells measured, 101 is reported twice and the call after the regions adds the
                // remaining 48.
                if (++measured % 4096 == 0) pd.test_interrupt();
                if (measured % 101 == 0) ui.progress_increment(pd.gauge, 101);
            }
        }
        ui.progress_increment(pd.gauge, measured % 101);
        // The range spans the cell averages of all regions measured. Averages from 2 to 6 turn a
        // deviation of 0.04 into 0.01; for a constant expression the divisor becomes 1 and the
        // deviation stays absolute.
        double range = hi - lo;
        if (range == 0) range = 1;
        double worst = 0;
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            work[(size_t)c] /= range;
            // The larger value wins here, unlike the sum of squares in map_fronts, so a cell
            // already marked more strongly by another error is left as it is.
            if (c <= m.measure.length()) m.measure[c] = std::max(m.measure[c], work[(size_t)c]);
            worst = std::max(worst, work[(size_t)c]);
        }
        pd.further_values[i] = worst;
        largest = std::max(largest, worst);
    }
    ui.progress_idle(pd.gauge);
    return largest;
}

} // namespace Measure
