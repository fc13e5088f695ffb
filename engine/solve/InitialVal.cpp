// Initial values: the script's initial-value expressions collocated cell by
// cell on the mesh's coefficients (shared coefficients take the mean of their
// cells), and the start vectors of an eigenvalue run.
#include "solve/InitialVal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "evaluation/Quadrature.h"
#include "fe/BasisTable.h"
#include "fits/FitEvaluation.h"
#include "linalg/DMatrix.h"
#include "math/RanfGenerator.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "problem/EngineHooks.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "problem/TransferRequest.h"
#include "reader/ParseRecords.h"
#include "refine/CompRefine.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "solve/CGSolve.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveMeasure.h"
#include "solve/SolveStep.h"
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

// The script's RESTART file gives the solution: on the first stage, and on a
// stage meshed afresh (whose grid step imported the file's mesh again).
bool restarts(const PDEData& pd) {
    const int n = pd.mesh_transfer;
    return (pd.stage == 1 || pd.STAGEGRID) && n >= 1 && n <= int(pd.transfer_requests.size()) &&
           pd.transfer_requests[size_t(n - 1)].kind == TransferRequest::restart;
}

// Whether field variable v is active in region r (every variable without a
// region table).
bool active(const PDEData& pd, int v, int r) {
    if (!pd.domain || r < 1 || r > pd.domain->regions.count) return true;
    const Region* g = pd.domain->regions[r];
    return !g || v > g->varactive.length() || g->varactive[v] != 0;
}

// Collocates value(v, g, region), evaluated at the cell point of each local
// coefficient of every live cell (g its mesh coefficient), into rows 1..F: a
// coefficient shared by cells takes the mean of their values.
template <class Value>
void collocate(PDEData& pd, Evaluator& e, int F, DVector2& rows, Value value) {
    CompMesh& mesh = *pd.mesh;
    const int C = mesh.meshdof;
    std::vector<double> sum((size_t)F * (C + 1), 0.0);
    std::vector<uint16_t> count((size_t)F * (C + 1), 0);
    LVector select;
    mesh.select_local_coefs(select, 0xffff, 3);
    // A variable of an order below the mesh's keeps its higher levels at 0, so
    // its field is the interpolant of its own order.
    std::vector<int> order((size_t)F + 1);
    for (int v = 1; v <= F; v++)
        order[(size_t)v] = pd.variables.order_class(v, mesh.order);
    const int16_t* codes = mesh.ubasis->codes;
    DMatrix targets;
    CellContext& cx = e.cx;
    BasisTable::build();
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c)) continue;
        mesh.load_cell(cx, c);
        e.load_slices();
        const int nf = cx.function_count;
        if (targets.rows != F || targets.cols != nf) targets.Resize(F, nf, 0);
        for (int s = 1; s <= select.length(); s++) {
            const int l = select[s], g = cx.ecofix[l];
            // The collocation orients the basis by the cell: the nodes are the
            // basis's own.
            cx.point.set_local((*cx.solution_kind->nodes)[l]);
            for (int v = 1; v <= F; v++)
                targets(v, l) = value(v, g, cx.region);
        }
        if (!cx.interpolate_values(targets, select))
            Exec_Error("The initial values cannot be collocated on a degenerate cell");
        for (int s = 1; s <= select.length(); s++) {
            const int l = select[s], g = cx.ecofix[l];
            if (g < 1 || g > C) continue;
            const int level = (codes[l - 1] >> 8) & 3;
            for (int v = 1; v <= F; v++) {
                sum[(size_t)(v - 1) * (C + 1) + g] +=
                    level > order[(size_t)v] ? 0 : cx.slices[v][l];
                count[(size_t)(v - 1) * (C + 1) + g]++;
            }
        }
    }
    for (int v = 1; v <= F; v++) {
        DVector& row = rows[v];
        for (int g = 1; g <= C && g <= row.length(); g++) {
            const size_t k = (size_t)(v - 1) * (C + 1) + g;
            if (count[k]) row[g] = sum[k] / count[k];
        }
    }
}

// The error of the collocated initial values against the initial-value
// expressions into the mesh's cell measure: per cell and ordinary field
// variable active there, P - S with P and S the cell integrals of the square
// of the expression and of the collocated value; each variable weighed by the
// mean over the cells of max(P, the integral of its THRESHOLD squared).  The
// relative error E of all the field variables.
double initial_error(PDEData& pd, Evaluator& e) {
    TRACE_FN("InitialVal::initial_error");
    const Formulas& f = *pd.formulas;
    CompMesh& mesh = *pd.mesh;
    const int F = pd.variables.field_count(), N = mesh.ncells;
    std::vector<double> entry((size_t)N * F, 0.0), pnorm((size_t)F + 1, 0), qnorm((size_t)F + 1, 0);
    CellContext& cx = e.cx;
    int live = 0;
    for (int c = 1; c <= N; c++) {
        if (!mesh.is_live_cell(c)) continue;
        live++;
        mesh.load_cell(cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        QuadraturePoints& q = e.quadrature;
        for (int v = 1; v <= F; v++) {
            const Tree* t = initial_tree(f, v, cx.region);
            if (pd.variables[v].moves || !active(pd, v, cx.region)) continue;
            const double threshold = pd.variables[v].threshold;
            const double P = q.vol_integrate(
                [&](CellPoint& p) {
                    e.set_point(&p);
                    const double a = t ? e.eval_root(t) : 0;
                    return a * a;
                },
                true);
            e.restore_point();
            const double S = q.vol_integrate(
                [&](CellPoint& p) {
                    const double b = p.interpolate(cx.slices[v]);
                    return b * b;
                },
                true);
            const double R =
                threshold * threshold * q.vol_integrate([](CellPoint&) { return 1.0; }, true);
            entry[(size_t)(c - 1) * F + (v - 1)] = P - S;
            qnorm[(size_t)v] += std::max(R, P) * std::max(R, P);
            pnorm[(size_t)v] += (P - S) * (P - S);
        }
        if (c % 100 == 0) pd.test_interrupt(pd.thread_number);
    }
    double sum = 0;
    for (int v = 1; v <= F; v++) {
        qnorm[(size_t)v] = std::max(pnorm[(size_t)v], qnorm[(size_t)v]);
        if (qnorm[(size_t)v] > 0) sum += pnorm[(size_t)v] / qnorm[(size_t)v];
    }
    const double E = std::sqrt(sum / F);
    for (int v = 1; v <= F; v++) {
        qnorm[(size_t)v] = std::sqrt(qnorm[(size_t)v] / std::max(live, 1));
        pnorm[(size_t)v] = std::sqrt(pnorm[(size_t)v] / std::max(live, 1));
    }
    if (mesh.measure.length() < N) mesh.measure.resize(N, N);
    for (int c = 1; c <= N; c++) {
        double m = 0;
        if (mesh.is_live_cell(c))
            for (int v = 1; v <= F; v++)
                if (qnorm[(size_t)v] > 0) {
                    const double r = entry[(size_t)(c - 1) * F + (v - 1)] / qnorm[(size_t)v];
                    m += r * r;
                }
        mesh.measure[c] = std::sqrt(m);
    }
    return E;
}

// After the mesh changed: what was built for the old one.
void mesh_changed(PDEData& pd) {
    if (engine_hooks.redraw_status_mesh) engine_hooks.redraw_status_mesh(pd);
    pd.mesh->clear_boundary_lists();
    pd.bcs_tabulated = 0;
    pd.coefficient_maps_valid = 0;
    SolveMeasure::invalidate_fits(pd, 1);
    if (pd.plot_bases) pd.plot_bases->invalidate_plotmeshes();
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
    const BCList& conditions = f.bc_sets.list;
    auto value = [&](int v, int g, int region) {
        const DPoint3& x = e.cx.point.position;
        const int kind = pd.variables[v].moves;
        if (kind == 1) return x.x;
        if (kind == 2) return x.y;
        if (kind == 3) return x.z;
        if (const Tree* t = condition_value(pd, conditions, v, g, region)) {
            reads_variables = reads_variables || Tree::find_variable(const_cast<Tree*>(t), all);
            return e.eval_root(t);
        }
        if (const Tree* t = initial_tree(f, v, region)) return e.eval_root(t);
        return 0.0;
    };
    // The initial mesh is refined where the collocated values miss the
    // initial values, at most INITGRIDLIMIT times and up to ten times its cells.
    const int start_cells = pd.mesh_cells();
    const double limit = CGSolve::error_limit(pd);
    for (int pass = 0;; pass++) {
        // The value conditions fix their coefficients from the start ("cofvbc").
        BCTables::invalidate(pd);
        BCTables::tabulate_bcs(pd, true);
        SolveMeasure::validate_fits(pd, e, &pd.formulas->initial_fits);
        collocate(pd, e, F, u.values, value);
        const int cells = pd.mesh_cells();
        if (pd.time_dependent && pd.effective_regrid && pass + 1 <= pd.INITGRIDLIMIT &&
            (pd.cell_limit <= 0 || cells < pd.cell_limit) && cells < 10 * start_cells &&
            pd.stop_request <= 102) {
            const double E = initial_error(pd, e);
            if (ThreadContext* tc = thread_context(pd.thread_number); tc && tc->log)
                std::fprintf(tc->log, "INITIAL REGRID %d: ERROR=%g LIMIT=%g CELLS=%d\n", pass + 1,
                             E, limit, cells);
            if (limit < E && CompRefine::refine(mesh, limit, limit, pd.cell_limit, 0) > 0) {
                CGSolve::ss_status(pd);
                mesh_changed(pd);
                pd.test_interrupt(pd.thread_number);
                e.set_mesh(mesh);
                e.set_solution(&u.eval_view(), e.time);
                // The values on the new mesh are the initial values collocated there.
                if (pd.stop_request <= 102) continue;
            }
        }
        pd.test_interrupt(pd.thread_number);
        if (pass == 0 && (reads_variables || pd.MOVING)) continue;
        break;
    }
    if (pd.time_dependent && pd.SMOOTHINIT) smoothinit(pd, u, e);
}

void init_dt(PDEData& pd, SolutionSet& u, Evaluator& e) {
    TRACE_FN("InitialVal::init_dt");
    const Formulas& f = *pd.formulas;
    const int F = pd.variables.field_count(), V = pd.variables.count();
    auto derivative = [&](int v, int region) -> const Tree* {
        const TreeVectorList& list = f.analysed_derivatives;
        if (!pd.variables[v].has_initial_dt || v > list.length()) return nullptr;
        const TreeVector& row = list.row(v);
        if (const Tree* t = row.get(region)) return t;
        for (int r = 1; r <= row.length(); r++)
            if (const Tree* t = row.get(r)) return t;
        return nullptr;
    };
    if (u.global_derivatives.length() < V - F)
        SolveStep::size_row(u.global_derivatives, V - F, "gdot");
    for (int v = F + 1; v <= V; v++)
        if (const Tree* t = derivative(v, 1)) u.global_derivatives[v - F] = e.eval_root(t);
    if (F == 0) return;
    if (u.derivatives.length() < F) u.derivatives.Resize(F, F);
    for (int v = 1; v <= F; v++)
        SolveStep::size_row(u.derivatives[v], pd.mesh->meshdof, "udot");
    bool any = false;
    for (int v = 1; v <= F && !any; v++)
        any = pd.variables[v].has_initial_dt != 0;
    if (!any) return;
    collocate(pd, e, F, u.derivatives, [&](int v, int, int region) {
        const Tree* t = active(pd, v, region) ? derivative(v, region) : nullptr;
        return t ? e.eval_root(t) : 0.0;
    });
}

bool smoothinit(PDEData& pd, SolutionSet& u, Evaluator& e) {
    TRACE_FN("InitialVal::smoothinit");
    CompMesh& mesh = *pd.mesh;
    if (pd.SMOOTHDIST < 0 && pd.time_dependent && pd.SMOOTHINIT) {
        // A tenth of the cells' typical edge.
        double sum = 0;
        int cells = 0;
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c)) continue;
            cells++;
            for (int k = 1; k <= mesh.dim; k++) {
                const double d =
                    point_ops::dist(mesh.pos[mesh.nodix(c, k)], mesh.pos[mesh.nodix(c, k + 1)]);
                if (d > 0) sum += 1 / (d * d);
            }
        }
        pd.SMOOTHDIST = sum > 0 ? 0.1 * std::sqrt(cells / sum) : 0;
    }
    if (!pd.time_dependent) return true;
    Tree* length = new Tree(pd.SMOOTHDIST > 0 ? pd.SMOOTHDIST : 0.0);
    const int F = pd.variables.field_count();
    const bool boundary = mesh.dim >= 2;
    try {
        for (int v = 1; v <= F; v++) {
            if (pd.variables[v].moves) continue;
            TreeVector trees;
            trees.push(new Tree(op::varble, v));
            Fit::FitMatrix fm;
            Fit::fit_matrix(pd, e, fm, 0, length, v, boundary);
            Fit::fit(pd, e, fm, u.values[v], trees, v, true);
        }
    } catch (...) {
        Tree::free_tree(&length);
        throw;
    }
    Tree::free_tree(&length);
    return true;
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
    if (restarts(pd)) {
        // The solution of the run that wrote the file, on the mesh the grid step
        // imported from it.
        if (!engine_hooks.import_restart)
            Fatal_Error("A RESTART is not available in this build: the import of a restart "
                        "file's variables is missing");
        engine_hooks.import_restart(pd);
        pd.problem_time = time;
        bound.refresh();
    } else if (pd.stage == 1 || pd.STAGEGRID || pd.REINITIALIZE ||
               (pd.staged_histories && pd.time_dependent)) {
        pd.problem_time = time;
        if (pd.eigenvalue) {
            if (!pd.solution_set_list)
                Exec_Error("The eigenmode solutions are used before they are sized");
            init_eigen(pd, *pd.solution_set_list, e);
        } else {
            init_ss(pd, u, e);
            if (pd.time_dependent) init_dt(pd, u, e);
            pd.cofvbc.Release(false);
        }
    }
    SolveMeasure::invalidate_fits(pd, 3);
    SolveMeasure::validate_fits(pd, e, nullptr);
}

} // namespace InitialVal
