// The running maximum of an error measure.
#pragma once

#include <cstdint>

struct MaxError {
    int32_t kind = 'x'; // what the maximum was measured on
    int32_t second = 0;
    int32_t first = 0;
    double maximum = 0;

    // Keeps |value| when strictly greater than the maximum (never a NaN); with
    // log, "-- reset Maxerr=%g %c %d %d\n" goes to the calling thread's log.
    bool update(int kind, int first, int second, double value, bool log);
};
