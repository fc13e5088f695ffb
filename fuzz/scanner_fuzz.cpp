// The token scanner over arbitrary text, in each comment dialect.  The first
// byte picks the dialect and the number options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "text/BToken.h"

namespace {

class MemoryToken : public BToken {
public:
    MemoryToken(const uint8_t* data, size_t size) : data(data), size(size) {}
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int back[8];
    int nback = 0;

protected:
    int get_char() override {
        if (nback) return back[--nback];
        return pos < size ? data[pos++] : 0;
    }
    void put_back(int c) override {
        if (nback == 8) std::abort(); // more put back than the scanner may ask for
        back[nback++] = c;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    MemoryToken t(data + 1, size - 1);
    t.init_classes();
    t.set_quote('\'');
    t.set_quote('"');
    switch (options & 3) {
    case 0:
        t.set_block_comment("/**/");
        t.set_line_comment("//");
        break;
    case 1:
        t.set_block_comment("{}");
        t.set_block_comment("/**/");
        t.set_line_comment("!");
        break;
    case 2:
        t.set_block_comment("(**)");
        break;
    default:
        break;
    }
    if (options & 4) t.set_decimal_point();
    if (options & 8) t.set_raw_introducer('`');
    if (options & 16) t.set_radix(16);
    // Every token but the end consumes input; more tokens than bytes means a loop.
    size_t tokens = 0;
    fuzz::TrapScope traps;
    while (t.next_token() != BToken::tok_end) {
        if (++tokens > 2 * size + 8) std::abort();
        if (t.error) t.clear_error();
    }
    return 0;
}
