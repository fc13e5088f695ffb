/*
 * Keeps the table that maps operating system thread ids to slots, each with a context holding the
 * thread's logs, trace stack and work records. A creator reserves a slot, the new thread enters
 * its own id, and a release frees the slot for reuse. Lookups take no lock: they match ids with
 * acquire loads, which is why the writers publish a context before its id. Slot 0 belongs to the
 * thread that initialises the table and serves as the fallback for unregistered threads.
 */
#include "runtime/ThreadContext.h"

#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"

// Constant initialisation makes the table usable by static constructors in other source files,
// whatever order they run in.
constinit ThreadTable thread_table;

namespace {

// While a deleter is null, a context that still holds such a record logs it instead of releasing
// it.
std::atomic<EvaluatorSetDeleter> g_evaluator_deleter{nullptr};
std::atomic<MatrixWorkDeleter> g_matrix_work_deleter{nullptr};

// Never destroyed: threads may still be released during static destruction.
NamedMutex& table_lock() {
    static NamedMutex* m = new NamedMutex();
    return *m;
}

// The caller's slot, or -1 when the calling thread is not registered.  The last slot
// found is remembered per thread and used again while its id still matches.
int find_own_slot() {
    thread_local int cached = -1;
    thread_table_init();
    const std::uint64_t self = os_thread_id();
    // The slot may have been released and given to another thread since it was cached, so its id
    // is compared on each call.
    if (cached >= 0 && thread_table.ids[cached].load(std::memory_order_acquire) == self)
        return cached;
    const int n = thread_table.count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (thread_table.ids[i].load(std::memory_order_acquire) == self) return cached = i;
    return -1;
}

void report_mismatch(int hint, int n, ThreadContext* own, const char* label) {
    if (!label || !thread_table.check.load(std::memory_order_relaxed) || hint == n) return;
    // A hint of -1 is reported only in strict mode. Level 1 of set_thread_check therefore reports
    // a hint of 3 in thread 5 but not a hint of -1; level 2 reports both.
    if (hint == -1 && !thread_table.strict.load(std::memory_order_relaxed)) return;
    const std::uint64_t id = thread_table.ids[n].load(std::memory_order_relaxed);
    log_printf_thread(n, "Thread Mismatch was %d is %d(%d) in %s\n", hint, n,
                      static_cast<int>(static_cast<std::uint32_t>(id)), label);
    if (own && own->trace) {
        LogLockGuard lock;
        own->trace->chain(global_log_file(), 10);
    }
}

// Shared slow lookup; *own is null for an unregistered thread.
ThreadContext* lookup(int hint, const char* label, ThreadContext** own) {
    // An unregistered thread gets the context of slot 0 as the result but null in *own, so no
    // other thread's stack is printed as its own.
    int slot = find_own_slot();
    ThreadContext* c = thread_table.contexts[slot < 0 ? 0 : slot].load(std::memory_order_acquire);
    *own = slot < 0 ? nullptr : c;
    report_mismatch(hint, slot < 0 ? 0 : slot, *own, label);
    return c;
}

} // namespace

ThreadContext::ThreadContext(FILE* log_file, FILE* second, TraceStack* stack, int number)
    : thread_number(static_cast<short>(number)), log(log_file), second_file(second),
      text(new char[text_size]), trace(stack) {
    text[0] = '\0';
}

// The context owns the trace stack, the text buffer and the two work records. The log files are
// not closed here and remain with whoever opened them.
ThreadContext::~ThreadContext() {
    delete trace;
    if (evaluators) {
        if (EvaluatorSetDeleter d = g_evaluator_deleter.load())
            d(evaluators);
        else
            log_printf("EvaluatorSet %p of thread %d not released: no deleter\n",
                       static_cast<void*>(evaluators), thread_number);
    }
    if (matrix_work) {
        if (MatrixWorkDeleter d = g_matrix_work_deleter.load())
            d(matrix_work);
        else
            log_printf("MatrixWork %p of thread %d not released: no deleter\n",
                       static_cast<void*>(matrix_work), thread_number);
    }
    delete[] text;
}

void thread_table_init() {
    // The static's initialiser runs once, and concurrent callers wait for it. Nothing called
    // inside may come back to thread_table_init, as re-entering an initialiser that is still
    // running is undefined.
    static const bool done = [] {
        TraceStack* stack = new TraceStack();
        ThreadContext* c = new ThreadContext(nullptr, nullptr, stack, 0);
        for (int i = 1; i < max_thread_slots; ++i) {
            thread_table.ids[i].store(0, std::memory_order_relaxed);
            thread_table.contexts[i].store(nullptr, std::memory_order_relaxed);
        }
        thread_table.contexts[0].store(c, std::memory_order_relaxed);
        thread_table.count.store(1, std::memory_order_release);
        thread_table.ids[0].store(os_thread_id(), std::memory_order_release);
        return true;
    }();
    (void)done;
}

namespace {
// Registers the main thread before main runs; later lookups also initialise on demand.
const bool main_registered = (thread_table_init(), true);
} // namespace

// An unregistered thread gets 0, the same number as the owner of slot 0, so the result alone
// cannot tell them apart.
int thread_number_slow(int hint) {
    (void)hint;
    int slot = find_own_slot();
    return slot < 0 ? 0 : slot;
}

ThreadContext* thread_context_slow(int hint) {
    (void)hint;
    int slot = find_own_slot();
    return thread_table.contexts[slot < 0 ? 0 : slot].load(std::memory_order_acquire);
}

ThreadContext* thread_context_checked_slow(int hint, const char* label) {
    ThreadContext* own;
    return lookup(hint, label, &own);
}

ThreadContext* own_thread_context_slow(int hint, const char* label) {
    ThreadContext* own;
    lookup(hint, label, &own);
    return own;
}

void assert_thread(const char* label) {
    thread_table_init();
    // The calling thread is compared with the one registered in the ui_thread slot; a mismatch
    // throws category 1 through raise_uncle.
    const int ui = thread_table.ui_thread;
    if (thread_table.ids[ui].load(std::memory_order_acquire) == os_thread_id()) return;
    char buf[1024];
    snprintf(buf, sizeof buf, "Call %s from wrong thread!", label ? label : "");
    raise_uncle(buf);
}

void set_thread_check(int level) {
    thread_table.check.store(level > 0, std::memory_order_relaxed);
    thread_table.strict.store(level > 1, std::memory_order_relaxed);
}

// Runs on the creating thread and returns the reserved slot, or 0 when the table is full; 0 can't
// be a new slot because the search starts at 1. The new stack is a copy of the creator's, so a
// traceback also shows where the thread was started.
int thread_table_allocate(FILE* log, FILE* second_file, ThreadContext** context) {
    thread_table_init();
    if (context) *context = nullptr;
    MutexLocker lock(table_lock(), "Bthread", thread_number());
    // An unregistered creator has no stack of its own; its thread starts with an empty one.
    ThreadContext* creator = own_thread_context();
    TraceStack* stack =
        creator && creator->trace ? new TraceStack(*creator->trace) : new TraceStack();
    const int count = thread_table.count.load(std::memory_order_relaxed);
    int slot = 0;
    // Released slots are reused first. With count 4 and slot 2 free, slot 2 is taken and count
    // stays 4; with none free, slot 4 is taken and count becomes 5.
    for (int i = 1; i < count; ++i)
        if (thread_table.ids[i].load(std::memory_order_relaxed) == 0) {
            slot = i;
            break;
        }
    if (slot == 0) {
        if (count >= max_thread_count) {
            delete stack;
            return 0;
        }
        slot = count;
    }
    ThreadContext* c = new ThreadContext(log, second_file, stack, slot);
    stack->thread = slot;
    thread_table.contexts[slot].store(c, std::memory_order_release);
    // An id of 0 marks a free slot, so this placeholder holds the slot until the thread stores its
    // real id.
    thread_table.ids[slot].store(thread_id_unstarted, std::memory_order_release);
    if (slot == count) thread_table.count.store(count + 1, std::memory_order_release);
    if (context) *context = c;
    return slot;
}

// Must be called on the new thread itself, because it stores the id of its caller.
void thread_table_set_id(int slot) {
    if (slot <= 0 || slot >= max_thread_slots) return;
    if (!thread_table.contexts[slot].load(std::memory_order_acquire)) return;
    thread_table.ids[slot].store(os_thread_id(), std::memory_order_release);
}

void thread_table_release(int slot) noexcept {
    // Slot 0 is refused, so the fallback context stays available to late lookups.
    if (slot <= 0 || slot >= max_thread_slots) return;
    try {
        NamedMutex& m = table_lock();
        bool locked = false;
        try {
            locked = m.lock("~Bthread", slot);
        } catch (RTException& e) {
            log_printf("%s\n", e.message ? e.message : "");
        }
        ThreadContext* c = thread_table.contexts[slot].load(std::memory_order_relaxed);
        thread_table.ids[slot].store(0, std::memory_order_release);
        thread_table.contexts[slot].store(nullptr, std::memory_order_release);
        delete c;
        // The unlock is tied to a lock that succeeded; the outer catch-all keeps exceptions inside
        // this noexcept function.
        if (locked) m.unlock("~Bthread");
    } catch (...) {
    }
}

ThreadContext* thread_table_context(int slot) {
    if (slot < 0 || slot >= max_thread_slots) return nullptr;
    return thread_table.contexts[slot].load(std::memory_order_acquire);
}

int thread_table_count() {
    thread_table_init();
    // Counts slots ever used, including slot 0 and released ones, so it is an upper bound for slot
    // loops and not the number of live threads.
    return thread_table.count.load(std::memory_order_acquire);
}

void set_evaluator_set_deleter(EvaluatorSetDeleter deleter) {
    g_evaluator_deleter.store(deleter);
}
void set_matrix_work_deleter(MatrixWorkDeleter deleter) {
    g_matrix_work_deleter.store(deleter);
}

void ThreadContext::free_matrix_work(ThreadContext* context) {
    TRACE_FN("ThreadContext::free_matrix_work");
    if (!context || !context->matrix_work) return;
    MatrixWork* w = context->matrix_work;
    // Detached before the deleter runs, so the context's destructor can't release the same record
    // again.
    context->matrix_work = nullptr;
    // The record's maker installed the deleter when it made the record.
    if (MatrixWorkDeleter d = g_matrix_work_deleter.load())
        d(w);
    else
        log_printf("MatrixWork %p of thread %d not released: no deleter\n", static_cast<void*>(w),
                   context->thread_number);
}
