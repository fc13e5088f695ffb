// Cost of the trace guard and of the thread-context lookups (one thread;
// medians of repeated runs with their range).
#include <cstdio>

#include "bench/timing.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Volatile, so each read and write has to be performed and the timed loops cannot be dropped as
// having no effect.
volatile int sink = 0;

// One call enters depth + 1 nested frames, each with its own guard; the write to sink after the
// inner call keeps it from being a tail call.
__attribute__((noinline)) void hinted(int depth) {
    TRACE_FN_HINT("Bench::hinted", 0);
    if (depth > 0) hinted(depth - 1);
    sink = sink + 1;
}

__attribute__((noinline)) void unhinted(int depth) {
    TRACE_FN("Bench::unhinted");
    if (depth > 0) unhinted(depth - 1);
    sink = sink + 1;
}

template <class F> void time_it(const char* label, long calls, F f) {
    // The count is of function entries, not rounds: 200000 rounds at depth 20 make 4200000
    // entries, so seconds are multiplied by about 238.
    const bench::Stats t = bench::repeat(f).scaled(1e9 / double(calls));
    printf("%-28s %s ns per call (%d runs)\n", label, bench::text(t, "%.2f").c_str(), t.runs);
}

} // namespace

int main() {
    const long rounds = 200000, depth = 20;
    time_it("TRACE_FN_HINT enter/leave", rounds * (depth + 1), [&] {
        for (long i = 0; i < rounds; ++i)
            hinted(depth);
    });
    time_it("TRACE_FN enter/leave", rounds * (depth + 1), [&] {
        for (long i = 0; i < rounds; ++i)
            unhinted(depth);
    });
    time_it("thread_number(0)", rounds * 20, [&] {
        for (long i = 0; i < rounds * 20; ++i)
            sink = sink + thread_number(0);
    });
    return 0;
}
