// Tables of data: the grid that the modifiers SMOOTH, BLOCK and SPLINE make
// from the raw data, and the list of tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "vocabulary/Table.h"
#include "reader/TableParser.h"
#include "support/FPTraps.h"

namespace {

using Values = std::vector<double>;

// Shifts from the vector's indices, which start at 0, to DVector's, which start at 1: a[0] ends up
// in v[1].
void set(DVector& v, const Values& a) {
    v.resize((int)a.size(), (int)a.size());
    for (size_t i = 0; i < a.size(); ++i)
        v[(int)i + 1] = a[i];
}

Values get(const DVector& v) {
    return Values(v.begin(), v.end());
}

// Sets up by hand a table with one coordinate. Dimension is set along with the data because the
// modifiers decide by it what they accept.
void make_line(Table& t, const Values& x, const Values& u) {
    t.dimension = 1;
    set(t.coordinate(1), x);
    set(t.values1, u);
}

// The outer index of rows belongs to the second coordinate: rows[j][i] is the value at x[i], y[j].
// Each row must therefore be as long as x, with one row per entry of y.
void make_grid(Table& t, const Values& x, const Values& y, const std::vector<Values>& rows) {
    t.dimension = 2;
    set(t.coordinate(1), x);
    set(t.coordinate(2), y);
    t.values2.resize_all((int)rows.size(), (int)x.size());
    for (size_t j = 0; j < rows.size(); ++j)
        set(t.values2[(int)j + 1], rows[j]);
}

// Message of the script error that f raises (category 100).
template <class F> std::string script_error(F f) {
    // A wrong category is recorded as a failure, but the message is still returned, so the
    // caller's comparison reports it as well.
    try {
        f();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_parse) << e.message;
        return e.message ? e.message : "";
    }
    return "(no error)";
}

// Numbers of the non-comment lines of a fixture, one vector per line.
std::vector<Values> fixture(const char* name) {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/tables/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<Values> lines;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with # or a letter are dropped. The indices into the
        // result therefore count number lines alone, and adding a comment to a fixture does not
        // shift them.
        if (line.empty() || line[0] == '#' || std::isalpha((unsigned char)line[0])) continue;
        std::istringstream s(line);
        Values v;
        // Reading stops at the first thing that is not a number, so text after the values on a
        // line is ignored.
        for (double d; s >> d;)
            v.push_back(d);
        lines.push_back(v);
    }
    return lines;
}

} // namespace

TEST(TableBlock, DefaultFractionGivesSevenPoints) {
    Table t;
    make_line(t, {0, 1, 2, 3}, {1, 2, 3, 4});
    t.apply_modifier(Table::mod_block, nullptr, nullptr, nullptr);
    Values x = get(t.grid->x_axis), u = get(t.grid->values1);
    Values want_x = {0, 0.95, 1.05, 1.95, 2.05, 2.95, 3.05}, want_u = {1, 1, 2, 2, 3, 3, 4};
    ASSERT_EQ(x.size(), 7u);
    ASSERT_EQ(u, want_u);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(x[i], want_x[i], 1e-15) << i;
    EXPECT_EQ(t.grid->dimensionality, 1);
    // The raw data stay as they were.
    EXPECT_EQ(get(t.values1), (Values{1, 2, 3, 4}));
}

TEST(TableBlock, RampsUseTheNearerNeighbour) {
    Table t;
    make_line(t, {0, 1, 1.4, 3}, {5, 6, 7, 8});
    t.block_with(0.5); // half-width factor 0.25
    // The nearer neighbour sets the ramp's width. Points 1 and 1.4 are 0.4 apart, so their ramps
    // reach 0.25 * 0.4 = 0.1 to each side. Point 3 has just the left neighbour, 1.6 away, which
    // gives 0.4 and places the last node at 3.4, beyond the data.
    Values want_x = {0, 0.9, 1.1, 1.3, 1.5, 2.6, 3.4};
    Values x = get(t.grid->x_axis);
    ASSERT_EQ(x.size(), want_x.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], want_x[i], 1e-14) << i;
    EXPECT_EQ(get(t.grid->values1), (Values{5, 5, 6, 6, 7, 7, 8}));
}

// With zero weight no sweep is made, so the values must come out bit for bit equal; that is why
// the comparisons have no tolerance.
TEST(TableSmooth, ZeroWeightLeavesTheData) {
    Table line;
    make_line(line, {0, 1, 3, 4}, {2, -1, 5, 3});
    EXPECT_EQ(line.smooth_with(0, 0), 0);
    EXPECT_EQ(get(line.grid->values1), get(line.values1));
    EXPECT_EQ(get(line.grid->x_axis), get(line.coordinate(1)));

    Table grid;
    make_grid(grid, {0, 1, 2}, {0, 2, 3}, {{1, 2, 3}, {4, 9, 6}, {7, 8, 0}});
    grid.smooth_with(0, 0);
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(get(grid.grid->values2[j]), get(grid.values2[j])) << j;
    EXPECT_EQ(get(grid.grid->y_axis), get(grid.coordinate(2)));
}

// Smoothing moves interior points, and two points have none, so even a weight of 5 changes
// nothing.
TEST(TableSmooth, TwoPointsHaveNothingToSmooth) {
    Table t;
    make_line(t, {0, 1}, {3, 7});
    t.smooth_with(5, 0);
    EXPECT_EQ(get(t.grid->values1), (Values{3, 7}));
}

TEST(TableSmooth, LineReachesTheSmoothedSolution) {
    // The first four number lines are the coordinates, the raw values, the weight and the expected
    // result.
    auto f = fixture("smooth_expected.txt");
    Table t;
    make_line(t, f[0], f[1]);
    int sweeps = t.smooth_with(f[2][0], 0);
    // More than one sweep shows that real work was done; fewer than the bound shows that the
    // tolerance ended it, and not the limit.
    EXPECT_GT(sweeps, 1);
    EXPECT_LT(sweeps, Table::max_sweeps);
    Values v = get(t.grid->values1);
    ASSERT_EQ(v.size(), f[3].size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], f[3][i], 1e-5) << i;
    // Three points, unit spacing: v2 = (w (u1 + u3) + u2) / (2 w + 1).
    Table three;
    // With w = 1 and values 0, 1, 0 the formula gives (1 * (0 + 0) + 1) / (2 + 1) = 1/3.
    make_line(three, {0, 1, 2}, {0, 1, 0});
    three.smooth_with(1, 0);
    EXPECT_NEAR(three.grid->values1[2], 1.0 / 3, 1e-6);
}

TEST(TableSmooth, GridReachesTheSmoothedSolution) {
    auto f = fixture("smooth_expected.txt");
    const int first = 4; // the grid's lines
    Table t;
    std::vector<Values> rows(f.begin() + first + 3, f.begin() + first + 7);
    make_grid(t, f[first], f[first + 1], rows);
    t.smooth_with(f[first + 2][0], f[first + 2][1]);
    for (int j = 1; j <= 4; ++j) {
        Values v = get(t.grid->values2[j]);
        const Values& want = f[first + 6 + j];
        ASSERT_EQ(v.size(), want.size());
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i], want[i], 1e-5) << j << "," << i + 1;
    }
}

TEST(TableSmooth, SweepsEndAtTheToleranceOrTheBound) {
    // Data on a line are their own smoothed form: the first sweep changes nothing.
    Table line;
    // The values are 2x + 1 at uneven spacing. One sweep is still counted, since it takes a sweep
    // to find out that nothing changes.
    make_line(line, {0, 1, 3, 4, 7}, {1, 3, 7, 9, 15});
    EXPECT_EQ(line.smooth_with(2, 0), 1);
    // A heavy weight over many points converges slower than the sweep bound allows.
    Table slow;
    Values x, u;
    // Values alternating between -1 and 1 are as far from smooth as they can be. Running into the
    // bound is no error: the call returns the bound as its sweep count.
    for (int i = 0; i < 400; ++i) {
        x.push_back(i);
        u.push_back(i % 2 ? 1 : -1);
    }
    make_line(slow, x, u);
    EXPECT_EQ(slow.smooth_with(1000, 0), Table::max_sweeps);
}

class TableTrapped : public TrappedTest {};

TEST_F(TableTrapped, AllZeroDataSmoothWithoutDividing) {
    Table line;
    make_line(line, {0, 1, 2, 3}, {0, 0, 0, 0});
    // With all values zero there is no magnitude to relate a change to, and the result must still
    // be exactly zero, for a line and for a grid.
    line.smooth_with(2, 0);
    EXPECT_EQ(get(line.grid->values1), (Values{0, 0, 0, 0}));
    Table grid;
    make_grid(grid, {0, 1, 2}, {0, 1, 2}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    grid.smooth_with(1, 1);
    EXPECT_EQ(get(grid.grid->values2[2]), (Values{0, 0, 0}));
}

TEST_F(TableTrapped, RepeatedCoordinatesSmoothWithoutDividing) {
    Table t;
    // The third point has zero distance to both neighbours, and the second and fourth have it to
    // one side. None of these may produce an infinity or NaN, and the third keeps its value of 5
    // exactly.
    make_line(t, {0, 1, 1, 1, 2}, {0, 1, 5, 2, 0});
    t.smooth_with(1, 0);
    Values v = get(t.grid->values1);
    EXPECT_EQ(v[2], 5); // the middle of three equal coordinates stays
    for (double x : v)
        EXPECT_TRUE(std::isfinite(x));
}

TEST(TableModifier, RefusedCombinations) {
    struct Case {
        const char* what;
        int dimension;
        int kind;
        uint8_t spline;
        const char* message;
    } cases[] = {
        {"SMOOTH of a spline table", 1, Table::mod_smooth, 1,
         "Spline Table smoothing is not implemented."},
        {"SMOOTH in three coordinates", 3, Table::mod_smooth, 0,
         "3D Table smoothing is not implemented."},
        {"BLOCK in two coordinates", 2, Table::mod_block, 0, "Only 1D Tables can be BLOCKed"},
        {"SPLINE in three coordinates", 3, Table::mod_spline, 0,
         "3D Spline Tables are not supported"},
        {"unknown kind", 1, 3, 0, "Illegal table modifier"},
    };
    // The tables hold no data, just a dimension and the spline flag, so each refusal has to come
    // before any values are read.
    for (const Case& c : cases) {
        Table t;
        t.dimension = c.dimension;
        t.spline = c.spline;
        std::string m = script_error([&] {
            // Smoothing and blocking are called directly with numbers; the others go through
            // apply_modifier, which is also where an unknown kind such as 3 is turned down.
            if (c.kind == Table::mod_smooth)
                t.smooth_with(1, 1);
            else if (c.kind == Table::mod_block)
                t.block_with(0.1);
            else
                t.apply_modifier(c.kind, nullptr, nullptr, nullptr);
        });
        EXPECT_EQ(m, c.message) << c.what;
    }
}

TEST(TableModifier, ErrorsAreRaisedAtTheirPosition) {
    TextFile script;
    script.name.set("heat.pde");
    Tree weight(0.5, TextLoc(&script, 3, 40, 5, 40));
    struct Case {
        int kind;
        const Tree* first;
        int line; // of the position raised at, 0 for none
    } cases[] = {
        {Table::mod_block, nullptr, 12}, // BLOCK of two coordinates: the table's position
        {3, &weight, 40},                // unknown kind: its argument's position
        {3, nullptr, 12},                // unknown kind without argument: the table's
        {Table::mod_spline, nullptr, 0}, // three-coordinate spline: no position
    };
    for (const Case& c : cases) {
        Table t;
        // Two coordinates are enough to make BLOCK fail, while SPLINE accepts two and needs three
        // to be refused.
        t.dimension = c.kind == Table::mod_spline ? 3 : 2;
        t.position = TextLoc(&script, 7, 12, 20, 12);
        try {
            t.apply_modifier(c.kind, c.first, nullptr, nullptr);
            ADD_FAILURE() << c.kind;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_parse);
            // The spline case expects no position at all, although the table has one.
            if (c.line == 0) {
                EXPECT_EQ(e.position, nullptr);
            } else {
                ASSERT_NE(e.position, nullptr);
                EXPECT_EQ(e.position->file, "heat.pde");
                EXPECT_EQ(e.position->start_line, c.line);
            }
        }
    }
}

TEST(TableModifier, ArgumentsAreNumberTrees) {
    Table t;
    make_line(t, {0, 1, 2, 3}, {1, 2, 3, 4});
    // These are the two tree forms accepted as arguments, a literal and the zero node, and one
    // that is not a number.
    Tree fraction(0.5), zero(op::realzero), call(op::param);
    t.apply_modifier(Table::mod_block, &fraction, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(t.grid->x_axis[2], 0.75); // 1 - 0.5 / 2 * 1
    // The grid of the BLOCK before is discarded: a modifier works from the raw values each time,
    // so the result has four values again.
    t.apply_modifier(Table::mod_smooth, &zero, nullptr, nullptr);
    EXPECT_EQ(get(t.grid->values1), get(t.values1));
    // Anything else needs the evaluator: an internal error that says so.
    try {
        t.apply_modifier(Table::mod_block, &call, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const RTException& e) {
        // The category here is stop_exec, where mistakes in a script give stop_parse.
        EXPECT_EQ(e.category, stop_exec);
        EXPECT_NE(std::string(e.message).find("expression evaluator"), std::string::npos);
    }
}

TEST(TableModifier, NoneCopiesTheRawData) {
    Table t;
    make_grid(t, {0, 1}, {0, 1, 2}, {{1, 2}, {3, 4}, {5, 6}});
    t.apply_modifier(Table::mod_none, nullptr, nullptr, nullptr);
    ASSERT_TRUE(t.grid);
    EXPECT_EQ(t.grid->dimensionality, 2);
    // At x = 0.5 the rows for y = 1 and y = 2 give 3.5 and 5.5, and halfway between them lies 4.5.
    EXPECT_DOUBLE_EQ(t.grid->evaluate(0.5, 1.5, 0), 4.5); // bilinear between 3, 4, 5, 6
}

TEST(TableSpline, LineAgreesWithANaturalCubicSpline) {
    TableList list;
    TableReader reader(list.add("spline1d.tbl").number);
    // A minimal scope for the reader: whatever name the file uses for its coordinate is taken as
    // coordinate 1, and nothing counts as time.
    struct Names : TableNameScope {
        bool has_names() const override { return true; }
        Symbol find(const char*) const override { return {coordinate, 1}; }
        bool is_time(int) const override { return false; }
        bool is_time_name(const char*) const override { return false; }
        void declare_time() override {}
    } names;
    // The reader is given pointers, so names and list have to live until the file has been read.
    reader.names = &names;
    reader.tables = &list;
    ASSERT_TRUE(
        reader.token.open((std::string(MORVANE_TEST_DATA) + "/tables/spline1d.tbl").c_str()));
    read_table_file(reader);
    Table& t = list[1];
    t.apply_modifier(Table::mod_spline, nullptr, nullptr, nullptr);
    ASSERT_TRUE(t.spline && t.line_spline);
    DVector r;
    for (const Values& p : fixture("spline1d_expected.txt")) {
        // An expected line holds x followed by the results for order 0, 1 and 2. The tolerance
        // grows with the expected value and stays at least 1e-12 near zero.
        for (int order = 0; order <= 2; ++order) {
            t.line_spline->evaluate(r, p[0], order);
            EXPECT_NEAR(r[1], p[1 + order], 1e-12 * (1 + std::fabs(p[1 + order])))
                << "x = " << p[0] << " order " << order;
        }
    }
}

TEST(TableSpline, SurfacePassesThroughTheData) {
    Table t;
    make_grid(t, {0, 1, 2.5, 3}, {0, 0.5, 2}, {{1, 4, 2, 3}, {5, 2, 6, 1}, {2, 7, 3, 4}});
    t.apply_modifier(Table::mod_spline, nullptr, nullptr, nullptr);
    ASSERT_TRUE(t.surface_spline);
    DVector r;
    NurbTable2& s = *t.surface_spline;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 4; ++i) {
            // Evaluated at the data points themselves, the surface must return the data. In
            // values2 the index of the second coordinate comes first.
            s.evaluate(r, t.coordinate(1)[i], t.coordinate(2)[j], s.coefficients);
            EXPECT_NEAR(r[1], t.values2[j][i], 1e-10) << j << "," << i;
        }
}

TEST(TableSpline, RepeatedCoordinateIsAScriptError) {
    Table t;
    // The two equal coordinates leave an interval of zero length, which the spline cannot be built
    // over.
    make_line(t, {0, 1, 1, 2}, {0, 1, 2, 3});
    EXPECT_EQ(script_error([&] { t.build_spline(); }),
              "SPLINE Table coordinates must be strictly increasing.");
}

// A fit left without a pivot by its coordinates is the table's script error, not
// an internal one, and leaves no spline behind.
TEST(TableSpline, AFitWithoutAPivotIsAScriptError) {
    Table t;
    t.name.set("tiny");
    // The coordinates do increase, so the check for order lets them through. Their distance is so
    // small that its cube is zero in double precision.
    make_line(t, {0, 1.7e-153}, {4, 2});
    const std::string m = script_error([&] { t.build_spline(); });
    // Searching backward from position 0 matches only at the start, so this compares the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(m.rfind("SPLINE Table tiny cannot be fitted to its data: ", 0), 0u) << m;
    EXPECT_FALSE(t.line_spline);
}

TEST(TableList, NumbersAndAddressesSurviveGrowth) {
    TableList list;
    // The addresses are noted while the list grows and compared afterwards. Code that holds a
    // Table reference across add(), as the next test does, depends on them staying the same.
    std::vector<Table*> seen;
    for (int n = 1; n <= 40; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", n);
        Table& t = list.add(name);
        EXPECT_EQ(t.number, n);
        seen.push_back(&t);
    }
    EXPECT_EQ(list.count(), 40);
    for (int n = 1; n <= 40; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", n);
        EXPECT_EQ(&list[n], seen[n - 1]);
        // The buffer each name was written to is long gone, so this also shows that the list keeps
        // its own copy.
        EXPECT_EQ(list[n].name.compare(name), 0);
    }
    // The numbers just outside 1 to 40 must raise an error and not return some table.
    for (int bad : {0, 41}) {
        try {
            list[bad];
            ADD_FAILURE() << bad;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_exec);
        }
    }
    list.destruct();
    EXPECT_EQ(list.count(), 0);
}

TEST(TableList, NewStageReappliesOnlyStagedTables) {
    TableList list;
    Table& staged = list.add("staged");
    Table& fixed = list.add("fixed");
    for (Table* t : {&staged, &fixed}) {
        make_line(*t, {0, 1, 2}, {1, 2, 3});
        t->apply_modifier(Table::mod_block, nullptr, nullptr, nullptr);
    }
    staged.staged = 1;
    // The raw values change after the grids were made, so a grid shows the 9 only if it was built
    // again.
    for (Table* t : {&staged, &fixed})
        t->values1[3] = 9;
    list.apply_modifiers(nullptr);
    // Three points make five nodes in a blocked grid, and the fifth carries the third value: 9
    // where the modifier was applied again, 3 where it was not.
    EXPECT_EQ(staged.grid->values1[5], 9);
    EXPECT_EQ(fixed.grid->values1[5], 3);

    // A staged SMOOTH weight is taken anew, and the smoothing redone from the raw data.
    Table& smoothed = list.add("smoothed");
    make_line(smoothed, {0, 1, 2}, {0, 1, 0});
    Tree weight(0.0);
    smoothed.apply_modifier(Table::mod_smooth, &weight, nullptr, nullptr);
    smoothed.staged = 1;
    EXPECT_EQ(smoothed.grid->values1[2], 1);
    // The table refers to the weight's tree and not to the number it once held, so the new value
    // takes effect at the next apply_modifiers.
    weight.set_value(1);
    list.apply_modifiers(nullptr);
    EXPECT_NEAR(smoothed.grid->values1[2], 1.0 / 3, 1e-6);
    // Back at zero weight the middle value is exactly 1 again. Had the smoothing continued from
    // the previous grid, it would have stayed near 1/3.
    weight.set_value(0);
    list.apply_modifiers(nullptr);
    EXPECT_EQ(smoothed.grid->values1[2], 1);
}
