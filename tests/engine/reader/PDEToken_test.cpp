/*
 * Feeds short scripts to the lexer and compares the tokens that come out: their codes, texts,
 * positions and errors, and how names are classified and included files read. A ParseProblem is
 * made first and given to a PDEParserData, which is initialized from lines in memory or from a
 * file; resize_values has to make room before a token value is read. The helper scan then calls
 * readsymbol until the end of the text and turns an exception into a last token, so that faults
 * can be compared like ordinary tokens. The helper show flattens a token list into one string,
 * which makes a mismatch readable.
 */
#include "reader/PDEParserData.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "reader/ScriptTables.h"
#include "support/TempDirTest.h"

using namespace ScriptGrammar;

namespace {

// The text is empty for operators and punctuation, whose code says everything. A code of -1 marks
// an error, with its message and place in text.
struct Tok {
    int code;
    std::string text; // name, string contents or number
};

// Scans lines to the end; a lexer error becomes a final token {-1, message, line:column}.
std::vector<Tok> scan(PDEParserData& d, std::vector<Tok>* out = nullptr) {
    std::vector<Tok> toks;
    d.resize_values(2);
    try {
        for (;;) {
            // The token's value lands in slot 1, the same number that is passed to value() on the
            // next line.
            int c = d.readsymbol(1, false);
            PDEValue& v = d.value(1);
            std::string t;
            // The code tells which member of the value is filled: the symbol for names, integer or
            // number for numerals, and text for strings and for codes above 43, such as SELECT
            // with 184.
            if (c == PDE_identifier || c == PDE_func_ident)
                t = v.symbol->name.c_str();
            else if (c == PDE_integer)
                t = std::to_string(v.integer);
            else if (c == PDE_float) {
                char buf[40];
                // Seventeen digits tell any two doubles apart, which is why 2.5e-3 is expected as
                // 0.0025000000000000001.
                std::snprintf(buf, sizeof buf, "%.17g", v.number);
                t = buf;
            } else if (c == PDE_string || c > 43)
                t = v.text.c_str();
            // The end token is not stored, so the expected lists leave it out.
            if (c == PDE_eof) break;
            toks.push_back({c, t});
        }
    } catch (const RTException& e) {
        // An error without a position leaves this empty, and the text then ends in a bare @.
        std::string where;
        if (e.position)
            where = std::to_string(e.position->start_line) + ":" +
                    std::to_string(e.position->start_column);
        toks.push_back({-1, std::string(e.message ? e.message : "") + "@" + where});
    }
    if (out) *out = toks;
    return toks;
}

std::vector<Tok> scan_text(const std::vector<std::string>& lines, ParseProblem* p = nullptr) {
    // Stands in when the caller passes no problem. It is declared before the parser, so it is
    // destroyed after it.
    ParseProblem local;
    PDEParserData d(p ? p : &local);
    BStringVector v;
    for (const std::string& l : lines)
        v.append(l.c_str());
    EXPECT_TRUE(d.initialize("test.pde", &v));
    return scan(d);
}

// A token prints as its code with the text in parentheses, for example "184(SELECT) "; without a
// text the parentheses are dropped.
std::string show(const std::vector<Tok>& toks) {
    std::string s;
    for (const Tok& t : toks)
        s += std::to_string(t.code) + (t.text.empty() ? "" : "(" + t.text + ")") + " ";
    return s;
}

TEST(PDEToken, TokenTable) {
    struct Case {
        const char* text;
        std::vector<Tok> want;
    } cases[] = {
        {"Temp TEMP temp",
         {{PDE_identifier, "TEMP"}, {PDE_identifier, "TEMP"}, {PDE_identifier, "TEMP"}}},
        {"select Select", {{184, "SELECT"}, {184, "SELECT"}}},
        {"2147483647 2147483648", {{PDE_integer, "2147483647"}, {PDE_float, "2147483648"}}},
        {"0x1F 12x", {{PDE_integer, "31"}, {PDE_integer, "12"}, {PDE_identifier, "X"}}},
        {"1..5", {{PDE_integer, "1"}, {PDE_DOT, ""}, {PDE_float, "0.5"}}},
        {"a<>b a/=b",
         {{PDE_identifier, "A"},
          {PDE_neq, ""},
          {PDE_identifier, "B"},
          {PDE_identifier, "A"},
          {PDE_neq, ""},
          {PDE_identifier, "B"}}},
        {"a=>b", {{PDE_identifier, "A"}, {PDE_equal, ""}, {PDE_gtr, ""}, {PDE_identifier, "B"}}},
        {"<= >= ** *+ // < > * /",
         {{PDE_leq, ""},
          {PDE_geq, ""},
          {PDE_timestimes, ""},
          {PDE_timesplus, ""},
          {PDE_divdiv, ""},
          {PDE_ltn, ""},
          {PDE_gtr, ""},
          {PDE_times, ""},
          {PDE_divide, ""}}},
        {"SIN(x) pi",
         {{PDE_func_ident, "SIN"},
          {PDE_LPAREN, ""},
          {PDE_identifier, "X"},
          {PDE_RPAREN, ""},
          {PDE_identifier, "PI"}}},
        {"'It''s' \"a'b\"", {{PDE_string, "It"}, {PDE_string, "s"}, {PDE_string, "a'b"}}},
        {"2.5e-3 .5 1e2",
         {{PDE_float, "0.0025000000000000001"}, {PDE_float, "0.5"}, {PDE_float, "100"}}},
        {"a { b { c } d } e", {{PDE_identifier, "A"}, {PDE_identifier, "E"}}},
        {"a /* { */ b } */ c", {{PDE_identifier, "A"}, {PDE_identifier, "C"}}},
        {"a ! b c", {{PDE_identifier, "A"}}},
        {"[ ] ^ | ~ @ $ % & : ; ?",
         {{PDE_LBRACKET, ""},
          {PDE_RBRACKET, ""},
          {PDE_CARET, ""},
          {PDE_or, ""},
          {PDE_tilde, ""},
          {PDE_at, ""},
          {PDE_dollar, ""},
          {PDE_percent, ""},
          {PDE_and, ""},
          {PDE_COLON, ""},
          {PDE_semicolon, ""},
          {PDE_character, ""}}},
        {"# 5", {{PDE_sharp, ""}, {PDE_integer, "5"}}},
        {"#define x", {{PDE_character, ""}, {PDE_identifier, "DEFINE"}, {PDE_identifier, "X"}}},
        {"'a\tb'", {{-1, "Un-terminated String@1:1"}}},
        {"x 'abc", {{PDE_identifier, "X"}, {-1, "Un-terminated String@1:3"}}},
        {"a } b", {{PDE_identifier, "A"}, {-1, "Illegal Character@1:3"}}},
        {"1e+", {{-1, "Illegal Character@1:1"}}},
        {"123456789012345678901", {{-1, "Integer Overflow (>9 digits)@1:1"}}},
    };
    for (const Case& c : cases) {
        std::vector<Tok> got = scan_text({c.text});
        EXPECT_EQ(show(got), show(c.want)) << c.text;
    }
}

// Every word the lexer reads as a name gets the code a scan of the grammar's
// terminal names gives: the first keyword of that name (terminals from the first
// with a capital initial on), else a name code.  The words: each terminal name
// that is a word, and each with its last letter dropped or an X added.
TEST(PDEToken, KeywordsAreTheGrammarsFirstTerminalOfTheName) {
    const ParserTables& t = tables;
    // The loops below use this entry as the index of the last terminal, with the names counted
    // from 1.
    const int last = t.dims[8];
    int first = 1;
    // Skips the names before the first capital initial, so that the keyword range runs from first
    // to last.
    while (first <= last && !(t.names[first][0] >= 'A' && t.names[first][0] <= 'Z'))
        first++;
    // Where a name occurs more than once the lowest index wins. 0 means no keyword, which is free
    // because terminals start at 1.
    auto scanned = [&](const std::string& w) {
        for (int s = first; s <= last; s++)
            if (w == t.names[s]) return s;
        return 0;
    };
    auto is_word = [](const std::string& w) {
        // The cast is needed because isalpha is undefined for a negative char.
        if (w.empty() || !(std::isalpha((unsigned char)w[0]) || w[0] == '_')) return false;
        for (char c : w)
            if (!std::isalnum((unsigned char)c) && c != '_') return false;
        return true;
    };
    std::vector<std::string> words;
    for (int s = 1; s <= last; s++) {
        // From SELECT come SELECT, SELEC and SELECTX. A one-letter name cut by a letter is empty,
        // which is_word rejects.
        const std::string n = t.names[s];
        for (const std::string& w : {n, n.substr(0, n.size() - 1), n + "X"})
            if (is_word(w)) {
                // The lexer returns names in capitals, so the word is raised first; otherwise the
                // text comparison below would fail.
                std::string up = w;
                for (char& c : up)
                    c = (char)std::toupper((unsigned char)c);
                words.push_back(up);
            }
    }
    int keywords = 0;
    for (const std::string& w : words) {
        const std::vector<Tok> toks = scan_text({w});
        ASSERT_EQ(toks.size(), 1u) << w << ": " << show(toks);
        // A shortened or lengthened word can itself be a keyword, so the expected code is looked
        // up again instead of being taken from the way the word was made.
        const int want = scanned(w);
        if (want) {
            keywords++;
            EXPECT_EQ(toks[0].code, want) << w;
            EXPECT_EQ(toks[0].text, w);
        } else {
            EXPECT_TRUE(toks[0].code < first || toks[0].code > last) << w << " " << toks[0].code;
        }
    }
    // Guards against an empty pass: if the range of keywords were found wrongly, the loop could
    // succeed without having tested one.
    EXPECT_GT(keywords, 150);
}

TEST(PDEToken, LocationsAndLines) {
    ParseProblem p;
    PDEParserData d(&p);
    BStringVector v;
    v.append("  alpha <=");
    v.append("{ comment");
    v.append("  } 42");
    ASSERT_TRUE(d.initialize("loc.pde", &v));
    d.resize_values(2);
    struct Want {
        int code, line, col, end_col;
    } want[] = {{PDE_identifier, 1, 3, 7}, {PDE_leq, 1, 9, 10}, {PDE_integer, 3, 5, 6}};
    for (const Want& w : want) {
        EXPECT_EQ(d.readsymbol(1, false), w.code);
        const TextLoc& l = d.value(1).position;
        EXPECT_EQ(l.start_line, w.line);
        EXPECT_EQ(l.start_column, w.col);
        EXPECT_EQ(l.end_column, w.end_col);
    }
    EXPECT_EQ(d.readsymbol(1, false), PDE_eof);
}

// A name scanned before its declaration is re-classified once it is declared.
TEST(PDEToken, Reclassify) {
    ParseProblem p;
    // Sorts parameters by their number. The record numbered 7 is then read as a string name and 8
    // as a point name, while 1 gives 0 and stays a plain identifier.
    p.parameter_type = [](const IDRecord& r) { return r.number == 7 ? 7 : r.number == 8 ? 8 : 0; };
    PDEParserData d(&p);
    BStringVector v;
    v.append("f f s pt q");
    ASSERT_TRUE(d.initialize("r.pde", &v));
    d.resize_values(2);
    // Adds the record to the innermost scope under its capital spelling, the form in which the
    // lexer returns names.
    auto declare = [&](const char* name, int kind, int number) {
        IDRecord* r = static_cast<IDRecord*>(d.scopes.innermost()->insert(new IDRecord(name)));
        r->kind = kind;
        r->number = (uint16_t)number;
    };
    EXPECT_EQ(d.readsymbol(1, false), PDE_identifier);
    declare("F", sym::user_function, 0);
    // With true the name already read is classified again and no new one is taken: the line has
    // five names, and six calls read it.
    EXPECT_EQ(d.readsymbol(1, true), PDE_ufunc_ident);
    EXPECT_EQ(d.value(1).symbol->kind, sym::user_function);
    EXPECT_EQ(d.readsymbol(1, false), PDE_ufunc_ident);
    declare("S", sym::parameter, 7);
    declare("PT", sym::parameter, 8);
    declare("Q", sym::parameter, 1);
    EXPECT_EQ(d.readsymbol(1, false), PDE_string_ident);
    EXPECT_EQ(d.readsymbol(1, false), PDE_point_ident);
    EXPECT_EQ(d.readsymbol(1, false), PDE_identifier);
}

class PDETokenFiles : public TempDirTest {};

TEST_F(PDETokenFiles, IncludeByStageAndReturn) {
    write_file("part2.inc", "b c\n");
    // This is what a wrong stage would read: with stage 2 the name becomes part2.inc, and the
    // token WRONG would give a mix-up away. The d after the directive shows that reading goes on
    // in the same line once the included file ends.
    write_file("part1.inc", "wrong\n");
    std::string main = write_file("main.pde", "a\n#INCLUDE \"part\"+$STAGE+\".inc\" d\n");
    ParseProblem p;
    p.folder = dir.string() + "/";
    p.stage = 2;
    PDEParserData d(&p);
    ASSERT_TRUE(d.initialize(main.c_str()));
    EXPECT_EQ(show(scan(d)), show({{PDE_identifier, "A"},
                                   {PDE_identifier, "B"},
                                   {PDE_identifier, "C"},
                                   {PDE_identifier, "D"}}));
}

TEST_F(PDETokenFiles, IncludeFaults) {
    write_file("self.pde", "a\n  #include 'self.pde'\n");
    write_file("gone.pde", "#include 'nothere.inc'\n");
    write_file("empty.pde", "#include ''\n");
    write_file("name.pde", "#include undefinedname\n");
    struct Case {
        const char* file;
        std::string want;
    } cases[] = {
        {"self.pde", "File \"" + dir.string() + "/self.pde\" includes itself@2:"},
        {"gone.pde", "Missing Include File\nnothere.inc@1:"},
        {"name.pde", "Unknown Identifier@1:"},
    };
    for (const Case& c : cases) {
        ParseProblem p;
        p.folder = dir.string() + "/";
        PDEParserData d(&p);
        ASSERT_TRUE(d.initialize((dir / c.file).c_str()));
        std::vector<Tok> toks = scan(d);
        ASSERT_FALSE(toks.empty());
        EXPECT_EQ(toks.back().code, -1) << c.file;
        EXPECT_EQ(toks.back().text.substr(0, c.want.size()), c.want) << c.file;
    }
    {
        // A folder is no include file.
        std::string folder = write_file("folder.pde", "#include '" + dir.string() + "/'\n");
        // No folder is set here, because the script names the directory by its full path.
        ParseProblem p;
        PDEParserData d(&p);
        ASSERT_TRUE(d.initialize(folder.c_str()));
        std::vector<Tok> toks = scan(d);
        ASSERT_FALSE(toks.empty());
        EXPECT_NE(toks.back().text.find("is not a regular file"), std::string::npos)
            << toks.back().text;
    }
    ParseProblem p;
    PDEParserData d(&p);
    ASSERT_TRUE(d.initialize((dir / "empty.pde").c_str()));
    // An empty include name is no error for the lexer: it gives a single PDE_empty token and the
    // scan runs to its end.
    EXPECT_EQ(show(scan(d)), show({{PDE_empty, ""}}));
}

} // namespace
