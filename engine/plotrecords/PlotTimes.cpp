/*
 * Keeps the plot-time records in one vector and hands them out by 1-based number.
 */
#include "plotrecords/PlotTimes.h"

#include <cstdio>

#include "runtime/ExecError.h"

int PlotTimeList::add(bool monitor) {
    // Capacity grows 0, 10, 22, 36; growth moves the records, so a reference from operator[] must
    // not be kept across an add.
    if (records.size() == records.capacity()) records.reserve(records.capacity() * 6 / 5 + 10);
    records.emplace_back();
    records.back().monitor = monitor ? 1 : 0;
    return (int)records.size();
}

PlotTime& PlotTimeList::operator[](int i) {
    if (i < 1 || i > (int)records.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "PlotTimeList: record %d outside 1 to %d", i,
                      (int)records.size());
        Exec_Error(text);
    }
    return records[(size_t)i - 1];
}
