/*
 * Keeps a thread's stack of trace names and turns it into text for logs and errors. Entries are
 * pushed towards index 0, and grow makes room below them when top reaches 0. A name that is not on
 * top at exit goes to raise_mismatch, or to repair_mismatch while an exception unwinds. chain and
 * traceback share one text buffer, so each overwrites the other's result.
 */
#include "runtime/TraceStack.h"

#include <algorithm>
#include <cstring>

#include "runtime/Log.h"
#include "runtime/RTException.h"

namespace {

const char no_data[] = "*NO TRACEBACK DATA*";

const char* safe(const char* s) {
    return s ? s : "(null)";
}

} // namespace

TraceStack::TraceStack() : text(new char[text_capacity]) {
    text[0] = '\0';
}

TraceStack::TraceStack(const TraceStack& from)
    : top(from.top), capacity(from.capacity), text(new char[text_capacity]), thread(from.thread) {
    text[0] = '\0';
    if (capacity > 0) {
        names = new const char*[capacity];
        // Copies the pointers, not the characters: both stacks refer to the same name strings.
        std::copy(from.names, from.names + capacity, names);
    }
}

TraceStack::~TraceStack() {
    delete[] names;
    delete[] text;
}

void TraceStack::grow(const char* name) {
    (void)name;
    // Tested before anything is changed, so the stack stays intact when the limit is hit. 8192
    // entries are 128 steps of 64.
    if (capacity + grow_step > max_entries) raise_uncle("TRACEBACK OVERFLOW.");
    const char** bigger = new const char*[capacity + grow_step]();
    // Old entries move to the upper end: from 64 to 128, indexes 0-63 become 64-127 and top
    // becomes 63, the slot enter fills next. This relies on top being 0 on entry.
    if (names) std::copy(names, names + capacity, bigger + grow_step);
    delete[] names;
    names = bigger;
    capacity += grow_step;
    top = grow_step - 1;
}

void TraceStack::raise_mismatch(const char* name) {
    const char* n = newest();
    char buf[text_capacity];
    snprintf(buf, sizeof buf, "STACK ERROR LEAVING %p(%p)%s\nTOP ENTRY IS (%p)%s",
             static_cast<void*>(this), static_cast<const void*>(name), safe(name),
             static_cast<const void*>(n), safe(n));
    raise_uncle(buf);
}

void TraceStack::repair_mismatch(const char* name) noexcept {
    try {
        const char* n = newest();
        int k = top;
        // Compares addresses, not text. With top 60 and the name at 62, the loop stops at 62 and
        // top becomes 63.
        while (k < capacity && names[k] != name)
            ++k;
        log_printf("STACK ERROR LEAVING %p(%p)%s\nTOP ENTRY IS (%p)%s\n", static_cast<void*>(this),
                   static_cast<const void*>(name), safe(name), static_cast<const void*>(n),
                   safe(n));
        // Drop the stray entries above the function's own, and its own; keep the stack
        // unchanged when the name is not on it at all.
        if (k < capacity) top = k + 1;
    } catch (...) {
    }
}

void TraceStack::chain(FILE* f, int n) {
    if (!f) return;
    if (capacity == 0) {
        fprintf(f, "%s\n", no_data);
        return;
    }
    char line[text_capacity];
    int len = 0;
    int count = std::min(std::max(n, 0), depth());
    text[0] = '\0';
    for (int i = 0; i < count; ++i) {
        int l = snprintf(line, sizeof line, "<-%s ", safe(names[top + i]));
        // Also stops a name cut short by snprintf: l is then at least 1024, so memcpy never reads
        // past line.
        if (l < 0 || len + l >= text_size) break;
        memcpy(text + len, line, static_cast<size_t>(l) + 1);
        len += l;
    }
    fprintf(f, "%s\n", text);
}

const char* TraceStack::traceback(int n) {
    if (capacity == 0) return no_data;
    char line[text_capacity];
    int len = 0;
    int lines = 0;
    text[0] = '\0';
    // Recursion takes one line per run: A, A, A, B gives "(  3)Called from A" and "-----Called
    // from B".
    for (int i = top; i < capacity && lines <= n;) {
        const char* name = names[i];
        int run = 1;
        while (i + run < capacity && names[i + run] == name)
            ++run;
        int l = run == 1 ? snprintf(line, sizeof line, "-----Called from %s\n", safe(name))
                         : snprintf(line, sizeof line, "(%3d)Called from %s\n", run, safe(name));
        if (l < 0 || len + l >= text_size) break;
        memcpy(text + len, line, static_cast<size_t>(l) + 1);
        len += l;
        ++lines;
        i += run;
    }
    return text;
}

void TraceStack::dump_n(FILE* f, int n) {
    if (!f) return;
    fprintf(f, "%s", traceback(n));
    fprintf(f, "Table %p\n", static_cast<void*>(this));
}
