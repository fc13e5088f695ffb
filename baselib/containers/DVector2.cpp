/*
 * Copies and prints vectors of rows, handing each row to DVector with the pool or a numbered
 * title.
 */
#include "containers/DVector2.h"

DVector2& DVector2::copy(const DVector2& o, ServiceThreadVector* pool) {
    if (&o == this) return *this;
    // cap bounds the usable rows, so storage grows before len does.
    if (cap < o.len) Resize(o.len, o.cap);
    len = o.len;
    for (int i = 1; i <= o.len; i++)
        rows[i].copy(o.rows[i], pool);
    return *this;
}

void DVector2::print(FILE* f, const char* title, int digits, int per_line) const {
    if (!title) title = "";
    std::fprintf(f, "%s(%d)", title, len);
    char buf[256];
    for (int i = 1; i <= len; i++) {
        std::snprintf(buf, sizeof buf, "%s[%d]", title, i);
        rows[i].print(f, buf, digits, per_line);
    }
}
