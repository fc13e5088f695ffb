#include "runtime/PoolSemaphore.h"

#include <cerrno>
#include <chrono>
#include <climits>

#include <linux/futex.h>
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

bool PoolSemaphore::try_spin(int k) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(spin_us);
    for (;;) {
        for (int j = 0; j < 64; j++) {
            if (count_.load(std::memory_order_relaxed) >= k && try_take(k)) return true;
            cpu_relax();
        }
        if (Clock::now() >= until) return false;
    }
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
