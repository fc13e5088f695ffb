/*
 * Each test feeds script text through a Harness and compares the Outcome: the printed expression
 * tree, the error text with its position, or the recorded texts. Settings such as the dimension or
 * the eigenvalue flag, and the declared names, have to be in place before the text is parsed,
 * because the expected result depends on them. Looped cases build a new Harness on each pass, so
 * no name or error carries over to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptHarness.h"

using script_harness::Harness;
using script_harness::Outcome;

namespace {

// The number after each kind is the one printed after '#' in a tree, so U reads U#1 and GA reads
// GA#8. Changing one here changes the expected strings in PrimaryTrees.
void declare_names(Harness& h) {
    h.declare("U", sym::variable, 1);
    h.declare("V", sym::variable, 2);
    h.declare("G", sym::global, 3);
    h.declare("K", sym::parameter, 4);
    h.declare("W", sym::variable_array, 5, 3);
    h.declare("GA", sym::global_array, 8, 2);
    h.declare("AR", sym::array, 6);
    h.declare("M", sym::matrix, 7);
    h.d.build_coords(); // X and Y
}

TEST(ExpressionActions, PrimaryTrees) {
    // A tree is printed as an operator with its operands in parentheses. The condition of IF comes
    // last, after both branches. The time index is not printed, so u#0 and u#3 look alike here;
    // PayloadsAndFlags reads the index itself.
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"u#0 + u#3", "addop(oldvarble:U#1,oldvarble:U#1)"},
        {"JUMP(v)", "jump:V#2"},
        {"COMPLEX(1, u)", "complexval(1,varble:U#1)"},
        {"DISTANCE((1,2), (x,y))",
         "vecleng(subop(pointval(1,2,realzero),pointval(coordop:X#1,coordop:Y#2,realzero)))"},
        {"CONST(-(2))", "-2"},
        {"w", "varrayref:W#5"},
        {"ga + g + ar + m", "addop(addop(addop(garrayref:GA#8,globalvar:G#3),arrayref:AR#6),"
                            "matrixref:M#7)"},
        {"IF x > y THEN 1 ELSE 0", "ifthen(1,0,gtrop(coordop:X#1,coordop:Y#2))"},
        {"IF x >= y THEN 1 ELSE 0", "ifthen(1,0,geqop(coordop:X#1,coordop:Y#2))"},
    };
    for (const Case& c : cases) {
        Harness h;
        declare_names(h);
        Outcome o = h.define(c.text);
        ASSERT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.tree(), c.tree) << c.text;
    }
}

TEST(ExpressionActions, PayloadsAndFlags) {
    Harness h;
    declare_names(h);
    // Starting at -1 makes the checks fail if the callback never runs.
    int level = -1, count = -1, flag = -1;
    Outcome o = h.define("u#2 + w + DISTANCE((0,0),(3,4))", [&](const Tree* t) {
        // Addition groups to the left, so the root is (u#2 + w) + DISTANCE: c1() holds the inner
        // sum and c2() the distance node.
        const Tree* sum = t->c1();
        level = sum->c1()->second();
        // This matches the last argument, 3, that declare_names gives for W.
        count = sum->c2()->payload_high();
        flag = t->c2()->flags & 0x1;
    });
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(level, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(flag, 1);
}

TEST(ExpressionActions, Errors) {
    // The text starts in column 5, so in u#4 the index 4 is in column 7. For the missing ELSE the
    // position is that of the last token present, the 1 in column 19.
    struct Case {
        const char* text;
        const char* message;
        int column; // of the offending token, on line 2 ("a = " is 4 columns)
    } cases[] = {
        {"u#4", "Illegal time index", 7},
        {"k#1", "The name of a VARIABLE is required", 5},
        {"JUMP(k)", "Variable Name Required", 10},
        {"LAMBDA", "LAMBDA is reserved for eigenvalue problems", 5},
        {"IF u > 0 THEN 1", "'ELSE' Clause Required.", 19},
        {"nothing + 1", "Undefined Name: NOTHING\n", 5},
        {"DISTANCE((1), (2,3))", "Geometry is not 1D", 15},
    };
    for (const Case& c : cases) {
        Harness h;
        declare_names(h);
        Outcome o = h.define(c.text);
        script_harness::expect_error(o, c.message, 2, c.column, c.text);
    }
    // The two-coordinate point needs two or three dimensions; three coordinates go anywhere.
    struct Point {
        const char* text;
        const char* message;
    } points[] = {{"DISTANCE((1,2), (3,4))", "Geometry is only 1D"},
                  {"DISTANCE((1,2,3), (3,4,5))", ""},
                  {"DISTANCE((1), (3))", ""}};
    for (const Point& c : points) {
        Harness one;
        // This must come before define, since the point forms are checked against the dimension
        // during the parse.
        one.pd.dimension = 1;
        EXPECT_EQ(one.define(c.text).error, c.message) << c.text;
    }
}

TEST(ExpressionActions, LambdaInEigenvalueProblems) {
    Harness h;
    // Without this flag the same name stops with the "reserved for eigenvalue problems" error
    // tested above.
    h.pd.eigenvalue = 1;
    EXPECT_EQ(h.define("LAMBDA + RLAMBDA + ILAMBDA").tree(),
              "addop(addop(%Lambda,%Rlambda),%Ilambda)");
}

TEST(ExpressionActions, NumbersAsText) {
    // The number in brackets counts significant digits, not decimals: $[3]3.14159 gives 3.14. It
    // does not pad, so $[3]2 stays 2.
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"$[3]2", "2"},  {"$2.5", "2.5"}, {"$[3]3.14159", "3.14"},
        {"$(-7)", "-7"}, {"$0.1", "0.1"}, {"\"n\" + $12 + \"s\"", "n12s"},
    };
    for (const Case& c : cases) {
        Harness h;
        // A string definition keeps its text in the recorded statement.
        Outcome o = h.parse({"DEFINITIONS", std::string("s = (") + c.text + ")", "END"});
        ASSERT_EQ(o.error, "") << c.text;
        ASSERT_FALSE(o.texts.empty()) << c.text;
        EXPECT_EQ(o.texts[0], c.result) << c.text;
    }
}

TEST(ExpressionActions, CarriedNumbers) {
    // -(2) carries -2; 6/0 keeps 6 while the tree divides by zero.
    struct Case {
        const char* text;
        double number;
    } cases[] = {{"-(2)", -2}, {"6/0", 6}, {"7 - 2", 5}, {"2*3", 6}, {"8/2", 4}};
    for (const Case& c : cases) {
        Harness h;
        // Overrides reduce to look at the parser's value slots before the base class handles the
        // reduction.
        struct NumberParser : script_harness::RecordingParser {
            using RecordingParser::RecordingParser;
            std::vector<double> numbers;
            void reduce(int action, int first, int extra) override {
                // Only nonzero actions for which runs() is false are sampled. The slot range
                // includes both ends, so extra = 0 still looks at one slot, and slots without a
                // tree are skipped.
                if (!script_harness::runs(action) && action != 0)
                    for (int i = first; i <= first + extra; ++i)
                        if (store->value(i).tree) numbers.push_back(store->value(i).number);
                RecordingParser::reduce(action, first, extra);
            }
        } parser(&h.d);
        ParseOutcome o =
            parse_lines(h.d, parser, {"DEFINITIONS", std::string("a = ") + c.text, "END"}, "t.pde");
        EXPECT_FALSE(o.failed) << c.text << ": " << o.error;
        ASSERT_FALSE(parser.numbers.empty()) << c.text;
        EXPECT_EQ(parser.numbers[0], c.number) << c.text;
    }
}

TEST(ExpressionActions, AskUser) {
    Harness h;
    // No ask_number handler is set yet, so the request has to fail rather than use a value.
    EXPECT_NE(h.define("ASK USER(\"n\")").error.find("not available"), std::string::npos);
    std::string title, prompt;
    double given = -1;
    // The handler's return value replaces the whole ASK USER expression, which is why the tree is
    // just 42, while 3 only reaches it as the suggested value.
    h.problem.ask_number = [&](const char* t, const char* p, double v) {
        title = t;
        prompt = p;
        given = v;
        return 42.0;
    };
    Outcome o = h.define("ASK USER(\"Count\", 3)");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.tree(), "42");
    EXPECT_EQ(title, "Enter a numeric value");
    EXPECT_EQ(prompt, "Count");
    EXPECT_EQ(given, 3);
}

// Syntax errors name their file, line and column; brackets and built-in names.
TEST(ExpressionActions, SyntaxMessages) {
    Harness h;
    Outcome o = h.define("SIN[x]");
    EXPECT_NE(o.error.find("Version 6 and later do not allow brackets in place of parens."),
              std::string::npos)
        << o.error;
    EXPECT_EQ(o.file, "t.pde");
    EXPECT_EQ(o.line, 2);
    // The bracket is reported, not the function name: SIN fills columns 5 to 7.
    EXPECT_EQ(o.column, 8);
    Harness h2;
    o = h2.parse({"VARIABLES", "  sin", "END"});
    EXPECT_EQ(o.error, "The built-in function SIN cannot be used here.");
    EXPECT_EQ(o.line, 2);
    EXPECT_EQ(o.column, 3);
}

} // namespace
