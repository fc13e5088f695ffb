#include "runtime/PoolSemaphore.h"

#include <chrono>

#include "runtime/NamedMutex.h"

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Long enough to bridge the gap between the kernels of one solver iteration,
// short enough not to hold a core when the pool goes idle.
constexpr auto spin_time = std::chrono::microseconds(50);

} // namespace

bool PoolSemaphore::try_spin() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point until{};
    for (;;) {
        for (int k = 0; k < 16; k++) {
            int c = count_.load(std::memory_order_relaxed);
            if (c > 0 && count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire,
                                                      std::memory_order_relaxed))
                return true;
            cpu_relax();
        }
        Clock::time_point now = Clock::now();
        if (until == Clock::time_point{})
            until = now + spin_time;
        else if (now >= until)
            return false;
    }
}

void PoolSemaphore::wake(const char* label) {
    semaphore_post(&sem_, label);
}

void PoolSemaphore::block(const char* label) {
    semaphore_wait(&sem_, label);
}
