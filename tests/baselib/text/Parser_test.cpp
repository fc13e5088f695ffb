/*
 * Checks a table-driven parser by feeding it small calculator texts and comparing the bracketed
 * groupings, error messages and stack sizes that come back. CalcParser supplies the callbacks: it
 * reads tokens from a string, keeps a value and a position for each stack slot, and builds text
 * when a phrase is reduced. A test sets the input, calls parse and then looks at the recorded
 * statements, error or growth. The lists of statements and growth steps are not cleared between
 * parses, so a second parse on the same object adds to them.
 */
#include "text/Parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "support/CalcTables.cpp" // generated from CalcGrammar.lrg (not compiled on its own)

using namespace CalcGrammar;

namespace {

// Builds a bracketed text of each phrase, so the tests see how the input was grouped.
class CalcParser : public Parser {
public:
    explicit CalcParser(std::string text) : input(std::move(text)) { set_tables(tables); }

    std::string input;
    size_t pos = 0;
    int line = 1, column = 1;
    // An int makes neither a string nor a pair, so {1} is a count in both vectors: slot 0 exists
    // before the first call of grow_values.
    std::vector<std::string> values{1};
    std::vector<std::pair<int, int>> where{1};
    std::vector<std::string> statements;
    std::vector<int> growth;
    int tokens_read = 0;
    std::string error;
    bool throw_on_error = false;

protected:
    // Stores the token's text and start position in slot index and returns its terminal number.
    int next_token(int index) override {
        ++tokens_read;
        while (pos < input.size() && isspace((unsigned char)input[pos])) {
            if (input[pos++] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        where[index] = {line, column};
        // The position is stored by now, so an error at the end of the input has a place to
        // report. The slot's text stays as it was.
        if (pos >= input.size()) return CALC_end;
        size_t start = pos;
        char c = input[pos++];
        int code = -1;
        if (isdigit((unsigned char)c)) {
            while (pos < input.size() && isdigit((unsigned char)input[pos]))
                ++pos;
            code = CALC_num;
        } else if (isalpha((unsigned char)c)) {
            while (pos < input.size() && isalpha((unsigned char)input[pos]))
                ++pos;
            std::string w = input.substr(start, pos - start);
            // The word is read to its last letter before it is compared, so "iff" is not taken for
            // "if" but gives 999.
            code = w == "if" ? CALC_if : w == "then" ? CALC_then : w == "else" ? CALC_else : 999;
        } else {
            // Both lists must stay in the same order, since the offset found in one picks the
            // entry of the other: ')' is at offset 3 and gives CALC_RPAREN.
            const char* ops = "+*();";
            const int codes[] = {CALC_PLUS, CALC_TIMES, CALC_LPAREN, CALC_RPAREN, CALC_SEMI};
            const char* p = strchr(ops, c);
            code = p ? codes[p - ops] : 999;
        }
        values[index] = input.substr(start, pos - start);
        // White space ends a token, so it cannot span lines and its length is all the column has
        // to advance.
        column += (int)(pos - start);
        return code;
    }
    void syntax_error(int state, int token, const int16_t* expected, int count, int last) override {
        std::string list;
        // Numbers above last are passed over, which keeps the list to terminals.
        for (int i = 0; i < count; ++i)
            if (expected[i] <= last) list += std::string(" ") + symbol_name(expected[i]);
        auto [l, c] = where[kept];
        error = "line " + std::to_string(l) + " column " + std::to_string(c) + ": " +
                symbol_name(token) + " in state " + std::to_string(state) + ", expected" + list;
        // Leaves parse with an int, the type that EXPECT_THROW names; without it the test learns
        // of the error through failed().
        if (throw_on_error) throw 0xFFFF;
    }
    // Slots run from 0 to capacity, hence one more than capacity. resize keeps the values already
    // on the stack.
    void grow_values(int capacity) override {
        growth.push_back(capacity);
        values.resize(capacity + 1);
        where.resize(capacity + 1);
    }
    void free_values() override {}
    // The position has to travel with its value, or syntax_error would report the place of another
    // token.
    void move_value(int to, int from) override {
        values[to] = values[from];
        where[to] = where[from];
    }
    void clear_value(int index) override { values[index].clear(); }
    void merge_positions(int, int, int) override {}
    // Replaces a phrase by its result: slots first to first + extra hold its symbols, and slot
    // first takes the text. For 2*3, extra is 2, v is "2", "*", "3" and the result is "(2*3)".
    void reduce(int action, int first, int extra) override {
        std::vector<std::string> v(values.begin() + first, values.begin() + first + extra + 1);
        switch (action) {
        // The expression already stands in slot first, so it is only recorded; an enclosing if
        // picks it up from there as v[3] or v[5].
        case 2:
            statements.push_back(v[0]);
            break;
        case 3:
            values[first] = "if " + v[1] + " {" + v[3] + "}";
            statements.push_back(values[first]);
            break;
        case 4:
            values[first] = "if " + v[1] + " {" + v[3] + "} else {" + v[5] + "}";
            statements.push_back(values[first]);
            break;
        case 5:
            values[first] = "(" + v[0] + "+" + v[2] + ")";
            break;
        case 6:
            values[first] = "(" + v[0] + "*" + v[2] + ")";
            break;
        case 7:
            // The brackets are dropped because the sum and product cases write their own; a lone
            // (7) gives 7.
            values[first] = v[1];
            break;
        // Other rules keep the value of their first symbol, which is in slot first already.
        default:
            break;
        }
    }
};

TEST(Parser, GroupsByPrecedenceAndReadsEachTokenOnce) {
    CalcParser p("1+2*3+4 ; (1+2)*3");
    p.parse();
    ASSERT_FALSE(p.failed()) << p.error;
    ASSERT_EQ(p.statements.size(), 2u);
    EXPECT_EQ(p.statements[0], "((1+(2*3))+4)");
    EXPECT_EQ(p.statements[1], "((1+2)*3)");
    // Default reductions keep the token and shift it again without reading it twice.
    EXPECT_EQ(p.tokens_read, 16); // 15 tokens and the end
    EXPECT_EQ(p.capacity(), 0);   // stacks freed at the end
}

TEST(Parser, ShiftWinsTheDanglingElse) {
    CalcParser p("if 1 then if 2 then 3 else 4");
    p.parse();
    ASSERT_FALSE(p.failed()) << p.error;
    // Inner statements are reduced and recorded before the if around them, so back() is the
    // outermost one.
    EXPECT_EQ(p.statements.back(), "if 1 {if 2 {3} else {4}}");
}

TEST(Parser, StackGrowsByTheIncrement) {
    // All 250 brackets and the number are stacked before a bracket pair can be reduced. These 251
    // entries exceed 200, so a third step to 300 is needed.
    std::string text(250, '(');
    text += "7";
    text += std::string(250, ')');
    CalcParser p(text);
    p.parse();
    ASSERT_FALSE(p.failed()) << p.error;
    EXPECT_EQ(p.statements.back(), "7");
    EXPECT_EQ(p.growth, (std::vector<int>{100, 200, 300}));
}

TEST(Parser, SyntaxErrorReportsPositionAndExpectedTerminals) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 +\n  2 * )", "line 2 column 7: ) in state "},
        {"1 2", "line 1 column 3: <num> in state "},
        {"if 1 else 2", "line 1 column 6: else in state "},
    };
    for (const Case& c : cases) {
        CalcParser p(c.text);
        p.parse();
        EXPECT_TRUE(p.failed()) << c.text;
        // With start 0, rfind matches only at the beginning. The compared prefix stops before the
        // state number, which depends on the generated tables.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << p.error;
    }
    CalcParser p("1 + )");
    p.parse();
    // After '+' only the start of a term may follow.
    EXPECT_NE(p.error.find("expected <num> ("), std::string::npos) << p.error;
}

TEST(Parser, ExpectedTerminalsAreThoseOfTheStateAfterTheCompletedPhrase) {
    // The phrase before the offending token is reduced as far as the token allows;
    // the report lists the terminals that may follow in the state reached.
    struct Case {
        const char* text;
        std::set<std::string> expected;
    } cases[] = {
        {"1 2", {"*"}},                          // 1 is a term: only * extends it
        {"1 + 2 )", {"+"}},                      // 1 + 2 is a statement's expression
        {"( 1 + 2 ;", {"+", ")"}},               // an expression in brackets
        {"if 1 + 2 ;", {"then", "+"}},           // the condition is complete
        {"1 ; )", {"<num>", "(", "if"}},         // a statement must start
        {"if 1 then 2 ;", {"<num>", "(", "if"}}, // ... also at the end of the input
    };
    for (const Case& c : cases) {
        CalcParser p(c.text);
        p.parse();
        ASSERT_TRUE(p.failed()) << c.text;
        const size_t at = p.error.find(", expected");
        ASSERT_NE(at, std::string::npos) << p.error;
        // The text ", expected" is 10 characters long, so the stream starts at the list itself.
        std::istringstream words(p.error.substr(at + 10));
        std::set<std::string> got;
        for (std::string w; words >> w;)
            got.insert(w);
        EXPECT_EQ(got, c.expected) << c.text << ": " << p.error;
    }
}

TEST(Parser, RunsSeveralParsesWithOneObject) {
    CalcParser p("1+1");
    p.parse();
    // Line and column run on from the first parse; only the text and the reading position are set
    // anew.
    p.input = "2*2";
    p.pos = 0;
    p.parse();
    ASSERT_EQ(p.statements.size(), 2u);
    EXPECT_EQ(p.statements[1], "(2*2)");
}

TEST(Parser, ParseAfterAThrownErrorStartsWithFreshStacks) {
    CalcParser p("1 + + 2");
    p.throw_on_error = true;
    EXPECT_THROW(p.parse(), int);
    p.input = "3*3";
    p.pos = 0;
    p.values.assign(1, ""); // the subclass dropped its value stack
    p.where.assign(1, {0, 0});
    p.parse();
    ASSERT_FALSE(p.failed()) << p.error;
    EXPECT_EQ(p.statements.back(), "(3*3)");
    // The second 100 shows that the second parse began without capacity; a stack kept from the
    // first would have left a single entry.
    EXPECT_EQ(p.growth, (std::vector<int>{100, 100}));
}

TEST(Parser, OneStateGrammarAcceptsAtOnce) {
    // State 1 accepts its first token through a shift-reduce entry of rule 0.
    static const char names[2][41] = {"<end>", "<s>"};
    static const uint16_t rules[1][3] = {{0, 1, 1}};
    static const uint16_t states[1][5] = {{1, 1, 0, 0, 1}};
    static const int16_t symbols[1] = {0};
    static const uint16_t targets[1] = {0};
    static const uint32_t sets[8] = {};
    static const ParserTables one = {
        "One", {1, 1, 2, 1, 1, 0, 8, 0, 0, 1}, names, rules, states, symbols, targets, sets};
    struct One : Parser {
        int reads = 0, errors = 0, reductions = 0, freed = 0;
        int next_token(int) override {
            ++reads;
            // Symbol 0 is "<end>", so the first read already reports the end of the input.
            return 0;
        }
        void syntax_error(int, int, const int16_t*, int, int) override { ++errors; }
        void grow_values(int) override {}
        void free_values() override { ++freed; }
        void move_value(int, int) override {}
        void clear_value(int) override {}
        void merge_positions(int, int, int) override {}
        void reduce(int, int, int) override { ++reductions; }
    } p;
    p.set_tables(one);
    p.parse();
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(p.reads, 1);
    EXPECT_EQ(p.errors, 0);
    // Accepting does not call reduce, even though the entry belongs to a rule.
    EXPECT_EQ(p.reductions, 0);
    EXPECT_EQ(p.freed, 1);
    EXPECT_EQ(p.capacity(), 0);
}

TEST(Parser, MissingTablesAreRefused) {
    struct Bare : Parser {
        int next_token(int) override { return 0; }
        void syntax_error(int, int, const int16_t*, int, int) override {}
        void grow_values(int) override {}
        void free_values() override {}
        void move_value(int, int) override {}
        void clear_value(int) override {}
        void merge_positions(int, int, int) override {}
        void reduce(int, int, int) override {}
    } bare;
    // Without set_tables the name is still the default, and parse has to throw instead of reading
    // a token.
    EXPECT_STREQ(bare.name, "empty");
    EXPECT_THROW(bare.parse(), RTException);
}

} // namespace
