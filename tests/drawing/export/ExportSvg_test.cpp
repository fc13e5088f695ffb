// SVG export: record sequences and the elements they become.  Page 800 x 600
// in the export layout: list 1 maps x to 16 + trunc(512 x) and y to
// 546 - trunc(510 y).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/ExportFixture.h"

namespace {

// The start marker holds the height 600, so this works for a page of that height and no other.
struct Svg : ExportTest {
    std::string elements() { return between(export_page("svg"), "height=\"600\">\n", "</svg>\n"); }
};

// A page without records still gives a complete document, with the XML declaration, the document
// type and an empty svg element.
TEST_F(Svg, TheDocumentIsAnSvgElementOfThePagesSize) {
    show();
    EXPECT_EQ(export_page("svg"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
                                  "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n\n"
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"\n"
                                  "     xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
                                  "     width=\"800\" height=\"600\">\n"
                                  "</svg>\n");
}

TEST_F(Svg, RecordSequencesBecomeTheirElements) {
    using Fill = std::function<void(Svg&)>;
    // The common tail of the style attribute for Arial at size 510 / 30 = 17. It includes the end
    // of the start tag and the line break, so the text itself begins on a new line.
    const std::string text17 = "font-family:Arial; font-size:17px; \">\n";
    // The expected text holds the elements in the order of their records, with nothing between
    // them.
    struct Case {
        const char* what;
        Fill fill;
        std::string text;
    } cases[] = {
        {"a line of width 1 has no stroke width; before any colour record the pen is black",
         [](Svg& t) { t.list().line(0, 0, 1, 1); },
         "<line x1=\"16\" y1=\"546\" x2=\"528\" y2=\"36\" style=\"stroke:#000000; \" />\n"},
        {"a wider line has its stroke width",
         [](Svg& t) {
             // The width 3 becomes 2 on this page. A width of 1 would leave the stroke-width
             // property out.
             t.list().pen_width(3);
             t.list().pen_color(palette.red);
             t.list().line(0, 0, 1, 1);
         },
         "<line x1=\"16\" y1=\"546\" x2=\"528\" y2=\"36\" style=\"stroke:#ff0000;  "
         "stroke-width:2; \" />\n"},
        {"draws are clipped segments from the current point",
         [](Svg& t) {
             // A move writes no element. The first draw enters the window at x = 16, and the
             // second leaves it at the top, y = 36. Each visible segment is a line element of its
             // own, so no path has to be kept open between draws.
             t.list().move(-1, 0.5f);
             t.list().draw(0.5f, 0.5f);
             t.list().draw(0.5f, 2);
         },
         "<line x1=\"16\" y1=\"291\" x2=\"272\" y2=\"291\" style=\"stroke:#000000; \" />\n"
         "<line x1=\"272\" y1=\"291\" x2=\"272\" y2=\"36\" style=\"stroke:#000000; \" />\n"},
        {"three visible points make a polyline and a polygon of three points; the first fill "
         "is white",
         [](Svg& t) {
             // The points map to 144, 419, then 272, 291, then 400, 419, as 510 x 0.25 = 127.5 is
             // cut to 127. No colour record comes first, which shows the starting colours: a black
             // pen and a white fill.
             SPointVector p;
             for (SPoint q : {SPoint{0.25f, 0.25f}, SPoint{0.5f, 0.5f}, SPoint{0.75f, 0.25f}})
                 p.push(q);
             t.list().poly(p, DLpoly);
             t.list().poly(p, DLpolyfill);
         },
         "<polyline stroke=\"#000000\" fill=\"none\" points=\"144,419 \n272,291 \n400,419 \n\"  "
         "/>\n"
         "<polygon stroke=\"#000000\" fill=\"#ffffff\" points=\"144,419 \n272,291 \n400,419 \n\" "
         "/>\n"},
        {"a rectangle partly outside the region is written whole",
         [](Svg& t) {
             // The corners are -240, -219 and 272, 291, which gives a width of 512 and a height of
             // 510. The EMF and EPS exports cut the same rectangle to the clip box; here the parts
             // outside keep their coordinates.
             t.list().set_colors(palette.red, palette.blue);
             t.list().rect(-0.5f, 0.5f, 0.5f, 1.5f, DLrect);
             t.list().rect(-0.5f, 0.5f, 0.5f, 1.5f, DLrectfill);
         },
         "<rect x=\"-240\" y=\"-219\" width=\"512\" height=\"510\" stroke=\"#ff0000\" "
         "fill=\"none\" />\n"
         "<rect x=\"-240\" y=\"-219\" width=\"512\" height=\"510\" stroke=\"#ff0000\" "
         "fill=\"#0000ff\" />\n"},
        {"texts: no anchor at alignment 0, the middle at 0.5, the end at 1, shifted down by "
         "the vertical alignment",
         [](Svg& t) {
             // All three texts share this position, as printing does not move the current point.
             t.list().move(0.5f, 0.5f);
             t.list().text_font(0, 30, 0, 0);
             t.list().print("a");
             t.list().text_center(0.5f, 0);
             t.list().print("b");
             // The vertical alignment 1 adds the font size to y, 291 + 17 = 308, while the
             // horizontal alignment changes just the anchor and leaves x at 272.
             t.list().text_center(1, 1);
             t.list().text_color(palette.green, false);
             t.list().print("c");
         },
         "<text x=\"272\" y=\"291\" style=\"fill:#000000; " + text17 + "a</text>\n" +
             "<text x=\"272\" y=\"291\" style=\"fill:#000000; text-anchor:middle; " + text17 +
             "b</text>\n" + "<text x=\"272\" y=\"308\" style=\"fill:#00ff00; text-anchor:end; " +
             text17 + "c</text>\n"},
        {"a text at 90 degrees is rotated back about its position",
         [](Svg& t) {
             // A positive SVG rotation turns clockwise because y points down, so an angle of 90 is
             // written as -90. The centre is the text's own position; without it the text would
             // turn about the page's corner.
             t.list().move(0.5f, 0.5f);
             t.list().text_font(1, 30, 0, 90);
             t.list().print("up");
         },
         "<text x=\"272\" y=\"291\" transform=\"rotate(-90,272,291)\" style=\"fill:#000000; "
         "font-family:Times; font-size:17px; \">\nup</text>\n"},
        {"font families by id",
         [](Svg& t) {
             // Id 2 is Courier, while 3 and 9 fall back to Arial. No move comes first, so the
             // texts stand at the list's origin, 16, 546. The families differ from the EPS export,
             // where id 2 gives Times-Roman.
             for (int id : {2, 3, 9}) {
                 t.list().text_font(id, 30, 0, 0);
                 t.list().print("f");
             }
         },
         "<text x=\"16\" y=\"546\" style=\"fill:#000000; font-family:Courier; font-size:17px; "
         "\">\nf</text>\n"
         "<text x=\"16\" y=\"546\" style=\"fill:#000000; font-family:Arial; font-size:17px; "
         "\">\nf</text>\n"
         "<text x=\"16\" y=\"546\" style=\"fill:#000000; font-family:Arial; font-size:17px; "
         "\">\nf</text>\n"},
        // Mended: a text's bytes make well-formed XML: markup characters as
        // entities, valid UTF-8 kept, other high bytes as their Latin-1
        // characters, control bytes dropped.
        {"text bytes",
         [](Svg& t) { t.list().print("a<b>&c \xB0 \xC3\xA9 \x01\x85\x7F\xE2\x82 z"); },
         "<text x=\"16\" y=\"546\" style=\"fill:#000000; font-family:Arial; font-size:0px; \">\n"
         "a&lt;b&gt;&amp;c &#176; \xC3\xA9 &#226; z</text>\n"},
        {"clip records write nothing",
         [](Svg& t) {
             // The same pair of records gives two CLIP records in the metafile; in the SVG neither
             // leaves an element behind.
             t.list().clip_window(0, 0, 0.5f, 0.5f);
             t.list().unclip();
         },
         ""},
    };
    // Each case starts from a fresh page, so the starting colours, the font and the current point
    // are those of a new list. The records have to be shown before elements() exports the page.
    for (const Case& c : cases) {
        fresh_page();
        c.fill(*this);
        show();
        EXPECT_EQ(elements(), c.text) << c.what;
    }
}

} // namespace
