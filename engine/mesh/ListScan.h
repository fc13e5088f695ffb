// Membership scans of the short node and cell lists, inlined where the
// lists are searched in the hot loops.
#pragma once

#include "containers/LVector.h"

inline bool list_holds(const LVector& list, int v) {
    const auto* e = list.elem;
    for (int i = 1, n = list.length(); i <= n; i++)
        if (e[i] == v) return true;
    return false;
}
