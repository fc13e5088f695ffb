// Test helper: runs a function on a thread registered in the thread table.
#pragma once

#include "runtime/ThreadContext.h"

#include <functional>
#include <thread>

// Runs f on a new registered thread and waits for it; returns that thread's
// net storage bytes at the end of f.
inline int64_t run_on_registered_thread(const std::function<void()>& f, int* number = nullptr) {
    ThreadContext* ctx = nullptr;
    int slot = thread_table_allocate(nullptr, nullptr, &ctx);
    int64_t bytes = 0;
    std::thread t([&] {
        thread_table_set_id(slot);
        f();
        bytes = thread_context(slot)->storage_bytes;
    });
    t.join();
    if (number) *number = slot;
    thread_table_release(slot);
    return bytes;
}
