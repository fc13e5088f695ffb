/*
 * Prints a vector of rows as a heading with the row count, then lets each row print itself under
 * an indexed title.
 */
#include "containers/LVector2.h"

namespace {

void row_title(char* buf, size_t n, const char* title, int i) {
    // A null title becomes empty; a long one is cut to the buffer, possibly losing the index.
    std::snprintf(buf, n, "%s[%d]", title ? title : "", i);
}

} // namespace

void LVector2::print(FILE* f, const char* title, int width, int per_line) const {
    std::fprintf(f, "%s(%d)", title ? title : "", len);
    char buf[256];
    for (int i = 1; i <= len; i++) {
        row_title(buf, sizeof buf, title, i);
        rows[i].print(f, buf, width, per_line);
    }
}

void LVector2::print_hex(FILE* f, const char* title, int width, int per_line) const {
    std::fprintf(f, "%s(%d)\n", title ? title : "", len);
    char buf[256];
    for (int i = 1; i <= len; i++) {
        row_title(buf, sizeof buf, title, i);
        rows[i].print_hex(f, buf, width, per_line);
    }
}
