// Text files with includes on arbitrary bytes.  The input is split at byte 0x01
// into up to eight files f0..f7 on disk; reading f0, "@d" includes file d, and
// the end of an included file returns to the including one.  Recursive and too
// deep includes are refused with an exception, which the reader goes past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "runtime/RTException.h"
#include "text/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    std::vector<std::string> paths;
    size_t start = 0;
    for (size_t i = 0; i <= size && paths.size() < 8; ++i)
        if (i == size || data[i] == 1) {
            const std::string name = "f" + std::to_string(paths.size());
            paths.push_back(fuzz::put_file(name.c_str(), data + start, i - start));
            start = i + 1;
        }
    // A window of a few lines, so reading and rewinding cross refills.
    {
        TextFile t;
        if (!t.open(paths[0].c_str(), 3)) std::abort();
        int lines = 0;
        while (t.next_line())
            if (++lines > int(size) + 1) std::abort();
        t.rewind();
        int again = 0;
        while (t.next_line())
            ++again;
        if (again != lines) std::abort(); // a rewind reads the same lines again
    }
    TextFileGroup group;
    if (!group.nest_file(paths[0].c_str(), nullptr)) std::abort();
    long steps = 0;
    for (;;) {
        if (++steps > 200000) break; // re-reading included files is bounded by the input, not small
        TextFile* f = group.current;
        const int c = f->next_char();
        if (c == 0) {
            if (!group.pop_file()) break;
            continue;
        }
        TextLoc loc = f->location();
        (void)f->text(loc);
        if (c != '@') continue;
        const int d = f->next_char();
        if (d < '0' || d > '7') continue;
        const size_t k = size_t(d - '0');
        if (k >= paths.size()) continue;
        try {
            if (!group.nest_file(paths[k].c_str(), nullptr)) std::abort();
        } catch (const RTException&) {
        }
    }
    return 0;
}
