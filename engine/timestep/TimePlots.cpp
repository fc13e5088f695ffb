/*
 * Decides which plot groups fall due at a time level, draws them through the installed hook, and
 * reports the run on the side panel and in the job log. The schedule itself is the state: due and
 * next_plot_time both advance the position in each record's list of times, so the groups of a
 * level must be shown before the next plot time is asked for. Drawing happens with the problem's
 * time set to the level shown.
 */
#include "timestep/TimePlots.h"

#include <algorithm>
#include <cstdio>

#include "containers/BString.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotTimes.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "reader/ParseRecords.h"
#include "sparse/SparseCG.h"

TimePlotHooks time_plot_hooks;

namespace TimePlots {

namespace {

std::string number(double x) {
    return BString().format_double(x);
}

} // namespace

std::vector<Due> due(PlotTimeList& list, double T, double dt, int c, bool monitors_only,
                     int stop_code) {
    std::vector<Due> out;
    // Stop codes from 108 up make every record that still has something pending fall due, whatever
    // its time or cycle.
    const bool all = stop_code >= 108;
    for (int i = 1; i <= list.count(); i++) {
        PlotTime& r = list[i];
        const bool monitor = r.monitor != 0;
        if (r.cycles > 0) {
            if (monitor && monitors_only) {
                out.push_back({i, true});
                continue;
            }
            if (c >= r.next_cycle || all) {
                out.push_back({i, monitor});
                // The next cycle moves by one interval from its old value, not from c: with an
                // interval of 5, a record due at cycle 5 waits for 10.
                r.next_cycle += r.cycles;
            }
            continue;
        }
        // Listed times are counted from 1, so an unset index of 0 becomes the first entry.
        r.next_index = std::max(r.next_index, 1);
        if (r.next_index > r.times.length()) continue;
        if (monitor && monitors_only) {
            out.push_back({i, true});
            continue;
        }
        // The hundredth of a step absorbs rounding: with dt = 0.1 a level of 0.9995 reaches 1.0005
        // and draws the plot listed at 1.
        if (T + 0.01 * dt > r.times[r.next_index] || all) {
            out.push_back({i, monitor});
            r.next_index++;
        }
    }
    return out;
}

// Besides giving the time, this moves each record past its listed times at or before T. Called
// before show has handled level T, it would take that level's plots off the schedule. Records that
// go by cycles have no time to land on and are passed over.
double next_plot_time(PlotTimeList* list, double T, double end_time) {
    double best = end_time;
    if (!list) return best;
    for (int i = 1; i <= list->count(); i++) {
        PlotTime& r = (*list)[i];
        if (r.cycles > 0) continue;
        r.next_index = std::max(r.next_index, 1);
        int k = r.next_index;
        while (k <= r.times.length() && r.times[k] <= T)
            k++;
        r.next_index = k;
        if (k <= r.times.length()) best = std::min(best, r.times[k]);
    }
    return best;
}

void start_at(PlotTimeList* list, double T) {
    if (!list) return;
    for (int i = 1; i <= list->count(); i++) {
        PlotTime& r = (*list)[i];
        if (r.cycles > 0) continue;
        r.next_index = std::max(r.next_index, 1);
        // A time equal to T is left pending, so the plots listed for the start itself are still
        // drawn.
        while (r.next_index <= r.times.length() && r.times[r.next_index] < T)
            r.next_index++;
    }
}

namespace {

void draw(PDEData& pd, const PlotTime& group, bool monitor) {
    // Tested only when a group is to be drawn, so a run without due groups works without the hook.
    if (!time_plot_hooks.draw_group)
        Exec_Error("Plot scheduling of time runs (the plots and exports of a plot time) is not "
                   "installed in this program");
    time_plot_hooks.draw_group(pd, group, monitor);
}

} // namespace

void show(PDEData& pd, double T, double dt, int c, bool monitors_only) {
    TRACE_FN("TimeSolve::show_timeplots");
    if (!pd.plot_times) return;
    if (pd.plot_bases) pd.plot_bases->invalidate_ongrids();
    TimeState& ts = pd.timestate;
    // Only ts.t[0] is put back, on the normal way out and on an exception; problem_time and
    // cycle_count keep the values of the level shown.
    const double kept = ts.t[0];
    ts.t[0] = T;
    // What the groups evaluate and write (the plot evaluators, REPORT values,
    // export headers, the graphics file's group header) is at the plot time and
    // its cycle.
    pd.problem_time = T;
    pd.cycle_count = c;
    try {
        const std::vector<Due> groups =
            due(*pd.plot_times, T, dt, c, monitors_only, pd.stop_request);
        for (const Due& d : groups)
            draw(pd, (*pd.plot_times)[d.record], d.monitor);
        // AUTOHIST: a drawn group brings the histories up to date as monitors.  A
        // history a group has just drawn is current: drawn again, its pane would
        // show other label positions than the record of the group.
        if (!groups.empty() && pd.AUTOHIST && pd.history_list.length() > 0 &&
            plot_hooks.show_monitors) {
            std::vector<uint16_t> drawn;
            for (const Due& d : groups) {
                const NVector& l = (*pd.plot_times)[d.record].plots;
                // These vectors count from 1, so their first element lies at data() + 1.
                drawn.insert(drawn.end(), l.data() + 1, l.data() + 1 + l.length());
            }
            // The binary search below needs sorted numbers; a plot drawn by two groups may stand
            // here twice without harm to it.
            std::sort(drawn.begin(), drawn.end());
            NVector rest;
            for (int i = 1; i <= pd.history_list.length(); i++)
                if (!std::binary_search(drawn.begin(), drawn.end(), pd.history_list[i]))
                    rest.push(pd.history_list[i]);
            if (rest.length() > 0) plot_hooks.show_monitors(pd, rest, 0);
        }
    } catch (...) {
        ts.t[0] = kept;
        throw;
    }
    ts.t[0] = kept;
}

// Ignores times and cycles and leaves the schedule as it is, so no record is marked as drawn.
void force(PDEData& pd) {
    TRACE_FN("TimeSolve::forceplots");
    if (!pd.plot_times) return;
    for (int i = 1; i <= pd.plot_times->count(); i++) {
        const PlotTime& r = (*pd.plot_times)[i];
        if (!r.monitor) draw(pd, r, false);
    }
}

std::string error_label(int kind, int number, int fields, int globals) {
    char b[32];
    switch (kind) {
    case 'G':
        // The blank keeps the label's width: number 3 gives "G3 " with fewer than 10 globals and
        // "G3" with 10 or more.
        std::snprintf(b, sizeof b, globals < 10 ? "G%d " : "G%d", number);
        return b;
    case 'C':
        std::snprintf(b, sizeof b, fields < 10 ? "V%d " : "V%d", number);
        return b;
    case 'x':
        return "Vol";
    case 's':
        return "Skw";
    default:
        return "";
    }
}

void tr_status(PDEData& pd) {
    void* panel = pd.side_panel;
    if (!panel) return;
    UIServices& ui = ui_services();
    const TimeState& ts = pd.timestate;
    // The whole report at once, under the status lines' lock.
    struct Hold {
        UIServices& ui;
        void* panel;
        // Locking in the constructor and unlocking in the destructor releases the panel on every
        // way out, an exception from a row included.
        Hold(UIServices& u, void* p) : ui(u), panel(p) {
            ui.lock_status(panel, true, "PDEData::tr_status");
        }
        ~Hold() { ui.lock_status(panel, false, "PDEData::tr_status"); }
    } hold(ui, panel);
    ui.clearreport(panel, 0, true);
    auto row = [&](const char* label, const std::string& value) {
        ui.report(panel, 0, label, value.c_str(), true);
    };
    auto integer = [](long long x) { return std::to_string(x); };
    row(pd.name.c_str(), "");
    pd.show_times(0, true);
    pd.elapsed_line = 2; // below the name
    if (pd.STAGES > 0) row("Stage", integer(pd.stage));
    row("Cycle", integer(ts.cycle));
    row("Time", number(ts.t[0]));
    row("Dt", number(ts.dt));
    row("Nodes", integer(pd.mesh_nodes()));
    const int cells = pd.mesh_cells();
    row(cells >= pd.cell_limit && pd.cell_limit > 0 ? "Cells>Limit" : "Cells", integer(cells));
    const int dof = pd.mesh_unknowns();
    row("DOF", integer(dof));
    const int F = pd.variables.field_count(), G = pd.variables.count() - F;
    const int K = pd.records ? pd.records->constraint_count : 0;
    // Each field variable counts once per mesh unknown, constraints and globals once: 1000
    // unknowns, 2 fields, 1 constraint and 1 global make 2002. The product is taken in long long
    // so a large mesh does not overflow int.
    row("Unknowns", integer((long long)dof * F + K + G));
    row("Mem(KiB)", integer(pd.job ? pd.job->memory_kib(false) : 0));
    row("RMS Xerr", number(ts.rms_xerr));
    char label[48];
    // The records mark a field variable by 'C', but the panel shows it as V, as in the step log.
    const MaxError& x = pd.max_errors[0];
    std::snprintf(label, sizeof label, "Max Xerr(%c%d)", x.kind == 'C' ? 'V' : (char)x.kind,
                  x.second);
    row(label, number(ts.max_xerr));
    row("RMS Terr", number(ts.rms_terr));
    const MaxError& t = ts.terr;
    if (t.kind == 'C')
        std::snprintf(label, sizeof label, "Max Terr(V%d)", t.second);
    else if (t.kind == 'x')
        std::snprintf(label, sizeof label, "Max Terr(Vol)");
    else if (t.kind == 's')
        std::snprintf(label, sizeof label, "Max Terr(Skew)");
    else if (t.kind == 'r')
        std::snprintf(label, sizeof label, "Grow Limit");
    else
        std::snprintf(label, sizeof label, "Max Terr(%c%d)", (char)t.kind, t.second);
    row(label, number(ts.max_terr));
    if (ts.solver_failed) row(SparseCG::status_name(ts.failed_code), "");
    if (pd.table_error_table) row("TABLE RANGE Error", "");
    if (ts.pde_set > 0) row("PDE set", integer(ts.pde_set));
}

std::string step_line(PDEData& pd) {
    const TimeState& ts = pd.timestate;
    std::string s = "Step " + std::to_string(ts.cycle) + " Time=" + number(ts.t[0]);
    s += " Dt=" + number(ts.dt);
    char b[160];
    std::snprintf(b, sizeof b, " Nodes=%d Cells=%d DOF=%d RMS ERR=", pd.mesh_nodes(),
                  pd.mesh_cells(), pd.mesh_unknowns());
    s += b + number(ts.rms_xerr);
    s += " MAX ERR=" + number(ts.max_xerr);
    const int F = pd.variables.field_count(), G = pd.variables.count() - F;
    // The label names the holder of the largest single error, while the number after it is the
    // combined error that the step control judges.
    s +=
        " TIME ERR(" + error_label(ts.terr.kind, ts.terr.second, F, G) + ")=" + number(ts.rms_terr);
    return s;
}

void log_step(PDEData& pd) {
    TRACE_FN("TimeSolve::log_step");
    pd.log(step_line(pd).c_str());
    pd.log_cg_counts("CG");
    if (!pd.job || !pd.job->job_log) return;
    char b[48];
    std::snprintf(b, sizeof b, " MEM(KiB)=%d\n", pd.job->memory_kib(false));
    // The memory figure is formatted before the lock is taken, so the lock covers only the write
    // and the flush.
    MutexLocker hold(pd.job->log_lock, "log_step", thread_number());
    std::fputs(b, pd.job->job_log);
    std::fflush(pd.job->job_log);
}

} // namespace TimePlots
