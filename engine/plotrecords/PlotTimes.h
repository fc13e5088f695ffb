// When plots are drawn: the time selectors of PLOTS, MONITORS and HISTORIES.  Each
// FOR clause opens a record that draws its plots every n cycles or at listed times.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DVector.h"
#include "containers/NVector.h"

struct PlotTime {
    uint8_t monitor = 0;
    int32_t cycles = 0; // draw every n cycles (0: at the listed times)
    DVector times;
    NVector plots, exports; // plot numbers
    // The time stage's schedule: the next cycle to draw at, and the 1-based
    // index of the next listed time.
    int32_t next_cycle = 0, next_index = 0;
};

class PlotTimeList {
public:
    // Opens a record; its 1-based number.
    int add(bool monitor);
    PlotTime& operator[](int i);
    int count() const { return (int)records.size(); }

private:
    std::vector<PlotTime> records;
};
