#include "reader/ScriptTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

const ParserTables& T = ScriptGrammar::tables;

int find_symbol(const char* name) {
    for (int s = 0; s <= T.dims[9]; ++s)
        if (std::strcmp(T.names[s], name) == 0) return s;
    return -1;
}

TEST(ScriptGrammar, CountsOfTheLanguage) {
    EXPECT_EQ(T.dims[1], 826); // rules
    EXPECT_EQ(T.dims[2], T.dims[0] + T.dims[1]);
    EXPECT_EQ(T.dims[3], 226); // nonterminals
    EXPECT_EQ(T.dims[6], 8);   // words per lookahead set
    EXPECT_EQ(T.dims[7], 485); // actions
    EXPECT_EQ(T.dims[8], 236); // last terminal
    EXPECT_EQ(T.dims[9], 462); // last symbol

    std::set<int> actions;
    for (int r = 0; r < T.dims[1]; ++r) {
        if (T.rules[r][0]) actions.insert(T.rules[r][0]);
        EXPECT_GE(T.rules[r][1], 1) << "rule " << r + 1;
        EXPECT_LE(T.rules[r][1], 10) << "rule " << r + 1;
        EXPECT_GT(T.rules[r][2], 236) << "rule " << r + 1;
    }
    EXPECT_EQ(actions.size(), 484u);
    EXPECT_EQ(actions.count(7), 0u);
    EXPECT_EQ(*actions.begin(), 1);
    EXPECT_EQ(*actions.rbegin(), 485);
}

TEST(ScriptGrammar, SymbolNumbering) {
    struct Case {
        int number;
        const char* name;
    } cases[] = {{0, "<empty>"},
                 {1, "<eof>"},
                 {2, "<identifier>"},
                 {43, "<string.ident>"},
                 {44, "ACUMESH"},
                 {89, "END"},
                 {118, "@GRIDSIZE"},
                 {232, "<conic.seg>"},
                 {236, "TODEGREES"},
                 {237, "<descriptor>"},
                 {292, "<parameter.definition"},
                 {322, "<BC>"},
                 {462, "<vs.var>"}};
    for (const Case& c : cases)
        EXPECT_STREQ(T.names[c.number], c.name);
}

TEST(ScriptGrammar, RulesOfTheFrame) {
    // rule: action, length, left-hand side
    struct Case {
        int rule, action, length;
        const char* lhs;
    } cases[] = {{1, 1, 2, "<descriptor>"}, {2, 2, 3, "<descriptor>"}, {3, 3, 2, "<descriptor>"},
                 {4, 4, 2, "<descriptor>"}, {5, 4, 2, "<descriptor>"}, {6, 13, 1, "<paragraphs>"},
                 {7, 14, 2, "<paragraphs>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(T.rules[c.rule - 1][0], c.action) << c.rule;
        EXPECT_EQ(T.rules[c.rule - 1][1], c.length) << c.rule;
        EXPECT_STREQ(T.names[T.rules[c.rule - 1][2]], c.lhs) << c.rule;
    }
    // The last rules are those of the optimisation statements.
    EXPECT_EQ(T.rules[825][0], 485);
    EXPECT_EQ(T.rules[825][1], 10);
    EXPECT_EQ(T.rules[825][2], find_symbol("<vs.var>"));
}

// ENDREPEAT is reduced as it is shifted: no lookahead is held after it.
TEST(ScriptGrammar, EndRepeatIsShiftReduced) {
    int endrepeat = find_symbol("ENDREPEAT");
    ASSERT_EQ(endrepeat, 92);
    int seen = 0;
    for (int s = 0; s < T.dims[0]; ++s) {
        const uint16_t* st = T.states[s];
        for (int e = 0; e < st[0]; ++e)
            if (T.entry_symbols[st[4] - 1 + e] == endrepeat) {
                ++seen;
                EXPECT_LT(e, st[1]) << "state " << s + 1 << " shifts ENDREPEAT to a state";
                int rule = T.entry_targets[st[4] - 1 + e];
                EXPECT_STREQ(T.names[T.rules[rule - 1][2]], "<end.repeat>");
            }
    }
    EXPECT_GT(seen, 0);
}

} // namespace
