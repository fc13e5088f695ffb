/*
 * Evaluates the formulas of explicitly given coefficients and global variables at the time t[0]
 * and writes the results into the solution set. Coefficients come first, cell by cell: formulas
 * are evaluated at the basis nodes, interpolated to coefficients and stored. Globals follow, from
 * an evaluator refreshed after those writes. Both stages share one Formulae cache, where get must
 * come before validate, and validate before the evaluation.
 */
#include "timestep/ExplicitValues.h"

#include <cstdio>
#include <map>
#include <utility>

#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "fe/BasisTable.h"
#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "solve/SolveEvaluator.h"
#include "system/Loading.h"
#include "trees/Tree.h"

namespace {

// The formulas as read, analysed once per region for one call and freed with it.
class Formulae {
public:
    explicit Formulae(PDEData& pd) : pd_(pd) {}
    // The cache owns the expanded trees, so a pointer from get is good only while this object
    // lives. Copying is disabled because two copies would free the same trees.
    ~Formulae() {
        for (auto& [key, t] : done_)
            Tree::free_tree(&t);
    }
    Formulae(const Formulae&) = delete;
    Formulae& operator=(const Formulae&) = delete;

    const Tree* get(const Tree* raw, int region) {
        // The key includes the region, so one formula used in regions 1 and 2 is expanded twice. A
        // repeated request returns the stored tree and leaves stale_ alone.
        auto [at, fresh] = done_.try_emplace({raw, region}, nullptr);
        if (fresh) {
            Formulas& f = *pd_.formulas;
            at->second =
                f.expand_definition(raw, region, &fits_, pd_.MOVING != 0, false, [](Tree* x) {
                    Tree::convert_time_derivatives(x);
                    return x;
                });
            f.fits.add_required_fits(fits_);
            stale_ = true;
        }
        return at->second;
    }
    // Brings the fits the formulas refer to up to date before they are evaluated.
    void validate(Evaluator& e) {
        // Cheap to call before each evaluation: work is done only if get has expanded something
        // new since the last call.
        if (!stale_) return;
        stale_ = false;
        Fit::validate_fits(pd_, e, &fits_);
    }

private:
    PDEData& pd_;
    std::map<std::pair<const Tree*, int>, Tree*> done_;
    NVector fits_;
    bool stale_ = false;
};

// The lengths are tested before indexing, so a missing record or a short array means the global is
// not explicit.
bool explicit_global(const ParseRecords* rec, int j) {
    return rec && j <= rec->gvaractive.length() && rec->gvaractive[j] == 2 &&
           j <= rec->gexpliciteq.length() && rec->gexpliciteq[j];
}

} // namespace

bool TimeSolve::has_explicit(const PDEData& pd) {
    return pd.explicit_conditions || (pd.records && pd.records->explicit_equations);
}

void TimeSolve::explicit_extrapolation(PDEData& pd, SolutionSet& set) {
    TRACE_FN("TimeSolve::explicit_extrapolation");
    if (!pd.mesh || !pd.formulas)
        Exec_Error("EXPLICIT values need the computational mesh and the analysed equations");
    Loading::map_active_coefficients(pd);
    CompMesh& mesh = *pd.mesh;
    const int F = pd.variables.field_count();
    SolveEvaluator se(pd, set, pd.timestate.t[0]);
    Evaluator& e = se.evaluator();
    Formulae formulae(pd);
    // Only the coefficient stage is skipped here; the globals below are handled either way.
    if (!pd.all_coefficients_active) {
        const int C = mesh.meshdof;
        DVector targets;
        // Indexed by variable from 1, entry 0 being unused. Each list holds the local numbers of
        // the coefficients to be given in the current cell.
        std::vector<LVector> noted((size_t)F + 1);
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c) || c > pd.explicit_cell.length() || !pd.explicit_cell.test(c))
                continue;
            mesh.load_cell(e.cx, c);
            e.load_slices();
            const BasisKind& kind = *e.cx.solution_kind;
            if (!kind.nodes) BasisTable::build();
            const int nf = e.cx.ecofix.length();
            // Each formula at the basis nodes of the coefficients it gives.
            std::vector<DVector> values((size_t)F + 1);
            for (int v = 1; v <= F; v++)
                noted[(size_t)v].resize(0, nf);
            for (int l = 1; l <= nf; l++) {
                const int g = e.cx.ecofix[l];
                if (g < 1 || g > C) continue;
                // The evaluation point is set at most once per node, and only if some variable has
                // an explicit coefficient there.
                bool placed = false;
                for (int v = 1; v <= F; v++) {
                    if (!pd.explicit_coefficients.rows[v].test(g)) continue;
                    const Tree* raw = (const Tree*)pd.explicit_eq.rows[v].elem[g];
                    if (!raw) Exec_Error("Bad Tree pointer");
                    const Tree* t = formulae.get(raw, e.cx.region);
                    formulae.validate(e);
                    if (!placed) {
                        e.cx.point.set_local((*kind.nodes)[l]);
                        placed = true;
                    }
                    DVector& row = values[(size_t)v];
                    // Sized on first use and indexed by local number, so only the entries listed
                    // in noted carry a value.
                    if (row.length() < nf) row.resize(nf, nf);
                    row[l] = e.eval_root(t);
                    noted[(size_t)v].push(l);
                }
            }
            for (int v = 1; v <= F; v++) {
                const LVector& list = noted[(size_t)v];
                if (list.length() == 0) continue;
                DVector& to = set.values[v];
                // The slice starts from the present coefficients, and only the listed ones are
                // copied back. If the list is 2 and 5, the cell's other coefficients in the set
                // stay as they were. A coefficient handled in two cells ends with the value from
                // the later one.
                e.cx.load_time_slice(to, 0);
                if (!e.cx.interpolate_time_slice(values[(size_t)v], list)) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "The EXPLICIT values of variable %d in cell %d have no "
                                  "interpolant",
                                  v, c);
                    Exec_Error(text);
                }
                for (int k = 1; k <= list.length(); k++) {
                    const int l = list[k];
                    to[e.cx.ecofix[l]] = e.cx.tslice[l];
                }
            }
        }
    }
    const ParseRecords* rec = pd.records.get();
    // The globals are numbered after the fields: 5 variables with 3 fields leave globals 1 and 2.
    const int G = pd.variables.count() - F;
    bool loaded = false;
    for (int j = 1; j <= G && j <= set.globals.length(); j++) {
        if (!explicit_global(rec, j)) continue;
        // No cell supplies a region for a global, so its formula is always expanded for region 1.
        const Tree* t = formulae.get(rec->gexpliciteq[j], 1);
        if (!loaded) {
            // The coefficients may have changed above, so the evaluator is refreshed and given a
            // cell before the first explicit global. This happens once, and not at all if there is
            // no such global.
            se.refresh();
            se.load_first_live_cell();
            loaded = true;
        }
        formulae.validate(e);
        set.globals[j] = e.eval_root(t);
    }
}
