// The time loop, the step and its control.
#include "timestep/TimeSolve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <time.h>

#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "assembly/Coupling.h"
#include "assembly/Ranges.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "containers/BString.h"
#include "domain/Domain.h"
#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "reconnect/Reconnect.h"
#include "refine/CompRefine.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "solve/CGSolve.h"
#include "solve/InitialVal.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveMeasure.h"
#include "solve/SolveStep.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"
#include "timestep/ExplicitValues.h"
#include "timestep/KeptOperator.h"
#include "timestep/StepControl.h"
#include "timestep/TimePlots.h"
#include "timestep/TimeWeights.h"

namespace TimeSolve {

namespace {

// Names of the four time levels by index: 0 is the level being solved, 1 to 3 are the accepted
// levels before it, newest first.
const char* const level_names[4] = {"uset", "usetn", "usetm", "usetl"};

double clock_seconds() {
    using namespace std::chrono;
    // A steady clock is unaffected by changes of the system time; only differences of two readings
    // mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process, the pool's workers included.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The log of the calling thread, or null when there is none; each caller tests it before it
// writes.
FILE* debug_log() {
    ThreadContext* c = thread_context(thread_number());
    return c ? c->log : nullptr;
}

std::string number(double x) {
    return BString().format_double(x);
}

// Gives the power of the error norm, 2 to the ENORM: 2, 4, 8 or 16, and 8 for a setting outside 1
// to 4. The solver iterations, the step error and the cell deformation use the same rule, so their
// norms weigh large errors alike.
int enorm_power(const PDEData& pd) {
    const int e = pd.ENORM >= 1 && pd.ENORM <= 4 ? pd.ENORM : 3;
    return 1 << e;
}

double terrlim(const PDEData& pd) {
    // The time limit in effect comes first, then the general error limit in effect, and last
    // ERRLIM as the script gave it.
    if (pd.effective_terrlim > 0) return pd.effective_terrlim;
    return pd.effective_errlim > 0 ? pd.effective_errlim : pd.ERRLIM;
}

double xerrlim(const PDEData& pd) {
    return CGSolve::error_limit(pd);
}

double overshoot(const PDEData& pd) {
    return pd.OVERSHOOT > 0 ? pd.OVERSHOOT : 1e-4;
}

// The range serves as a divisor in the error scales, so a variable that is still constant, with
// range 0, is measured in absolute terms by a range of 1.
double range_of(const PDEData& pd, int v) {
    const double r = pd.variables[v].range;
    return r > 0 ? r : 1;
}

// The divisor of the error scales: CHANGELIM under CHECK_SS, else 1000.
double scale_divisor(const PDEData& pd) {
    return pd.CHECK_SS ? (pd.CHANGELIM > 0 ? pd.CHANGELIM : 0.5) : 1000;
}

StepControl::Settings settings(const PDEData& pd) {
    StepControl::Settings s;
    s.terrlim = terrlim(pd);
    s.tpower = pd.TPOWER > 0 ? pd.TPOWER : 4;
    s.activedt = pd.ACTIVEDT;
    s.growdt = pd.GROWDT > 0 ? pd.GROWDT : 1.02;
    s.cutdt = pd.CUTDT > 0 ? pd.CUTDT : 0.98;
    // Without a given limit the maximum is 0, which StepControl takes as no maximum.
    s.max_step = pd.records && pd.records->limit_given ? pd.records->time_limit : 0;
    s.fixdt = pd.FIXDT != 0;
    return s;
}

// Exchanges the storage of two vectors (their names stay).
void swap_buffers(DVector& a, DVector& b) {
    // The DVector objects stay where they are and only their buffers change hands. The mesh holds
    // pointers to these objects in ucoflist, and those pointers must stay valid through each shift
    // of the levels.
    std::swap(a.elem, b.elem);
    std::swap(a.len, b.len);
    std::swap(a.capw, b.capw);
    std::swap(a.owner, b.owner);
}

void copy_row(DVector& to, const DVector& from) {
    if (to.length() != from.length()) to.resize(from.length(), std::max(from.length(), 1));
    std::copy(from.begin(), from.end(), to.begin());
}

int field_count(const PDEData& pd) {
    return pd.variables.field_count();
}

int global_count(const PDEData& pd) {
    return pd.variables.count() - pd.variables.field_count();
}

// The older levels as the evaluators' "Old Variable" levels 1 to 3.
void bind_levels(PDEData& pd) {
    for (int k = 1; k <= 3; k++)
        pd.timestate.older[k - 1] = &level(pd, k).eval_view();
}

// Nodes where level k's mesh movers put them, on a moving mesh.
void place_nodes(PDEData& pd, int k) {
    // Called with k = 0 before a residual, so the geometry follows the current values, and with an
    // older level to undo a rejected step. On a fixed mesh it does nothing.
    if (!pd.MOVING) return;
    SolutionSet& s = level(pd, k);
    move_nodes(pd, s.values, s.derivatives);
}

bool has_unknowns(const PDEData& pd) {
    return pd.variables.count() > 0;
}

// Carries the script's time integrals and extremes over one accepted interval, from t0 to t1, with
// s as the solution at t1. Each interval must be passed once and in order; a call with t0 equal to
// t1 marks the start of the run.
void advance_integrals(PDEData& pd, SolutionSet& s, double t0, double t1) {
    if (!pd.formulas || pd.time_extremes.length() == 0) return;
    MeshFitContext ctx(pd, s.eval_view(), t1, true);
    pd.formulas->fits.step_time_fits(pd.time_extremes, t0, t1, ctx);
}

void check_stop(PDEData& pd) {
    pd.test_interrupt(pd.thread_number);
}

// The per-variable accumulator powers.
void reset(Accumulators& acc, int power) {
    for (NormAccumulator& a : acc) {
        a.set_power(power);
        a.clear();
    }
}

// The halt condition of the TIME section at level n.
bool halted(PDEData& pd, Evaluator& e, SolveEvaluator& se) {
    const Tree* h = pd.records ? pd.records->halt_condition : nullptr;
    if (!h) return false;
    // The condition may refer to fitted values, so the evaluator is refreshed and the fits are
    // validated before it is evaluated, in a cell that is live.
    se.refresh();
    SolveMeasure::validate_fits(pd, e, nullptr);
    se.load_first_live_cell();
    return e.eval_root(h) != 0;
}

// Refines and coarsens the mesh by the error measure of the new level; every
// level moves to the new mesh.  True when the mesh changed.
bool regrid(PDEData& pd, bool may_merge) {
    TRACE_FN("TimeSolve::regrid");
    CompMesh& mesh = *pd.mesh;
    // A negative MERGERR stands for unset and becomes 0.01 of the split limit: with a limit of
    // 0.002, cells merge below 0.00002. The value is written back, so later calls find it set.
    if (pd.MERGERR < 0) pd.MERGERR = 0.01;
    const double split = xerrlim(pd), merge = split * pd.MERGERR;
    // The cheap count comes first, so a mesh with nothing to split or merge skips the refinement
    // and all the rebuilding after it.
    if (mesh.count_refine_cells(split, merge, mesh.measure) == 0) return false;
    const int r =
        CompRefine::refine(mesh, split, merge, pd.cell_limit, pd.CELLMERGE && may_merge ? 1 : 0);
    if (r <= 0) return false;
    if (engine_hooks.redraw_status_mesh) engine_hooks.redraw_status_mesh(pd);
    // The count is part of the operator key, so a matrix kept from before the change no longer
    // matches.
    pd.regrid_count++;
    // The rows now have the new mesh's length. Levels, mesh tables and evaluator views are set up
    // again here, before the fits, plot meshes, boundary lists and coefficient maps made for the
    // old mesh are dropped.
    size_time(pd);
    SolveMeasure::invalidate_fits(pd, 1);
    if (pd.plot_bases) pd.plot_bases->invalidate_plotmeshes();
    mesh.clear_boundary_lists();
    pd.bcs_tabulated = 0;
    pd.coefficient_maps_valid = 0;
    return true;
}

// RECONNECT on a moving mesh needs the reconnection operations of the mesh's
// dimension.
void check_reconnection(PDEData& pd) {
    // Runs before the initial values are set, so an impossible combination ends the run at once
    // and not at the first reconnection after many steps.
    const int dim = pd.mesh->dim;
    const ReconnectOperations* ops = CompRefine::operations_for(dim);
    if (!ops)
        Fatal_Error("RECONNECT is not available for a one-dimensional moving mesh: reconnection "
                    "rejoins triangles and tetrahedra");
    if (!CompRefine::complete(*ops))
        Fatal_Error("RECONNECT on this moving mesh is not available in this build: its "
                    "reconnection operations are missing");
    if (!pd.domain || pd.domain->periodics.count == 0) return;
    if (dim == 3)
        Fatal_Error("RECONNECT on a moving three-dimensional mesh with periodic boundaries is not "
                    "available in this build: the periodic relinking of tetrahedra is missing");
    CompRefine_2d::check_periodic_maps(pd);
}

// Per value row of the mesh, the coordinate that a moving-mesh variable's
// value row holds (its derivative rows and every other row 0).
std::vector<int8_t> coordinate_rows(PDEData& pd) {
    const CompMesh& mesh = *pd.mesh;
    // Starts with every row at 0; only rows that are, by address, the value row of a mesh mover at
    // one of the four levels get its axis 1, 2 or 3.
    std::vector<int8_t> axis((size_t)mesh.ucoflist.length(), 0);
    for (int c = 1; c <= 3; c++) {
        const int v = pd.variables.mover(c);
        if (v < 1) continue;
        for (int k = 0; k < 4; k++)
            for (int i = 1; i <= mesh.ucoflist.length(); i++)
                if (mesh.ucoflist.elem[i] == &level(pd, k).values[v])
                    axis[size_t(i - 1)] = int8_t(c);
    }
    return axis;
}

// Reconnects the moved mesh after an accepted step; every level moves with it
// and the spatial error is measured again.  True when the mesh changed.
bool reconnect(PDEData& pd, Evaluator& e) {
    TRACE_FN("TimeSolve::reconnect");
    CompMesh& mesh = *pd.mesh;
    // A run that is stopping leaves the mesh as the last accepted step made it.
    if (pd.stop_request >= 103) return false;
    // The periodic boundaries follow the mesh first.
    int changed = 0;
    if (mesh.dim == 2 && pd.domain && pd.domain->periodics.count > 0)
        changed += CompRefine_2d::reconnect_2d_periodics(mesh, coordinate_rows(pd), e);
    changed += CompRefine::do_reconnections(mesh, e);
    if (changed <= 0) return false;
    size_time(pd);
    // The nodes are set again from the values of the new level, since the coefficients may now be
    // numbered differently.
    place_nodes(pd, 0);
    SolveMeasure::invalidate_fits(pd, 1);
    if (pd.plot_bases) pd.plot_bases->invalidate_plotmeshes();
    mesh.clear_boundary_lists();
    pd.bcs_tabulated = 0;
    pd.coefficient_maps_valid = 0;
    tmeasure(pd);
    return true;
}

// The root mean square over each live cell of the interpolant of each row
// (one per field variable): out[(c - 1) F + i] for cell c and row i, -1 for a
// cell without volume.  The cells run on the problem's worker pool, each
// worker writing only its own cells, so the result is the same for any number
// of workers.
struct CellRms {
    PDEData* pd = nullptr;
    const DVector2* rows = nullptr;
    EvalProblem problem;
    const EvalSolution* view = nullptr;
    double time = 0;
    int F = 0;
    std::vector<double>* out = nullptr;
};

void cell_rms_range(CellRms& job, int first, int last, int thread) {
    CompMesh& mesh = *job.pd->mesh;
    EvaluatorGuard e(Evaluator::get_evaluator(thread));
    e->bind(&job.problem);
    e->set_mesh(mesh);
    e->set_solution(job.view, job.time);
    e->current = e->context = nullptr;
    std::vector<double>& out = *job.out;
    for (int j = first; j <= last; j++) {
        // Cells count from 1 and each owns F entries in a row: with F = 2, cell 3 writes entries 4
        // and 5. The ranges given to different threads therefore never overlap.
        double* o = out.data() + (size_t)(j - 1) * job.F;
        if (!mesh.is_live_cell(j)) {
            for (int i = 0; i < job.F; i++)
                o[i] = -1;
            continue;
        }
        mesh.load_cell(e->cx, j);
        e->quadrature.volume_weights();
        double V = 0;
        // The weights add up to the cell's volume V, the divisor of the mean square below.
        for (int q = 1; q <= e->quadrature.volume_count; q++)
            V += e->quadrature.volume[q].weight;
        for (int i = 1; i <= job.F; i++) {
            // Also true for a NaN volume, so such a cell is marked as unmeasured and not divided
            // by.
            if (!(V > 0)) {
                o[i - 1] = -1;
                continue;
            }
            e->cx.gather_time_slice((*job.rows)[i], 0);
            double s2 = 0;
            for (int q = 1; q <= e->quadrature.volume_count; q++) {
                CellPoint& p = e->quadrature.volume[q];
                // Order 0 in all three directions gives the interpolated value itself and not a
                // derivative.
                const double x = p.interpolate_derivative(0, 0, 0, e->cx.tslice);
                s2 += p.weight * x * x;
            }
            o[i - 1] = std::sqrt(std::fabs(s2 / V));
        }
    }
}

int cell_rms_thread(void* data, int first, int last, int, int thread) {
    cell_rms_range(*static_cast<CellRms*>(data), first, last, thread);
    return 0;
}

void cell_rms(PDEData& pd, const DVector2& rows, std::vector<double>& out) {
    CellRms job;
    job.pd = &pd;
    job.rows = &rows;
    job.F = rows.length();
    job.time = pd.timestate.t[0];
    job.view = &level(pd, 0).eval_view();
    fill_eval_problem(job.problem, pd, job.view, job.time);
    const int cells = pd.mesh->ncells;
    // Every entry starts as -1, unmeasured, so a cell that is not reached adds nothing to the
    // norms.
    out.assign((size_t)cells * job.F, -1);
    job.out = &out;
    // With no cells or no field variables there is no work, and neither the pool nor an evaluator
    // is needed.
    if (cells == 0 || job.F == 0) return;
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    if (pool && pool->count() > 0)
        pool->parallel_service(&cell_rms_thread, &job, cells, "time_error");
    else
        cell_rms_range(job, 1, cells, thread_number());
}

// Each cell's scaled RMS of each row into the variable's accumulator and the
// largest time error, in cell order.
void accumulate_cells(PDEData& pd, const DVector2& rows, const std::vector<double>& scale,
                      Accumulators& acc) {
    std::vector<double> rms;
    // The cells are measured in parallel, but the sums below run on one thread in a fixed order,
    // so rounding and the choice among equal maxima do not depend on the number of workers.
    cell_rms(pd, rows, rms);
    const int F = rows.length();
    for (int j = 1; j <= pd.mesh->ncells; j++)
        for (int i = 1; i <= F; i++) {
            const double r = rms[(size_t)(j - 1) * F + (i - 1)];
            // Skips unmeasured cells. A NaN is not below 0, so it goes on into the accumulator and
            // can reach the combined error, where it rejects the step.
            if (r < 0) continue;
            const double err = scale[(size_t)i] * r;
            acc[(size_t)i].add(err, j, 0);
            pd.timestate.terr.update('C', j, i, err, false);
        }
}

} // namespace

// The four sets are created on first use and owned by the problem; the reference stays good until
// the problem replaces or frees the set.
SolutionSet& level(PDEData& pd, int k) {
    if (!pd.solution_sets[k]) pd.solution_sets[k] = make_owned(new SolutionSet());
    return *pd.solution_sets[k];
}

// Gives the four levels the same shape on the current mesh and registers their rows with it. It
// has to run at the start and again after each change of the mesh, before any level is read,
// because row lengths and views are out of date until then.
void size_time(PDEData& pd) {
    TRACE_FN("TimeSolve::size_time");
    CompMesh& mesh = *pd.mesh;
    const int F = field_count(pd), G = global_count(pd);
    const int K = pd.records ? pd.records->constraint_count : 0;
    for (int k = 0; k < 4; k++) {
        SolutionSet& s = level(pd, k);
        // Each level gets the layout of level 0, so that the same index means the same coefficient
        // in all four and they can be combined entry by entry.
        s.resize_named(F, G, true, level(pd, 0).layout, level_names[k]);
        for (int v = 1; v <= F; v++) {
            SolveStep::size_row(s.values[v], mesh.meshdof, "ucof");
            SolveStep::size_row(s.derivatives[v], mesh.meshdof, "udot");
        }
        SolveStep::size_row(s.globals, G, "gval");
        SolveStep::size_row(s.global_derivatives, G, "gdot");
        SolveStep::size_row(s.multipliers, K, "kval");
    }
    // Every level's values and derivatives are coefficient rows of the mesh, so
    // that refinement carries them.
    static const char* const suffixes[8] = {".P", ".N", ".M", ".L", ".T", ".TN", ".TM", ".TL"};
    mesh.ucoflist.resize(0, 8 * F);
    mesh.ucofnum.resize(0, 8 * F);
    mesh.varno.resize(0, 8 * F);
    mesh.ucofid.resize(0, 8 * F);
    mesh.firstu.resize(F, F);
    for (int v = 1; v <= F; v++) {
        // Each variable owns eight rows in sequence, the values of levels 0 to 3 and then their
        // derivatives. Variable 1 starts at row 1, variable 2 at row 9.
        mesh.firstu[v] = mesh.ucoflist.length() + 1;
        for (int k = 0; k < 8; k++) {
            // k % 4 is the level and k < 4 picks values over derivatives: k = 5 is the derivative
            // row of level 1.
            SolutionSet& s = level(pd, k % 4);
            mesh.ucoflist.push(k < 4 ? &s.values[v] : &s.derivatives[v]);
            mesh.ucofnum.push(v <= pd.vcofnum.length() ? pd.vcofnum[v] : 0);
            mesh.varno.push(v);
            mesh.ucofid.append((std::string(pd.variables.name(v)) + suffixes[k]).c_str());
        }
    }
    bind_levels(pd);
}

// Makes the accepted level the old one before a new step. It must run once per accepted step and
// not on a retry, or the history would hold a rejected level.
void timeshift(PDEData& pd) {
    TRACE_FN("TimeSolve::timeshift");
    SolutionSet &u = level(pd, 0), &n = level(pd, 1), &m = level(pd, 2), &l = level(pd, 3);
    auto rotate = [&](DVector& ru, DVector& rn, DVector& rm, DVector& rl) {
        // l -> u, m -> l, n -> m, u -> n
        swap_buffers(ru, rl); // u holds l, l holds u
        swap_buffers(rl, rm); // l holds m, m holds u
        swap_buffers(rm, rn); // m holds n, n holds u
    };
    for (int v = 1; v <= u.values.length(); v++) {
        rotate(u.values[v], n.values[v], m.values[v], l.values[v]);
        // After the exchange u holds the buffer of the oldest level; copying n into it makes the
        // accepted values the starting point of the new step.
        copy_row(u.values[v], n.values[v]);
        // Only level n receives derivatives here. Those of u stay in place, since a staggered
        // first-order prediction starts from them.
        copy_row(n.derivatives[v], u.derivatives[v]);
    }
    rotate(u.globals, n.globals, m.globals, l.globals);
    copy_row(u.globals, n.globals);
    copy_row(n.global_derivatives, u.global_derivatives);
    TimeState& ts = pd.timestate;
    // The oldest time is overwritten first; in the opposite order one time would spread to all the
    // levels.
    ts.t[3] = ts.t[2];
    ts.t[2] = ts.t[1];
    ts.t[1] = ts.t[0];
    ts.dt_prev = ts.dt;
    bind_levels(pd);
}

void time_weights(PDEData& pd, int k) {
    TimeState& ts = pd.timestate;
    // A zero step makes two time levels coincide, and the derivative weights divide by their
    // distance.
    if (ts.dt_prev == 0 || ts.dt == 0)
        Fatal_Error("Timestep has fallen below computer resolution\nrelative to total time.");
    TimeWeights::derivative(k, ts.t[3], ts.t[2], ts.t[1], ts.t[0], ts.w);
}

// Sets the derivatives of the new level from its values and k older levels: k = 1 uses n, 2 adds
// m, 3 adds l, and 0 gives zero derivatives. For k of 1 or more the weights also remain in ts.w,
// where gearstep and the operator key read w[0], so the order of the step is fixed by this call.
void set_udot(PDEData& pd, int k) {
    SolutionSet &u = level(pd, 0), &n = level(pd, 1), &m = level(pd, 2), &l = level(pd, 3);
    double w[4] = {0, 0, 0, 0};
    if (k >= 1) {
        time_weights(pd, std::min(k, 3));
        std::copy(pd.timestate.w, pd.timestate.w + 4, w);
    }
    auto combine = [&](DVector& d, const DVector& a, const DVector& b, const DVector& c,
                       const DVector& e) {
        for (int i = 1; i <= d.length(); i++) {
            double x = 0;
            // Levels beyond k are not read at all, so a level that holds nothing useful yet cannot
            // disturb the sum.
            if (k >= 1) x = w[0] * a[i] + w[1] * b[i];
            if (k >= 2) x += w[2] * c[i];
            if (k >= 3) x += w[3] * e[i];
            d[i] = x;
        }
    };
    for (int v = 1; v <= u.values.length(); v++)
        combine(u.derivatives[v], u.values[v], n.values[v], m.values[v], l.values[v]);
    combine(u.global_derivatives, u.globals, n.globals, m.globals, l.globals);
}

namespace {

// The predicted level n+1 of guess_u.
void predict(PDEData& pd, int k) {
    TimeState& ts = pd.timestate;
    SolutionSet &u = level(pd, 0), &n = level(pd, 1), &m = level(pd, 2), &l = level(pd, 3);
    auto each = [&](auto&& f) {
        for (int v = 1; v <= u.values.length(); v++)
            f(u.values[v], u.derivatives[v], n.values[v], m.values[v], l.values[v]);
        f(u.globals, u.global_derivatives, n.globals, m.globals, l.globals);
    };
    if (!pd.STAGGER) {
        double a[4], s[4];
        // The prediction goes up to second order, whatever TORDER allows for the solve. The values
        // get the weights a and the derivatives the weights s of the same extrapolation, so the
        // two agree.
        TimeWeights::extrapolation(std::min(k, 2), ts.t[3], ts.t[2], ts.t[1], ts.t[0], a, s);
        each([&](DVector& x, DVector& xd, const DVector& xn, const DVector& xm, const DVector& xl) {
            for (int i = 1; i <= x.length(); i++) {
                x[i] = a[1] * xn[i] + a[2] * xm[i] + a[3] * xl[i];
                xd[i] = s[1] * xn[i] + s[2] * xm[i] + s[3] * xl[i];
            }
        });
        return;
    }
    if (k < 2) {
        each([&](DVector& x, DVector& xd, const DVector& xn, const DVector&, const DVector&) {
            for (int i = 1; i <= x.length(); i++)
                x[i] = xn[i] + ts.dt * xd[i];
        });
        return;
    }
    // The line through levels n and l, extended to the new time: for times 0, 2 and 3, e is 1.5
    // and f is -0.5. They add up to 1, so a constant solution is predicted exactly.
    const double e = (ts.t[0] - ts.t[3]) / (ts.t[1] - ts.t[3]);
    const double f = -(ts.t[0] - ts.t[1]) / (ts.t[1] - ts.t[3]);
    each([&](DVector& x, DVector&, const DVector& xn, const DVector&, const DVector& xl) {
        for (int i = 1; i <= x.length(); i++)
            x[i] = e * xn[i] + f * xl[i];
    });
    // The derivatives are then recomputed from the predicted values, as the prediction above
    // leaves them untouched.
    set_udot(pd, k);
}

// u = n + d times the derivatives of u.
void lead(SolutionSet& u, const SolutionSet& n, double d) {
    auto step = [d](DVector& x, const DVector& xn, const DVector& xd) {
        // The shortest of the three rows sets the end, so a row of another length is not read
        // beyond its end.
        for (int i = 1; i <= x.length() && i <= xn.length() && i <= xd.length(); i++)
            x[i] = xn[i] + d * xd[i];
    };
    for (int v = 1; v <= u.values.length() && v <= u.derivatives.length(); v++)
        step(u.values[v], n.values[v], u.derivatives[v]);
    step(u.globals, n.globals, u.global_derivatives);
}

// The EXPLICIT values of the new level, when the script gives any.
void explicit_values(PDEData& pd) {
    if (has_explicit(pd)) explicit_extrapolation(pd, level(pd, 0));
}

} // namespace

void guess_u(PDEData& pd, int k) {
    // Without extrapolation the iterations start from the values already in the level, which after
    // timeshift are a copy of level n.
    if (!pd.EXTRAPOLATE) return;
    predict(pd, k);
    explicit_values(pd);
}

// Solves the new level at ts.t[0] by Newton iteration, one equation set after another. Each pass
// builds the residual from the current values, solves for an increment, and adds it to the values,
// derivatives and multipliers in place. The caller must have set the starting values and, through
// set_udot, matching derivatives and weights. False means that a linear solve failed or the mesh
// motion ran away; the level then holds a partial result.
bool gearstep(PDEData& pd, Evaluator& /*e*/) {
    TRACE_FN("TimeSolve::gearstep");
    TimeState& ts = pd.timestate;
    SolutionSet& u = level(pd, 0);
    const int V = pd.variables.count(), F = field_count(pd);
    const int power = enorm_power(pd);
    Accumulators acc((size_t)V + 1, NormAccumulator(power));
    std::vector<double> xnorms((size_t)V + 1, 0);
    bool result = true;
    pd.full_residual = 1;
    pd.transient_residual = 1;
    // The fits of the step, from its start values at t(n+1); NRUPFIT recomputes
    // them at every iteration, else they hold for the whole step.
    auto fits = [&] { Fit::validate_all(pd, u.eval_view(), ts.t[0], false); };
    // The fits of the last level are dropped first, so that the validation after it computes them
    // from the new starting values.
    SolveMeasure::invalidate_fits(pd, 3);
    fits();
    NVector sets;
    if (pd.records) sets.copy(pd.records->set_numbers);
    const int S = sets.length();
    ts.pde_set = 0;
    if (pd.counter_groups.length() != S) pd.counter_groups.Resize(S, S);
    Loading::map_active_coefficients(pd);
    const double limit_t = terrlim(pd), v = scale_divisor(pd);
    // The iterations stop well below the error allowed for the step: an OVERSHOOT of 1e-4 and a
    // limit of 0.002 give 2e-7.
    const double stop_norm = overshoot(pd) * limit_t;
    double motion_sum = 0;
    int motion_variables = 0;
    for (int var = 1; var <= F; var++)
        if (pd.variables[var].moves) motion_variables++;
    for (int s = 1; s <= S; s++) {
        bool nonlinear = false;
        if (!CGSolve::load_set(pd, sets[s], nonlinear)) continue;
        pd.counter_groups[s].resize(0, 8);
        if (S > 1) ts.pde_set = s;
        const char* label = nonlinear ? "Newton Step" : "Linear Step";
        MasterMatrix& mm = MasterMatrix::of(pd);
        // The ranges that scale the system come from the accepted level n and not from the values
        // under iteration, so a bad iterate cannot change its own scale.
        Measure::get_range(pd, level(pd, 1).eval_view());
        mm.set_controls(pd.solver_controls[0]);
        const std::vector<double> key = operator_key(pd, u, nonlinear, s, S);
        // On success the numbering and the matrix are both kept and only the residual is new.
        // Otherwise the unknowns are numbered first, since the size of the multipliers and the
        // matrix depend on that.
        if (!reuse_operator(pd, u, key)) {
            Loading::map_master(pd);
            if (u.multipliers.length() < mm.K) SolveStep::size_row(u.multipliers, mm.K, "kval");
            // A set that moves the mesh asks for at least two iterations, as the geometry depends
            // on its own unknowns. N takes this up only for a nonlinear set.
            for (int k = 1; k <= pd.current_variables.length(); k++) {
                const int var = pd.current_variables[k];
                if (var >= 1 && var <= F && pd.variables[var].moves)
                    ts.iterations = std::max(ts.iterations, 2);
            }
            build_operator(pd, u, key);
        }
        // A linear set is solved in one pass; only the backtracking below can add more.
        int N = nonlinear ? std::max(ts.iterations, 1) : 1;
        double x0 = 0, dnorm = 0;
        int backtracks = 0;
        const int unknowns = mm.T;
        // By default the limit grows with the root of the system's size: 10000 unknowns allow 100
        // + 1000 = 1100 iterations.
        const int limit = pd.ITERATE > 0 ? pd.ITERATE : (int)std::sqrt((double)unknowns) + 1000;
        for (int i = 1; i <= N; i++) {
            // Both the matrix and the residual integrate over the cells, so the nodes must stand
            // where the current values put them before either is built.
            place_nodes(pd, 0);
            if (pd.NRUPFIT) fits();
            // The first pass uses the matrix kept or built above. Later passes need a new one,
            // since the values it depends on have changed.
            if (i > 1) Coupling::build_matrix(pd, u, ts.t[0]);
            Residual::build_residual(pd, u, ts.t[0], true, true);
            mm.solve_settings.set_limits(xerrlim(pd) * overshoot(pd), 1e-12, limit);
            const int code = mm.solve(pd.print_matrix != 0, pd.print_digits);
            // The system was solved in scaled unknowns; the increments must be back in the
            // variables' own units before they are measured or added.
            mm.unscale_solution();
            pd.counter_groups[s].push(mm.Tsolver.iterations);
            // A negative code means that the solver gave up. Its increment is not added, and the
            // failure is kept for the status panel.
            if (code < 0) {
                char line[160];
                std::snprintf(line, sizeof line, "***** %s\n", SparseCG::status_name(code));
                pd.log_line(line);
                ts.solver_failed = 1;
                ts.failed_code = code;
                result = false;
                break;
            }
            // The increment's size as the iterative solver measures it.
            double x = 0;
            for (int r = 1; r <= mm.T; r++) {
                const double q = mm.solution[r] * mm.solution[r];
                x += q * q;
            }
            x = mm.T > 0 ? std::sqrt(std::sqrt(x / mm.T)) : 0;
            double f = 1;
            // A solve that ran into its iteration limit is taken only in part. With sizes x0 = 1
            // before and x = 4 now, f is 0.25; on the first pass x0 is 0 and f is the floor 0.1.
            // Each of the at most three cuts adds a pass, to make up for the part left out.
            if (code == cg_limit && backtracks < 3) {
                f = x > 0 ? std::min(1.0, std::max(0.1, x0 / x)) : 1;
                N++;
                backtracks++;
                if (FILE* log = debug_log())
                    std::fprintf(log,
                                 "CG FlagILimit it=%d limit=%d cgxnorm=%g cgxnorm0=%g "
                                 "backtrack=%g\n",
                                 mm.Tsolver.iterations, limit, x, x0, f);
            }
            x0 = x;
            std::vector<double> scale((size_t)V + 1, 0);
            for (int k = 1; k <= pd.current_variables.length(); k++) {
                const int var = pd.current_variables[k];
                if (var < 1 || var > V) continue;
                acc[(size_t)var].clear();
                // Positions are weighed by their range alone.
                const bool mover = var <= F && pd.variables[var].moves;
                // A field of range 2 with a limit of 0.002 and divisor 1000 is scaled by 0.5 *
                // 0.000002 = 0.000001; a mesh position of the same range by 0.5.
                scale[(size_t)var] = 1 / range_of(pd, var) * (mover ? 1 : limit_t / v);
            }
            // The derivative is w[0] times the new value plus terms of the older levels, so an
            // increment d of the value changes the derivative by w[0] d.
            const double w0 = ts.w[0];
            for (int r = 1; r <= mm.T; r++) {
                const double d = mm.solution[r];
                // The solution holds M field rows first, then G globals, then the multipliers:
                // with M = 100 and G = 2, row 103 is multiplier 1. Multipliers have no time
                // derivative and take no part in the norm.
                if (r > mm.M + mm.G) {
                    u.multipliers[r - mm.M - mm.G] += f * d;
                    continue;
                }
                int var = 0, c = 0;
                if (r <= mm.M) {
                    mm.row_unknown(r, var, c);
                    u.values[var][c] += f * d;
                    u.derivatives[var][c] += f * d * w0;
                } else {
                    const int j = r - mm.M;
                    var = F + j;
                    c = j;
                    u.globals[j] += f * d;
                    u.global_derivatives[j] += f * d * w0;
                }
                // The norm takes the whole increment, without the factor f, so a shortened update
                // does not look like convergence.
                if (var >= 1 && var <= V) acc[(size_t)var].add(d * scale[(size_t)var], c, 0);
            }
            double sum = 0;
            int count = 0;
            for (int k = 1; k <= pd.current_variables.length(); k++) {
                const int var = pd.current_variables[k];
                if (var < 1 || var > V) continue;
                xnorms[(size_t)var] = acc[(size_t)var].norm();
                sum += acc[(size_t)var].mean_power();
                if (var <= F && pd.variables[var].moves)
                    motion_sum += acc[(size_t)var].mean_power();
                count++;
            }
            // Averages the variables' mean powers and takes the root, so a set converges by its
            // variables together and not by each alone.
            dnorm = count > 0 ? norm_root(sum / count, power) : 0;
            if (FILE* log = debug_log()) {
                std::fprintf(log, "EQset %d %s %d of %d DNORM=%g \n", s, label, i, N, dnorm);
                std::fputs("Variable Convergence:", log);
                for (int k = 1; k <= pd.current_variables.length(); k++) {
                    const int var = pd.current_variables[k];
                    if (var >= 1 && var <= V) std::fprintf(log, " %g", xnorms[(size_t)var]);
                }
                std::fputs("\n", log);
            }
            // The values have just changed, so under NRUPFIT the fits made from them are stale and
            // the next pass computes them anew.
            if (pd.NRUPFIT) SolveMeasure::invalidate_fits(pd, 3);
            if (dnorm < stop_norm) break;
            // A stop request ends the iterations with the values reached so far; the callers test
            // the same code before they use the level.
            if (pd.stop_request >= 103) return result;
        }
    }
    ts.pde_set = 0;
    if (motion_variables > 0) {
        const double E = norm_root(motion_sum / motion_variables, power);
        // The sum runs over all the iterations, so a mesh whose increments stay far above its
        // range is recognised even when the last one is small.
        if (E > 100) {
            if (FILE* log = debug_log()) std::fprintf(log, "Large-Error Escape (%g)\n", E);
            result = false;
        }
    }
    return result;
}

bool singlestep(PDEData& pd, int k, Evaluator& e) {
    // The iterations add w(n+1) times each increment to the derivatives, so they
    // start from the derivatives of the starting values by the same weights.
    set_udot(pd, k);
    const bool result = gearstep(pd, e);
    // The last increment came after the nodes were last placed, so the mesh is brought up to the
    // final values, and with it its bounds and the plot meshes.
    if (pd.MOVING) {
        place_nodes(pd, 0);
        pd.mesh->mesh_bounds();
        if (pd.plot_bases) pd.plot_bases->invalidate_plotmeshes();
    }
    return result;
}

// Estimates the time error of the solved step and returns the step it proposes. The four levels
// are combined by weights into an error per coefficient, measured as a scaled RMS in each cell and
// then joined with the errors of the globals. E receives the combined error; ts.terr keeps the
// worst single one with its place, for the log and for halt_text.
double check_dt(PDEData& pd, double& E, Accumulators& acc, Evaluator& /*e*/) {
    TRACE_FN("TimeSolve::check_dt");
    TimeState& ts = pd.timestate;
    ts.terr = MaxError();
    double W[4];
    TimeWeights::error(ts.t[3], ts.t[2], ts.t[1], ts.t[0], W);
    const int F = field_count(pd), G = global_count(pd);
    SolutionSet &u = level(pd, 0), &n = level(pd, 1), &m = level(pd, 2), &l = level(pd, 3);
    std::vector<double> scale((size_t)F + 1, 0);
    DVector2 rows;
    rows.Resize(F, F);
    for (int i = 1; i <= F; i++) {
        acc[(size_t)i].clear();
        scale[(size_t)i] = 1 / range_of(pd, i);
        DVector& r = rows[i];
        const int len = u.values[i].length();
        r.resize(len, std::max(len, 1));
        for (int c = 1; c <= len; c++)
            r[c] = W[0] * u.values[i][c] + W[1] * n.values[i][c] + W[2] * m.values[i][c] +
                   W[3] * l.values[i][c];
    }
    if (F > 0) accumulate_cells(pd, rows, scale, acc);
    double M = 0, S = 0;
    for (int i = 1; i <= F; i++)
        M = std::max(M, acc[(size_t)i].norm());
    for (int g = 1; g <= G; g++) {
        const double x =
            W[0] * u.globals[g] + W[1] * n.globals[g] + W[2] * m.globals[g] + W[3] * l.globals[g];
        const double err = std::fabs(x) / range_of(pd, F + g);
        S += err * err;
        ts.terr.update('G', 0, g, err, false);
    }
    // Every field counts with the worst field norm M. Two fields with M = 0.001 and one global
    // with 0.002 give sqrt((2e-6 + 4e-6) / 3) = 0.0014.
    E = F + G > 0 ? std::sqrt((F * M * M + S) / (F + G)) : 0;
    // A non-finite estimate must not pass for a small one.
    if (std::isnan(M) || std::isnan(S)) E = NAN;
    if (pd.MOVING) {
        int cell = 0;
        char kind = 'x';
        // On a moving mesh the deformation of the cells can limit the step by itself: the larger
        // of the two errors decides.
        const double m = vol_change(pd, cell, kind);
        if (m > 0) {
            ts.terr.update(kind, cell, 0, m, false);
            if (!std::isnan(E)) E = std::max(E, m);
            if (FILE* log = debug_log()) {
                DPoint3 p{0, 0, 0};
                if (cell > 0) pd.mesh->global_point(p, cell, pd.mesh->context);
                std::fprintf(log, "Volume Change=%g (%g,%g,%g) cell %d\n", m, p.x, p.y, p.z, cell);
            }
        }
    }
    ts.rms_terr = E;
    ts.max_terr = ts.terr.maximum;
    // An E equal to TERRLIM gives the factor 1 and proposes the same step again; a non-finite E
    // gives 0, which judge turns into a retry.
    const double g = StepControl::factor(settings(pd), E) * ts.dt;
    if (FILE* log = debug_log()) {
        std::fprintf(log, "CYCLE %d Max Time Err=%g ", ts.cycle, ts.terr.maximum);
        if (ts.terr.kind == 'C')
            std::fprintf(log, "Var %d(%s) Cell %d\n", ts.terr.second,
                         pd.variables.name(ts.terr.second), ts.terr.first);
        else if (ts.terr.kind == 'x' || ts.terr.kind == 's') {
            std::fprintf(log, "Geometry Cell %d\n", ts.terr.first);
            if (ts.terr.kind == 'x' && pd.VOLERROR && pd.mesh && pd.mesh->dim == 3)
                dberrvol3(pd, ts.terr.first, log);
        } else if (ts.terr.kind == 'G')
            std::fprintf(log, "Global %d(%s)\n", ts.terr.second,
                         pd.variables.name(F + ts.terr.second));
        else
            std::fputs("\n", log);
        std::fprintf(log, "RMS Time Errors: %.8g\n", E);
    }
    return g;
}

void log_retry(PDEData& pd, double old_dt, double new_dt) {
    const std::string s =
        "STEP FAILED at Dt=" + number(old_dt) + ". RETRY at Dt=" + number(new_dt) + "\n";
    pd.log(s.c_str());
}

// The halt message: a moving mesh whose cell turned over, or whose deformation
// limited the steps, is told as a collapsing mesh.
std::string halt_text(PDEData& pd, const char* message, int turned) {
    // A cell that turned over comes first, then the cell of the largest error if that was a
    // deformation. With neither, or on a fixed mesh, the general message is returned as it is.
    const TimeState& ts = pd.timestate;
    const int cell = turned > 0                                   ? turned
                     : ts.terr.kind == 'x' || ts.terr.kind == 's' ? ts.terr.first
                                                                  : 0;
    if (!pd.MOVING || !pd.mesh || cell < 1 || cell > pd.mesh->ncells) return message;
    DPoint3 p{0, 0, 0};
    pd.mesh->global_point(p, cell, pd.mesh->context);
    char text[400];
    std::snprintf(text, sizeof text,
                  "Timestep has fallen below halt threshold!\nThe moving mesh is collapsing: cell "
                  "%d near (%g,%g,%g) %s faster than any step can follow.",
                  cell, p.x, p.y, p.z, turned > 0 ? "turns over" : "deforms");
    return text;
}

// Repeats the step from t(n) with ever smaller dt until it is accepted, and returns the proposal
// for the next step. On return dt is the step really taken. Levels 1 to 3 are not changed here, so
// each try starts from the same history. The loop ends by acceptance, by a stop request, or by the
// error of the halt threshold.
double controlstep(PDEData& pd, double& dt, double& dt_smooth, bool& cut, Accumulators& acc,
                   Evaluator& e) {
    TRACE_FN("TimeSolve::controlstep");
    TimeState& ts = pd.timestate;
    const double x = dt;
    ts.solver_failed = 0;
    const StepControl::Settings s = settings(pd);
    // A value of -1 tells StepControl that no HALT was given, and the threshold is then DTCUTLIMIT
    // times the initial step.
    const double halt_step = pd.records && pd.records->halt_given ? pd.records->halt_value : -1;
    int turned = 0; // a cell the last try of a moving mesh turned over
    for (;;) {
        ts.dt = dt;
        ts.t[0] = ts.t[1] + dt;
        // Tested before the solve, so a step that is too small costs no solution; as each retry
        // shortens dt, this also bounds the number of tries.
        if (const char* m = StepControl::halt(dt, ts.dt_init, halt_step, pd.DTCUTLIMIT))
            Fatal_Error(halt_text(pd, m, turned).c_str());
        // The order of the prediction is limited by the levels available: right after the
        // start-up, with two steps taken, it is at most 1 and the solve below at most 2.
        guess_u(pd, std::min(pd.TORDER, ts.steps - 1));
        const int k = std::clamp(std::min(pd.TORDER, ts.steps), 1, 3);
        singlestep(pd, k, e);
        // The iterations updated the derivatives by increments; here they are computed once more
        // from the final values, which removes the rounding gathered on the way.
        set_udot(pd, k);
        if (pd.stop_request >= 103) return x;
        // A step that turns a cell of the moving mesh over is no solution: it
        // is retried shorter (with FIXDT the run cannot go on).
        turned = pd.MOVING ? inverted_cell(pd) : 0;
        if (turned > 0) {
            if (s.fixdt)
                Fatal_Error(halt_text(pd, StepControl::halt_message(true), turned).c_str());
            // A proposal of 0 with a NaN error makes judge reject in any case, and the retry takes
            // a tenth of dt.
            const StepControl::Verdict verdict =
                StepControl::judge(s, x, dt, 0, NAN, dt_smooth, cut);
            log_retry(pd, dt, verdict.dt);
            dt = verdict.dt;
            place_nodes(pd, 1);
            continue;
        }
        double E = 0;
        const double started = clock_seconds();
        const double g = check_dt(pd, E, acc, e);
        ts.estimate_seconds += clock_seconds() - started;
        if (s.fixdt && pd.CHECK_STEPERROR && E > 1) {
            // Answer 3 ends the run by an exception, answer 2 turns the question off for the steps
            // to come, and any other goes on with this step.
            const int answer = ui_services().yesnodlg(
                "Warning", "Step error is very large.\nContinuing may produce inaccurate results.");
            if (answer == 3) throw RTException(stop_quit);
            if (answer == 2) pd.CHECK_STEPERROR = 0;
        }
        const StepControl::Verdict verdict = StepControl::judge(s, x, dt, g, E, dt_smooth, cut);
        if (verdict.retry) {
            if (FILE* log = debug_log())
                std::fprintf(log, "STEP FAILED - Retry at DT=%g\n\n", verdict.dt);
            log_retry(pd, dt, verdict.dt);
            dt = verdict.dt;
            // A moving mesh goes back to where level n left it.
            place_nodes(pd, 1);
            continue;
        }
        // Counts accepted steps only, as the order of the formulas depends on the number of good
        // levels.
        ts.steps++;
        if (StepControl::pinned(dt, ts.dt_init, halt_step, pd.DTCUTLIMIT, ts.pinned_steps)) {
            Fatal_Error(halt_text(pd, StepControl::halt_message(halt_step > 0), 0).c_str());
        }
        return verdict.dt;
    }
}

// Measures the spatial error of the new level in every equation set, with the front and resolve
// errors where the script uses them. The results go to ts and to pd; the cell measures made on the
// way are what regrid reads afterwards.
void tmeasure(PDEData& pd) {
    TRACE_FN("TimeSolve::tmeasure");
    TimeState& ts = pd.timestate;
    SolutionSet& u = level(pd, 0);
    NVector sets;
    if (pd.records) sets.copy(pd.records->set_numbers);
    ts.rms_xerr = SolveMeasure::measure_ss(pd, u, 0, 0, sets);
    if (SolveMeasure::has_fronts(pd)) pd.front_error = SolveMeasure::map_fronts(pd, u);
    if (SolveMeasure::has_resolve(pd)) pd.resolve_error = SolveMeasure::resolve(pd, u);
    ts.max_xerr = SolveMeasure::max_measure(pd);
    pd.rms_error = ts.rms_xerr;
    pd.max_error = ts.max_xerr;
}

// Makes the first levels of the history, which the multi-level formulas need. It solves two steps
// of size d and then one of 2d over the same interval, and takes their difference as the error.
// The start state stays in m so that a retry can begin again. At the end the levels hold T0 + 2d,
// T0 + d and twice T0.
void startup(PDEData& pd, Accumulators& acc, Evaluator& e) {
    TRACE_FN("TimeSolve::startup");
    TimeState& ts = pd.timestate;
    SolutionSet &u = level(pd, 0), &n = level(pd, 1), &m = level(pd, 2), &l = level(pd, 3);
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    m.assign(u, pool);
    n.assign(u, pool);
    Loading::map_active_coefficients(pd);
    const double T0 = ts.t[1];
    ts.t[2] = T0;
    ts.dt_prev = ts.dt;
    const int saved = ts.iterations;
    // The start has no history to predict from, so up to five iterations are allowed; the
    // configured number is put back after the loop.
    ts.iterations = 5;
    Measure::get_range(pd, u.eval_view());
    const StepControl::Settings s = settings(pd);
    const double halt_step = pd.records && pd.records->halt_given ? pd.records->halt_value : -1;
    const int F = field_count(pd), G = global_count(pd);
    bool retry = false;
    double prev = ts.dt;
    for (;;) {
        const double d = ts.dt;
        ts.cycle = 0;
        ts.terr = MaxError();
        ts.dt_prev = ts.dt_next = d;
        ts.t[1] = T0;
        ts.t[0] = T0 + d;
        if (retry) {
            if (FILE* log = debug_log()) std::fputs("STEP FAILED. RETRY\n", log);
            log_retry(pd, prev, d);
            // Level m still holds the start values, though its derivatives may be those of the
            // last try, and these lead the next one. The nodes go back with it.
            n.assign(m, pool);
            u.assign(m, pool);
            place_nodes(pd, 2);
        }
        if (const char* msg = StepControl::halt(d, ts.dt_init, halt_step, pd.DTCUTLIMIT))
            Fatal_Error(msg);
        // First half step, from the start values led by their derivatives (the
        // initial time derivatives, or on a retry the last attempt's).
        if (FILE* log = debug_log())
            std::fprintf(log, "STARTUP HALF-STEP TIME (%g,%g) DTP=%g\n", ts.t[1], ts.t[0], d);
        if (pd.EXTRAPOLATE) lead(u, n, d);
        explicit_values(pd);
        const bool ok = singlestep(pd, 1, e);
        // With FIXDT a failed solve is not repeated, since the step may not be changed.
        if (!ok && !s.fixdt) {
            prev = d;
            ts.dt = d / 10;
            retry = true;
            if (pd.stop_request >= 103) break;
            continue;
        }
        set_udot(pd, 1);
        // The derivatives found over the first step are stored at the start level, where both a
        // retry and the history take them from.
        for (int v = 1; v <= F; v++)
            copy_row(m.derivatives[v], u.derivatives[v]);
        copy_row(m.global_derivatives, u.global_derivatives);
        if (pd.stop_request >= 103) break;
        pd.check_table_error("startup");
        // Second half step.
        ts.cycle = 1;
        ts.t[2] = ts.t[1];
        ts.t[1] = ts.t[0];
        ts.t[0] = ts.t[1] + d;
        // The result of the first step becomes level n, and u keeps its values as the start of the
        // second.
        n.assign(u, pool);
        bind_levels(pd);
        if (FILE* log = debug_log())
            std::fprintf(log, "SECOND HALF-STEP TIME (%g,%g) DTP=%g\n", ts.t[1], ts.t[0], d);
        explicit_values(pd);
        singlestep(pd, 1, e);
        set_udot(pd, 1);
        if (pd.stop_request >= 103) break;
        pd.check_table_error("startup");
        // Whole step: second order through T0, T0 + d and T0 + 2d, against the
        // two half steps kept in "usetl".
        ts.cycle = 2;
        ts.dt = 2 * d;
        ts.t[0] = T0 + 2 * d;
        // Keeps the result of the two steps before u is solved again. The second-order formula
        // below reads only u, n and m, so l is free to hold it.
        l.assign(u, pool);
        if (FILE* log = debug_log())
            std::fprintf(log, "STARTUP WHOLE-STEP TIME (%g,%g) DTP=%g\n", ts.t[1], ts.t[0], 2 * d);
        set_udot(pd, 2);
        explicit_values(pd);
        singlestep(pd, 2, e);
        set_udot(pd, 2);
        // ts.dt was 2d only for the whole step; the judgement and the steps after it work with d.
        ts.dt = d;
        if (pd.stop_request >= 103) break;
        pd.check_table_error("startup");
        // The start-up error: the two half steps ("usetl") against the whole step.
        double M = 0, S2 = 0;
        for (int g = 1; g <= G; g++) {
            const double err = std::fabs((l.globals[g] - u.globals[g]) / range_of(pd, F + g));
            S2 = std::max(S2, err);
            ts.terr.update('G', 0, g, err, false);
        }
        if (F > 0) {
            // The start-up weighs a field's difference by TERRLIM over the change
            // limit: from zero initial values the range shrinks with d, and a
            // relative measure alone would restart without end.
            const double startup_scale = terrlim(pd) / scale_divisor(pd);
            DVector2 rows;
            rows.Resize(F, F);
            for (int i = 1; i <= F; i++) {
                acc[(size_t)i].clear();
                DVector& r = rows[i];
                const int len = u.values[i].length();
                r.resize(len, std::max(len, 1));
                for (int c = 1; c <= len; c++)
                    r[c] = l.values[i][c] - u.values[i][c];
            }
            std::vector<double> scale((size_t)F + 1, 0);
            for (int i = 1; i <= F; i++)
                scale[(size_t)i] = startup_scale / range_of(pd, i);
            accumulate_cells(pd, rows, scale, acc);
            for (int i = 1; i <= F; i++)
                M = std::max(M, acc[(size_t)i].norm());
        }
        double E = M;
        if (std::isnan(M) || std::isnan(S2)) E = NAN;
        // The cell deformation is added only to a valid error, so a NaN from above is not hidden
        // by it.
        if (pd.MOVING && !std::isnan(E)) {
            int cell = 0;
            char kind = 'x';
            E = std::max(E, vol_change(pd, cell, kind));
        }
        ts.rms_terr = E;
        ts.max_terr = ts.terr.maximum;
        const StepControl::Verdict verdict = StepControl::startup(s, d, E);
        if (verdict.retry) {
            prev = d;
            ts.dt = verdict.dt;
            retry = true;
            continue;
        }
        ts.dt = verdict.dt;
        // Accept: levels T0 ("usetm", "usetl"), T0 + d ("usetn"), T0 + 2d ("uset").
        ts.t[3] = T0;
        break;
    }
    ts.iterations = saved;
    if (pd.stop_request >= 103) return;
    pd.problem_time = ts.t[0];
    tmeasure(pd);
    // The comparison is over, and l takes the start state again, to match t[3] = T0 set on
    // acceptance.
    l.assign(m, pool);
    ts.cycle = 2;
    // Two intervals now count as accepted steps, which lets controlstep use second order at once.
    ts.steps = 2;
    // The integrals advance over both intervals separately, with the solution at the end of each:
    // level n at T0 + d, then u at T0 + 2d.
    advance_integrals(pd, n, ts.t[2], ts.t[1]);
    advance_integrals(pd, u, ts.t[1], ts.t[0]);
    const double dt_keep = ts.dt;
    // The verdict may have changed ts.dt for the next step, so the log line gets the interval
    // really taken and the proposal is put back after it.
    ts.dt = ts.t[0] - ts.t[1];
    TimePlots::log_step(pd);
    ts.dt = dt_keep;
    SolveMeasure::invalidate_fits(pd, 3);
    place_nodes(pd, 0);
    if (plot_hooks.sample_histories && pd.history_list.length() > 0)
        plot_hooks.sample_histories(pd, u, ts.t[0], 'T');
    TimePlots::show(pd, ts.t[0], ts.t[0] - ts.t[1], 2, false);
}

// Runs a problem from its start: initial values, the initial pictures, the optional initial solve,
// and then the time loop of evolve. The reconnection check comes first because it needs no
// solution. A true answer from the pictures ends the run with code 8, before any step is taken.
int run(PDEData& pd, SelectOverride overrides, InitialSolve initial) {
    TRACE_FN("TimeSolve::run");
    if (pd.MOVING && pd.RECONNECT) check_reconnection(pd);
    // Coefficients given by formula are no unknowns: the activity maps say which.
    if (has_explicit(pd) && pd.all_coefficients_active) {
        // The activity maps are marked out of date as well, so that they are built again with the
        // explicit coefficients left out.
        pd.all_coefficients_active = 0;
        pd.coefficient_maps_valid = 0;
    }
    SolutionSet& u = SolveStep::size_solution(pd);
    InitialVal::initial_val(pd, u, pd.STARTTIME);
    if (SolveStep::initial_pictures(pd, "VALUE")) return 8;
    if (initial) initial(pd, u);
    return evolve(pd, overrides);
}

namespace {

// The side panel's run monitors of a time run: the errors against their limits
// (one bar when the two limits agree), the convergence, the time step and the
// mesh size; then every pane.
void setup_monitors(PDEData& pd) {
    void* panel = pd.side_panel;
    if (!panel) return;
    const double x = xerrlim(pd), t = terrlim(pd), o = overshoot(pd);
    // The error pane has four curves, the maximum and RMS errors in space and time; a fifth shows
    // the front or resolve error when the script uses either.
    const int curves = SolveMeasure::has_fronts(pd) || SolveMeasure::has_resolve(pd) ? 5 : 4;
    if (t == x)
        status_plot::setup(panel, status_error, StatusPlotOp::setup_bar, curves, x, o * x);
    else
        status_plot::setup(panel, status_error, StatusPlotOp::setup_two_bars, curves, x, o * x, t,
                           o * t);
    status_plot::setup(panel, status_convergence, StatusPlotOp::setup_convergence, 1, o * x);
    status_plot::setup(panel, status_timestep, StatusPlotOp::setup_plain, 1);
    status_plot::reset(panel, status_nodes, 2);
    status_plot::push_pair(panel, status_nodes, pd.mesh_nodes(), pd.mesh_cells());
    ui_services().displayall(pd.plot_panel);
}

// One accepted step on the monitors.
void step_monitors(PDEData& pd) {
    void* panel = pd.side_panel;
    if (!panel) return;
    const TimeState& ts = pd.timestate;
    // The cycle number is the horizontal coordinate of both the error curves and the step curve,
    // so the two panes line up.
    const double c = ts.cycle;
    status_plot::push_xy(panel, status_timestep, 0, c, ts.dt);
    const double e[5] = {ts.max_xerr, ts.rms_xerr, ts.max_terr, ts.rms_terr,
                         std::max(pd.front_error, pd.resolve_error)};
    for (int k = 0; k < 5; k++)
        status_plot::push_xy(panel, status_error, k, c, e[k]);
    status_plot::push_pair(panel, status_nodes, pd.mesh_nodes(), pd.mesh_cells());
    status_plot::setup(panel, status_error, StatusPlotOp::sync, 0);
    status_plot::setup(panel, status_timestep, StatusPlotOp::sync, 0);
}

} // namespace

// Advances the solution from STARTTIME to ENDTIME. After the start-up each cycle shifts the
// levels, tests the halt condition, plans a step, solves it under controlstep, and then measures,
// logs, plots and perhaps changes the mesh. The mesh comes last, so plots and histories show the
// level on the mesh it was solved on. Returns 11 when a stop was requested, otherwise 8.
int evolve(PDEData& pd, SelectOverride overrides) {
    TRACE_FN("TimeSolve::evolve");
    if (!pd.mesh) Fatal_Error("A time-dependent run needs the computational mesh");
    TimeState& ts = pd.timestate;
    // All time state starts afresh, so nothing of an earlier run in the same problem enters this
    // one.
    ts = TimeState();
    // The step-control code: PREFER_SPEED 1, PREFER_STABILITY 3.
    ts.iterations = pd.step_preference > 0 ? pd.step_preference : 1;
    SolutionSet& u = level(pd, 0);
    const int power = enorm_power(pd);
    Accumulators acc((size_t)pd.variables.count() + 1, NormAccumulator(power));
    reset(acc, power);
    // Without DELTAT the first step is a ten-thousandth of the run: from 0 to 10 it is 0.001. A
    // run of no length would give 0, which the weights cannot use, hence the fixed value after it.
    double dt = pd.DELTAT > 0 ? pd.DELTAT : (pd.ENDTIME - pd.STARTTIME) * 1e-4;
    if (dt == 0) dt = 1e-4;
    ts.dt = ts.dt_prev = ts.dt_next = ts.dt_init = dt;
    for (double& t : ts.t)
        t = pd.STARTTIME;
    pd.problem_time = pd.STARTTIME;
    size_time(pd);
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    // All older levels start as copies of the initial solution, so a formula that reads them
    // before the start-up finds valid values.
    for (int k = 3; k >= 1; k--)
        level(pd, k).assign(u, pool);
    ts.active = 1;
    setup_monitors(pd);
    std::vector<double> critical;
    if (pd.records)
        for (int i = 1; i <= pd.records->critical_times.length(); i++)
            critical.push_back(pd.records->critical_times[i]);
    // StepControl::plan looks only at the front entry, so the times must be in ascending order.
    std::sort(critical.begin(), critical.end());
    SolveEvaluator se(pd, u, pd.STARTTIME);
    Evaluator& e = se.evaluator();
    advance_integrals(pd, u, pd.STARTTIME, pd.STARTTIME);
    if (overrides) overrides(pd);
    TimePlots::start_at(pd.plot_times.get(), pd.STARTTIME);
    // Histories a restart file brought end with their sample of the start time.
    const int h = pd.history_times.length();
    // An exact comparison is enough to find a sample at the start time itself; sampling again
    // would put that point twice into the histories.
    const bool resumed = h > 0 && pd.history_times[h] == pd.STARTTIME;
    if (pd.history_list.length() > 0 && !resumed) {
        if (plot_hooks.sample_histories)
            plot_hooks.sample_histories(pd, u, ts.t[1], 'T');
        else
            pd.log_line("HISTORY plots are not sampled in this build\n");
    }
    TimePlots::show(pd, ts.t[1], ts.dt, 0, false);
    if (has_unknowns(pd)) {
        se.refresh();
        startup(pd, acc, e);
        // STARTUPREGRID: the mesh refined once by the start-up's measure.
        if (pd.STARTUPREGRID && pd.effective_regrid && pd.stop_request < 103 && regrid(pd, true))
            se.refresh();
    }
    double tp = TimePlots::next_plot_time(pd.plot_times.get(), ts.t[1], pd.ENDTIME);
    // After the start-up the step is at most half the way to the next plot time: with 0.1 left, no
    // more than 0.05.
    if (tp > ts.t[1]) ts.dt = std::min(ts.dt, (tp - ts.t[1]) / 2);
    ts.dt_next = ts.dt;
    if (has_unknowns(pd) && pd.stop_request < 103) set_udot(pd, 2);
    double dt_smooth = ts.dt;
    if (pd.stop_request < 103) Measure::get_range(pd, u.eval_view());
    const StepControl::Settings s = settings(pd);
    // Ends the run once the level is within a ten-thousandth of a step of ENDTIME, so rounding
    // does not cause a last tiny step.
    while (ts.t[0] + ts.dt * 1e-4 <= pd.ENDTIME && pd.stop_request < 103) {
        ts.cycle++;
        pd.cycle_count = ts.cycle;
        if (overrides) overrides(pd);
        TimePlots::tr_status(pd);
        pd.clear_table_error();
        // Comes before the halt test and the plan, as both take t(n) to be in level 1; u still
        // holds the same values at this point.
        timeshift(pd);
        if (halted(pd, e, se)) {
            TimePlots::force(pd);
            pd.log("Halt on User Condition\n");
            if (!pd.batch_child && ui_services().can_ask())
                ui_services().askok("Halt", "Halt on User Condition");
            return 8;
        }
        tp = TimePlots::next_plot_time(pd.plot_times.get(), ts.t[1], pd.ENDTIME);
        const StepControl::Plan plan =
            StepControl::plan(ts.t[1], ts.dt_next, tp, critical, s.max_step);
        dt = plan.dt;
        // A step fitted to a plot or critical time starts as cut, so its unusual size does not
        // enter dt_smooth.
        bool cut = plan.target;
        ts.dt = dt;
        ts.t[0] = ts.t[1] + dt;
        if (FILE* log = debug_log())
            std::fprintf(log, "\nCYCLE %d TIME (%g,%g), DTP=%g, %d NODES, %d CELLS, %d DOF\n",
                         ts.cycle, ts.t[1], ts.t[0], dt, pd.mesh_nodes(), pd.mesh_cells(),
                         pd.mesh->meshdof);
        double dt_new = dt;
        if (has_unknowns(pd)) {
            SolveMeasure::invalidate_fits(pd, 3);
            se.refresh();
            const double started = clock_seconds(), cpu_started = cpu_seconds();
            dt_new = controlstep(pd, dt, dt_smooth, cut, acc, e);
            ts.step_seconds += clock_seconds() - started;
            ts.step_cpu_seconds += cpu_seconds() - cpu_started;
            // controlstep may have shortened dt; the log, the plots and the next shift must see
            // the step really taken.
            ts.dt = dt;
        } else {
            // With nothing to solve there is no error to judge, and the planned step simply
            // carries on.
            ts.dt_next = dt;
        }
        if (has_unknowns(pd))
            ts.dt_next = StepControl::next_step(ts.dt_next, dt_new, plan, s.fixdt);
        // The run's time is the accepted level's.
        pd.problem_time = ts.t[0];
        advance_integrals(pd, u, ts.t[1], ts.t[0]);
        tmeasure(pd);
        TimePlots::tr_status(pd);
        step_monitors(pd);
        pd.check_table_error("timesolve");
        TimePlots::log_step(pd);
        // The measurements and the log may have left fits of this level behind; histories and
        // plots start from fresh ones.
        SolveMeasure::invalidate_fits(pd, 3);
        if (plot_hooks.sample_histories && pd.history_list.length() > 0)
            plot_hooks.sample_histories(pd, u, ts.t[0], 'T');
        TimePlots::show(pd, ts.t[0], ts.dt, ts.cycle, false);
        // A moving mesh with RECONNECT is reconnected and not refined here. Otherwise cells may
        // split after any step, but they merge only after a step that was not fitted to a time.
        if (pd.MOVING && pd.RECONNECT) {
            if (reconnect(pd, e)) se.refresh();
        } else if (pd.effective_regrid && pd.stop_request < 103 && regrid(pd, !plan.target)) {
            se.refresh();
        }
        check_stop(pd);
    }
    // The final status shows the step the run would have gone on with, not the last one taken.
    ts.dt = ts.dt_next;
    TimePlots::tr_status(pd);
    return pd.stop_request > 0 ? 11 : 8;
}

} // namespace TimeSolve
