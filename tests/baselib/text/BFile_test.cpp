/*
 * Checks buffered file access through BFile on real files in a temporary folder. A typical test
 * writes bytes, opens them with a chosen buffer size and compares what comes back; tiny buffers
 * such as 1, 4 or 7 put lines and values across refills, where a lost or repeated byte would show.
 * An object is closed, reading or writing: open pairs with close_read, create and create_pending
 * pair with close, and a call made in the wrong state throws RTException. A file that cannot be
 * opened for reading gives false and an error_text, while a failed create or write-out throws.
 */
#include "text/BFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/RTException.h"
#include "support/TempDirTest.h"

namespace {

class BFileTest : public TempDirTest {};

TEST_F(BFileTest, LinesEndWithLfCrLfCrOrNul) {
    // CR LF counts as one line end and a lone CR as another, so these bytes hold three lines and
    // no empty one. With a buffer of 1 the LF arrives in a later refill than its CR and must still
    // be swallowed.
    std::string path = write_file("lines", std::string("ab\r\ncd\re"));
    for (int buffer : {65536, 1, 3}) { // line ends split across refills too
        BFile f;
        ASSERT_TRUE(f.open(buffer, path.c_str()));
        BString s;
        std::vector<std::string> lines;
        for (int i = 0; i < 3; ++i) {
            f.read_line(s);
            lines.push_back(s.c_str());
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "e"})) << buffer;
        EXPECT_TRUE(f.at_end());
        // A read at the end clears the string, so the previous line is not seen twice.
        f.read_line(s);
        EXPECT_STREQ(s.c_str(), "");
        f.close_read();
    }
    // The length 7 is given because the text holds a NUL. The literal is split before d, since
    // \x1ad would be read as one hex escape.
    path = write_file("mixed", std::string("a\nb\0c\x1a"
                                           "d",
                                           7));
    BFile f;
    ASSERT_TRUE(f.open(16, path.c_str()));
    BString s;
    f.read_line(s);
    EXPECT_STREQ(s.c_str(), "a");
    f.read_line(s);
    EXPECT_STREQ(s.c_str(), "b");
    f.read_line(s);
    EXPECT_STREQ(s.c_str(), "c"); // Ctrl-Z ends the file
    EXPECT_TRUE(f.at_end());
    f.close_read();
}

TEST_F(BFileTest, LongLinesKeepTheirTextUpToTheStringLimit) {
    std::string first(BString::max_chars + 100, 'a');
    // Distinct characters at the first and the last kept position show a shift or a cut in the
    // wrong place, which a run of equal letters would hide.
    first[0] = 'x';
    first[BString::max_chars - 1] = 'y';
    std::string path = write_file("long", first + "\n" + std::string(3000, 'b') + "\nc");
    BFile f;
    ASSERT_TRUE(f.open(4096, path.c_str()));
    BString s;
    f.read_line(s);
    ASSERT_EQ(s.length, BString::max_chars); // the rest of the line is dropped
    EXPECT_EQ(std::string(s.c_str()), first.substr(0, BString::max_chars));
    f.read_line(s);
    EXPECT_EQ(std::string(s.c_str()), std::string(3000, 'b'));
    f.read_line(s);
    EXPECT_STREQ(s.c_str(), "c");
    f.close_read();
}

TEST_F(BFileTest, EscapeByteTakesEightBytesLiterally) {
    std::string bytes = "x#";
    // These eight bytes include an LF, a CR, a NUL and a Ctrl-Z, which would end the line or the
    // file if the escape byte did not come before them.
    bytes += std::string("\n\r\0\x1a"
                         "abcd",
                         8);
    bytes += "y\nz";
    std::string path = write_file("escape", bytes);
    BFile f;
    ASSERT_TRUE(f.open(4, path.c_str()));
    f.set_escape('#');
    BString s;
    f.read_line(s);
    // The escape byte stays in the text: x, #, eight literal bytes and y make 11. The comparison
    // uses the length because c_str() would stop at the NUL.
    ASSERT_EQ(s.length, 11);
    EXPECT_EQ(std::string(s.text, s.length), bytes.substr(0, 11));
    f.read_line(s);
    EXPECT_STREQ(s.c_str(), "z");
    f.close_read();
}

TEST_F(BFileTest, EndOfFileEndsAnEscapedLine) {
    struct Case {
        int escape;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The end may fall right after the escape byte, within its eight bytes or just behind them.
    // Where Ctrl-Z (26) is itself the escape, it is text and no longer ends the file. In the last
    // row the LF is the eighth literal byte after #, so it belongs to the line.
    const Case cases[] = {
        {26, "ab\x1a", {"ab\x1a"}},
        {26,
         "a\x1a"
         "12345678\nb",
         {"a\x1a"
          "12345678",
          "b"}},
        {'#', "ab#", {"ab#"}},
        {'#', "ab#cd", {"ab#cd"}},
        {'#', "x#12345678", {"x#12345678"}},
        {'#', "x#1234567\n", {"x#1234567\n"}},
    };
    alarm(20); // a read that never ends kills the test instead of hanging it
    for (const Case& c : cases)
        for (int buffer : {4096, 1}) {
            SCOPED_TRACE(testing::PrintToString(c.bytes) + " buffer " + std::to_string(buffer));
            std::string path = write_file("escaped", c.bytes);
            BFile f;
            ASSERT_TRUE(f.open(buffer, path.c_str()));
            f.set_escape(uint8_t(c.escape));
            BString s;
            for (const std::string& want : c.lines) {
                f.read_line(s);
                EXPECT_EQ(std::string(s.text, s.length), want);
            }
            EXPECT_TRUE(f.at_end());
            f.read_line(s);
            EXPECT_EQ(s.length, 0);
            f.close_read();
        }
    // Cancels the pending alarm, which would otherwise kill a later test in the same process.
    alarm(0);
}

TEST_F(BFileTest, TypedValuesWithAndWithoutSwap) {
    std::string path = (dir / "typed").string();
    {
        BFile f;
        ASSERT_TRUE(f.create(7, path.c_str())); // small buffer: values straddle write-outs
        // The same value goes out first in the machine's order and then swapped, so on a
        // little-endian machine the file begins 04 03 02 01 01 02 03 04.
        f.write_int(0x01020304);
        f.set_swap(1);
        f.write_int(0x01020304);
        f.write_short(0xA1B2);
        f.write_double(-2.5);
        f.write_float(1.5f);
        f.write_string(BString("hello"));
        // Written from a plain C string, yet read back below by read_string: both writers produce
        // a two-byte length followed by the text.
        f.write_cstring("ab");
        f.close();
    }
    BFile f;
    ASSERT_TRUE(f.open(5, path.c_str()));
    unsigned char raw[8];
    ASSERT_EQ(f.read_bytes(raw, 8), 8);
    const unsigned char expect[8] = {4, 3, 2, 1, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(raw, expect, 8), 0);
    f.set_swap(1);
    EXPECT_EQ(f.read_short(), 0xA1B2);
    EXPECT_EQ(f.read_double(), -2.5);
    unsigned char fl[4];
    // Takes the four bytes of the float only to get past them; their value is not compared.
    f.read_bytes(fl, 4);
    BString s;
    unsigned char len[2];
    ASSERT_EQ(f.read_bytes(len, 2), 2);
    EXPECT_EQ(len[0], 0); // big-endian length 00 05
    EXPECT_EQ(len[1], 5);
    // Steps back over the two length bytes just inspected, because read_string needs to read them
    // itself.
    f.seek(f.position() - 2);
    f.read_string(s);
    EXPECT_STREQ(s.c_str(), "hello");
    f.read_string(s);
    EXPECT_STREQ(s.c_str(), "ab");
    f.close_read();

    // 00 00 01 02 swapped is 258; 01 02 00 00 swapped is 0x01020000.
    path = write_file("int", std::string("\0\0\1\2\1\2\0\0", 8));
    ASSERT_TRUE(f.open(64, path.c_str()));
    f.set_swap(1);
    EXPECT_EQ(f.read_int(), 258);
    EXPECT_EQ(f.read_int(), 0x01020000);
    f.set_swap(0);
    f.seek(0);
    // The bytes 00 00 01 02 again, now unswapped: the last one is the highest, which gives
    // 0x02010000.
    EXPECT_EQ(f.read_int(), 0x02010000);
    f.close_read();
}

TEST_F(BFileTest, ShortFileIsReportedNotReadPast) {
    std::string path = write_file("short", "abc");
    BFile f;
    ASSERT_TRUE(f.open(64, path.c_str()));
    char d[8];
    std::memset(d, 'z', 8);
    // A partial read returns the count it got and leaves the rest of the buffer alone, so the five
    // z stay.
    EXPECT_EQ(f.read_bytes(d, 8), 3);
    EXPECT_TRUE(f.at_end());
    EXPECT_EQ(std::string(d, 8), "abczzzzz");
    // A read that gets nothing at all behaves differently: it fills the requested eight bytes with
    // zeros.
    EXPECT_EQ(f.read_bytes(d, 8), 0);
    EXPECT_EQ(std::string(d, 8), std::string(8, '\0'));
    // At the end read_byte gives 26, the Ctrl-Z code, and the position stays at 3 instead of
    // running on.
    EXPECT_EQ(f.read_byte(), 26);
    EXPECT_EQ(f.position(), 3);
    f.seek(1); // back before the end: readable again
    EXPECT_FALSE(f.at_end());
    // Only b (0x62) and c (0x63) are left, so the result is 0x6362, or 25442.
    EXPECT_EQ(f.read_int(), 'b' | ('c' << 8)); // the missing bytes read as zero
    EXPECT_TRUE(f.at_end());
    f.close_read();

    // A string whose length runs past the end keeps what is there.
    path = write_file("shortstr", std::string("\x09\0abc", 5));
    ASSERT_TRUE(f.open(64, path.c_str()));
    BString s;
    f.read_string(s);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_TRUE(f.at_end());
    f.close_read();
}

TEST_F(BFileTest, PositionsBeyondOneBuffer) {
    std::string path = (dir / "big").string();
    const int n = 70000;
    {
        BFile f;
        ASSERT_TRUE(f.create(65536, path.c_str()));
        // A period of 251 does not divide the buffer size, so a byte taken from the wrong buffer
        // shows: offset 65536 holds 25, while offset 0 holds 0.
        for (int i = 0; i < n; ++i)
            f.write_byte(i % 251);
        EXPECT_EQ(f.position(), n);
        f.close();
    }
    EXPECT_EQ(std::filesystem::file_size(path), (uintmax_t)n);
    BFile f;
    ASSERT_TRUE(f.open(65536, path.c_str()));
    EXPECT_EQ(f.size(), n);
    EXPECT_EQ(f.size_at_open, n);
    std::string all(n, '\0');
    EXPECT_EQ(f.read_bytes(all.data(), n), n);
    EXPECT_EQ(f.position(), n);
    // One flag gathers the comparison, so a mismatch is reported once and not up to 70000 times.
    bool same = true;
    for (int i = 0; i < n; ++i)
        same &= (unsigned char)all[i] == i % 251;
    EXPECT_TRUE(same);
    // The last byte, both sides of the 65536 buffer boundary, then a jump far back and one forward
    // again.
    for (int at : {69999, 65535, 65536, 100, 66000}) {
        f.seek(at);
        EXPECT_EQ(f.position(), at);
        EXPECT_EQ(f.read_byte(), at % 251) << at;
    }
    f.close_read();
}

TEST_F(BFileTest, MisuseAndMissingFiles) {
    BFile f;
    std::string missing = (dir / "missing").string();
    EXPECT_FALSE(f.open(64, missing.c_str()));
    EXPECT_EQ(f.state, BFile::closed);
    EXPECT_STREQ(f.error_text.c_str(), "No such file or directory");

    std::string path = write_file("x", "x");
    // The failed open left the object closed, so it can be used again.
    ASSERT_TRUE(f.open(64, path.c_str()));
    // Opening an object that is already reading is misuse: it throws with category 1 and the state
    // number in the message, where a missing file only returned false.
    try {
        f.open(64, path.c_str());
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Illegal file state (1)");
        EXPECT_EQ(e.category, 1);
    }
    EXPECT_THROW(f.write_byte(1), RTException);
    // close() belongs to writing; a reader is ended by close_read().
    EXPECT_THROW(f.close(), RTException);
    f.close_read();
    f.close_read(); // closed: nothing to do

    BFile w;
    ASSERT_TRUE(w.create(64, (dir / "w").string().c_str()));
    EXPECT_THROW(w.read_byte(), RTException);
    EXPECT_THROW(w.close_read(), RTException);
    EXPECT_THROW(w.create(64, path.c_str()), RTException);
    w.write_byte('q'); // the destructor writes it out

    BFile c;
    try {
        // Unlike open, create throws when the system refuses. Category 2 sets this apart from
        // misuse, and the message carries the operation and, on a new line, the reason.
        c.create(64, (dir / "no" / "such").string().c_str());
        FAIL();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 2);
        EXPECT_NE(std::strstr(e.message, "Create: "), nullptr);
        EXPECT_NE(std::strstr(e.message, "\nNo such file or directory"), nullptr) << e.message;
    }
}

// Only a regular file is read: a folder, a device (read empty for ever) or a
// pipe (whose open would wait for a writer) is refused at once.
TEST_F(BFileTest, OnlyRegularFilesAreRead) {
    std::string fifo = (dir / "fifo").string();
    // Nothing ever opens this pipe for writing, so an open that waited for a writer would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::string path : {dir.string(), std::string("/dev/zero"), fifo}) {
        BFile f;
        EXPECT_FALSE(f.open(64, path.c_str())) << path;
        EXPECT_STREQ(f.error_text.c_str(), "not a regular file") << path;
        EXPECT_EQ(f.state, BFile::closed);
    }
}

// A line longer than a text holds is reported, and the next line reads whole.
TEST_F(BFileTest, ALineLongerThanATextHoldsIsReported) {
    const std::string longest(BString::max_chars, 'a');
    // The first line fits exactly and must not be reported; the second is two characters too long.
    std::string path = write_file("long", longest + "\n" + longest + "bc\nnext\n");
    BFile f;
    ASSERT_TRUE(f.open(4096, path.c_str()));
    BString s;
    EXPECT_TRUE(f.read_line(s));
    EXPECT_EQ(s.length, BString::max_chars);
    EXPECT_FALSE(f.read_line(s));
    EXPECT_EQ(s.length, BString::max_chars);
    // The dropped "bc" was consumed with its line and does not turn up as a line of its own.
    EXPECT_TRUE(f.read_line(s));
    EXPECT_STREQ(s.c_str(), "next");
    f.close_read();
}

// Written files get the permissions the user's umask leaves.  A pending file
// leaves the file of its name alone until it is committed; closed without a
// commit it is removed.
TEST_F(BFileTest, PendingFilesReplaceTheOldOneOnlyWhenCommitted) {
    // With this mask a file made with mode 0666 ends up as 0640, the value checked below.
    const mode_t saved = umask(027);
    std::string path = write_file("run.pg8", "previous");
    {
        BFile f;
        ASSERT_TRUE(f.create_pending(64, path.c_str()));
        f.write("header", 6);
        f.close();
    }
    EXPECT_EQ(read_text(path), "previous");
    // The pending content lives under the final name plus ".new" until it is committed or removed.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    {
        BFile f;
        ASSERT_TRUE(f.create_pending(64, path.c_str()));
        f.write("header", 6);
    } // the destructor removes it too
    EXPECT_EQ(read_text(path), "previous");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    BFile f;
    ASSERT_TRUE(f.create_pending(4, path.c_str()));
    f.write("header", 6);
    // The commit comes before the last write: what is written afterwards still reaches the file,
    // and close() then keeps it.
    f.commit();
    f.write("group", 5);
    f.close();
    EXPECT_EQ(read_text(path), "headergroup");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(saved);
}

TEST_F(BFileTest, DestructorWritesOutAFileLeftOpen) {
    std::string path = (dir / "left").string();
    {
        BFile f;
        ASSERT_TRUE(f.create(4, path.c_str()));
        // No close() follows. Ten bytes exceed the buffer of 4, and a size of 10 shows that no
        // tail was lost.
        f.write("0123456789", 10);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
}

TEST_F(BFileTest, FullDeviceIsReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    BFile f;
    // Writing to a device is accepted, although open refuses one for reading.
    ASSERT_TRUE(f.create(8, "/dev/full"));
    // Three bytes fit in the buffer of 8, so the write succeeds and the full device is noticed
    // only when close() writes them out.
    f.write("abc", 3);
    EXPECT_THROW(f.close(), RTException);
    EXPECT_EQ(f.state, BFile::closed);
    EXPECT_EQ(f.fd, -1); // released in any case
}

} // namespace
