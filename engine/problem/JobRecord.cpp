/*
 * Writes the job log and reads the job's clocks and storage counter. log_message flattens its text
 * and passes it to log_elapsed_time, which puts the wall and CPU times since wall_start and
 * cpu_start in front; time_summary prints its own record. The writers hold log_lock while they
 * print, flush at once, and do nothing while job_log is null.
 */
#include "problem/JobRecord.h"

#include <string>

#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

void JobRecord::entry_time_text(char* buf, size_t n, long long ms, bool timing) {
    // A start mark later than the clock reading shows as zero, not as a negative time.
    if (ms < 0) ms = 0;
    long long s = ms / 1000, h = s / 3600, m = s / 60 % 60, sec = s % 60, milli = ms % 1000;
    if (timing) {
        if (h > 0)
            snprintf(buf, n, "%lld:%02lld:%02lld.%03lld", h, m, sec, milli);
        else
            snprintf(buf, n, "%lld:%02lld.%03lld", s / 60, sec, milli);
    } else if (h > 0) {
        snprintf(buf, n, "%2lld:%02lld:%02lld", h, m, sec);
    } else {
        // 65000 ms gives "    1:05", as wide as " 1:02:05" from 3725000 ms, so the log columns
        // stay aligned.
        snprintf(buf, n, "%5lld:%02lld", s / 60, sec);
    }
}

void JobRecord::log_elapsed_time(const char* text) {
    if (!job_log) return;
    MutexLocker hold(log_lock, "log_elapsed_time", job_thread_number);
    // Read again under the lock; the test above is only a cheap early exit.
    FILE* f = job_log;
    if (!f) return;
    char wall[48], cpu[48];
    entry_time_text(wall, sizeof wall, clock_ms() - wall_start, false);
    entry_time_text(cpu, sizeof cpu, cpu_time_ms() - cpu_start, timing_switch.load());
    fprintf(f, " +%s| %s| ", wall, cpu);
    if (text) fputs(text, f);
    fflush(f);
}

void JobRecord::log_message(const char* text) {
    if (!job_log) return;
    std::string line(text ? text : "");
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    log_elapsed_time(line.c_str());
}

void JobRecord::time_summary(const char* label) {
    if (!job_log) return;
    summary_time.set_now();
    char now[64], elapsed[64];
    summary_time.text(now, sizeof now);
    TimeStamp diff = summary_time;
    diff.difference(job_start_time);
    diff.duration_text(elapsed, sizeof elapsed);
    MutexLocker hold(log_lock, "log_elapsed_time", job_thread_number);
    fprintf(job_log, "\n %s Time:%s  Elapsed Time:%s\n", label, now, elapsed);
    fflush(job_log);
}

int JobRecord::memory_kib(bool store) {
    ThreadContext* c = thread_context(job_thread_number);
    int64_t bytes = c ? c->storage_bytes : 0;
    if (store && c) c->storage_bytes = bytes;
    // Rounds down: 2047 bytes give 1.
    return (int)(bytes / 1024);
}
