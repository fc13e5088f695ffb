/*
 * Raises an error as an exception: the text goes to the thread's log, is kept with the traceback
 * as the thread's pending error, and is then thrown. A thread without a context still reports and
 * throws, with no log and an empty trace.
 */
#include "ExecError.h"

#include <memory>

#include "RTException.h"
#include "ThreadContext.h"
#include "TraceStack.h"

const char* const internal_error_notice = "Internal processing error.";

void Exec_Error(const char* text) {
    // The text may live in the thread's message buffer: copy it first.
    std::unique_ptr<char[]> t(dup_string(text));
    ThreadContext* ctx = own_thread_context();
    FILE* log = ctx ? ctx->log : nullptr;
    if (log) fprintf(log, "Error: %s\n%s\n", t.get(), internal_error_notice);
    const char* trace = ctx && ctx->trace ? ctx->trace->traceback10() : "";
    RTException error(t.get(), trace, stop_exec);
    if (ctx) {
        ctx->pending_error = error;
        ctx->pending_error.report(log, "Exec_Error");
    } else {
        error.report(nullptr, "Exec_Error");
    }
    throw error;
}
