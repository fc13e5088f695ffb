// The buffered binary file on arbitrary bytes: lines with an escape byte, then
// typed values and strings, with a small buffer so reads cross refills.  The
// first two bytes pick the buffer size and the escape byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "text/BFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int buffer = 1 + data[0] % 64;
    const uint8_t escape = data[1];
    const std::string path = fuzz::put_file("bfile", data + 2, size - 2);
    BFile f;
    if (!f.open(buffer, path.c_str())) std::abort();
    f.set_escape(escape);
    BString s;
    size_t lines = 0;
    while (!f.at_end()) {
        f.read_line(s);
        // Every line but the last consumes at least its end byte.
        if (++lines > size + 1) std::abort();
        if (f.position() > int64_t(size - 2)) std::abort();
    }
    f.seek(0);
    f.set_swap(data[0] & 1);
    lines = 0;
    while (!f.at_end()) {
        f.read_int();
        f.read_double();
        f.read_string(s);
        if (s.length > 0xffff) std::abort();
        if (++lines > size + 1) std::abort();
    }
    f.close_read();
    return 0;
}
