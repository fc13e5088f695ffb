#include "exports/DoPlot.h"

#include <cstdio>

#include "analysis/Formulas.h"
#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "style/PlotStyle.h"
#include "assembly/SolutionSet.h"
#include "evaluation/Evaluator.h"
#include "exports/DataExports.h"
#include "exports/SummaryExport.h"
#include "fits/FitEvaluation.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "plotrecords/PlotTimes.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "timestep/TimePlots.h"
#include "settings/GlobalData.h"
#include "solve/SolveEvaluator.h"
#include "trees/ScriptError.h"

namespace DoPlot {

GroupHooks group_hooks;

namespace {

// The two evaluators of a group, bound to the current solution at the current time.
SolutionSet& current_solution(PDEData& pd) {
    if (!pd.solution_sets[0])
        Exec_Error("Plots and exports need the run's solution, and the problem has none");
    return *pd.solution_sets[0];
}

struct Evaluators {
    SolveEvaluator first, second;
    explicit Evaluators(PDEData& pd)
        : first(pd, current_solution(pd), pd.problem_time),
          second(pd, current_solution(pd), pd.problem_time) {}
    Evaluator* e1() { return &first.evaluator(); }
    Evaluator* e2() { return &second.evaluator(); }
};

struct PlotLock {
    PDEData& pd;
    PlotLock(PDEData& p, const char* owner) : pd(p) {
        if (!pd.plot_lock.try_lock(owner, pd.thread_number)) {
            ui_services().progress_start(pd.gauge, "Wait for Plot Action", 0, false);
            pd.plot_lock.lock(owner, pd.thread_number);
        }
    }
    ~PlotLock() { pd.plot_lock.unlock(); }
    PlotLock(const PlotLock&) = delete;
    PlotLock& operator=(const PlotLock&) = delete;
};

Plot* plot_of(PDEData& pd, int n) {
    Plot* p = pd.plots ? (*pd.plots)[n] : nullptr;
    if (!p) {
        char text[96];
        std::snprintf(text, sizeof text, "Plot %d is not in the problem's plot table", n);
        Exec_Error(text);
    }
    return p;
}

bool picture_drawn(const Plot& p) {
    return !p.print_only && p.kind >= 1 && p.kind <= 22 && plot_hooks.picture[p.kind] &&
           Plot::framing_available() && group_hooks.write_group;
}

void group_records(PDEData& pd, const NVector& list, int drawn) {
    if (drawn == 0) return;
    if (!group_hooks.write_group)
        Exec_Error("Graphics-file records of plot groups are not available in this build");
    group_hooks.write_group(pd, list, drawn);
}

void pause_plots(PDEData& pd) {
    if (pd.PAUSEPLOTS) ui_services().askok(global_data.program_name.c_str(), "Pause");
}

// The text exports of the plot kinds: the SUMMARY page here; the grid and line
// exports of the plane and elevation kinds come with their pictures.
void text_export(Plot& plot, Evaluator* e1) {
    if (!e1) Exec_Error("Text export of a plot without an evaluator");
    if (plot.kind == plot_kind::summary || plot.kind == plot_kind::modal_summary) {
        SummaryExport::summary_plot(plot, *e1);
        return;
    }
    if (plot.kind >= 1 && plot.kind <= 22 && plot_hooks.kind_text_export[plot.kind]) {
        plot_hooks.kind_text_export[plot.kind](plot, e1);
        return;
    }
    if (plot.not_drawn_logged & 2) return;
    plot.not_drawn_logged |= 2;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Plot %d (%s, kind %d): its text export (EXPORT, PRINT) is written with its "
                  "picture, which is not available in this build\n",
                  plot.number, plot_kind::name(plot.kind), (int)plot.kind);
    plot.problem->log_line(text);
    thread_log_line(plot.thread, text);
    ui_services().warning_message("Export not written", text);
}

void validate_fits(Plot& plot, Evaluator& e) {
    Fit::validate_fits(*plot.problem, e, &plot.fits);
}

void bind_mode(Plot& plot, int mode, Evaluator& e) {
    PDEData& pd = *plot.problem;
    if (!pd.solution_set_list || mode < 1 || mode > pd.solution_set_list->count) {
        char text[128];
        std::snprintf(text, sizeof text, "Plot %d shows mode %d, and the run holds no such mode",
                      plot.number, mode);
        Exec_Error(text);
    }
    e.set_solution(&(*pd.solution_set_list)[mode].eval_view(), 0);
    if (e.problem) e.problem->mode = mode;
}

} // namespace

const char* number_text(BString& out, double x, int d) {
    const char* s = out.format_double(x, d, true, false);
    while (*s == ' ')
        ++s;
    return s;
}

void status_text(PDEData& pd, BString& out) {
    BString a, b, c;
    char text[400];
    int at = std::snprintf(text, sizeof text, "%s:  ", pd.name.c_str());
    auto put = [&](const char* format, auto... v) {
        if (at < (int)sizeof text)
            at += std::snprintf(text + at, sizeof text - (size_t)at, format, v...);
    };
    if (pd.time_dependent) {
        const TimeState& ts = pd.timestate;
        put("Cycle=%d  Time=%s  dt=%s", (int)ts.cycle, number_text(a, ts.t[0], 6),
            number_text(b, ts.dt, 6));
    } else {
        put("Grid#%d", (int)pd.regrid_count);
    }
    const int order = pd.effective_order > 0 ? pd.effective_order : pd.ORDER;
    put("  P%d  Nodes=%d Cells=%d RMS Err=%s", order, pd.mesh_nodes(), pd.mesh_cells(),
        number_text(c, pd.rms_error, 6));
    out.set(text);
}

namespace {

// Selects strip list n with the world 0..1 by 0..h, unclipped, in the style's
// text colour, left-aligned.
void begin_strip(Drawing& d, const PlotStyle& style, int n, double h, double size) {
    d.select_list(n);
    d.set_extent(0, 0, 1, h, false);
    d.unclip();
    d.set_font_size(size, 0);
    d.text_color(style.text_color, false);
    d.text_center(0, 0);
}

} // namespace

void title_strip(PDEData& pd, Drawing& d, const PlotStyle& style) {
    begin_strip(d, style, 3, 2, style.title_strip_size);
    d.text_xy(0, 0.3, pd.title.c_str());
    d.text_center(1, 0);
    d.text_xy(1, 1, pd.parse_time_text.c_str());
    d.text_xy(1, 0, global_data.plot_version.c_str());
    d.text_center(0, 0);
}

void bottom_strip(Drawing& d, const PlotStyle& style, double row, const char* text) {
    begin_strip(d, style, 4, 3, style.bottom_strip_size);
    d.text_xy(0, row, text);
}

void show_plots(PDEData& pd, const NVector& list) {
    TRACE_FN("DoPlot::show_plots");
    const long long start = clock_ms();
    Evaluators ev(pd);
    PlotLock lock(pd, "show_plots");
    int drawn = 0;
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        if (p->kind < 1 || p->kind > 22 || p->kind == plot_kind::restart)
            Exec_Error("Plot type not handled in Show_Plots!");
        if (plot_kind::is_data_export(p->kind)) script_error(&p->position, "Export in plotlist");
        p->do_plot(true, ev.e1(), ev.e2());
        if (picture_drawn(*p)) drawn++;
        ui_services().progress_increment(pd.gauge, 1);
    }
    group_records(pd, list, drawn);
    pause_plots(pd);
    if (timing_switch) {
        char line[64];
        std::snprintf(line, sizeof line, "Timing: SHOW_PLOTS TIME=%d MS\n",
                      (int)(clock_ms() - start));
        thread_log_line(pd.thread_number, line);
    }
}

int show_monitors(PDEData& pd, const NVector& list, int min_ms) {
    TRACE_FN("DoPlot::show_monitors");
    if (list.length() == 0) return 0;
    const uint32_t now = (uint32_t)clock_ms();
    if ((uint32_t)(now - pd.last_monitor_ms) < (uint32_t)min_ms && !pd.BUSYMON) return 0;
    PlotLock lock(pd, "show_monitors");
    const long long start = clock_ms();
    Evaluators ev(pd);
    int drawn = 0;
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        p->do_plot(pd.HARDMONITOR != 0, ev.e1(), ev.e2());
        if (picture_drawn(*p)) drawn++;
        ui_services().progress_increment(pd.gauge, 1);
    }
    const int ms = (int)(clock_ms() - start);
    pd.last_monitor_ms = (uint32_t)clock_ms();
    if (pd.HARDMONITOR) group_records(pd, list, drawn);
    return ms;
}

void show_eig_plots(PDEData& pd) {
    TRACE_FN("DoPlot::show_eig_plots");
    Evaluators ev(pd);
    PlotLock lock(pd, "show_eig_plots");
    // The eigenvalue page: its SUMMARY's text here, its picture with the drawings.
    if (Plot* sp = pd.summary_plot.get()) {
        SummaryExport::eigen_summary(*sp, *ev.e1());
        pd.current_mode = 0;
        ev.first.set_mode(0);
        ev.first.refresh();
    }
    if (!pd.eigenvalue_page_logged) {
        pd.eigenvalue_page_logged = 1;
        const char* text = "The eigenvalue page is a picture, which is not drawn in this build\n";
        pd.log_line(text);
        thread_log_line(pd.thread_number, text);
        ui_services().warning_message("Plot not drawn", text);
    }
    const NVector& list = pd.plots_list;
    int drawn = 0;
    auto draw_mode = [&](int mode) {
        for (int i = 1; i <= list.length(); i++) {
            Plot* p = plot_of(pd, list[i]);
            if (p->mode != mode) continue;
            p->do_plot(true, ev.e1(), ev.e2());
            if (picture_drawn(*p)) drawn++;
            ui_services().progress_increment(pd.gauge, 1);
        }
    };
    for (int mode = 1; mode <= pd.MODES; mode++) {
        pd.current_mode = mode;
        if (pd.formulas) pd.formulas->fits.invalidate_fits(3);
        if (pd.plot_bases) pd.plot_bases->invalidate_ongrids();
        draw_mode(mode);
    }
    pd.current_mode = 0;
    ev.first.set_mode(0);
    ev.second.set_mode(0);
    ev.first.refresh();
    ev.second.refresh();
    draw_mode(0);
    group_records(pd, list, drawn);
    pause_plots(pd);
}

void do_exports(PDEData& pd, const NVector& list) {
    TRACE_FN("DoPlot::do_exports");
    if (list.length() == 0) return;
    Evaluators ev(pd);
    if (!pd.eigenvalue) {
        for (int i = 1; i <= list.length(); i++)
            plot_of(pd, list[i])->do_plot(true, ev.e1(), ev.e2());
        return;
    }
    for (int mode = 1; mode <= pd.MODES; mode++) {
        pd.current_mode = mode;
        if (pd.formulas) pd.formulas->fits.invalidate_fits(3);
        for (int i = 1; i <= list.length(); i++) {
            Plot* p = plot_of(pd, list[i]);
            if (p->mode != mode) continue;
            // A replica writes through its source item's file: one file, one
            // output per mode.
            Plot* source = const_cast<Plot*>(p->source);
            auto* item = dynamic_cast<DataExport*>(p);
            auto* from = dynamic_cast<DataExport*>(source);
            if (source) {
                p->sequence = source->sequence;
                p->output_name = source->output_name;
            }
            if (item && from) {
                item->writer = from->writer;
                item->writer_deleter = nullptr;
            }
            p->do_plot(true, ev.e1(), ev.e2());
            if (source) source->sequence = p->sequence;
            // The writer goes back to the source, also one the replica opened.
            if (item && from) {
                if (item->writer != from->writer) {
                    from->drop_writer();
                    from->writer = item->writer;
                    from->writer_deleter = item->writer_deleter;
                }
                item->writer = nullptr;
                item->writer_deleter = nullptr;
            }
        }
    }
}

void install() {
    plot_hooks.text_export = text_export;
    plot_hooks.data_export = DataExports::do_plot;
    plot_hooks.validate_fits = validate_fits;
    plot_hooks.bind_mode = bind_mode;
    plot_hooks.show_plots = show_plots;
    plot_hooks.show_monitors = show_monitors;
    time_plot_hooks.draw_group = draw_time_group;
}

void draw_time_group(PDEData& pd, const PlotTime& group, bool monitor) {
    if (monitor) {
        show_monitors(pd, group.plots, 0);
        return;
    }
    show_plots(pd, group.plots);
    do_exports(pd, group.exports);
}

} // namespace DoPlot
