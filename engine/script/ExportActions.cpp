// Data exports (CDF, TECPLOT, ACUMESH, TABLE, TRANSFER, TRANSFER6, VTK, VTKLIN,
// EXPORT RESTART) and the export modifiers of any plot.
#include <cstring>
#include <string>

#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "script/ScriptActions.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

using namespace ScriptActions;

// A row ties a header word to its plot kind and grid selector. Two words may share a kind, as
// TECPLOT and ACUMESH or TRANSFER and TRANSFER6 do, so start_export tells them apart by the word,
// not by the kind.
struct ExportHeader {
    const char* name;
    int kind;
    const char* grid; // the selector of the plot domain's point count, or null (0)
};

const ExportHeader headers[] = {{"CDF", plot_kind::cdf, "CDFGRID"},
                                {"TECPLOT", plot_kind::tecplot, nullptr},
                                {"ACUMESH", plot_kind::tecplot, nullptr},
                                {"TABLE", plot_kind::table, "CONTOURGRID"},
                                {"TRANSFER", plot_kind::transfer, "CONTOURGRID"},
                                {"TRANSFER6", plot_kind::transfer, "CONTOURGRID"},
                                {"VTK", plot_kind::vtk, nullptr},
                                {"VTKLIN", plot_kind::vtklin, nullptr}};

// Needs d.pde, which start_export has checked. The problem's own CDFGRID or CONTOURGRID is the
// preset handed to plot_setting, and the result is cut to a whole number.
int grid_count(PDEParserData& d, const char* selector) {
    if (!selector) return 0;
    const PDEData& pd = *d.pde;
    const double preset = std::strcmp(selector, "CDFGRID") == 0 ? pd.CDFGRID : pd.CONTOURGRID;
    return (int)d.plot_setting(selector, preset);
}

// An export of the header's kind, registered, with its plot domain.
Plot& start_export(PDEParserData& d, PDEValue& head, bool with_argument) {
    if (!d.pde) no_problem(head.position, "An export");
    const BString text = PDEParserData::source_text(head);
    const ExportHeader* h = nullptr;
    for (const ExportHeader& e : headers)
        if (text.icompare(e.name) == 0) h = &e;
    // Without an argument only TRANSFER is accepted: CDF fails on its kind, while TRANSFER6 has
    // the right kind and fails on its word. The lines below use h unchecked, so they rely on
    // script_error not returning.
    if (!h || (!with_argument && h->kind != plot_kind::transfer) ||
        (!with_argument && text.icompare("TRANSFER") != 0))
        script_error(&head.position, "Unrecognized plot control");
    Plot* p = new_plot(d, h->kind, head.position);
    d.new_plotbase(grid_count(d, h->grid), head.position, 0);
    // TECPLOT and ACUMESH start merged and the VTK kinds unmerged; the other kinds keep what
    // new_plot gave them. A MERGE statement read later still sets the flag to 1.
    if (h->kind == plot_kind::tecplot) p->merge = 1;
    if (text.icompare("ACUMESH") == 0) p->acumesh = 1;
    if (h->kind == plot_kind::vtk || h->kind == plot_kind::vtklin) p->merge = 0;
    if (with_argument) p->transfer_version = text.icompare("TRANSFER6") == 0 ? 6 : 8;
    return *p;
}

Plot& plot_of(PDEParserData& d, const TextLoc& at) {
    if (!d.current_plot) script_error(&at, "An export modifier without a plot");
    return *d.current_plot;
}

// EXPORT(n [, m]), PRINT(...), PRINTONLY(...): the counts.
void export_counts(PDEParserData& d, ActionArgs& a, int n) {
    Plot& p = plot_of(d, a.at(1).position);
    p.export_flag = 1;
    // EXPORT(50) stores 50, 50, 0 and EXPORT(50, 20) stores 50, 20, 0. Entry 5 is read only in the
    // two-count form.
    const int first = (int)d.constize(a.at(3));
    const int second = n == 2 ? (int)d.constize(a.at(5)) : first;
    p.export_counts[0] = first;
    p.export_counts[1] = second;
    p.export_counts[2] = 0;
}

// The value into the problem's ascending list, once.
void insert_value(DVector& list, double v) {
    // The list counts from 1, and a value above all others keeps this position at the end.
    // Inserting 2 into 1, 3, 5 finds position 2, grows the list to 1, 3, 5, 2, shifts it to 1, 3,
    // 3, 5 and then writes 1, 2, 3, 5.
    int at = list.length() + 1;
    for (int i = 1; i <= list.length(); ++i) {
        if (list[i] == v) return;
        if (list[i] > v) {
            at = i;
            break;
        }
    }
    list.push(v);
    for (int i = list.length(); i > at; --i)
        list[i] = list[i - 1];
    list[at] = v;
}

} // namespace

bool ScriptActions::exports(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::export_first: { // header( e
        Plot& p = start_export(d, a.at(1), true);
        PDEValue& e = a.at(3);
        const BString label = PDEParserData::source_text(e);
        p.titles.append(label);
        d.plot_labels.append(label);
        d.plot_trees.push(take(e));
        return true;
    }
    case act::export_empty: // header(
        start_export(d, a.at(1), false);
        return true;
    case act::export_restart: { // EXPORT RESTART
        if (!d.pde) no_problem(a.at(1).position, "EXPORT RESTART");
        Plot* p = new_plot(d, plot_kind::restart, a.at(1).position);
        // A problem named heat gets the file name heat_restart.xfr.
        p->file_name.set((std::string(d.pde->name.c_str()) + "_restart.xfr").c_str());
        return true;
    }
    case act::printonly: { // PRINTONLY
        Plot& p = plot_of(d, a.at(1).position);
        p.print_only = 1;
        p.export_flag = 1;
        return true;
    }
    case act::export_statement: // EXPORT, PRINT, PRINTONLY
        plot_of(d, a.at(1).position).export_flag = 1;
        return true;
    case act::export_statement1: // EXPORT(n)
        export_counts(d, a, 1);
        return true;
    case act::export_statement2: // EXPORT(n, m)
        export_counts(d, a, 2);
        return true;
    case act::export_only: { // EXPORT ONLY (a, b, ...)
        Plot& p = plot_of(d, a.at(1).position);
        PDEValue& list = a.at(4);
        for (int i = 1; i <= list.list.length(); ++i) {
            const double v = constant_of(list.list[i], list.position);
            // The plot keeps its values in the order written, repeats included, while the
            // problem's list is ascending and without repeats. EXPORT ONLY (3, 1, 3) selects 3, 1,
            // 3 and turns an empty export_only into 1, 3.
            p.selected.push(v);
            insert_value(d.pde->export_only, v);
        }
        list.list.clear(true);
        Tree::free_tree(&list.tree);
        return true;
    }
    case act::export_file: { // FILE = "name"
        Plot& p = plot_of(d, a.at(1).position);
        bool pictures = false;
        for (const PictureExport& e : p.pictures)
            pictures = pictures || e.size != 0;
        // For an ordinary plot FILE must follow EXPORT, PRINT or a picture export with a nonzero
        // size; a data export passes by its kind alone.
        if (!p.export_flag && !pictures && !plot_kind::is_data_export(p.kind))
            script_error(&a.at(1).position, "No EXPORT has been specified");
        p.file_name.set(a.at(2).text.c_str());
        return true;
    }
    case act::export_format: { // FORMAT = "text"
        Plot& p = plot_of(d, a.at(1).position);
        p.format.set(a.at(2).text.c_str());
        p.format_at = a.at(2).position;
        p.format_flag = 1;
        return true;
    }
    case act::export_merge: // MERGE
        plot_of(d, a.at(1).position).merge = 1;
        return true;
    case act::export_as: { // AS "title"
        Plot& p = plot_of(d, a.at(1).position);
        // An export with an argument already has its source text as title 1, so AS replaces that
        // title, while d.plot_labels keeps the source text.
        if (p.titles.length == 0)
            p.titles.append(a.at(2).text);
        else
            p.titles[1] = a.at(2).text;
        return true;
    }
    default:
        return false;
    }
}
