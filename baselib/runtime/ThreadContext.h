// Process-wide thread table and the per-thread contexts.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "runtime/RTException.h"

class TraceStack;
class EvaluatorSet;
class MatrixWork;

constexpr int max_thread_slots = 256; // table entries
constexpr int max_thread_count = 255; // slots ever in use at once (the last entry is never used)
constexpr std::uint64_t thread_id_unstarted = 0xdeadbeef;

// The id of the calling thread, cached per thread: the kernel's thread id in the low 32 bits
// and a process-wide sequence number above them.  The pthread handle would not do: the system
// hands an ended thread's handle to the next thread while the old slot may still be held.
// Never 0 nor thread_id_unstarted.
inline std::atomic<std::uint32_t> os_thread_sequence{0};
inline thread_local std::uint64_t cached_os_thread_id = 0;
inline std::uint64_t os_thread_id() {
    std::uint64_t id = cached_os_thread_id;
    if (id == 0) {
        std::uint64_t seq = os_thread_sequence.fetch_add(1, std::memory_order_relaxed) + 1ULL;
        id = cached_os_thread_id = seq << 32 | static_cast<std::uint32_t>(gettid());
    }
    return id;
}

struct ThreadContext {
    static constexpr int text_size = 1024;

    short thread_number;
    FILE* log;         // not owned
    FILE* second_file; // not owned
    char* text;        // owned, text_size characters
    TraceStack* trace; // owned
    std::int64_t storage_bytes = 0;
    EvaluatorSet* evaluators = nullptr; // released through the evaluator-set deleter
    MatrixWork* matrix_work = nullptr;  // released through the matrix-work deleter
    RTException pending_error;

    ThreadContext(FILE* log, FILE* second_file, TraceStack* trace, int thread_number);
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    // Destroys the context's MatrixWork through the deleter its owner installed
    // and clears the pointer; nothing when there is none.
    static void free_matrix_work(ThreadContext* context);
};

struct ThreadTable {
    std::atomic<int> count{0}; // high-water mark of slots handed out; 1 after initialisation
    std::atomic<std::uint64_t> ids[max_thread_slots];
    std::atomic<ThreadContext*> contexts[max_thread_slots];
    short ui_thread = 0;
    std::atomic<bool> check{false};  // report callers whose hint is wrong
    std::atomic<bool> strict{false}; // also report callers without a hint
};

extern ThreadTable thread_table;

// Out-of-line parts of the lookups.
int thread_number_slow(int hint);
ThreadContext* thread_context_slow(int hint);
ThreadContext* thread_context_checked_slow(int hint, const char* label);
ThreadContext* own_thread_context_slow(int hint, const char* label);

inline bool hint_is_valid(int hint) {
    return static_cast<unsigned>(hint) < static_cast<unsigned>(max_thread_slots) &&
           thread_table.ids[hint].load(std::memory_order_acquire) == os_thread_id();
}

// The hint when valid, else the caller's slot by search, else 0.
inline int thread_number(int hint = -1) {
    return hint_is_valid(hint) ? hint : thread_number_slow(hint);
}

// Context of the valid hint, else of the caller's slot, else the main thread's.
inline ThreadContext* thread_context(int hint = -1) {
    return hint_is_valid(hint) ? thread_table.contexts[hint].load(std::memory_order_relaxed)
                               : thread_context_slow(hint);
}
inline ThreadContext* thread_context_find(int hint = -1) {
    return thread_context(hint);
}

// As thread_context; with the thread check on, a wrong hint is logged with the label.
inline ThreadContext* thread_context_checked(int hint, const char* label) {
    return hint_is_valid(hint) ? thread_table.contexts[hint].load(std::memory_order_relaxed)
                               : thread_context_checked_slow(hint, label);
}

// As thread_context_checked, but null for a thread that has no slot of its own.
inline ThreadContext* own_thread_context_checked(int hint, const char* label) {
    return hint_is_valid(hint) ? thread_table.contexts[hint].load(std::memory_order_relaxed)
                               : own_thread_context_slow(hint, label);
}
inline ThreadContext* own_thread_context(int hint = -1) {
    return own_thread_context_checked(hint, nullptr);
}

// Whether n is a valid hint for the calling thread.
inline bool is_thread(int n) {
    return hint_is_valid(n);
}

// Raises "Call %s from wrong thread!" unless called on the user-interface thread.
void assert_thread(const char* label);

// Thread-check switches: level 0 off, 1 check hints, 2 also unhinted callers.
void set_thread_check(int level);

// Slot management for thread objects.  Allocation returns the slot (0 when the table is
// full: the thread then has no context and must not be started).
int thread_table_allocate(FILE* log, FILE* second_file, ThreadContext** context = nullptr);
void thread_table_set_id(int slot); // on the new thread, before anything else
void thread_table_release(int slot) noexcept;
ThreadContext* thread_table_context(int slot);
int thread_table_count();

// Release of the engine objects a context may hold, installed by their owners.
using EvaluatorSetDeleter = void (*)(EvaluatorSet*);
using MatrixWorkDeleter = void (*)(MatrixWork*);
void set_evaluator_set_deleter(EvaluatorSetDeleter deleter);
void set_matrix_work_deleter(MatrixWorkDeleter deleter);

// Makes sure the main thread is registered in slot 0 (done by static initialisation).
void thread_table_init();
