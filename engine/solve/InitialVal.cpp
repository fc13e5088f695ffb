// Initial values: the script's initial-value expressions collocated cell by
// cell on the mesh's coefficients (shared coefficients take the mean of their
// cells), and the start vectors of an eigenvalue run.
#include "solve/InitialVal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "evaluation/Evaluator.h"
#include "linalg/DMatrix.h"
#include "math/RanfGenerator.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveMeasure.h"
#include "system/BCTables.h"
#include "trees/Tree.h"
#include "trees/TreeVector.h"
#include "vocabulary/BCSet.h"

namespace InitialVal {

namespace {

const Tree* initial_tree(const Formulas& f, int v, int region) {
    const TreeVectorList& list = f.analysed_initial;
    if (v < 1 || v > list.length()) return nullptr;
    const TreeVector& row = list.row(v);
    if (const Tree* t = row.get(region)) return t;
    // A global's value is the same in every region: the first one analysed.
    for (int r = 1; r <= row.length(); r++)
        if (const Tree* t = row.get(r)) return t;
    return nullptr;
}

// The value of the value condition that fixes variable v at mesh coefficient g
// (null: none), for a cell of the region; a cell of a region the condition does
// not list (one that touches the boundary at a point) takes its first region's.
const Tree* condition_value(const PDEData& pd, const BCList& conditions, int v, int g, int region) {
    if (v > pd.cofvbc.length() || g < 1 || g > pd.cofvbc[v].length()) return nullptr;
    const int b = pd.cofvbc[v][g];
    if (b < 1 || b > conditions.count()) return nullptr;
    const BCRecord& record = conditions.record(b);
    if (record.kind != bc_val && record.kind != bc_vpt) return nullptr;
    int q = 0;
    for (int i = 1; i <= record.regions.length() && !q; i++)
        if (record.regions[i] == region) q = i;
    if (const Tree* t = record.terms1.get(q ? q : 1)) return t;
    for (int i = 1; i <= record.terms1.length(); i++)
        if (const Tree* t = record.terms1.get(i)) return t;
    return nullptr;
}

} // namespace

void init_ss(PDEData& pd, SolutionSet& u, Evaluator& e) {
    TRACE_FN("InitialVal::init_ss");
    const Formulas& f = *pd.formulas;
    const int F = pd.variables.field_count(), V = pd.variables.count();
    for (int v = F + 1; v <= V; v++) {
        const Tree* t = initial_tree(f, v, 1);
        u.globals[v - F] = t ? e.eval_root(t) : 0;
    }
    if (F == 0) return;
    CompMesh& mesh = *pd.mesh;
    NVector all;
    for (int v = 1; v <= V; v++)
        all.push((uint16_t)v);
    // Values that read the solution see the first pass's results in a second.
    bool reads_variables = false;
    for (int v = 1; v <= F && !reads_variables; v++) {
        if (v > f.analysed_initial.length()) break;
        const TreeVector& row = f.analysed_initial.row(v);
        for (int r = 1; r <= row.length() && !reads_variables; r++)
            reads_variables = Tree::find_variable(row.get(r), all) != nullptr;
    }
    // The value conditions fix their coefficients from the start ("cofvbc").
    BCTables::invalidate(pd);
    BCTables::tabulate_bcs(pd, true);
    SolveMeasure::validate_fits(pd, e, &pd.formulas->initial_fits);
    const BCList& conditions = f.bc_sets.list;
    const int C = mesh.meshdof;
    std::vector<double> sum((size_t)F * (C + 1));
    std::vector<uint16_t> count((size_t)F * (C + 1));
    LVector select;
    mesh.select_local_coefs(select, 0xffff, 3);
    DMatrix targets;
    CellContext& cx = e.cx;
    for (int pass = 1; pass <= 2; pass++) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), uint16_t(0));
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c)) continue;
            mesh.load_cell(cx, c);
            e.load_slices();
            const int nf = cx.function_count;
            if (targets.rows != F || targets.cols != nf) targets.Resize(F, nf, 0);
            for (int s = 1; s <= select.length(); s++) {
                const int l = select[s], g = cx.ecofix[l];
                cx.point.set_local(mesh.coef_shape(l, c, nullptr, nullptr));
                const DPoint3& x = cx.point.position;
                for (int v = 1; v <= F; v++) {
                    const int kind = pd.variables[v].moves;
                    double value = 0;
                    if (kind == 1)
                        value = x.x;
                    else if (kind == 2)
                        value = x.y;
                    else if (kind == 3)
                        value = x.z;
                    else if (const Tree* t = condition_value(pd, conditions, v, g, cx.region)) {
                        reads_variables =
                            reads_variables || Tree::find_variable(const_cast<Tree*>(t), all);
                        value = e.eval_root(t);
                    } else if (const Tree* t = initial_tree(f, v, cx.region)) {
                        value = e.eval_root(t);
                    }
                    targets(v, l) = value;
                }
            }
            if (!cx.interpolate_values(targets, select))
                Exec_Error("The initial values cannot be collocated on a degenerate cell");
            for (int s = 1; s <= select.length(); s++) {
                const int l = select[s], g = cx.ecofix[l];
                if (g < 1 || g > C) continue;
                for (int v = 1; v <= F; v++) {
                    sum[(size_t)(v - 1) * (C + 1) + g] += cx.slices[v][l];
                    count[(size_t)(v - 1) * (C + 1) + g]++;
                }
            }
        }
        for (int v = 1; v <= F; v++) {
            DVector& row = u.values[v];
            for (int g = 1; g <= C && g <= row.length(); g++) {
                const size_t k = (size_t)(v - 1) * (C + 1) + g;
                if (count[k]) row[g] = sum[k] / count[k];
            }
        }
        if (!reads_variables && !pd.MOVING) break;
    }
}

void init_eigen(PDEData& pd, SolutionSetList& modes, Evaluator& e) {
    TRACE_FN("InitialVal::init_eigen");
    CompMesh& mesh = *pd.mesh;
    mesh.mesh_bounds();
    const DPoint3 lo = mesh.bounds[0], hi = mesh.bounds[1];
    const double w[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    const int n = modes.count, F = pd.variables.field_count();
    const Tree* guess = pd.records ? pd.records->eigen_guess : nullptr;
    for (int j = 1; j <= n; j++) {
        e.problem->mode = j;
        pd.eigvalr[j] = guess ? e.eval_root(guess) : 1;
        pd.eigvali[j] = 0;
        for (int v = 1; v <= F; v++) {
            DVector& row = modes[j].values[v];
            row.resize(mesh.meshdof, mesh.meshdof);
            row.fill(0);
        }
    }
    // The job's generator when the script gives RANDOM_SEED (reseeded when the script
    // was read); else a fixed seed, so that the same script starts from the same
    // vectors in every run.
    RanfGenerator fixed;
    fixed.seed(1);
    RanfGenerator& random = pd.random_seed_given && pd.job ? pd.job->random : fixed;
    const int d = mesh.dim;
    for (int v = 1; v <= F; v++)
        for (int k = 1; k <= n; k++) {
            DVector& row = modes[k].values[v];
            for (int node = 1; node <= mesh.nnodes; node++) {
                if (!mesh.is_live_node(node)) continue;
                const int g = mesh.nodecoflist[1][node];
                if (g < 1 || g > row.length()) continue;
                double x = 0;
                if (pd.TRIGINIT) {
                    const DPoint3& p = mesh.pos[node];
                    const double q[3] = {p.x - lo.x, p.y - lo.y, p.z - lo.z};
                    x = 1;
                    for (int a = 0; a < d; a++)
                        x *= w[a] > 0 ? std::sin(q[a] * k * M_PI / (2 * w[a])) : 1;
                } else if (pd.ONEINIT) {
                    x = n;
                } else {
                    x = random.ranf();
                }
                row[g] = x;
            }
        }
    e.problem->mode = 0;
}

void initial_val(PDEData& pd, SolutionSet& u, double time) {
    TRACE_FN("InitialVal::initial_val");
    SolveEvaluator bound(pd, u, time);
    Evaluator& e = bound.evaluator();
    if (pd.stage == 1 || pd.STAGEGRID || pd.REINITIALIZE ||
        (pd.staged_histories && pd.time_dependent)) {
        pd.problem_time = time;
        if (pd.eigenvalue) {
            if (!pd.solution_set_list)
                Exec_Error("The eigenmode solutions are used before they are sized");
            init_eigen(pd, *pd.solution_set_list, e);
        } else {
            init_ss(pd, u, e);
            pd.cofvbc.Release(false);
        }
    }
    SolveMeasure::invalidate_fits(pd, 3);
    SolveMeasure::validate_fits(pd, e, nullptr);
}

} // namespace InitialVal
