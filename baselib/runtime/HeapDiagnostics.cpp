/*
 * Reports the state of the process heap as text, from what the C library's allocator says about
 * itself. `read_heap` has malloc_info write its XML into memory and scans the tags into arenas,
 * bins and a status, which both public functions print. `HeapSummary` takes its totals from
 * mallinfo2 and uses the scan for the verdict, while `gHeapDump` prints the scanned figures after
 * a traceback. The figures are a snapshot: other threads may allocate between the two readings.
 */
#include "runtime/HeapDiagnostics.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// heap_end doubles as the running state of the scan: it is the initial value, and the tag loop
// goes on only while it holds.
enum HeapStatus { heap_end, heap_empty, heap_badbegin, heap_badnode, heap_badptr, heap_other };

struct HeapBin {
    long long from = 0, to = 0, total = 0, count = 0;
};

struct HeapArena {
    long long current = 0; // bytes the arena holds from the system
    long long free = 0;    // bytes in its free lists
    std::vector<HeapBin> bins;
};

// raw_status is set only together with heap_other, when the report could not be produced; the
// arenas are then empty.
struct HeapReport {
    HeapStatus status = heap_end;
    int raw_status = 0;
    std::vector<HeapArena> arenas;
    long long mmap_bytes = 0;
    long long mmap_count = 0;
};

// Reads a decimal attribute between tag and end; a missing one counts as 0. The leading space in
// the key makes the whole name match, so "size" is not found inside a longer name. The conversion
// stops at the closing quote.
long long attribute(const char* tag, const char* end, const char* name) {
    std::string key = std::string(" ") + name + "=\"";
    const char* p = static_cast<const char*>(memmem(tag, end - tag, key.data(), key.size()));
    if (!p) return 0;
    return std::strtoll(p + key.size(), nullptr, 10);
}

bool has_type(const char* tag, const char* end, const char* type) {
    std::string key = std::string("type=\"") + type + "\"";
    return memmem(tag, end - tag, key.data(), key.size()) != nullptr;
}

// Reads the allocator's own report (malloc_info) into arenas and bins.
HeapReport read_heap() {
    HeapReport r;
    char* text = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    if (!mem) {
        r.status = heap_other;
        r.raw_status = -1;
        return r;
    }
    int rc = malloc_info(0, mem);
    // The stream must be closed before text and size are used: only a flush or close brings them
    // up to date and ends the text with a null.
    std::fclose(mem);
    if (rc != 0 || !text) {
        std::free(text);
        r.status = heap_other;
        r.raw_status = rc ? rc : -1;
        return r;
    }
    const char* p = text;
    const char* stop = text + size;
    if (!std::strstr(text, "<malloc")) r.status = heap_badbegin;
    // Tells an arena's own totals from the process-wide ones that follow the last arena. The same
    // tag names occur in both places, so without it the summary figures would be added to an arena
    // again.
    bool in_heap = false;
    while (p < stop && r.status == heap_end) {
        const char* tag = static_cast<const char*>(std::memchr(p, '<', stop - p));
        if (!tag) break;
        const char* end = static_cast<const char*>(std::memchr(tag, '>', stop - tag));
        // A tag without its closing bracket means the report is cut off; the arenas read so far
        // are kept.
        if (!end) {
            r.status = heap_badnode;
            break;
        }
        if (!std::strncmp(tag, "<heap ", 6)) {
            r.arenas.emplace_back();
            in_heap = true;
        } else if (!std::strncmp(tag, "</heap", 6)) {
            in_heap = false;
        } else if (in_heap && !std::strncmp(tag, "<size ", 6)) {
            HeapBin b{attribute(tag, end, "from"), attribute(tag, end, "to"),
                      attribute(tag, end, "total"), attribute(tag, end, "count")};
            r.arenas.back().bins.push_back(b);
        } else if (in_heap && !std::strncmp(tag, "<total ", 7)) {
            // Free bytes come in two totals, "fast" and "rest", so they are added up; 1000 and
            // 5000 give 6000.
            if (has_type(tag, end, "fast") || has_type(tag, end, "rest"))
                r.arenas.back().free += attribute(tag, end, "size");
        } else if (in_heap && !std::strncmp(tag, "<system ", 8)) {
            if (has_type(tag, end, "current"))
                r.arenas.back().current = attribute(tag, end, "size");
        } else if (!in_heap && !std::strncmp(tag, "<total ", 7) && has_type(tag, end, "mmap")) {
            r.mmap_bytes = attribute(tag, end, "size");
            r.mmap_count = attribute(tag, end, "count");
        }
        // Continuing after the bracket passes over tags that matched no branch.
        p = end + 1;
    }
    std::free(text);
    // A complete scan that found no bytes, neither in arenas nor in mappings, is an empty heap
    // rather than a good one.
    if (r.status == heap_end) {
        long long held = r.mmap_bytes;
        for (const HeapArena& a : r.arenas)
            held += a.current;
        if (held == 0) r.status = heap_empty;
    }
    return r;
}

const char* status_text(HeapStatus s) {
    switch (s) {
    case heap_end:
        return "OK - end of heap\n";
    case heap_empty:
        return "OK - heap is empty\n";
    case heap_badbegin:
        return "ERROR - heap is damaged\n";
    case heap_badnode:
        return "ERROR - bad node in heap\n";
    case heap_badptr:
        return "ERROR - bad pointer to heap\n";
    default:
        return "ERROR - bad heapstatus\n";
    }
}

} // namespace

// Prints one verdict and returns true only for heap_end; an empty heap gives false. A null label
// prints as empty text, and a null file does nothing.
bool HeapSummary(FILE* f, const char* label) {
    if (!f) return false;
    if (!label) label = "";
    bool timing = timing_switch.load(std::memory_order_relaxed);
    long long start = 0;
    if (timing) {
        start = clock_ms();
        std::fprintf(f, "Enter HeapSummary\n");
    }
    // Taken before `read_heap`, whose memory stream allocates from the same heap and would
    // otherwise show in the totals.
    struct mallinfo2 mi = mallinfo2();
    HeapReport r = read_heap();
    // hblkhd is added because uordblks leaves out blocks that have mappings of their own.
    long long used = (long long)(mi.uordblks + mi.hblkhd);
    long long free_bytes = (long long)mi.fordblks;
    if (r.status == heap_end && mi.arena == 0 && mi.hblkhd == 0) r.status = heap_empty;
    bool ok = false;
    switch (r.status) {
    case heap_end:
        std::fprintf(f, "%s: Heap OK.  Used=%dK Free=%dK", label, int(used / 1024),
                     int(free_bytes / 1024));
        if (timing) std::fprintf(f, " Time=%d ms", int(clock_ms() - start));
        std::fprintf(f, "\n");
        ok = true;
        break;
    case heap_badptr:
        std::fprintf(f,
                     "HEAP BADPTR %s: _pentry field of the _HEAPINFO structure does not contain a "
                     "valid pointer into the heap or entryinfo is a null pointer.\n",
                     label);
        break;
    case heap_badnode:
        std::fprintf(f, "HEAP BADNODE %s: Heap damaged or bad node found.\n", label);
        break;
    case heap_badbegin:
        std::fprintf(f, "HEAP BADBEGIN %s: Initial header information invalid or not found.\n",
                     label);
        break;
    case heap_empty:
        std::fprintf(f, "HEAP EMPTY %s: Heap not initialized.\n", label);
        break;
    default:
        std::fprintf(f, "HEAP BADSTATUS %s: Illegal return(%d)\nUsed=%dK Free=%dK\n", label,
                     r.raw_status, int(used / 1024), int(free_bytes / 1024));
        break;
    }
    std::fflush(f);
    return ok;
}

// The traceback goes to the global log even when f is null; only the dump itself needs f. Free
// bins are listed last and on request.
void gHeapDump(FILE* f, const char* label, bool free_blocks) {
    TRACE_FN("gHeapDump");
    if (!label) label = "";
    ThreadContext* ctx = own_thread_context();
    TraceStack* trace = ctx ? ctx->trace : nullptr;
    if (trace) {
        // The guard ends with this block, so the log lock is not held during the long dump below.
        LogLockGuard lock; // a whole line among the other threads' log lines
        trace->chain(global_log_file(), 10);
    }
    if (!f) return;
    std::fprintf(f, "\n===================================================================\n");
    std::fprintf(f,
                 "======= MS heapdump (%s)\n======= Lists all active blocks\n======= Search "
                 "backward for address to find activity and TraceBack.\n",
                 label);
    std::fprintf(f, "===================================================================\n");
    if (trace) trace->chain(f, 10);
    HeapReport r = read_heap();
    long long total = 0;
    for (const HeapArena& a : r.arenas) {
        // An arena holding 1048576 bytes with 262144 free prints 786432 in use and adds 768 KiB to
        // the running total. Arenas with nothing in use get no line.
        long long used = a.current - a.free;
        if (used <= 0) continue;
        total += used;
        std::fprintf(f, " ACTIVE block of %8zd bytes at %p Total=%6lld KiB\n", (ssize_t)used,
                     (void*)nullptr, total / 1024);
    }
    // All separately mapped blocks share one line, since only their sum is known.
    if (r.mmap_bytes > 0) {
        total += r.mmap_bytes;
        std::fprintf(f, " ACTIVE block of %8zd bytes at %p Total=%6lld KiB\n",
                     (ssize_t)r.mmap_bytes, (void*)nullptr, total / 1024);
    }
    std::fprintf(f, "%s:", label);
    std::fprintf(f, "%s", status_text(r.status));
    std::fprintf(f, "\n");
    std::fprintf(f, "TOTAL USED SPACE = %lld kiB\n", total / 1024);
    std::fprintf(f, "\n");
    std::fflush(f);
    if (!free_blocks) return;
    // b.total is the bytes of the whole bin, so one line may stand for many free blocks.
    for (const HeapArena& a : r.arenas)
        for (const HeapBin& b : a.bins)
            std::fprintf(f, " FREE block of %8zd bytes at %p\n", (ssize_t)b.total, (void*)nullptr);
    std::fprintf(f, "%s", status_text(r.status));
    std::fflush(f);
}
