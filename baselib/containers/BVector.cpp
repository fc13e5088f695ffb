/*
 * Searches byte vectors with memchr and prints their header, marking views as references.
 */
#include "containers/BVector.h"

#include <cstring>

int BVector::find(int v) const {
    if (len <= 0) return 0;
    const void* p = std::memchr(elem + 1, uint8_t(v), size_t(len));
    // Elements start at index 1, so 0 is free to mean none.
    return p ? int(static_cast<const uint8_t*>(p) - elem) : 0;
}

int BVector::describe(FILE* f, const char* prefix, const char* suffix) const {
    if (is_view())
        return std::fprintf(f, "%s/Ref/(%d,%d,%p)%s", prefix, len, capacity(), (void*)elem, suffix);
    return std::fprintf(f, "%s(%d,%d,%p)%s", prefix, len, capacity(), (void*)elem, suffix);
}
