/*
 * Builds, copies and reports the exception record that carries a category, a system error number,
 * texts and a source position. Constructors that start from a category log the new record under
 * the log lock, and where they store a traceback of their own they take it from the calling
 * thread's trace stack. The raise functions prepare a text and end in one of these constructors.
 * Each text is a new[] array with one owning record, so copies duplicate it and moves hand it
 * over.
 */
#include "runtime/RTException.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

struct CategoryRow {
    int code;
    const char* name;
};

// Lookup order matters: the walk stops at the first equal code or at code 0.
constexpr CategoryRow category_table[] = {
    {stop_exec, "stop_exec"},   {sys_err, "sys_err"},         {stop_quit, "stop_quit"},
    {stop_parse, "stop_parse"}, {stop_close, "stop_close"},   {stop_stages, "stop_stages"},
    {stop_grids, "stop_grids"}, {stop_resits, "stop_resits"}, {stop_modes, "stop_modes"},
    {stop_step, "stop_step"},   {stop_solver, "stop_solver"}, {stop_now, "stop_now"},
    {no_more, "no_more"},
};

char* dup_or_null(const char* s) {
    return s ? dup_string(s) : nullptr;
}

ErrorPosition* copy_position(const ErrorPosition* p) {
    return p ? new ErrorPosition(*p) : nullptr;
}

// Null when the thread has no context of its own, so callers test the result before they chain or
// trace.
TraceStack* own_stack() {
    ThreadContext* c = own_thread_context();
    return c ? c->trace : nullptr;
}

FILE* own_log() {
    ThreadContext* c = thread_context();
    return c ? c->log : nullptr;
}

} // namespace

const char* category_name(int category) {
    // The code 0 row must stay last, because nothing behind it can be reached. An unlisted code
    // such as 42 runs down to that row and yields "no_more".
    for (const CategoryRow& row : category_table)
        if (row.code == category || row.code == 0) return row.name;
    return "no_more";
}

const char* sys_error_text(int err, char* buf, size_t n) {
    if (!buf || n == 0) return "";
    const char* t = strerror_r(err, buf, n);
    // The strerror_r used here returns a pointer that may be to a constant text rather than to
    // buf, in which case the text still has to be copied, cut to n - 1 characters.
    if (t != buf) snprintf(buf, n, "%s", t ? t : "");
    return buf;
}

char* dup_string(const char* text) {
    if (!text) text = "";
    size_t n = strlen(text);
    char* s = new char[n + 1];
    memcpy(s, text, n + 1);
    return s;
}

void free_string(char* text) noexcept {
    delete[] text;
}

RTException::RTException(int cat) : category(cat) {
    // errno is read before anything else, since the stack lookup and the logging may change it.
    // Categories other than sys_err leave message and traceback null here.
    int err = errno;
    TraceStack* st = own_stack();
    int tn = thread_number();
    if (cat == sys_err) {
        syserr = err;
        char b[256];
        message = dup_string(sys_error_text(err, b, sizeof b));
        traceback = dup_string(st ? st->traceback10() : "");
    }
    LogLockGuard lock;
    if (FILE* f = global_log_file()) {
        fprintf(f, "Construct RTException (Cat %d) Thread %d\n", cat, tn);
        if (st) st->chain(f, 5);
        if (log_flush_flag()) fflush(f);
    }
}

RTException::RTException(const char* msg, int cat) : category(cat) {
    int err = errno;
    TraceStack* st = own_stack();
    int tn = thread_number();
    if (cat == sys_err) {
        syserr = err;
        char b[256];
        sys_error_text(err, b, sizeof b);
        const char* m = msg ? msg : "";
        // Room for both texts, the newline and the terminator: "open" with ENOENT gives 4 + 1 + 25
        // + 1 = 31 bytes for "open\nNo such file or directory".
        size_t n = strlen(m) + 1 + strlen(b) + 1;
        message = new char[n];
        snprintf(message, n, "%s\n%s", m, b);
    } else {
        message = dup_string(msg);
    }
    traceback = dup_string(st ? st->traceback10() : "");
    LogLockGuard lock;
    if (FILE* f = global_log_file()) {
        if (cat == sys_err)
            fprintf(f, "Construct RTException sys_err %d Thread %d\n", err, tn);
        else
            fprintf(f, "Construct RTException (Cat %d) Thread %d msg=%p %s\n", cat, tn,
                    static_cast<const void*>(msg), message);
        if (st) st->chain(f, 5);
        fprintf(f, "  Trace %s\n", traceback);
        if (log_flush_flag()) fflush(f);
    }
}

// Stores the caller's traceback instead of reading this thread's stack. errno is not consulted, so
// syserr stays 0 even for sys_err.
RTException::RTException(const char* msg, const char* trace, int cat)
    : category(cat), message(dup_string(msg)), traceback(dup_string(trace)) {
    LogLockGuard lock;
    if (FILE* f = global_log_file()) {
        fprintf(f, "Construct RTException (%d)%s\nFrom %s\n", cat, message, traceback);
        if (log_flush_flag()) fflush(f);
    }
}

RTException::RTException(const RTException& o)
    : category(o.category), syserr(o.syserr), message(dup_or_null(o.message)),
      traceback(dup_or_null(o.traceback)), position(copy_position(o.position)) {}

RTException::RTException(RTException&& o) noexcept
    : category(o.category), syserr(o.syserr), message(o.message), traceback(o.traceback),
      position(o.position) {
    o.message = nullptr;
    o.traceback = nullptr;
    o.position = nullptr;
    // The pointers are already null, so this only zeroes the category and syserr. Clearing before
    // that would free the texts this object has just taken over.
    o.clear();
}

RTException& RTException::operator=(const RTException& o) {
    if (this != &o) {
        // All copies are made before clear(), so an allocation that throws leaves the old contents
        // of this object in place.
        char* m = dup_or_null(o.message);
        char* t = dup_or_null(o.traceback);
        ErrorPosition* p = copy_position(o.position);
        clear();
        category = o.category;
        syserr = o.syserr;
        message = m;
        traceback = t;
        position = p;
    }
    return *this;
}

RTException& RTException::operator=(RTException&& o) noexcept {
    if (this != &o) {
        clear();
        category = o.category;
        syserr = o.syserr;
        message = o.message;
        traceback = o.traceback;
        position = o.position;
        o.message = nullptr;
        o.traceback = nullptr;
        o.position = nullptr;
        o.clear();
    }
    return *this;
}

RTException::~RTException() {
    delete[] message;
    delete[] traceback;
    delete position;
}

// Deleting null is harmless, so this works on an empty record and may be repeated. Nulling the
// pointers keeps the destructor from freeing them again.
void RTException::clear() noexcept {
    delete[] message;
    delete[] traceback;
    delete position;
    category = 0;
    syserr = 0;
    message = nullptr;
    traceback = nullptr;
    position = nullptr;
}

void RTException::report(FILE* f, const char* catcher) const {
    const char* who = catcher ? catcher : "";
    const char* name = category_name(category);
    const void* m = message;
    const void* t = traceback;
    log_printf("%s Catches RTException %s(%d,%p,%p)\n", who, name, category, m, t);
    if (!f) return;
    fprintf(f, "%s Catches RTException %s(%d,%p,%p)\n", who, name, category, m, t);
    if (message) fprintf(f, "errmsg: %s\n", message);
    if (traceback) fprintf(f, "Traceback:\n%s\n", traceback);
}

void raise_trap(const char* text) {
    // Copy first: the text may live in a buffer the chain below overwrites.
    std::unique_ptr<char[]> t(dup_string(text));
    log_write_raw(true, "TRAP: %s\n", t.get());
    if (FILE* f = own_log()) {
        fprintf(f, "TRAP: %s\n", t.get());
        if (TraceStack* st = own_stack()) st->chain(f, 10);
    }
    // The constructor copies the text, so t may be released while the exception unwinds.
    throw RTException(t.get(), stop_exec);
}

void raise_uncle(const char* text) {
    std::unique_ptr<char[]> t(dup_string(text));
    log_printf("UNCLE: %s\n", t.get());
    if (FILE* f = own_log()) fprintf(f, "UNCLE: %s\n", t.get());
    throw RTException(t.get(), stop_exec);
}

void raise_length_error(long long a, long long b, const char* label) {
    // The buffer may live on this frame because raise_trap copies it before throwing. Lengths 5
    // and 7 with label "copy" give "Length Error 5:7 in copy"; longer texts are cut at 1023
    // characters.
    char buf[1024];
    snprintf(buf, sizeof buf, "Length Error %lld:%lld in %s", a, b, label ? label : "");
    raise_trap(buf);
}

void raise_fmt(int category, const char* fmt, ...) {
    // Formatting may change errno, yet the constructor reads it for sys_err. Saving and restoring
    // it keeps the number of the call that failed.
    int err = errno;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    errno = err;
    throw RTException(buf, category);
}
