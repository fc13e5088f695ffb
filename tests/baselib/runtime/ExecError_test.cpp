/*
 * Follows one failing call from the exception it throws to the traces it leaves: the traceback,
 * the pending error of the thread and the text in the thread's log.
 */
#include "runtime/ExecError.h"

#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

[[noreturn]] void failing_step() {
    TRACE_FN("Stage::failing_step");
    Exec_Error("Bad step 7");
}

TEST(ExecError, ThrowsCategoryOneAndRecordsThePendingError) {
    LogCapture log;
    ThreadContext* ctx = thread_context();
    FILE* thread_log = tmpfile();
    FILE* saved = ctx->log;
    // A temporary file stands in for the thread's log, so that its text can be read back.
    ctx->log = thread_log;
    try {
        failing_step();
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_exec);
        EXPECT_STREQ(e.message, "Error: Bad step 7\nInternal processing error.");
        ASSERT_NE(e.traceback, nullptr);
        EXPECT_NE(std::string(e.traceback).find("Stage::failing_step"), std::string::npos);
    }
    // Put back before the file is closed, or the context would keep a dead handle.
    ctx->log = saved;
    EXPECT_EQ(ctx->pending_error.category, stop_exec);
    EXPECT_STREQ(ctx->pending_error.message, "Error: Bad step 7\nInternal processing error.");
    const std::string text = LogCapture::read_all(thread_log);
    fclose(thread_log);
    EXPECT_NE(text.find(std::string("Error: Bad step 7\n") + internal_error_notice),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Exec_Error Catches RTException"), std::string::npos) << text;
    // The context outlives this test, so the recorded error is cleared for those that follow.
    ctx->pending_error.clear();
}

} // namespace
