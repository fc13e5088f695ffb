// Membership scans of the short node and cell lists in the hot loops; the
// scan itself is LVector::find.
#pragma once

#include <cstdint>

#include "containers/LVector.h"

// The 1-based place of v's first occurrence in the list, 0 when it is not there.
inline int list_find(const LVector& list, int v) {
    return list.find(v);
}

inline bool list_holds(const LVector& list, int v) {
    return list.find(v) != 0;
}

// A 64-bit sketch of a set of values, one hashed bit each: a value whose bit
// is clear in a list's sketch is not on the list, so most misses skip the scan.
inline uint64_t sketch_bit(int v) {
    return uint64_t(1) << (uint32_t(v) * 0x9E3779B1u >> 26);
}

inline uint64_t list_sketch(const LVector& list) {
    uint64_t s = 0;
    for (int i = 1; i <= list.length(); i++)
        s |= sketch_bit(list.elem[i]);
    return s;
}
