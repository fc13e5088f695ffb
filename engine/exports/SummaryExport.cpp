/*
 * Turns a plot's report items into lines of text: a page laid out in one or two columns for the
 * picture, or a plain list of rows for an eigenvalue problem. Each value is printed from its
 * analysed tree where there is one, otherwise from the parsed tree. The print file is opened
 * before the values are computed and closed after its lines are written. If it cannot be opened,
 * plot.export_flag is cleared and the lines are still returned. The eigenvalue form binds each
 * mode itself; otherwise the evaluator is read in the state the caller left it.
 */
#include "exports/SummaryExport.h"

#include <algorithm>
#include <cstdio>

#include "analysis/Formulas.h"
#include "containers/BString.h"
#include "evaluation/Evaluator.h"
#include "exports/TextExport.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotHooks.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace SummaryExport {

Page layout(int n, int style_rows, bool title, int longest) {
    Page p;
    int r = style_rows;
    const int c = title ? 5 : 3;
    // c rows are held back from the items. With a title, 30 items, 20 style rows and a longest
    // label of 20, 4 * 20 < 60 is false, so 30 / 2 + 5 = 20 rows do; a longest label of 30 gives
    // 80 < 90 and asks for 35 rows.
    if (r - c < n) {
        // Long labels do not fit two to a row: one column.
        const int need = 4 * std::max(r, n / 2) < 3 * longest ? n + c : n / 2 + c;
        r = std::max(r, need);
    }
    p.rows = r;
    p.first_row = title ? r - 4 : r - 2;
    p.items.resize((size_t)std::max(n, 0));
    double x = 1;
    int row = p.first_row;
    for (int i = 0; i < n; i++) {
        // Items run down to row 0, then go on in a second column. In the 20-row example first_row
        // is 16, so 17 items stand at x = 1 and the other 13 at x = 11.
        if (row < 0) {
            x = 1 + r / 2;
            row = p.first_row;
            p.columns += 1;
        }
        p.items[(size_t)i].x = x;
        p.items[(size_t)i].row = row;
        row -= 1;
    }
    return p;
}

Page page(Plot& plot, Evaluator& e) {
    TRACE_FN("Plot::summary_page");
    PDEData& pd = *plot.problem;
    const std::string title = plot.titles.length > 0 ? plot.titles[1].c_str() : "";
    const int n = (int)plot.reports.size();
    // Only the names are measured; the values printed after them do not count towards the choice
    // of columns.
    int longest = 0;
    for (const ReportItem& r : plot.reports)
        longest = std::max(longest, (int)r.name.length);
    const int rows = plot.summary_rows > 0 ? plot.summary_rows : (int)plot.style.title_rows;
    Page p = layout(n, rows, !title.empty(), longest);
    p.title = title;
    BString value;
    for (int i = 0; i < n; i++) {
        const ReportItem& r = plot.reports[(size_t)i];
        std::string text = r.name.c_str();
        const int count = r.values.length();
        for (int k = 1; k <= count; k++) {
            const Tree* t =
                r.analysed.length() >= k && r.analysed.get(k) ? r.analysed.get(k) : r.values.get(k);
            pd.point_value_text(value, t, &e);
            const char* v = value.c_str();
            // The text may start with blanks; they are skipped so that an item reads "flux= 1.5,
            // 2".
            while (*v == ' ')
                ++v;
            text += k == 1 ? "= " : ", ";
            text += v;
        }
        p.items[(size_t)i].text = text;
    }
    return p;
}

Page summary_plot(Plot& plot, Evaluator& e) {
    TRACE_FN("Plot::summary_plot");
    TextExport::ExportFile f;
    if (plot.export_flag) {
        f = TextExport::get_print_file(plot, plot.sequence);
        // A file that cannot be opened is not asked for again.
        if (!f) plot.export_flag = 0;
        TextExport::print_header(plot, f, 0);
    }
    Page p = page(plot, e);
    if (f) {
        if (!p.title.empty()) std::fprintf(f, " %s\n", p.title.c_str());
        for (const Line& l : p.items)
            std::fprintf(f, " %s\n", l.text.c_str());
        f.close();
    }
    return p;
}

namespace {

// Searches the tree depth first; a null subtree counts as independent of the mode. An operator
// whose value changes with the mode has to be listed here, or its item is printed once instead of
// in every mode's row.
bool reads_mode(const Tree* t) {
    if (!t) return false;
    switch (t->op) {
    case op::varble:
    case op::vardot:
    case op::globalvar:
    case op::globaldot:
    case op::Rlambda:
    case op::Ilambda:
    case op::Lambda:
    case op::mode:
        return true;
    default:
        break;
    }
    for (int k = 1; k <= t->arity; k++)
        if (reads_mode(t->child(k))) return true;
    return false;
}

const Tree* item_tree(const ReportItem& r, int k) {
    return r.analysed.length() >= k && r.analysed.get(k) ? r.analysed.get(k) : r.values.get(k);
}

// "name=v1,v2" of an item at the evaluator's state.
std::string item_text(PDEData& pd, const ReportItem& r, Evaluator& e) {
    std::string text = r.name.c_str();
    BString value;
    for (int k = 1; k <= r.values.length(); k++) {
        pd.point_value_text(value, item_tree(r, k), &e);
        const char* v = value.c_str();
        while (*v == ' ')
            ++v;
        text += k == 1 ? "=" : ",";
        text += v;
    }
    return text;
}

} // namespace

bool per_mode(const PDEData& pd, const ReportItem& item) {
    for (int k = 1; k <= item.values.length(); k++)
        if (reads_mode(item_tree(item, k))) return true;
    // An integral or fit of the solution.
    if (pd.formulas)
        for (int k = 1; k <= item.fits.length(); k++) {
            // Fit numbers count from 1. One outside the table is passed over, and a fit without
            // dependencies does not make the item per-mode.
            const int n = item.fits[k];
            if (n >= 1 && n <= pd.formulas->fits.count() &&
                pd.formulas->fits.record(n).dependencies.length() > 0)
                return true;
        }
    return false;
}

std::vector<std::string> eigen_summary(Plot& plot, Evaluator& e) {
    TRACE_FN("DoPlot::eig_list");
    PDEData& pd = *plot.problem;
    TextExport::ExportFile f;
    if (plot.export_flag) {
        // Advanced before the file is opened, since with MERGE a sequence above 1 appends to the
        // file and a lower one starts it anew.
        plot.sequence += 1;
        f = TextExport::get_print_file(plot, plot.sequence);
        if (!f) plot.export_flag = 0;
        TextExport::print_header(plot, f, 0);
    }
    std::vector<std::string> rows;
    bool any_per_mode = false;
    for (const ReportItem& r : plot.reports) {
        if (per_mode(pd, r)) {
            any_per_mode = true;
            continue;
        }
        rows.push_back(item_text(pd, r, e));
    }
    for (int mode = 1; any_per_mode && mode <= pd.MODES; mode++) {
        // The mode is set and bound first, then the fits are invalidated and validated, and only
        // then are items printed. Printing earlier could show values that belong to the previous
        // mode.
        pd.current_mode = mode;
        if (plot_hooks.bind_mode) plot_hooks.bind_mode(plot, mode, e);
        if (pd.formulas) pd.formulas->fits.invalidate_fits(3);
        if (plot.fits.length() > 0 && plot_hooks.validate_fits) plot_hooks.validate_fits(plot, e);
        char head[32];
        std::snprintf(head, sizeof head, "Mode %3d: ", mode);
        std::string row = head;
        for (const ReportItem& r : plot.reports)
            if (per_mode(pd, r)) row += item_text(pd, r, e) + "  ";
        rows.push_back(row);
    }
    if (f) {
        for (const std::string& r : rows)
            std::fprintf(f, " %s\n", r.c_str());
        f.close();
    }
    return rows;
}

} // namespace SummaryExport
