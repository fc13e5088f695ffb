// Uniform random generator: three linear congruential generators, the first two
// combined into one deviate, the third picking a slot of a 97-entry shuffle table.
#pragma once

#include <atomic>
#include <cstdint>

class RanfGenerator {
public:
    static const int32_t kTableSize = 97;

    // Clears the state and seeds with the low 32 bits of the calendar time.
    RanfGenerator();
    // Copies the state; the copy has a lock of its own.
    RanfGenerator(const RanfGenerator& other);
    RanfGenerator& operator=(const RanfGenerator& other);

    // Restarts the sequence.
    void seed(uint32_t s);
    // Next deviate in [0, 1).
    double ranf();

    int32_t state1 = 0; // below 259200
    int32_t state2 = 0; // below 134456
    int32_t state3 = 0; // below 243000
    double scale1 = 0.0;
    double scale2 = 0.0;
    double table[kTableSize] = {};

private:
    void seed_locked(uint32_t s);
    // Every call changes the state, and a generator is reached from the pool
    // workers of a job and from every job thread: this guard serialises the
    // draws without changing the sequence that one thread sees.  A draw takes
    // a few nanoseconds, so waiters spin (yielding after a while) instead of
    // sleeping on a mutex.
    mutable std::atomic_flag busy_;
};

// The program-wide generator, seeded from the clock when the globals are
// initialised and never re-seeded.
extern RanfGenerator program_ranf;
