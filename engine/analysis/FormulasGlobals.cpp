// The analysis of global (ODE) equations, constraints and boundary conditions:
// per region the residual and its Jacobian with respect to every variable.
#include <algorithm>
#include <vector>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "settings/GlobalData.h"

using node_build::cp;
using node_build::num;
using node_build::sub;

namespace {

// Sizes a per-region list and its row r to `columns` entries.
TreeVector& sized_row(TreeVectorList& list, int rows, int r, int columns) {
    // Grows the list only when it is too short, so filling the rows one after another resizes it
    // at most once. Only row r is emptied.
    if (list.length() < rows) list.resize(rows, rows);
    TreeVector& row = list.row(r);
    row.clear(true);
    row.resize(columns, columns);
    return row;
}

// The variable leaf of v (the time derivative with dot).
Tree* variable_leaf(const PDEData& pd, int v, bool dot, const TextLoc& at) {
    auto* s = static_cast<IDRecord*>(pd.variables[v].symbol);
    const bool global = pd.variables.is_global(v);
    Tree* t = new Tree(
        dot ? (global ? op::globaldot : op::vardot) : (global ? op::globalvar : op::varble), v, s);
    t->loc = at;
    return t;
}

} // namespace

void Formulas::set_nonlinear_of(int v) {
    // A boundary condition has no Equation to carry the flag, so it is set on the field equation
    // that solves for v. If v belongs to a global equation nothing matches and nothing changes.
    for (int i = 1; i <= equations.length(); i++) {
        Equation* e = equations.get(i);
        if (e->kind == equation_field && e->variable == v) e->nonlinear = 1;
    }
}

// --- global equations ---

void Formulas::build_globals(bool listing) {
    TRACE_FN("Formulas::build_globals");
    PDEData& p = pd();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    // Variables are numbered with the fields first and the globals after them. With 3 fields and 2
    // globals, all is 5, and variables 4 and 5 are globals g = 1 and g = 2. The Jacobian columns
    // below rely on this order.
    const int fields = p.variables.field_count();
    const int all = p.variables.count();
    const int globals = all - fields;
    const int regions = c.region_count();
    FILE* f = log();
    bool first = true;
    c.globals = true;
    for (int i = 1; i <= equations.length(); i++) {
        Equation& e = *equations.get(i);
        if (e.kind != equation_global || !e.tree) continue;
        const int v = e.variable;
        const int g = v - fields;
        if (listing && first)
            fputs("\n========================================================\n     GLOBAL "
                  "VARIABLES\n========================================================\n",
                  f);
        first = false;

        ModifierContext mc;
        c.fill(mc);
        contexts(0);
        Modifier m(mc, 0);
        m.expand_functions = 1;
        uint8_t changed = 0;
        // The work is done on a copy, so e.tree stays as parsed and note_used still sees the
        // original expression.
        Tree* t = m.copy_params(cp(e.tree));
        convert_mesh_motion(t);
        note_used(e.tree);
        // The classes have to be set before segregate_rhs, which divides the tree by them.
        c.classifier().classify_rhs(t);
        c.classifier().classify_value(t);
        t = m.segregate_rhs(t);
        t = m.simplify(t, changed);
        Tree *A = nullptr, *B = nullptr;
        // A kkkrhs root means the tree was divided into two parts. Any other root means there was
        // nothing to divide: the whole tree becomes A and B is zero. Missing parts are also
        // replaced by zero, so the code below never meets a null tree.
        if (t->op == op::kkkrhs) {
            split_children(t, A, B);
            if (!B) B = num(0);
            B = c.expander().expand_vecops(B);
        } else {
            A = t;
            B = num(0);
        }
        if (!A) A = num(0);
        c.classifier().classify_torder(A);
        A = m.segregate_torder(A);
        A = m.simplify(A, changed);
        Tree* residual = nullptr;
        // Separates the time part from the rest, in three cases. If A splits into dt(G) and 2*G
        // while B is 5, dt(G) goes to global_timedep and the residual is 2*G + 5. If A has no time
        // order, all of it stays in the residual. Otherwise A is entirely a time part and the
        // residual is B alone.
        if (A->op == op::kkktime) {
            Tree *T = nullptr, *R = nullptr;
            split_children(A, T, R);
            global_timedep(e, T ? T : num(0), g, listing);
            residual = node_build::add(R ? R : num(0), B);
        } else if (A->time_order == 0) {
            residual = node_build::add(A, B);
            // In a time-dependent problem an equation without a time derivative still gets a time
            // part, here zero, so its time Jacobian entries exist.
            if (p.time_dependent) global_timedep(e, num(0), g, listing);
        } else {
            global_timedep(e, A, g, listing);
            residual = B;
        }
        residual = m.simplify(residual, changed);
        Tree::convert_time_derivatives(residual);
        // The equation owns result2, so the tree from an earlier build is released before the new
        // one takes its place.
        Tree::free_tree(&e.result2);
        e.result2 = residual;
        if (listing) dbeqn(v, 0, 0, residual, "GLOBAL SPATIAL EQUATION");

        // Per region the Jacobian of the residual with respect to every variable.
        reset(e.volume_jacobian, regions);
        reset(e.global_jacobian, globals);
        for (int r = 1; r <= regions; r++) {
            // Skipped regions keep their position in the list, so rows stay indexed by region
            // number.
            if (!c.region_eligible(r)) continue;
            contexts(r);
            Modifier mr(mc, r);
            mr.expand_functions = 1;
            // Each region starts from its own copy because parameters are substituted for region
            // r; the stored residual stays independent of the region.
            Tree* x = mr.copy_params(cp(residual));
            x = mr.simplify(x, changed);
            x = c.expander().expand_vecops(x);
            c.classifier().classify_rhs(x);
            c.classifier().classify_value(x);
            mr.find_fits(equation_fits, x);
            TreeVector& row = sized_row(e.volume_jacobian, regions, r, all);
            for (int j = 1; j <= all; j++) {
                // The flag changes with the column: on for field columns, off for global ones. It
                // is turned on again after the loop so that the next region is prepared in the
                // same state as the first.
                c.globals = j <= fields;
                // A negative index selects the derivative with respect to variable j. A copy is
                // passed because x is needed again for the next column.
                Tree* J = c.differentiator().differentiate(cp(x), -j);
                J = mr.simplify(J, changed);
                J = c.expander().expand_vecops(J);
                c.classifier().classify_rhs(J);
                c.classifier().classify_value(J);
                // A derivative that still contains an unknown makes the equation nonlinear. A
                // residual of u*u gives 2*u and sets the flag; 3*u gives 3 and does not. The flag
                // is only ever raised here, so one such entry in one region is enough.
                if (J->rhs_class == RhsUnknown) e.nonlinear = 1;
                // Entries are only set, never cleared, so the coupling gathers over the regions.
                // The bounds test skips variables that lie outside the matrix.
                if (!is_zero(J) && v <= coupling.rows && j <= coupling.cols) coupling(v, j) = 1;
                if (listing) dbeqn(v, r, j, J, "VOLUME JACOBIAN");
                store_with_cse(J);
                // Field columns go into the row of this region, global columns into the separate
                // global list, which counts from 1. With 3 fields, j = 5 is stored as global entry
                // 2.
                if (j > fields)
                    e.global_jacobian.set(j - fields, J);
                else
                    row.set(j, J);
            }
            c.globals = true;
            Tree::free_tree(&x);
        }
        contexts(0);
        // Must follow the region loop, whose copies are taken from the residual before this
        // differentiation.
        e.result2 = c.differentiator().differ_tree(e.result2);
        e.region_flags();
    }
    c.globals = false;
    if (timing_on()) fprintf(f, "Timing: Analyze GLOBALS %d ms\n", GlobalData::elapsed_ms(start));
}

void Formulas::global_timedep(Equation& e, Tree* T, int, bool listing) {
    TRACE_FN("Formulas::global_timedep");
    PDEData& p = pd();
    ProblemContext& c = contexts(0);
    const int fields = p.variables.field_count();
    const int globals = p.variables.count() - fields;
    ModifierContext mc;
    c.fill(mc);
    Modifier m(mc, 0);
    uint8_t changed = 0;
    // No copy of T is made, and the transformed tree ends up in e.result1, so callers hand T over
    // and must not use it afterwards.
    Tree* time = m.pullup(T);
    c.classifier().classify_xorder(time);
    time = c.differentiator().differ_tree(time);
    time = m.simplify(time, changed);
    // Converted before the loop, so that the Jacobian entries are derived from the converted form.
    Tree::convert_time_derivatives(time);
    if (listing) dbeqn(e.variable, 0, 0, time, "GLOBAL_TIMEDEP TIME GALERKIN");
    reset(e.global_time_jacobian, globals);
    for (int k = 1; k <= globals; k++) {
        // Only derivatives with respect to globals are built. With 3 fields, k = 1 differentiates
        // by variable 4 and is stored as entry 1.
        Tree* J = c.differentiator().differentiate(cp(time), -(fields + k));
        J = m.simplify(J, changed);
        J = m.simplify(J, changed);
        if (listing) dbeqn(e.variable, 0, fields + k, J, "GLOBAL_TIMEDEP TIME JACOBIAN");
        c.classifier().classify_rhs(J);
        c.classifier().classify_value(J);
        if (J->rhs_class == RhsUnknown) e.nonlinear = 1;
        store_with_cse(J);
        e.global_time_jacobian.set(k, J);
    }
    Tree::convert_time_derivatives(time);
    if (listing) dbeqn(e.variable, 0, 0, time, "GLOBAL_TIMEDEP TIME GALERKIN");
    Tree::free_tree(&e.result1);
    e.result1 = time;
    // Set even when the time part is zero, as happens for a purely algebraic equation in a
    // time-dependent problem.
    e.time_dependent = 1;
}

// --- constraints ---

void Formulas::build_constraints(bool listing) {
    TRACE_FN("Formulas::build_constraints");
    PDEData& p = pd();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    const int all = p.variables.count();
    const int regions = c.region_count();
    FILE* f = log();
    bool first = true;
    c.globals = true;
    for (int i = 1; i <= equations.length(); i++) {
        Equation& e = *equations.get(i);
        if (e.kind != equation_constraint || !e.tree) continue;
        if (listing && first)
            fputs("\n========================================================\n     "
                  "CONSTRAINTS\n========================================================\n",
                  f);
        first = false;
        // A constraint has no separate global list: field and global columns alike go into the row
        // of the region. There is no time split either, so the expression itself serves as the
        // residual.
        reset(e.volume_jacobian, regions);
        note_used(e.tree);
        ModifierContext mc;
        c.fill(mc);
        for (int r = 1; r <= regions; r++) {
            if (!c.region_eligible(r)) continue;
            contexts(r);
            Modifier m(mc, r);
            m.expand_functions = 1;
            uint8_t changed = 0;
            Tree* x = m.copy_params(cp(e.tree));
            convert_mesh_motion(x);
            x = m.simplify(x, changed);
            x = c.expander().expand_vecops(x);
            // Runs on the expanded tree, so fits that appear only after parameter substitution are
            // recorded too.
            m.find_fits(equation_fits, x);
            TreeVector& row = sized_row(e.volume_jacobian, regions, r, all);
            for (int j = 1; j <= all; j++) {
                Tree* J = c.differentiator().differentiate(cp(x), -j);
                J = m.simplify(J, changed);
                c.classifier().classify_rhs(J);
                c.classifier().classify_value(J);
                if (J->rhs_class == RhsUnknown) e.nonlinear = 1;
                store_with_cse(J);
                row.set(j, J);
            }
            // The columns were derived from copies, so x can be released once the last one is
            // stored.
            Tree::free_tree(&x);
        }
        contexts(0);
        e.region_flags();
    }
    c.globals = false;
    if (timing_on())
        fprintf(f, "Timing: Analyze CONSTRAINTS %d ms\n", GlobalData::elapsed_ms(start));
}

// --- boundary conditions ---

void Formulas::build_bcs(bool) {
    TRACE_FN("Formulas::build_bcs");
    PDEData& p = pd();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    const Domain* d = c.domain();
    const int all = p.variables.count();
    BCList& list = bc_sets.list;
    // Emptied once here and then filled by all records, so that the merge at the end sees only the
    // fits of this build.
    bc_fits.resize(0, 0);
    for (int b = 1; b <= list.count(); b++) {
        BCRecord& rec = list.record(b);
        const int v = rec.variable;
        const int kind = rec.kind;
        // Explicit conditions and records without a value get no terms at all; their lists are
        // left untouched.
        if (kind == bc_expl || !rec.value) continue;

        // 1. Parameters.
        rec.params.resize(0, 0);
        params.mark_dependencies(rec.value, rec.params);
        params.used.merge_sorted(rec.params);

        // 2. The regions adjacent to the record's boundaries.
        rec.regions.resize(0, 0);
        auto add_region = [&](int r) {
            // Zero and negative numbers mean no region on that side and are dropped, as are
            // repeats. An edge between regions 1 and 2 whose end joint also touches region 3
            // yields 1, 2, 3.
            if (r > 0 && !rec.regions.find(r)) rec.regions.push(r);
        };
        if (d) {
            for (int ed = 1; ed <= d->edges.count; ed++) {
                const Edge* edge = d->edges[ed];
                // The edge counts only if the lookup for variable v yields this very record.
                if (!edge || d->edge_bc_kind(ed, v, bc_sets) != b) continue;
                if (d->dimension == 1) script_error(&rec.value->loc, "Use POINT conditions in 1D");
                for (int k = 1; k <= edge->regions.length(); k++)
                    add_region(edge->regions[k]);
                // The end joints bring in regions that touch the edge at a single point and do not
                // border it.
                for (int jn : {edge->start, edge->end})
                    if (const Joint* j = d->joints[jn])
                        for (int k = 1; k <= j->regions.length(); k++)
                            add_region(j->regions[k]);
            }
            for (int fc = 1; fc <= d->faces.count; fc++) {
                const Face* face = d->faces[fc];
                if (!face || d->find_face_bc(fc, v, bc_sets) != b) continue;
                add_region(face->left);
                add_region(face->right);
            }
            for (int jn = 1; jn <= d->joints.count; jn++) {
                const Joint* j = d->joints[jn];
                if (!j || d->find_joint_bc(jn, v, bc_sets) != b) continue;
                // A joint without edges has no neighbours to ask, so its region is looked up by
                // position.
                if (j->edges.length() == 0) {
                    add_region(d->find_region(j->pos));
                } else {
                    for (int k = 1; k <= j->edges.length(); k++)
                        if (const Edge* edge = d->edges[j->edges[k]])
                            for (int q = 1; q <= edge->regions.length(); q++)
                                add_region(edge->regions[q]);
                }
            }
        }

        // 3. Sizes.
        const int n = rec.regions.length();
        reset(rec.terms1, n);
        reset(rec.terms2, n);
        reset(rec.terms3, n);
        reset(rec.lists1, n);
        if (p.MOVING) reset(rec.lists2, n);

        // 4. Per listed region.
        ModifierContext mc;
        c.fill(mc);
        for (int q = 1; q <= n; q++) {
            const int r = rec.regions[q];
            const Region* reg = d ? d->regions[r] : nullptr;
            // A void region keeps its position but gets no terms, so the other positions do not
            // shift.
            if (reg && reg->void_flag) continue;
            contexts(r);
            Modifier m(mc, r);
            m.expand_functions = 1;
            uint8_t changed = 0;
            Tree* X = m.copy_params(cp(rec.value));
            X = m.simplify(X, changed);
            X = c.expander().expand_vecops(X);
            c.classifier().classify_value(X);
            convert_mesh_motion(X);
            X = m.complex_branch(X);
            c.classifier().classify_rhs(X);
            X = c.differentiator().differ_tree(X);
            X = m.simplify(X, changed);
            Tree::convert_time_derivatives(X);
            // The prescribed value is stored as a separate tree, because X itself goes on to
            // become part of the residual.
            Tree* value = m.simplify(cp(X), changed);
            c.classifier().classify_value(value);
            rec.terms1.set(q, value);
            m.find_fits(equation_fits, X);

            Tree* residual = nullptr;
            // Except in the default case, the residual is the constrained quantity minus the
            // value, and is zero when the condition holds. For a value of 5 on u it is u - 5. The
            // other kinds take the value itself as the residual.
            switch (kind) {
            case bc_val:
            case bc_vpt:
                residual = m.simplify(sub(variable_leaf(p, v, false, rec.value->loc), X), changed);
                break;
            case bc_vel:
            case bc_velpt:
                residual = m.simplify(sub(variable_leaf(p, v, true, rec.value->loc), X), changed);
                // lists2 was reset above only for moving problems; sized_row grows it here if it
                // is still too short.
                sized_row(rec.lists2, n, q, all);
                break;
            case bc_nrm:
            case bc_tan: {
                Tree* g = node_build::un(op::grad, variable_leaf(p, v, false, rec.value->loc));
                Tree* comp = node_build::un(kind == bc_nrm ? op::vncomp : op::vtcomp, g);
                comp = c.expander().expand_vecops(comp);
                comp = c.differentiator().differ_tree(comp);
                comp = m.simplify(comp, changed);
                residual = sub(comp, X);
                break;
            }
            default:
                residual = X;
                break;
            }
            // These kinds all come from the default case, so the residual is still the bare value.
            // All three take the metric factor, copied because the metric keeps its own tree, but
            // bc_lpt is neither integrated nor negated.
            if (kind == bc_nat || kind == bc_jmp || kind == bc_lpt) {
                residual = node_build::mul(residual, cp(c.metric().metric(6)));
                if (kind != bc_lpt) {
                    residual = node_build::un(op::bintegral, residual);
                    residual = m.simplify(residual, changed);
                    residual = Modifier::inner_negate(residual);
                }
            }

            TreeVector& row = sized_row(rec.lists1, n, q, all);
            for (int j = 1; j <= all; j++) {
                Tree* J = c.differentiator().differentiate(cp(residual), -j);
                J = m.simplify(J, changed);
                // Only the column is negated here, not the residual, so lists1 and terms2 carry
                // opposite signs. For u - 5 the derivative by u is 1 and is stored as -1.
                J = Modifier::inner_negate(J);
                Tree::convert_time_derivatives(J);
                c.classifier().classify_rhs(J);
                // The flag goes to the equation of v, the variable the condition applies to, even
                // when the dependence is on another variable j.
                if (J->rhs_class == RhsUnknown) set_nonlinear_of(v);
                c.classifier().classify_value(J);
                store_with_cse(J);
                row.set(j, J);
            }
            c.classifier().classify_rhs(residual);
            c.classifier().classify_value(residual);
            m.find_fits(bc_fits, residual);
            // The positive index is not a variable column, unlike the negative ones above. The
            // derivative is taken from a copy, before the residual is passed on for storage.
            if (p.time_dependent)
                rec.terms3.set(q, c.differentiator().differentiate(cp(residual), 6));
            store_with_cse(residual);
            rec.terms2.set(q, residual);
        }
        contexts(0);
    }
    // Required fits are added first so that they take part in the merge. With bc_fits 3, 7 and
    // equation_fits 3, only 7 is appended, while bc_fits keeps both.
    fits.add_required_fits(bc_fits);
    for (int i = 1; i <= bc_fits.length(); i++)
        if (!equation_fits.find(bc_fits[i])) equation_fits.push(bc_fits[i]);
    if (timing_on())
        fprintf(log(), "Timing: Analyze BOUNDARY CONDITIONS %d ms\n",
                GlobalData::elapsed_ms(start));
}
