// Test helper: routes the calling thread's log into a temporary file for a scope.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/ThreadContext.h"
#include "support/LogCapture.h"

struct ThreadLog {
    ThreadContext* c = thread_context();
    FILE* saved = c ? c->log : nullptr;
    FILE* file = tmpfile();
    ThreadLog() {
        if (c) c->log = file;
    }
    ~ThreadLog() {
        if (c) c->log = saved;
        fclose(file);
    }
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;
    std::string text() const { return LogCapture::read_all(file); }
};
