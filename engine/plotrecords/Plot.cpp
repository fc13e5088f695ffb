/*
 * Sets up, copies and draws plot records, and holds the list that owns them. draw_steps leads
 * through one drawing: plot_setup binds the mode, checks the fits and resets the ranges, then the
 * picture hook of the plot's kind draws, then the text export runs. Builders are reached through
 * the global plot_hooks, where an empty slot either stops with an error or, for a picture, logs
 * the plot as not drawn. ranger and check_logs fit ranges and logarithmic axes to the data.
 */
#include "plotrecords/Plot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "containers/CountedList.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

// One table serves the whole program. Its slots are filled by install functions such as
// PlotMeshes::install, so these must run before a plot is drawn.
PlotHooks plot_hooks;

void thread_log_line(int thread, const char* text) {
    ThreadContext* c = thread_context(thread);
    // A thread with a log of its own writes there and nowhere else. Both ways pass the text as
    // data, so a percent sign in it does no harm.
    if (c && c->log) {
        std::fputs(text, c->log);
        return;
    }
    log_printf_thread(thread, "%s", text);
}

// Several kinds share a name (2 to 5 are all GRID), so a name does not lead back to its kind.
// Numbers outside 0..22 give UNKNOWN.
const char* plot_kind::name(int kind) {
    static const char* const names[] = {"NOPLOT",  "ELEVATION", "GRID",     "GRID",   "GRID",
                                        "GRID",    "CONTOUR",   "SURFACE",  "VECTOR", "UNUSED",
                                        "HISTORY", "SUMMARY",   "SUMMARY",  "CDF",    "TECPLOT",
                                        "TABLE",   "TRANSFER",  "VTK",      "VTKLIN", "RESTART",
                                        "GLMESH",  "GLCONTOUR", "GLSURFACE"};
    return kind >= 0 && kind <= 22 ? names[kind] : "UNKNOWN";
}

Plot::Plot() : thread((int16_t)thread_number()) {}

Plot::~Plot() {
    // Only the range trees are freed by hand. The base is left alone, as replicate lets several
    // plots point to one.
    for (Tree*& t : range_trees)
        Tree::free_tree(&t);
}

void Plot::Plot_init(int kind_code, PDEData* pd) {
    TRACE_FN("Plot::Plot_init");
    problem = pd;
    kind = kind_code;
    // Without a problem these fields keep the values they were constructed with.
    if (pd) {
        notips = pd->NOTIPS;
        painted = pd->PAINTED;
        merge = pd->PRINTMERGE;
        show_extremes = pd->NOMINMAX ? 0 : 1;
        notags = pd->NOTAGS;
        // A setting of 0 or less falls back to the default, 15 decades on a logarithmic axis; the
        // contour count below falls back to 32 in the same way.
        loglimit = pd->LOGLIMIT > 0 ? pd->LOGLIMIT : 15;
        contours = pd->CONTOURS > 0 ? pd->CONTOURS : 32;
        penwidth = pd->PENWIDTH;
    }
    int choice = pd && pd->SPECTRAL_COLORS ? 0 : 1; // thermal colours: the reversed ramp
    // SELECT MONO or GRAY (1) and BLACK (2): the grey ramp, the two greys.
    const int palette =
        pd && (pd->gray_code == 1 || pd->gray_code == 2) ? pd->gray_code : PlotStyle::colour_ramp;
    style = PlotStyle(palette, choice, pd ? pd->FONT : 0, pd ? pd->italic : 0);
}

namespace {
// Passes the hook through when its slot is filled and stops otherwise. It is a template because
// the slots have different signatures.
template <class F> F framing(F f) {
    if (!f)
        Exec_Error("Plot pictures (titles, strips, showing and picture exports) are not available "
                   "in this build");
    return f;
}
} // namespace

void Plot::plot_labels(bool report_line, Evaluator* e) {
    framing(plot_hooks.frame.labels)(*this, report_line, e);
}
void Plot::empty_plot() {
    framing(plot_hooks.frame.empty)(*this);
}
void Plot::plot_crash() {
    framing(plot_hooks.frame.crash)(*this);
}
void Plot::show_picture() {
    framing(plot_hooks.frame.show)(*this);
}
void Plot::check_bmp() {
    framing(plot_hooks.frame.exports)(*this);
}

// True only with all five slots filled, so a caller can ask first and not run into the error in
// framing.
bool Plot::framing_available() {
    const PlotFrameHooks& f = plot_hooks.frame;
    return f.labels && f.empty && f.crash && f.show && f.exports;
}

void Plot::log_not_drawn() {
    if (not_drawn_logged & 1) return;
    // Once per plot, in the job log and as a warning: the run goes on.
    not_drawn_logged |= 1;
    char line[200];
    std::snprintf(line, sizeof line,
                  "Plot %d (%s, kind %d) not drawn in this build: its picture is not built\n",
                  number, plot_kind::name(kind), kind);
    problem->log_line(line);
    thread_log_line(thread, line);
    warning_message("Plot not drawn", line);
}

// A plain plot has nothing to add. replicate calls this after the common fields are copied.
void Plot::copy_kind(Plot&) const {}

// Makes a new plot of the same kind and copies the fields one by one, so a field added to Plot has
// to be added here too. The caller owns the result.
Plot* Plot::replicate(int m) const {
    TRACE_FN("Plot::replicate");
    Plot* p = kind == plot_kind::mesh3dview ? nullptr : make_plot(kind, problem);
    if (!p) Exec_Error("Unknown plot kind in Plot::replicate");
    // Options, exports and counters.
    p->notips = notips, p->painted = painted, p->show_extremes = show_extremes;
    p->notags = notags, p->loglimit = loglimit, p->contours = contours, p->penwidth = penwidth;
    p->integrate = integrate, p->volume = volume, p->log_bits = log_bits;
    p->log_decades = log_decades, p->mesh = mesh, p->norm = norm, p->dropout = dropout;
    p->label_nodes = label_nodes, p->label_cells = label_cells, p->nolines = nolines;
    p->paint = paint, p->paint_regions = paint_regions, p->stages = stages, p->trace = trace;
    p->flux_spacing = flux_spacing, p->merge = merge, p->noheader = noheader;
    p->export_flag = export_flag, p->print_only = print_only;
    std::memcpy(p->export_counts, export_counts, sizeof export_counts);
    p->field_lines = field_lines, p->font_size = font_size, p->array_flag = array_flag;
    p->points_flag = points_flag, p->loop_flag = loop_flag, p->summary_rows = summary_rows;
    p->loop_levels = loop_levels, p->solution_set = solution_set;
    std::memcpy(p->pictures, pictures, sizeof pictures);
    p->file_name = file_name, p->output_name = output_name;
    p->format = format, p->format_at = format_at;
    p->format_flag = format_flag;
    p->selected.copy(selected);
    p->matrix_plot = matrix_plot, p->versus_array = versus_array, p->per_mode = per_mode;
    p->contour_fieldmap = contour_fieldmap, p->fieldmap = fieldmap, p->grid_paint = grid_paint;
    p->acumesh = acumesh, p->transfer_version = transfer_version;
    p->pane = pane, p->list_position = list_position, p->monitor = monitor;
    // The base pointer is shared, so the copy draws from the same domain and the same plot mesh.
    p->base = base, p->position = position;
    // Window, ranges, view, titles, levels and the trees.
    std::memcpy(p->window, window, sizeof window);
    p->ranges = ranges;
    p->fixed_range = fixed_range;
    // The trees are copied in depth because each plot's destructor frees its own; a shared tree
    // would be freed twice.
    for (int k = 0; k < 2; ++k)
        p->range_trees[k] = Tree::copy(range_trees[k]);
    p->view = view;
    p->axis_title = axis_title;
    p->titles = titles;
    p->title_count = title_count;
    p->levels.copy(levels);
    p->expressions.copy_from(expressions);
    p->legends = legends;
    p->reports.resize(reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        p->reports[i].name = reports[i].name;
        p->reports[i].values.copy_from(reports[i].values);
    }
    p->at_trees.copy_from(at_trees);
    p->at_codes.copy(at_codes);
    p->at_nodes.copy(at_nodes);
    p->at_labels = at_labels;
    PlotStyle::copy(p->style, style);
    copy_kind(*p);
    // The copy gets the mode passed in, not the original's. source points back to the original and
    // must not be followed once that is deleted.
    p->mode = (int16_t)m;
    p->source = this;
    return p;
}

bool Plot::log_value_axis() const {
    // Elevations and histories show their value on Y (bit 2), the other kinds on Z (bit 4). These
    // are the bits 1 << k of check_logs.
    const int bit = kind == plot_kind::elevation || kind == plot_kind::history ? 2 : 4;
    return (log_bits & bit) != 0;
}

// Widens the range to hold the data, gives a flat field some height and limits a logarithmic axis.
// Returns the level count n, changed only for a nearly constant field. A fixed range is left as it
// is.
int Plot::ranger(PlotRange& r, int n) const {
    if (fixed_range) return n;
    // With no RANGE given, plot_setup leaves low at 1e300 and high at -1e300, so the first data
    // limits replace both.
    if (r.data_min < r.low) r.low = r.data_min;
    if (r.data_max > r.high) r.high = r.data_max;
    const double low = r.low, high = r.high;
    const double g = std::fmax(std::fabs(low), std::fabs(high));
    if (g == 0) {
        // An all-zero field: a window of height 2 about it rather than none.
        r.low = -1;
        r.high = 1;
    } else if (g * 1e-4 > high - low) {
        // A nearly constant field gets a window of 1e-4 of its magnitude about its centre. Data
        // from 999.94 to 1000 are shown from 999.92 to 1000.02.
        const double centre = (high + low) / 2;
        r.low = centre - g * 5e-5;
        r.high = centre + g * 5e-5;
        // The level count shrinks with the share of the window that the data fill: for those data
        // it is 0.06 of 0.1, so 32 levels become 2 + 19 = 21.
        n = 2 + (int)(n * (high - low) / (g * 1e-4));
    }
    if (log_value_axis()) {
        // A logarithmic axis spans at most loglimit decades: with a top of 1000 and a limit of 15
        // the low end is no less than 1e-12.
        const double floor = r.high / std::pow(10.0, loglimit);
        if (r.low < floor) r.low = floor;
    }
    return n;
}

// Tests the first d axes and clears the log bit of each whose minimum is not above zero. With
// log_bits 5 (X and Z), a positive x_min and z_min = 0, only X stays logarithmic.
void Plot::check_logs(double x_min, double y_min, double z_min, int d) {
    TRACE_FN("Plot::check_logs");
    const double minima[3] = {x_min, y_min, z_min};
    const char axes[3] = {'X', 'Y', 'Z'};
    for (int k = 0; k < 3 && k < d; ++k) {
        const int bit = 1 << k;
        if (!(log_bits & bit) || minima[k] > 0) continue;
        log_bits = (uint8_t)(log_bits & ~bit);
        // Silent runs and batch children skip the warning only; the log line below is written in
        // any case.
        const bool quiet = global_data.silent || (problem && problem->batch_child);
        if (!quiet) {
            char text[64];
            std::snprintf(text, sizeof text, "Negative %c reverts to Linear scale", axes[k]);
            warning_message(global_data.program_name.c_str(), text);
        }
        char line[96];
        std::snprintf(line, sizeof line, "Negative %c (%g) reverts to Linear scale\n", axes[k],
                      minima[k]);
        thread_log_line(thread, line);
    }
}

void Plot::view_string(BString& out, const ViewPoint& v) {
    // The polar angle is in radians from the vertical and the script wants degrees above the
    // horizon: pi / 3 becomes 30.
    const double elevation = 90 - v.polar * 180 / math_pi;
    // Each number needs a string of its own, because the pointers returned by number are all read
    // together in the snprintf below.
    BString x, y, e;
    auto number = [](BString& b, double value) {
        const char* s = b.format_double(value, 4, true, false);
        while (*s == ' ')
            ++s;
        return s;
    };
    char text[128];
    std::snprintf(text, sizeof text, "viewpoint(%s,%s,%s)", number(x, v.eye_x), number(y, v.eye_y),
                  number(e, elevation));
    out.set(text);
}

const char* Plot::quoted_name(const char* text) {
    // The buffer belongs to the thread and is used again, so the returned pointer holds only until
    // the next call on the same thread.
    thread_local std::string buffer;
    buffer = text ? text : "";
    // A name with an operator or parenthesis is put in quotes: a+b becomes "a+b", while ab stays
    // bare. A null text gives an empty name.
    if (buffer.find_first_of("+-*()") != std::string::npos) buffer = "\"" + buffer + "\"";
    return buffer.c_str();
}

// Prepares the plot for one drawing. The mode is bound before any evaluation, so that the fits and
// RANGE expressions below see the mode's solution.
void Plot::plot_setup(bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("Plot::plot_setup");
    PDEData& pd = *problem;
    pd.current_mode = mode;
    if (mode != 0) {
        if (!plot_hooks.bind_mode)
            Exec_Error("Plots of eigenmodes are not available in this build (no mode solutions)");
        if (e1) plot_hooks.bind_mode(*this, mode, *e1);
        if (e2) plot_hooks.bind_mode(*this, mode, *e2);
    }
    // Only recorded drawings advance the sequence, and this comes before the pane is told so that
    // it shows the new number.
    if (record) sequence += 1;
    // The pane shows this drawing: its sequence, pen width and OpenGL mark.
    if (pane > 0) ui_services().setplot(pd.plot_panel, pane, this);
    // Histories are exempt. For other kinds the fits are brought up to date through e1 before
    // RANGE is evaluated, since RANGE may use them.
    if (kind != plot_kind::history && fits.length() > 0) {
        if (!plot_hooks.validate_fits)
            Exec_Error("Fit validation for plots is not available in this build");
        if (!e1) Exec_Error("Plot::plot_setup: no evaluator for the plot's fits");
        plot_hooks.validate_fits(*this, *e1);
    }
    if (!base) Exec_Error("No Pbase!");
    PlotBase& b = *base;
    // A box without width in x has not been filled yet, so the whole domain stands in. The order
    // is the three minima, then the three maxima.
    if (b.box[3] == b.box[0] && pd.domain) {
        const Bounds& bounds = pd.domain->tol.bounds;
        b.box[0] = bounds.min.x, b.box[1] = bounds.min.y, b.box[2] = bounds.min.z;
        b.box[3] = bounds.max.x, b.box[4] = bounds.max.y, b.box[5] = bounds.max.z;
    }
    cut_flag = pd.dimension == 3 && (b.cut || b.surface) ? 1 : 0;
    data_window = b.zoom || b.frame || b.regions.length() > 0 || (pd.MOVING && !b.frame) ? 1 : 0;
    // These starting values are inside out on purpose: a limit that RANGE leaves open gives way to
    // the data in ranger.
    double low = 1e300, high = -1e300;
    if (range_trees[0] || range_trees[1]) {
        if (!e1) Exec_Error("Plot::plot_setup: no evaluator for the plot's RANGE");
        if (range_trees[0]) low = e1->eval_root(range_trees[0]);
        if (range_trees[1]) high = e1->eval_root(range_trees[1]);
    }
    // The starting values differ, so equality comes from the RANGE expressions, such as 5 and 5.
    // It is refused because the axis would have no length.
    if (low == high) script_error_at(range_trees[1], "Zero Range Specified!");
    // There is at least one range even for a plot without expressions. assign also drops what the
    // last drawing left behind.
    ranges.assign((size_t)(expressions.length() > 0 ? expressions.length() : 1), PlotRange());
    for (PlotRange& r : ranges) {
        r.low = low;
        r.high = high;
    }
}

void Plot::draw_steps(bool record, Evaluator* e1, Evaluator* e2, bool text_export) {
    plot_setup(record, e1, e2);
    // A print_only plot skips its picture but can still be exported as text below.
    if (!print_only) {
        // The kind is checked before it indexes the hook table. An empty slot is no error here:
        // the plot is logged as not drawn and the run goes on.
        auto picture = kind >= 1 && kind <= 22 ? plot_hooks.picture[kind] : nullptr;
        if (picture)
            picture(*this, record, e1, e2);
        else
            log_not_drawn();
    }
    // The text export needs both the caller's consent and the plot's own flag, and unlike the
    // picture it stops the run when its hook is missing.
    if (text_export && export_flag) {
        if (!plot_hooks.text_export)
            Exec_Error("Text exports of plots (EXPORT, PRINT) are not available in this build");
        plot_hooks.text_export(*this, e1);
    }
    // Interrupts are tested once the drawing and exports are done.
    problem->test_interrupt(thread);
}

PlotList::~PlotList() {
    // The list owns its plots and numbers them from 1, so slot 0 is not touched.
    for (int i = 1; i <= count; ++i)
        delete items[i];
    counted_detail::release(count, capacity, items);
}

int PlotList::push(Plot* plot) {
    TRACE_FN("Plot::push");
    // Room grows by 32 at a time and must exist before the store below, as ++count moves into the
    // next slot. The returned count is the new plot's number.
    if (count >= capacity) resize(count, capacity + 32);
    items[++count] = plot;
    return count;
}

void PlotList::resize(int n, int cap) {
    TRACE_FN("Plot::resize");
    counted_detail::resize(count, capacity, items, n, cap);
}
