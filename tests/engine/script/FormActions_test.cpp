/*
 * Feeds short script expressions through the harness and compares the operator trees, records,
 * strings and error positions they give with expected text. declare_names gives a harness the
 * names the cases refer to; the harness then parses one expression as a definition or a list of
 * lines as a whole script. A result is checked as printed tree text, through a callback that sees
 * the tree itself, or from the records left in the harness. The cases of a table run on harnesses
 * of their own, so names and record numbers start afresh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/ScriptHarness.h"

using script_harness::Harness;
using script_harness::Outcome;

namespace {

// The names the cases use; a whole script (with_coordinates false) fixes the
// coordinates itself at DEFINITIONS.
void declare_names(Harness& h, bool with_coordinates = true) {
    h.declare("U", sym::variable, 1);
    h.declare("K", sym::parameter, 2);
    IDRecord* f = h.declare("F", sym::user_function, 3);
    // The argument count is checked against this value: f(1, x) passes, while f(1) and f(1, 2, 3)
    // end in "Wrong number of arguments".
    f->tag1 = 2; // two arguments
    if (!with_coordinates) return;
    h.d.builtins.install_coordinate("X", 1);
    h.d.builtins.install_coordinate("Y", 2);
}

// Prints with %g, six significant digits, to match how the tree text shows a constant; pi/180
// becomes 0.0174533.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

TEST(FormActions, TreeShapes) {
    const double pi = 4 * std::atan(1.0);
    struct Case {
        const char* text;
        std::string tree;
    } cases[] = {
        {"2 * x", "mulop(2,coordop:X#1)"},
        {"x *+ y", "muladdop(coordop:X#1,coordop:Y#2)"},
        {"x ** y", "mulmulop(coordop:X#1,coordop:Y#2)"},
        {"VECTOR(x)", "vector(coordop:X#1,realzero,realzero)"},
        {"VECTOR(x, y)", "vector(coordop:X#1,coordop:Y#2,realzero)"},
        {"TENSOR((1, 2), (3, 4))",
         "tensor(vector(1,2,realzero),vector(3,4,realzero),vector(0,0,0))"},
        {"TENSOR(VECTOR(1), VECTOR(2), VECTOR(3))",
         "tensor(vector(1,realzero,realzero),vector(2,realzero,realzero),vector(3,realzero,"
         "realzero))"},
        {"UNORMAL", "vector(unormx,unormy,unormz)"},
        {"u%0 + u%3", "addop(varpower:U#1,varpower:U#1)"},
        {"DELTAT + DELTAT#3 + MODE + STAGE", "addop(addop(addop(deltat,deltat#3),mode),stageval)"},
        {"VOLJAC + CELL_SIZE + SCALE_SIZE", "addop(addop(voljac,cellsize),scalesize)"},
        {"TORADIANS(180)", "mulop(180," + number(pi / 180) + ")"},
        {"TORADIANS(2 RADIANS)", "2"},
        {"TODEGREES(1)", "mulop(1," + number(180 / pi) + ")"},
        {"TODEGREES(90 DEGREES)", "90"},
        {"f(1, x)", "function:F#3(argchain(1,argchain(coordop:X#1,null)))"},
        {"SUM(i, 1, 3, i*x)", "sumop:I#1(1,3,mulop(sumvar:I#1,coordop:X#1))"},
        {"EVAL(u, 1, 2)", "evalop(varble:U#1,pointval(1,2,realzero))"},
        {"VAL(u, 1, 2) + VAL(u, 1, 2) + VAL(u, 0, 2)", "addop(addop(valop#1,valop#1),valop#2)"},
        {"IF x > 0 THEN 'left' ELSE 'right'",
         "ifthen(treestring:left,treestring:right,gtrop(coordop:X#1,0))"},
    };
    for (const Case& c : cases) {
        // A new harness per case keeps numbers such as valop#1 independent of the cases before it.
        Harness h;
        declare_names(h);
        Outcome o = h.define(c.text);
        ASSERT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.tree(), c.tree) << c.text;
    }
}

TEST(FormActions, NumbersFlagsAndRecords) {
    Harness h;
    declare_names(h);
    // The -1 start values make the checks below fail if the callback is not run.
    int flags = -1, power = -1;
    Outcome o = h.define("(x DEGREES) * u%2", [&](const Tree* t) {
        flags = t->c1()->flags & (tree_degrees | tree_radians);
        power = t->c2()->second();
    });
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(flags, tree_degrees);
    EXPECT_EQ(power, 2);
    // The VAL record keeps the expression and the point.
    Harness v;
    declare_names(v);
    ASSERT_EQ(v.define("VAL(u, 0.5, 0)").error, "");
    ASSERT_EQ(v.formulas.fits.count(), 1);
    const FitRecord& r = v.formulas.fits.record(1);
    EXPECT_EQ(r.op, op::valop);
    EXPECT_EQ(script_harness::show(r.definition), "varble:U#1");
    EXPECT_EQ(script_harness::show(r.second), "pointval(0.5,0,0)");
    // The same expression at the same point refers to the same record; another point not.
    ASSERT_EQ(v.define("VAL(u, 0.5, 0) + VAL(u, 0.5, 0) + VAL(u, 0.5, 1)").error, "");
    // Three VAL terms leave two records: both terms at (0.5, 0) share one, and (0.5, 1) takes the
    // second.
    EXPECT_EQ(v.formulas.fits.count(), 2);
    // The SUM index is free again after the SUM.
    Harness s;
    declare_names(s, false);
    // The index is known inside the parentheses of the SUM, so a parses, and the error comes from
    // b on the next line.
    o = s.parse({"DEFINITIONS", "a = SUM(i, 1, 2, i)", "b = i", "END"});
    EXPECT_EQ(o.error, "Undefined Name: I\n");
    ASSERT_EQ(s.pd.sum_names.length, 1);
    EXPECT_STREQ(s.pd.sum_names[1].c_str(), "I");
}

TEST(FormActions, Errors) {
    struct Case {
        const char* text;
        const char* message;
        int column;
    } cases[] = {
        {"k%1", "The name of a VARIABLE is required", 5},
        {"u%4", "Illegal power selector", 7},
        {"DELTAT#4", "Illegal time index", 12},
        {"MODE#1", "Illegal Form", 5},
        {"f(1, 2, 3)", "Wrong number of arguments", 14},
        {"f(1)", "Wrong number of arguments", 8},
        {"SUM(u, 1, 2, u)", "Name has already been defined", 9},
        {"LOOKUP(u, 1, 2)", "LOOKUP must reference a TABLE", 12},
    };
    for (const Case& c : cases) {
        Harness h;
        declare_names(h);
        Outcome o = h.define(c.text);
        // The columns count four characters ahead of the case text: in "u%4" the 4 is the third
        // character and is reported at column 7.
        script_harness::expect_error(o, c.message, 2, c.column, c.text);
    }
}

TEST(FormActions, StringItems) {
    Harness h;
    declare_names(h);
    Outcome o = h.parse({"DEFINITIONS", "s = ('a' + 'b' + $2)", "d = (CURRENT_DIRECTORY)", "END"});
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.texts.size(), 2u);
    // $2 turns the number into text, so the three pieces join to "ab2".
    EXPECT_EQ(o.texts[0], "ab2");
    EXPECT_EQ(o.texts[1], std::filesystem::current_path().generic_string());
}

} // namespace
