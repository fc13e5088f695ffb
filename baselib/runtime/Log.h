// The global log shared by all threads, its line prefix and the wall clock.
#pragma once

#include <cstddef>
#include <cstdio>

// Wall clock in milliseconds since 1970.
long long clock_ms();
// "%lld:%02lld:%02lld.%03lld" from one hour on, else "%lld:%02lld.%03lld"; bounded by n.
void elapsed_text(long long ms, char* buf, size_t n);

// Origin of the time printed in each log line (milliseconds of clock_ms).
void set_log_time_base(long long ms);
long long log_time_base();
// Replaces the clock that stamps log lines (null restores clock_ms).
void set_log_clock(long long (*clock)());

// Printers: "[T %d] " + elapsed time + " " + text, one whole line under the log lock.
int log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_printf_thread(int thread, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int log_printf_noflush(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_printf_thread_noflush(int thread, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The global log (the standard output until set; null when set to null).
FILE* global_log_file();
void set_log_file(FILE* f, bool flush);
bool log_flush_flag();
// Opens a log for writing ("w"); the standard output when it cannot be opened.
FILE* open_log_file(const char* path);

// Writes raw text (no prefix) to the global log under the log lock; flushes when asked.
void log_write_raw(bool flush, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Holds the log lock for a scope (for multi-part raw writes to the global log).
class LogLockGuard {
public:
    LogLockGuard();
    ~LogLockGuard();
    LogLockGuard(const LogLockGuard&) = delete;
    LogLockGuard& operator=(const LogLockGuard&) = delete;

private:
    bool locked;
};
