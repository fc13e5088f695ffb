#include "domain/DomainError.h"

#include <cstdio>
#include <string>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "text/TextFile.h"

namespace {

// The position an exception carries must outlive the record it came from.
thread_local TextLoc raised_position;

FILE* thread_log() {
    ThreadContext* ctx = own_thread_context();
    return ctx ? ctx->log : nullptr;
}

const char* thread_traceback() {
    ThreadContext* ctx = own_thread_context();
    return ctx && ctx->trace ? ctx->trace->traceback10() : "";
}

} // namespace

void domain_parse_error(const TextLoc* at, const char* text) {
    const char* t = text ? text : "";
    FILE* log = thread_log();
    if (log) {
        if (at)
            std::fprintf(log, "Parse error at line %d, columns %d-%d: %s\n", at->start_line,
                         at->start_column, at->end_column, t);
        else
            std::fprintf(log, "Parse error: %s\n", t);
    }
    RTException error(t, thread_traceback(), stop_parse);
    if (at) {
        raised_position = *at;
        error.position = &raised_position;
    }
    throw error;
}

void domain_fatal_error(const char* text) {
    std::string message = std::string("Error: \n") + (text ? text : "") + "\nRun Halted.";
    FILE* log = thread_log();
    if (log) std::fprintf(log, "%s\n", message.c_str());
    throw RTException(message.c_str(), thread_traceback(), stop_exec);
}
