// EMF export: record sequences and the metafile records they become (decoded
// by tests/support/ExportFixture.h).  Page 800 x 600 in the export layout:
// list 1 maps x to 16 + trunc(512 x) and y to 546 - trunc(510 y); its clip box
// is 16, 36 - 528, 546.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/ExportFixture.h"

namespace {

using Records = std::vector<std::string>;

// The white page, and the start and end of list 1 when it is the first list.
const Records page = {"SELECT stock0", "SELECT stock8", "RECTANGLE 0 0 800 600"};
// The clip's right and bottom edges are one past the box 16, 36 - 528, 546, hence 529 and 547. The
// pen takes handle 1 with width 1 and the brush takes handle 2; the handle numbers in the cases
// below build on that.
const Records start1 = {"SETBKMODE 1", "CLIP 16 36 529 547",   "CREATEPEN 1 1 000000",
                        "SELECT 1",    "CREATEBRUSH 2 ffffff", "SELECT 2"};
// The brush is replaced by a stock object before its handle is deleted. The pen is not deleted
// here: it stays selected until a following list has made its own. DELETE 2 fits a list whose
// brush is still the one it started with.
const Records end1 = {"SELECT stock5", "DELETE 2"};

Records join(std::initializer_list<Records> parts) {
    Records r;
    for (const Records& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

struct Emf : ExportTest {
    // The records of list 1 between its start and its end.
    Records body() {
        // The start and the end are cut off by their number of records, 3 + 6 in front and 2
        // behind, without being compared. A case may therefore finish with its brush under another
        // handle than the one in end1.
        Records r = emf_records(export_page("emf"));
        const size_t head = page.size() + start1.size();
        // With fewer than 11 records the two iterators below would cross. The marker equals no
        // expected sequence, so the case fails with a readable value instead.
        if (r.size() < head + end1.size()) return {"SHORT"};
        return Records(r.begin() + long(head), r.end() - long(end1.size()));
    }
    // Reads four bytes at a byte offset, in the host's byte order. The caller must make sure that
    // at + 4 lies within b.
    uint32_t header(size_t at, const std::string& b) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
};

TEST_F(Emf, TheHeaderDescribesThePageAndTheFile) {
    list().line(0, 0, 1, 1);
    show();
    const std::string b = export_page("emf");
    // The header reads below have no bounds check of their own, so a shorter file has to end the
    // test here.
    ASSERT_GE(b.size(), 108u);
    EXPECT_EQ(header(0, b), 1u);
    EXPECT_EQ(header(4, b), 108u);
    // Bounds (0, 0, W - 1, H - 1); frame in hundredths of a millimetre at 96 dpi.
    EXPECT_EQ(header(16, b), 799u);
    EXPECT_EQ(header(20, b), 599u);
    // The frame's edges are inclusive like the bounds, so one is added before comparing: 800 x
    // 2540 / 96 = 21166.67 rounds to 21167, and the file holds 21166.
    EXPECT_EQ(header(32, b) + 1, 21167u); // 800 x 2540 / 96, rounded
    EXPECT_EQ(header(36, b) + 1, 15875u);
    EXPECT_EQ(std::string(b.data() + 40, 4), " EMF");
    EXPECT_EQ(header(48, b), b.size());
    const Records r = emf_records(b);
    // The page, the start, two line records and the end make 13 records, so the field holds 15.
    EXPECT_EQ(header(52, b), r.size() + 2); // with the header and the end record
    // The handle count is a 16-bit field; the mask drops the two bytes that follow it.
    EXPECT_EQ(header(56, b) & 0xFFFF, 3u);  // handle slots 1 and 2, and slot 0
    EXPECT_EQ(header(72, b), 800u);         // device in pixels
    EXPECT_EQ(header(76, b), 600u);
    // The end record is 20 bytes long and repeats that length in its last four bytes, at offset
    // 16.
    const std::string eof = b.substr(b.size() - 20);
    EXPECT_EQ(header(0, eof), 14u);
    EXPECT_EQ(header(16, eof), 20u);
    EXPECT_EQ(r, join({page, start1, {"MOVETO 16 546", "LINETO 528 36"}, end1}));
}

TEST_F(Emf, RecordSequencesBecomeTheirRecords) {
    using Fill = std::function<void(Emf&)>;
    // The fill function puts records into the lists of a fresh page, and body() must then equal
    // the expected records; the text names the case when it fails.
    struct Case {
        const char* what;
        Fill fill;
        Records records;
    } cases[] = {
        {"a width alone keeps the pen; the next colour change makes a pen of that width",
         [](Emf& t) {
             // The first line is still drawn with the pen of width 1. Red then makes pen 3, as 1
             // and 2 are taken, and the width 4 arrives as 3 on this page. The second red adds no
             // records.
             t.list().pen_width(4);
             t.list().line(0, 0, 1, 0);
             t.list().pen_color(palette.red);
             t.list().pen_color(palette.red);
             t.list().line(0, 0, 1, 0);
         },
         {"MOVETO 16 546", "LINETO 528 546", "CREATEPEN 3 3 ff0000", "SELECT 3", "DELETE 1",
          "MOVETO 16 546", "LINETO 528 546"}},
        {"brushes and both colours",
         [](Emf& t) {
             // Black is already the pen's colour, so just the brush changes. A new object is
             // selected before the old one is deleted, and freed handles are used again: brush 3
             // replaces 2, pen 2 replaces 1, brush 1 replaces 3. The repeated blue writes nothing.
             // The top byte 3 of the last record sets the pen width, which becomes 2.
             t.list().set_colors(palette.black, palette.blue);
             t.record(DLbrushcolorop, {uint32_t(palette.blue)});
             t.record(DLcolorop6, {0x03000000u + uint32_t(palette.green)});
         },
         {"CREATEBRUSH 3 0000ff", "SELECT 3", "DELETE 2", "CREATEPEN 2 2 00ff00", "SELECT 2",
          "DELETE 1", "CREATEBRUSH 1 00ff00", "SELECT 1", "DELETE 3"}},
        {"an outline is drawn with the null brush, a filled rectangle with the brush",
         [](Emf& t) {
             // The corners truncate: 546 - trunc(127.5) = 419 and 546 - trunc(382.5) = 164. The
             // filled rectangle has to select brush 2 again because the outline left the null
             // brush selected.
             t.list().rect(0.25f, 0.25f, 0.75f, 0.75f, DLrect);
             t.list().rect(0.25f, 0.25f, 0.75f, 0.75f, DLrectfill);
         },
         {"SELECT stock5", "RECTANGLE 144 164 400 419", "SELECT 2", "RECTANGLE 144 164 400 419"}},
        {"a rectangle partly outside the clip box is cut to it; one outside is left out",
         [](Emf& t) {
             // The first rectangle maps to -240, -219 - 272, 291 and is cut to start at 16, 36.
             // The second begins at x = 784, past the clip box's 528.
             t.list().rect(-0.5f, 0.5f, 0.5f, 1.5f, DLrectfill);
             t.list().rect(1.5f, 0.5f, 2, 1.5f, DLrectfill);
         },
         {"RECTANGLE 16 36 272 291"}},
        {"a text after a move outside the window is left out; inside it is drawn",
         [](Emf& t) {
             // The move itself is written even though 784 is outside. The text alignment is set
             // with the first text that is drawn, not with the one left out.
             t.list().move(1.5f, 0.5f);
             t.list().print("out");
             t.list().move(0.5f, 0.5f);
             t.list().print("in");
         },
         {"MOVETO 784 291", "MOVETO 272 291", "SETTEXTALIGN 8", "TEXT 272 291 \"in\""}},
        {"alignment: centre and right by the flags, down by the font height",
         [](Emf& t) {
             t.list().move(0.5f, 0.5f);
             // The font height is 510 / 30 = 17, so the vertical alignment 1 moves the text from y
             // = 291 to 308. The style 6 gives the weight 600 and the flag 1, where style 0 gives
             // 300 and 0.
             t.list().text_font(0, 30, 6, 0);
             t.list().text_center(0.5f, 1);
             t.list().print("c");
             t.list().text_center(1, 0);
             t.list().print("r");
             // The angle is written in tenths of a degree. At 90 degrees the shift by the font
             // height goes along x, from 272 to 289. The new font is selected before font 3 is
             // deleted.
             t.list().text_font(0, 30, 0, 90);
             t.list().text_center(0, 1);
             t.list().print("u");
         },
         {"MOVETO 272 291", "FONT 3 17 0 600 1 Arial 320", "SELECT 3", "SETTEXTALIGN 14",
          "TEXT 272 308 \"c\"", "SETTEXTALIGN 10", "TEXT 272 291 \"r\"",
          "FONT 4 17 900 300 0 Arial 320", "SELECT 4", "DELETE 3", "SETTEXTALIGN 8",
          "TEXT 289 291 \"u\""}},
        {"text colours change only when the index does",
         [](Emf& t) {
             t.list().text_color(palette.red, false);
             t.list().text_color(palette.red, true);
             t.list().text_color(palette.blue, false);
         },
         {"SETTEXTCOLOR ff0000", "SETTEXTCOLOR 0000ff"}},
        // Mended: text bytes as UTF-16 characters, as in SVG.
        {"text bytes",
         [](Emf& t) { t.list().print("\xB0\x01\xC3\xA9\xF0\x9F\x98\x80"); },
         {"SETTEXTALIGN 8", "TEXT 0 0 \"\\u00b0\\u00e9\\ud83d\\ude00\""}},
        {"clip and unclip",
         [](Emf& t) {
             // Again one is added at the right and bottom: the box 144, 164 - 400, 419 gives 401
             // and 420. Unclipping goes back to the list's own clip box, not to the whole page.
             t.list().clip_window(0.25f, 0.25f, 0.75f, 0.75f);
             t.list().unclip();
         },
         {"CLIP 144 164 401 420", "CLIP 16 36 529 547"}},
        {"draws follow the clipped segments",
         [](Emf& t) {
             // The draw to x = 1.5 stops at 528, and the one from 1.5 to 2 writes nothing. The
             // last draw comes back in from x = 2, so it needs a move to its entry point 528, 291
             // first.
             t.list().move(0, 0.5f);
             t.list().draw(0.5f, 0.5f);
             t.list().draw(1.5f, 0.5f);
             t.list().draw(2, 0.5f);
             t.list().draw(0.5f, 0.5f);
         },
         {"MOVETO 16 291", "LINETO 272 291", "LINETO 528 291", "MOVETO 528 291", "LINETO 272 291"}},
        {"point lists",
         [](Emf& t) {
             SPointVector p;
             for (SPoint q : {SPoint{0, 0}, SPoint{0.5f, 0.5f}, SPoint{1, 0}})
                 p.push(q);
             t.list().poly(p, DLpoly);
             t.list().poly(p, DLpolyfill);
         },
         {"POLYLINE 16,546 272,291 528,546", "POLYGON 16,546 272,291 528,546"}},
    };
    // A fresh page for each case keeps pens, brushes and handle numbers of one case out of the
    // next. The records must be shown before body() exports them.
    for (const Case& c : cases) {
        fresh_page();
        c.fill(*this);
        show();
        EXPECT_EQ(body(), c.records) << c.what;
    }
}

TEST_F(Emf, EveryListStartsWithABlackPenAndAWhiteBrush) {
    width = 2048;
    height = 1536;
    list().pen_width(9);
    // The new colours leave list 1 with pen 3 and brush 1. Its end deletes the brush, so list 2's
    // pen can take handle 1, and DELETE 3 in list 2 then removes the pen left over from list 1.
    list().set_colors(palette.red, palette.blue);
    list(2).pen_color(palette.black);
    show();
    const Records r = emf_records(export_page("emf"));
    // List 2 after list 1's records: a black pen max(1, trunc(s)) = 2 wide,
    // whatever list 1 left; its black pen colour record changes nothing.
    const Records list2 = {"SETBKMODE 1",
                           "CLIP 1351 92 2048 1398",
                           "CREATEPEN 1 2 000000",
                           "SELECT 1",
                           "DELETE 3",
                           "CREATEBRUSH 2 ffffff",
                           "SELECT 2",
                           "SELECT stock5",
                           "DELETE 2"};
    // Guards the iterator arithmetic below, which counts back from the end so that list 1's
    // records need not be spelled out.
    ASSERT_GE(r.size(), list2.size());
    EXPECT_EQ(Records(r.end() - long(list2.size()), r.end()), list2);
}

} // namespace
