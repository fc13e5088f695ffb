/*
 * Parses three-line scripts and checks what the expression, REPEAT, SELECT and DEBUG actions leave
 * behind. ExprParser lets the expression actions run and intercepts the reductions around them,
 * recording trees and carried numbers instead of carrying out the statement. run prepares a store
 * with a few known names, parses the lines and copies the results out before the store and the
 * parser go away. The tests compare those copies, printed as short strings, and the error text
 * with its line and column.
 */
#include "script/PDEParserActions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"
#include "reader/Switches.h"
#include "support/RecordingServices.h"
#include "support/ScriptLines.h"

namespace {

// Operator codes by their script meaning, from the operator table's numbering.
std::string show(const Tree* t) {
    // Prints a tree recursively as name(child,child), so a whole expression can be compared as one
    // string. A missing child prints as "null".
    if (!t) return "null";
    char buf[64];
    // These four codes are leaves that print their own content, a number, a coordinate index or a
    // symbol name, and return before the child loop.
    switch (t->op) {
    case 2:
        std::snprintf(buf, sizeof buf, "%g", t->value());
        return buf;
    case 3:
        return "coord" + std::to_string(t->index);
    case 4:
        return "var:" + std::string(static_cast<const IDRecord*>(t->symbol)->name.c_str());
    case 16:
        return "param:" + std::string(static_cast<const IDRecord*>(t->symbol)->name.c_str());
    }
    const char* name = nullptr;
    switch (t->op) {
    case 70:
        name = "neg";
        break;
    case 102:
        name = "not";
        break;
    case 113:
        name = "add";
        break;
    case 114:
        name = "sub";
        break;
    case 116:
        name = "div";
        break;
    case 118:
        name = "pow";
        break;
    case 121:
        name = "divdiv";
        break;
    case 128:
        name = "lt";
        break;
    case 129:
        name = "le";
        break;
    case 130:
        name = "eq";
        break;
    case 131:
        name = "ne";
        break;
    case 132:
        name = "ge";
        break;
    case 133:
        name = "gt";
        break;
    case 134:
        name = "or";
        break;
    case 135:
        name = "and";
        break;
    case 183:
        name = "if";
        break;
    }
    // A code without a name here prints as its number, for example op200(...), so an unexpected
    // operator shows up in the failed comparison.
    std::string s = name ? name : "op" + std::to_string(t->op);
    s += "(";
    // Children count from 1 and appear in stored order. For a conditional that order is THEN
    // value, ELSE value, condition, so IF u > 0 THEN 1 ELSE 2 gives if(1,2,gt(var:U,0)).
    for (int k = 1; k <= t->arity; ++k) {
        if (k > 1) s += ",";
        s += show(t->child(k));
    }
    s += ")";
    return s;
}

// Runs the expression actions for real; the statement around an expression is
// replaced by recording the tree of its first expression entry.
class ExprParser : public PDEParser {
public:
    explicit ExprParser(PDEParserData* d) : PDEParser(d) {}
    std::vector<std::string> trees;
    std::vector<double> numbers;

protected:
    // Reductions in the list go to the real parser. For the rest, the trees on the phrase's
    // entries are recorded and freed. Multiplication, action 404, is not in the list, so 10*n with
    // n at 3 records "10" and "3" separately, and the statement around it finds no tree left to
    // record.
    void reduce(int action, int first, int extra) override {
        static const std::set<int> expr = {
            42,  43,  44,  45,  402, 410, 411, 420, 398, 399, 403, 405, 408, 409, 421, 424,
            469, 470, 471, 472, 474, 475, 476, 477, 478, 1,   2,   3,   13,  14,  479, 480,
            481, 482, 20,  21,  22,  23,  24,  26,  27,  33,  34,  35,  36,  37,  38};
        if (action == 0 || expr.count(action)) {
            PDEParser::reduce(action, first, extra);
            return;
        }
        // A phrase covers extra + 1 entries, from first up to first + extra.
        for (int i = first; i <= first + extra; ++i) {
            PDEValue& v = store->value(i);
            if (v.tree) {
                trees.push_back(show(v.tree));
                numbers.push_back(v.number);
            }
            // Freed once the text is kept; without this the recorded trees would remain on entries
            // that are about to be reused.
            Tree::free_tree(&v.tree);
            Tree::free_tree(&v.tree2);
        }
        // The first entry stays as the result of the phrase and takes the merged position, so
        // positions are merged before the entries above it are cleared.
        merge_positions(action, first, first + extra);
        for (int i = first + extra; i > first; --i)
            clear_value(i);
    }
};

// Holds copies of what the tests look at, because the store and the parser are locals of run.
struct Result : ParseOutcome {
    SelectorFields selectors;
    int parser_debug = 0;
    std::vector<std::string> trees;
    std::vector<double> numbers;
};

Result run(const std::string& definitions, const char* last = "END",
           const char* head = "DEFINITIONS") {
    ParseProblem p;
    PDEParserData d(&p);
    // The scripts have no BOUNDARIES section, and this flag stands in for one when END is checked.
    d.boundaries_seen = true;
    d.time_range_given = true;
    SymTable* scope = d.scopes.innermost();
    auto declare = [&](const char* name, int kind, int number) {
        // The fields are set on the record that insert returns, which is the one the scope holds.
        IDRecord* r = static_cast<IDRecord*>(scope->insert(new IDRecord(name)));
        r->kind = kind;
        r->number = (uint16_t)number;
    };
    declare("U", sym::variable, 1);
    declare("K", sym::parameter, 3);
    d.builtins.install_coordinate("X", 1);
    d.builtins.install_coordinate("T", 6);
    ExprParser parser(&d);
    Result r;
    // Assigns the base part alone; the members added by Result are filled in below.
    static_cast<ParseOutcome&>(r) = parse_lines(d, parser, {head, definitions, last});
    r.selectors = d.selectors;
    r.parser_debug = parser.debug;
    r.trees = parser.trees;
    r.numbers = parser.numbers;
    // Appended after the recorded trees, so trees[0] is still the expression while trees.back()
    // shows whether the script used time.
    if (d.time_dependent) r.trees.push_back("time dependent");
    return r;
}

TEST(ExpressionActions, Trees) {
    struct Case {
        const char* text;
        std::string tree;
    } cases[] = {
        {"a = 1 + 2 - 3", "sub(add(1,2),3)"},
        {"a = x^2^3", "pow(pow(coord1,2),3)"},
        {"a = -(u)/k // 2", "neg(divdiv(div(var:U,param:K),2))"}, // the sign takes the term
        {"a = +2.5e1", "25"},
        {"a = (1+2)^(u)", "pow(add(1,2),var:U)"},
        {"a = IF u > 0 THEN 1 ELSE 2", "if(1,2,gt(var:U,0))"},
        {"a = IF NOT (u >= 1 AND u <> 2) OR u < 3 THEN 1 ELSE 2",
         "if(1,2,or(not(and(ge(var:U,1),ne(var:U,2))),lt(var:U,3)))"},
        {"a = IF u <= 1 THEN 1 ELSE IF u = 2 THEN 2 ELSE 3",
         "if(1,if(2,3,eq(var:U,2)),le(var:U,1))"},
        {"a = t", "coord6"},
    };
    for (const Case& c : cases) {
        Result r = run(c.text);
        ASSERT_EQ(r.error, "") << c.text;
        ASSERT_FALSE(r.trees.empty()) << c.text;
        EXPECT_EQ(r.trees[0], c.tree) << c.text;
    }
    EXPECT_EQ(run("a = t").trees.back(), "time dependent");
}

// Literal numbers are carried beside the tree through the arithmetic.
TEST(ExpressionActions, CarriedNumbers) {
    // The number beside the tree is not a general evaluation. Differences and nonzero quotients
    // are worked out, 7 - 2 giving 5 and 8/2 giving 4, but 2 + 3 and 2^3 keep the left operand 2.
    // Division by zero also keeps the left operand, so 6/0 gives 6.
    struct Case {
        const char* text;
        double number;
    } cases[] = {{"a = -(2)", -2}, {"a = 6/0", 6}, {"a = 7 - 2", 5}, {"a = 8/2", 4},
                 {"a = 2 + 3", 2}, {"a = 2^3", 2}, {"a = u", 0},     {"a = 9//3", 3}};
    for (const Case& c : cases) {
        Result r = run(c.text);
        ASSERT_EQ(r.error, "") << c.text;
        ASSERT_FALSE(r.numbers.empty()) << c.text;
        EXPECT_DOUBLE_EQ(r.numbers[0], c.number) << c.text;
    }
}

// An undefined name is reported where the name starts, column 7 for temp. A missing ELSE is
// reported at the last token of the THEN value, column 19.
TEST(ExpressionActions, Errors) {
    struct Case {
        const char* text;
        const char* message;
        int column;
    } cases[] = {
        {"a = 2*temp + 1", "Undefined Name: TEMP\n", 7},
        {"a = IF u > 0 THEN 1", "'ELSE' Clause Required.", 19},
    };
    for (const Case& c : cases) {
        Result r = run(c.text);
        EXPECT_EQ(r.error, c.message) << c.text;
        EXPECT_EQ(r.line, 2) << c.text;
        EXPECT_EQ(r.column, c.column) << c.text;
    }
}

} // namespace

namespace {

// Adds a space after every entry, including the last, so the expected strings below end with a
// space.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& t : v)
        s += t + " ";
    return s;
}

// The body is parsed again for each pass with the loop name replaced by its current number, which
// is why the trees show values and not names. The body runs once before the limit matters: i=5 TO
// 1 still gives "5". With a step of 0.1, three additions in doubles come out slightly above 0.3,
// yet the pass at 0.3 is expected.
TEST(RepeatLoops, Passes) {
    struct Case {
        const char* text;
        const char* trees;
    } cases[] = {
        {"REPEAT i=1 TO 3 a = i ENDREPEAT", "1 2 3 "},
        {"REPEAT i=5 TO 1 a = i ENDREPEAT", "5 "},
        {"REPEAT n=3 BY -1 TO 1 a = 10*n ENDREPEAT", "10 3 10 2 10 1 "}, // products are not built
        {"REPEAT s=0 TO 0.3 BY 0.1 a = s ENDREPEAT b = 7", "0 0.1 0.2 0.3 7 "},
        {"REPEAT i=1 TO 2\n REPEAT j=1 TO 2 a = i-j ENDREPEAT ENDREPEAT",
         "sub(1,1) sub(1,2) sub(2,1) sub(2,2) "},
        {"REPEAT i=1 TO 2 a = i ENDREPEAT REPEAT i=3 TO 4 b = i ENDREPEAT", "1 2 3 4 "},
        {"REPEAT i=-2 TO -1 a = i ENDREPEAT", "-2 -1 "},
    };
    for (const Case& c : cases) {
        Result r = run(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(joined(r.trees), c.trees) << c.text;
    }
    // The names of finished loops are undefined again.
    Result r = run("REPEAT i=1 TO 2 REPEAT j=1 TO 2 ENDREPEAT ENDREPEAT a = j");
    EXPECT_EQ(r.error, "Undefined Name: J\n");
}

// Increment errors point at the increment itself, and for -0 at its sign. An unclosed loop is
// reported at its REPEAT, column 3 here, although the fault is noticed later.
TEST(RepeatLoops, Errors) {
    struct Case {
        const char* text;
        const char* message;
        int column;
    } cases[] = {
        {"REPEAT i=1 BY 0 TO 3 a = i ENDREPEAT", "Loop Increment is ZERO", 15},
        {"REPEAT i=1 TO 3 BY -0 a = i ENDREPEAT", "Loop Increment is ZERO", 20},
        {"REPEAT u=1 TO 3 ENDREPEAT", "Name has already been defined", 8},
        {"a = 1 ENDREPEAT", "ENDREPEAT has no matching REPEAT", 7},
        {"  REPEAT i=1 TO 3 a = i", "Unclosed REPEAT loop", 3},
    };
    for (const Case& c : cases) {
        Result r = run(c.text);
        EXPECT_EQ(r.error, c.message) << c.text;
        EXPECT_EQ(r.line, 2) << c.text;
        EXPECT_EQ(r.column, c.column) << c.text;
    }
}

} // namespace

namespace {

Result select(const std::string& items) {
    return run(items, "END", "SELECT");
}

// Prints each store as target:width=value, so NEWTON=5 appears as "NEWTON:4=5 ". List order is
// kept and therefore compared too.
std::string stores(const std::vector<DeferredStore>& list) {
    std::string s;
    for (const DeferredStore& d : list) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s:%d=%g ", d.target.c_str(), (int)d.width, d.value);
        s += buf;
    }
    return s;
}

TEST(SelectVocabulary, DeferredStores) {
    struct Case {
        const char* items;
        const char* general;
    } cases[] = {
        {"ICCG ON", "PRECONDITION:4=4 "},
        {"ICCG OFF", "PRECONDITION:4=3 "},
        {"ICCG", "PRECONDITION:4=4 "},
        {"PRECONDITION OFF", "PRECONDITION:4=0 "},
        {"BICGSTAB OFF", "ITERATIVE_METHOD:4=4 "},
        {"NONLINEAR = OFF upwind", "NONLINEAR:1=0 UPWIND:1=1 "},
        {"NEWTON=5 changelim 0.25", "NEWTON:4=5 CHANGELIM:8=0.25 "},
        {"DIRECT_LIMIT = 2e9", "DIRECTLIMIT:4=0 "},
        {"LINUPDATE = -7.9", "LINUPDATE:4=-7 "},
    };
    for (const Case& c : cases) {
        Result r = select(c.items);
        ASSERT_EQ(r.error, "") << c.items;
        // A plain SELECT writes the same stores to the general and the SELECT list and leaves the
        // INITIAL SELECT list empty.
        EXPECT_EQ(stores(r.selectors.general), c.general) << c.items;
        EXPECT_EQ(stores(r.selectors.select), c.general) << c.items;
        EXPECT_TRUE(r.selectors.initial_select.empty()) << c.items;
    }
    // INITIAL SELECT ignores flags, with a warning that names them, and records the
    // deferred values in its own list alone: the run replays the general list, and
    // they hold for the initial equations only.
    RecordingServices ui;
    Result r = run("NONLINEAR OFF NEWTON=5", "END", "INITIAL SELECT");
    ASSERT_EQ(r.error, "");
    const auto warnings = ui.calls_of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find("NONLINEAR is ignored in INITIAL SELECT"), std::string::npos)
        << warnings[0].text;
    EXPECT_TRUE(r.selectors.general.empty());
    EXPECT_EQ(stores(r.selectors.initial_select), "NEWTON:4=5 ");
    EXPECT_TRUE(r.selectors.select.empty());
}

// A setting of the vocabulary that nothing reads is named in a warning at its item;
// one that is read is not.
TEST(SelectVocabulary, SettingsNothingReadsAreNamed) {
    RecordingServices ui;
    Result r = select("rematrix tgrowth=2 ngrid=12 status_window 3");
    ASSERT_EQ(r.error, "");
    const auto warnings = ui.calls_of("warning");
    // Four items give three warnings, since ngrid is a setting that is read. The warnings come in
    // script order.
    ASSERT_EQ(warnings.size(), 3u);
    const char* names[] = {"REMATRIX", "TGROWTH", "STATUS_WINDOW"};
    for (size_t k = 0; k < 3; k++) {
        EXPECT_NE(warnings[k].text.find(std::string("SELECT ") + names[k] +
                                        " has no effect: nothing in this program reads it"),
                  std::string::npos)
            << warnings[k].text;
        // rfind with start 0 can match at the beginning alone, so this checks that the text starts
        // with "Line ".
        EXPECT_EQ(warnings[k].text.rfind("Line ", 0), 0u) << warnings[k].text;
    }
}

TEST(SelectVocabulary, ImmediateSettings) {
    // The first script stops at the unknown errlim2; the second drops it so that the settings can
    // be checked.
    Result r = select("CELLLIMIT=2000 CELLLIMIT=5000 ngrid=12 errlim2 = 3 cubic nominmax");
    EXPECT_EQ(r.error, "Undefined Selector: ERRLIM2\n");
    r = select("CELLLIMIT=2000 CELLLIMIT=5000 ngrid=12.7 cubic nominmax bandlu=1 aspect=2.5");
    ASSERT_EQ(r.error, "");
    auto& s = r.selectors.settings;
    // The first value given wins: 2000 stays although 5000 follows. The checks below also cover a
    // fraction cut off, 12.7 to 12, and words that set another name, such as cubic setting ORDER
    // to 3.
    EXPECT_EQ(s["CELLLIMIT"], 2000);
    EXPECT_EQ(s["NGRID"], 12);
    EXPECT_EQ(s["ORDER"], 3);
    EXPECT_EQ(s["NOMINMAX"], 0);
    EXPECT_EQ(s["PRECONDITION"], 5);
    EXPECT_EQ(s["BANDWIDTH"], 10);
    EXPECT_DOUBLE_EQ(s["ASPECT"], 2.5);
    // Both spellings reach the same setting, so the later 400 under the other spelling does not
    // replace 300.
    EXPECT_EQ(select("CELL_LIMIT=300 CELLLIMIT=400").selectors.settings["CELLLIMIT"], 300);
}

// The column is that of the item's first character in each case, also when the fault lies in its
// value, as with ARCBREAK = 0.
TEST(SelectVocabulary, Errors) {
    struct Case {
        const char* head;
        const char* items;
        const char* message;
        int column;
    } cases[] = {
        {"SELECT", "  PRECONDITION", "Undefined SELECTOR", 3},
        {"SELECT", "  frobnicate ON", "Undefined SELECTOR", 3},
        {"SELECT", " xerrlim 0.001", "Undefined Selector: XERRLIM\n", 2},
        {"INITIAL SELECT", " ORDER=2", "Undefined Selector: ORDER\n", 2},
        {"SELECT", " TCENTER=1",
         "TCENTER is no longer supported\nYour problem should run stably without it.", 2},
        {"SELECT", " ARCBREAK = 0", "ARCBREAK must be positive, not 0", 2},
    };
    for (const Case& c : cases) {
        Result r = run(c.items, "END", c.head);
        EXPECT_EQ(r.error, c.message) << c.items;
        EXPECT_EQ(r.line, 2) << c.items;
        EXPECT_EQ(r.column, c.column) << c.items;
    }
}

TEST(SelectVocabulary, DebugRequests) {
    Result r = select("DEBUG(TREES[(2,3)], grid, PARSER=2)");
    ASSERT_EQ(r.error, "");
    const SelectorFields& f = r.selectors;
    ASSERT_EQ(f.debug_names, (std::vector<std::string>{"TREES", "GRID", "PARSER"}));
    // The pair holds the stage and the level, so TREES[(2,3)] means level 3 at stage 2. A bare
    // name such as grid becomes stage 0, level 1.
    EXPECT_EQ(f.debug_levels[0], std::make_pair(2, 3));
    EXPECT_EQ(f.debug_levels[1], std::make_pair(0, 1));
    EXPECT_EQ(f.debug_switches.count("TREES"), 0u); // a staged request sets no switch
    // A staged request answers for its own stage and gives 0 elsewhere.
    EXPECT_EQ(f.debug_flag("TREES", 2), 3);
    EXPECT_EQ(f.debug_flag("TREES", 1), 0);
    EXPECT_EQ(r.parser_debug, 2);
    r = select("DEBUG(TREES=2 DIVTRAP=5)");
    // A request without a stage sets a switch, and debug_flag then returns it for stage 4 as well.
    // DIVTRAP keeps 1 whatever nonzero level is shown here: 5 becomes 1.
    EXPECT_EQ(r.selectors.debug_switches.at("TREES"), 2);
    EXPECT_EQ(r.selectors.debug_switches.at("DIVTRAP"), 1);
    EXPECT_EQ(r.selectors.debug_flag("TREES", 4), 2);
}

} // namespace
