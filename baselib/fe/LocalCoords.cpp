/*
 * Formats a point for text output: d = 0 or 1 writes two coordinates, 2 three and 3 four, and a
 * null stream, prefix or suffix is skipped.
 */
#include "fe/LocalCoords.h"

#include "containers/BString.h"
#include "runtime/TraceStack.h"

void LocalCoords::print(FILE* f, int d, const char* prefix, const char* suffix) const {
    TRACE_FN("LocalCoords::print");
    if (!f) return;
    BString s;
    if (prefix) fprintf(f, "%s", prefix);
    fprintf(f, "(%s", s.format_double(lam[0]));
    fprintf(f, ",%s", s.format_double(lam[1]));
    if (d > 1) fprintf(f, ",%s", s.format_double(lam[2]));
    if (d > 2) fprintf(f, ",%s", s.format_double(lam[3]));
    fprintf(f, ")");
    if (suffix) fprintf(f, "%s", suffix);
}
