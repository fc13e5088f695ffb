#include "runtime/PoolSemaphore.h"

#include <cerrno>
#include <climits>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/Log.h"
#include "runtime/RTException.h"

namespace {

long futex(std::atomic<int>* word, int op, int value) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "futex word is a plain int");
    return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

} // namespace

// Spins on the count up to the spin limit: at first with pause steps only,
// then yielding the core between the checks, so that a spinning waiter on a
// loaded machine gives way to the threads it waits for (the yield returns at
// once on an idle core). Then blocks. The time the wait was served at sets the
// next limit: the take for a spin, the post that woke the sleeper for a block,
// with the delay of the sleeper's wake-up.
void PoolSemaphore::spin_then_block(int k, const char* label) {
    const int limit = limit_us_.load(std::memory_order_relaxed);
    const int64_t start = now_ns();
    const int64_t calm = start + int64_t(pause_us) * 1000;
    const int64_t until = start + int64_t(limit) * 1000;
    int64_t served = -1;
    while (limit > 0) {
        bool taken = false;
        for (int j = 0; j < 64 && !taken; j++) {
            taken = count_.load(std::memory_order_relaxed) >= k && try_take(k);
            if (!taken) cpu_relax();
        }
        const int64_t now = now_ns();
        if (taken) {
            served = now;
            break;
        }
        if (now >= until) break;
        if (now >= calm) sched_yield();
    }
    int64_t woke = 0;
    if (served < 0) {
        block(k, label);
        // A stale post time (before this wait) means the count was there when
        // the waiter checked it before sleeping.
        const int64_t posted = posted_ns_.load(std::memory_order_relaxed), now = now_ns();
        served = posted >= start ? posted : now;
        woke = now - served;
    }
    limit_us_.store(next_limit(limit, (served - start) / 1000, woke / 1000),
                    std::memory_order_relaxed);
}

// Wakes every sleeper: each takes what it needs or sleeps again, so a waiter
// for several posts cannot swallow the wake-up of a waiter for one.
void PoolSemaphore::wake(const char* label) {
    if (futex(&count_, FUTEX_WAKE_PRIVATE, INT_MAX) >= 0) return;
    log_printf("Semaphore %p ERROR Bad Signal by %s\n", static_cast<void*>(this),
               label ? label : "");
    throw RTException("Semaphore Overflow", stop_exec);
}

void PoolSemaphore::block(int k, const char* label) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        // Read after announcing the sleeper: a post after this read sees it
        // and wakes the futex, so the kernel wait below cannot miss it.
        int c = count_.load(std::memory_order_seq_cst);
        if (c >= k) {
            if (count_.compare_exchange_weak(c, c - k, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                break;
            continue;
        }
        if (futex(&count_, FUTEX_WAIT_PRIVATE, c) != 0 && errno != EAGAIN && errno != EINTR) {
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            log_printf("Semaphore %p ERROR in %s\n", static_cast<void*>(this), label ? label : "");
            throw RTException("Semaphore Error", stop_exec);
        }
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}
