// Tables, tabulations and transfer files read through the parse step of a run into
// the problem's tables, transfer requests and transfer readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/ScriptRun.h"
#include "support/TransferFixtures.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/Table.h"

namespace {

using Values = std::vector<double>;

// Copies the values into a standard vector, so that one EXPECT_EQ compares length and entries
// together, each entry exactly and without a tolerance.
Values get(const DVector& v) {
    return Values(v.begin(), v.end());
}

struct Tables : ScriptRun {
    // A script of definitions over the unit square.
    bool define(const std::string& definitions) {
        return read("VARIABLES u\nDEFINITIONS\n" + definitions +
                    "\nEQUATIONS u: div(grad(u)) = 0\n" + unit_square() + "END\n");
    }
    TableList& list() { return formulas().params.tables; }
    // The table a parameter names (its definition is a table value).
    const Table& table_of(const char* name) {
        // Parameters are looked up in upper case, whatever the script wrote: its tb is asked for
        // as TB.
        const Tree* t = definition(name);
        EXPECT_TRUE(t && t->op == op::tableval) << name;
        // EXPECT_TRUE records a failure but does not return, so this line still runs for a missing
        // definition; the fallback index keeps the null tree from being read.
        return list()[t ? t->index : 1];
    }
};

TEST_F(Tables, TabulateFillsItsTableFromTheExpressionOrTheLists) {
    // The three constructs cover the ways to fill a table: an expression evaluated at each
    // coordinate (x*x + k with k = 3 gives 3, 4 and 7), nested lists for two coordinates, and a
    // flat list over a field variable.
    ASSERT_TRUE(define("k = 3\ntb = TABULATE VS x(0, 1, 2) : x*x + k\n"
                       "g = TABULATE VS x(0, 1) VS y(0, 10, 20) : LIST((1, 2), (3, 4), (5, 6))\n"
                       "s = SPLINE TABULATE FOR u(0, 1, 2, 3) : LIST(0, 1, 4, 9)"))
        << message;
    const Table& t = table_of("TB");
    EXPECT_EQ(t.dimension, 1);
    EXPECT_EQ(get(t.coordinate(1)), (Values{0, 1, 2}));
    EXPECT_EQ(get(t.values1), (Values{3, 4, 7}));
    // A key tells which quantity drives an axis: 1 is x, 2 is y, 4 is t, and field variables start
    // at 5. Zero marks an axis the table does not have.
    EXPECT_EQ(t.keys[0], 1); // x
    EXPECT_EQ(t.keys[1], 0);
    ASSERT_NE(t.grid, nullptr); // ready for lookups
    const Table& g = table_of("G");
    EXPECT_EQ(g.dimension, 2);
    EXPECT_EQ((std::vector<int>{g.keys[0], g.keys[1]}), (std::vector<int>{1, 2}));
    // Rows count from 1, one for each y, and run along x. Row 3 is therefore the third inner list,
    // (5, 6), the values at y = 20.
    ASSERT_EQ(g.values2.length(), 3);
    EXPECT_EQ(get(g.values2[3]), (Values{5, 6}));
    const Table& s = table_of("S");
    EXPECT_EQ(s.keys[0], 5); // the field variable u, number 1
    EXPECT_EQ(s.spline, 1);
    EXPECT_NE(s.line_spline, nullptr);
    // The coordinate names belong to the tabulation: x is the coordinate again.
    EXPECT_EQ(symbol("X"), nullptr);
}

TEST_F(Tables, TabulationErrorsStandAtTheirConstruct) {
    // Errors about the data stand at the first item inside LIST: in the first case LIST begins at
    // column 30 and its first number at 35. Errors about a coordinate stand at its name, as at
    // column 28 for the second x.
    struct Case {
        const char* definition;
        const char* message;
        int column;
    } cases[] = {
        {"t = TABULATE VS x(0, 1, 2) : LIST(1, 2)", "Wrong number of entries.", 35},
        {"t = TABULATE VS x(0, 1) VS y(0, 1) : LIST(1, 2)",
         "Data dimensionality does not match declaration.", 43},
        {"t = TABULATE VS x(0, 1) VS y(0, 1) : LIST((1, 2))", "Wrong number of entries.", 43},
        {"t = TABULATE VS x(0, 1) VS x(0, 1) : 1", "Duplicate Table Coordinate Name", 28},
        {"t = TABULATE VS x(0, 1, 1) : x", "Table Coordinates must be ascending", 17},
        {"t = TABULATE VS q(0, 1) : q",
         "Surrogate TABLE coordinates must be known names\n(In order that value may later be "
         "computed.)",
         17},
        {"r = ARRAY(1, 2) t = TABULATE VS r(0, 1) : 1", "Bad dependency selector", 33},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(define(c.definition)) << c.definition;
        EXPECT_EQ(message, c.message) << c.definition;
        EXPECT_EQ(line, 3) << c.definition;
        EXPECT_EQ(column, c.column) << c.definition;
    }
}

TEST_F(Tables, TableFilesFillTheirTablesWithTheConstructsKeysAndModifiers) {
    write_file("one.tbl", "a 3\n0 1 2\nDATA\n5 6 8\n");
    // Each DATA block fills one table over the same coordinates; TABLEDEF names them in file
    // order, so first gets 1 2 and second gets 3 4.
    write_file("two.tbl", "x 2 0 1\nDATA 1 2\nDATA 3 4\n");
    write_file("time.tbl", "t 2 0 1 DATA 1 2");
    ASSERT_TRUE(define("p = 2\nk = TABLE(\"one.tbl\", y)\nm = SMOOTH(p) TABLE(\"one.tbl\", x)\n"
                       "n = TABLE(\"one.tbl\", x, y, x, u)\nTABLEDEF(\"two.tbl\", first, second)\n"
                       "q = SMOOTH(p*STAGE/10) TABLE(\"one.tbl\", x)"))
        << message;
    const Table& k = table_of("K");
    EXPECT_EQ(k.keys[0], 2); // the construct's y stands for the file's "a"
    EXPECT_EQ(get(k.values1), (Values{5, 6, 8}));
    EXPECT_EQ(k.name.c_str(), std::string("one.tbl"));
    const Table& m = table_of("M");
    EXPECT_EQ(m.modifier, Table::mod_smooth);
    ASSERT_NE(m.smooth_weights[0], nullptr); // p, kept with the table list
    // Smoothing must show in the grid while differing from values1, so a change that wrote the
    // smoothed values to both, or to neither, fails here.
    EXPECT_NE(get(m.grid->values1), get(m.values1));
    EXPECT_EQ(table_of("N").keys[0], 1); // names beyond three are ignored
    // A modifier that reads the stage is applied again at each stage.
    EXPECT_EQ(table_of("Q").staged, 1);
    // The weight of m is the plain parameter p, which does not read STAGE, so one application is
    // enough. Only q multiplies p by the stage.
    EXPECT_EQ(m.staged, 0);
    EXPECT_EQ(get(table_of("FIRST").values1), (Values{1, 2}));
    EXPECT_EQ(get(table_of("SECOND").values1), (Values{3, 4}));
    // None of the tables so far has t as a coordinate, and reading STAGE does not count as
    // depending on time.
    EXPECT_EQ(pd->time_dependent, 0);
    // A file naming t declares the time.
    ASSERT_TRUE(read("VARIABLES u\nDEFINITIONS w = TABLE(\"time.tbl\")\nEQUATIONS u: dt(u) = w\n" +
                     std::string(unit_square()) + "TIME 0 TO 1\nEND\n"))
        << message;
    EXPECT_EQ(table_of("W").keys[0], 4);
    EXPECT_EQ(pd->time_dependent, 1);

    EXPECT_FALSE(define("k = TABLE(\"none.tbl\")"));
    EXPECT_EQ(message, "Missing TABLE File none.tbl");
    // Here f is an ordinary parameter, defined only after the table names it, and cannot serve as
    // a table coordinate.
    EXPECT_FALSE(define("k = TABLE(\"one.tbl\", f) f = 1"));
    EXPECT_EQ(message, "Bad dependency selector");
}

TEST_F(Tables, TableEntriesAreIndexedByPosition) {
    write_file("one.tbl", "x 3 0 1 2 DATA 5 6 8");
    write_file("two.tbl", "x 2 0 1 y 2 0 1 DATA 1 2 3 4");
    ASSERT_TRUE(define("k = TABLE(\"one.tbl\")\na = k[2]\nm = TABLE(\"two.tbl\")\nb = m[1, 2]"))
        << message;
    const Tree* a = definition("A");
    ASSERT_NE(a, nullptr);
    // The entry stays in the tree as an operator whose arity is the number of indices, one for
    // k[2] and two for m[1, 2].
    EXPECT_EQ(a->op, op::tablentry);
    EXPECT_EQ(a->arity, 1);
    EXPECT_EQ(definition("B")->arity, 2);
    // A wrong count is noticed only at the closing bracket (column 32 for k[1, 2], 29 for m[1]),
    // while a modified table is refused already at the opening one, column 33.
    struct Case {
        const char* definitions;
        const char* message;
        int column;
    } cases[] = {
        {"k = TABLE(\"one.tbl\") a = k[1, 2]", "Wrong number of indices", 32},
        {"m = TABLE(\"two.tbl\") a = m[1]", "Wrong number of indices", 29},
        {"k = BLOCK TABLE(\"one.tbl\") a = k[1]", "Modified TABLES cannot be indexed.", 33},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(define(c.definitions)) << c.definitions;
        EXPECT_EQ(message, c.message) << c.definitions;
        EXPECT_EQ(column, c.column) << c.definitions;
    }
}

TEST_F(Tables, LookupIsTheTablesValueAtAConstantPoint) {
    write_file("one.tbl", "x 3 0 1 2 DATA 5 6 8");
    ASSERT_TRUE(define("k = TABLE(\"one.tbl\")\nc = LOOKUP(k, 1.5, 0)")) << message;
    const Tree* c = definition("C");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->op, op::realval); // a constant in the tree
    // The point 1.5 lies halfway between the entries 6 at x = 1 and 8 at x = 2, so linear
    // interpolation gives 7.
    EXPECT_DOUBLE_EQ(c->value(), 7);
    EXPECT_FALSE(define("k = 2 c = LOOKUP(k, 1, 0)"));
    EXPECT_EQ(message, "LOOKUP must reference a TABLE");
}

TEST_F(Tables, ValueListRanges) {
    // A range steps from its start while it stays below the end, then adds the end itself. So 2 BY
    // 2 TO 7 gives 2, 4, 6 and then 7 in place of 8, and a step larger than the whole range leaves
    // just the two ends.
    struct Case {
        const char* list;
        Values values;
    } cases[] = {
        {"1, 2 BY 2 TO 7", {1, 2, 4, 6, 7}},
        {"0 BY 1 TO 0.5", {0, 0.5}},
        {"0 BY 0.3 TO 1", {0, 0.3, 0.6, 0.9, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(define(std::string("a = ARRAY(") + c.list + ")")) << c.list << message;
        const ParamRecord& r = formulas().params.record(symbol("A")->number);
        Values v;
        for (int i = 1; i <= r.elements.length(); ++i)
            v.push_back(r.elements[i]->value());
        // The sizes must agree before the loop below, which indexes the expected values by the
        // length of the list read.
        ASSERT_EQ(v.size(), c.values.size()) << c.list;
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_DOUBLE_EQ(v[i], c.values[i]) << c.list;
    }
    // The start already lies beyond the end for a positive step, so the range has no values; that
    // is an error, not an array of length zero.
    EXPECT_FALSE(define("a = ARRAY(5 BY 1 TO 1)"));
    EXPECT_EQ(message, "Empty List");
}

// Reading a transfer can change a preference, so each test puts its own Config, with a file path
// in the temporary directory, behind the global pointer. TearDown must put the saved pointer back,
// since config dies with the fixture.
struct Transfers : ScriptRun {
    Config config;
    Config* saved = nullptr;
    void SetUp() override {
        ScriptRun::SetUp();
        saved = global_data.config;
        config.file_path = (dir / "morvane8.ini").string().c_str();
        global_data.config = &config;
    }
    void TearDown() override {
        global_data.config = saved;
        ScriptRun::TearDown();
    }
    bool script(const std::string& definitions) {
        return read("VARIABLES u\nDEFINITIONS\n" + definitions +
                    "\nEQUATIONS u: div(grad(u)) = 0\n" + unit_square() + "END\n");
    }
};

// A written transfer file of a field and a value (two data items).
void write_transfer(const std::filesystem::path& path) {
    write_field_file(path.string(), [](const DPoint3& p) { return p.x; });
}

TEST_F(Transfers, TransferFilesAreFiledWithTheirNames) {
    write_transfer(dir / "old.xfr");
    write_transfer(dir / "mesh.xfr");
    write_file("bad.xfr", "Morvane transfer\n");
    // TRANSFER and TRANSFERMESH must refuse the bad file with the same words, including the full
    // path although the script gives only the file name.
    const std::string refused =
        "Invalid Transfer File\n '" + (dir / "bad.xfr").string() + "':\n Version Error\n at line 1";
    // The first file is named through the text definition f and the second by a literal, so both
    // ways of giving a path are read.
    ASSERT_TRUE(script("f = \"old.xfr\"\nTRANSFER(f, a, b)\nTRANSFERMESH(\"mesh.xfr\", c)\n"
                       "s = a + b"))
        << message;
    ASSERT_EQ(pd->transfer_requests.size(), 2u);
    const TransferRequest& values = pd->transfer_requests[0];
    EXPECT_EQ(values.kind, TransferRequest::values);
    EXPECT_EQ(values.path, (dir / "old.xfr").string());
    EXPECT_EQ(values.items, 2);
    EXPECT_EQ(pd->transfer_requests[1].kind, TransferRequest::mesh);
    // This is the number of the mesh request, counted from 1, with 0 for none. Request 2 is the
    // element at index 1 of transfer_requests.
    EXPECT_EQ(pd->mesh_transfer, 2);
    EXPECT_EQ(pd->AUTOMESH, 0); // the mesh comes from the file, not a saved one
    const Tree* b = definition("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->op, op::xferval);
    // The index is the number of the transfer, and second() is the place of the name in its list:
    // b comes second after a.
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(b->second(), 2);
    // Both files are read into the problem's readers under the requests' numbers.
    ASSERT_NE(pd->transfers.get(), nullptr);
    ASSERT_EQ(pd->transfers->count(), 2);
    // In a reader mesh_transfer is a flag, unlike the request number of the same name in the
    // problem.
    EXPECT_EQ((*pd->transfers)[2]->mesh_transfer, 1);
    EXPECT_EQ((*pd->transfers)[1]->mesh_transfer, 0);

    struct Case {
        const char* definitions;
        std::string message;
    } cases[] = {
        {"TRANSFER(\"none.xfr\", a)",
         "Missing Transfer File: " + (dir / "none.xfr").string() + "\n"},
        {"TRANSFERMESH(\"mesh.xfr\") TRANSFERMESH(\"old.xfr\")", "Conflicting Mesh Transfers"},
        {"TRANSFER(k, a) k = 1", "Transfer1 sees ILLEGAL 2\n"},
        {"TRANSFER(\"old.xfr\", a, b, c)", "No Data For This Name"},
        {"TRANSFER(\"bad.xfr\", a)", refused},
        {"TRANSFERMESH(\"bad.xfr\")", refused},
    };
    // The checks after this loop look at the problem left by the last case, the refused
    // TRANSFERMESH, so that case has to stay last.
    for (const Case& c : cases) {
        EXPECT_FALSE(script(c.definitions)) << c.definitions;
        EXPECT_EQ(message, c.message) << c.definitions;
    }
    // A refused mesh transfer leaves neither its request nor the mesh slot behind.
    EXPECT_TRUE(pd->transfer_requests.empty());
    EXPECT_EQ(pd->mesh_transfer, 0);
}

TEST_F(Transfers, TransferMeshTimeShowsItsNoticeOnce) {
    write_transfer(dir / "mesh.xfr");
    EXPECT_EQ(config.transfer_mesh_time, 0);
    // A run nobody watches logs the notice and reads on; the preference records it.
    ASSERT_TRUE(script("TRANSFERMESHTIME(\"mesh.xfr\")")) << message;
    EXPECT_EQ(config.transfer_mesh_time, 1);
    EXPECT_EQ(pd->transfer_requests.at(0).kind, TransferRequest::mesh_time);
    // The preference is now 1, and the same script must still read with it set.
    ASSERT_TRUE(script("TRANSFERMESHTIME(\"mesh.xfr\")")) << message;
}

} // namespace
