/*
 * Appends one value per curve to each history of the wanted axis when a time step or a stage is
 * sampled. sample_histories binds an evaluator to the solution, sample_with takes the plot lock
 * and walks the history list, and sample_one evaluates the expressions at the AT points or over
 * the modes. Curves have to grow in step with their abscissae, because the picture pairs the two
 * by index; so a failed evaluation or a point outside the mesh adds a 0 and is not skipped.
 */
#include "histories/HistorySampling.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "assembly/SolutionSet.h"
#include "evaluation/Evaluator.h"
#include "exports/DoPlot.h"
#include "exports/PointValues.h"
#include "fits/FitEvaluation.h"
#include "histories/HistoryPicture.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "solve/SolveEvaluator.h"
#include "trees/ScriptError.h"

namespace HistoryPlots {

namespace {

// The value of a tree, 0 when its evaluation fails (a stop request goes on up).
double value_or_zero(Evaluator& e, const Tree* t) {
    if (!t) return 0;
    try {
        return e.eval_root(t);
    } catch (RTException& x) {
        // These two categories count as a failed evaluation; any other is thrown on unchanged.
        if (x.category != stop_exec && x.category != stop_parse) throw;
        return 0;
    }
}

void set_mode(HistoryPlot& h, Evaluator& e, int mode) {
    if (!plot_hooks.bind_mode)
        Exec_Error("Histories of eigenmodes are not available in this build (no mode solutions)");
    plot_hooks.bind_mode(h, mode, e);
}

} // namespace

DPoint3 at_position(PDEData& pd, const HistoryPlot& h, Evaluator& e, int j) {
    const Tree* t = h.at_trees.get(j);
    const int code = j <= h.at_codes.length() ? h.at_codes[j] : 0;
    // A coordinate tree wins over a node number. Code 5 without a tree gives the position of node
    // 5, and code 0 without a tree ends in the error below.
    if (!t && code > 0) {
        CompMesh& m = *pd.mesh;
        if (code > m.nnodes) script_error(&h.position, "'AT' location not found!");
        return m.pos[code];
    }
    if (!t) script_error(&h.position, "'AT' location not found!");
    DPoint3 p{0, 0, 0};
    e.eval_point(t, p, pd.dimension);
    return p;
}

namespace {

// The evaluator's solution, time and mode, given back after a history over the modes.
struct ModeScope {
    Evaluator& e;
    PDEData& pd;
    const EvalSolution* solution;
    double time;
    int mode;
    ModeScope(Evaluator& ev, PDEData& p)
        : e(ev), pd(p), solution(ev.solution), time(ev.time),
          mode(ev.problem ? ev.problem->mode : 0) {}
    // Runs also when an evaluation throws, so the caller's evaluator does not stay bound to the
    // last mode.
    ~ModeScope() {
        e.set_solution(solution, time);
        if (e.problem) e.problem->mode = mode;
        pd.current_mode = 0;
    }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;
};

} // namespace

void sample_one(PDEData& pd, HistoryPlot& h, Evaluator& e) {
    if (h.fits.length() > 0) Fit::validate_fits(pd, e, &h.fits);
    std::optional<ModeScope> modes;
    if (h.mode_layout != 0) modes.emplace(e, pd);
    const int points = h.at_trees.length();
    if (points > 0) {
        if (!pd.mesh) Exec_Error("History points need the computational mesh");
        CompMesh& m = *pd.mesh;
        // In layout 1 the rows are modes of the first expression, otherwise they are the
        // expressions: 4 modes at 2 points push 8 values, into curves (1, 1) to (4, 2).
        const int slots = h.mode_layout == 1 ? pd.MODES : h.expressions.length();
        for (int j = 1; j <= points; j++) {
            const DPoint3 p = at_position(pd, h, e, j);
            const int c = PointValues::locate(m, e, p, 0.01, true);
            // A result of 0 means that no cell was found; others may be negative, so the magnitude
            // indexes the cell table.
            const int region = c != 0 ? m.cellreg[std::abs(c)] : 0;
            for (int s = 1; s <= slots; s++) {
                if (h.mode_layout == 1) set_mode(h, e, s);
                double v = 0;
                if (c != 0) {
                    PointValues::place(m, e, c, p);
                    const int k = h.mode_layout == 1 ? 1 : s;
                    v = value_or_zero(e, PointValues::expression(h, k, region));
                }
                h.curve(s, j).push(v);
            }
        }
    } else {
        for (int k = 1; k <= h.expressions.length(); k++) {
            const Tree* t = PointValues::expression(h, k, 1);
            if (h.mode_layout == 2) {
                for (int mode = 1; mode <= pd.MODES; mode++) {
                    set_mode(h, e, mode);
                    h.curve(k, mode).push(value_or_zero(e, t));
                }
            } else {
                h.curve(k, 1).push(value_or_zero(e, t));
            }
        }
    }
}

void sample_with(PDEData& pd, Evaluator& e, double x, char axis) {
    TRACE_FN("DoPlot::sample_histories");
    if (pd.history_list.length() == 0) return;
    DoPlot::PlotLock lock(pd, "history_point");
    // Times are kept once for the whole problem, not per history; shown_samples reads them from
    // this list.
    if (axis == 'T') pd.history_times.push(x);
    for (int i = 1; i <= pd.history_list.length(); i++) {
        auto* h = pd.plots ? dynamic_cast<HistoryPlot*>((*pd.plots)[pd.history_list[i]]) : nullptr;
        if (!h || h->axis != axis) continue;
        sample_one(pd, *h, e);
        // The abscissa is evaluated after sample_one has put back the solution and mode, so it
        // does not see the last mode.
        if (h->versus)
            h->abscissae.push(value_or_zero(e, h->abscissa));
        else if (axis == 'S')
            h->abscissae.push(x);
    }
}

void sample_histories(PDEData& pd, SolutionSet& u, double x, char axis) {
    if (pd.history_list.length() == 0) return;
    SolveEvaluator se(pd, u, x);
    sample_with(pd, se.evaluator(), x, axis);
}

void install() {
    plot_hooks.sample_histories = sample_histories;
    install_picture();
}

void install_picture() {
    plot_hooks.picture[plot_kind::history] = draw_history;
}

} // namespace HistoryPlots
