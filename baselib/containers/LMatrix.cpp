/*
 * Fills one row of an integer matrix and prints a one-line summary of its header.
 */
#include "containers/LMatrix.h"

LMatrix& LMatrix::fill_row(int i, int32_t v) {
    if (cols <= 0) return *this;
    // The limit is the row capacity, not rows, so a spare allocated row can be filled too.
    if (i < 1 || i > row_capacity()) raise_length_error(i, row_capacity(), "LMatrix::fill_row");
    int32_t* r = row(i);
    for (int j = 0; j < cols; ++j)
        r[j] = v;
    return *this;
}

int LMatrix::print(FILE* f, const char* prefix, const char* suffix) const {
    const char* fmt = vector_detail::flag_bits(capw) >= 1 ? "%s/Ref/(I %d,J %d,Ilim %d,Lim %d,%p)%s"
                                                          : "%s(I %d,J %d,Ilim %d,Lim %d,%p)%s";
    return std::fprintf(f, fmt, prefix, rows, cols, stored_capacity(), count, (void*)elem, suffix);
}
