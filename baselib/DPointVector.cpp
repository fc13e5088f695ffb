/*
 * Writes a vector's length, capacity and storage address, returning fprintf's result.
 */
#include "DPointVector.h"

int DPoint3Vector::describe(FILE* f, const char* prefix, const char* suffix) const {
    return std::fprintf(f, "%s DPoint3Vector(%d,%d,%p)%s", prefix, len, capacity(), (void*)elem,
                        suffix);
}
