#include "trees/ScriptError.h"

#include <cstdarg>
#include <cstdio>

#include "trees/Tree.h"
#include "runtime/UIServices.h"
#include "text/ParseError.h"
#include "text/TextFile.h"

[[noreturn]] static void raise_at(const TextLoc* position, const char* fmt, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, fmt, args);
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
