/*
 * Checks the scanner that splits text into identifiers, numbers, strings, comments and single
 * characters. BToken pulls its input through the virtual get_char and put_back: TextToken supplies
 * them from a string, while ReadToken reads a file and takes its comment marks from a dialect
 * letter. next_token returns the kind and leaves the value in ident, ivalue, rvalue, str or
 * last_char, which must be used before the next call. Faults do not stop the scan; they are left
 * in error, which the tests read after the tokens or reset with clear_error.
 */
#include "text/BToken.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Scanner over a text in memory, configured like the file scanner.
class TextToken : public BToken {
public:
    // A null mark leaves that kind of comment unset, so its characters come out as ordinary
    // tokens.
    TextToken(const std::string& text, const char* block = "/**/", const char* line = "//")
        : input(text) {
        init_classes();
        set_quote('\'');
        set_quote('"');
        if (block) set_block_comment(block);
        if (line) set_line_comment(line);
    }
    std::string input;
    size_t pos = 0;
    // Characters handed back, last in first out; get_char empties this before it takes more of
    // input.
    std::vector<int> back;

    // All tokens up to the end, as text.
    std::vector<std::string> all() {
        std::vector<std::string> out;
        for (int t; (t = next_token()) != tok_end;) {
            char buf[64];
            switch (t) {
            case tok_ident:
                out.push_back("id:" + std::string(ident.c_str()));
                break;
            case tok_int:
                out.push_back("int:" + std::to_string(ivalue));
                break;
            case tok_real:
                std::snprintf(buf, sizeof buf, "real:%g", rvalue);
                out.push_back(buf);
                break;
            case tok_string:
                out.push_back("str:" + std::string(str.c_str()));
                break;
            case tok_comment:
                out.push_back("comment");
                break;
            default:
                // A single character has no value field of its own; it is found in last_char.
                out.push_back(std::string("ch:") + (char)last_char);
                break;
            }
        }
        return out;
    }

protected:
    int get_char() override {
        if (!back.empty()) {
            int c = back.back();
            back.pop_back();
            return c;
        }
        // Zero stands for the end of the text. The cast keeps bytes above 127 from turning
        // negative.
        return pos < input.size() ? (unsigned char)input[pos++] : 0;
    }
    void put_back(int c) override { back.push_back(c); }
};

using V = std::vector<std::string>;

TEST(BToken, TokenTable) {
    // The error is compared after the whole text, so a fault in an early token must survive the
    // later ones. Integers too long for 64 bits wrap: 12345678901234567890 less 2^64 is
    // -6101065172474983726. Leading zeros do not count towards an overflow. A doubled quote is no
    // escape but ends one string and starts the next, and a comment left open at the end is still
    // one comment without an error.
    struct Case {
        const char* text;
        V tokens;
        int error;
    } cases[] = {
        {"abc_1 2.5e3", {"id:abc_1", "real:2500"}, 0},
        {"1..5", {"int:1", "ch:.", "ch:.", "int:5"}, 0},
        {"0xff 0X1F", {"int:255", "int:31"}, 0},
        {"5x", {"int:5", "id:x"}, 0},
        {"1.0e400 1.0e-400", {"real:1e+299", "real:0"}, 0},
        // From a magnitude of 300 on the exponent saturates; 299 is still computed.
        {"2e300 2e299 5e-300 5e-299", {"real:1e+299", "real:2e+299", "real:0", "real:5e-299"}, 0},
        {"7e2 .25 3.", {"real:700", "ch:.", "int:25", "real:3"}, 0},
        {"2e", {"real:2"}, BToken::err_syntax},
        {"12345678901234567890", {"int:-6101065172474983726"}, BToken::err_overflow},
        {"0000000000000000000001234", {"int:1234"}, 0},
        {"9999999999999999999", {"int:-8446744073709551617"}, BToken::err_overflow},
        {"'it''s' \"a'b\"", {"str:it", "str:s", "str:a'b"}, 0},
        {"\"open\nx", {"str:open", "id:x"}, BToken::err_string},
        {"a /* b /* c */ d */ e // f\ng", {"id:a", "comment", "id:e", "comment", "id:g"}, 0},
        {"a */ b", {"id:a", "ch:*", "ch:/", "id:b"}, 0},
        {"/* open /* never closed", {"comment"}, 0},
        {"x+-", {"id:x", "ch:+", "ch:-"}, 0},
    };
    for (const Case& c : cases) {
        TextToken t(c.text);
        EXPECT_EQ(t.all(), c.tokens) << c.text;
        EXPECT_EQ(t.error, c.error) << c.text;
    }
}

// In a radix below ten a digit of the radix or above ends the number; in radix 16
// the letters a to f are digits.
TEST(BToken, DigitsOfTheRadix) {
    // In radix 8, "178" gives 1 * 8 + 7 = 15, and the 8 then starts a number of its own, which
    // comes out as 8. In radix 2, "1012" likewise splits into 101, which is 5, and 2.
    struct Case {
        int radix;
        const char* text;
        V tokens;
    } cases[] = {
        {8, "17 20", {"int:15", "int:16"}},
        {8, "178", {"int:15", "int:8"}},
        {2, "1012", {"int:5", "int:2"}},
        {16, "1f 0ff", {"int:31", "int:255"}},
    };
    for (const Case& c : cases) {
        TextToken t(c.text);
        t.set_radix((int16_t)c.radix);
        EXPECT_EQ(t.all(), c.tokens) << c.radix << " " << c.text;
    }
}

TEST(BToken, DecimalPoint) {
    TextToken t(".25 x.5 1..2");
    // With this setting a point followed by a digit starts a real. In "1..2" the first point
    // stands alone after the 1 and the second begins .2, where the default would give two points
    // and the integer 2.
    t.set_decimal_point();
    EXPECT_EQ(t.all(), (V{"real:0.25", "id:x", "real:0.5", "int:1", "ch:.", "real:0.2"}));
}

TEST(BToken, RealsAreFractionTimesPowerOfTenPlusIntegerPart) {
    // s * 10^(e - k) + integer part * 10^e with reciprocal powers for negative
    // exponents and split products above 1e9: not the correctly rounded value.
    struct Case {
        // In 6.02e23 the fraction digits 02 are s = 2 with k = 2 and e = 23, so the sum is 2 *
        // 10^21 + 6 * 10^23. The powers are written as products to repeat the same roundings.
        const char* text;
        double value;
    } cases[] = {
        {"0.3", 3 * (1.0 / 10)},
        {"0.7", 7 * (1.0 / 10)},
        {"6.02e23", 2 * (1e11 * 1e10) + 6 * (1e12 * 1e11)},
        {"1.5e-7", 5 * (1.0 / 1e8) + 1 * (1.0 / 1e7)},
        {"12.25", 25 * (1.0 / 100) + 12},
    };
    for (const Case& c : cases) {
        TextToken t(c.text);
        ASSERT_EQ(t.next_token(), BToken::tok_real) << c.text;
        // Compared exactly, since a tolerance would also accept the correctly rounded value.
        EXPECT_EQ(t.rvalue, c.value) << c.text;
    }
}

TEST(BToken, OutOfRangeRealsNeverTrap) {
    // With overflow trapping as on engine threads: a fault would end the test program.
    feenableexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    // A mantissa that overflows with an exponent below 300, and long fractions.
    TextToken t("1234567890123e299 0." + std::string(500, '0') + "1e299 0." +
                std::string(400, '3') + "e1");
    // The first number is clamped to 1e299. The second has its 1 at decimal place 501, so 299 -
    // 501 gives 1e-202, although 10^501 itself does not fit a double.
    V got = t.all();
    // Traps go off before the comparisons, so that only the scanning runs under them.
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(got, (V{"real:1e+299", "real:1e-202", "real:3.33333"}));
    // Clamping a real to the limit is not an error, in contrast to the integer part below.
    EXPECT_EQ(t.error, 0);
    // An integer part too long for 64 bits wraps and flags the overflow.
    TextToken w(std::string(25, '9') + ".5");
    // The token is still a real; only the error tells that its integer part is wrong.
    EXPECT_EQ(w.next_token(), BToken::tok_real);
    EXPECT_EQ(w.error, BToken::err_overflow);
}

TEST(BToken, NestingDeeperThanTheStackIsAnError) {
    std::string deep, closing;
    for (int i = 0; i < 7; ++i) {
        deep += "/* ";
        closing += " */";
    }
    // Seven openers are the deepest nesting accepted, and the z proves that all seven closers were
    // matched.
    TextToken ok(deep + closing + " z");
    EXPECT_EQ(ok.all(), (V{"comment", "id:z"}));
    EXPECT_EQ(ok.error, 0);

    // One opener more, the eighth, exceeds the limit.
    TextToken t(deep + "/* " + closing + " */ z");
    t.next_token();
    EXPECT_EQ(t.error, BToken::err_nesting);
    EXPECT_STREQ(BToken::error_text(t.error), "Comments nested deeper than 7 levels");
}

TEST(BToken, SingleCharacterPairComments) {
    TextToken t("a {b {c} d} e } f", "{}", nullptr);
    EXPECT_EQ(t.all(), (V{"id:a", "comment", "id:e", "ch:}", "id:f"}));
    EXPECT_EQ(t.error, BToken::err_syntax);
}

TEST(BToken, DialectWithBracesAndSlashStarKeepsTheKindsApart) {
    // The file scanner's 'F' dialect: "{}", "/**/" and "!"; a closer of the other
    // kind does not end a comment, an opener of the other kind nests.
    struct Case {
        const char* text;
        V tokens;
    } cases[] = {
        {"a /* b } c */ d", {"id:a", "comment", "id:d"}},
        {"a { b */ c } d", {"id:a", "comment", "id:d"}},
        {"a { /* } */ } d", {"id:a", "comment", "id:d"}},
        {"a /* { */ } d */ e", {"id:a", "comment", "id:e"}},
        {"a ! /* x\nb", {"id:a", "comment", "id:b"}},
    };
    const std::string path = testing::TempDir() + "btoken_dialect_f.txt";
    for (const Case& c : cases) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        std::fclose(f);
        ReadToken t('F');
        ASSERT_TRUE(t.open(path.c_str()));
        V got;
        // Other kinds are recorded by their code, so an unexpected token shows up in the failure
        // message.
        for (int code; (code = t.next_token()) != BToken::tok_end;)
            got.push_back(code == BToken::tok_ident     ? "id:" + std::string(t.ident.c_str())
                          : code == BToken::tok_comment ? std::string("comment")
                                                        : "code:" + std::to_string(code));
        t.close();
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_EQ(t.error, 0) << c.text;
    }
    std::remove(path.c_str());
}

TEST(BToken, UngetReturnsTheSameTokenOnce) {
    TextToken t("a 1");
    EXPECT_EQ(t.next_token(), BToken::tok_ident);
    t.unget_token();
    EXPECT_EQ(t.next_token(), BToken::tok_ident);
    // The token was handed back for one repeat only; the scan now moves on to the 1.
    EXPECT_EQ(t.next_token(), BToken::tok_int);
    EXPECT_EQ(t.next_token(), BToken::tok_end);
}

TEST(BToken, ConfigurationFaults) {
    TextToken t("");
    EXPECT_EQ(t.error, 0);
    // The constructor has already set both quotes the scanner has room for.
    t.set_quote('`'); // a third quote
    EXPECT_EQ(t.error, BToken::err_config);
    // Cleared between the steps, or the fault left by the previous one would satisfy the next
    // check.
    t.clear_error();
    t.set_block_comment("(**)"); // a second bracket pair
    EXPECT_EQ(t.error, BToken::err_config);
    t.clear_error();
    // A line comment mark of three characters is refused; "//" has two.
    t.set_line_comment("abc");
    EXPECT_EQ(t.error, BToken::err_config);
}

TEST(BToken, RawRealIntroducer) {
    double x = -3.25;
    std::string text = "#";
    // The eight bytes of the double are appended by length, because -3.25 contains zero bytes. The
    // scanner must take them as data too, although a zero from get_char otherwise means the end.
    text.append(reinterpret_cast<const char*>(&x), 8);
    TextToken t(text + " 4");
    t.set_raw_introducer('#');
    EXPECT_EQ(t.next_token(), BToken::tok_real);
    EXPECT_EQ(t.rvalue, x);
    // Finding the 4 shows that exactly eight bytes were taken after the introducer.
    EXPECT_EQ(t.next_token(), BToken::tok_int);
}

TEST(ReadToken, ReadsAFileInEachDialect) {
    // mkstemp writes the final name into this array, so it cannot be a string literal.
    char path[] = "/tmp/readtoken_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, and fclose closes both.
    FILE* f = fdopen(fd, "w");
    std::fputs("[THREADS] 1..5 { x } ! y\n(* z *) 'q'", f);
    std::fclose(f);
    struct Case {
        // The same text read in two dialects: in F the braces and "!" make comments and "(*" is
        // two plain characters, while in P it is the other way round.
        char dialect;
        V tokens;
    } cases[] = {
        {'F',
         {"ch:[", "id:THREADS", "ch:]", "int:1", "ch:.", "ch:.", "int:5", "comment", "comment",
          "ch:(", "ch:*", "id:z", "ch:*", "ch:)", "str:q"}},
        {'P',
         {"ch:[", "id:THREADS", "ch:]", "int:1", "ch:.", "ch:.", "int:5", "ch:{", "id:x", "ch:}",
          "ch:!", "id:y", "comment", "str:q"}},
    };
    for (const Case& c : cases) {
        ReadToken r(c.dialect);
        ASSERT_TRUE(r.open(path));
        V got;
        for (int t; (t = r.next_token()) != BToken::tok_end;) {
            if (t == BToken::tok_ident)
                got.push_back("id:" + std::string(r.ident.c_str()));
            else if (t == BToken::tok_int)
                got.push_back("int:" + std::to_string(r.ivalue));
            else if (t == BToken::tok_string)
                got.push_back("str:" + std::string(r.str.c_str()));
            else if (t == BToken::tok_comment)
                got.push_back("comment");
            else
                got.push_back(std::string("ch:") + (char)r.last_char);
        }
        EXPECT_EQ(got, c.tokens) << c.dialect;
        EXPECT_TRUE(r.close());
    }
    std::remove(path);
    ReadToken missing('N');
    // A missing file is a false return, not an exception.
    EXPECT_FALSE(missing.open("/nonexistent/x.ini"));
}

} // namespace
