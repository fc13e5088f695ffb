// The table-file reader: file forms, coordinate keys and the refusals of
// malformed files, each raised at the file's line.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "trees/PDESymTable.h"
#include "reader/TableParser.h"
#include "support/TempDirTest.h"

namespace {

using Values = std::vector<double>;

Values get(const DVector& v) {
    return Values(v.begin(), v.end());
}

// A problem scope: x, y, z the space coordinates, T (once declared) the time
// coordinate 6, U and V variables 1 and 2, K parameter 3, F a function.
struct Scope : TableNameScope {
    std::map<std::string, Symbol> symbols = {{"X", {coordinate, 1}}, {"Y", {coordinate, 2}},
                                             {"Z", {coordinate, 3}}, {"U", {variable, 1}},
                                             {"V", {variable, 2}},   {"K", {parameter, 3}},
                                             {"F", {other, 0}}};
    int time_declared = 0;
    bool has_names() const override { return !symbols.empty(); }
    Symbol find(const char* name) const override {
        auto it = symbols.find(name);
        return it == symbols.end() ? Symbol() : it->second;
    }
    bool is_time(int c) const override { return c == 6; }
    bool is_time_name(const char* name) const override { return std::string(name) == "T"; }
    void declare_time() override {
        ++time_declared;
        symbols["T"] = {coordinate, 6};
    }
};

struct Read {
    TableList list;
    Scope scope;
    std::string error; // empty when the file was read
    std::unique_ptr<TableReader> reader;

    // Reads the text as a file of that many named tables; prepare sets the scope up.
    template <class F = void (*)(Scope&)>
    Read(
        const std::string& text, int tables = 1, F prepare = [](Scope&) {}) {
        prepare(scope);
        reader = std::make_unique<TableReader>(list.add("data.tbl").number);
        for (int n = 2; n <= tables; ++n)
            reader->table_numbers.push(list.add("data.tbl").number);
        reader->names = &scope;
        reader->tables = &list;
        BStringVector lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.append(BString(line.c_str()));
        reader->token.open_lines("data.tbl", lines);
        try {
            read_table_file(*reader);
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_parse);
            error = e.message ? e.message : "?";
        }
    }
    Table& operator[](int n) { return list[n]; }
};

} // namespace

TEST(TableFile, OneCoordinate) {
    Read r("x 3 0 1 2 DATA 5 6 7");
    ASSERT_EQ(r.error, "");
    Table& t = r[1];
    EXPECT_EQ(t.dimension, 1);
    EXPECT_EQ(t.keys[0], 1);
    EXPECT_EQ(get(t.coordinate(1)), (Values{0, 1, 2}));
    EXPECT_EQ(get(t.values1), (Values{5, 6, 7}));
}

TEST(TableFile, TwoCoordinatesFillOneRowPerSecondPoint) {
    Read r("x 2 0 1 y 3 0 1 2 DATA 1 2 3 4 5 6");
    ASSERT_EQ(r.error, "");
    Table& t = r[1];
    EXPECT_EQ(t.dimension, 2);
    EXPECT_EQ(t.keys[0], 1);
    EXPECT_EQ(t.keys[1], 2);
    ASSERT_EQ(t.values2.length(), 3);
    EXPECT_EQ(get(t.values2[1]), (Values{1, 2}));
    EXPECT_EQ(get(t.values2[2]), (Values{3, 4}));
    EXPECT_EQ(get(t.values2[3]), (Values{5, 6}));
}

TEST(TableFile, ThreeCoordinatesFillPlanesOfRows) {
    Read r("x 2 0 1\ny 2 0 1\nz 3 0 1 2\nDATA\n1 2 3 4\n5 6 7 8\n9 10 11 12");
    ASSERT_EQ(r.error, "");
    Table& t = r[1];
    EXPECT_EQ(t.dimension, 3);
    EXPECT_EQ(t.keys[2], 3);
    ASSERT_EQ(t.values3.length(), 3);
    EXPECT_EQ(get(t.values3[2][1]), (Values{5, 6}));
    EXPECT_EQ(get(t.values3[3][2]), (Values{11, 12}));
}

TEST(TableFile, LexicalForms) {
    struct Case {
        const char* what;
        const char* text;
        Values values;
    } cases[] = {
        {"signs and reals", "x 4 0 1 2 3 DATA - - 3 +2.5 -1e1 +-4", {3, 2.5, -10, -4}},
        {"comments nest",
         "{ a {nested} comment } x 2 /* c /* d */ */ 0 1 ! rest\nDATA 1 2",
         {1, 2}},
        {"lower-case keyword and name", "X 2 0 1 data 8 9", {8, 9}},
        {"quoted name", "'x' 2 0 1 DATA 8 9", {8, 9}},
        {"equal coordinates pass", "x 4 0 1 1 2 DATA 1 2 3 4", {1, 2, 3, 4}},
        {"table writer's layout", "{ table }\nx 2\n0 1\ndata { t }\n3 4\n", {3, 4}},
    };
    for (const Case& c : cases) {
        Read r(c.text);
        ASSERT_EQ(r.error, "") << c.what;
        EXPECT_EQ(get(r[1].values1), c.values) << c.what;
    }
}

TEST(TableFile, CoordinateKeys) {
    struct Case {
        const char* name;
        int key;
    } cases[] = {{"x", 1}, {"z", 3}, {"u", 5}, {"v", 6}, {"k", 103}};
    for (const Case& c : cases) {
        Read r(std::string(c.name) + " 2 0 1 DATA 1 2");
        ASSERT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r[1].keys[0], c.key) << c.name;
    }
}

TEST(TableFile, TimeIsDeclaredOnceByItsName) {
    Read r("t 2 0 1 DATA 1 2");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r[1].keys[0], 4);
    EXPECT_EQ(r.scope.time_declared, 1);
    // A script that has used time already: the same key, nothing declared.
    Read again("t 2 0 1 DATA 1 2", 1, [](Scope& s) {
        s.symbols["T"] = {TableNameScope::coordinate, 4};
    });
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again[1].keys[0], 4);
    EXPECT_EQ(again.scope.time_declared, 0);
}

TEST(TableFile, TwoBlocksFillTwoTablesOverOneGrid) {
    Read r("x 3 0 1 2 DATA 1 2 3 DATA 4 5 6", 2);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(get(r[1].values1), (Values{1, 2, 3}));
    EXPECT_EQ(get(r[2].values1), (Values{4, 5, 6}));
    EXPECT_EQ(get(r[2].coordinate(1)), (Values{0, 1, 2}));
}

TEST(TableFile, MalformedFilesAreRefusedAtTheirLine) {
    const char* repair = "\nPlease EXIT Morvane to repair the file.";
    struct Case {
        const char* text;
        std::string message;
        int line;
        int tables = 1;
    } cases[] = {
        {"x 3\n0 2 1\nDATA 1 2 3", "Table coordinates must be monotonic increasing.", 2},
        {"x 3 0 1\nDATA 1 2 3", std::string("Wrong Number of Coordinate Points") + repair, 2},
        {"x 2 0 1\ny 3 0 1 z 2 0 1 DATA", std::string("Wrong Number of Coordinate Points") + repair,
         2},
        {"x 2 0 1 2 DATA 1 2", "Too Many Coordinate Points", 1},
        {"x 1 0 DATA 1", "Table <data.tbl> Has NO DATA\nPlease EXIT Morvane and repair it.", 1},
        {"q 2 0 1 DATA 1 2", "UNDEFINED NAME", 1},
        {"f 2 0 1 DATA 1 2", "Unknown Dependency", 1},
        {"x 2 0 1 DATA\n1 2 3", std::string("Too many data points [3] of [2]") + repair, 2},
        {"x 2 0 1 y 2 0 1 DATA 1 2 3 4\n5",
         std::string("Too many data points [3][1] of [2][2]") + repair, 2},
        {"x 2 0 1 y 2 0 1 z 2 0 1 DATA 1 2 3 4 5 6 7 8 9",
         std::string("Too many data points [3][1][1] of [2][2][2]") + repair, 1},
        {"x 3 0 1 2 DATA 1 2\n\n", std::string("Too few data points [2] of [3]") + repair, 2},
        {"x 2 0 1 y 2 0 1 DATA 1 2 3\nDATA 1 2 3 4",
         std::string("Too few data points [2][1] of [2][2]") + repair, 2, 2},
        {"x 2 0 1 DATA 1 2\nDATA 3 4",
         std::string("More DATA blocks than table names (1)") + repair, 2},
        {"x 2 0 1 y 2 0 1 z 2 0 1\nw 2 0 1 DATA",
         std::string("Coordinate <W>: a table has at most 3 coordinates") + repair, 2},
        {"x 2 0 1 DATA 1 # 2", "Illegal Character", 1},
        {"x 2 0 1\n3 DATA 1 2", "Too Many Coordinate Points", 2},
        {"2 x 0 1 DATA 1 2", "Illegal Symbol", 1},
        {"x 2 0 1 DATA x", "Illegal Symbol", 1},
        {"x 2 0 1", "Illegal Symbol", 1},
        {"x 123456789012345678901 0 1 DATA 1", "Integer Overflow (>9 digits)", 1},
    };
    for (const Case& c : cases) {
        Read r(c.text, c.tables);
        std::string where = "\nTable file \"data.tbl\", line " + std::to_string(c.line) + ",";
        EXPECT_EQ(r.error.substr(0, c.message.size()), c.message) << c.text << "\n" << r.error;
        EXPECT_NE(r.error.find(where), std::string::npos) << c.text << "\n" << r.error;
    }
}

TEST(TableFile, NoNamesAtAll) {
    Read r("x 2 0 1 DATA 1 2", 1, [](Scope& s) { s.symbols.clear(); });
    EXPECT_EQ(r.error.substr(0, 23), "NO NAME TABLE SELECTED.");
}

TEST(TableFile, NamesOfASymbolScope) {
    PDESymTable scope;
    scope.install_coordinate("X", 1);
    scope.install_coordinate("Y", 2);
    scope.enter("U")->kind = sym::variable;
    scope.lookup("U")->number = 2;
    scope.enter("K")->kind = sym::parameter;
    scope.lookup("K")->number = 7;
    scope.enter("S")->kind = sym::string;
    scope.enter("NEW"); // entered, not defined yet
    ScopeTableNames names(&scope);
    int declared = 0;
    names.declare_hook = [&] {
        ++declared;
        scope.install_coordinate("T", ScopeTableNames::time_coordinate);
    };
    struct Case {
        const char* text;
        int key;
        const char* error;
    } cases[] = {
        {"x 2 0 1 DATA 1 2", 1, ""},
        {"y 2 0 1 DATA 1 2", 2, ""},
        {"u 2 0 1 DATA 1 2", 6, ""},
        {"k 2 0 1 DATA 1 2", 107, ""},
        {"t 2 0 1 DATA 1 2", 4, ""}, // declares time
        {"t 2 0 1 DATA 1 2", 4, ""}, // time is a coordinate now
        {"s 2 0 1 DATA 1 2", 0, "Unknown Dependency"},
        {"new 2 0 1 DATA 1 2", 0, "UNDEFINED NAME"},
    };
    for (const Case& c : cases) {
        TableList list;
        TableReader reader(list.add("s.tbl").number);
        reader.names = &names;
        reader.tables = &list;
        BStringVector lines;
        lines.append(BString(c.text));
        reader.token.open_lines("s.tbl", lines);
        std::string error;
        try {
            read_table_file(reader);
        } catch (const RTException& e) {
            error = e.message;
        }
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
        if (!*c.error) {
            EXPECT_EQ(list[1].keys[0], c.key) << c.text;
        }
    }
    EXPECT_EQ(declared, 1);
    // Without the problem's hook, declaring time is refused as not available.
    ScopeTableNames bare(&scope);
    EXPECT_THROW(bare.declare_time(), RTException);
    ScopeTableNames empty(nullptr);
    EXPECT_FALSE(empty.has_names());
}

class TableFileOnDisk : public TempDirTest {};

// A table file opened with the binary escape '#', read into a list of its own.
struct RawTableFile {
    TableList list;
    Scope scope;
    TableReader reader;
    bool opened = false;
    explicit RawTableFile(const std::string& path) : reader(list.add("raw.tbl").number) {
        reader.names = &scope;
        reader.tables = &list;
        reader.token.set_binary_escape('#');
        opened = reader.token.open(path.c_str());
    }
};

TEST_F(TableFileOnDisk, BinaryEscapeReadsEightRawBytes) {
    double v = -2.75;
    std::string raw(reinterpret_cast<const char*>(&v), 8);
    std::string path = write_file("raw.tbl", "x 2 0 1 DATA #" + raw + " 4\n");
    RawTableFile f(path);
    ASSERT_TRUE(f.opened);
    read_table_file(f.reader);
    EXPECT_EQ(get(f.list[1].values1), (Values{-2.75, 4}));
    EXPECT_FALSE(f.reader.token.open((path + ".missing").c_str()));
}

// Raw values that are no finite number are refused by the file, and a signalling
// NaN among them is classified without tripping the invalid-operation trap.
TEST_F(TableFileOnDisk, BinaryEscapeRefusesRawValuesThatAreNoFiniteNumber) {
    struct Case {
        uint64_t bits;
        const char* error;
    };
    const Case cases[] = {
        {0x7ff0000000000000u, "Number out of range: beyond 1e299"}, // +inf
        {0xfff0000000000000u, "Number out of range: beyond 1e299"}, // -inf
        {0x7ff8000000000000u, "Number out of range: not a number"}, // quiet NaN
        {0xfff7ffffff002032u, "Number out of range: not a number"}, // signalling NaN
    };
    for (const Case& c : cases) {
        std::string raw(reinterpret_cast<const char*>(&c.bits), 8);
        RawTableFile f(write_file("bad.tbl", "x 2 0 1 DATA #" + raw + " 4\n"));
        ASSERT_TRUE(f.opened);
        std::string error;
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID);
        try {
            read_table_file(f.reader);
        } catch (const RTException& e) {
            error = e.message;
        }
        fedisableexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_NE(error.find(c.error), std::string::npos) << std::hex << c.bits << ": " << error;
    }
}
