/*
 * Formats two matrix shapes and the place of the mismatch into one message and raises it.
 */
#include "containers/MatrixStore.h"

#include <cstdio>

void matrix_dimension_error(const char* where, int r1, int c1, int r2, int c2) {
    char text[256];
    std::snprintf(text, sizeof text, "MATRIX DIMENSION ERROR (%dx%d with %dx%d in %s)", r1, c1, r2,
                  c2, where);
    raise_uncle(text);
}
