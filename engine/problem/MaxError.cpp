/*
 * Keeps the largest magnitude seen, with the kind and two indices of its source.
 */
#include "problem/MaxError.h"

#include <cmath>
#include <cstdio>

#include "runtime/ThreadContext.h"

bool MaxError::update(int k, int i, int j, double value, bool log) {
    double a = std::fabs(value);
    // A NaN compares false and is rejected here; a tie keeps the earlier source.
    if (!(a > maximum)) return false;
    maximum = a;
    kind = k;
    first = i;
    second = j;
    if (log) {
        ThreadContext* c = thread_context();
        if (c && c->log)
            fprintf(c->log, "-- reset Maxerr=%g %c %d %d\n", maximum, kind, first, second);
    }
    return true;
}
