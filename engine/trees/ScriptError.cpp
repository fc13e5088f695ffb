/*
 * Formats a printf-style message, cut off at 1023 characters, and hands it to Parse_Error together
 * with a source position when there is one.
 */
#include "trees/ScriptError.h"

#include <cstdarg>
#include <cstdio>

#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "runtime/UIServices.h"
#include "text/ParseError.h"
#include "text/TextFile.h"

[[noreturn]] static void raise_at(const TextLoc* position, const char* fmt, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, fmt, args);
    // Parse_Error must not come back from this call, since the next line dereferences the
    // position.
    if (!position) Parse_Error(message);
    Parse_Error(*position, message);
}

void script_error(const TextLoc* position, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    raise_at(position, fmt, args);
}

void script_error_at(const Tree* node, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    raise_at(node ? &node->loc : nullptr, fmt, args);
}

void script_error_from(const Tree* node, const RTException& x) {
    const bool placed = x.position && x.position->start_line > 0;
    // A bare throw passes on the exception being handled, so this works only inside its handler.
    if (placed || !node || node->loc.start_line <= 0) throw;
    script_error_at(node, "%s", x.message ? x.message : "");
}
