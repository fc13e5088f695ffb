/*
 * Writes the shared log, one whole line at a time. The printers pass their arguments to
 * `write_line`, which adds the thread number and the time since the base, all under one lock.
 * File, flush flag, time base and clock are process-wide atomics, so they can be read without that
 * lock. `LogLockGuard` lends the same lock to callers that write several pieces themselves.
 */
#include "runtime/Log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>

#include <wx/thread.h>

#include "runtime/ThreadContext.h"

namespace {

std::atomic<FILE*> g_log{nullptr};
// Separates "not set yet", which means standard output, from a log deliberately set to null, which
// silences the printers.
std::atomic<bool> g_log_set{false};
std::atomic<bool> g_flush{false};
std::atomic<long long> g_time_base{0};
std::atomic<long long (*)()> g_clock{nullptr};

// Never destroyed, so lines can still be written during static destruction.
wxMutex& log_lock() {
    static wxMutex* m = new wxMutex();
    return *m;
}

long long now_ms() {
    long long (*c)() = g_clock.load(std::memory_order_relaxed);
    return c ? c() : clock_ms();
}

void write_line(int thread, bool flush, const char* fmt, va_list ap) {
    FILE* f = global_log_file();
    if (!f) return;
    // Prefix, text and flush stay under one lock, so lines of different threads cannot mix.
    wxMutexLocker lock(log_lock());
    char t[64];
    elapsed_text(now_ms() - g_time_base.load(std::memory_order_relaxed), t, sizeof t);
    fprintf(f, "[T %d] %s ", thread, t);
    vfprintf(f, fmt, ap);
    // Both the printer and the global flag must ask for the flush.
    if (flush && g_flush.load(std::memory_order_relaxed)) fflush(f);
}

} // namespace

long long clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void elapsed_text(long long ms, char* buf, size_t n) {
    if (!buf || n == 0) return;
    const char* sign = "";
    // The sign is split off first, since remainders of a negative number would put a minus into
    // each field.
    if (ms < 0) {
        sign = "-";
        ms = -ms;
    }
    // 3725042 ms gives 1:02:05.042, and 65250 ms gives 1:05.250.
    long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    if (h > 0)
        snprintf(buf, n, "%s%lld:%02lld:%02lld.%03lld", sign, h, m, s, f);
    else
        snprintf(buf, n, "%s%lld:%02lld.%03lld", sign, ms / 60000, s, f);
}

void set_log_time_base(long long ms) {
    g_time_base.store(ms, std::memory_order_relaxed);
}
long long log_time_base() {
    return g_time_base.load(std::memory_order_relaxed);
}
void set_log_clock(long long (*clock)()) {
    g_clock.store(clock, std::memory_order_relaxed);
}

// Returns the caller's thread number, or 0 without looking it up when the log is null.
int log_printf(const char* fmt, ...) {
    if (!global_log_file()) return 0;
    int n = thread_number();
    va_list ap;
    va_start(ap, fmt);
    write_line(n, true, fmt, ap);
    va_end(ap);
    return n;
}

void log_printf_thread(int thread, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_line(thread, true, fmt, ap);
    va_end(ap);
}

int log_printf_noflush(const char* fmt, ...) {
    if (!global_log_file()) return 0;
    int n = thread_number();
    va_list ap;
    va_start(ap, fmt);
    write_line(n, false, fmt, ap);
    va_end(ap);
    return n;
}

void log_printf_thread_noflush(int thread, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_line(thread, false, fmt, ap);
    va_end(ap);
}

FILE* global_log_file() {
    return g_log_set.load(std::memory_order_acquire) ? g_log.load(std::memory_order_relaxed)
                                                     : stdout;
}

void set_log_file(FILE* f, bool flush) {
    wxMutexLocker lock(log_lock());
    g_log.store(f, std::memory_order_relaxed);
    g_flush.store(flush, std::memory_order_relaxed);
    // The release store comes last and pairs with the acquire load in `global_log_file`, so a
    // thread that sees the flag also sees the file. The former file is not closed here.
    g_log_set.store(true, std::memory_order_release);
}

bool log_flush_flag() {
    return g_flush.load(std::memory_order_relaxed);
}

FILE* open_log_file(const char* path) {
    FILE* f = path ? fopen(path, "w") : nullptr;
    return f ? f : stdout;
}

// Here the argument alone decides the flush; the global flag is not consulted.
void log_write_raw(bool flush, const char* fmt, ...) {
    FILE* f = global_log_file();
    if (!f) return;
    wxMutexLocker lock(log_lock());
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    if (flush) fflush(f);
}

// The lock is not recursive: the thread holding a guard must not call the printers,
// `log_write_raw` or `set_log_file` until it ends.
LogLockGuard::LogLockGuard() {
    log_lock().Lock();
}
LogLockGuard::~LogLockGuard() {
    log_lock().Unlock();
}
