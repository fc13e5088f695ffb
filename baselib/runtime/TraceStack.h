// Per-thread stack of trace names and the scope guard that maintains it.
#pragma once

#include <cstdio>
#include <exception>

class TraceStack {
public:
    static constexpr int grow_step = 64;
    static constexpr int max_entries = 8192;
    static constexpr int text_capacity = 1024;

    const char** names = nullptr; // grows downward; live entries are [top, capacity)
    int top = 0;
    int capacity = 0;
    int text_size = text_capacity;
    char* text = nullptr; // last traceback or chain text, text_size characters
    int thread = 0;

    TraceStack();                       // empty: no array, capacity 0
    TraceStack(const TraceStack& from); // copies the whole array
    TraceStack& operator=(const TraceStack&) = delete;
    ~TraceStack();

    int depth() const { return capacity - top; }
    const char* newest() const { return top < capacity ? names[top] : nullptr; }

    void enter(const char* name) {
        if (top > 0)
            --top;
        else
            grow(name);
        names[top] = name;
    }
    // Normal exit: raises the stack error on a mismatch.
    void leave(const char* name) {
        if (top < capacity && names[top] == name)
            ++top;
        else
            raise_mismatch(name);
    }
    // Exit while an exception unwinds: never raises; repairs the stack and logs a mismatch.
    void leave_unwinding(const char* name) noexcept {
        if (top < capacity && names[top] == name)
            ++top;
        else
            repair_mismatch(name);
    }

    void grow(const char* name);
    [[noreturn]] void raise_mismatch(const char* name);
    void repair_mismatch(const char* name) noexcept;

    // Newest n names on one line "<-name " ... written with "%s\n"; nothing when f is null.
    void chain(FILE* f, int n);
    // Traceback text of at most n + 1 lines, in the text buffer (valid until the next call).
    const char* traceback(int n);
    const char* traceback10() { return traceback(10); }
    void dump(FILE* f) { dump_n(f, 10); }
    void dump_n(FILE* f, int n);
};

#include "runtime/ThreadContext.h"

// Scope guard of a traced function.
class TraceEntry {
public:
    explicit TraceEntry(const char* name, int hint = -1) : name(name) {
        ThreadContext* c = own_thread_context_checked(hint, name);
        if (c && c->trace) {
            c->trace->enter(name);
            stack = c->trace;
        }
    }
    ~TraceEntry() noexcept(false) {
        if (!stack) return;
        if (stack->top < stack->capacity && stack->names[stack->top] == name) {
            ++stack->top;
            return;
        }
        // A second exception must not leave a destructor while one unwinds.
        if (std::uncaught_exceptions() > 0)
            stack->repair_mismatch(name);
        else
            stack->raise_mismatch(name);
    }
    TraceEntry(const TraceEntry&) = delete;
    TraceEntry& operator=(const TraceEntry&) = delete;

    const char* name;
    TraceStack* stack = nullptr; // null when the thread has no stack
};

#define MORVANE_TRACE_CAT2(a, b) a##b
#define MORVANE_TRACE_CAT(a, b) MORVANE_TRACE_CAT2(a, b)
#define TRACE_FN(name) TraceEntry MORVANE_TRACE_CAT(trace_entry_, __LINE__)(name)
#define TRACE_FN_HINT(name, hint) TraceEntry MORVANE_TRACE_CAT(trace_entry_, __LINE__)(name, hint)
