/*
 * Copies history curves into plain vectors and back, so that they outlast the plot table they came
 * from. save_histories gives each curve a key packed from list position, row and column, and
 * restore_histories unpacks it to find the curve in the new table. Both calls need the same list
 * order, since a plot is known here by its position in the list.
 */
#include "histories/HistoryStore.h"

#include <cstdio>

#include "plotrecords/Plot.h"
#include "plotrecords/PlotKinds.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

void PlotVectors::clear() {
    values.clear();
    abscissas.clear();
    keys.clear();
    sequences.clear();
}

namespace HistoryPlots {

namespace {

std::vector<double> copy_of(const DVector& d) {
    return std::vector<double>(d.begin(), d.end());
}

void copy_into(DVector& d, const std::vector<double>& s) {
    const int n = (int)s.size();
    d.resize(0, 0);
    d.resize(n, n);
    for (int i = 1; i <= n; i++)
        d[i] = s[size_t(i - 1)];
}

[[noreturn]] void inconsistent(int key, const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "Inconsistent History Restore (key %d: %s)", key, why);
    Exec_Error(text);
}

} // namespace

void save_histories(const PlotList& table, PlotVectors& v, const NVector& list) {
    TRACE_FN("Plot::save_histories");
    if (table.count == 0 || list.length() == 0) return;
    const int n = list.length();
    v.clear();
    v.abscissas.resize(size_t(n) + 1);
    v.sequences.assign(size_t(n) + 1, 0);
    v.values.emplace_back(); // keys index values from 1
    for (int p = 1; p <= n; p++) {
        const Plot* plot = table[list[p]];
        if (!plot) continue;
        // Any listed plot keeps its sequence number, not just a history; curves and abscissae
        // follow for histories alone.
        v.sequences[size_t(p)] = plot->sequence;
        const auto* h = dynamic_cast<const HistoryPlot*>(plot);
        if (!h) continue;
        v.abscissas[size_t(p)] = copy_of(h->abscissae);
        for (int e = 1; e <= h->table_rows; e++)
            for (int k = 1; k <= h->table_columns; k++) {
                v.keys.push_back(history_key(p, e, k));
                v.values.push_back(copy_of(h->curve(e, k)));
            }
    }
}

void restore_histories(PlotList& table, const PlotVectors& v, const NVector& list) {
    TRACE_FN("Plot::restore_histories");
    const int n = list.length();
    for (int p = 1; p <= n && size_t(p) < v.sequences.size(); p++)
        if (Plot* plot = table[list[p]]) plot->sequence = v.sequences[size_t(p)];
    for (size_t i = 0; i < v.keys.size(); i++) {
        const int key = v.keys[i];
        // Undoes history_key: 131331 gives p = 2, e = 1, k = 3. Rows and columns have to stay
        // below 256, or they would spill into the next field.
        const int p = key / 65536, e = (key / 256) % 256, k = key % 256;
        auto* h = p >= 1 && p <= n ? dynamic_cast<HistoryPlot*>(table[list[p]]) : nullptr;
        if (!h) inconsistent(key, "its list position holds no history");
        if (e < 1 || e > h->table_rows || k < 1 || k > h->table_columns)
            inconsistent(key, "the history has no such curve");
        // values[0] is an empty filler, so the curve of keys[i] is values[i + 1]. Keys handled
        // before a failing one stay restored.
        if (i + 1 >= v.values.size()) inconsistent(key, "no saved curve");
        h->sequence = v.sequences[size_t(p)];
        copy_into(h->curve(e, k), v.values[i + 1]);
        copy_into(h->abscissae, v.abscissas[size_t(p)]);
    }
}

} // namespace HistoryPlots
