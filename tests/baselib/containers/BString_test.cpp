/*
 * Checks BString, a counted character string with its own buffer, from number formatting and
 * storage through editing, path splitting and comparison to hashing. The format tests run tables
 * of FormatCase rows through format_double, while the printing and release checks write to a
 * temporary file that file_text reads back. Character positions count from 1 and a search result
 * of 0 means not found, yet the text member itself is indexed from 0. The default digit count and
 * the log file outlive a string, so a test that changes one puts it back before it ends.
 */
#include "containers/BString.h"
#include "runtime/Log.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Rewinding flushes what was written and permits the change from writing to reading on the same
// stream. The stream is left at its end and stays open for the caller to close.
std::string file_text(FILE* f) {
    std::string out;
    rewind(f);
    // The character is held as an int so that a byte 0xff stays distinct from EOF.
    for (int c; (c = fgetc(f)) != EOF;)
        out.push_back(char(c));
    return out;
}

// One call of format_double and its expected text. The text opens with a sign column, blank or
// minus, which digits does not count. Normally digits covers everything after it, point and
// exponent included: 123.456 with 8 gives the eight characters 123.4560. With wide set it covers
// the mantissa alone, so 1.234000 takes all 8 and e-3 follows.
struct FormatCase {
    double x;
    int digits;
    bool strip;
    bool wide;
    const char* text;
};

TEST(BStringFormat, DoubleTable) {
    // Plain notation is used while the whole part and its point fit. 100000 needs seven
    // characters, so it stays plain at 8 digits but turns to an exponent at 6. Stripping removes
    // trailing zeros; in exponent form the point stays, as in 1.e+5.
    const FormatCase cases[] = {
        {123.456, 8, false, false, " 123.4560"},
        {0, 8, false, false, " 0.000000"},
        {0, 8, true, false, " 0"},
        {100000, 8, true, false, " 100000"},
        {100000, 6, true, false, " 1.e+5"},
        {123456789, 8, false, false, " 1.235e+8"},
        {-0.0001234, 8, false, false, "-1.234e-4"},
        {0.00123, 8, false, false, " 0.001230"},
        {0.001234, 8, false, true, " 1.234000e-3"},
        {9.9999999, 8, false, false, " 10.00000"},
        {1e300, 8, false, false, " 1.0e+300"},
    };
    BString s;
    // The same string takes every row, so text left over from a longer earlier result would show
    // in a shorter one.
    for (const FormatCase& c : cases)
        EXPECT_STREQ(s.format_double(c.x, c.digits, c.strip, c.wide), c.text)
            << c.x << " D=" << c.digits << " strip=" << c.strip << " wide=" << c.wide;
}

TEST(BStringFormat, DoubleEdges) {
    // The limits of the width rule: 1234567 and its point fill 8 characters exactly, whereas
    // 12345678 would need 9 and goes to exponent form. Where even the shortest exponent form is
    // too long, the width gives way: 12345 at 3 digits gives the four characters 1e+4.
    const FormatCase cases[] = {
        // Rounding carries the exponent into a wider field: the text keeps its width.
        {9.9999999e9, 8, false, false, " 1.00e+10"},
        {-2.5, 8, true, false, "-2.5"},
        {1e9, 8, false, false, " 1.000e+9"},
        {99999999.6, 8, false, false, " 1.000e+8"},
        {1234567, 8, false, false, " 1234567"}, // a point left at the end is dropped
        {12345678, 8, false, false, " 1.235e+7"},
        {1.7976931348623157e308, 8, false, false, " 1.8e+308"},
        {0.5, 1, false, false, " 1"},
        {0.3, 1, false, false, " 0"},
        {0.05, 2, false, false, " 0"},
        {12345, 3, false, false, " 1e+4"},
        {1.0 / 3, 0, false, false, " 0.3333333333333333"}, // D out of range means 18
        {std::numeric_limits<double>::infinity(), 8, false, false, " Inf"},
        {-std::numeric_limits<double>::infinity(), 8, false, false, "-Inf"},
        {std::nan(""), 8, false, false, " NaN"},
    };
    BString s;
    for (const FormatCase& c : cases)
        EXPECT_STREQ(s.format_double(c.x, c.digits, c.strip, c.wide), c.text)
            << c.x << " D=" << c.digits << " strip=" << c.strip << " wide=" << c.wide;
}

TEST(BStringFormat, NoTrapWithFloatingPointTrapsOn) {
    // The engine runs with traps on invalid operation, division by zero and overflow.
    const double values[] = {std::nan(""),
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             0.0,
                             -1e-300};
    // Flags left by earlier code are cleared first, since on x87 a pending flag can trap as soon
    // as it is unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    BString s;
    std::string out;
    // Bit 0 of mode is strip and bit 1 is wide, so modes 0 to 3 cover the four combinations. A
    // trap raised here ends the whole test program instead of failing one check.
    for (double x : values)
        for (int d : {1, 5, 8, 18})
            for (int mode = 0; mode < 4; ++mode)
                out += s.format_double(x, d, mode & 1, mode & 2);
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_FALSE(out.empty());
    EXPECT_STREQ(s.format_double(-1e-300, 8, false, false), "-1.0e-300");
}

TEST(BStringFormat, DefaultDigitsAndPrinters) {
    BString s;
    EXPECT_EQ(BString::default_digits(), 8);
    EXPECT_STREQ(s.format_double(123.456), " 123.4560");
    EXPECT_STREQ(s.format_double_stripped(2.5), " 2.5");
    BString::set_default_digits(5);
    EXPECT_STREQ(s.format_double(3.14159), " 3.142");
    // The default is shared by all strings, so it is restored for the tests that follow. The
    // checks above are EXPECTs, which do not return early, so this line is reached even when one
    // fails.
    BString::set_default_digits(8);

    EXPECT_STREQ(s.format_int(-42), "-42");
    EXPECT_STREQ(s.format_int(7, 4), "   7");

    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // Six digits give 2.5000, which is then right-aligned in a field of 10 characters.
    print_number(f, 2.5, 6, 10);
    BString("abc").print(f, "<", ">");
    BString().print(f, "[", "]");
    BString("xy").println(f);
    BString().println(f);
    BString("ab").print_padded(f, 5, "|");
    // Padding only fills up to the width; a longer text is printed whole, not cut to 3.
    BString("abcdef").print_padded(f, 3, "|");
    EXPECT_EQ(file_text(f), "    2.5000<abc>[]xy\n\nab   |abcdef|");
    fclose(f);
}

TEST(BStringStorage, BufferSizes) {
    // In these cases limit is one less than a multiple of 16, which leaves a byte for the
    // terminating zero: 17 characters need 18 bytes, rounded up to 32, so limit is 31. The
    // eighteenth character therefore fits without a new buffer, and the text pointer must not
    // change.
    BString a("abcdefghijklmnopq"); // 17 characters
    EXPECT_EQ(a.length, 17);
    EXPECT_EQ(a.limit, 31);
    const char* before = a.text;
    a.append_char('r');
    EXPECT_EQ(a.text, before);
    EXPECT_STREQ(a.c_str(), "abcdefghijklmnopqr");

    BString b("");
    EXPECT_EQ(b.limit, 15);
    BString c(3, 20); // zero-filled, length 3
    EXPECT_EQ(c.length, 3);
    EXPECT_EQ(c.limit, 31);
    EXPECT_EQ(c.text[0], 0);

    BString d(a);
    EXPECT_EQ(d.limit, a.limit);
    EXPECT_STREQ(d.c_str(), a.c_str());
    EXPECT_NE(d.text, a.text);
}

TEST(BStringStorage, SetCopyMoveRelease) {
    BString s("hello");
    s.set(nullptr);
    EXPECT_EQ(s.length, 0);
    EXPECT_STREQ(s.c_str(), "");
    // A default string has no buffer at all, but c_str still returns an empty text, never null.
    BString none;
    EXPECT_EQ(none.text, nullptr);
    EXPECT_STREQ(none.c_str(), "");

    s.set("world");
    BString t;
    t.copy(s);
    EXPECT_STREQ(t.c_str(), "world");
    t.copy(none);
    EXPECT_EQ(t.length, 0);
    EXPECT_STREQ(t.c_str(), "");

    BString m;
    const char* p = s.text;
    // A move hands over the buffer itself, so the pointer is unchanged and the source is left
    // without text, length or limit.
    m.move(s);
    EXPECT_EQ(m.text, p);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.limit, 0);
    EXPECT_EQ(s.length, 0);

    // Assigning from the own text does not read freed memory.
    m.set(m.c_str() + 2);
    EXPECT_STREQ(m.c_str(), "rld");

    // An owned string without a text is logged, not freed.
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    set_log_file(log, true);
    BString bad;
    bad.limit = 16;
    bad.release();
    // The log goes back to stdout before the temporary file is closed, so later messages cannot
    // reach a closed stream.
    set_log_file(stdout, true);
    std::string logged = file_text(log);
    fclose(log);
    EXPECT_NE(logged.find("BAD RELEASE BString("), std::string::npos) << logged;
    EXPECT_NE(logged.find(" LIMIT=16 ACCESS="), std::string::npos) << logged;
    EXPECT_EQ(bad.limit, 0);
    EXPECT_EQ(bad.text, nullptr);
}

TEST(BStringStorage, ResizeAndBorrowedText) {
    BString s("abc");
    s.resize(2, 0);
    EXPECT_STREQ(s.c_str(), "ab");
    s.resize(5, 40); // grows: old text carried over, new bytes zero
    EXPECT_EQ(s.length, 5);
    EXPECT_EQ(s.limit, 47);
    // The explicit length makes the comparison cover the three zero bytes, where a C string
    // comparison would stop after ab.
    EXPECT_EQ(std::string(s.text, 5), std::string("ab\0\0\0", 5));

    static const char shared[] = "shared";
    BString b;
    // The string borrows a constant array, which must never be written. Appending has to copy the
    // characters into a buffer of its own first, leaving the array as it was.
    b.text = const_cast<char*>(shared);
    b.length = 6;
    b.append("!");
    EXPECT_STREQ(b.c_str(), "shared!");
    EXPECT_STREQ(shared, "shared");
}

TEST(BStringStorage, SixteenBitBound) {
    std::string big(70000, 'x');
    // Text beyond max_chars is cut off, and later growth leaves the length at that bound without
    // reporting an error. The terminating zero sits just past the last character, at
    // text[max_chars].
    BString s(big.c_str());
    EXPECT_EQ(s.length, BString::max_chars);
    EXPECT_EQ(s.limit, BString::max_chars);
    s.append("yz");
    s.append_char('y');
    s.insert(BString("q"), 1);
    EXPECT_EQ(s.length, BString::max_chars);
    EXPECT_EQ(s.text[BString::max_chars], 0);

    BString t;
    t.resize(100000, 100000);
    EXPECT_EQ(t.length, BString::max_chars);
    t.format_int(1, 80000);
    EXPECT_EQ(t.length, BString::max_chars);
}

TEST(BStringEdit, AppendJoinInsert) {
    BString s("ab");
    s.append(BString("cd"));
    s.append("efgh", 2);
    s.append("ij");
    EXPECT_STREQ(s.c_str(), "abcdefij");
    s.append(s);
    EXPECT_STREQ(s.c_str(), "abcdefijabcdefij");
    BString grow("0123456789abcde"); // limit 15, full after one more
    // The source lies in the string's own buffer, and 20 characters exceed its limit of 15, so the
    // old text must stay readable until the copy is done.
    grow.append(grow.c_str() + 10);
    EXPECT_STREQ(grow.c_str(), "0123456789abcdeabcde");

    BString path("old");
    // Null parts are skipped and the former content is dropped. The next call passes the string's
    // own text as a part, so that text must be read before it is replaced.
    path.join("dir/", "name", nullptr, ".", nullptr, "pde");
    EXPECT_STREQ(path.c_str(), "dir/name.pde");
    path.join(path.c_str(), "_log.txt");
    EXPECT_STREQ(path.c_str(), "dir/name.pde_log.txt");

    BString t("abef");
    t.insert(BString("cd"), 3);
    EXPECT_STREQ(t.c_str(), "abcdef");
    t.insert(BString(">"), 1);
    // A position past the end appends.
    t.insert(BString("<"), 99);
    EXPECT_STREQ(t.c_str(), ">abcdef<");
    // The whole former text goes in before character 2: the first >, then >abcdef<, then the
    // remaining abcdef<.
    t.insert(t, 2);
    EXPECT_STREQ(t.c_str(), ">>abcdef<abcdef<");
}

TEST(BStringEdit, RemovePopTrimCase) {
    BString s("abcdef");
    // The count is clipped at the end of the text, so only def goes. A start outside the text,
    // such as 0 or 3 on a two-character string below, removes nothing.
    s.remove(4, 10);
    EXPECT_STREQ(s.c_str(), "abc");
    s.remove(2, 1);
    EXPECT_STREQ(s.c_str(), "ac");
    s.remove(0, 1);
    s.remove(3, 1);
    EXPECT_STREQ(s.c_str(), "ac");
    EXPECT_EQ(s.pop_char(), 'c');
    EXPECT_EQ(s.pop_char(), 'a');
    EXPECT_EQ(s.pop_char(), 0);
    EXPECT_EQ(BString().pop_char(), 0);

    // A text of blanks alone shrinks to one blank rather than to nothing; only an empty text gives
    // an empty result.
    const char* trims[][2] = {{"   ", " "}, {"  ab  ", "ab"}, {" a", "a"},   {"a ", "a"},
                              {"", ""},     {" ", " "},       {"a b", "a b"}};
    for (auto& c : trims) {
        BString t(c[0]);
        t.trim();
        EXPECT_STREQ(t.c_str(), c[1]) << '"' << c[0] << '"';
    }

    BString u("MixEd 1.e+5");
    u.upper();
    EXPECT_STREQ(u.c_str(), "MIXED 1.E+5");
    u.lower();
    EXPECT_STREQ(u.c_str(), "mixed 1.e+5");
    u.replace_char('e', '_');
    EXPECT_STREQ(u.c_str(), "mix_d 1._+5");
}

TEST(BStringEdit, SplitPath) {
    struct Case {
        const char* path;
        char sep;
        const char *folder, *name, *ext;
    };
    // The folder keeps its closing separator and the extension its dot. Only the last dot after
    // the folder starts an extension, so the one in /a.dir/ does not count. A drive colon also
    // ends the folder, and trailing blanks are dropped.
    const Case cases[] = {
        {"C:/work/plate.pde", '/', "C:/work/", "plate", ".pde"},
        {"C:\\work\\plate.pde", '\\', "C:\\work\\", "plate", ".pde"},
        {"report", '/', "", "report", ""},
        {"/a.dir/file", '/', "/a.dir/", "file", ""},
        {"a/b.c.d  ", '/', "a/", "b.c", ".d"},
        {"C:plate.pde", '/', "C:", "plate", ".pde"},
        {"dir/", '/', "dir/", "", ""},
        {".pde", '/', "", "", ".pde"},
        {"", '/', "", "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start with text so that a part the path lacks must be cleared, not merely
        // left alone.
        BString folder("x"), name("y"), ext("z");
        BString(c.path).split_path(folder, name, ext, c.sep);
        EXPECT_STREQ(folder.c_str(), c.folder) << c.path;
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
        EXPECT_STREQ(ext.c_str(), c.ext) << c.path;
    }
    // Default separator is the platform's; the outputs may include the string itself.
    BString s("runs/plate.pde"), n, e;
    s.split_path(s, n, e);
    EXPECT_STREQ(s.c_str(), "runs/");
    EXPECT_STREQ(n.c_str(), "plate");
    EXPECT_STREQ(e.c_str(), ".pde");
}

TEST(BStringCompare, CompareFindHash) {
    BString b("b"), aa("aa"), AA("AA");
    // Two BStrings are ordered by length first and by bytes only when the lengths match. The C
    // text overloads below ignore length, so b against aa gives -1 here and 1 there; the two
    // orders must not be mixed in one sorted list.
    EXPECT_EQ(b.compare(aa), -1); // shorter first
    EXPECT_EQ(aa.compare(b), 1);
    EXPECT_EQ(aa.compare(BString("ab")), -1);
    EXPECT_EQ(aa.compare(BString("aa")), 0);
    EXPECT_EQ(aa.compare(AA), 1);
    EXPECT_EQ(aa.icompare(AA), 0);
    EXPECT_EQ(AA.icompare(BString("ab")), -1);
    EXPECT_EQ(BString().compare(BString()), 0);

    EXPECT_EQ(b.compare("aa"), 1); // C text: by characters only
    EXPECT_EQ(aa.compare("aab"), -1);
    EXPECT_EQ(aa.compare("aa"), 0);
    EXPECT_EQ(BString("\xe9").compare("a"), 1); // unsigned bytes
    EXPECT_EQ(BString().compare(nullptr), 0);
    EXPECT_EQ(AA.icompare("aa"), 0);
    EXPECT_EQ(AA.icompare("aab"), -1);
    EXPECT_EQ(BString("b").icompare("A"), 1);

    BString hay("abcabc");
    EXPECT_EQ(hay.find("ca"), 3);
    EXPECT_EQ(hay.find("x"), 0);
    EXPECT_EQ(BString::ifind("Hello World", "WORLD"), 7);
    EXPECT_EQ(BString::ifind("Hello", ""), 1);
    // The match at position 1 fails on its third character, and the search must resume at 2, not
    // after the characters already matched.
    EXPECT_EQ(BString::ifind("aaab", "AAB"), 2);
    EXPECT_EQ(BString::ifind("Hel", "hello"), 0);
    EXPECT_EQ(BString::ifind(nullptr, "a"), 0);

    // For each byte the 32-bit value is rotated left by one and combined with the byte by
    // exclusive or: 0x61 becomes 0xC2, and 0xC2 with 0x62 gives 0xA0. The rotation makes order
    // count, so ba gives 0xA5.
    EXPECT_EQ(BString::hash("ab"), 0xA0u);
    EXPECT_EQ(BString::hash(""), 0u);
    EXPECT_EQ(BString::hash(nullptr), 0u);
    EXPECT_EQ(BString("ab").hash(), 0xA0u);
    // Longer than 32 characters: the rotation carries the top bit round.
    const char* longer = "abcdefghijklmnopqrstuvwxyz0123456789";
    EXPECT_EQ(BString::hash(longer), 0x1f1e0234u);
    EXPECT_EQ(BString(longer).hash(), 0x1f1e0234u);
    EXPECT_NE(BString::hash("ba"), BString::hash("ab"));
}

} // namespace
