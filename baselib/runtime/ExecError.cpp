#include "runtime/ExecError.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

const char* const internal_error_notice = "Internal processing error.";

void Exec_Error(const char* text) {
    // The text may live in the thread's message buffer: format it first.
    const char* t = text ? text : "";
    size_t n = std::strlen(t) + std::strlen(internal_error_notice) + 16;
    std::unique_ptr<char[]> message(new char[n]);
    std::snprintf(message.get(), n, "Error: %s\n%s", t, internal_error_notice);
    ThreadContext* ctx = own_thread_context();
    FILE* log = ctx ? ctx->log : nullptr;
    if (log) fprintf(log, "%s\n", message.get());
    const char* trace = ctx && ctx->trace ? ctx->trace->traceback10() : "";
    RTException error(message.get(), trace, stop_exec);
    if (ctx) {
        ctx->pending_error = error;
        ctx->pending_error.report(log, "Exec_Error");
    } else {
        error.report(nullptr, "Exec_Error");
    }
    throw error;
}
