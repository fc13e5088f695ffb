// Counting semaphore of the worker pool. A waiter spins for a while (so the
// back-to-back jobs of one computing phase hand over without a sleep), then
// blocks on a futex word; a post wakes the kernel only when someone sleeps.
//
// The spin adapts to the waits: each semaphore keeps a spin limit that every
// spinning wait sets from how long it took to be served (next_limit). Jobs
// that follow each other closely keep a long spin; a waiter whose waits
// outlast its spin (a worker in the serial gaps of its job thread) soon
// blocks at once, and spins again after a few quick waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            posted_ns_.store(now_ns(), std::memory_order_relaxed);
            wake(label);
        }
    }
    // Decrements the count, waiting while it is 0; `spin` false blocks at once
    // when nothing is posted and leaves the spin limit as it is. Errors as
    // semaphore_wait.
    void wait(const char* label, bool spin = true) { wait_n(1, label, spin); }
    // Takes k posts at once, waiting until that many are there.
    void wait_n(int k, const char* label, bool spin = true) {
        if (try_take(k)) return;
        if (spin)
            spin_then_block(k, label);
        else
            block(k, label);
    }

    // The longest spin, how long of a spin runs without yielding the core,
    // and the wait that counts as quick at any limit, in microseconds; a
    // blocked wait whose wake-up took more than 1 / slow_wake of it counts
    // as quick as well. The longest spin stays short: a worker that spins
    // through a gap longer than it burns the spin for nothing, and a blocked
    // worker wakes in some tens of microseconds.
    static constexpr int max_spin_us = 600;
    static constexpr int pause_us = 20;
    static constexpr int quick_us = 50;
    static constexpr int slow_wake = 10;
    // The spin limit after a wait served `waited_us` after it began, given the
    // limit it had and, for a blocked wait, how long its wake-up took after
    // the post (`woke_us`). A quick wait (caught by the spin, within quick_us,
    // or one that a spin of at most max_spin_us would have caught and whose
    // wake-up cost a sizeable share of it, as on a loaded machine) raises the
    // limit to twice the wait plus pause_us (never lowering it, at most
    // max_spin_us); another halves it, down to 0 (no spin) below pause_us.
    // A waiter whose jobs follow closely keeps spinning, one whose jobs come
    // after serial gaps longer than its spin stops spinning.
    static int next_limit(int limit, int64_t waited_us, int64_t woke_us = 0) {
        if (waited_us <= limit || waited_us <= quick_us ||
            (waited_us <= max_spin_us && slow_wake * woke_us >= waited_us)) {
            const int64_t want = 2 * waited_us + pause_us;
            return (int)(want > max_spin_us ? max_spin_us : (want > limit ? want : limit));
        }
        return limit / 2 < pause_us ? 0 : limit / 2;
    }
    // The current spin limit in microseconds.
    int spin_limit() const { return limit_us_.load(std::memory_order_relaxed); }

private:
    static int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool try_take(int k) {
        int c = count_.load(std::memory_order_relaxed);
        while (c >= k)
            if (count_.compare_exchange_weak(c, c - k, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }
    void spin_then_block(int k, const char* label);
    void wake(const char* label);
    void block(int k, const char* label);

    // Posts not yet taken; the futex word.
    alignas(64) std::atomic<int> count_{0};
    // Waiters inside the kernel wait or about to enter it.
    std::atomic<int> sleepers_{0};
    // The spin limit (microseconds) and the time of the last post that found a
    // sleeper (steady clock, nanoseconds): what a blocked wait was served at.
    std::atomic<int> limit_us_{max_spin_us};
    std::atomic<int64_t> posted_ns_{0};
};
