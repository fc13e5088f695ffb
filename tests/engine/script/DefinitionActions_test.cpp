// Definitions, staged lists and materials read through the script parser into a
// problem's parameter table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"
#include "script/ScriptActions.h"
#include "support/ScriptLines.h"

namespace {

// Feeds lines of script text through a HeaderParser into one PDEParserData and keeps the outcome,
// so that a test can look at names, trees and error positions afterwards. Members are built in the
// order written: d takes the address of problem and parser the address of d, so the parser is
// destroyed first. A Script holds the state of one script; tests that compare several scripts
// build one for each.
struct Script {
    ParseProblem problem;
    Formulas formulas{nullptr};
    PDEParserData d{&problem};
    HeaderParser parser{&d};
    std::string error;
    int line = 0, column = 0;

    // The scripts of these tests have no BOUNDARIES section, so the mark that one was seen is set
    // by hand. X, Y and T are installed as coordinates 1, 2 and 6; the tests that read x or t, or
    // expect a clash with the name x, rely on these entries.
    Script() {
        d.formulas = &formulas;
        d.boundaries_seen = true;
        d.builtins.install_coordinate("X", 1);
        d.builtins.install_coordinate("Y", 2);
        d.builtins.install_coordinate("T", 6);
    }
    // Reads the lines, then END.
    Script& run(std::vector<std::string> lines) {
        // END is a line of its own, so an error found at the end of the script is reported one
        // line after the last one the test wrote.
        lines.push_back("END");
        ParseOutcome r = parse_lines(d, parser, lines);
        error = r.error;
        line = r.line;
        column = r.column;
        return *this;
    }
    // Scripts write names in lower case, but the lookups use upper case: b is found as "B". The
    // result is null when no such global name exists.
    IDRecord* name(const char* n) { return d.global_name(n); }
    // The constant value of a parameter's tree (default, or region and layer).
    double value(const char* n, int region = 0, int layer = 0) {
        IDRecord* r = name(n);
        EXPECT_NE(r, nullptr) << n;
        // EXPECT_NE records a failure and goes on, so this check keeps a null record from being
        // read. -1e300 equals none of the expected values, so a lookup that fails cannot pass by
        // chance.
        if (!r) return -1e300;
        double v = -1e300;
        EXPECT_TRUE(d.if_constant(formulas.params.lookup(r->number, region, layer), v)) << n;
        return v;
    }
    // Takes a record number instead of a name, for the later values of a staged list, which have
    // records but no names of their own.
    double record_value(int number) {
        double v = -1e300;
        EXPECT_TRUE(d.if_constant(formulas.params.record(number).def, v));
        return v;
    }
};

TEST(Definitions, ParametersAreFiledOnceWithTheirValues) {
    Script s;
    // Traced by hand: b = 1 + 1 + 1 = 3, c = 9 - 1 = 8 and n = 8 / 4 = 2. The name n is first
    // declared alone and then defined, which is allowed once.
    s.run({"DEFINITIONS", "a = 1  b = a + a + 1", "c = b^2 - a  k = ON  m = OFF", "d = e = 3",
           "n  n = c/4  v = VERSION"});
    ASSERT_EQ(s.error, "");
    // The names a, b, c, k, m, d, e, n and v give nine records, n counting once although it is
    // written twice; VERSION is the tenth.
    EXPECT_EQ(s.formulas.params.count(), 10); // VERSION becomes a parameter of its own
    EXPECT_DOUBLE_EQ(s.value("B"), 3);
    EXPECT_DOUBLE_EQ(s.value("C"), 8);
    EXPECT_DOUBLE_EQ(s.value("K"), 1);
    EXPECT_DOUBLE_EQ(s.value("M"), 0);
    EXPECT_DOUBLE_EQ(s.value("N"), 2);
    EXPECT_DOUBLE_EQ(s.value("V"), 8);
    // A cascade gives both names a tree of their own.
    IDRecord* d = s.name("D");
    IDRecord* e = s.name("E");
    ASSERT_TRUE(d && e);
    EXPECT_EQ(d->kind, sym::parameter);
    // Compares the pointers, because equal values would also be seen if both names shared one
    // tree.
    EXPECT_NE(s.formulas.params.record(d->number).def, s.formulas.params.record(e->number).def);
    EXPECT_DOUBLE_EQ(s.value("D"), 3);
    EXPECT_DOUBLE_EQ(s.value("E"), 3);
    // Declaring n put it on the waiting list, as the second script below shows for k, so an empty
    // list means its definition took it off again.
    EXPECT_TRUE(s.d.awaiting_default.empty());
    // A name declared and never defined waits for regional definitions.
    Script w;
    w.run({"DEFINITIONS", "k  q = 1"});
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.d.awaiting_default, std::vector<int>{(int)w.name("K")->number});
    EXPECT_EQ(w.formulas.params.record(w.name("K")->number).value_type, 9);
}

TEST(Definitions, StringsAndDefaultNames) {
    Script s;
    // A string may come directly, through a cascade or in parentheses. All three forms must give a
    // string parameter.
    s.run({"DEFINITIONS", "s = \"text\"  p = u = \"twice\"  w = (\"a\")", "r2 = R  th = THETA"});
    ASSERT_EQ(s.error, "");
    for (const char* n : {"S", "P", "U", "W"}) {
        IDRecord* r = s.name(n);
        ASSERT_NE(r, nullptr) << n;
        EXPECT_EQ(s.formulas.params.record(r->number).value_type, 7) << n;
        EXPECT_EQ(s.d.parameter_type(*r), 7);
    }
    EXPECT_EQ(s.d.parameter_text(*s.name("S")), "text");
    EXPECT_EQ(s.d.parameter_text(*s.name("P")), "twice");
    EXPECT_EQ(s.d.parameter_text(*s.name("U")), "twice");
    // R and THETA become parameters of their own: the distance from the origin in
    // the x-y plane and the polar angle.
    const Tree* r = s.formulas.params.record(s.name("R")->number).def;
    ASSERT_NE(r, nullptr);
    std::vector<int> coords;
    // A lambda cannot call itself by name, so it receives itself as its first argument. Children
    // are numbered from 1, and the walk visits them in order, which fixes the order of the
    // collected coordinates.
    auto walk = [&](auto& self, const Tree* t) -> void {
        if (!t) return;
        if (t->op == op::coordop) coords.push_back(t->index);
        for (int k = 1; k <= t->arity; ++k)
            self(self, t->child(k));
    };
    walk(walk, r);
    // Exactly two coordinate leaves, x before y. A tree that spelled out x*x + y*y would give 1,
    // 1, 2, 2 and fail; the operator is printed then.
    EXPECT_EQ(coords, (std::vector<int>{1, 2})) << (int)r->op;
    const Tree* th = s.formulas.params.record(s.name("THETA")->number).def;
    ASSERT_NE(th, nullptr);
    EXPECT_EQ(th->op, op::atan2piop);
    // The arguments stand as in atan2(y, x): the first child is coordinate 2, the second
    // coordinate 1.
    EXPECT_EQ(th->c1()->index, 2);
    EXPECT_EQ(th->c2()->index, 1);
}

TEST(Definitions, CurrentDirectory) {
    Script s;
    // The folder name has 200 characters and 180 come back, so the text is cut at that length.
    // Since the characters are equal, the test does not tell which end is kept.
    s.problem.current_folder = [] { return std::string(200, 'd'); };
    s.run({"DEFINITIONS", "here = CURRENT_DIRECTORY"});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.d.parameter_text(*s.name("HERE")), std::string(180, 'd'));
}

// VALUE(v), VELOCITY(v) and v[i], run on entries made for them.
TEST(Definitions, ConditionKinds) {
    // No text is parsed here. The test fills the parser's value slots by hand, calls the action
    // directly and reads the result from slot 1.
    Script s;
    SymTable* g = s.d.scopes.innermost();
    auto declare = [&](const char* n, int kind, int number) {
        IDRecord* r = static_cast<IDRecord*>(g->insert(new IDRecord(n)));
        r->kind = kind;
        r->number = (uint16_t)number;
        return r;
    };
    IDRecord* u = declare("U", sym::variable, 1);
    // K has the same number as U, so an action can tell them apart by kind but not by number.
    IDRecord* k = declare("K", sym::parameter, 1);
    IDRecord* c = declare("C", sym::variable_array, 0);
    // The element v[i] is found by name: C with index 2 leads to the variable C_2. There is no
    // C_5, so index 5 must fail.
    IDRecord* c2 = declare("C_2", sym::variable, 3);
    s.d.resize_values(5);
    auto act = [&](int action, IDRecord* var, int index = 0) -> std::string {
        for (int i = 1; i <= 4; ++i) {
            // The tree is freed before the slot is cleared, so that nothing from the previous call
            // remains or leaks into the next.
            Tree::free_tree(&s.d.value(i).tree);
            s.d.value(i).clear();
        }
        // The slots follow the tokens. In VALUE ( v ) the variable is the third of four; in v [ i
        // ] it is the first and the index the third.
        s.d.value(action == 237 ? 1 : 3).symbol = var;
        if (action == 237) s.d.value(3).tree = new Tree((double)index, TextLoc());
        ActionArgs a{s.parser, s.d, action, 1, 4};
        try {
            EXPECT_TRUE(ScriptActions::staged_materials(a));
        } catch (const RTException& e) {
            // Turning the exception into its text lets one helper serve both outcomes: an empty
            // string means the action succeeded.
            return e.message;
        }
        return "";
    };
    EXPECT_EQ(act(227, u), "");
    EXPECT_EQ(s.d.value(1).integer, 2);
    EXPECT_EQ(s.d.value(1).symbol, u);
    EXPECT_EQ(act(227, k), "The name of a VARIABLE is required");
    EXPECT_EQ(act(229, u), ""); // U moves no coordinate: no condition
    EXPECT_EQ(s.d.value(1).integer, 0);
    EXPECT_EQ(act(237, c, 2), "");
    EXPECT_EQ(s.d.value(1).symbol, c2);
    EXPECT_EQ(act(237, c, 5), "Undefined Name");
    EXPECT_EQ(act(237, u, 1), "Variable Array name required");

    // A named point reads a copy of its definition; a movable one as its own node.
    for (bool movable : {false, true}) {
        IDRecord* p = declare(movable ? "M" : "P", sym::parameter, 0);
        p->number = (uint16_t)s.formulas.params.add(p);
        // The point's dimension is given here and must come back in the slot's dimension below.
        p->second = 2;
        s.formulas.params.define(p->number, 0, 0, new Tree(DPoint3{1, 2, 0}, TextLoc()));
        s.formulas.params.record(p->number).movable_point = movable;
        Tree::free_tree(&s.d.value(1).tree);
        s.d.value(1).clear();
        s.d.value(1).symbol = p;
        ActionArgs a{s.parser, s.d, 283, 1, 1};
        ASSERT_TRUE(ScriptActions::staged_materials(a));
        const Tree* t = s.d.value(1).tree;
        ASSERT_NE(t, nullptr);
        // Both kinds must deliver a new node. The next round frees the tree in slot 1, and if that
        // were the record's own definition, the parameter would lose it.
        EXPECT_NE(t, s.formulas.params.record(p->number).def);
        EXPECT_EQ(t->op, movable ? op::movepoint : op::pointval);
        EXPECT_EQ(t->arity, 3); // the coordinates stay
        if (movable) {
            // The index leads from the new node back to the parameter.
            EXPECT_EQ(t->index, p->number);
        }
        EXPECT_EQ(s.d.value(1).integer, p->number);
        EXPECT_EQ(s.d.value(1).dimension, 2);
    }
    s.d.release_values();
}

TEST(Definitions, UserFunctions) {
    Script s;
    s.run({"DEFINITIONS", "f(a, b) = a^b + 1  g(q) = q - 2"});
    ASSERT_EQ(s.error, "");
    IDRecord* f = s.name("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, sym::user_function);
    EXPECT_EQ(f->tag1, 2);
    EXPECT_EQ(f->arg_counts, 2); // exactly two arguments
    EXPECT_TRUE(s.d.user_functions);
    EXPECT_EQ(s.d.function_names, (std::vector<std::string>{"F", "G"}));
    EXPECT_EQ(s.d.function_arguments[0], (std::vector<std::string>{"A", "B"}));
    // The body refers to the arguments by function number and position.
    const Tree* body = s.formulas.params.record(f->number).def;
    ASSERT_NE(body, nullptr);
    std::vector<int> args;
    auto walk = [&](auto& self, const Tree* t) -> void {
        if (!t) return;
        if (t->op == op::fargop) args.push_back(t->index);
        for (int k = 1; k <= t->arity; ++k)
            self(self, t->child(k));
    };
    walk(walk, body);
    EXPECT_EQ(args.size(), 2u);
    // An argument is coded as function number times 16 plus its position: for function number 1, A
    // is 17 and B is 18. The body a^b + 1 reads two of them.
    for (int i : args)
        EXPECT_TRUE(i == f->number * 16 + 1 || i == f->number * 16 + 2) << i;
    // The argument names vanish with the body.
    EXPECT_EQ(s.name("A"), nullptr);
    Script after;
    // Defining f(a) must not leave an A behind, so the later use of a is an undefined name.
    after.run({"DEFINITIONS", "f(a) = a", "c = a"});
    EXPECT_EQ(after.error, "Undefined Name: A\n");
}

TEST(Definitions, Errors) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        int line, column;
    } cases[] = {
        {{"DEFINITIONS", "a = 1", " a = 2"}, "Name has already been defined", 3, 2},
        {{"DEFINITIONS", "k k"}, "Name has already been defined", 2, 3},
        {{"DEFINITIONS", "f(x) = x^2"}, "Name has already been defined", 2, 3},
        {{"DEFINITIONS", "a = 1 f(a) = 2"}, "Name has already been defined", 2, 9},
        {{"DEFINITIONS", "g(a,b,c,d,e,f,h,i,j,k,l) = 1"}, "Too many Function arguments", 2, 23},
        {{"DEFINITIONS", "sin = 3"}, "Attempting to redefine a built-in function name.", 2, 1},
        {{"DEFINITIONS", "x = 3"}, "Name has already been defined", 2, 1},
        {{"DEFINITIONS", "p = TABLE(name)"}, "File Name Expected", 2, 11},
        {{"DEFINITIONS", "a = 2+foo"}, "Undefined Name: FOO\n", 2, 7},
        {{"DEFINITIONS", "a = t"}, "No Time Range Has been Specified", 3, 1},
    };
    for (const Case& c : cases) {
        Script s;
        s.run(c.lines);
        EXPECT_EQ(s.error, c.message) << c.lines[1];
        EXPECT_EQ(s.line, c.line) << c.lines[1];
        EXPECT_EQ(s.column, c.column) << c.lines[1];
    }
}

// A later DEFINITIONS header stands for a region's block here: region 2, layer 0,
// then region 2, layer 3.
TEST(Definitions, RegionalRedefinitions) {
    Script s;
    // One region and layer pair for each DEFINITIONS header, in order; 0, 0 stands for the global
    // section.
    s.parser.blocks = {{0, 0}, {2, 0}, {2, 3}};
    s.run({"DEFINITIONS a = 1", "DEFINITIONS a = 5", "DEFINITIONS a = 7"});
    ASSERT_EQ(s.error, "");
    EXPECT_DOUBLE_EQ(s.value("A"), 1);
    EXPECT_DOUBLE_EQ(s.value("A", 2), 5);
    EXPECT_DOUBLE_EQ(s.value("A", 2, 3), 7);
    // Region 1 has no value of its own, so the lookup falls back to the default.
    EXPECT_DOUBLE_EQ(s.value("A", 1), 1);

    // Each text is read in a second section that belongs to region 1. There a known parameter may
    // get a new value once; new names, coordinates, strings and functions are refused.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"a = 2 a = 3", "Name has already been defined"},
        {"b = 2", "Undefined Name: B\n"},
        {"x = 2", "This name cannot be redefined"},
        {"a", "Only redefinitions of known names\ncan appear here."},
        {"s = \"x\"", "This definition must appear in the DEFINITIONS section"},
        {"h(q) = q", "Undefined Name: H\n"},
        {"a(q) = q", "This name cannot be redefined"},
    };
    for (const Case& c : cases) {
        Script r;
        r.parser.blocks = {{0, 0}, {1, 0}};
        r.run({"DEFINITIONS a = 1", std::string("DEFINITIONS ") + c.text});
        EXPECT_EQ(r.error, c.message) << c.text;
        EXPECT_EQ(r.line, 2) << c.text;
    }
}

TEST(Definitions, Materials) {
    Script s;
    // Four entries make two materials: steel appears twice, and "Default" supplies default values
    // instead of becoming a material.
    s.run({"MATERIALS", "\"steel\": k = 45 rho = 7.8", "\"alu\": k = 200", "\"steel\": c = 1",
           "\"Default\": k = 10"});
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.d.materials.size(), 2u);
    const MaterialRecord& steel = *s.d.materials[0];
    EXPECT_EQ(steel.name, "steel");
    ASSERT_EQ(steel.params.size(), 3u); // a material named again goes on
    EXPECT_EQ(steel.params[0], s.name("K")->number);
    EXPECT_EQ(steel.params[2], s.name("C")->number);
    EXPECT_TRUE(s.d.default_material_given);
    EXPECT_DOUBLE_EQ(s.value("K"), 10); // the default replaced the placeholder
    // RHO and C still wait, because the default material gave a value to K alone. The list keeps
    // the order in which the names appeared.
    std::vector<int> awaiting = {s.name("RHO")->number, s.name("C")->number};
    EXPECT_EQ(s.d.awaiting_default, awaiting);

    // USE MATERIAL in layer 2 of region 1 files the material's values there.
    s.d.current_region = 1;
    s.d.current_layer = 2;
    s.d.resize_values(4);
    // The name is the third token of USE MATERIAL "steel", hence slot 3.
    s.d.value(3).text = "steel";
    ActionArgs use{s.parser, s.d, 209, 1, 3};
    ASSERT_TRUE(ScriptActions::staged_materials(use));
    EXPECT_DOUBLE_EQ(s.value("K", 1, 2), 45);
    EXPECT_DOUBLE_EQ(s.value("RHO", 1, 2), 7.8);
    // Layer 0 of the region keeps the default, because the values were filed for layer 2.
    EXPECT_DOUBLE_EQ(s.value("K", 1, 0), 10);
    s.d.value(3).text = "brass";
    try {
        ScriptActions::staged_materials(use);
        ADD_FAILURE() << "an unknown material was accepted";
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Undefined Material Name");
    }
    s.d.release_values();

    Script again;
    again.run({"MATERIALS", "\"steel\": k = 45 k = 4"});
    EXPECT_EQ(again.error, "Name has already been defined");
    Script plain;
    // A name that a material has already defined cannot be given its default by a later
    // DEFINITIONS section.
    plain.run({"MATERIALS", "\"steel\": k = 45", "DEFINITIONS k = 10"});
    EXPECT_EQ(plain.error, "Name has already been defined");
    EXPECT_EQ(plain.line, 3);
}

TEST(Definitions, StagedLists) {
    // A range includes its end: 4 BY -1 TO 1 gives 4, 3, 2, 1. In 0 BY 0.1 TO 0.3 repeated
    // addition reaches 0.30000000000000004, just past the end, yet the fourth value must be there.
    // Single values and ranges may be mixed.
    struct Case {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        {"k = STAGED(1, 2, 3)", {1, 2, 3}},
        {"k = STAGED(1 BY 1 TO 4)", {1, 2, 3, 4}},
        {"k = STAGED(4 BY -1 TO 1)", {4, 3, 2, 1}},
        {"k = STAGED(0 BY 0.1 TO 0.3)", {0, 0.1, 0.2, 0.3}},
        {"k = STAGED(5, 1 BY 2 TO 5)", {5, 1, 3, 5}},
    };
    for (const Case& c : cases) {
        Script s;
        s.run({"DEFINITIONS", c.text});
        ASSERT_EQ(s.error, "") << c.text;
        IDRecord* k = s.name("K");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->kind, sym::staged_parameter);
        ASSERT_EQ(s.formulas.params.count(), (int)c.values.size()) << c.text;
        // The values lie in consecutive records starting at the number of the name, with no
        // further records, as the count above shows.
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(s.record_value(k->number + (int)i), c.values[i], 1e-12) << c.text;
        // Stages count from 1, so stage 2 is the element with index 1.
        EXPECT_DOUBLE_EQ(s.d.parameter_value(*k, 2), c.values[1]);
    }
    Script two;
    two.run({"DEFINITIONS", "a = STAGED(1, 2, 3) b = STAGED(\"x\", \"y\")"});
    ASSERT_EQ(two.error, "");
    // Lists of different length may stand together while STAGES is not set; the shorter one, with
    // two values, gives the limit.
    EXPECT_EQ(two.d.staged_min_length, 2);
    EXPECT_EQ(two.formulas.params.record(two.name("B")->number).value_type, 7);
    Script select;
    select.run({"SELECT ERRLIM = STAGED(1e-3, 1e-4)"});
    ASSERT_EQ(select.error, "");
    EXPECT_EQ(select.name("ERRLIM")->kind, sym::staged_parameter);

    // The stage count must fit the lists whichever of the two is read first. The last two steps
    // cannot finish in practice: 1e-20 would need 1e20 values to reach 1, and 1e20 + 1 is again
    // 1e20 in double precision.
    struct Error {
        std::vector<std::string> lines;
        const char* message;
    } errors[] = {
        {{"SELECT STAGES = 4", "DEFINITIONS k = STAGED(1, 2, 3)"}, "Not Enough STAGE Values."},
        {{"SELECT NGRID = STAGED(10, 20)"}, "This Selector cannot be staged"},
        {{"DEFINITIONS k = 1 k = STAGED(1, 2)"}, "Name has already been defined"},
        {{"DEFINITIONS k = STAGED(1, 2) SELECT STAGES = 3"},
         "STAGE count conflicts with earlier definition"},
        {{"DEFINITIONS a = t", "DEFINITIONS k = STAGED(1, 2)"},
         "Time Dependent Problems Cannot Be Staged."},
        {{"DEFINITIONS k = STAGED(0 BY 1e-20 TO 1)"}, "STAGED step 1e-20 is too small to reach 1"},
        {{"DEFINITIONS k = STAGED(1e20 BY 1 TO 2e20)"},
         "STAGED step 1 is too small to reach 2e+20"},
    };
    for (const Error& e : errors) {
        Script s;
        s.run(e.lines);
        EXPECT_EQ(s.error, e.message) << e.lines.back();
    }
}

// Constant values of SELECT items and REPEAT bounds are evaluated through the
// definitions.
TEST(Definitions, ConstantExpressions) {
    Script s;
    // With n = 3 and h = 1.5, NGRID is 3 + 3 + 1 = 7, ASPECT is 1.5 and ERRLIM is 0.003.
    s.run({"DEFINITIONS n = 3 h = n/2", "SELECT ngrid = n + n + 1 aspect = h - 0",
           "SELECT errlim = n/1000"});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.d.selectors.settings["NGRID"], 7);
    EXPECT_DOUBLE_EQ(s.d.selectors.settings["ASPECT"], 1.5);
    EXPECT_NEAR(s.value("ERRLIM"), 3e-3, 1e-15);
    // The parameters a SELECT value reads are marked as used.
    const NVector& used = s.formulas.params.used;
    ASSERT_GE(used.length(), 2);
    EXPECT_EQ(used[1], s.name("N")->number);
    EXPECT_EQ(used[2], s.name("H")->number);
    Script r;
    r.run({"DEFINITIONS n = 2", "REPEAT i = 1 TO n+1 ENDREPEAT"});
    EXPECT_EQ(r.error, "");
    // A definition read inside a loop outlives it.
    Script loop;
    // The loop runs once with i = 4, so a is 5. Then b reads a after the loop variable has gone,
    // and must still get 5.
    loop.run({"DEFINITIONS REPEAT i = 4 TO 4 a = i + 1 ENDREPEAT b = a"});
    ASSERT_EQ(loop.error, "");
    EXPECT_DOUBLE_EQ(loop.value("B"), 5);
    Script bad;
    bad.run({"SELECT ngrid = x + 1"});
    EXPECT_EQ(bad.error, "A Constant value is required");
    EXPECT_EQ(bad.line, 1);
    // A constant that does not fold is evaluated.
    Script sum;
    // The sum is 1 + 4 + 9 = 14.
    sum.run({"DEFINITIONS n = 3", "SELECT ngrid = SUM(i, 1, n, i*i)"});
    ASSERT_EQ(sum.error, "");
    EXPECT_EQ(sum.d.selectors.settings["NGRID"], 14);
    Script zero;
    zero.run({"DEFINITIONS n = 0", "SELECT ngrid = 1/n"});
    EXPECT_EQ(zero.error, "The value of this constant expression cannot be computed");
    EXPECT_EQ(zero.line, 2);
    // Column 16 is where the expression 1/n starts.
    EXPECT_EQ(zero.column, 16);
    double v = 0;
    Tree* t = new Tree(op::coordop, 1);
    EXPECT_FALSE(bad.d.if_constant(t, v));
    // The tree was made here and handed to no owner, so the test frees it.
    Tree::free_tree(&t);
}

} // namespace
