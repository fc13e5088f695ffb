// The boundary residuals, on the calling thread over the same walks as their
// matrix twins: natural and contact conditions as integrals over sides and
// legs, value conditions at the boundary coefficients (times the equation
// scale), point conditions at joint nodes, periodic images folded onto their
// masters.  Each load takes the global system's lock.
#include "assembly/AssemblyCall.h"
#include "assembly/BoundaryWalk.h"
#include "assembly/Residual.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "system/MasterMatrix.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace Residual {

namespace {

// A natural condition leaves the residual (half of it from each cell of a
// shared side); a contact condition enters it.
void natural(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at, const BoundaryCode& code,
             bool leg) {
    const Tree* t = boundary_walk::condition_tree(*code.record, code.region, 0);
    if (!t) return;
    DVector cr;
    if (leg)
        e.leg_galerkin(cr, t, at.slot);
    else
        e.surf_galerkin(cr, t, at.slot);
    if (code.kind == bc_nat) {
        if (!leg && boundary_walk::shared_side(call, at, code.variable)) cr.scale(0.5);
        call.mm.load_rhs("I-", e.cx.ecofix, cr, code.variable, e.thread);
    } else {
        call.mm.load_rhs("I+", e.cx.ecofix, cr, code.variable, e.thread);
    }
}

// A value condition's residual (unscaled) at the point placed; false when the
// condition has none.
bool value_at(Evaluator& e, const BoundaryCode& code, double& x) {
    const Tree* t =
        boundary_walk::value_tree(boundary_walk::condition_tree(*code.record, code.region, 0));
    if (!t) return false;
    x = e.eval_root(t);
    return true;
}

// Its load at the coefficient, times the equation scale.
void load_value(AssemblyCall& call, int v, int coefficient, double x, int thread) {
    const double scale = v <= call.pd.bige.length() ? call.pd.bige[v] : 0;
    call.mm.load_rhs("B-", x * scale, v, coefficient, thread);
}

// A value condition's residual at the visited coefficient, loaded at once.
void value(AssemblyCall& call, Evaluator& e, const BoundaryVisit& at, const BoundaryCode& code) {
    double x;
    if (value_at(e, code, x)) load_value(call, code.variable, at.coefficient, x, e.thread);
}

} // namespace

void sideNBC_residual(AssemblyCall& call, Evaluator& e, Evaluator& image) {
    TRACE_FN("Residual::sideNBC_residual");
    boundary_walk::natural_sides(call, e, image, "SIDENBC_RESIDUAL",
                                 [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                     natural(call, e, at, code, false);
                                 });
}

void sideVBC_residual(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Residual::sideVBC_residual");
    boundary_walk::value_sides(
        call, e, "SIDEVBC_RESIDUAL",
        [&](const BoundaryVisit& at, const BoundaryCode& code) { value(call, e, at, code); });
}

void sideVBC_residual_values(AssemblyCall& call, Evaluator& e, std::vector<ValueLoad>& out) {
    TRACE_FN("Residual::sideVBC_residual_values");
    boundary_walk::value_sides(
        call, e, "SIDEVBC_RESIDUAL",
        [&](const BoundaryVisit& at, const BoundaryCode& code) {
            double x;
            if (!value_at(e, code, x)) return;
            ValueLoad& load = out.emplace_back();
            load.coefficient = at.coefficient;
            load.v = code.variable;
            load.values.resize(1, 1);
            load.values[1] = x;
        },
        true);
}

void sideVBC_residual_load(AssemblyCall& call, const std::vector<ValueLoad>& loads) {
    TRACE_FN("Residual::sideVBC_residual_load");
    const int thread = thread_number();
    for (const ValueLoad& load : loads)
        load_value(call, load.v, load.coefficient, load.values[1], thread);
}

void legNBC_residual(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Residual::legNBC_residual");
    boundary_walk::natural_legs(call, e, "LEGNBC_RESIDUAL",
                                [&](const BoundaryVisit& at, const BoundaryCode& code) {
                                    natural(call, e, at, code, true);
                                });
}

void legVBC_residual(AssemblyCall& call, Evaluator& e) {
    TRACE_FN("Residual::legVBC_residual");
    boundary_walk::value_legs(
        call, e, "LEGVBC_RESIDUAL",
        [&](const BoundaryVisit& at, const BoundaryCode& code) { value(call, e, at, code); });
}

void pointBC_residual(AssemblyCall& call, Evaluator& e, Evaluator& image) {
    TRACE_FN("Residual::pointBC_residual");
    boundary_walk::points(call, e, image, [&](const BoundaryVisit& at, const BoundaryCode& code) {
        const Tree* t = boundary_walk::condition_tree(*code.record, code.region, 0);
        if (!t) return;
        call.mm.load_rhs(code.kind == bc_vpt ? "B-" : "I-", e.eval_root(t), code.variable,
                         at.coefficient, e.thread);
    });
}

void periodicBC_residual(AssemblyCall& call) {
    TRACE_FN("Residual::periodicBC_residual");
    const int thread = thread_number();
    boundary_walk::periodic_pairs(call, [&](int a, int b, int k, int r, double f) {
        call.mm.combine_rhs(a, b, k, r, f, 0, thread);
    });
}

} // namespace Residual
