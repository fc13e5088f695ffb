// The table-file reader on an arbitrary file, read for three named tables over a
// scope of coordinates, a variable, a parameter and another kind.  A file is either
// refused with a script error or gives complete tables, which every modifier
// then takes.  The reading runs with the program's floating-point traps; the
// modifiers without, since on data near the largest double their arithmetic
// overflows, which stops a run through the fault translator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "runtime/RTException.h"
#include <cstring>
#include "reader/TableParser.h"

namespace {

// x, y, z the space coordinates, u a variable, k a parameter, s a string; T time.
struct Names : TableNameScope {
    bool has_names() const override { return true; }
    Symbol find(const char* name) const override {
        if (!std::strcmp(name, "X")) return {coordinate, 1};
        if (!std::strcmp(name, "Y")) return {coordinate, 2};
        if (!std::strcmp(name, "Z")) return {coordinate, 3};
        if (!std::strcmp(name, "U")) return {variable, 1};
        if (!std::strcmp(name, "K")) return {parameter, 2};
        if (!std::strcmp(name, "S")) return {other, 0};
        return {};
    }
    bool is_time(int) const override { return false; }
    bool is_time_name(const char* name) const override { return !std::strcmp(name, "T"); }
    void declare_time() override {}
};

// Every table the file filled holds a value at each point of its grid.
void check_complete(const Table& t) {
    const int n1 = t.points(1);
    if (t.dimension == 1 && t.values1.length() != n1) std::abort();
    if (t.dimension == 2) {
        if (t.values2.length() != t.points(2)) std::abort();
        for (int j = 1; j <= t.values2.length(); ++j)
            if (t.values2[j].length() != n1) std::abort();
    }
    if (t.dimension == 3) {
        if (t.values3.length() != t.points(3)) std::abort();
        for (int k = 1; k <= t.values3.length(); ++k) {
            if (t.values3[k].length() != t.points(2)) std::abort();
            for (int j = 1; j <= t.values3[k].length(); ++j)
                if (t.values3[k][j].length() != n1) std::abort();
        }
    }
    for (int c = 1; c <= t.dimension; ++c)
        for (int i = 2; i <= t.points(c); ++i)
            if (t.coordinate(c)[i] < t.coordinate(c)[i - 1]) std::abort();
}

// A modifier either works or is refused as a script error.
template <class F> void modify(F f) {
    try {
        f();
    } catch (const RTException& e) {
        if (e.category != stop_parse) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    Names names;
    const std::string path = fuzz::put_file("fuzz.tbl", data, size);

    TableList list;
    TableReader reader(list.add("fuzz.tbl").number);
    for (int n = 2; n <= 3; ++n)
        reader.table_numbers.push(list.add("fuzz.tbl").number);
    reader.names = &names;
    reader.tables = &list;
    if (size && (data[0] & 1)) reader.token.set_binary_escape('#');
    if (!reader.token.open(path.c_str())) std::abort();
    try {
        fuzz::TrapScope traps;
        read_table_file(reader);
    } catch (const RTException& e) {
        if (e.category != stop_parse) std::abort(); // only script errors
        return 0;
    }
    for (int n = 1; n <= list.count(); ++n) {
        Table& t = list[n];
        if (t.dimension == 0) continue;
        check_complete(t);
        modify([&] { t.apply_modifier(Table::mod_none, nullptr, nullptr, nullptr); });
        modify([&] { t.block_with(0.1); });
        modify([&] { t.smooth_with(0.5, 0.5); });
        if (t.dimension == 1 && t.points(1) <= 64)
            modify([&] { t.apply_modifier(Table::mod_spline, nullptr, nullptr, nullptr); });
    }
    return 0;
}
