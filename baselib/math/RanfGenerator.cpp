/*
 * Produces uniform deviates by shuffling: two congruential sequences are combined into values
 * stored in a table, and a third picks which entry is handed out and refilled. Seeding fills the
 * whole table, so it must precede any draw; the constructors see to that. Seeding, drawing and
 * copying hold the object's spin flag while they touch its state.
 */
#include "math/RanfGenerator.h"

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

#include <ctime>
#include <thread>

namespace {

const int32_t kM1 = 259200;
const int32_t kA1 = 7141;
const int32_t kC1 = 54772;
const int32_t kM2 = 134456;
const int32_t kA2 = 8121;
const int32_t kC2 = 28411;
const int32_t kM3 = 243000;
const int32_t kA3 = 4561;
const int32_t kC3 = 51349;

inline int32_t step1(int32_t s) {
    // States stay below their modulus, which keeps the product within 32 bits: at most 7141 *
    // 259199 + 54772 = 1850994831.
    return (kA1 * s + kC1) % kM1;
}
inline int32_t step2(int32_t s) {
    return (kA2 * s + kC2) % kM2;
}
inline int32_t step3(int32_t s) {
    return (kA3 * s + kC3) % kM3;
}

class Guard {
public:
    explicit Guard(std::atomic_flag& f) : f_(f) {
        int spins = 0;
        while (f_.test_and_set(std::memory_order_acquire)) {
            // Waiting on a plain read avoids repeated writes to the shared flag. The guard is not
            // recursive, so code holding it calls seed_locked, not seed.
            while (f_.test(std::memory_order_relaxed))
                if (++spins > 64) std::this_thread::yield();
        }
    }
    ~Guard() { f_.clear(std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    std::atomic_flag& f_;
};

// Everything but the guard flag.
void copy_state(RanfGenerator& to, const RanfGenerator& from) {
    to.state1 = from.state1;
    to.state2 = from.state2;
    to.state3 = from.state3;
    to.scale1 = from.scale1;
    to.scale2 = from.scale2;
    for (int32_t i = 0; i < RanfGenerator::kTableSize; i++)
        to.table[i] = from.table[i];
}

} // namespace

RanfGenerator program_ranf;

RanfGenerator::RanfGenerator() {
    seed_locked(static_cast<uint32_t>(std::time(nullptr)));
}

RanfGenerator::RanfGenerator(const RanfGenerator& other) {
    Guard g(other.busy_);
    copy_state(*this, other);
}

RanfGenerator& RanfGenerator::operator=(const RanfGenerator& other) {
    if (this == &other) return *this;
    // Going through a temporary means the two flags are never held together, so a = b and b = a in
    // two threads cannot deadlock.
    RanfGenerator copy(other);
    Guard g(busy_);
    copy_state(*this, copy);
    return *this;
}

void RanfGenerator::seed(uint32_t s) {
    TRACE_FN("RanfGenerator::seed");
    Guard g(busy_);
    seed_locked(s);
}

void RanfGenerator::seed_locked(uint32_t s) {
    // The sum is unsigned, so large seeds wrap harmlessly. Seed 0 gives 54772, then 48824 after
    // one step.
    state1 = static_cast<int32_t>((s + static_cast<uint32_t>(kC1)) % static_cast<uint32_t>(kM1));
    state1 = step1(state1);
    state2 = state1 % kM2;
    state1 = step1(state1);
    state3 = state1 % kM3;
    scale1 = 1.0 / kM1;
    scale2 = 1.0 / kM2;
    for (int32_t j = 0; j < kTableSize; j++) {
        state1 = step1(state1);
        state2 = step2(state2);
        table[j] = (state1 + state2 * scale2) * scale1;
    }
}

double RanfGenerator::ranf() {
    Guard g(busy_);
    state1 = step1(state1);
    state2 = step2(state2);
    state3 = step3(state3);
    // The largest state3, 242999, gives 23570903 / 243000 = 96, the last slot.
    const int32_t j = (kTableSize * state3) / kM3;
    if (j < 0 || j >= kTableSize) {
        TRACE_FN("RanfGenerator::ranf");
        raise_uncle("BAD RANF");
    }
    const double r = table[j];
    // state2 fills in the steps between multiples of 1/259200, and the value stays below 1.
    table[j] = (state1 + state2 * scale2) * scale1;
    return r;
}
