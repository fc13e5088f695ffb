/*
 * Turns a printf-style message into a thrown RTException of category stop_parse. Both public
 * raisers end in raise_at, which cuts the message at 1023 characters, logs it when the thread has
 * a log, and attaches the thread's traceback. The exception points at a position held per thread,
 * so the next error raised on the same thread overwrites it.
 */
#include "expr/ScriptError.h"

#include <cstdarg>
#include <cstdio>

#include "expr/Tree.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "text/TextFile.h"

// The position the thrown exception points at: a copy, so it outlives the node.
static thread_local TextLoc error_position;

[[noreturn]] static void raise_at(const TextLoc* position, const char* fmt, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, fmt, args);
    ThreadContext* ctx = own_thread_context();
    FILE* log = ctx ? ctx->log : nullptr;
    // Without a position the copy is cleared and the exception carries null, so no earlier error's
    // place is reported.
    if (position)
        error_position = *position;
    else
        error_position.clear();
    if (log) {
        fprintf(log, "%s\n", message);
        if (position)
            fprintf(log, "at line %d column %d\n", position->start_line, position->start_column);
    }
    const char* trace = ctx && ctx->trace ? ctx->trace->traceback10() : "";
    RTException error(message, trace, stop_parse);
    error.position = position ? &error_position : nullptr;
    throw error;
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
