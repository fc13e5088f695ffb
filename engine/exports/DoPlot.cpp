/*
 * Draws a problem's plot groups, monitors and eigenvalue page, runs its exports, and installs
 * these entry points in the plot hooks. A group binds two evaluators to the current solution,
 * takes the plot lock, switches the panel if needed, prepares the plot meshes and draws its plots;
 * only then are the drawn ones written to the graphics file as one group, for monitors only with
 * HARDMONITOR. Eigenvalue runs go through the list mode by mode and must reset the mode to 0
 * before the plots of no mode. Writes to the graphics file pass through write_graphics, so a
 * failed write costs the file but not the run.
 */
#include "exports/DoPlot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "style/PlotStyle.h"
#include "assembly/SolutionSet.h"
#include "evaluation/Evaluator.h"
#include "exports/DataExports.h"
#include "exports/SummaryExport.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "plots/GraphicsFile.h"
#include "text/BFile.h"
#include "fits/FitEvaluation.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "plotrecords/PlotTimes.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "timestep/TimePlots.h"
#include "settings/GlobalData.h"
#include "solve/SolveEvaluator.h"
#include "trees/ScriptError.h"

namespace DoPlot {

// The lock is first tried without waiting, so the wait message appears only when another holder
// really makes this call block.
PlotLock::PlotLock(PDEData& p, const char* owner) : pd(p) {
    if (!pd.plot_lock.try_lock(owner, pd.thread_number)) {
        ui_services().progress_start(pd.gauge, "Wait for Plot Action", 0, false);
        pd.plot_lock.lock(owner, pd.thread_number);
    }
}

// Unlocking here frees the lock also when a plot throws out of its group.
PlotLock::~PlotLock() {
    pd.plot_lock.unlock();
}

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

bool graphics_lost(const PDEData& pd) {
    return pd.graphics && pd.graphics->write_errno != 0;
}

// Runs write on the graphics file.  The first failed write is reported as a lost
// output naming the file and the reason, and the file is dropped: the run goes on
// without recording its later groups.
template <class Write> void write_graphics(PDEData& pd, Write write) {
    // Needs pd.graphics set, which the callers check. A file lost earlier ends the call here, so
    // the loss is not reported twice.
    if (graphics_lost(pd)) return;
    // The file is cut back to its last whole group when a write fails.
    const int64_t start = pd.graphics->state == BFile::writing ? pd.graphics->position() : -1;
    try {
        write();
    } catch (const RTException&) {
        // An exception that comes with a failed write is absorbed and reported below. One thrown
        // while write_errno is still 0 has another cause and goes on to the caller.
        if (!graphics_lost(pd)) throw;
    }
    if (!graphics_lost(pd)) return;
    BFile& f = *pd.graphics;
    const std::string name = f.final_name.empty() ? f.name.c_str() : f.final_name.c_str();
    const std::string text = "File " + name +
                             " could not be written: " + std::strerror(f.write_errno) +
                             " (the run's later plot groups are not recorded)";
    f.abandon(start);
    pd.output_failed(text);
}

Plot* plot_of(PDEData& pd, int n) {
    Plot* p = pd.plots ? (*pd.plots)[n] : nullptr;
    if (!p) {
        char text[96];
        std::snprintf(text, sizeof text, "Plot %d is not in the problem's plot table", n);
        Exec_Error(text);
    }
    return p;
}

// Decides which plots count in a group record and whether a summary page still needs its text
// export. The range test must precede the lookup, as the kind indexes the hook table.
bool picture_drawn(const Plot& p) {
    return !p.print_only && p.kind >= 1 && p.kind <= 22 && plot_hooks.picture[p.kind] &&
           Plot::framing_available();
}

// The plot records of the drawn plots of a group, its terminator and the flush;
// the group header with their count comes first.
void group_records(PDEData& pd, const std::vector<Plot*>& drawn, Drawing* page) {
    // The header's count must match the records that follow: 3 drawn plots and a page give 4. With
    // nothing drawn no header is written.
    const int n = (int)drawn.size() + (page ? 1 : 0);
    if (n == 0) return;
    if (!pd.graphics) Exec_Error("Plot groups need the run's graphics file, and the run has none");
    write_graphics(pd, [&] {
        pd.put_group(n);
        if (page) GraphicsFile::write_page_record(*pd.graphics, *page);
        for (Plot* p : drawn)
            p->write_pgx();
        pd.graphics->write_short(0);
        // Flushing inside the callback lets an error that shows up only now still reach
        // write_graphics, which cuts the file back to where this group began.
        pd.graphics->flush();
    });
}

void pause_plots(PDEData& pd) {
    if (pd.PAUSEPLOTS) ui_services().askok(global_data.program_name.c_str(), "Pause");
}

// Which group the panel shows: both flags in a time run, else the one drawn.
void show_group(PDEData& pd, bool plots) {
    UIServices& ui = ui_services();
    if (pd.time_dependent) {
        ui.displayall(pd.plot_panel);
        pd.plots_shown = pd.monitors_shown = 1;
    } else {
        const NVector& panes = plots ? pd.plot_panes : pd.monitor_panes;
        ui.displayplotgroup(pd.plot_panel, panes.data() + 1, panes.length());
        pd.plots_shown = plots ? 1 : 0;
        pd.monitors_shown = plots ? 0 : 1;
    }
}

// The group's progress gauge and, with PREPLOT, the pre-validation of its plot
// meshes (the plot meshes' room), for the plots whose kind this build draws (the
// others need no plot mesh); without that room each plot validates its own.
void mesh_list(PDEData& pd, const NVector& list, const char* title, Evaluator& e) {
    if (!plot_hooks.meshes.get_mesh_list) return;
    NVector drawn;
    for (int i = 1; i <= list.length(); i++) {
        const Plot* p = plot_of(pd, list[i]);
        if (p->kind >= 1 && p->kind <= 22 && plot_hooks.picture[p->kind]) drawn.push(list[i]);
    }
    plot_hooks.meshes.get_mesh_list(pd, drawn, title, e);
}

// The text exports of the plot kinds: the SUMMARY page here; the grid and line
// exports of the plane and elevation kinds come with their pictures.
void text_export(Plot& plot, Evaluator* e1) {
    if (!e1) Exec_Error("Text export of a plot without an evaluator");
    if (plot.kind == plot_kind::summary || plot.kind == plot_kind::modal_summary) {
        // A drawn page has written its print file already.
        if (!picture_drawn(plot)) SummaryExport::summary_plot(plot, *e1);
        return;
    }
    if (plot.kind >= 1 && plot.kind <= 22 && plot_hooks.kind_text_export[plot.kind]) {
        plot_hooks.kind_text_export[plot.kind](plot, e1);
        return;
    }
    // The bit of value 2 remembers that the notice was given, so a plot exported many times warns
    // once. Other bits are kept: 1 becomes 3.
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
    // Modes count from 1, so a plot of no mode (0) is refused here and must not be passed.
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

// The result points into the formatted text, past its leading blanks, and is not a copy. Numbers
// used together in one message therefore each need their own BString, as in status_text.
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
    // snprintf returns the length it wanted, so a long text can push at beyond the buffer. The
    // test then skips the later parts and the line stays cut at 399 characters.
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

// The strip is two units high: the title starts at the left edge, while the time and version texts
// are anchored at x 1 on rows 1 and 0. The last call puts the left alignment back.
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
    if (!pd.plots_shown) show_group(pd, true);
    mesh_list(pd, list, "Plots", *ev.e1());
    std::vector<Plot*> drawn;
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        if (p->kind < 1 || p->kind > 22 || p->kind == plot_kind::restart)
            Exec_Error("Plot type not handled in Show_Plots!");
        if (plot_kind::is_data_export(p->kind)) script_error(&p->position, "Export in plotlist");
        p->do_plot(true, ev.e1(), ev.e2());
        if (picture_drawn(*p)) drawn.push_back(p);
        ui_services().progress_increment(pd.gauge, 1);
    }
    // Records are written only after the whole list is drawn, because the group header needs their
    // count.
    group_records(pd, drawn, nullptr);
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
    // The unsigned 32-bit difference stays right when the clock wraps: last 4294967290 and now 10
    // give 16 ms. A call sooner than min_ms after the last display returns 0 without drawing,
    // unless BUSYMON is set; min_ms 0 holds nothing back.
    const uint32_t now = (uint32_t)clock_ms();
    if ((uint32_t)(now - pd.last_monitor_ms) < (uint32_t)min_ms && !pd.BUSYMON) return 0;
    PlotLock lock(pd, "show_monitors");
    // Started after the lock is taken, so waiting for another holder is not counted in the
    // returned time.
    const long long start = clock_ms();
    Evaluators ev(pd);
    if (!pd.monitors_shown) show_group(pd, false);
    mesh_list(pd, list, "Monitors", *ev.e1());
    std::vector<Plot*> drawn;
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        p->do_plot(pd.HARDMONITOR != 0, ev.e1(), ev.e2());
        if (picture_drawn(*p)) drawn.push_back(p);
        ui_services().progress_increment(pd.gauge, 1);
    }
    const int ms = (int)(clock_ms() - start);
    // The clock is read again so that the next interval runs from the end of this display, not
    // from its start.
    pd.last_monitor_ms = (uint32_t)clock_ms();
    pd.monitor_displays++;
    if (pd.HARDMONITOR) group_records(pd, drawn, nullptr);
    return ms;
}

namespace {

// The page's drawing and style: the eigenvalue SUMMARY's, else the problem's own
// page, made on first use.
Drawing& page_drawing(PDEData& pd, const PlotStyle*& style) {
    // Both possible pages belong to pd, so the returned drawing and the style stay valid after the
    // call; show_eig_plots still uses the drawing when it writes the group.
    if (Plot* sp = pd.summary_plot.get()) {
        style = &sp->style;
        return sp->drawing;
    }
    if (!pd.eigen_page) pd.eigen_page = make_owned(new EigenPage());
    style = &pd.eigen_page->style;
    return pd.eigen_page->drawing;
}

// Draws and shows the eigenvalue page (the evaluator at time 0); its drawing.
Drawing& draw_eig_page(PDEData& pd) {
    TRACE_FN("DoPlot::eig_list");
    const PlotStyle* style = nullptr;
    Drawing& d = page_drawing(pd, style);
    ui_services().connect_drawing(pd.plot_panel, 1, &d);
    ui_services().setcaption(pd.plot_panel, 1, "Eigenvalues");
    SolveEvaluator ev(pd, current_solution(pd), 0);
    title_strip(pd, d, *style);
    BString status;
    status_text(pd, status);
    bottom_strip(d, *style, 2, status.c_str());
    d.select_list(1);
    d.unclip();
    Plot* sp = pd.summary_plot.get();
    double s = style->title_rows;
    if (sp && sp->summary_rows > 0) s = sp->summary_rows;
    d.set_font_size(s, 0);
    d.text_color(style->text_color, false);
    d.text_center(0, 0);
    d.set_extent(0, 0, s, s, false);
    double x = 1, row = s - 2;
    // Rows run from s - 2 down to 1, then the text goes on at the top, half a page to the right.
    // With s 40 a column holds 38 rows and the second one starts at x 21.
    auto put = [&](const std::string& text) {
        if (row < 1) {
            row = s - 2;
            x += s / 2;
        }
        d.text_xy(x, row, text.c_str());
        row -= 1;
    };
    if (sp) {
        if (sp->titles.length > 0 && !sp->titles[1].empty()) {
            d.text_xy(1, row, sp->titles[1].c_str());
            row -= 2;
        }
        // Counts the reports that are not repeated per mode; their rows are taken to come first.
        // With 2 of them the blank row goes before rows[2], and with none there is no blank.
        int once = 0;
        for (const ReportItem& r : sp->reports)
            if (!SummaryExport::per_mode(pd, r)) once++;
        const std::vector<std::string> rows = SummaryExport::eigen_summary(*sp, ev.evaluator());
        for (size_t i = 0; i < rows.size(); i++) {
            if ((int)i == once && once > 0) row -= 1; // a blank row after the plain items
            put(rows[i]);
        }
        pd.current_mode = 0;
        ev.set_mode(0);
        ev.refresh();
    } else {
        put("Eigenvalues:");
        BString re, im;
        for (int m = 1; m <= pd.MODES; m++) {
            char head[32];
            std::snprintf(head, sizeof head, "Mode %3d: ", m);
            std::string text = head;
            // The length test keeps the index in range when fewer values than MODES are held; a
            // mode beyond them is listed as 0.
            const double r = m <= pd.eigvalr.length() ? pd.eigvalr[m] : 0;
            if (pd.complex_eigen) {
                const double i = m <= pd.eigvali.length() ? pd.eigvali[m] : 0;
                text += std::string("(") + number_text(re, r, pd.DIGITS) + "," +
                        number_text(im, i, pd.DIGITS) + ")";
            } else {
                text += number_text(re, r, pd.DIGITS);
            }
            put(text);
        }
    }
    // When the swap cannot be handed to the task thread it is done directly, so the refresh
    // follows a swap request either way.
    if (!run_on_task_thread(swaplists_task, d.page_list, 0, nullptr, 0, "FDrawing::swap_redraw"))
        d.page_list->swap_lists();
    d.refresh();
    return d;
}

void log_page_record(PDEData& pd) {
    thread_log_line(pd.thread_number, "DUMP PLOT 1 Eigenvalues:\n");
}

// The plots of the list with mode m, in list order.
std::vector<Plot*> of_mode(PDEData& pd, const NVector& list, int m) {
    std::vector<Plot*> r;
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        if (p->mode == m) r.push_back(p);
    }
    return r;
}

// Mode by mode the plots of that mode, then the plots of no mode; the drawn ones
// in that order.
std::vector<Plot*> draw_modes(PDEData& pd, Evaluators& ev, const NVector& list, bool record) {
    std::vector<Plot*> drawn;
    auto draw = [&](int m) {
        for (Plot* p : of_mode(pd, list, m)) {
            p->do_plot(record, ev.e1(), ev.e2());
            if (picture_drawn(*p)) drawn.push_back(p);
            ui_services().progress_increment(pd.gauge, 1);
        }
    };
    for (int m = 1; m <= pd.MODES; m++) {
        // The mode is set and the fits and plot-base data are invalidated before drawing, so that
        // nothing worked out for the previous mode is reused.
        pd.current_mode = m;
        if (pd.formulas) pd.formulas->fits.invalidate_fits(3);
        if (pd.plot_bases) pd.plot_bases->invalidate_ongrids();
        draw(m);
    }
    // The plots of single modes can leave the evaluators on their mode, so both return to mode 0
    // before the plots of no mode are drawn.
    pd.current_mode = 0;
    ev.first.set_mode(0);
    ev.second.set_mode(0);
    ev.first.refresh();
    ev.second.refresh();
    draw(0);
    return drawn;
}

} // namespace

// The page is drawn and shown in either case. With record it is written on its own, without a
// group header, unlike in show_eig_plots, where it is counted as part of the group.
void eig_list(PDEData& pd, bool record) {
    Drawing& d = draw_eig_page(pd);
    if (!record) return;
    if (!pd.graphics) Exec_Error("The eigenvalue page needs the run's graphics file");
    log_page_record(pd);
    write_graphics(pd, [&] { GraphicsFile::write_page_record(*pd.graphics, d); });
}

// Closing can itself be the first write to fail, so it goes through write_graphics too. A file
// already lost is not closed again here.
void close_graphics(PDEData& pd) {
    if (pd.graphics) write_graphics(pd, [&] { pd.graphics->close(); });
}

void show_eig_plots(PDEData& pd) {
    TRACE_FN("DoPlot::show_eig_plots");
    Evaluators ev(pd);
    PlotLock lock(pd, "show_eig_plots");
    if (!pd.plots_shown) show_group(pd, true);
    const NVector& list = pd.plots_list;
    // The whole list is checked before the page or any plot is drawn, so a misplaced export leaves
    // no half-drawn group.
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = plot_of(pd, list[i]);
        if (plot_kind::is_data_export(p->kind)) script_error(&p->position, "Export in plotlist");
    }
    Drawing& page = draw_eig_page(pd);
    mesh_list(pd, list, "Plots", *ev.e1());
    const std::vector<Plot*> drawn = draw_modes(pd, ev, list, true);
    // The group holds the page and the records written, in mode order.
    log_page_record(pd);
    group_records(pd, drawn, &page);
    pause_plots(pd);
}

void show_eig_monitors(PDEData& pd) {
    TRACE_FN("DoPlot::show_eig_monitors");
    Evaluators ev(pd);
    PlotLock lock(pd, "show_eig_monitors");
    const NVector& list = pd.monitors_list;
    if (list.length() == 0) return;
    if (!pd.monitors_shown) show_group(pd, false);
    // The page is only shown here, even with HARDMONITOR; the recorded group then holds the
    // monitors alone.
    eig_list(pd, false);
    mesh_list(pd, list, "Monitors", *ev.e1());
    const std::vector<Plot*> drawn = draw_modes(pd, ev, list, pd.HARDMONITOR != 0);
    if (pd.HARDMONITOR) group_records(pd, drawn, nullptr);
}

// Takes no plot lock and writes no group record. Outside an eigenvalue run each item is run once
// in list order; in one, each pass runs the items of its mode, so an item of mode 0 matches no
// pass.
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
            // A cast gives null for a plot that is no DataExport and for a null source, so a
            // writer is lent only between two exports.
            auto* item = dynamic_cast<DataExport*>(p);
            auto* from = dynamic_cast<DataExport*>(source);
            // The replica continues the source's numbering, and its number is copied back after
            // do_plot. If do_plot raises 2 to 3, the replica of the next mode starts from 3.
            if (source) {
                p->sequence = source->sequence;
                p->output_name = source->output_name;
            }
            if (item && from) {
                // The writer is lent without its deleter, so the source remains its owner while
                // the replica writes.
                item->writer = from->writer;
                item->writer_deleter = nullptr;
            }
            p->do_plot(true, ev.e1(), ev.e2());
            if (source) source->sequence = p->sequence;
            // The writer goes back to the source, also one the replica opened.
            if (item && from) {
                // A different pointer means the replica changed its writer during do_plot. The
                // source must drop its old one before the pointer is overwritten, then takes over
                // the new writer together with its deleter.
                if (item->writer != from->writer) {
                    from->drop_writer();
                    from->writer = item->writer;
                    from->writer_deleter = item->writer_deleter;
                }
                // Clearing both fields leaves the source as the only owner and the replica without
                // a pointer to a writer the source may free.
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
    plot_hooks.show_eig_monitors = show_eig_monitors;
    time_plot_hooks.draw_group = draw_time_group;
}

// A monitor group passes min_ms 0, so the display interval does not hold it back, and its exports
// are not run. A plot group draws first; its exports start after show_plots has released the plot
// lock.
void draw_time_group(PDEData& pd, const PlotTime& group, bool monitor) {
    if (monitor) {
        show_monitors(pd, group.plots, 0);
        return;
    }
    show_plots(pd, group.plots);
    do_exports(pd, group.exports);
}

} // namespace DoPlot
