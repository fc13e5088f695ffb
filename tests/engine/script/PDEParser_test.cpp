#include "script/PDEParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "reader/PDEParserData.h"
#include "reader/ScriptTables.h"
#include "support/ScriptLines.h"

namespace {

// Runs the grammar alone: records each reduced action with the columns its phrase
// covers; the actions in `real` are run as the parser runs them.
class SyntaxParser : public PDEParser {
public:
    SyntaxParser(PDEParserData* d, std::set<int> real) : PDEParser(d), real(std::move(real)) {}
    struct Reduction {
        int action, line, from, to;
    };
    std::vector<Reduction> log;
    std::set<int> real;

protected:
    void reduce(int action, int first, int extra) override {
        if (action == 0 || real.count(action)) {
            PDEParser::reduce(action, first, extra);
        } else {
            merge_positions(action, first, first + extra);
            for (int i = first + extra; i > first; --i)
                clear_value(i);
        }
        const TextLoc& l = store->value(first).position;
        if (action) log.push_back({action, l.start_line, l.start_column, l.end_column});
    }
};

struct Outcome {
    bool ok = false;
    std::string message;
    int line = 0, column = 0;
    std::vector<SyntaxParser::Reduction> log;
};

Outcome parse(const std::vector<std::string>& lines, std::set<int> real = {1, 2, 3, 6, 13, 14},
              bool eof_check = true, bool boundaries = true) {
    ParseProblem p;
    PDEParserData d(&p);
    d.eof_check = eof_check;
    d.boundaries_seen = boundaries;
    SyntaxParser parser(&d, real);
    ParseOutcome r = parse_lines(d, parser, lines, "t.pde");
    Outcome o;
    o.ok = !r.failed;
    o.message = r.error;
    o.line = r.line;
    o.column = r.column;
    o.log = parser.log;
    return o;
}

TEST(PDEParser, AcceptsScriptFrames) {
    struct Case {
        std::vector<std::string> lines;
        int last_action; // action of the <descriptor> rule
    } cases[] = {
        {{"TITLE 'heat'", "END"}, 2}, // the end of the file after END is <junk>
        {{"TITLE 'heat'", "END ."}, 2},
        {{"TITLE 'heat' END x"}, 2},
        {{"TITLE 'a'", "DEFINITIONS k = 1 DEFINITIONS m = 2", "END 12"}, 2},
        {{"TITLE 'a' END TITLE 'b'"}, 1}, // a section keyword after END is left unread
        {{"BATCH 'a' 'b' END"}, 4},
        {{"BATCH 'a', b"}, 4},
    };
    for (const Case& c : cases) {
        Outcome o = parse(c.lines);
        ASSERT_TRUE(o.ok) << c.lines[0] << ": " << o.message;
        ASSERT_FALSE(o.log.empty());
        EXPECT_EQ(o.log.back().action, c.last_action) << c.lines[0];
    }
    // END 12 reduces by its own action; two DEFINITIONS sections are two paragraphs.
    Outcome o = parse({"DEFINITIONS k = 1 DEFINITIONS m = 2", "END 12"});
    int sixes = 0, fourteens = 0;
    for (auto& r : o.log) {
        sixes += r.action == 6;
        fourteens += r.action == 14;
    }
    EXPECT_EQ(sixes, 1);
    EXPECT_EQ(fourteens, 1);
}

TEST(PDEParser, EndOfScriptChecks) {
    Outcome o = parse({"TITLE 'x'", "DEFINITIONS k=1"});
    EXPECT_EQ(o.message, "Unexpected End of File");
    EXPECT_EQ(o.line, 2);
    EXPECT_TRUE(parse({"TITLE 'x'"}, {1, 2, 3}, false).ok); // end of file allowed
    o = parse({"TITLE 'x'", "  END"}, {1, 2, 3}, true, false);
    EXPECT_EQ(o.message, "No BOUNDARIES Specified");
    EXPECT_EQ(o.line, 2);
    EXPECT_EQ(o.column, 3);
}

// Power groups to the left: (x^2)^3.
TEST(PDEParser, PowerGroupsLeft) {
    Outcome o = parse({"DEFINITIONS a = x^2^3", "END"});
    ASSERT_TRUE(o.ok) << o.message;
    std::vector<std::pair<int, int>> powers;
    for (auto& r : o.log)
        if (r.action == 409) powers.push_back({r.from, r.to});
    ASSERT_EQ(powers.size(), 2u);
    EXPECT_EQ(powers[0], std::make_pair(17, 19)); // x^2
    EXPECT_EQ(powers[1], std::make_pair(17, 21)); // (x^2)^3
    // Multiplication binds tighter than addition, power tighter than both.
    o = parse({"DEFINITIONS a = 1+b*c^2", "END"});
    std::vector<int> order;
    for (auto& r : o.log)
        if (r.action == 398 || r.action == 404 || r.action == 409) order.push_back(r.action);
    EXPECT_EQ(order, (std::vector<int>{409, 404, 398}));
}

TEST(PDEParser, SyntaxErrors) {
    struct Case {
        std::vector<std::string> lines;
        std::string message;
        int line, column;
    } cases[] = {
        {{"DEFINITIONS", "  a = SIN[x]"},
         "Illegal symbol encountered in input:  <[>\n"
         "Version 6 and later do not allow brackets in place of parens.",
         2,
         10},
        {{"VARIABLES", " u, sin"}, "The built-in function SIN cannot be used here.", 2, 5},
        {{"TITLE 'x' )"}, "Morvane grammar does not allow '<)>' in this location.\n", 1, 11},
        {{"DEFINITIONS a = (1"},
         "Morvane grammar does not allow '<eof>' in this location.\n",
         1,
         0},
    };
    for (const Case& c : cases) {
        Outcome o = parse(c.lines);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.message.substr(0, c.message.size()), c.message) << c.lines[0];
        EXPECT_EQ(o.line, c.line) << c.message;
        if (c.column) {
            EXPECT_EQ(o.column, c.column) << c.message;
        }
    }
    // Many choices: the count and the first five terminals, one per line.
    Outcome o = parse({"BATCH DELAY = )"});
    size_t at = o.message.find("Some of the ");
    ASSERT_NE(at, std::string::npos) << o.message;
    std::string list = o.message.substr(o.message.find(":\n", at) + 2);
    int lines = 0;
    for (char ch : list)
        lines += ch == '\n';
    EXPECT_LE(lines, 5);
    EXPECT_GE(lines, 1);
    // Few choices: all of them.
    o = parse({"TITLE 'x' )"});
    EXPECT_NE(o.message.find("\nAllowable symbols are:\n<plus>\n"), std::string::npos) << o.message;
}

// A statement that files into the problem's records is refused, at its position, by a
// parse that has no problem.
TEST(PDEParser, StatementsNeedingTheProblemAreRefusedWithoutOne) {
    ParseProblem p;
    PDEParserData d(&p);
    BStringVector v;
    v.append("TITLE 'x'");
    v.append("  PLOTS contour(u)");
    ASSERT_TRUE(d.initialize("t.pde", &v));
    PDEParser parser(&d);
    try {
        parser.parse();
        FAIL() << "accepted";
    } catch (const RTException& e) {
        std::string m = e.message;
        EXPECT_NE(m.find("needs the problem's records"), std::string::npos) << m;
        ASSERT_TRUE(e.position);
        EXPECT_EQ(e.position->start_line, 2);
    }
}

// A script whose statements this build carries out reaches END and its checks.
TEST(PDEParser, ReachesEnd) {
    struct Case {
        bool boundaries;
        const char* message;
    } cases[] = {{false, "No BOUNDARIES Specified"}, {true, ""}};
    for (const Case& c : cases) {
        ParseProblem p;
        PDEParserData d(&p);
        d.eof_check = true;
        d.boundaries_seen = c.boundaries;
        BStringVector v;
        v.append("SELECT ICCG OFF cellLimit = 300 DEBUG(trees[(2,3)])");
        v.append("END");
        ASSERT_TRUE(d.initialize("t.pde", &v));
        PDEParser parser(&d);
        std::string got;
        try {
            parser.parse();
        } catch (const RTException& e) {
            got = e.message;
            ASSERT_TRUE(e.position);
            EXPECT_EQ(e.position->start_line, 2);
        }
        EXPECT_EQ(got, c.message);
        EXPECT_EQ(d.end_position.start_line, 2);
        EXPECT_EQ(d.selectors.settings["CELLLIMIT"], 300);
    }
}

// Deeply nested phrases grow the value stack in steps without losing entries.
TEST(PDEParser, DeepNesting) {
    std::string expr(500, '(');
    expr += "x";
    expr += std::string(500, ')');
    Outcome o = parse({"DEFINITIONS a = " + expr, "END"});
    ASSERT_TRUE(o.ok) << o.message;
    int parens = 0;
    for (auto& r : o.log)
        if (r.action == 410) {
            EXPECT_EQ(r.to - r.from + 1, 2 * (parens + 1) + 1);
            ++parens;
        }
    EXPECT_EQ(parens, 500);
}

} // namespace
