// The histories a re-parsed stage carries over: their samples, abscissae and
// sequence numbers saved from the old plot table into the job thread's store,
// and put back into the new one.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/NVector.h"

class PlotList;

// Owned by the job thread, so that it outlives the problem object.
struct PlotVectors {
    std::vector<std::vector<double>> values;    // one saved curve per key
    std::vector<std::vector<double>> abscissas; // per list position
    std::vector<int32_t> keys;                  // p * 65536 + e * 256 + k
    std::vector<int32_t> sequences;             // per list position
    void clear();
};

namespace HistoryPlots {

// The key of curve (e, k) of the history at position p of the stage-history list.
inline int32_t history_key(int p, int e, int k) {
    return p * 65536 + e * 256 + k;
}
// Copies every listed history's curves, abscissae and sequence number into v
// (nothing when the table or the list is empty).
void save_histories(const PlotList& table, PlotVectors& v, const NVector& list);
// Puts them back into the listed histories of a rebuilt table.  A key whose list
// position holds no history, or a curve it does not have, is the error
// "Inconsistent History Restore", raised before anything of that key is written.
void restore_histories(PlotList& table, const PlotVectors& v, const NVector& list);

} // namespace HistoryPlots
