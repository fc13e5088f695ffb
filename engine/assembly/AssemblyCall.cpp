/*
 * Collects in the constructor what one assembly reads throughout: the activity table, the bound
 * evaluation problem and the equation set, none of which the code here changes afterwards.
 * take_evaluator ties a thread's evaluator to that problem. When an evaluation throws, failed
 * keeps the first failing tree in the PDEData and can set the flag that stop_cells polls; raise
 * later turns the kept tree into a script error. clear_failure has to come before a cell loop,
 * because a kept tree blocks later ones.
 */
#include "assembly/AssemblyCall.h"

#include "fits/FitEvaluation.h"

#include <algorithm>

#include "analysis/Equation.h"
#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "system/MasterMatrix.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "trees/TreeVector.h"

namespace {

CompMesh& mesh_of(PDEData& pd) {
    if (!pd.mesh) Exec_Error("The equations are assembled without a computational mesh");
    return *pd.mesh;
}

Formulas& formulas_of(PDEData& pd) {
    if (!pd.formulas) Exec_Error("The equations are assembled without their analysis record");
    return *pd.formulas;
}

// The equation of variable v: the current set's list when it has one, else the
// last field or global equation of v.
int equation_number(const PDEData& pd, const Formulas& f, int position, int v) {
    if (pd.current_equations.length() == pd.current_variables.length())
        return pd.current_equations[position];
    int found = 0;
    // No break on a match: if field equations 2 and 5 both belong to v, the result is 5, and it is
    // 0 when none does.
    for (int i = 1; i <= f.equations.length(); i++) {
        const Equation* e = f.equations.get(i);
        if (e && e->variable == v && (e->kind == equation_field || e->kind == equation_global))
            found = i;
    }
    return found;
}

} // namespace

const Tree* tree_at(const TreeVectorList& list, int r, int j) {
    if (r < 1 || r > list.length()) return nullptr;
    return list.row(r).get(j);
}

const Tree* tree_at(const TreeVector& list, int r) {
    return list.get(r);
}

bool zero_tree(const Tree* t) {
    return !t || t->op == op::realzero;
}

AssemblyCall::AssemblyCall(PDEData& p, const EvalSolution& s, double t)
    : pd(p), mesh(mesh_of(p)), formulas(formulas_of(p)), mm(MasterMatrix::of(p)),
      domain(p.domain.get()), solution(s), time(t) {
    TRACE_FN("AssemblyCall::AssemblyCall");
    F = pd.variables.field_count();
    V = pd.variables.count();
    regions_ = domain ? domain->regions.count : 0;
    // Cells may carry a region number above the domain's count, or there may be no domain; a cell
    // of region 3 in a two-region domain widens the table to 3.
    for (int c = 1; c <= mesh.ncells; c++)
        regions_ = std::max(regions_, (int)mesh.cellreg.elem[c]);
    const size_t bytes = (size_t)F * (size_t)std::max(regions_, 1);
    // Rounded up to whole lines: 3 variables by 30 regions is 90 bytes, (90 + 63) / 64 = 2 lines.
    // At least one line keeps front() valid when there are no field variables.
    activity_lines_.resize(std::max<size_t>(1, (bytes + sizeof(Line) - 1) / sizeof(Line)));
    activity_ = activity_lines_.front().bytes;
    std::fill(activity_, activity_ + bytes, uint8_t(1));
    if (domain)
        for (int r = 1; r <= domain->regions.count; r++) {
            const Region* g = domain->regions[r];
            if (!g) continue;
            // With 4 regions, variable 2 in region 3 is byte 1 * 4 + 2 = 6; variables past
            // varactive's end stay active.
            for (int v = 1; v <= F && v <= g->varactive.length(); v++)
                activity_[(size_t)(v - 1) * regions_ + (r - 1)] = g->varactive[v];
        }
    fill_eval_problem(problem, pd, &solution, time);
    Fit::bind(problem, pd);
    if (!problem.rules[0])
        Exec_Error("The equations are assembled before the quadrature rules of the run are set");
    // A bare pointer into activity_lines_: that vector must not be resized once the problem holds
    // it.
    problem.variable_regions = activity_;
    problem.region_count = regions_;
    problem.first_global = F + 1;

    position_.assign((size_t)V + 1, 0);
    const NVector& vars = pd.current_variables;
    for (int k = 1; k <= vars.length(); k++) {
        const int v = vars[k];
        // A repeated variable keeps its first place, so set positions can lag behind k: 3, 3, 5
        // gives variable 5 position 2 although k is 3.
        if (v < 1 || v > V || position_[(size_t)v]) continue;
        SetEntry entry;
        entry.variable = v;
        entry.global = pd.variables.is_global(v);
        entry.equation = equation_number(pd, formulas, k, v);
        entry.eq = formulas.equations.get(entry.equation);
        if (!entry.eq) entry.equation = 0;
        set.push_back(entry);
        position_[(size_t)v] = (int)set.size();
    }
}

int AssemblyCall::activity(int v, int region) const {
    if (v < 1 || v > F || region < 1 || region > regions_) return 1;
    return activity_[(size_t)(v - 1) * regions_ + (region - 1)];
}

Evaluator* AssemblyCall::take_evaluator(int thread) {
    Evaluator* e = Evaluator::get_evaluator(thread);
    e->bind(&problem);
    e->set_mesh(mesh);
    e->set_solution(&solution, time);
    // Cleared so that a failure before the first expression is not blamed on one from an earlier
    // use.
    e->current = e->context = nullptr;
    return e;
}

void AssemblyCall::failed(Evaluator& e, const RTException& x, const char* heading, int thread,
                          bool stop_workers, const Equation* equation) {
    const Tree* node = e.current;
    const Tree* context = e.context;
    if ((!node || node->loc.start_line <= 0) && equation && equation->tree &&
        equation->tree->loc.start_line > 0) {
        // Where the equation starts: its leftmost placed operand.
        node = equation->tree;
        auto before = [](const TextLoc& a, const TextLoc& b) {
            return a.start_line > 0 &&
                   (a.start_line < b.start_line ||
                    (a.start_line == b.start_line && a.start_column < b.start_column));
        };
        while (node->arity >= 1 && node->child(1) && before(node->child(1)->loc, node->loc))
            node = node->child(1);
        context = nullptr;
    }
    if (node) {
        const Tree* none = nullptr;
        if (pd.failing_tree.compare_exchange_strong(none, node)) pd.failing_context = context;
        e.log_failure(heading, x.message, thread);
    }
    if (stop_workers) {
        stopped = true;
        if (pd.job) pd.job->request = request_acknowledged;
    }
}

void AssemblyCall::raise(const RTException& x) {
    script_error_from(pd.failing_tree.load(), x);
}

// Relaxed loads are enough: no other data is read on the strength of these words, and a late view
// costs only another cell.
bool AssemblyCall::stop_cells() const {
    return stopped.load(std::memory_order_relaxed) ||
           (pd.job && pd.job->request.load(std::memory_order_relaxed) == request_acknowledged);
}

void AssemblyCall::clear_failure() {
    pd.failing_tree = nullptr;
    pd.failing_context = nullptr;
    stopped = false;
}
