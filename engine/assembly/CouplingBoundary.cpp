// The matrix couplings after the cell loop, on the calling thread: among the
// global variables, of the boundary conditions on sides, legs and points, of
// the periodic pairs, the rigid rows and the contact ties.  Each load takes
// the global system's lock.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/AssemblyCall.h"
#include "assembly/BoundaryWalk.h"
#include "assembly/Coupling.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "system/MasterMatrix.h"
#include "system/VariableSetList.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace Coupling {

namespace {

// The global columns of a natural or contact condition: the first column of
// the side or leg Jacobian by each global variable of the set, into the
// interior rows (the residual fills only those), halved where the cell's
// share of the condition is.
void global_columns(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at,
                    const BoundaryCode& code, bool leg, double factor, bool minus) {
    DMatrix block;
    DVector cv;
    for (const SetEntry& g : call.set) {
        if (!g.global) continue;
        // The walk looks up the condition's derivative by this one global; a zero tree means the
        // condition does not read it, so neither the evaluation nor the load is made.
        const Tree* t = boundary_walk::condition_tree(*code.record, code.region, g.variable);
        if (zero_tree(t)) continue;
        if (leg)
            e.leg_jacobian(block, t, at.slot);
        else
            e.surf_jacobian(block, t, at.slot);
        // A global has a single value over the whole side or leg, so only column 1 of the block is
        // used: one number for each interior row.
        cv.resize(block.rows, block.rows);
        for (int i = 1; i <= block.rows; i++)
            cv[i] = factor * block(i, 1);
        // Globals are numbered after the call.F field variables, and the column is the global's
        // own number: with F = 3, variable 5 is global 2. The minus form of the code is passed to
        // the system, while cv keeps its sign.
        call.mm.load_subvector(minus ? "IG-" : "IG", e.cx.ecofix, cv, code.variable,
                               g.variable - call.F, e.thread);
    }
}

// The values of a value or velocity row at the visited coefficient: per
// variable of the set the condition's derivative at the point.
void value_row_values(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at,
                      const BoundaryCode& code, std::vector<ValueLoad>& out) {
    const int v = code.variable, region = e.cx.region;
    for (const SetEntry& w : call.set) {
        // A field variable that is not on the boundary in this region gives no columns; a global
        // has no region and always passes.
        if (!w.global && !call.on_boundary(w.variable, region)) continue;
        const Tree* t = boundary_walk::value_tree(
            boundary_walk::condition_tree(*code.record, code.region, w.variable));
        if (zero_tree(t)) continue;
        // Entries are appended and out is never cleared here, so one list can gather the loads of
        // a whole walk in visiting order.
        ValueLoad& load = out.emplace_back();
        load.coefficient = at.coefficient;
        load.v = v;
        load.w = w.variable;
        load.global = w.global;
        e.eval_ba(load.values, t);
        // The evaluator's ecofix changes as the walk moves on, while the load may be used after
        // the walk has ended, so the load keeps its own column list. A global load leaves it
        // empty, since load_value_row returns before reading it.
        if (!w.global) load.columns.copy(e.cx.ecofix);
    }
}

// A value row's load: the values times the equation scale; on sides the
// entries far below the row's size are dropped (in place).
void load_value_row(AssemblyCall& call, ValueLoad& load, bool cut, int thread) {
    const int v = load.v;
    // A variable beyond the end of bige gets scale 0, so its values are loaded as zeros. The
    // scaling overwrites load.values, so a ValueLoad must be loaded only once; a second pass would
    // apply the scale twice.
    const double scale = v <= call.pd.bige.length() ? call.pd.bige[v] : 0;
    DVector& p = load.values;
    p.scale(scale);
    // A global has one derivative, held in p[1], and goes in as a single element, without the cut
    // below.
    if (load.global) {
        call.mm.load_element("BG", load.coefficient, p[1], v, load.w, thread);
        return;
    }
    if (cut && p.length() > 0) {
        double sum = 0;
        for (int i = 1; i <= p.length(); i++)
            sum += p[i] * p[i];
        // The floor is 1e-10 times the root mean square of the row. For values 3, 4 and 1e-12 the
        // sum is 25, the root mean square about 2.89 and the floor about 2.9e-10, so the third
        // becomes 0. As the floor grows with the values, the equation scale does not change which
        // entries are dropped. A row of zeros has floor 0 and stays as it is.
        const double floor = 1e-10 * std::sqrt(sum / p.length());
        for (int i = 1; i <= p.length(); i++)
            if (std::fabs(p[i]) < floor) p[i] = 0;
    }
    call.mm.load_subvector("BM", load.coefficient, load.columns, p, v, load.w, thread);
}

// A value or velocity row at the visited coefficient, loaded at once.
void value_row(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at, const BoundaryCode& code,
               bool cut) {
    // The list lives for one visit, so evaluation and loading alternate here, unlike the two-step
    // form, which evaluates every visit before the first load.
    std::vector<ValueLoad> loads;
    value_row_values(call, e, at, code, loads);
    for (ValueLoad& load : loads)
        load_value_row(call, load, cut, e.thread);
}

// The field columns of a natural or contact condition.
void natural_block(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at,
                   const BoundaryCode& code, bool leg) {
    const int v = code.variable, region = e.cx.region;
    // Only a natural condition on a side can be halved; legs and the other kinds load the full
    // block. The 0.5 is applied twice over, to jm for the fields and through factor for the
    // globals, so the two must change together.
    const bool shared = !leg && code.kind == bc_nat && boundary_walk::shared_side(call, at, v);
    const double factor = shared ? 0.5 : 1.0;
    DMatrix jm;
    for (const SetEntry& w : call.set) {
        // Globals are left out of this loop and loaded by global_columns at the end, since they
        // need one column instead of a block.
        if (w.global || !call.on_boundary(w.variable, region)) continue;
        const Tree* t = boundary_walk::condition_tree(*code.record, code.region, w.variable);
        if (zero_tree(t)) continue;
        if (leg)
            e.leg_jacobian(jm, t, at.slot);
        else
            e.surf_jacobian(jm, t, at.slot);
        if (code.kind == bc_nat) {
            // jm is evaluated afresh for each variable, so halving it in place does not build up
            // from one column variable to the next.
            if (shared) jm.scale(0.5);
            call.mm.load_submatrix(leg ? "II" : "IM", e.cx.ecofix, jm, v, w.variable, e.thread);
        } else {
            call.mm.load_submatrix(leg ? "II-" : "IM-", e.cx.ecofix, jm, v, w.variable, e.thread);
            // Where the visit has image coefficients, the same jm is loaded a second time to
            // couple the cell with them; jm must therefore stay unchanged between the two loads.
            if (at.images)
                call.mm.mixed_load_submatrix("IM+", e.cx.ecofix, *at.images, jm, v, w.variable,
                                             e.thread);
        }
    }
    // This runs once per condition, after the field loop, because global_columns goes through the
    // globals of the set itself.
    global_columns(call, e, at, code, leg, factor, code.kind == bc_jmp);
}

} // namespace

void global_global(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Coupling::global_global");
    for (const SetEntry& i : call.set) {
        // Only a global that has an equation gives a row; one without can still be a column in the
        // inner loop.
        if (!i.global || !i.eq) continue;
        for (const SetEntry& j : call.set) {
            if (!j.global) continue;
            const int index = j.variable - call.F;
            double x = 0;
            // The entry is the sum of the steady derivative and, in a time-dependent problem, the
            // time derivative. A missing tree adds nothing, and the element is loaded even when x
            // stays 0.
            if (const Tree* t = i.eq->global_jacobian.get(index)) x = e.eval_root(t);
            if (call.pd.time_dependent)
                if (const Tree* t = i.eq->global_time_jacobian.get(index)) x += e.eval_root(t);
            call.mm.load_element("GG", 1, x, i.variable, j.variable, e.thread);
        }
    }
}

void sideNBC_matrix(AssemblyCall& call, Evaluator& e, Evaluator& image) {
    TRACE_FN("Coupling::sideNBC_matrix");
    boundary_walk::natural_sides(call, e, image, "SIDENBC_MATRIX",
                                 [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                     natural_block(call, e, at, code, false);
                                 });
}

void sideVBC_matrix(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Coupling::sideVBC_matrix");
    boundary_walk::value_sides(call, e, "SIDEVBC_MATRIX",
                               [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                   // Sides pass true for the cut, so tiny entries are dropped;
                                   // sideVBC_matrix_load does the same, which keeps the one-step
                                   // and two-step forms alike.
                                   value_row(call, e, at, code, true);
                               });
}

void sideVBC_matrix_values(AssemblyCall& call, Evaluator& e, std::vector<ValueLoad>& out) {
    TRACE_FN("Coupling::sideVBC_matrix_values");
    boundary_walk::value_sides(
        call, e, "SIDEVBC_MATRIX",
        [&](const BoundaryVisit& at, const BoundaryCode& code) {
            // Nothing touches the global system here: the values are only collected, unscaled, and
            // sideVBC_matrix_load scales and loads them later.
            value_row_values(call, e, at, code, out);
        },
        true);
}

void sideVBC_matrix_load(AssemblyCall& call, std::vector<ValueLoad>& loads) {
    TRACE_FN("Coupling::sideVBC_matrix_load");
    // The loads go in under the number of the thread that runs this step, which need not be the
    // one that evaluated them.
    const int thread = thread_number();
    for (ValueLoad& load : loads)
        load_value_row(call, load, true, thread);
}

void legNBC_matrix(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Coupling::legNBC_matrix");
    boundary_walk::natural_legs(call, e, "LEGNBC_MATRIX",
                                [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                    natural_block(call, e, at, code, true);
                                });
}

void legVBC_matrix(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Coupling::legVBC_matrix");
    boundary_walk::value_legs(call, e, "LEGVBC_MATRIX",
                              [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                  // Legs pass false, so their rows keep even the smallest entries.
                                  value_row(call, e, at, code, false);
                              });
}

void pointBC_matrix(AssemblyCall& call, Evaluator& e, Evaluator& image) {
    TRACE_FN("Coupling::pointBC_matrix");
    boundary_walk::points(call, e, image, [&](const BoundaryVisit& at, const BoundaryCode& code) {
        const bool value = code.kind == bc_vpt;
        for (const SetEntry& w : call.set) {
            const Tree* t = boundary_walk::condition_tree(*code.record, code.region, w.variable);
            if (zero_tree(t)) continue;
            const double x = e.eval_root(t);
            const char* c = w.global ? (value ? "BG" : "IG") : (value ? "BM" : "IM");
            call.mm.load_element(c, at.coefficient, x, code.variable, w.variable, e.thread);
        }
    });
}

void periodicBC_matrix(AssemblyCall& call) {
    TRACE_FN("Coupling::periodicBC_matrix");
    const int thread = thread_number();
    boundary_walk::periodic_pairs(call, [&](int a, int b, int k, int r, double f) {
        call.mm.combine_rows(a, b, k, r, f, thread);
    });
}

void clear_rigid_coefs(AssemblyCall& call) {
    TRACE_FN("Coupling::clear_rigid_coefs");
    // The second variable set list holds the rigid coefficients; without it there is nothing to
    // clear.
    const VariableSetList* rigid = call.pd.variable_sets[2].get();
    if (!rigid) return;
    const int thread = thread_number();
    // Each row holds one coefficient and a bit set of variables; next_bit starts from 0 and ends
    // the loop by returning 0. The diagonal is 0 for a variable beyond the end of bige.
    for (int r = 1; r <= rigid->rows(); r++)
        for (int v = rigid->next_bit(r, 0); v; v = rigid->next_bit(r, v))
            call.mm.clear_row("MM", rigid->value(r), v,
                              v <= call.pd.bige.length() ? call.pd.bige[v] : 0, thread);
}

void link_noncontacts(AssemblyCall& call) {
    TRACE_FN("Coupling::link_noncontacts");
    PDEData& pd = call.pd;
    const VariableSetList* ties = pd.variable_sets[1].get();
    const int n = ties ? ties->rows() : 0;
    // The table is sized even with no ties, so it matches the current list and the residual does
    // not meet rows of an earlier one.
    pd.nonjump_weights.resize_all(n, call.F);
    const int thread = thread_number();
    for (int j = 1; j <= n; j++) {
        DVector& weights = pd.nonjump_weights[j];
        // Zeroing comes before the partner test, so a tie without a partner, or with no entry in
        // the partner list, ends with zero weights.
        weights.fill(0);
        const int a = ties->value(j);
        const int b = j <= pd.nonjump_partners.length() ? pd.nonjump_partners[j] : 0;
        if (b == 0) continue;
        // Bits above call.F are passed over, as the weights have one place per field variable.
        // combine_rows both changes the matrix rows and returns the weight, so the residual must
        // be formed after this step to use matching weights.
        for (int k = ties->next_bit(j, 0); k; k = ties->next_bit(j, k))
            if (k <= call.F) weights[k] = call.mm.combine_rows(a, b, k, 1.0, thread);
    }
}

} // namespace Coupling
