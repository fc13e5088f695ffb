// Counting semaphore of the worker pool: a short spin before blocking on the
// toolkit semaphore, so back-to-back jobs hand over without a sleep.
#pragma once

#include <atomic>

#include <wx/thread.h>

class PoolSemaphore {
public:
    PoolSemaphore() = default;
    PoolSemaphore(const PoolSemaphore&) = delete;
    PoolSemaphore& operator=(const PoolSemaphore&) = delete;

    // Increments the count; wakes a blocked waiter. Errors as semaphore_post.
    void post(const char* label) {
        if (count_.fetch_add(1, std::memory_order_release) < 0) wake(label);
    }
    // Decrements the count, waiting while it is 0. Errors as semaphore_wait.
    void wait(const char* label) {
        if (try_spin()) return;
        if (count_.fetch_sub(1, std::memory_order_acquire) <= 0) block(label);
    }

private:
    bool try_spin();
    void wake(const char* label);
    void block(const char* label);

    // Above 0: posts not yet taken; below 0: number of blocked waiters.
    std::atomic<int> count_{0};
    wxSemaphore sem_{0, 0};
};
