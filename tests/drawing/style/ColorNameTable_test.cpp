/*
 * Checks the table of colour names against the system's own colour database, the lookup of names
 * in it, and the palette built from it. A palette numbers its colours from 1: fixed colours first,
 * then a colour ramp, then a grey ramp. For an index it holds the colour as a word and the same
 * word with red and blue exchanged.
 */
#include "style/ColorNameTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "style/Palette.h"

namespace {

struct Row {
    std::string name;
    int r, g, b;
};

// Debian's copy of the colour database (x11-common); it adds "DebianRed".
std::vector<Row> system_rgb_txt() {
    std::vector<Row> rows;
    // If the file cannot be opened the loop does not run, and the size check in the caller reports
    // the empty result.
    std::ifstream in("/etc/X11/rgb.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '!') continue;
        std::istringstream s(line);
        Row r;
        s >> r.r >> r.g >> r.b;
        // std::ws skips the gap after the numbers, and reading to the end of the line keeps names
        // with spaces in one piece.
        std::getline(s >> std::ws, r.name);
        rows.push_back(r);
    }
    return rows;
}

TEST(ColorNames, AreTheColourDatabaseInItsOrder) {
    std::vector<Row> file = system_rgb_txt();
    ASSERT_EQ(file.size(), 753u) << "x11-common's /etc/X11/rgb.txt is needed";
    int extra = 0, i = 0;
    for (const Row& f : file) {
        if (f.name == "DebianRed") {
            ++extra;
            continue;
        }
        // i moves only on rows that the table shares with the file, so DebianRed shifts nothing. A
        // wrong name ends the test at once, since one missing row would make the later ones differ
        // as well.
        const ColorNameRow& t = ColorNameTable::rows[i++];
        ASSERT_EQ(f.name, t.name) << "row " << i - 1;
        EXPECT_EQ(f.r, t.red) << f.name;
        EXPECT_EQ(f.g, t.green) << f.name;
        EXPECT_EQ(f.b, t.blue) << f.name;
    }
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(i, 752);
    EXPECT_STREQ(ColorNameTable::rows[752].name, "NoMore");
}

TEST(ColorNames, AreFoundIgnoringCaseAndUnknownNamesAreBlack) {
    const int gray50 = ColorNameTable::index_of("GRAY50");
    EXPECT_STREQ(ColorNameTable::rows[gray50].name, "gray50");
    // The first of the two spellings wins.
    EXPECT_STREQ(ColorNameTable::rows[ColorNameTable::index_of("ghostwhite")].name, "GhostWhite");
    // Case is ignored but the space counts, so this spelling finds its own row and not GhostWhite.
    EXPECT_STREQ(ColorNameTable::rows[ColorNameTable::index_of("Ghost White")].name, "ghost white");
    RGB orange = ColorNameTable::rgb_of("Orange");
    EXPECT_EQ(orange.red, 255);
    EXPECT_EQ(orange.green, 165);
    EXPECT_EQ(orange.blue, 0);
    // An unknown name gives the index of the end row NoMore, just past the 752 colours.
    EXPECT_EQ(ColorNameTable::index_of("no such colour"), 752);
    EXPECT_EQ(ColorNameTable::index_of("gray5"), ColorNameTable::index_of("GRAY5"));
    EXPECT_NE(ColorNameTable::index_of("gray5"), gray50); // whole names only
    RGB none = ColorNameTable::rgb_of("no such colour");
    EXPECT_EQ(none.red + none.green + none.blue, 0);
}

TEST(Palette, HoldsTheFixedColoursTheRampsAndTheirSwappedWords) {
    Palette p;
    ColorNameTable::build_palette(p, 7);
    EXPECT_EQ(p.tag, 7);
    // 13 fixed colours, 127 of the ramp and 32 greys. The ramp vectors are read from element 1,
    // hence their sizes of 128 and 33.
    ASSERT_EQ(p.count(), 172);
    EXPECT_EQ(p.black, 1);
    EXPECT_EQ(p.white, 2);
    EXPECT_EQ(p.red, 3);
    EXPECT_EQ(p.gray90, 13);
    EXPECT_EQ(p.words[p.black], 0xFF000000u);
    EXPECT_EQ(p.words[p.white], 0xFFFFFFFFu);
    // The bytes of a word are 0xFF, red, green and blue: 255, 165, 0 gives 0xFFFFA500, and its
    // swapped form is 0xFF00A5FF.
    EXPECT_EQ(p.words[p.orange], 0xFFFFA500u);
    EXPECT_EQ(p.words[p.yellow], 0xFFFFFF64u);
    EXPECT_EQ(p.words[p.gray50], 0xFF7F7F7Fu);
    EXPECT_EQ(p.words[p.gray75], 0xFFBFBFBFu);
    ASSERT_EQ(p.ramp.size(), 128u);
    ASSERT_EQ(p.grey_ramp.size(), 33u);
    EXPECT_EQ(p.ramp[1], 14);
    EXPECT_EQ(p.ramp[127], 140);
    EXPECT_EQ(p.grey_ramp[1], 141);
    EXPECT_EQ(p.grey_ramp[32], 172);
    EXPECT_EQ(p.words[p.ramp[1]], 0xFF960000u);   // 150 0 0
    EXPECT_EQ(p.words[p.ramp[74]], 0xFF00CD98u);  // 0 205 152
    EXPECT_EQ(p.words[p.ramp[127]], 0xFFF200F2u); // 242 0 242
    EXPECT_EQ(p.words[p.grey_ramp[1]], 0xFFD4D4D4u);
    EXPECT_EQ(p.words[p.grey_ramp[32]], 0xFF343434u);
    EXPECT_EQ(p.swapped[p.orange], 0xFF00A5FFu);
    EXPECT_EQ(p.swapped[p.ramp[74]], 0xFF98CD00u);
    // The fixed indices are the palette's own.
    EXPECT_EQ(p.blue, palette_blue);
    EXPECT_EQ(p.gray75, palette_gray75);
}

TEST(Palette, GivesTheColoursOfItsIndices) {
    // Fills the shared palette, the one palette_rgb reads, and leaves it built after the test.
    ColorNameTable::build_palette(palette, 7);
    RGB c = ColorNameTable::palette_rgb(palette.orange);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 165);
    EXPECT_EQ(c.blue, 0);
    // One past the last index, which gives black as an unknown name does.
    RGB out = ColorNameTable::palette_rgb(173);
    EXPECT_EQ(out.red + out.green + out.blue, 0);
}

} // namespace
