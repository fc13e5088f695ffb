// The parser driver on arbitrary token streams of the test grammar (statements,
// sums, products, brackets and a dangling else): each byte is one token code,
// taken modulo a little more than the terminal count so unknown codes occur too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/Parser.h"

#include "support/CalcTables.cpp" // generated from the test grammar

using namespace CalcGrammar;

namespace {

class StreamParser : public Parser {
public:
    StreamParser(const uint8_t* data, size_t size) : data(data), size(size) { set_tables(tables); }
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t reads = 0;
    std::vector<int> values{0};
    int errors = 0;

protected:
    int next_token(int index) override {
        if (++reads > 2 * size + 8) std::abort(); // each token is read once
        if (index < 0 || size_t(index) >= values.size()) std::abort();
        if (pos >= size) return CALC_end;
        const int code = data[pos++] % (last_terminal() + 3);
        values[size_t(index)] = code;
        return code == 0 ? CALC_end : code;
    }
    void syntax_error(int state, int token, const int16_t* expected, int count, int last) override {
        if (state < 1 || state > num_states() || count < 0) std::abort();
        for (int i = 0; i < count; ++i)
            if (expected[i] < 0 || expected[i] > last_symbol()) std::abort();
        if (token < 0 || last != last_terminal()) std::abort();
        ++errors;
    }
    void grow_values(int capacity) override { values.resize(size_t(capacity) + 1); }
    void free_values() override { values.assign(1, 0); }
    void move_value(int to, int from) override {
        if (to < 0 || from < 0 || size_t(to) >= values.size() || size_t(from) >= values.size())
            std::abort();
        values[size_t(to)] = values[size_t(from)];
    }
    void clear_value(int index) override {
        if (index < 0 || size_t(index) >= values.size()) std::abort();
        values[size_t(index)] = 0;
    }
    void merge_positions(int, int, int) override {}
    void reduce(int action, int first, int extra) override {
        if (first < 0 || size_t(first) >= values.size() || extra < 0) std::abort();
        (void)action;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StreamParser p(data, size);
    p.parse();
    if (p.failed() != (p.errors == 1)) std::abort(); // one report per failed parse
    return 0;
}
