/*
 * Ends a run with a message: the text is framed, written to the current thread's log when there is
 * one, and thrown with the trace. Null text counts as empty.
 */
#include "domain/DomainError.h"

#include <cstdio>
#include <string>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

void domain_fatal_error(const char* text) {
    std::string message = std::string("Error: \n") + (text ? text : "") + "\nRun Halted.";
    ThreadContext* ctx = own_thread_context();
    FILE* log = ctx ? ctx->log : nullptr;
    if (log) std::fprintf(log, "%s\n", message.c_str());
    const char* trace = ctx && ctx->trace ? ctx->trace->traceback10() : "";
    throw RTException(message.c_str(), trace, stop_exec);
}
