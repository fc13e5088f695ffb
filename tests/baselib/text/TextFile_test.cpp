/*
 * Tests reading text line by line and character by character, source locations, and groups of
 * files that include each other. A TextFile holds a window of lines, with base as the number of
 * the line before it, and moves that window as reading goes on or a seek asks for it. Input comes
 * from a temporary folder or from lines in memory, which nest_file takes as its second argument. A
 * TextFileGroup keeps the files it has opened, so including one again reuses it while the depth
 * rises and falls with nest_file and pop_file.
 */
#include "text/TextFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "support/TempDirTest.h"

namespace {

class TextFileTest : public TempDirTest {};

// Any category: the include errors stop the parse.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const RTException& e) {
        // A null message becomes an empty string, which keeps it apart from the result for a call
        // that did not throw.
        return e.message ? e.message : "";
    }
    return "no exception";
}

TEST_F(TextFileTest, ListsEachLineAndDropsTrailingEmptyLines) {
    std::string path = write_file("three", "a\r\nb b\nc\n\n");
    char* buf = nullptr;
    size_t size = 0;
    FILE* listing = open_memstream(&buf, &size);
    TextFile f;
    f.set_listing(listing);
    ASSERT_TRUE(f.open(path.c_str(), 65536));
    int lines = 1;
    while (f.next_line())
        ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(f.last, 3);
    // Closing the stream flushes it and settles buf and size; the buffer then belongs to the test,
    // which frees it.
    std::fclose(listing);
    EXPECT_STREQ(buf, "    1| a\n    2| b b\n    3| c\n");
    free(buf);

    TextFile missing;
    EXPECT_FALSE(missing.open((dir / "none").string().c_str(), 100));
}

TEST_F(TextFileTest, RefillKeepsLineNumbersRight) {
    // Lines 10 and 11 are empty and end the first window of 10 lines.
    std::string text;
    // An unused entry 0 lets expect be indexed by line number.
    std::vector<std::string> expect(1);
    for (int i = 1; i <= 40; ++i) {
        std::string l = (i == 10 || i == 11 || i == 25) ? "" : "line " + std::to_string(i);
        expect.push_back(l);
        text += l + "\n";
    }
    std::string path = write_file("long", text);
    TextFile f;
    ASSERT_TRUE(f.open(path.c_str(), 10));
    int refills = 0, base = f.base;
    for (int n = 1; n <= 40; ++n) {
        ASSERT_EQ(f.line, n);
        EXPECT_EQ(f.line_text(n), expect[n]) << "line " << n;
        if (n < 40) {
            ASSERT_GT(f.next_line(), 0);
        }
        if (f.base != base) {
            ++refills;
            base = f.base;
            // The kept lines stay in the window; a line before them is read again
            // from the file.
            EXPECT_NO_THROW(f.seek(f.base + 1, 1));
            EXPECT_EQ(f.line_text(f.base + 1), expect[f.base + 1]);
            const int before = f.base;
            // This line lies just before the window, so the window must move back to begin with
            // it, which lowers base by one.
            f.seek(before, 1);
            EXPECT_EQ(f.base, before - 1);
            EXPECT_EQ(f.line_text(before), expect[before]);
            // Returns to the line the outer loop expects next. Taking base again afterwards keeps
            // these seeks from being counted as a refill.
            f.seek(n + 1, 1);
            base = f.base;
        }
    }
    EXPECT_EQ(f.next_line(), 0);
    // Windows of 10 laid end to end would pass 40 lines with 3 refills; 6 or more means that they
    // overlap.
    EXPECT_GE(refills, 6);
}

TEST_F(TextFileTest, NextCharSkipsWhiteSpaceAcrossLinesAndPendingComesFirst) {
    BStringVector lines;
    lines.append("ab c");
    lines.append("");
    lines.append("  d");
    TextFile f;
    ASSERT_TRUE(f.open_lines("memory", lines));
    std::string got;
    for (int c; (c = f.next_char()) != 0;) {
        got += (char)c;
        if (c == 'c') {
            // The character put back last is read first, so y before x yields "xy" after the c.
            f.put_char('y');
            f.put_char('x');
            // The two pending characters are counted back from the column.
            EXPECT_EQ(f.location().start_column, f.column - 2);
        }
    }
    EXPECT_EQ(got, "abcxyd");
    EXPECT_EQ(f.line, 3);
    EXPECT_EQ(f.rewind(), 1);
    EXPECT_EQ(f.next_char(), 'a');
}

TEST_F(TextFileTest, LocationsAndTheirText) {
    BStringVector lines;
    for (const char* l : {"one", "two", "three x", "four yy"})
        lines.append(l);
    TextFile f;
    f.open_lines("mem", lines);
    f.rewind();
    TextLoc span(&f, 2, 3, 4, 4);
    EXPECT_STREQ(span.text().c_str(), "four");
    TextLoc within(&f, 3, 3, 5, 3);
    EXPECT_STREQ(within.text().c_str(), "ree");
    TextLoc past(&f, 6, 4, 20, 9); // end line limited to the window, one blank past the end
    EXPECT_STREQ(past.text().c_str(), "yy ");
    EXPECT_EQ(past.end_line, 4);

    TextLoc a(&f, 1, 1, 3, 1), b(&f, 2, 2, 5, 2), other(nullptr, 1, 9, 9, 9);
    a.extend(b);
    EXPECT_EQ(a.end_line, 2);
    EXPECT_EQ(a.end_column, 5);
    a.extend(other); // another file: unchanged
    EXPECT_EQ(a.end_line, 2);

    TextLocVector v;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(v.append(TextLoc(&f, i, i, i, i)), i + 1);
    EXPECT_EQ(v.capacity, 24);
    // Entries are numbered from 1, so entry 20 is the one appended with i = 19.
    EXPECT_EQ(v[20].start_line, 19);

    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    // A location without a file prints its null pointer and no line or column.
    TextLocVector::report(out, TextLoc());
    TextLocVector::report(out, TextLoc(&f, 2, 3, 4, 4));
    std::fclose(out);
    char expect[200];
    std::snprintf(expect, sizeof expect, "TextFile=%p\nTextFile=%p (L3,C2) to (L4,C4) mem\n",
                  (void*)nullptr, (void*)&f);
    EXPECT_STREQ(buf, expect);
    free(buf);
}

TEST_F(TextFileTest, IncludingAFileAgainRewindsIt) {
    std::string main = write_file("main", "m1\nm2\n");
    std::string inc = write_file("inc", "i1\ni2\n");
    TextFileGroup g;
    ASSERT_TRUE(g.nest_file(main.c_str(), nullptr));
    // The outermost file stays current, and false tells the caller that there is nothing to return
    // to.
    EXPECT_FALSE(g.pop_file()); // outermost
    ASSERT_TRUE(g.nest_file(inc.c_str(), nullptr));
    g.current->next_line();
    EXPECT_EQ(g.current->line, 2);
    ASSERT_TRUE(g.pop_file());
    EXPECT_STREQ(g.current->name.c_str(), main.c_str());
    ASSERT_TRUE(g.nest_file(inc.c_str(), nullptr));
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.current->line, 1);
    EXPECT_STREQ(g.current->line_text(1), "i1");
    EXPECT_TRUE(g.pop_file());

    // A failed include leaves the depth raised for the caller to pop.
    EXPECT_FALSE(g.nest_file((dir / "missing").string().c_str(), nullptr));
    EXPECT_EQ(g.depth, 2);
    EXPECT_TRUE(g.pop_file());
    // A folder is no file to read: refused like a missing one; nothing is kept.
    EXPECT_FALSE(g.nest_file(dir.string().c_str(), nullptr));
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.depth, 2);
    EXPECT_STREQ(g.current->name.c_str(), main.c_str());
    EXPECT_TRUE(g.pop_file());

    g.reset(nullptr);
    EXPECT_EQ(g.depth, 1);
    EXPECT_EQ(g.current, g.files[1]);
}

TEST_F(TextFileTest, RewindOfALongFileStartsAgainAtItsFirstLine) {
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "row " + std::to_string(i) + "\n";
    std::string path = write_file("long", text);
    TextFile f;
    ASSERT_TRUE(f.open(path.c_str(), 8));
    while (f.next_line()) {
    }
    // The first lines have left the window by now, so the rewind has to read them again from the
    // file.
    EXPECT_GT(f.base, 0);
    EXPECT_EQ(f.rewind(), 1);
    EXPECT_EQ(f.line, 1);
    EXPECT_STREQ(f.line_text(1), "row 1");
}

TEST_F(TextFileTest, RecursiveAndTooDeepIncludesAreRefused) {
    BStringVector body;
    body.append("x");
    TextFileGroup g;
    ASSERT_TRUE(g.nest_file("a", &body));
    EXPECT_EQ(message_of([&] { g.nest_file("a", &body); }), "File \"a\" includes itself");
    ASSERT_TRUE(g.nest_file("b", &body));
    // The check covers the whole chain of open files, not just the current one: here a includes b,
    // which includes a.
    EXPECT_EQ(message_of([&] { g.nest_file("a", &body); }), "File \"a\" includes itself");
    // Unlike an include that cannot be opened, a refused one leaves the depth as it was.
    EXPECT_EQ(g.depth, 2);

    TextFileGroup deep;
    for (int i = 1; i <= 100; ++i)
        ASSERT_TRUE(deep.nest_file(("f" + std::to_string(i)).c_str(), &body));
    // Both the depth and the number of files are at 100 here, and the message shows that the depth
    // is checked first.
    EXPECT_EQ(message_of([&] { deep.nest_file("f101", &body); }),
              "INCLUDE nested deeper than 100 files at \"f101\"");
    EXPECT_EQ(deep.depth, 100);

    TextFileGroup wide;
    wide.nest_file("top", &body);
    // Each file is popped at once, so the depth stays at 2 or less while "top" and g1 to g99 make
    // up the 100 files.
    for (int i = 1; i < 100; ++i) {
        ASSERT_TRUE(wide.nest_file(("g" + std::to_string(i)).c_str(), &body));
        wide.pop_file();
    }
    EXPECT_EQ(message_of([&] { wide.nest_file("g100", &body); }),
              "More than 100 INCLUDE files at \"g100\"");
    EXPECT_TRUE(wide.nest_file("g5", &body)); // known files may still be included
}

} // namespace
