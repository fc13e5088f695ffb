// The matrix assembly: the set-up, the cell loop on the worker pool with the
// volume blocks and the global and constraint couplings of each cell, the
// equation scales "bige", and the steps after the boundary couplings.
#include "fits/FitEvaluation.h"
#include "assembly/Coupling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/AssemblyCall.h"
#include "assembly/BoundaryWalk.h"
#include "assembly/CellStaging.h"
#include "assembly/Ranges.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "containers/BitVector.h"
#include "linalg/BlockEigen.h"
#include "linalg/DMatrix.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "system/MasterMatrix.h"
#include "trees/Tree.h"

namespace {

constexpr int cell_on_boundary = 0x2, cell_constraint = 0x20;

// What the pool job "matrixthread" shares.
struct MatrixJob {
    AssemblyCall& call;
    CellPartition partition;
    std::vector<RowStage> stages; // by worker, 0 unused
    // Per chunk and set position the sum of the squared dominant eigenvalues of
    // the diagonal blocks, and per variable the counts of their signs.
    std::vector<double> lambda;
    std::vector<int> pose, nege;
    NamedMutex merge;
    int mask = 31;
    bool group = false; // GROUPLOAD: a cell's blocks gathered, then loaded
    int start = 0;      // elapsed ms at the start of the call

    explicit MatrixJob(AssemblyCall& c) : call(c) {}
    int positions() const { return (int)call.set.size(); }
};

// The record of one part of the cells for one call.
struct MatrixWorker {
    MatrixJob& job;
    AssemblyCall& call;
    StagingSink sink;
    DMatrix jm, jt, column;
    DMatrix motion[3], motion_source[3]; // the moving-mesh blocks in x, y and z
    DVector cv;
    // The diagonal blocks whose dominant eigenvalues are pending, in cell
    // order, with their slot in job.lambda, their variable and equation.
    struct Pending {
        size_t slot;
        int variable;
        const Equation* eq;
    };
    BlockEigen eigen{1, 0.001};
    std::vector<Pending> pending;
    std::vector<int> pose, nege;
    std::unique_ptr<DMatrix[]> store; // GROUPLOAD: block (i, j) at (i - 1) * n + j - 1
    BMatrix empty;

    MatrixWorker(MatrixJob& j, int part)
        : job(j), call(j.call), sink(j.call.mm, j.partition, j.stages[(size_t)part], part) {
        jm.name = "jm";
        cv.name = "cv";
        pose.assign((size_t)call.V + 1, 0);
        nege.assign((size_t)call.V + 1, 0);
        const int n = job.positions();
        if (job.group) {
            store.reset(new DMatrix[(size_t)n * n]);
            empty.Create(n, n, 1);
        }
    }
};

int elapsed(int start) {
    return GlobalData::elapsed_ms(start);
}

void timing_line(PDEData& pd, const char* fmt, int ms) {
    if (!timing_switch) return;
    FILE* f = thread_log_of(pd.thread_number);
    if (!f) return;
    std::fprintf(f, fmt, ms);
    if (flush_switch) std::fflush(f);
}

// The moving-mesh blocks of the equation of a variable that does not move the
// mesh (set position pos): the change of its cell integrals with the positions
// of the cell's nodes, which the mesh-motion variables give, as columns of those
// variables.  With MOVEJAC the volume residual's, with TMOVEJ also the time
// term's (loaded at once, even with GROUPLOAD).
void motion_matrix(MatrixWorker& w, Evaluator& e, const SetEntry& entry, int pos) {
    AssemblyCall& call = w.call;
    const PDEData& pd = call.pd;
    const int region = e.cx.region, v = entry.variable, n = w.job.positions();
    int movers[3] = {0, 0, 0};
    bool any = false;
    for (int c = 1; c <= 3; c++) {
        const int m = pd.variables.mover(c);
        if (m > 0 && call.position(m) > 0 && call.in_cells(m, region)) {
            movers[c - 1] = m;
            any = true;
        }
    }
    if (!any) return;
    const Equation& eq = *entry.eq;
    auto load = [&](bool group) {
        for (int c = 0; c < 3; c++) {
            if (!movers[c]) continue;
            const DMatrix& b = w.motion[c];
            const int j = call.position(movers[c]);
            if (group) {
                DMatrix& to = w.store[(size_t)(pos - 1) * n + (j - 1)];
                if (w.empty(pos, j)) {
                    to.copy(b);
                    w.empty(pos, j) = 0;
                } else {
                    to.add(b);
                }
            } else {
                call.mm.load_submatrix("IM", e.cx.ecofix, b, v, movers[c], w.sink);
            }
        }
    };
    auto blocks = [&](DMatrix* b, const Tree* t) {
        e.motion_jacobian(b[0], movers[0] > 0, b[1], movers[1] > 0, b[2], movers[2] > 0, t);
    };
    if (pd.MOVEJAC) {
        // The residual integrates the volume terms less the source.
        const Tree* t = tree_at(eq.volume_residual, region);
        const Tree* source = tree_at(eq.source, region);
        if (!zero_tree(t) || !zero_tree(source)) {
            blocks(w.motion, t);
            if (!zero_tree(source)) {
                blocks(w.motion_source, source);
                for (int c = 0; c < 3; c++)
                    if (movers[c]) w.motion[c].add_scaled(-1, w.motion_source[c]);
            }
            load(w.job.group);
        }
    }
    if (pd.TMOVEJ && eq.time_dependent) {
        const Tree* t = tree_at(eq.time_term, region);
        if (!zero_tree(t)) {
            blocks(w.motion, t);
            load(false);
        }
    }
}

// The pending diagonal blocks' squared dominant eigenvalues into their chunks'
// sums (in cell order, so the sums do not depend on the batches) and their
// signs into the counts; a failure names the failing block's equation.
void block_scales(MatrixWorker& w, const Equation*& assembling) {
    try {
        w.eigen.estimate();
    } catch (RTException&) {
        const int k = w.eigen.failing();
        if (k >= 0) assembling = w.pending[(size_t)k].eq;
        throw;
    }
    for (size_t k = 0; k < w.pending.size(); k++) {
        const double lambda = w.eigen.value((int)k);
        w.job.lambda[w.pending[k].slot] += lambda * lambda;
        (lambda > 0 ? w.pose : w.nege)[(size_t)w.pending[k].variable]++;
    }
    w.eigen.clear();
    w.pending.clear();
}

// The volume blocks of field equation e of variable v (set position pos) over
// the loaded cell.
void field_matrix(MatrixWorker& w, Evaluator& e, const SetEntry& entry, int pos) {
    AssemblyCall& call = w.call;
    const int region = e.cx.region, v = entry.variable;
    if (!call.in_cells(v, region)) return;
    Equation& eq = *entry.eq;
    if (eq.point_equation) {
        if (FILE* f = thread_log_of(e.thread))
            std::fprintf(f, "SKIPPING POINT EQUATION %d VARIABLE %d\n", entry.equation, v);
        return;
    }
    if (eq.upwinded && tree_at(eq.advection, region))
        e.upwind_weights(tree_at(eq.diffusion, region), tree_at(eq.advection, region), eq.sign,
                         call.pd.time_dependent && eq.time_dependent);
    const int n = w.job.positions();
    for (int j = 1; j <= n; j++) {
        const SetEntry& other = call.set[(size_t)j - 1];
        const int u = other.variable;
        if (other.global || !call.in_cells(u, region)) continue;
        const Tree* time = eq.time_dependent ? tree_at(eq.time_jacobian, region, u) : nullptr;
        const Tree* main = tree_at(eq.volume_jacobian, region, u);
        DMatrix& block = w.job.group ? w.store[(size_t)(pos - 1) * n + (j - 1)] : w.jm;
        bool any = false;
        if (!zero_tree(time)) {
            e.vol_jacobian(block, time);
            any = true;
        }
        if (!zero_tree(main)) {
            if (any) {
                e.vol_jacobian(w.jt, main);
                block.add(w.jt);
            } else {
                e.vol_jacobian(block, main);
            }
            any = true;
        }
        if (!any) continue;
        if (w.job.group)
            w.empty(pos, j) = 0;
        else
            call.mm.load_submatrix("IM", e.cx.ecofix, block, v, u, w.sink);
        if (u == v) {
            const int chunk = (e.cx.cell - 1) / CellPartition::chunk + 1;
            w.eigen.add(block);
            w.pending.push_back({(size_t)chunk * n + (pos - 1), v, &eq});
        }
    }
    if (call.pd.MOVING && call.pd.variables[v].moves == 0) motion_matrix(w, e, entry, pos);
}

// The couplings of the loaded cell's field unknowns with global variable g
// (the set entry) in both directions.
void global_matrix(MatrixWorker& w, Evaluator& e, const SetEntry& entry) {
    AssemblyCall& call = w.call;
    const int region = e.cx.region, g = entry.variable, index = g - call.F;
    const int nb = e.cx.ecofix.length();
    for (const SetEntry& field : call.set) {
        const int u = field.variable;
        if (field.global || !call.in_cells(u, region)) continue;
        if (entry.eq) {
            const Tree* t = tree_at(entry.eq->volume_jacobian, region, u);
            if (!zero_tree(t)) {
                e.global_field_jacobian(w.cv, t, nullptr);
                if (w.cv.length() == nb)
                    call.mm.load_subvector("GM", e.cx.ecofix, w.cv, index, u, w.sink);
            }
        }
        if (field.eq) {
            const Tree* t = tree_at(field.eq->volume_jacobian, region, g);
            if (!zero_tree(t)) {
                e.field_global_jacobian(w.column, t);
                w.cv.resize(w.column.rows, w.column.rows);
                for (int i = 1; i <= w.column.rows; i++)
                    w.cv[i] = w.column(i, 1);
                call.mm.load_subvector("IG", e.cx.ecofix, w.cv, u, index, w.sink);
            }
        }
    }
}

// The rows of the constraints that integrate over the loaded cell.
void constraint_matrix(MatrixWorker& w, Evaluator& e) {
    AssemblyCall& call = w.call;
    const ParseRecords* rec = call.pd.records.get();
    if (!rec) return;
    const int region = e.cx.region;
    for (int k = 1; k <= rec->constraint_count && k <= rec->constraints.length(); k++) {
        const Equation* c = call.formulas.equations.get(rec->constraints[k]);
        if (!c) continue;
        for (const SetEntry& field : call.set) {
            const int u = field.variable;
            if (field.global || !call.in_cells(u, region)) continue;
            const Tree* t = tree_at(c->volume_jacobian, region, u);
            if (zero_tree(t)) continue;
            e.global_field_jacobian(w.cv, t, nullptr);
            call.mm.load_subvector("KM", e.cx.ecofix, w.cv, k, u, w.sink);
        }
    }
}

void inject_fault(int part) {
    const int level = global_data.fault_level;
    if (level != 0 && (level & 15) == part) fault_inject(level);
}

// The cell loop of one part over cells first..last.
void partial_matrix(MatrixJob& job, int first, int last, int part, int thread) {
    TRACE_FN_HINT("Coupling::partial_matrix", thread);
    AssemblyCall& call = job.call;
    const int started = elapsed(0);
    inject_fault(part);
    if (last < first) return;
    MatrixWorker w(job, part);
    EvaluatorGuard e1(call.take_evaluator(thread));
    inject_fault(part);
    UIServices& ui = ui_services();
    CompMesh& mesh = call.mesh;
    PDEData& pd = call.pd;
    const int mask = job.mask, n = job.positions();
    const Equation* assembling = nullptr;
    try {
        for (int b = first; b <= last; b++) {
            if (mesh.is_live_cell(b)) {
                if (((b - first + 1) & mask) == 0) ui.progress_increment(pd.gauge, mask + 1);
                e1->current = e1->context = nullptr;
                mesh.load_cell(e1->cx, b);
                e1->quadrature.volume_weights();
                e1->load_slices();
                if (mesh.cellflags.elem[b] & cell_on_boundary) e1->quadrature.surface_weights();
                if (job.group) w.empty.fill(1);
                for (int i = 1; i <= n; i++) {
                    const SetEntry& entry = call.set[(size_t)i - 1];
                    assembling = entry.eq;
                    if (entry.global)
                        global_matrix(w, *e1, entry);
                    else if (entry.eq && (pd.all_coefficients_active ||
                                          (entry.variable <= pd.cofcount.length() &&
                                           pd.cofcount[entry.variable] > 0)))
                        field_matrix(w, *e1, entry, i);
                }
                if (job.group)
                    for (int i = 1; i <= n; i++)
                        for (int j = 1; j <= n; j++)
                            if (!w.empty(i, j))
                                call.mm.load_submatrix("IM", e1->cx.ecofix,
                                                       w.store[(size_t)(i - 1) * n + (j - 1)],
                                                       call.set[(size_t)i - 1].variable,
                                                       call.set[(size_t)j - 1].variable, w.sink);
                assembling = nullptr;
                if (mesh.cellflags.elem[b] & cell_constraint) constraint_matrix(w, *e1);
                if (w.pending.size() >= 512) block_scales(w, assembling);
            }
            if (b % 4096 == 0) pd.test_interrupt(thread);
            if (call.stop_cells()) break;
        }
        block_scales(w, assembling);
    } catch (RTException& x) {
        call.failed(*e1, x, "PARTIAL_MATRIX", thread, true, assembling);
        throw;
    }
    ui.progress_increment(pd.gauge, (last - first + 1) & mask);
    sort_stage(job.stages[(size_t)part]);
    if (timing_switch)
        if (FILE* f = thread_log_of(thread))
            std::fprintf(f, "Thread %d PARTIAL MATRIX CELL LOOP %d ms\n", thread, elapsed(started));
    {
        MutexLocker hold(job.merge, "Partial_matrix", thread);
        for (int v = 1; v <= call.V; v++) {
            job.pose[(size_t)v] += w.pose[(size_t)v];
            job.nege[(size_t)v] += w.nege[(size_t)v];
        }
    }
    if (timing_switch)
        if (FILE* f = thread_log_of(thread)) {
            std::fprintf(f, "Thread %d PARTIAL MATRIX %d ms\n", thread, elapsed(started));
            if (flush_switch) std::fflush(f);
        }
}

// The pool callback "matrixthread": whether the worker takes another part.
bool matrixthread(MatrixJob& job, int first, int last, int part, int thread) {
    const int started = elapsed(0);
    partial_matrix(job, first, last, part, thread);
    if (timing_switch)
        if (FILE* f = thread_log_of(thread)) {
            std::fprintf(f, "Thread %d MatrixThread[%d,%d] %d ms\n", part, first, last,
                         elapsed(started));
            if (flush_switch) std::fflush(f);
        }
    return !job.call.stop_cells();
}

// Steps 1 to 17: everything before the reduction.
void assemble(AssemblyCall& call, int start) {
    PDEData& pd = call.pd;
    MasterMatrix& mm = call.mm;
    CompMesh& mesh = call.mesh;
    const int thread = thread_number();
    EvaluatorGuard e1(call.take_evaluator(thread));
    EvaluatorGuard e2(call.take_evaluator(thread));
    mm.modes_report = pd.MXMODES != 0;
    mm.condition_report = pd.MXCOND != 0;
    mm.full_b = pd.FULLBMATRIX != 0;
    mm.labelled = pd.MATRIXLABELS != 0;
    mm.gauge = pd.gauge;
    // The records the equations read are recomputed here, on the calling thread, so the
    // cell loops only read them.
    Fit::validate_fits(pd, call.solution, call.time, call.formulas.equation_fits, false);
    Measure::get_range(pd, call.solution);
    // The cell loop clears each row it reaches first; the rest are cleared
    // after it (also when it fails).
    mm.begin_clearing();
    struct Cleared {
        MasterMatrix& mm;
        ~Cleared() { mm.finish_clearing(false); }
    } cleared{mm};
    mm.mirrored = true;
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Build Matrix", mesh.ncells, false);
    pd.show_times(pd.elapsed_line, false);
    Residual::equation_signs(call, *e1);
    pd.bige.resize(call.V, call.V);
    pd.bige.fill(0);
    pd.pose.resize(call.V, call.V);
    pd.pose.fill(0);
    pd.nege.resize(call.V, call.V);
    pd.nege.fill(0);
    timing_line(pd, "Build_Matrix: Start Threads %d ms\n", elapsed(start));

    call.clear_failure();
    MatrixJob job(call);
    job.mask = pd.progress_mask = Coupling::progress_mask(mesh.ncells);
    job.group = pd.GROUPLOAD != 0;
    job.start = start;
    // The value sides' walk needs no cell: the first worker out of cells
    // evaluates it while the others end theirs, and its loads follow in order.
    DeferredValues values;
    values.arm(job.partition, call, Coupling::sideVBC_matrix_values);
    try {
        auto body = [&](int first, int last, int part, int th) {
            return matrixthread(job, first, last, part, th);
        };
        // The owners of the last plan, unless they turn out not to fit: then
        // the loop again from a clear matrix.
        job.partition.plan_and_run(
            mesh, pd.job ? pd.job->pool : nullptr, job.stages, body, "matrixthread",
            [&] {
                job.lambda.assign((size_t)(job.partition.chunks + 1) * job.positions(), 0);
                job.pose.assign((size_t)call.V + 1, 0);
                job.nege.assign((size_t)call.V + 1, 0);
            },
            [&] {
                mm.begin_clearing();
                mm.mirrored = true;
            });
        merge_stages(mm, job.stages, job.partition.pool);
        mm.finish_clearing();
        pd.test_interrupt();
    } catch (RTException& x) {
        call.raise(x);
    }
    timing_line(pd, "Build_Matrix: End Threads %d ms\n", elapsed(start));

    // Equation scales: the diagonal blocks' typical size, signed by the majority.
    const int n = job.positions();
    for (int i = 1; i <= n; i++) {
        const int v = call.set[(size_t)i - 1].variable;
        double sum = 0;
        for (int c = 1; c <= job.partition.chunks; c++)
            sum += job.lambda[(size_t)c * n + (i - 1)];
        pd.pose[v] = job.pose[(size_t)v];
        pd.nege[v] = job.nege[(size_t)v];
        const double scale = mesh.ncells > 0 ? std::sqrt(sum / mesh.ncells) : 0;
        pd.bige[v] = pd.pose[v] < pd.nege[v] ? -scale : scale;
    }
    if (call.formulas.point_equations > 0) {
        TRACE_FN("Coupling::point_matrix");
        for (const SetEntry& entry : call.set)
            if (entry.eq && entry.eq->point_equation) {
                char text[64];
                std::snprintf(text, sizeof text, "EQUATION %d IS A POINT EQUATION!\n",
                              entry.equation);
                Exec_Error(text);
            }
    }
    bool globals = false;
    for (const SetEntry& entry : call.set)
        globals = globals || entry.global;
    // An evaluation failure in a walk is a script error at its expression.
    try {
        if (globals) Coupling::global_global(call, *e1);
        if (pd.nbcsides.length() > 0) Coupling::sideNBC_matrix(call, *e1, *e2);
        if (pd.vbcsides.length() > 0) {
            if (values.done)
                Coupling::sideVBC_matrix_load(call, values.loads);
            else
                Coupling::sideVBC_matrix(call, *e1);
        }
        if (pd.nbclegs.length() > 0) Coupling::legNBC_matrix(call, *e1);
        if (pd.vbclegs.length() > 0) Coupling::legVBC_matrix(call, *e1);
        if (pd.pointbcnodes.length() > 0) Coupling::pointBC_matrix(call, *e1, *e2);
    } catch (RTException& x) {
        call.raise(x);
    }
    if (pd.periodic_pairs.length() > 0) Coupling::periodicBC_matrix(call);
    if (pd.MOVING) Coupling::clear_rigid_coefs(call);
    if (pd.contact_conditions) Coupling::link_noncontacts(call);
    timing_line(pd, "Build_Matrix: End BC's %d ms\n", elapsed(start));
}

} // namespace

namespace Coupling {

int progress_mask(int cells) {
    const double limit = std::max(33.0, cells * 0.01);
    int p = 1;
    while ((double)p * 2 <= limit)
        p *= 2;
    return p - 1;
}

void assemble_matrix(PDEData& pd, SolutionSet& solution, double time) {
    TRACE_FN("Coupling::build_matrix");
    AssemblyCall call(pd, solution.eval_view(), time);
    assemble(call, elapsed(0));
}

void build_matrix(PDEData& pd, SolutionSet& solution, double time) {
    TRACE_FN("Coupling::build_matrix");
    const int start = elapsed(0);
    AssemblyCall call(pd, solution.eval_view(), time);
    assemble(call, start);
    MasterMatrix& mm = call.mm;
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Scale Matrix", 10, false);
    if (pd.SCALERANGE)
        mm.reduce_and_scale(pd.SYMMETRIZE != 0, pd.ranges, pd.global_ranges, pd.bige, pd.SCALING);
    else
        mm.reduce_and_scale(pd.SYMMETRIZE != 0, pd.means, pd.global_means, pd.bige, pd.SCALING);
    timing_line(pd, "Build_Matrix: Reduce %d ms\n", elapsed(start));
    ui.progress_start(pd.gauge, "", 100, false);
    FILE* f = thread_log_of(pd.thread_number);
    if ((pd.COUPLING || pd.print_matrix) && f) {
        std::fprintf(f, "Final Matrix %d Elements %d Zeroes\n", mm.scaled_entries, mm.scaled_zeros);
        char title[64];
        std::snprintf(title, sizeof title, "SCALED JACOBIAN cycle=%d", pd.cycle_count);
        mm.dump_system(f, title, "**");
    }
    pd.show_times(pd.elapsed_line, false);
    timing_line(pd, "Exit Build_Matrix %d ms\n", elapsed(start));
    pd.check_table_error("build_matrix");
    if (f) std::fflush(f);
}

} // namespace Coupling
