/*
 * Prepares a problem for solving and hands it to the right driver. run sizes the solution rows to
 * the mesh, sets the initial values, shows the initial pictures if asked, and then picks the
 * eigenvalue or the steady driver; a time-dependent problem is refused. The quadrature rules are
 * chosen by a separate call that run does not make.
 */
#include "solve/SolveStep.h"

#include <algorithm>
#include <string>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotHooks.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "solve/CGSolve.h"
#include "solve/Eigensol.h"
#include "solve/InitialVal.h"

namespace SolveStep {

void size_row(DVector& row, int n, const char* name) {
    // The old length is read before the resize, because only entries past it are cleared: a row
    // growing from 3 to 5 keeps 1 to 3 and zeroes 4 and 5.
    const int old = row.length();
    row.name = name;
    row.resize(n, std::max(n, row.capacity()));
    for (int i = old + 1; i <= n; i++)
        row[i] = 0;
}

SolutionSet& size_solution(PDEData& pd) {
    TRACE_FN("SolveStep::size_solution");
    if (!pd.mesh) Fatal_Error("A solve needs the computational mesh, and the problem has none");
    CompMesh& mesh = *pd.mesh;
    const int F = pd.variables.field_count(), G = pd.variables.count() - F;
    const int K = pd.records ? pd.records->constraint_count : 0;
    if (!pd.solution_sets[0]) pd.solution_sets[0] = make_owned(new SolutionSet());
    SolutionSet& u = *pd.solution_sets[0];
    auto size_set = [&](SolutionSet& s, const char* name) {
        s.resize_named(F, G, pd.time_dependent != 0, s.layout, name);
        for (int v = 1; v <= F; v++)
            size_row(s.values[v], mesh.meshdof, "ucof");
        size_row(s.globals, G, "gval");
        size_row(s.multipliers, K, "kval");
    };
    size_set(u, "uset");
    // A variable below the mesh's order keeps only its own coefficients where
    // refinement fills new cells.
    const bool counts = pd.vcofnum.length() >= F;
    // The mesh holds pointers to the rows of this solution set, so the list is emptied and rebuilt
    // each time the rows are sized. Entry v must belong to field variable v.
    mesh.ucoflist.resize(0, F);
    mesh.ucofnum.resize(0, F);
    for (int v = 1; v <= F; v++) {
        mesh.ucoflist.push(&u.values[v]);
        if (counts) mesh.ucofnum.push(pd.vcofnum[v]);
    }
    if (pd.eigenvalue) {
        const int m = pd.MODES;
        // Without a SUBSPACE the size is the smaller of m + 8 and 2m: 3 modes give 6, 10 modes
        // give 18.
        const int n = pd.SUBSPACE > 0 ? pd.SUBSPACE : std::min(m + 8, 2 * m);
        pd.eigen_count = n;
        // The list is replaced only when its size changes, so a later stage with the same subspace
        // starts from the earlier mode solutions.
        if (!pd.solution_set_list || pd.solution_set_list->count != n)
            pd.solution_set_list = make_owned(new SolutionSetList(n));
        for (int k = 1; k <= n; k++)
            size_set((*pd.solution_set_list)[k], "eigu");
        size_row(pd.eigvalr, n, "eigvalr");
        size_row(pd.eigvali, n, "eigvali");
    }
    // Values out of range count as unset and get their defaults here. For CHANGELIM and DEGRADECG
    // a 0 is kept, while for OVERSHOOT it is replaced.
    if (pd.CHANGELIM < 0) pd.CHANGELIM = 2;
    if (pd.OVERSHOOT <= 0) pd.OVERSHOOT = pd.eigenvalue ? 1e-6 : 1e-4;
    if (pd.DEGRADECG < 0) pd.DEGRADECG = 100;
    return u;
}

void set_quadratures(PDEData& pd) {
    TRACE_FN("Control::set_quadratures");
    // Rows are indexed by dimension and columns by order less one; row 0 only fills the place of
    // the unused dimension 0.
    static const int cell[4][3] = {{0, 0, 0}, {5, 5, 5}, {4, 7, 13}, {5, 15, 15}};
    static const int side[4][3] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 4}, {4, 7, 7}};
    static const int edge[3] = {3, 3, 4};
    const int d = pd.mesh ? pd.mesh->dim : pd.dimension;
    if (d < 1 || d > 3) Exec_Error("ILLEGAL DIMENSION for the quadrature rules");
    // The effective order wins over ORDER when it is set, and the clamp to 1..3 keeps p - 1 inside
    // the tables.
    const int p = std::clamp(pd.effective_order > 0 ? pd.effective_order : pd.ORDER, 1, 3);
    pd.rule_store[0].select(d, cell[d][p - 1]);
    pd.rule_store[1].select(d - 1, side[d][p - 1]);
    pd.rules[0] = &pd.rule_store[0];
    pd.rules[1] = &pd.rule_store[1];
    // Cleared first, so that a rule left from a 3D problem is not seen in 1D or 2D, which have no
    // edge rule.
    pd.rules[2] = nullptr;
    if (d == 3) {
        pd.rule_store[2].select(1, edge[p - 1]);
        pd.rules[2] = &pd.rule_store[2];
    }
}

bool initial_pictures(PDEData& pd, const char* what) {
    if (pd.INIT <= 0) return false;
    TRACE_FN("SolveStep::initial_pictures");
    UIServices& ui = ui_services();
    const std::string initial = std::string("Initial ") + what;
    if (plot_hooks.show_monitors) plot_hooks.show_monitors(pd, pd.monitors_list, 0);
    ui.pause_quit("PAUSE", (initial + " Monitors").c_str());
    if (plot_hooks.show_plots) plot_hooks.show_plots(pd, pd.plots_list);
    ui.pause_quit("PAUSE", (initial + " Plots").c_str());
    // INIT 1 or 2 shows the pictures and lets the run go on; 3 or more ends it.
    if (pd.INIT <= 2) return false;
    ui.askok(global_data.program_name.c_str(), "DBINIT>2 ENDS RUN");
    return true;
}

int run(PDEData& pd) {
    TRACE_FN("SolveStep::run");
    SolutionSet& u = size_solution(pd);
    InitialVal::initial_val(pd, u, pd.STARTTIME);
    if (initial_pictures(pd, "VALUE")) return 8;
    if (pd.time_dependent)
        Fatal_Error("A time-dependent problem is solved by its time stage (TimeSolve::run), not "
                    "by the steady solve step");
    if (pd.eigenvalue) return pd.FORCE_RGG ? Eigensol::real_eigen(pd) : Eigensol::complex_eigen(pd);
    NVector sets;
    if (pd.records) sets.copy(pd.records->set_numbers);
    // Variables that no set solves would end the run with their start values
    // as its answer.
    bool any = false;
    // Stops at the first set that loads, since one is enough to go on. ss_shell loads each set
    // again before solving it.
    for (int i = 1; i <= sets.length() && !any; i++) {
        bool nonlinear = false;
        any = CGSolve::load_set(pd, sets[i], nonlinear);
    }
    if (!any && pd.variables.count() > 0)
        Fatal_Error("The script's variables have no EQUATIONS to solve");
    return CGSolve::ss_shell(pd, u, sets, false);
}

} // namespace SolveStep
