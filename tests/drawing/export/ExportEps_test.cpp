// EPS export: record sequences and the text they become.  Page 800 x 600 in
// the export layout: list 1 maps x to 16 + trunc(512 x) and y to
// 54 + trunc(510 y) (PostScript y upwards).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/ExportFixture.h"

namespace {

// Both markers are left out of the result, so a page without records gives an empty string.
struct Eps : ExportTest {
    // The lists' part of the file: from the origin's translation to the trailer.
    std::string lists() { return between(export_page("eps"), "40 40 translate\n", "showpage\n"); }
};

// Each written list opens with its own gsave and closes with a grestore, so that its colour,
// width, font and clip do not reach the next list.
const std::string open1 = "gsave\n1 setlinewidth\n";

TEST_F(Eps, TheFileHasTheHeaderTheListsAndTheTrailer) {
    list().pen_color(palette.blue);
    list().line(0, 0, 1, 1);
    show();
    const std::string eps = export_page("eps");
    // The box is the 800 x 600 page moved by the 40 points of the translation: 40 + 800 = 840 and
    // 40 + 600 = 640. The title is the whole path, as base() gives it.
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Morvane8\n%%Title: " + base() +
                             ".eps\n%%BoundingBox: 40 40 840 640\n";
    EXPECT_EQ(eps.substr(0, head.size()), head);
    EXPECT_NE(eps.find("%%BoundingBox: 40 40 840 640\n%%EndComments\n%%BeginProlog\n"
                       "/S {gsave       % h cx (string) angle S % prints rotated string\n"),
              std::string::npos);
    EXPECT_NE(eps.find("/CS {closepath stroke} bind def\n%%EndProlog\n40 40 translate\n"),
              std::string::npos);
    // Covers the list and the trailer in one piece, so nothing may stand between grestore and
    // showpage.
    EXPECT_EQ(between(eps, "translate\n", "% END\n"),
              open1 + "0.00 0.00 1.00 C\n16 54 M 528 564 LS\ngrestore\nshowpage\n");
    // The two closing lines are 9 + 6 = 15 characters with their line ends.
    EXPECT_EQ(eps.substr(eps.size() - 15), "showpage\n% END\n");
}

TEST_F(Eps, RecordSequencesBecomeTheirPostScript) {
    using Fill = std::function<void(Eps&)>;
    // The expected text is the whole output of the lists, so a line too many fails a case just as
    // a missing one does.
    struct Case {
        const char* what;
        Fill fill;
        std::string text;
    } cases[] = {
        {"no colour record writes no colour line", [](Eps& t) { t.list().line(0, 0, 1, 1); },
         open1 + "16 54 M 528 564 LS\ngrestore\n"},
        {"a run of draws is one path, stroked before the next move",
         [](Eps& t) {
             // The coordinates are 16 + 256 = 272, 54 + 255 = 309 and 54 + 510 = 564. The path
             // stays open over both draws, and the second move has to stroke it first; the end of
             // the list strokes the last one.
             t.list().move(0, 0);
             t.list().draw(0.5f, 0);
             t.list().draw(0.5f, 0.5f);
             t.list().move(0, 0.5f);
             t.list().draw(0, 1);
         },
         open1 + "16 54 M\n272 54 L\n272 309 L\nstroke\n16 309 M\n16 564 L\nstroke\ngrestore\n"},
        {"a draw from outside starts at the clipped point",
         [](Eps& t) {
             // The move is written as it stands, at 16 - 256 = -240. The draw then adds a move of
             // its own to x = 16, where the segment enters the window.
             t.list().move(-0.5f, 0.5f);
             t.list().draw(0.5f, 0.5f);
         },
         open1 + "-240 309 M\n16 309 M\n272 309 L\nstroke\ngrestore\n"},
        {"a segment wholly outside writes nothing and still moves the current point",
         [](Eps& t) {
             // The last segment runs from (-0.5, -1) to (0.5, 0.5) and meets y = 0 after two
             // thirds of its length, at x = 1/6: 16 + trunc(85.33) = 101. Had the skipped draw not
             // moved the current point, the entry would lie elsewhere.
             t.list().move(-1, -1);
             t.list().draw(-0.5f, -1);
             t.list().draw(0.5f, 0.5f); // enters at (1/6, 0), not at (0, 0)
         },
         open1 + "-496 -456 M\n101 54 M\n272 309 L\nstroke\ngrestore\n"},
        {"the same colour twice and a fill of the pen's colour write one colour line",
         [](Eps& t) {
             // PostScript has one current colour for strokes and fills, so a fill in the pen's red
             // needs no second colour line.
             t.list().pen_color(palette.red);
             t.list().pen_color(palette.red);
             t.list().line(0, 0, 1, 0);
             t.list().set_colors(palette.red, palette.red);
             t.list().rect(0.25f, 0.25f, 0.75f, 0.75f, DLrectfill);
         },
         open1 + "1.00 0.00 0.00 C\n16 54 M 528 54 LS\n144 436 N 400 436 L 400 181 L 144 181 L "
                 "CF\ngrestore\n"},
        {"a rectangle outline is limited to the list's clip box",
         [](Eps& t) { t.list().rect(-0.5f, 0.5f, 0.5f, 1.5f, DLrect); },
         open1 + "16 564 N 272 564 L 272 309 L 16 309 L CS\ngrestore\n"},
        {"a rectangle wholly outside the clip box writes nothing",
         [](Eps& t) { t.list().rect(1.5f, 1.5f, 2, 2, DLrect); }, open1 + "grestore\n"},
        {"parentheses and backslashes in a text are escaped",
         [](Eps& t) {
             // An unescaped parenthesis or backslash could end the PostScript string early or
             // change its characters. The numbers before the string are the offset and the
             // horizontal alignment; the one after it is the angle.
             t.list().move(0.5f, 0.5f);
             t.list().print("a(b)c\\d");
         },
         open1 + "272 309 M\n0 0.00 (a\\(b\\)c\\\\d) 0 S\n"
                 "grestore\n"},
        {"a text's offset, alignment and angle",
         [](Eps& t) {
             t.list().move(0.5f, 0.5f);
             // The font size is 510 / 30 = 17. Alignment and angle become operands of S, which
             // does the placing when the file is printed, so the move keeps its plain coordinates.
             t.list().text_font(0, 30, 0, 90);
             t.list().text_center(0.5f, 1);
             t.list().print("up");
         },
         open1 + "272 309 M\n/Helvetica 17 F\n13 0.50 (up) 90 S\ngrestore\n"},
        {"font ids other than 0 are Times",
         [](Eps& t) {
             // The size argument divides the height: 510 / 12 = 42.5 is cut to 42, and 510 / 51
             // gives 10. A larger argument means a smaller font.
             t.list().text_font(2, 12, 0, 0);
             t.list().text_font(1, 51, 0, 0);
         },
         open1 + "/Times-Roman 42 F\n/Times-Roman 10 F\ngrestore\n"},
        {"a clip lasts to the end of its list; the next list starts unclipped",
         [](Eps& t) {
             t.list().clip_window(0.25f, 0.25f, 0.75f, 0.75f);
             // Writes nothing: a PostScript clip can only be narrowed until a grestore brings the
             // old one back. The line after it keeps its full coordinates, and list 2 is free of
             // the clip through its own gsave.
             t.list().unclip();
             t.list().line(0, 0, 1, 1);
             t.list(2).line(0, 0, 1, 1);
         },
         open1 +
             "144 436 N 400 436 L 400 181 L 144 181 L closepath clip newpath\n"
             "16 54 M 528 564 LS\ngrestore\n" +
             open1 + "528 54 M 799 564 LS\ngrestore\n"},
        {"line widths",
         [](Eps& t) {
             // The width 3 becomes 2 on this page and its repetition is left out. Width 1 is
             // written again because the width in force is then 2.
             t.list().pen_width(3);
             t.list().pen_width(3);
             t.list().pen_width(1);
         },
         open1 + "2 setlinewidth\n1 setlinewidth\ngrestore\n"},
        {"polylines and polygons",
         [](Eps& t) {
             // The polyline strokes with its last point, through LS. The polygon starts with N
             // instead of M and is closed and filled by CF.
             SPointVector p;
             for (SPoint q : {SPoint{0, 0}, SPoint{0.5f, 0.5f}, SPoint{1, 0}})
                 p.push(q);
             t.list().poly(p, DLpoly);
             t.list().poly(p, DLpolyfill);
         },
         open1 + "16 54 M\n272 309 L\n528 54 LS\n16 54 N\n272 309 L\n528 54 L\nCF\ngrestore\n"},
        {"records past the table end the list; the next lists are still written",
         [](Eps& t) {
             // The line after this record is not written, but list 1 still gets its grestore,
             // without which list 3 would start inside list 1's graphics state.
             t.record(DLlast, {});
             t.list().line(0, 0, 1, 1);
             t.list(3).line(0, 0, 1, 1);
         },
         open1 + "grestore\n" + open1 + "0 564 M 800 600 LS\ngrestore\n"},
        {"skipped records",
         [](Eps& t) {
             // These records are passed over without an error, unlike a record such as DLarc,
             // which ends the EPS export with an exception.
             t.record(DLglBegin, {4});
             t.record(DLdot, {1, 2, 3});
             t.record(DLpenstyleop, {2});
             t.list().line(0, 0, 1, 1);
         },
         open1 + "16 54 M 528 564 LS\ngrestore\n"},
        // Mended: a draw or a text after a stroked path starts a new path at
        // the current point, which PostScript no longer has.
        {"a line then a draw",
         [](Eps& t) {
             // LS has stroked the line and so cleared the current point. The exporter keeps the
             // point itself and writes 272 54 M before the draw.
             t.list().line(0, 0, 0.5f, 0);
             t.list().draw(0.5f, 0.5f);
         },
         open1 + "16 54 M 272 54 LS\n272 54 M\n272 309 L\nstroke\ngrestore\n"},
        {"a text after a line",
         [](Eps& t) {
             t.list().line(0, 0, 0.5f, 0);
             t.list().print("x");
         },
         open1 + "16 54 M 272 54 LS\n272 54 M\n0 0.00 (x) 0 S\ngrestore\n"},
        // Mended: a colour change strokes the path drawn so far in its colour.
        {"a colour change between two draws",
         [](Eps& t) {
             // A stroke paints the whole path with the colour and width in force at that moment.
             // The open path is therefore stroked before either changes, and the next draw starts
             // again at the kept point: 272 54 after the colour, 272 309 after the width.
             t.list().move(0, 0);
             t.list().draw(0.5f, 0);
             t.list().pen_color(palette.red);
             t.list().draw(0.5f, 0.5f);
             t.list().pen_width(5);
             t.list().draw(0, 0.5f);
         },
         open1 + "16 54 M\n272 54 L\nstroke\n1.00 0.00 0.00 C\n272 54 M\n272 309 L\nstroke\n"
                 "3 setlinewidth\n272 309 M\n16 309 L\nstroke\ngrestore\n"},
        // Mended: colours outside the palette and a font size of 0.
        {"colour indices outside the palette are black",
         [](Eps& t) {
             t.list().pen_color(palette.red);
             t.list().line(0, 0, 1, 0);
             // Indices 0 and 200 both come out black, yet each writes its colour line: the
             // comparison is between indices, not between the colours they give.
             t.list().pen_color(0);
             t.list().line(0, 0, 1, 0);
             t.list().pen_color(200);
             t.list().line(0, 0, 1, 0);
         },
         open1 + "1.00 0.00 0.00 C\n16 54 M 528 54 LS\n0.00 0.00 0.00 C\n16 54 M 528 54 LS\n"
                 "0.00 0.00 0.00 C\n16 54 M 528 54 LS\ngrestore\n"},
        {"a font of size 0 takes an eighth", [](Eps& t) { t.record(DLtxfont, {0}); },
         open1 + "/Helvetica 4080 F\ngrestore\n"},
    };
    // Each case gets a fresh page, so a colour or width set by one case cannot suppress a line
    // that the next one expects.
    for (const Case& c : cases) {
        fresh_page();
        c.fill(*this);
        show();
        EXPECT_EQ(lists(), c.text) << c.what;
    }
}

TEST_F(Eps, EmptyListsAreLeftOut) {
    show();
    EXPECT_EQ(lists(), "");
    // One record is enough for the list to be written, even though nothing is drawn; no colour
    // line appears between its start and its end.
    list(4).pen_color(3);
    show();
    EXPECT_EQ(lists(), open1 + "grestore\n");
}

} // namespace
