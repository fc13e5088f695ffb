// The matrix of an operator that does not change between solves: whether the
// current set's Jacobian depends on nothing but the mesh and the time weight,
// and its kept values scaled again for a new solution's ranges.
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/AssemblyCall.h"
#include "assembly/Coupling.h"
#include "assembly/Ranges.h"
#include "assembly/SolutionSet.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "system/MasterMatrix.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "trees/TreeVector.h"
#include "vocabulary/BCSet.h"

namespace {

// Whether a term's value at a point depends only on the cell, the point and
// the time weight: numbers, space coordinates, basis functions, cell and side
// measures, and arithmetic and functions of those.  Anything else (the time,
// the step, the unknowns, parameters, tables, fits, transfers, arrays, random
// numbers) may change between solves.  A common subexpression's reference
// counts only after its definition in the same term, itself invariant.
class Invariance {
public:
    bool term(const Tree* t) {
        defined_.clear();
        return walk(t, 0);
    }
    bool terms(const TreeVector& v) {
        for (int i = 1; i <= v.length(); i++)
            if (!term(v.get(i))) return false;
        return true;
    }
    bool terms(const TreeVectorList& l) {
        for (int r = 1; r <= l.length(); r++)
            if (!terms(l.row(r))) return false;
        return true;
    }

private:
    std::vector<char> defined_; // by subexpression number

    bool walk(const Tree* t, int depth) {
        if (!t) return true;
        if (depth > 10000) return false;
        switch (t->group) {
        case op_group::leaf:
            switch (t->op) {
            case op::realzero:
            case op::realval:
            case op::febasis:
            case op::dotwate:
            case op::scalesize:
            case op::cellsize:
            case op::celldx2:
            case op::celldy2:
            case op::celldz2:
            case op::unormx:
            case op::unormy:
            case op::unormz:
            case op::voljac:
                return true;
            case op::coordop:
                return t->index >= 1 && t->index <= 5; // 6 is the time
            default:
                return false;
            }
        case op_group::unary:
        case op_group::binary:
            switch (t->op) {
            case op::randomf:
            case op::varrayix:
            case op::garrayix:
            case op::arrayix:
            case op::matrixix:
                return false;
            default:
                break;
            }
            break;
        case op_group::integral:
        case op_group::derivative:
        case op_group::vector:
            break;
        case op_group::special:
            if (t->op == op::subref)
                return t->index >= 1 && (size_t)t->index < defined_.size() &&
                       defined_[(size_t)t->index];
            if (t->op != op::subdef || t->index < 1) return false;
            if (!walk(t->c1(), depth + 1)) return false;
            if (defined_.size() <= (size_t)t->index) defined_.resize((size_t)t->index + 1, 0);
            defined_[(size_t)t->index] = 1;
            return true;
        default:
            return false;
        }
        for (int k = 1; k <= t->arity; k++)
            if (!walk(t->child(k), depth + 1)) return false;
        return true;
    }
};

} // namespace

namespace Coupling {

bool invariant_operator(PDEData& pd, SolutionSet& solution) {
    TRACE_FN("Coupling::invariant_operator");
    if (!pd.mesh || !pd.formulas || pd.MOVING || pd.contact_conditions || pd.SYMMETRIZE ||
        pd.SCALING < 0 || pd.formulas->point_equations > 0)
        return false;
    const Formulas& f = *pd.formulas;
    AssemblyCall call(pd, solution.eval_view(), 0);
    if (call.set.empty()) return false;
    Invariance check;
    for (const SetEntry& entry : call.set) {
        const Equation* eq = entry.eq;
        // A global's rows and a variable without an equation are not kept.
        if (entry.global || !eq || eq->kind != equation_field || eq->nonlinear ||
            eq->point_equation)
            return false;
        if (!check.terms(eq->volume_jacobian) || !check.terms(eq->surface_jacobian) ||
            !check.terms(eq->time_jacobian) || !check.terms(eq->diffusion) ||
            !check.terms(eq->advection))
            return false;
    }
    // The Jacobian terms of every boundary condition, whether this set reads
    // them or not (its values and residuals go to the right side alone).
    const BCList& list = f.bc_sets.list;
    for (int n = 1; n <= list.count(); n++) {
        const BCRecord& b = list.record(n);
        if (!check.terms(b.lists1) || !check.terms(b.lists2)) return false;
    }
    return true;
}

bool rescale_matrix(PDEData& pd, SolutionSet& solution) {
    TRACE_FN("Coupling::rescale_matrix");
    MasterMatrix& mm = MasterMatrix::of(pd);
    // The ranges the build reads, of this solution.
    Measure::get_range(pd, solution.eval_view());
    if (pd.SCALERANGE) return mm.rescale_kept(pd.ranges, pd.global_ranges, pd.bige, pd.SCALING);
    return mm.rescale_kept(pd.means, pd.global_means, pd.bige, pd.SCALING);
}

} // namespace Coupling
