/*
 * Checks the binary form of a draw list. write_list puts a DLstartplot head and an id before the
 * words of the shown chain and a zero end word after them; read_list appends such a run to the
 * back chain of another list. Word files built by hand feed the reader damaged or unusual runs.
 * Because writing takes the front chain and reading fills the back one, a list that was read has
 * to be swapped before it can be written again.
 */
#include "lists/DrawList.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "support/DrawRecords.h"
#include "support/LogCapture.h"
#include "support/TempDirTest.h"
#include "text/BFile.h"

namespace {

struct Serialised : TempDirTest {
    LogCapture log; // the traps log their texts

    std::string bytes_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The words come out in host byte order, and one to three odd bytes at the end of the file are
    // dropped by the division.
    std::vector<uint32_t> words_of(const std::string& path) {
        std::string b = bytes_of(path);
        std::vector<uint32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    }
    std::string words_file(const char* name, const std::vector<uint32_t>& w) {
        return write_file(name, std::string(reinterpret_cast<const char*>(w.data()), 4 * w.size()));
    }
    // Writes the list with the id to a new file; returns its path.
    std::string write(const char* name, DrawList* list, int32_t id, bool swap = false) {
        std::string path = (dir / name).string();
        BFile f;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // helper returns a string.
        EXPECT_TRUE(f.create(4096, path.c_str()));
        f.set_swap(swap);
        DrawList::write_list(list, f, id);
        f.close();
        return path;
    }
    // A fatal assertion leaves just this helper, so after a failed open the calling test runs on
    // with the list untouched.
    void read(const std::string& path, DrawList* list, int32_t id, bool swap = false) {
        BFile f;
        ASSERT_TRUE(f.open(4096, path.c_str()));
        f.set_swap(swap);
        DrawList::read_list(list, f, id);
        f.close_read();
    }
    // Turns a trap into its text. An empty result means that no RTException was raised, or that
    // its message was null.
    std::string failure(const std::string& path, DrawList* list, int32_t id) {
        try {
            read(path, list, id);
        } catch (RTException& e) {
            return e.message ? e.message : "";
        }
        return "";
    }
};

uint32_t fw(float x) {
    return std::bit_cast<uint32_t>(x);
}

TEST_F(Serialised, NullAndEmptyListsAreAHeadAnIdAndAnEnd) {
    DrawList empty;
    // The first word holds the payload count 1 in its high half and the op 0x2A in its low half;
    // 17 is that payload, the id, and 0 is the end word.
    const std::vector<uint32_t> expect = {0x0001002A, 17, 0};
    EXPECT_EQ(words_of(write("null", nullptr, 17)), expect);
    EXPECT_EQ(words_of(write("empty", &empty, 17)), expect);
    DrawList one;
    one.move(0.25f, 0.75f);
    one.swap();
    EXPECT_EQ(words_of(write("move", &one, 5)),
              (std::vector<uint32_t>{0x0001002A, 5, 0x00020009, fw(0.25f), fw(0.75f), 0}));
}

// A list of three pages with an escaped and a compact head, written, read into
// another list, swapped and written again gives the same file, in both byte
// orders.
TEST_F(Serialised, AThreePageListComesBackWordForWord) {
    for (bool swap : {false, true}) {
        DrawList a;
        // The count 65535 does not fit a compact head, so the head takes two words. With 65535
        // payload words and five for the line the chain has 65542 words: two full pages of 32768
        // and 6 words on a third.
        a.put_head(DLpoly, 65535);
        for (uint32_t i = 0; i < 65535; ++i)
            a.put_word(i * 7);
        a.line(0, 0.5f, 1, 0);
        a.swap();
        ASSERT_EQ(a.front_pages, 3);
        std::string first = write("first", &a, 8, swap);
        DrawList b;
        read(first, &b, 8, swap);
        EXPECT_EQ(b.back_pages, 3);
        EXPECT_EQ(b.back_head->count, 32768);
        // Brings the words just read to the front, where write_list takes them. They already end
        // in a DLend word, and the equal files show that it is not written twice.
        b.swap();
        std::string second = write("second", &b, 8, swap);
        EXPECT_EQ(bytes_of(first), bytes_of(second)) << "swap " << swap;
        // The read list is the written chain and one DLend word.
        std::vector<uint32_t> shown;
        for (const DrawListPage* p = a.front_head; p; p = p->next)
            shown.insert(shown.end(), p->words, p->words + p->count);
        shown.push_back(0);
        std::vector<uint32_t> back;
        for (const DrawListPage* p = b.front_head; p; p = p->next)
            back.insert(back.end(), p->words, p->words + p->count);
        EXPECT_EQ(back, shown);
        std::vector<uint32_t> w = words_of(first);
        // Swapping reverses the four bytes of a word, so 00 01 00 2A becomes 2A 00 01 00.
        EXPECT_EQ(w[0], swap ? 0x2A000100u : 0x0001002Au);
        EXPECT_EQ(w[2], swap ? 0x1B00FFFFu : 0xFFFF001Bu);
        EXPECT_EQ(w.size(), 2 + 2 + 65535 + 5 + 1u);
    }
}

TEST_F(Serialised, HeadsAreReadByTheirCounts) {
    // A DLstartplot head with two payload words is still a head; an escaped
    // count below 65535 comes back compact.
    std::string path = words_file("heads", {0x0002002A, 3, 0xFFFF0003, 1, 9, 0x00010001, 2, 0});
    DrawList l;
    // The word after the id is taken as the next head although the first head announces two
    // payload words. The escaped record 0xFFFF0003, 1, 9 then shrinks to 0x00010003, 9.
    read(path, &l, 3);
    EXPECT_EQ(back_words(l), (std::vector<uint32_t>{0x00010003, 9, 0x00010001, 2, 0}));
}

TEST_F(Serialised, BadHeadersAndIdsAreRefused) {
    DrawList l;
    EXPECT_EQ(failure(words_file("op43", {0x0005002B, 1, 0}), &l, 1),
              "Bad View Header : Op not DLstartplot");
    BFile f;
    std::string wrong = words_file("id", {0x0001002A, 4, 0x00020009, 0, 0, 0});
    ASSERT_TRUE(f.open(4096, wrong.c_str()));
    try {
        DrawList::read_list(&l, f, 5);
        ADD_FAILURE();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Bad View Header : u != xid");
    }
    // The id is compared before any record is read: 4 is not the wanted 5, and the file stands
    // just past the head and the id.
    EXPECT_EQ(f.position(), 8); // two words read
    f.close_read();
    EXPECT_EQ(failure(words_file("null", {0x0001002A, 1, 0}), nullptr, 1), "Bad Drawlist");
    EXPECT_EQ(l.back_head, nullptr);
    EXPECT_NE(log.text().find("TRAP: Bad View Header : u != xid"), std::string::npos);
}

TEST_F(Serialised, AnOpPastTheTableIsNotWritten) {
    DrawList l;
    // put_head takes op 53 without complaint; it is the writer that refuses it.
    l.put_head(53, 0);
    l.swap();
    std::string path = (dir / "bad").string();
    BFile f;
    ASSERT_TRUE(f.create(64, path.c_str()));
    try {
        DrawList::write_list(&l, f, 1);
        ADD_FAILURE();
    } catch (RTException& e) {
        EXPECT_NE(std::string(e.message).find("Illegal Drawlist OP"), std::string::npos);
    }
    f.close();
}

TEST_F(Serialised, ARunEndingInsideARecordIsRefused) {
    // A case with an error expects the whole back chain to be gone; one without expects the words
    // of back after what was there before.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* error; // null: read
        std::vector<uint32_t> back;
    } cases[] = {
        {"payload", {0x0001002A, 1, 0x00020009, fw(1)}, "Bad Drawlist", {}},
        {"escape count", {0x0001002A, 1, 0xFFFF001B}, "Bad Drawlist", {}},
        // A count of 2^32 - 1 in a short file, not 16 GiB of zeros.
        {"huge count", {0x0001002A, 1, 0xFFFF001B, 0xFFFFFFFF, 1, 2}, "Bad Drawlist", {}},
        {"no end",
         {0x0001002A, 1, 0x00020009, fw(1), fw(2)},
         nullptr,
         {0x00020009, fw(1), fw(2), 0}},
    };
    for (const Case& c : cases) {
        DrawList l;
        l.put_word(77); // what was built before stays unless the read fails
        std::string e = failure(words_file(c.name, c.words), &l, 1);
        if (c.error) {
            EXPECT_EQ(e, c.error) << c.name;
            EXPECT_EQ(l.back_head, nullptr) << c.name;
            EXPECT_EQ(l.back_pages, 0) << c.name;
        } else {
            EXPECT_EQ(e, "") << c.name;
            // The file without an end word stops between two records, which counts as a proper
            // end, and the reader adds the 0 itself.
            std::vector<uint32_t> expect = {77};
            expect.insert(expect.end(), c.back.begin(), c.back.end());
            EXPECT_EQ(back_words(l), expect) << c.name;
        }
    }
    // A head cut short is inside a record too.
    std::string cut = words_file("cut", {0x0001002A, 1});
    {
        // Leaving the block closes the stream, so the bytes are in the file before it is read. The
        // file then has 10 bytes, and its third word has two of its four.
        std::ofstream out(cut, std::ios::binary | std::ios::app);
        out.write("\x09\x00", 2);
    }
    DrawList l;
    EXPECT_EQ(failure(cut, &l, 1), "Bad Drawlist");
}

} // namespace
