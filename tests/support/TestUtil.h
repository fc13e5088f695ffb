// Test helpers: storage accounting, error messages and captured output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

// Net storage bytes charged to the calling thread.
inline int64_t storage_bytes() {
    return thread_context(-1)->storage_bytes;
}

// Message of the category-1 RTException that f throws; "<no exception>" when
// f returns.
inline std::string error_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 1);
        return e.message ? e.message : "";
    }
    return "<no exception>";
}

// Category and message of the RTException that f throws; category -1 when f returns.
struct RaisedError {
    int category = -1;
    std::string message;
};

inline RaisedError raised_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const RTException& e) {
        return {e.category, e.message ? e.message : ""};
    }
    return {};
}

// Everything f writes to the stream it is given.
inline std::string capture_output(const std::function<void(FILE*)>& f) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* m = open_memstream(&buf, &size);
    f(m);
    std::fclose(m);
    std::string s(buf, size);
    std::free(buf);
    return s;
}
