// Membership scans of the short node and cell lists, inlined where the
// lists are searched in the hot loops: four entries at a time by a vector
// compare where the target has one.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "containers/LVector.h"

// The 1-based place of v's first occurrence in the list, 0 when it is not there.
inline int list_find(const LVector& list, int v) {
    const int32_t* e = list.elem;
    const int n = list.length();
    int i = 1;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(v);
    for (; i + 3 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
        const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, key)));
        if (hits) return i + __builtin_ctz(unsigned(hits));
    }
#endif
    for (; i <= n; i++)
        if (e[i] == v) return i;
    return 0;
}

inline bool list_holds(const LVector& list, int v) {
    return list_find(list, v) != 0;
}
