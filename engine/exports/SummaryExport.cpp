#include "exports/SummaryExport.h"

#include <algorithm>
#include <cstdio>

#include "containers/BString.h"
#include "evaluation/Evaluator.h"
#include "exports/TextExport.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace SummaryExport {

Page layout(int n, int style_rows, bool title, int longest) {
    Page p;
    int r = style_rows;
    const int c = title ? 5 : 3;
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
    FILE* f = nullptr;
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
        std::fclose(f);
    }
    return p;
}

} // namespace SummaryExport
