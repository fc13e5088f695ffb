// The residual assembly: the set-up, the cell loop on the worker pool, the
// node, global and constraint rows, the rigid rows, the contact ties, the
// reduction and scaling of the right side, and the equation signs.
//
// The analysis gives per region the weak form E of an equation's left side
// (its operator and time terms) and the right side F of E = F (its source);
// the residual is F - E, whose derivative is minus the Jacobian blocks that
// the matrix assembly loads.
#include "fits/FitEvaluation.h"
#include "assembly/Residual.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/AssemblyCall.h"
#include "assembly/BoundaryWalk.h"
#include "assembly/CellStaging.h"
#include "assembly/SolutionSet.h"
#include "domain/Domain.h"
#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "system/BCTables.h"
#include "system/MasterMatrix.h"
#include "system/VariableSetList.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

struct ResidualJob {
    AssemblyCall& call;
    CellPartition partition;
    std::vector<RowStage> stages; // by worker, 0 unused
    int mask = 31;
    explicit ResidualJob(AssemblyCall& c) : call(c) {}
};

// The value of a tree at the current point; an integral node stands for its
// integrand.
double point_value(Evaluator& e, const Tree* t) {
    if (!t) return 0;
    if (t->op == op::integral) t = t->c1();
    return t ? e.eval_root(t) : 0;
}

// The Galerkin vector of a volume term over the loaded cell (0 without one).
void galerkin(Evaluator& e, DVector& out, const Tree* term) {
    if (term) {
        e.vol_galerkin(out, term);
        return;
    }
    const int n = e.cx.function_count;
    out.resize(n, n);
    out.fill(0);
}

// The cell loop of one part over cells first..last: whether the worker takes
// another part.
bool partial_residual(ResidualJob& job, int first, int last, int part, int thread) {
    TRACE_FN_HINT("Residual::partial_residual", thread);
    AssemblyCall& call = job.call;
    PDEData& pd = call.pd;
    CompMesh& mesh = call.mesh;
    StagingSink sink(call.mm, job.partition, job.stages[(size_t)part], part);
    DVector cr, cvg, ctt;
    cr.name = "cr";
    cvg.name = "cvg";
    ctt.name = "ctt";
    EvaluatorGuard e1(call.take_evaluator(thread));
    UIServices& ui = ui_services();
    const int mask = job.mask;
    const bool eigen = pd.eigen_residual != 0;
    const bool full = pd.full_residual != 0 && !eigen, transient = pd.transient_residual != 0;
    const Equation* assembling = nullptr;
    try {
        for (int i = first; i <= last; i++) {
            if (mesh.is_live_cell(i)) {
                if (((i - first + 1) & mask) == 0) {
                    ui.progress_increment(pd.gauge, mask + 1);
                    pd.test_interrupt(thread);
                }
                e1->current = e1->context = nullptr;
                mesh.load_cell(e1->cx, i);
                e1->load_slices();
                e1->quadrature.volume_weights();
                const int p = e1->cx.region;
                for (const SetEntry& entry : call.set) {
                    if (entry.global || !entry.eq || !call.in_cells(entry.variable, p)) continue;
                    const Equation& eq = *entry.eq;
                    assembling = &eq;
                    if (eq.point_equation) continue;
                    if (full && eq.upwinded && tree_at(eq.advection, p))
                        e1->upwind_weights(tree_at(eq.diffusion, p), tree_at(eq.advection, p),
                                           eq.sign, eq.time_dependent);
                    if (eigen) {
                        galerkin(*e1, cr, tree_at(eq.source, p));
                        cr.scale(-1);
                        call.mm.load_rhs("I-", e1->cx.ecofix, cr, entry.variable, sink);
                        continue;
                    }
                    // The residual, source and time terms share one pass over
                    // the points.
                    const bool timed = eq.time_dependent && transient;
                    DVector* outs[3] = {&cr};
                    const Tree* terms[3] = {tree_at(eq.volume_residual, p)};
                    int count = 1;
                    if (full) outs[count] = &cvg, terms[count++] = tree_at(eq.source, p);
                    if (timed) outs[count] = &ctt, terms[count++] = tree_at(eq.time_term, p);
                    e1->vol_galerkins(outs, terms, count);
                    if (full) cr.sub(cvg);
                    if (timed) cr.add_vector(ctt);
                    call.mm.load_rhs("I-", e1->cx.ecofix, cr, entry.variable, sink);
                }
                assembling = nullptr;
            }
            if (i % 256 == 0) pd.test_interrupt(thread);
            if (call.stop_cells()) break;
        }
    } catch (RTException& x) {
        call.failed(*e1, x, "PARTIAL_RESIDUAL", thread, true, assembling);
        throw;
    }
    if (last >= first) ui.progress_increment(pd.gauge, (last - first + 1) & mask);
    return !call.stop_cells();
}

// Rows of the node equations: the source and time terms at each live node.
void node_residual(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Residual::node_residual");
    CompMesh& m = call.mesh;
    const int thread = thread_number();
    for (int n = 1; n <= m.nnodes; n++) {
        if (!(m.nodeflags.elem[n] & 1)) continue;
        if (!m.load_node_context(e.cx.point, n, 0)) continue;
        e.load_slices();
        const int c = m.nodecoflist.length() > 0 ? m.nodecoflist[1][n] : 0;
        const int p = e.cx.region;
        for (const SetEntry& entry : call.set) {
            if (entry.global || !entry.eq || !entry.eq->point_equation) continue;
            const Equation& eq = *entry.eq;
            call.mm.load_rhs("I-", point_value(e, tree_at(eq.source, p)), entry.variable, c,
                             thread);
            if (eq.time_dependent)
                if (const Tree* t = tree_at(eq.time_term, p))
                    call.mm.load_rhs("I-", point_value(e, t), entry.variable, c, thread);
        }
    }
}

// Global rows (not those of globals defined by an explicit formula) and the
// constraint rows.
void global_residual(AssemblyCall& call, Evaluator& e) {
    PDEData& pd = call.pd;
    const ParseRecords* rec = pd.records.get();
    const int thread = thread_number();
    for (const SetEntry& entry : call.set) {
        if (!entry.global || !entry.eq) continue;
        const int j = entry.variable - call.F;
        if (rec && j <= rec->gvaractive.length() && rec->gvaractive[j] == 2) continue;
        call.mm.load_rhs("G-", point_value(e, entry.eq->result2), j, 0, thread);
        if (entry.eq->time_dependent && entry.eq->result1)
            call.mm.load_rhs("G-", point_value(e, entry.eq->result1), j, 0, thread);
    }
    if (pd.MODES > 0 || !rec) return;
    for (int k = 1; k <= rec->constraint_count && k <= rec->constraints.length(); k++)
        if (const Equation* c = call.formulas.equations.get(rec->constraints[k]))
            call.mm.load_rhs("K-", point_value(e, c->tree), k, 0, thread);
}

// Rigid coefficients of a moving mesh: their rows cleared and their values 0.
void clear_rigid(AssemblyCall& call, SolutionSet& solution) {
    TRACE_FN("Residual::clear_rigid");
    const VariableSetList* rigid = call.pd.variable_sets[2].get();
    if (!rigid) return;
    const int thread = thread_number();
    for (int r = 1; r <= rigid->rows(); r++) {
        const int c = rigid->value(r);
        for (int v = rigid->next_bit(r, 0); v; v = rigid->next_bit(r, v)) {
            if (!call.equation(v)) continue;
            call.mm.clear_rhs("M", v, c, thread);
            if (v <= solution.values.length() && c <= solution.values[v].length())
                solution.values[v][c] = 0;
        }
    }
}

// The contact ties: each partner row folded onto its master and replaced by
// the tie of the two values with the matrix's weight.
void noncontact_rhs(AssemblyCall& call, const SolutionSet& solution) {
    TRACE_FN("Residual::noncontact_rhs");
    PDEData& pd = call.pd;
    const VariableSetList* ties = pd.variable_sets[1].get();
    if (!ties) return;
    const int thread = thread_number();
    for (int j = 1; j <= ties->rows(); j++) {
        const int a = ties->value(j);
        const int b = j <= pd.nonjump_partners.length() ? pd.nonjump_partners[j] : 0;
        if (b == 0) continue;
        for (int v = ties->next_bit(j, 0); v; v = ties->next_bit(j, v)) {
            if (!call.equation(v) || v > solution.values.length()) continue;
            const DVector& u = solution.values[v];
            const double w = j <= pd.nonjump_weights.length() && v <= pd.nonjump_weights[j].length()
                                 ? pd.nonjump_weights[j][v]
                                 : 0;
            call.mm.combine_rhs(a, b, v, 1.0, (u[a] - u[b]) * w, thread);
        }
    }
}

// Whether the code list holds a condition of the kind for variable v.
bool has_condition(const AssemblyCall& call, const LVector& codes, int v, int kind) {
    for (int k = 1; k <= codes.length(); k++)
        if (bc_code_variable(codes[k]) == v &&
            call.formulas.bc_sets.list.record(bc_code_record(codes[k])).kind == kind)
            return true;
    return false;
}

// The outflow measure of the advection vector t at the value conditions of v
// on the outer sides of region r: -(n . t) at each side's centre, the largest
// in modulus (0 without such sides).
double value_side_sign(AssemblyCall& call, Evaluator& e, const Tree* advection, int v, int r) {
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    double g = 0;
    for (int p = 1; p <= pd.vbcsides.length(); p++) {
        const int s = pd.vbcsides[p];
        const int c = m.sidecells(s, 1);
        if (c < 1 || m.sidecells(s, 2) > 0 || m.cellreg.elem[c] != r) continue;
        if (!has_condition(call, pd.vbcsidemap[p], v, bc_val)) continue;
        int slot = 0;
        for (int k = 1; k <= m.dim + 1 && !slot; k++)
            if (m.sidix(c, k) == s) slot = k;
        if (!slot) continue;
        m.load_cell(e.cx, c);
        e.load_slices();
        e.restore_point();
        CellPoint& point = e.cx.point;
        point.set_local(m.dim == 2 ? BasisTable::side_midpoints[slot]
                                   : BasisTable::face_centroids[slot]);
        point.side = (uint8_t)slot;
        point.side_normal();
        DPoint3 t{0, 0, 0};
        e.eval_vec_root(advection, t);
        const double h = -(point.normal.x * t.x + point.normal.y * t.y + point.normal.z * t.z);
        if (std::fabs(h) > std::fabs(g)) g = h;
    }
    return g;
}

// The same on a line: at each point value condition of v on a node that ends
// exactly one cell of region r, -(n . t) with t at the cell's midpoint and n
// the cell's outward direction at the node (-1 at its lower end).
double value_point_sign(AssemblyCall& call, Evaluator& e, const Tree* advection, int v, int r) {
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    double g = 0;
    for (int p = 1; p <= pd.pointbcnodes.length(); p++) {
        const int n = pd.pointbcnodes[p];
        if (!has_condition(call, pd.pointbcmap[p], v, bc_vpt)) continue;
        if (n > m.nodecells.length()) continue;
        const LVector& around = m.nodecells[n];
        int cell = 0, count = 0;
        for (int k = 1; k <= around.length(); k++) {
            const int c = around[k];
            if (c >= 1 && m.is_live_cell(c) && m.cellreg.elem[c] == r) {
                cell = c;
                count++;
            }
        }
        if (count != 1) continue;
        m.load_cell(e.cx, cell);
        e.load_slices();
        e.restore_point();
        e.cx.point.set_local(BasisTable::line_midpoint);
        DPoint3 t{0, 0, 0};
        e.eval_vec_root(advection, t);
        const int other = m.nodix(cell, 1) == n ? m.nodix(cell, 2) : m.nodix(cell, 1);
        const double h = m.pos.elem[n].x < m.pos.elem[other].x ? t.x : -t.x;
        if (std::fabs(h) > std::fabs(g)) g = h;
    }
    return g;
}

// The sign a region gives the equation of a set entry; 0 when it decides
// nothing. In turn: the first diagonal entry of the equation's own Jacobian
// block in the region's first cell, minus the first non-zero component of
// its diffusion vector at that cell's centre, the outflow of its advection
// vector at its value conditions.
double region_sign(AssemblyCall& call, Evaluator& e, const SetEntry& entry, int r) {
    CompMesh& m = call.mesh;
    const Equation& eq = *entry.eq;
    const int v = entry.variable;
    int cell = 0;
    for (int c = 1; c <= m.ncells && !cell; c++)
        if (m.is_live_cell(c) && m.cellreg.elem[c] == r) cell = c;
    if (!cell) return 0;
    m.load_cell(e.cx, cell);
    e.load_slices();
    e.cx.point.set_center();
    if (const Tree* j = tree_at(eq.volume_jacobian, r, v)) {
        e.quadrature.volume_weights();
        DMatrix jm;
        e.vol_jacobian(jm, j);
        if (jm.rows >= 1 && jm.cols >= 1 && jm(1, 1) != 0) return jm(1, 1);
    }
    if (const Tree* flux = tree_at(eq.diffusion, r)) {
        e.restore_point();
        e.cx.point.set_center();
        DPoint3 f{0, 0, 0};
        e.eval_vec_root(flux, f);
        const double first = f.x != 0 ? f.x : f.y != 0 ? f.y : f.z;
        if (first != 0) return -first;
    }
    const Tree* advection = tree_at(eq.advection, r);
    if (!advection) return 0;
    return m.dim >= 2 ? value_side_sign(call, e, advection, v, r)
                      : value_point_sign(call, e, advection, v, r);
}

} // namespace

namespace Residual {

void equation_signs(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Residual::equation_signs");
    const Domain* d = call.domain;
    const int regions = d ? d->regions.count : 1;
    for (const SetEntry& entry : call.set) {
        if (entry.global || !entry.eq || entry.eq->sign != 0) continue;
        double g = 0;
        try {
            for (int r = 1; r <= regions && g == 0; r++) {
                if (d && (!d->regions[r] || d->regions[r]->kind != includereg)) continue;
                e.current = e.context = nullptr;
                g = region_sign(call, e, entry, r);
            }
        } catch (RTException& x) {
            call.failed(e, x, "EQUATION_SIGNS", e.thread, false);
            call.raise(x);
        }
        entry.eq->sign = g > 0 ? 1 : g < 0 ? -1 : 0;
    }
}

void build_residual(PDEData& pd, SolutionSet& solution, double time, bool reduce, bool scale) {
    TRACE_FN("Residual::build_residual");
    AssemblyCall call(pd, solution.eval_view(), time);
    MasterMatrix& mm = call.mm;
    const int thread = thread_number();
    EvaluatorGuard e1(call.take_evaluator(thread));
    EvaluatorGuard e2(call.take_evaluator(thread));
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Residual", call.mesh.ncells, false);
    mm.zero_rhs(thread);
    // The records the equations read are recomputed here, on the calling thread, so the
    // cell loops only read them.
    Fit::validate_fits(pd, call.solution, call.time, call.formulas.equation_fits, false);
    call.clear_failure();
    ResidualJob job(call);
    job.mask = pd.progress_mask;
    // The value sides' walk on the first worker out of cells, as in the matrix call.
    const bool boundary = pd.full_residual && !pd.eigen_residual;
    DeferredValues values;
    if (boundary) values.arm(job.partition, call, sideVBC_residual_values);
    try {
        // The owners of the matrix call's plan, unless they turn out not to fit.
        auto body = [&](int first, int last, int part, int th) {
            return partial_residual(job, first, last, part, th);
        };
        job.partition.plan_and_run(
            call.mesh, pd.job ? pd.job->pool : nullptr, job.stages, body, "residualthread", [] {},
            [&] { mm.zero_rhs(thread); });
        merge_stages(mm, job.stages);
        pd.test_interrupt();
    } catch (RTException& x) {
        call.raise(x);
    }
    if (boundary) {
        // An evaluation failure in a walk is a script error at its expression.
        try {
            if (call.formulas.point_equations > 0) node_residual(call, *e1);
            global_residual(call, *e1);
            if (pd.nbcsides.length() > 0) sideNBC_residual(call, *e1, *e2);
            if (pd.vbcsides.length() > 0) {
                if (values.done)
                    sideVBC_residual_load(call, values.loads);
                else
                    sideVBC_residual(call, *e1);
            }
            if (pd.nbclegs.length() > 0) legNBC_residual(call, *e1);
            if (pd.vbclegs.length() > 0) legVBC_residual(call, *e1);
            if (pd.pointbcnodes.length() > 0) pointBC_residual(call, *e1, *e2);
        } catch (RTException& x) {
            call.raise(x);
        }
        if (pd.periodic_pairs.length() > 0) periodicBC_residual(call);
    }
    if (pd.MOVING) clear_rigid(call, solution);
    if (pd.contact_conditions) noncontact_rhs(call, solution);
    if (reduce) mm.reduce_rhs();
    if (scale) mm.scale_and_keep_rhs();
    pd.check_table_error("residual");
}

} // namespace Residual
