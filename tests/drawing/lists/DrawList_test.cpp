/*
 * Checks how a draw list stores its records in memory and gives them back. Appenders add words to
 * the back chain of pages; swap makes that chain the shown one in place of the old, while merge
 * adds it to the end of the shown one. start_replay sets the reader to the start, next_record
 * takes a head and gives the op and the payload count, and the read functions take the payload.
 * The words carry no types, so a reader has to ask for what was written, in the same order.
 */
#include "lists/DrawList.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "runtime/ThreadContext.h"
#include "support/DrawRecords.h"

namespace {

uint32_t fw(float x) {
    return std::bit_cast<uint32_t>(x);
}

TEST(DrawList, EachAppenderWritesItsRecord) {
    // A head holds the payload count in its high half and the op in its low half, so a move is
    // 0x00020009: two words for op 9. Narrow fields are cut to fit: the pen width 0x12345 is
    // stored as 0x2345. Opaque text sets bit 16 above the colour.
    struct Case {
        const char* name;
        void (*append)(DrawList&);
        std::vector<uint32_t> words;
    } cases[] = {
        {"move", [](DrawList& l) { l.move(0.25f, 0.5f); }, {0x00020009, fw(0.25f), fw(0.5f)}},
        {"draw", [](DrawList& l) { l.draw(1, 0); }, {0x0002000B, fw(1), 0}},
        {"line", [](DrawList& l) { l.line(0, 1, 2, 3); }, {0x0004000D, 0, fw(1), fw(2), fw(3)}},
        {"rect", [](DrawList& l) { l.rect(0, 0, 1, 1, DLrect); }, {0x0004000F, 0, 0, fw(1), fw(1)}},
        {"rect fill",
         [](DrawList& l) { l.rect(0, 0, 1, 1, DLrectfill); },
         {0x00040011, 0, 0, fw(1), fw(1)}},
        {"clip", [](DrawList& l) { l.clip_window(0, 0, 1, 1); }, {0x00040024, 0, 0, fw(1), fw(1)}},
        {"unclip", [](DrawList& l) { l.unclip(); }, {0x00000026}},
        {"pen width", [](DrawList& l) { l.pen_width(0x12345); }, {0x00010001, 0x2345}},
        {"pen colour", [](DrawList& l) { l.pen_color(12); }, {0x00010003, 12}},
        {"colours", [](DrawList& l) { l.set_colors(3, 14); }, {0x00010005, 0x0003000E}},
        {"centre", [](DrawList& l) { l.text_center(0.5f, 1); }, {0x00020028, fw(0.5f), fw(1)}},
        {"text colour", [](DrawList& l) { l.text_color(2, false); }, {0x00010029, 2}},
        {"opaque text", [](DrawList& l) { l.text_color(2, true); }, {0x00010029, 0x10002}},
        {"plot map",
         [](DrawList& l) { l.set_plot_map(3, 0, 1, 2, 4); },
         {0x0005002B, 0x0005000B, 0, fw(1), fw(2), fw(4)}},
        {"gl begin", [](DrawList& l) { l.gl_begin(4); }, {0x0001002C, 4}},
        {"short head", [](DrawList& l) { l.put_head(DLpoly, 65534); }, {0xFFFE001B}},
        {"escape head", [](DrawList& l) { l.put_head(DLpoly, 65535); }, {0xFFFF001B, 65535}},
        {"font 12", [](DrawList& l) { l.text_font(1, 12, 2, 90); }, {0x00010027, 0x0160A05A}},
        {"font 16", [](DrawList& l) { l.text_font(0, 16, 0, 0); }, {0x00010027, 0x00100000}},
        {"font 35 at -90",
         [](DrawList& l) { l.text_font(2, 35, 4, -90); },
         {0x00010027, 0x0223410E}},
        {"empty text", [](DrawList& l) { l.print(""); }, {}},
        {"null text", [](DrawList& l) { l.print(nullptr); }, {}},
        {"three characters", [](DrawList& l) { l.print("abc"); }, {0x00010023, 0x00636261}},
        {"four characters", [](DrawList& l) { l.print("abcd"); }, {0x00020023, 0x64636261, 0}},
    };
    // Texts are stored with their NUL and filled up to whole words, the first character in the low
    // byte: "abc" needs 4 bytes, one word, and "abcd" needs 5, two words. The angle -90 is stored
    // as 270, the 0x10E that ends its font word.
    for (const Case& c : cases) {
        DrawList l;
        c.append(l);
        EXPECT_EQ(back_words(l), c.words) << c.name;
    }
}

TEST(DrawList, ATextKeepsItsFirst255CharactersAndANul) {
    std::string text(300, 'x');
    for (int i = 0; i < 300; ++i)
        text[i] = char('A' + i % 26);
    DrawList l;
    l.print(text.c_str());
    std::vector<uint32_t> w = back_words(l);
    // 255 characters and the NUL are 256 bytes, which is 64 words or 0x40 in the head; the head
    // itself makes 65.
    ASSERT_EQ(w.size(), 65u);
    EXPECT_EQ(w[0], 0x00400023u);
    EXPECT_EQ(w[64] >> 24, 0u);
    std::vector<DrawRecord> r = built_records(l);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text(), text.substr(0, 255));
    BString s;
    // No swap comes between built_records and this call, so the replay depends on the state in
    // which that helper leaves the list.
    l.start_replay();
    uint32_t n;
    l.next_record(n);
    EXPECT_EQ(l.read_text(s, n), 255);
    EXPECT_EQ(std::string(s.c_str()), text.substr(0, 255));
}

TEST(DrawList, ADamagedTextCountKeeps255CharactersAndSkipsTheRest) {
    DrawList l;
    // The count promises 4000 bytes with no NUL among them, so the length limit alone has to stop
    // the text.
    l.put_head(DLprint, 1000);
    for (int i = 0; i < 1000; ++i)
        l.put_word(0x41414141);
    l.move(0.5f, 0.25f);
    l.swap();
    l.start_replay();
    uint32_t n;
    ASSERT_EQ(l.next_record(n), DLprint);
    BString s;
    // The 255 characters lie in the first 64 words, but all 1000 must be consumed; otherwise the
    // next call would take 0x41414141 for a head.
    EXPECT_EQ(l.read_text(s, n), 255);
    EXPECT_EQ(s.length, 255);
    // The reader stands at the next record.
    EXPECT_EQ(l.next_record(n), DLmove);
    EXPECT_EQ(l.read_float(), 0.5f);
}

TEST(DrawList, PagesHold32768WordsAndReadersCrossThemWordByWord) {
    DrawList l;
    for (uint32_t i = 0; i < 32766; ++i)
        l.put_word(i);
    EXPECT_EQ(l.back_pages, 1);
    // A DLline record whose head ends the page: its payload opens the next.
    l.put_head(DLline, 4);
    // The head took place 32767 and this payload word fills the last one. A full page gets no
    // successor until another word arrives, so there is still one page.
    l.put_word(32767);
    EXPECT_EQ(l.back_pages, 1);
    EXPECT_EQ(l.back_tail->count, 32768);
    l.put_word(32768); // word 32769
    EXPECT_EQ(l.back_pages, 2);
    EXPECT_EQ(l.back_tail->count, 1);
    EXPECT_EQ(l.back_tail->previous, l.back_head);
    l.put_word(32769);
    l.put_word(32770);
    l.swap();
    l.start_replay();
    for (uint32_t i = 0; i < 32766; ++i)
        ASSERT_EQ(l.read_word(), i);
    uint32_t n;
    EXPECT_EQ(l.next_record(n), DLline);
    EXPECT_EQ(n, 4u);
    uint32_t w[4];
    // One of the four words comes from the first page and three from the second, so they cannot be
    // copied as one block.
    l.next_four(w);
    EXPECT_EQ(w[0], 32767u);
    EXPECT_EQ(w[3], 32770u);
    EXPECT_EQ(l.read_word(), 0u); // the end of the chain reads 0, and stays there
    EXPECT_EQ(l.next_record(n), DLend);
    EXPECT_EQ(n, 0u);
}

TEST(DrawList, LongPolylinesBecomeRecordsOfAtMost16383Points) {
    // These vectors count from 1, and 16384 points are one more than a record takes.
    SPointVector points(16384);
    for (int i = 1; i <= 16384; ++i)
        points[i] = {float(i), float(-i)};
    DrawList l;
    l.poly(points, DLpolyfill);
    l.poly(SPointVector(), DLpoly);
    std::vector<DrawRecord> r = built_records(l);
    // The empty polyline adds no record. The long one gives 16383 points, 32766 words, and then a
    // second record with the one point left over.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, DLpolyfill);
    EXPECT_EQ(r[0].words.size(), 32766u);
    EXPECT_EQ(r[1].words.size(), 2u);
    EXPECT_EQ(r[1].f(0), 16384.0f);
    EXPECT_EQ(r[1].f(1), -16384.0f);
    SPointVector back;
    l.start_replay();
    uint32_t n;
    l.next_record(n);
    l.read_float_points(back, n);
    ASSERT_EQ(back.length(), 16383);
    EXPECT_EQ(back[16383].x, 16383.0f);
}

TEST(DrawList, AnEmptyListShowsNothingAndSwapsAndMergesKeepItSo) {
    DrawList l;
    EXPECT_TRUE(DrawList::is_empty(&l));
    // A null list counts as empty, so a caller need not check the pointer first.
    EXPECT_TRUE(DrawList::is_empty(nullptr));
    l.start_replay();
    uint32_t n = 7;
    EXPECT_EQ(l.next_record(n), DLend);
    l.swap();
    l.merge();
    EXPECT_TRUE(DrawList::is_empty(&l));
    // A swap after nothing was drawn clears the shown picture; a merge keeps it.
    l.move(1, 1);
    l.swap();
    EXPECT_FALSE(DrawList::is_empty(&l));
    l.merge();
    EXPECT_EQ(shown_records(l).size(), 1u);
    l.swap();
    EXPECT_TRUE(DrawList::is_empty(&l));
}

TEST(DrawList, AMergeAppendsEveryWordAcrossPages) {
    DrawList l;
    // One full page and 32760 words of a second, which leaves 8 free places where the merged words
    // begin.
    const uint32_t shown = 32768 + 32760;
    for (uint32_t i = 0; i < shown; ++i)
        l.put_word(i + 1);
    l.swap();
    // Coordinates 0 and colour 0 are words like any other.
    std::vector<uint32_t> added;
    for (uint32_t i = 0; i < 40000; ++i) {
        // Every third word is 0, the value of DLend. A merge that stopped at a zero word instead
        // of going by the page counts would lose the rest.
        l.put_word(i % 3 == 0 ? 0 : i);
        added.push_back(i % 3 == 0 ? 0 : i);
    }
    // A replay that stopped early leaves the reader on the first page; the
    // merge still appends at the end.
    l.start_replay();
    l.read_word();
    l.merge();
    EXPECT_EQ(l.back_head, nullptr);
    // 65528 shown and 40000 added words make 105528: three full pages and 7224 words on a fourth.
    EXPECT_EQ(l.front_pages, 4);
    std::vector<uint32_t> all;
    for (const DrawListPage* p = l.front_head; p; p = p->next)
        all.insert(all.end(), p->words, p->words + p->count);
    ASSERT_EQ(all.size(), shown + 40000);
    for (uint32_t i = 0; i < shown; ++i)
        ASSERT_EQ(all[i], i + 1);
    EXPECT_TRUE(std::equal(added.begin(), added.end(), all.begin() + shown));
}

TEST(DrawList, PagesAreChargedToTheConstructingThread) {
    ThreadContext* c = thread_context();
    // The checks compare differences, since the thread may already be charged for other storage.
    const int64_t before = c->storage_bytes;
    {
        DrawList l;
        for (int i = 0; i < 32769; ++i)
            l.put_word(1);
        // One word more than a page holds, hence two pages. The charge per page is 131072 bytes
        // for its 32768 words and 24 bytes beyond them.
        EXPECT_EQ(c->storage_bytes - before, 2 * 131096);
        l.swap();
        l.put_word(2);
        EXPECT_EQ(c->storage_bytes - before, 3 * 131096);
        l.merge();
        // The second shown page held a single word, so the merged one fits beside it and the page
        // it came from is freed.
        EXPECT_EQ(c->storage_bytes - before, 2 * 131096);
        l.swap();
        // Nothing was built since the merge, so this swap frees both shown pages and puts none in
        // their place.
        EXPECT_EQ(c->storage_bytes - before, 0);
        l.put_word(3);
    }
    // The word 3 was never swapped in; the destructor gives back the pages of the back chain too.
    EXPECT_EQ(c->storage_bytes, before);
}

TEST(DrawList, VectorReadersTakeTheirElementsAcrossPages) {
    DrawList l;
    // One place is left on the page, so the x of the first pair ends it and the y opens the next.
    for (int i = 0; i < 32767; ++i)
        l.put_word(0);
    LPointVector pairs(2);
    pairs[1] = {1, 2};
    pairs[2] = {3, -4};
    LPoint3Vector triples(1);
    triples[1] = {5, 6, 7};
    SPoint3Vector floats(1);
    floats[1] = {0.5f, 1.5f, 2.5f};
    SPoint4Vector vertices(1);
    vertices[1] = {1, 2, 3, 44};
    // These calls write bare elements without heads, so the reads below must supply the counts
    // themselves.
    l.put_int_pairs(pairs);
    l.put_triples(triples);
    l.put_triples(floats);
    l.put_vertices(vertices);
    l.swap();
    l.start_replay();
    for (int i = 0; i < 32767; ++i)
        l.read_word();
    LPointVector p;
    l.read_int_pairs(p, 2);
    EXPECT_EQ(p[2].y, -4);
    LPoint3Vector t;
    l.read_index_triples(t, 1);
    EXPECT_EQ(t[1].z, 7);
    SPoint3Vector f;
    l.read_float_triples(f, 1);
    EXPECT_EQ(f[1].y, 1.5f);
    SPoint4Vector v;
    l.read_vertices(v, 1);
    EXPECT_EQ(v[1].w, 44.0f);
    LVector rest;
    l.read_ints(rest, 2); // past the end: zeros
    EXPECT_EQ(rest[1], 0);
}

} // namespace
