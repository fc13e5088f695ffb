// Counting semaphore of the worker pool. A waiter spins for a while (so the
// back-to-back jobs of one computing phase hand over without a sleep), then
// blocks on a futex word; a post wakes the kernel only when someone sleeps.
#pragma once

#include <atomic>

// One step of a spin-wait loop: tells the core that the thread is spinning.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

class PoolSemaphore {
public:
    PoolSemaphore() = default;
    PoolSemaphore(const PoolSemaphore&) = delete;
    PoolSemaphore& operator=(const PoolSemaphore&) = delete;

    // Increments the count; wakes a blocked waiter. Errors as semaphore_post.
    void post(const char* label) {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) wake(label);
    }
    // Decrements the count, waiting while it is 0; `spin` false blocks at once
    // when nothing is posted. Errors as semaphore_wait.
    void wait(const char* label, bool spin = true) { wait_n(1, label, spin); }
    // Takes k posts at once, waiting until that many are there.
    void wait_n(int k, const char* label, bool spin = true) {
        if (try_take(k)) return;
        if (spin && try_spin(k)) return;
        block(k, label);
    }

    // How long a waiter spins before it blocks, and how long of that without
    // yielding the core, in microseconds.
    static constexpr int spin_us = 2000;
    static constexpr int pause_us = 20;

private:
    bool try_take(int k) {
        int c = count_.load(std::memory_order_relaxed);
        while (c >= k)
            if (count_.compare_exchange_weak(c, c - k, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }
    bool try_spin(int k);
    void wake(const char* label);
    void block(int k, const char* label);

    // Posts not yet taken; the futex word.
    alignas(64) std::atomic<int> count_{0};
    // Waiters inside the kernel wait or about to enter it.
    std::atomic<int> sleepers_{0};
};
