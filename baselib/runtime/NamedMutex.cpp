#include "runtime/NamedMutex.h"

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer settings, defined with the mutexes, which the thread table
// links into every program that registers threads.
//
// report_signal_unsafe=0: the fault translator throws from its signal handler
// and so never returns through the sanitizer's signal frame; its signal-safety
// report would follow every later allocation of that thread.
// history_size=7: the longest access history, so that a race report keeps the
// stack of the earlier access (the suppression matches on it) after a long run
// of work on that thread.
extern "C" const char* __tsan_default_options() {
    return "report_signal_unsafe=0:history_size=7";
}

// The toolkit library is not instrumented: ThreadSanitizer cannot see the
// guard of a lazily built static mutex inside it, which one toolkit thread
// constructs and the next one locks.  The suppression names the constructor
// frame only: a broader one (the library's name) would also match the creation
// stack of every toolkit thread and so hide every race on those threads.
extern "C" const char* __tsan_default_suppressions() {
    return "race:wxMutex::wxMutex\n";
}
#endif

NamedMutex::NamedMutex() : mutex(wxMUTEX_DEFAULT) {}

bool NamedMutex::lock(const char* label, int thread) {
    if (thread < 0) thread = thread_number();
    users.fetch_add(1, std::memory_order_relaxed);
    wxMutexError err = mutex.Lock();
    if (err != wxMUTEX_NO_ERROR)
        raise_fmt(stop_exec, "Lock %p (%s) returns error %d", static_cast<void*>(&mutex),
                  label ? label : "", static_cast<int>(err));
    holder_name.store(label, std::memory_order_relaxed);
    holder_thread.store(static_cast<short>(thread), std::memory_order_relaxed);
    return true;
}

bool NamedMutex::try_lock(const char* label, int hint) {
    int n = thread_number(hint);
    if (mutex.TryLock() != wxMUTEX_NO_ERROR) return false;
    users.fetch_add(1, std::memory_order_relaxed);
    holder_name.store(label, std::memory_order_relaxed);
    holder_thread.store(static_cast<short>(n), std::memory_order_relaxed);
    return true;
}

void NamedMutex::unlock(const char* label) {
    (void)label;
    wxMutexError err = mutex.Unlock();
    if (err != wxMUTEX_NO_ERROR) {
        int n = thread_number(holder_thread.load(std::memory_order_relaxed));
        ThreadContext* own = own_thread_context();
        TraceStack* st = own ? own->trace : nullptr;
        const char* owner = holder_name.load(std::memory_order_relaxed);
        log_printf_thread(n, "Unlock Mutex %p ERROR (%d).  Owner is %s tbtable->%p\n",
                          static_cast<void*>(&mutex), static_cast<int>(err),
                          owner ? owner : "(null)", static_cast<void*>(st));
        if (st) {
            LogLockGuard lock;
            st->chain(global_log_file(), 10);
        }
        return;
    }
    if (users.fetch_sub(1, std::memory_order_relaxed) == 1) {
        holder_name.store(nullptr, std::memory_order_relaxed);
        holder_thread.store(-1, std::memory_order_relaxed);
    }
}

MutexLocker::MutexLocker(NamedMutex& m, const char* label, int thread) : mutex(&m) {
    m.lock(label, thread);
}

MutexLocker::~MutexLocker() {
    if (mutex) mutex->unlock(mutex->holder_name.load(std::memory_order_relaxed));
    mutex = nullptr;
}

NamedMutex* mutex_init() {
    return new NamedMutex();
}
void mutex_destroy(NamedMutex* m) {
    delete m;
}

wxSemaphore* semaphore_init() {
    return new wxSemaphore(0, 0);
}
void semaphore_destroy(wxSemaphore* s) {
    delete s;
}

void semaphore_post(wxSemaphore* s, const char* label) {
    if (s && s->IsOk() && s->Post() == wxSEMA_NO_ERROR) return;
    log_printf("Semaphore %p ERROR Bad Signal by %s\n", static_cast<void*>(s), label ? label : "");
    throw RTException("Semaphore Overflow", stop_exec);
}

void semaphore_wait(wxSemaphore* s, const char* label) {
    if (s && s->IsOk() && s->Wait() == wxSEMA_NO_ERROR) return;
    log_printf("Semaphore %p ERROR in %s\n", static_cast<void*>(s), label ? label : "");
    throw RTException("Semaphore Error", stop_exec);
}
