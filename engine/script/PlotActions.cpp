// PLOTS, MONITORS and HISTORIES: the section headers, time selectors, plot
// statements, REPORT clauses, histories and the end of each statement.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plotrecords/PlotTimes.h"
#include "problem/PDEData.h"
#include "script/ScriptActions.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/IDRecord.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

using namespace ScriptActions;

// At most this many times from one BY ... TO list.
constexpr double max_plot_times = 1e6;

// Asks plot_setting for MODES and passes the problem's own count along, or 0 when there is no
// problem yet. A result above 0 is what makes summary, end_plot and end_history treat a plot as
// modal.
int modes(PDEParserData& d) {
    return (int)d.plot_setting("MODES", d.pde ? d.pde->MODES : 0);
}

// Turns the nullable d.pde into a reference, so the handlers below can write into the problem
// without testing it again. This relies on no_problem not returning.
PDEData& pd_of(PDEParserData& d, const TextLoc& at) {
    if (!d.pde) no_problem(at, "A plot statement");
    return *d.pde;
}

} // namespace

// Leaves the new plot current but with current_base null, so a base of the previous statement
// can't be picked up by mistake. The caller has to create the new base afterwards, through
// new_plotbase or start_2d_plot, before anything reads current_base.
Plot* ScriptActions::new_plot(PDEParserData& d, int kind, const TextLoc& at) {
    PDEData& pd = pd_of(d, at);
    Plot* p = make_plot(kind, &pd);
    d.current_plot = p;
    d.current_base = nullptr;
    d.list_plot(p, at, plot_kind::is_data_export(kind));
    return p;
}

namespace {

// The job spine's view of a plot: kind, mode and title.
void sync_entry(PDEData& pd, const Plot& p) {
    // Entries are found by plot number, and numbers start at 1. A plot that was never listed, or
    // whose number lies past the table, is skipped without an error.
    if (p.number < 1 || (size_t)p.number >= pd.plot_entries.size()) return;
    PlotEntry& e = pd.plot_entries[(size_t)p.number];
    e.kind = p.kind;
    e.mode = p.mode;
    // Titles count from 1, so this is the first one. An untitled plot leaves the entry's title as
    // it was.
    if (p.titles.length > 0) e.title = p.titles[1];
}

// The name of the time coordinate.
bool is_time_name(PDEParserData& d, const char* n) {
    // The coordinate names are built before the list is read. If the list is still too short to
    // hold a time name, the answer is false and the missing element isn't touched.
    d.build_coords();
    if (!d.pde) return std::strcmp(n, "T") == 0;
    const BStringVector& names = d.pde->name_lists[1];
    return names.length >= CoordinateMetric::name_time &&
           std::strcmp(n, names[CoordinateMetric::name_time].c_str()) == 0;
}

// A time of a plot-time record: a constant.
void add_time(PDEParserData& d, PDEValue& v) {
    // Copied first, so that the position passed on doesn't depend on what constize leaves in the
    // entry.
    const TextLoc at = v.position;
    d.add_plot_time(d.constize(v), at);
}

// FOR CYCLE = n and FOR TIME = t.
void time_selector(PDEParserData& d, PDEValue& value, bool cycles) {
    PDEData& pd = pd_of(d, value.position);
    // Opens a new time record and makes it current. Later times of the same list, and a BY ... TO
    // range, find the record through d.current_time.
    d.new_plottime();
    if (cycles) {
        const TextLoc at = value.position;
        double n = d.constize(value);
        // Written as !(n >= 1) so that NaN is refused as well as 0.5. The upper bound keeps the
        // cast to int32_t in range. A fraction is cut off: 2.7 becomes 2.
        if (!(n >= 1) || n > 2e9) script_error(&at, "Bad CYCLE interval (%g)", n);
        (*pd.plot_times)[d.current_time].cycles = (int32_t)n;
    } else {
        add_time(d, value);
    }
}

// BY step TO last after a time list.
void time_range(PDEParserData& d, PDEValue& step, PDEValue& last) {
    PDEData& pd = pd_of(d, step.position);
    // Index 0 stands for "no record yet". The PLOTS and MONITORS heads reset current_time to it,
    // so a range needs a FOR of its own section before it.
    if (d.current_time == 0) script_error(&step.position, "No Plot Time Specified");
    PlotTime& r = (*pd.plot_times)[d.current_time];
    // A record holds either a cycle interval or a list of times. A nonzero cycles marks the first
    // form, which a time range can't extend.
    if (r.cycles != 0) script_error(&step.position, "Mixed Plot Time Forms");
    const TextLoc step_at = step.position, last_at = last.position;
    const double by = d.constize(step);
    const double to = d.constize(last);
    // Zero gets its own message here, and the division by the step further down can then no longer
    // divide by zero.
    if (by == 0) script_error(&step_at, "ZERO time interval");
    // A negative (or non-finite) step never reaches the end.
    if (!(by > 0) || !std::isfinite(by)) script_error(&step_at, "Negative time interval (%g)", by);
    // The range continues from the last time already in the record, or from 0 when the record is
    // empty.
    const double from = r.times.length() > 0 ? r.times.last() : 0;
    // Tested before the loop, so that a tiny step is refused before any time is stored. From 0, BY
    // 1e-9 TO 1 would ask for about 1e9 times, far above the limit of 1e6.
    if ((to - from) / by > max_plot_times)
        script_error(&last_at, "Too many plot times (%g)", (to - from) / by);
    // Each time is computed from the start as k * by. Adding the step repeatedly would let the
    // rounding errors pile up.
    for (int k = 1;; ++k) {
        const double t = from + k * by;
        // Stops a tenth of a step short of the end, so rounding can't produce a near copy of the
        // last time. From 0, BY 0.1 TO 1 adds 0.1 to 0.9 here, since 0.9 < 0.99 but 1.0 is not.
        if (!(t < to - by / 10)) break;
        d.add_plot_time(t, step_at);
    }
    // The end is added exactly as written, even when the step doesn't divide the range. From 0, BY
    // 2 TO 5 gives 2, 4 and 5.
    d.add_plot_time(to, last_at);
}

// The label list and working lists of a plotted expression.
void push_working(PDEParserData& d, PDEValue& e) {
    // The text is read before take(e) removes the tree from the entry. Label and tree are appended
    // together, because end_plot pairs the two lists by index.
    d.plot_labels.append(PDEParserData::source_text(e));
    d.plot_trees.push(take(e));
}

// A SUMMARY, MODAL SUMMARY with the title (or "SUMMARY").
void summary(PDEParserData& d, PDEValue& head, const char* title, bool modal) {
    PDEData& pd = pd_of(d, head.position);
    const int kind = modal ? plot_kind::modal_summary : plot_kind::summary;
    Plot* p = nullptr;
    if (!modal && modes(d) > 0) {
        // The first SUMMARY of a modal problem is its summary page; a further one is dropped.
        p = make_plot(kind, &pd);
        // This branch bypasses new_plot, so the position and the current plot have to be set by
        // hand, and the page doesn't enter the plot list.
        p->position = head.position;
        if (!pd.summary_plot)
            pd.summary_plot = make_owned(p);
        else
            d.unlisted_plot = p;
        // A dropped summary still becomes the current plot, because clauses that follow, such as
        // REPORT, need one to write to. end_plot deletes it when the statement is finished.
        d.current_plot = p;
        d.current_base = nullptr;
    } else {
        p = new_plot(d, kind, head.position);
    }
    d.new_plotbase(0, head.position, 0);
    // Cleared first so that the given title is titles[1], the one sync_entry copies into the job's
    // entry.
    p->titles.resize(0, 0);
    p->titles.append(title);
}

// GRID(x, y), GRID(x, y, z), GLGRID(x, y, z).
void grid_plot(PDEParserData& d, ActionArgs& a, int kind, int count, int grid) {
    PDEData& pd = pd_of(d, a.at(1).position);
    Plot* p = new_plot(d, kind, a.at(1).position);
    PlotBase* b = d.new_plotbase(grid, a.at(1).position, 0);
    b->mesh_form = 1;
    // The first coordinate opens the plot list and supplies the label. The loop below puts the
    // remaining ones straight into the plot's expressions.
    d.start_plotlist(take(a.at(3)), PDEParserData::source_text(a.at(3)));
    // Commas occupy entries too, so coordinate k sits at 1 + 2k: y is entry 5 and z is entry 7.
    for (int k = 2; k <= count; ++k)
        p->expressions.push(take(a.at(1 + 2 * k)));
    if (d.plot_setting("PAINTGRID", pd.PAINTGRID) != 0) p->grid_paint = 1;
    // The flag is kept on both the plot and its base, and the two must agree. The PAINTREGIONS
    // qualifier likewise writes both.
    if (d.plot_setting("PAINTREGIONS", 0) != 0) {
        p->paint_regions = 1;
        b->paint_regions = 1;
    }
}

// The end of a plot statement.
void end_plot(PDEParserData& d, const TextLoc& at) {
    Plot* p = d.current_plot;
    if (!p) return;
    PDEData& pd = pd_of(d, at);
    // Moves the collected expressions into the plot. Each slot is nulled before its tree is handed
    // on, so the clear(true) after the loop no longer finds that tree in the list. A missing label
    // becomes an empty one.
    for (int i = 1; i <= d.plot_trees.length(); ++i) {
        Tree* t = d.plot_trees.trees[i];
        d.plot_trees.trees[i] = nullptr;
        const BString label = i <= d.plot_labels.length ? d.plot_labels[i] : BString();
        d.list_plot_arg(t, label, at);
    }
    d.plot_trees.clear(true);
    d.plot_labels.resize(0, 0);
    // assign_plotbase decides which base the plot ends up with, so the plot and current_base are
    // both updated from its result. The checks below read p->base after this step.
    if (p->base && pd.plot_bases) {
        p->base = pd.plot_bases->assign_plotbase();
        d.current_base = p->base;
    }
    const int dim = problem_dimension(d);
    // Skips the checks for the kinds numbered from cdf to vtklin. The test depends on those kinds
    // staying contiguous in plot_kind.
    if (p->kind < plot_kind::cdf || p->kind > plot_kind::vtklin) {
        const PlotBase* b = p->base;
        // In two or three dimensions an elevation needs a path: a named boundary or FROM ... TO.
        // Plots of arrays are exempt. In one dimension no path is asked for.
        if (dim >= 2 && p->kind == plot_kind::elevation && b && b->boundary == 0 && !b->from_to &&
            !p->versus_array && !p->array_flag)
            script_error(&p->position, "ELEVATION has no path specification");
        // Kinds that need no surface or cut plane in a 3D problem. A kind missing from this list
        // is refused below unless it has a surface, a cut, or array or matrix data.
        static const int flat_kinds[] = {plot_kind::elevation, plot_kind::mesh3d,
                                         plot_kind::summary,   plot_kind::modal_summary,
                                         plot_kind::glmesh,    plot_kind::glcontour};
        bool flat = false;
        for (int k : flat_kinds)
            flat = flat || p->kind == k;
        if (dim == 3 && !flat && !p->versus_array && !p->matrix_plot && b && b->surface == 0 &&
            !b->cut)
            script_error(&p->position, "2D Localization Required");
    }
    // Done here because the qualifiers and clauses read since new_plot may have added the title,
    // and the job's entry should show it.
    sync_entry(pd, *p);
    const int m = modes(d);
    const bool listed = p->number > 0;
    // A listed plot of a modal problem is repeated for each mode. The plain SUMMARY is left out,
    // while MODAL SUMMARY has its own kind and is repeated.
    if (m > 0 && listed && p->kind != plot_kind::summary) {
        p->per_mode = 1;
        p->mode = 1;
        sync_entry(pd, *p);
        // The original serves as mode 1, so copies start at 2. With MODES = 3, two replicates are
        // listed and the job gets three entries.
        for (int k = 2; k <= m; ++k) {
            Plot* r = p->replicate(k);
            d.list_plot(r, p->position, plot_kind::is_data_export(r->kind));
            sync_entry(pd, *r);
        }
    }
    // Frees the surplus summary of a modal problem. current_plot is cleared first when it points
    // to that plot, so it isn't left dangling.
    if (d.unlisted_plot) {
        if (d.current_plot == d.unlisted_plot) d.current_plot = nullptr;
        delete d.unlisted_plot;
        d.unlisted_plot = nullptr;
    }
}

// The end of a history.
void end_history(PDEParserData& d, const TextLoc& at) {
    // The cast gives null both for no plot and for a plot of another kind. In either case there is
    // nothing to finish.
    auto* h = dynamic_cast<HistoryPlot*>(d.current_plot);
    if (!h) return;
    PDEData& pd = pd_of(d, at);
    if (h->base && pd.plot_bases) h->base = d.current_base = pd.plot_bases->assign_plotbase();
    h->mode_layout = 0;
    const int m = modes(d);
    const int points = h->at_trees.length();
    const int args = h->expressions.length();
    int rows = args, columns = points;
    // Modes take up one dimension of the curve table. With 4 modes, one expression at 3 points
    // gives 4 rows by 3 columns (layout 1), and two expressions without points give 2 rows by 4
    // columns (layout 2).
    if (m > 0) {
        // Modes, expressions and points together would need a third dimension, which a table of
        // rows and columns doesn't have.
        if (points > 0 && args > 1)
            script_error(&h->position, "Plot is too complex.\nEither Modes, Functions and ATs "
                                       "must have one or zero selections.");
        if (points > 0) {
            h->mode_layout = 1;
            rows = m;
        } else {
            h->mode_layout = 2;
            columns = m;
        }
    }
    // A saved history keys its curves by row and column in 8 bits each.
    if (rows > 255 || columns > 255)
        script_error(&h->position,
                     "HISTORY with %d expression rows and %d points: at most 255 of each", rows,
                     columns);
    // Sized last, once the limit of 255 has been checked and modes have replaced a row or column
    // count.
    h->size_tables(rows, columns);
    sync_entry(pd, *h);
}

// The first or a further argument of a history.
void history_argument(PDEParserData& d, ActionArgs& a, PDEValue& e, bool first) {
    PDEData& pd = pd_of(d, e.position);
    const bool timed = d.time_dependent || pd.time_dependent;
    // A history needs something to advance along. Time dependence found by either the parser or
    // the problem is enough; otherwise stages must have been requested.
    if (!timed && d.plot_setting("STAGES", pd.STAGES) <= 0 && d.staged_min_length <= 0)
        script_error(&e.position, "Problem is neither time dependent nor staged.");
    if (first) {
        // Histories are listed through list_history, so the plot is built here without new_plot,
        // and current_base is reset by hand before the new base is made.
        auto* h = new HistoryPlot(plot_kind::history, &pd);
        const char tag = d.history_tag;
        // The plain HISTORY head leaves the tag X, which becomes T for a time dependent problem
        // and S for a staged one. The TIME and STAGE heads set their letter directly and it is
        // kept.
        h->axis = tag == 'X' ? (timed ? 'T' : 'S') : tag;
        d.current_plot = h;
        d.current_base = nullptr;
        d.list_history(h, a.at(1).position);
        h->style.set_mode(5);
        h->abscissa_label.set(h->axis == 'T' ? "Time" : "Stage");
        h->axis_title = h->abscissa_label;
        d.new_plotbase(0, a.at(1).position, 0);
        h->titles.append(PDEParserData::source_text(e));
        h->window_width = d.plot_setting("HISTORY_WINDOW", pd.HISTORY_WINDOW);
    }
    // The text is read before the tree is taken out of the entry. This line serves the first
    // argument and the later ones alike.
    const BString label = PDEParserData::source_text(e);
    d.list_plot_arg(take(e), label, e.position);
}

// The reference returned is valid only because script_error doesn't come back when the current
// plot is missing or of another kind.
HistoryPlot& current_history(PDEParserData& d, const TextLoc& at) {
    auto* h = dynamic_cast<HistoryPlot*>(d.current_plot);
    if (!h) script_error(&at, "Not a HISTORY");
    return *h;
}

// A REPORT entry named by the text, with an expression when given (taken).
ReportItem& report(PDEParserData& d, BString name, bool strip, PDEValue* value) {
    if (!d.current_plot) script_error(value ? &value->position : nullptr, "REPORT without a plot");
    // repstr adds the entry, and the next line picks it up as the last report. Expressions ask for
    // their source text to be stripped; quoted labels are passed with strip false.
    d.repstr(name, true, strip);
    ReportItem& r = d.current_plot->reports.back();
    if (value) r.values.push(take(*value));
    return r;
}

} // namespace

// Entries are numbered by their place in the statement, punctuation included, so in CONTOUR(e1,
// e2) the expressions are entries 3 and 5. A true result means the action was handled here; false
// means it belongs to another group and nothing was changed.
bool ScriptActions::plots(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::plots_head:      // PLOTS
    case act::monitors_head: { // MONITORS
        PDEData& pd = pd_of(d, a.at(1).position);
        d.plot_section = a.action == act::plots_head ? 2 : 1;
        d.current_region = 0;
        // The parser and the modifier each keep a current region. Both go back to 0, so that plot
        // expressions aren't tied to the region defined last.
        if (d.formulas && d.formulas->modifier) d.formulas->modifier->region = 0;
        d.section = 14;
        d.current_time = 0;
        d.current_plot = nullptr;
        d.current_base = nullptr;
        if (d.domain) d.domain->bound_regions();
        if (a.action == act::plots_head) pd.latest_plot_time = 0;
        return true;
    }
    case act::histories_head: { // HISTORIES
        PDEData& pd = pd_of(d, a.at(1).position);
        d.plot_section = 2;
        d.section = 14;
        d.current_plot = nullptr;
        // Histories may stand without any plot times before them. One record holding the end time
        // is then added, so the problem has at least one.
        if (!pd.plot_times || pd.plot_times->count() == 0) {
            d.new_plottime();
            d.add_plot_time(pd.ENDTIME, a.at(1).position);
        }
        return true;
    }
    case act::for_name: { // FOR name = value
        PDEValue& name = a.at(2);
        // A name already known to the script arrives as a symbol, an unknown one as plain text.
        const char* n = name.symbol ? name.symbol->name.c_str() : name.text.c_str();
        if (std::strcmp(n, "CYCLE") == 0) {
            time_selector(d, a.at(3), true);
        } else if (is_time_name(d, n)) {
            d.set_timedep(name.position);
            time_selector(d, a.at(3), false);
        } else {
            script_error(&name.position, "Illegal name %s", n);
        }
        return true;
    }
    case act::for_time: // FOR TIME = t
        time_selector(d, a.at(3), false);
        return true;
    case act::time_list_next: // further times
        if (d.current_time == 0) script_error(&a.at(2).position, "No Plot Time Specified");
        add_time(d, a.at(2));
        return true;
    case act::time_list_range: // BY step TO last
        time_range(d, a.at(3), a.at(5));
        return true;
    case act::elevation_head: { // ELEVATION(
        PDEData& pd = pd_of(d, a.at(1).position);
        Plot* p = new_plot(d, plot_kind::elevation, a.at(1).position);
        d.new_plotbase((int)d.plot_setting("ELEVATIONGRID", pd.ELEVATIONGRID), a.at(1).position, 1);
        p->style.set_mode(5);
        // Integration set by default also sets volume. The AREA_INTEGRATE and LINE_INTEGRATE
        // qualifiers can clear volume again later.
        if (d.plot_setting("PLOTINTEGRATE", pd.PLOTINTEGRATE) != 0) p->integrate = p->volume = 1;
        return true;
    }
    case act::elevation_first: // the first expression
        // The title comes from the first expression alone. Later ones are just collected, and
        // end_plot adds them all to the plot.
        d.current_plot->titles.append(PDEParserData::source_text(a.at(2)));
        push_working(d, a.at(2));
        return true;
    case act::elevation_next: // , expression
        push_working(d, a.at(3));
        return true;
    case act::elevation_end: // )
        d.path_name.set("");
        return true;
    case act::elevation_from_to: { // FROM p1 TO p2
        PlotBase& b = *d.current_base;
        // on_region makes the opposite test on from_to, so the conflict is caught whichever clause
        // is written first.
        if (b.regions.length() > 0 || b.surface)
            script_error(&a.at(2).position, "FROM and ON are mutually exclusive");
        // Frees the ends of an earlier FROM ... TO, so that a repeated clause replaces it without
        // leaking its trees.
        Tree::free_tree(&b.from);
        Tree::free_tree(&b.to);
        b.from = take(a.at(3));
        b.to = take(a.at(5));
        b.from_to = 1;
        TextLoc clause = a.at(2).position;
        clause.extend(a.at(5).position);
        d.current_plot->titles.append(clause.text());
        return true;
    }
    case act::plot_versus: { // VS e
        PDEValue& e = a.at(3);
        Plot& p = *d.current_plot;
        const auto vc = (ValueClass)d.value_class(e.tree);
        if (vc == ValueClass::Matrix) script_error(&e.position, "Unsupported PLOT Form");
        if (vc == ValueClass::Array) {
            // The base keeps two VS arrays, at index 0 and 1, so a third one must be stopped
            // before k is used.
            if (d.vs_count >= 2) script_error(&e.position, "Too many VS clauses");
            PlotBase& b = *d.current_base;
            const int k = d.vs_count++;
            b.vs = 1;
            b.vs_texts[k] = PDEParserData::source_text(e);
            Tree::free_tree(&b.vs_arrays[k]);
            b.vs_arrays[k] = take(e);
            // Marks the plot as drawn against data, which exempts it in end_plot from needing a
            // path or a 2D localisation.
            p.versus_array = 1;
        } else {
            p.position.extend(e.position);
            Tree::free_tree(&e.tree);
        }
        return true;
    }
    case act::contour:          // CONTOUR(e)
    case act::contour_fieldmap: // CONTOUR FIELDMAP(e)
    case act::fieldmap:         // FIELDMAP(e)
    case act::surface_plot: {   // SURFACE(e)
        const bool surface = a.action == act::surface_plot;
        Plot* p = new_plot(d, surface ? plot_kind::surface : plot_kind::contour, a.at(1).position);
        if (a.action == act::contour_fieldmap) p->contour_fieldmap = 1;
        if (a.action == act::fieldmap) p->fieldmap = 1;
        // The extra word FIELDMAP moves the expression from entry 3 to entry 4.
        d.start_2d_plot(a.at(1), a.at(a.action == act::contour_fieldmap ? 4 : 3));
        return true;
    }
    case act::contour_pair: { // CONTOUR(e1, e2)
        new_plot(d, plot_kind::contour, a.at(1).position);
        const BString label = PDEParserData::source_text(a.at(3));
        Tree* first = take(a.at(3));
        // The label was read and the first tree taken in separate statements, as the order in
        // which call arguments are evaluated isn't fixed.
        d.plot2d_spec(first, take(a.at(5)), label, a.at(1).position);
        return true;
    }
    case act::glcontour:   // GLCONTOUR(e)
    case act::glsurface: { // GLSURFACE(e)
        PDEValue& e = a.at(3);
        if (a.action == act::glcontour && (ValueClass)d.value_class(e.tree) != ValueClass::Scalar)
            script_error(&e.position, "Illegal Expression for GLContour");
        new_plot(d, a.action == act::glcontour ? plot_kind::glcontour : plot_kind::glsurface,
                 a.at(1).position);
        d.new_plotbase(0, a.at(1).position, 0);
        const BString label = PDEParserData::source_text(e);
        d.start_plotlist(take(e), label);
        return true;
    }
    case act::grid_plot1: { // GRID(e)
        PDEData& pd = pd_of(d, a.at(1).position);
        Plot* p = new_plot(d, plot_kind::mesh1d, a.at(1).position);
        PlotBase* b = d.new_plotbase((int)d.plot_setting("NGRID", pd.NGRID), a.at(1).position, 0);
        const BString text = PDEParserData::source_text(a.at(3));
        d.start_plotlist(take(a.at(3)), BString("Mesh Node Count"));
        b->kind = 8;
        b->name = text;
        b->mesh_form = 1;
        p->style.set_mode(5);
        return true;
    }
    case act::grid_plot2: // GRID(x, y)
        // The null test is needed here because this argument is evaluated before grid_plot can
        // check for a problem itself.
        grid_plot(d, a, plot_kind::mesh2d, 2,
                  (int)d.plot_setting("NGRID", d.pde ? d.pde->NGRID : 0));
        return true;
    case act::grid_plot3: // GRID(x, y, z)
        grid_plot(d, a, problem_dimension(d) == 2 ? plot_kind::mesh3dview : plot_kind::mesh3d, 3,
                  0);
        return true;
    case act::glgrid: // GLGRID(x, y, z)
        grid_plot(d, a, plot_kind::glmesh, 3, 0);
        return true;
    case act::vector_plot1:   // VECTOR(v)
    case act::vector_plot2: { // VECTOR(vx, vy)
        PDEData& pd = pd_of(d, a.at(1).position);
        new_plot(d, plot_kind::vector, a.at(1).position);
        PlotBase* b =
            d.new_plotbase((int)d.plot_setting("VECTORGRID", pd.VECTORGRID), a.at(1).position, 1);
        b->vector = 1;
        PDEValue& first = a.at(3);
        TextLoc span = first.position;
        Tree* v = nullptr;
        // Two components are packed into one vector tree with a zero third component. The label
        // covers the source from the first component to the second.
        if (a.action == act::vector_plot2) {
            span.extend(a.at(5).position);
            v = new Tree(op::vector, span);
            v->slot(1) = take(first);
            v->slot(2) = take(a.at(5));
            v->slot(3) = new Tree(op::realzero);
        } else {
            v = take(first);
        }
        d.start_plotlist(v, span.text());
        return true;
    }
    case act::summary: // SUMMARY
        summary(d, a.at(1), "SUMMARY", false);
        return true;
    case act::summary_named: // SUMMARY("title")
        summary(d, a.at(1), a.at(3).text.c_str(), false);
        return true;
    case act::modal_summary: // MODAL SUMMARY
        summary(d, a.at(1), "SUMMARY", true);
        return true;
    case act::modal_summary_named: // MODAL SUMMARY("title")
        summary(d, a.at(1), a.at(4).text.c_str(), true);
        return true;
    case act::plot: // the end of a plot statement
        end_plot(d, a.at(2).position);
        return true;
    case act::history: // the end of a history
        end_history(d, a.at(2).position);
        return true;
    case act::export_next: // , e in an export's list
        push_working(d, a.at(3));
        return true;
    case act::report_value: // REPORT e
        report(d, PDEParserData::source_text(a.at(2)), true, &a.at(2));
        return true;
    case act::report_value_as: // REPORT e AS "label"
        report(d, BString(a.at(4).text.c_str()), false, &a.at(2));
        return true;
    case act::report_text: // REPORT "text"
        report(d, BString(a.at(2).text.c_str()), false, nullptr);
        return true;
    case act::report_text_parenthesized: // REPORT("text")
        report(d, BString(a.at(3).text.c_str()), false, nullptr);
        return true;
    case act::report_list_first: // REPORT(e
        report(d, PDEParserData::source_text(a.at(3)), true, &a.at(3));
        return true;
    case act::report_list_next: { // , e
        // The list grows the report begun by its first expression: REPORT(a, b) ends with two
        // values under the name "a, b". An AS label then replaces that joined name.
        ReportItem& r = d.current_plot->reports.back();
        r.name.append(", ");
        r.name.append(PDEParserData::source_text(a.at(3)).c_str());
        r.values.push(take(a.at(3)));
        return true;
    }
    case act::report_list_as: // REPORT(e1, e2, ...) AS "label"
        d.current_plot->reports.back().name.set(a.at(4).text.c_str());
        return true;
    case act::history_head: // HISTORY
        // The head merely stores the letter. The plot itself is created when history_argument sees
        // the first expression.
        d.history_tag = 'X';
        return true;
    case act::time_history_head:
        d.history_tag = 'T';
        return true;
    case act::stage_history_head:
        d.history_tag = 'S';
        return true;
    case act::history_first: // HISTORY(e
        history_argument(d, a, a.at(3), true);
        return true;
    case act::history_next: // , e
        history_argument(d, a, a.at(3), false);
        return true;
    case act::at_point: // AT p
        d.nextat(a.at(2));
        return true;
    case act::at_next_point: // , p
        d.nextat(a.at(3));
        return true;
    case act::history_window_range: { // WINDOW(a, b)
        HistoryPlot& h = current_history(d, a.at(2).position);
        h.window_from = d.constize(a.at(4));
        h.window_to = d.constize(a.at(5));
        return true;
    }
    case act::history_window: // WINDOW = w
        current_history(d, a.at(2).position).window_width = d.constize(a.at(3));
        return true;
    case act::history_start: // START = t
        current_history(d, a.at(2).position).start = d.constize(a.at(3));
        return true;
    case act::history_versus: { // VS e
        HistoryPlot& h = current_history(d, a.at(2).position);
        // Read before the tree is taken. It replaces the "Time" or "Stage" label set when the
        // history was created.
        h.abscissa_label = PDEParserData::source_text(a.at(3));
        Tree::free_tree(&h.abscissa);
        h.abscissa = take(a.at(3));
        h.versus = 1;
        return true;
    }
    default:
        return false;
    }
}
