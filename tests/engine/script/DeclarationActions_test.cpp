/*
 * Parses small VARIABLES and DEFINITIONS sections and inspects what they leave behind: the
 * variable table, the parameter records, the symbols and the trees. A declaration normally shows
 * up twice, as a symbol with a kind and a number and as the table entry which that number selects,
 * so the tests compare both. Numbers follow the order of declaration and start at 1, which is why
 * the record numbers depend on the order of the script lines. Error cases check the message
 * together with line and column.
 */
#include <gtest/gtest.h>

#include <string>

#include "symbolic/CoordinateMetric.h"
#include "vocabulary/Parameter.h"
#include "support/ExprContexts.h"
#include "support/ScriptHarness.h"

using script_harness::Harness;
using script_harness::Outcome;

namespace {

// Gives null when the name is not in scope. Names are looked up in capitals although the scripts
// write them in small letters. The cast is unchecked, so it is meant for names that stand for an
// IDRecord.
const IDRecord* symbol(Harness& h, const char* name) {
    return static_cast<const IDRecord*>(h.d.scopes.find(name, (int)std::strlen(name)));
}

TEST(DeclarationActions, VariablesAndQualifiers) {
    Harness h;
    Outcome o = h.parse({"VARIABLES", "u v(0.01) w(THRESHOLD=0.5, QUADRATIC)",
                         "p(CUBIC, ERRWEIGHT=2, ORDER=3.7)", "GLOBAL VARIABLES g", "END"});
    ASSERT_EQ(o.error, "");
    VariableTable& vars = h.pd.variables;
    ASSERT_EQ(vars.count(), 5);
    // The table holds ordinary and global variables together, here 4 + 1 = 5, with the global one
    // last; the two counters keep them apart.
    EXPECT_EQ(h.pd.variable_count, 4);
    EXPECT_EQ(h.pd.global_count, 1);
    const char* names[] = {"U", "V", "W", "P", "G"};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_STREQ(vars.name(i), names[i - 1]);
        const IDRecord* r = symbol(h, names[i - 1]);
        ASSERT_NE(r, nullptr) << names[i - 1];
        EXPECT_EQ(r->number, i);
        EXPECT_EQ(r->kind, i == 5 ? sym::global : sym::variable);
    }
    EXPECT_TRUE(vars.is_global(5));
    EXPECT_FALSE(vars[1].threshold_given);
    EXPECT_TRUE(vars[2].threshold_given);
    // A bare number in the qualifier list sets the same field as THRESHOLD=, as the next variable
    // shows.
    EXPECT_EQ(vars[2].threshold, 0.01);
    EXPECT_EQ(vars[3].threshold, 0.5);
    EXPECT_EQ(vars[3].interpolation, 2);
    EXPECT_EQ(vars[4].interpolation, 3);
    EXPECT_EQ(vars[4].error_weight, 2);
    // The order is cut to a whole number: 3.7 becomes 3, not 4.
    EXPECT_EQ(vars[4].order, 3);
}

TEST(DeclarationActions, ArraysOfVariables) {
    Harness h;
    Outcome o =
        h.parse({"VARIABLES", "a u(0.1) = ARRAY[2.7] b", "DEFINITIONS k = u[2] + u", "END"});
    ASSERT_EQ(o.error, "");
    VariableTable& vars = h.pd.variables;
    // The size 2.7 is cut to 2, so u takes the numbers 2 and 3 and b moves on to 4. The array's
    // own name gets a symbol but no place in this table.
    ASSERT_EQ(vars.count(), 4);
    const char* names[] = {"A", "U_1", "U_2", "B"};
    for (int i = 1; i <= 4; ++i)
        EXPECT_STREQ(vars.name(i), names[i - 1]);
    const IDRecord* u = symbol(h, "U");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->kind, sym::variable_array);
    // The two fields hold the number of the first element and the count of elements, which happen
    // to be 2 both times here.
    EXPECT_EQ(u->number, 2);
    EXPECT_EQ(u->second, 2);
    EXPECT_EQ(symbol(h, "U_2")->number, 3);
    EXPECT_EQ(symbol(h, "U_2")->kind, sym::variable);
    EXPECT_TRUE(vars[3].threshold_given); // copied along the elements
    EXPECT_EQ(vars[3].threshold, 0.1);
    ASSERT_FALSE(o.trees.empty());
    // An element picked by index and the bare array name give different nodes, varrayix and
    // varrayref, both carrying the array's number 2.
    EXPECT_EQ(o.trees.back(), "addop(varrayix:U#2(2),varrayref:U#2)");

    // The element names are global names.
    Harness twice;
    // The array has already created U_1, so the later u_1 collides with it; column 14 is where
    // that second name begins.
    o = twice.parse({"VARIABLES", "u = ARRAY[2] u_1", "END"});
    EXPECT_EQ(o.error, "Name has already been defined");
    EXPECT_EQ(o.column, 14);
}

TEST(DeclarationActions, ComplexAndMovingVariables) {
    Harness h;
    Outcome o = h.parse({"VARIABLES", "c = COMPLEX(cr, ci) d", "DEFINITIONS k = c", "END"});
    ASSERT_EQ(o.error, "");
    VariableTable& vars = h.pd.variables;
    // A complex variable adds its two real parts to the table and nothing for itself, so with d
    // there are 3 entries. Using c later builds a complexval from those parts.
    ASSERT_EQ(vars.count(), 3);
    EXPECT_STREQ(vars.name(1), "CR");
    EXPECT_STREQ(vars.name(2), "CI");
    EXPECT_STREQ(vars.name(3), "D");
    EXPECT_EQ(symbol(h, "C")->kind, sym::complex_variable);
    EXPECT_EQ(o.trees.back(), "complexval(varble:CR#1,varble:CI#2)");

    // MOVE fixes the coordinate system (none given: CARTESIAN2), so that y is known.
    Harness m;
    o = m.parse({"VARIABLES", "u xm = MOVE(y)", "END"});
    ASSERT_EQ(o.error, "");
    ASSERT_NE(m.pd.metric.get(), nullptr);
    EXPECT_TRUE(m.pd.metric->installed);
    // The two 2s mean different things: xm is variable 2 and moves coordinate 2, y. The variable's
    // entry gives the coordinate, and movevar gives the variable for a coordinate.
    EXPECT_EQ(m.pd.variables[2].moves, 2);
    EXPECT_EQ(m.pd.movevar[2], 2);
    EXPECT_EQ(m.pd.MOVING, 1);
    o = m.parse({"VARIABLES", "ym = MOVE(u)", "END"});
    EXPECT_EQ(o.error, "Coordinate Name Required");
}

TEST(DeclarationActions, VariableErrors) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        int line, column;
    } cases[] = {
        {{"VARIABLES u u", "END"}, "Name has already been defined", 1, 13},
        {{"VARIABLES u(FAST)", "END"}, "Illegal Qualifier", 1, 13},
        {{"VARIABLES u(SPEED=2)", "END"}, "Illegal Qualifier", 1, 13},
        {{"VARIABLES u = ARRAY[0]", "END"}, "Illegal ARRAY size 0", 1, 21},
        {{"VARIABLES", "u", "INITIAL VALUES k[1] = 0", "END"},
         "The name of a VARIABLE is required",
         3,
         16},
    };
    for (const Case& c : cases) {
        Harness h;
        // Makes k a known name that is not a variable, so the INITIAL VALUES case fails on its
        // kind and not on an unknown name.
        h.declare("K", sym::parameter, 1);
        Outcome o = h.parse(c.lines);
        script_harness::expect_error(o, c.message, c.line, c.column, c.lines[0]);
    }
}

TEST(DeclarationActions, ArraysAndMatrices) {
    Harness h;
    Outcome o = h.parse({"DEFINITIONS", "a = ARRAY(1, 2 BY 2 TO 7)", "b = ARRAY[2]", "b[2] = 5",
                         "c = CONST ARRAY(1, 2)", "m = MATRIX[2, 3]", "m[2, 3] = a[1]",
                         "n = SIZEOF(a) + SIZEOF(m) + m[1, 2]", "END"});
    ASSERT_EQ(o.error, "");
    Parameter& p = h.formulas.params;
    // The four records are a, b, c and m, in that order; the plain definition n is seen only
    // through its tree.
    ASSERT_EQ(p.count(), 4);
    const ParamRecord& a = p.record(1);
    ASSERT_EQ(a.elements.length(), 5);
    const double values[] = {1, 2, 4, 6, 7}; // the last step is shorter
    for (int i = 1; i <= 5; ++i) {
        ASSERT_NE(a.elements[i], nullptr);
        EXPECT_EQ(a.elements[i]->value(), values[i - 1]) << i;
    }
    EXPECT_TRUE(a.values_given);
    EXPECT_EQ(a.def->op, op::undef);
    // The symbol and the record point at the same undef node, so the name itself carries no value
    // and the elements are kept in the record.
    EXPECT_EQ(symbol(h, "A")->tree, a.def);
    EXPECT_EQ(symbol(h, "A")->kind, sym::array);
    const ParamRecord& b = p.record(2);
    ASSERT_EQ(b.elements.length(), 2);
    // An element that was never assigned stays null, so it must be tested before use; here only
    // b[2] was given.
    EXPECT_EQ(b.elements[1], nullptr);
    EXPECT_EQ(b.elements[2]->value(), 5);
    EXPECT_TRUE(p.record(3).constant_elements);
    const ParamRecord& m = p.record(4);
    EXPECT_EQ(symbol(h, "M")->kind, sym::matrix);
    ASSERT_EQ(m.rows.length(), 2);
    EXPECT_EQ(m.rows.row(1).length(), 3);
    // The element keeps a reference to a[1] and is not replaced by its present value 1.
    EXPECT_EQ(script_harness::show(m.rows.row(2)[3]), "arrayix:A#1(1)");
    // SIZEOF turns into a number while parsing: 5 for the elements of a, and 2 for m, which is its
    // row count and not its 6 elements.
    EXPECT_EQ(o.trees.back(), "addop(addop(5,2),matrixix:M#4(1,2))") << o.trees.back();
}

TEST(DeclarationActions, MatricesByValues) {
    Harness h;
    h.d.builtins.install_coordinate("X", 1);
    Outcome o = h.parse({"DEFINITIONS", "m = MATRIX((1, x), (3, 4), (5, 6))",
                         "n = MATRIX[2, 2]((1, 2), (3, 4))", "c = CONST MATRIX((1, 2))", "END"});
    ASSERT_EQ(o.error, "");
    Parameter& p = h.formulas.params;
    const ParamRecord& m = p.record(1);
    ASSERT_EQ(m.rows.length(), 3); // without a size any number of rows
    EXPECT_EQ(script_harness::show(m.rows.row(1)[2]), "coordop:X#1");
    EXPECT_EQ(m.rows.row(3)[1]->value(), 5);
    EXPECT_TRUE(m.values_given);
    ASSERT_EQ(p.record(2).rows.length(), 2);
    EXPECT_EQ(p.record(2).rows.row(2)[2]->value(), 4);
    EXPECT_EQ(p.record(3).rows.row(1)[2]->op, op::realval);

    struct Case {
        const char* text;
        const char* message;
        // The message gives the expected length first and the one found second. A wrong number of
        // rows is reported at the opening parenthesis of the first row (column 18), a wrong row at
        // its first value: 21 for the 3 in the second case. Without a declared size the first row
        // sets the length.
        int column;
    } cases[] = {
        {"m = MATRIX[2, 2]((1, 2), (3, 4), (5, 6))", "Incompatible Column Length (2 : 3)", 18},
        {"m = MATRIX((1, 2), (3))", "Incompatible Row Length (2 : 1)", 21},
        {"m = MATRIX[2, 2]((1, 2, 3), (4, 5))", "Incompatible Row Length (2 : 3)", 19},
    };
    for (const Case& c : cases) {
        Harness e;
        Outcome r = e.parse({"DEFINITIONS", c.text, "END"});
        script_harness::expect_error(r, c.message, 2, c.column, c.text);
    }
    // Elements of a CONST matrix must be constants.
    Harness k;
    k.d.builtins.install_coordinate("X", 1);
    // x is a known coordinate here, so the failure comes from its not being constant.
    EXPECT_NE(k.parse({"DEFINITIONS", "c = CONST MATRIX((1, x))", "END"}).error, "");
}

TEST(DeclarationActions, Tabulations) {
    ctxs::TestProblem classes;
    Harness h;
    h.formulas.modifier_context.classes = &classes;
    h.declare("U", sym::variable, 1);
    Outcome o =
        h.parse({"DEFINITIONS", "a = ARRAY FOR x(0 BY 1 TO 2) : x^2",
                 "b = ARRAY VERSUS x(1, 2) : x*u", "r = ARRAY(1, 2)", "c = ARRAY FOR r : r + 1",
                 "d = ARRAY FOR t(r) : 2*t", "m = MATRIX VERSUS x(1, 2) VERSUS y(10, 20, 30) : x*y",
                 "n = CONST MATRIX FOR x(1) FOR y(2) : x - y", "END"});
    ASSERT_EQ(o.error, "");
    Parameter& p = h.formulas.params;
    // Joins the elements of one record into a single string, so that a whole tabulation can be
    // compared at once.
    auto values = [&](int n) {
        std::string s;
        const TreeVector& e = p.record(n).elements;
        for (int i = 1; i <= e.length(); ++i) {
            if (i > 1) s += ",";
            s += script_harness::show(e[i]);
        }
        return s;
    };
    EXPECT_EQ(values(1), "0,1,4");
    // The record counts as constant although CONST was not written, because its values came out as
    // plain numbers. The next one contains u and does not.
    EXPECT_TRUE(p.record(1).constant_elements);
    EXPECT_EQ(values(2), "varble:U#1,mulop(2,varble:U#1)");
    EXPECT_FALSE(p.record(2).constant_elements);
    // Naming an existing array after FOR steps through its values under that same name: r is 1 and
    // 2, so r + 1 gives 2 and 3. The form t(r) takes the same values under a new name.
    EXPECT_EQ(values(4), "2,3");
    EXPECT_EQ(values(5), "2,4");
    const ParamRecord& m = p.record(6);
    // The first range gives the rows and the second the columns: row 2, column 3 is 2 * 30 = 60,
    // and row 1, column 2 is 1 * 20 = 20.
    ASSERT_EQ(m.rows.length(), 2);
    ASSERT_EQ(m.rows.row(2).length(), 3);
    EXPECT_EQ(m.rows.row(2)[3]->value(), 60);
    EXPECT_EQ(m.rows.row(1)[2]->value(), 20);
    EXPECT_EQ(p.record(7).rows.row(1)[1]->value(), -1);
    // The range names are gone after the tabulation.
    EXPECT_EQ(symbol(h, "X"), nullptr);

    Harness dup;
    o = dup.parse({"DEFINITIONS", "m = MATRIX FOR x(1) FOR x(2) : x", "END"});
    EXPECT_EQ(o.error, "Duplicate Table Coordinate Name");
    // The error is placed at the second x, the repeated name.
    EXPECT_EQ(o.column, 25);
}

// Indices start at 1 and end at the size after cutting, so a[3] is refused for ARRAY[2.9], which
// has 2 elements. The size limit of a matrix applies to the product as well: 1e5 by 1e5 would be
// 1e10 elements.
TEST(DeclarationActions, ArrayAndMatrixErrors) {
    struct Case {
        const char* text;
        const char* message;
        int column;
    } cases[] = {
        {"a = ARRAY[3](1, 2)", "Incompatible ARRAY Length (3 : 2)", 14},
        {"a = ARRAY[2.9] a[3] = 1", "Invalid ARRAY Index", 18},
        {"a = ARRAY[2] a[0] = 1", "Invalid ARRAY Index", 16},
        {"m = MATRIX[2, 2] m[3, 1] = 0", "Invalid MATRIX Index", 20},
        {"a = ARRAY(1) k = a[1, 1]", "Name is not a MATRIX", 19},
        {"m = MATRIX[1, 1] k = m[1]", "Name is not an ARRAY", 23},
        {"k = SIZEOF(u)", "Illegal Argument", 12},
        {"a = ARRAY(1 BY 1 TO 0)", "Empty List", 21},
        {"a = ARRAY(1 BY 0 TO 3)", "The BY step is ZERO", 16},
        {"u = ARRAY(1)", "Name has already been defined", 1},
        {"a = ARRAY[1e12]", "Illegal ARRAY size 1e+12", 11},
        {"m = MATRIX[1e5, 1e5]", "Illegal MATRIX size 100000 by 100000", 12},
    };
    for (const Case& c : cases) {
        Harness h;
        // Declared afresh for each case; it supplies the name that SIZEOF refuses and that u =
        // ARRAY(1) collides with.
        h.declare("U", sym::variable, 1);
        Outcome o = h.parse({"DEFINITIONS", c.text, "END"});
        script_harness::expect_error(o, c.message, 2, c.column, c.text);
    }
}

} // namespace

// A reader run on its own (no problem records) refuses what needs them with a script
// error at the statement, never an internal one.
TEST(DeclarationActions, ReaderWithoutProblem) {
    const char* scripts[] = {"VARIABLES u",
                             "DEFINITIONS a = ARRAY(1)",
                             "DEFINITIONS m = MATRIX[1, 1]",
                             "DEFINITIONS a = INTEGRAL(1)",
                             "DEFINITIONS a = VAL(1, 0, 0)",
                             "DEFINITIONS a = MAGNITUDE(1)"};
    for (const char* s : scripts) {
        // Only the bare parse problem is set up, without the records that Harness supplies. It is
        // declared before d, which keeps its address.
        ParseProblem problem;
        PDEParserData d(&problem);
        script_harness::RecordingParser parser(&d);
        ParseOutcome o = parse_lines(d, parser, {s, "END"}, "t.pde");
        EXPECT_EQ(o.category, stop_parse) << s;
        EXPECT_EQ(o.line, 1) << s;
    }
}
