/*
 * Takes a unit from an atomic count by polling, and leaves sleeping and waking to the system
 * semaphore.
 */
#include "PoolSemaphore.h"

#include "NamedMutex.h"

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Roughly 20-60 microseconds of polling on current processors.
constexpr int spin_rounds = 2000;

} // namespace

bool PoolSemaphore::try_spin() {
    for (int k = 0; k < spin_rounds; k++) {
        int c = count_.load(std::memory_order_relaxed);
        // Swapping only a positive count means spinning cannot take it below zero. The weak
        // exchange may fail spuriously, which merely costs another round.
        if (c > 0 && count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
            return true;
        cpu_relax();
    }
    // The count is unchanged on this path.
    return false;
}

void PoolSemaphore::wake(const char* label) {
    semaphore_post(&sem_, label);
}

void PoolSemaphore::block(const char* label) {
    semaphore_wait(&sem_, label);
}
