// Membership scans of the short node and cell lists in the hot loops; the
// scan itself is LVector::find.
#pragma once

#include "containers/LVector.h"

// The 1-based place of v's first occurrence in the list, 0 when it is not there.
inline int list_find(const LVector& list, int v) {
    return list.find(v);
}

inline bool list_holds(const LVector& list, int v) {
    return list.find(v) != 0;
}
