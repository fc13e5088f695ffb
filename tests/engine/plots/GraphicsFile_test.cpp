// The graphics file's reader on files written record by record: every value and
// list back, the other byte order, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "lists/DrawOps.h"
#include "plots/GraphicsFile.h"
#include "style/PlotStyle.h"
#include "text/BFile.h"
#include "support/DrawRecords.h"
#include "support/GraphicsReadBack.h"
#include "support/TempDirTest.h"

namespace {

// A sink that keeps what it is given.
using Keep = KeepGraphics;

// How a test file is laid out; the defaults give a sound file of two groups of
// one record each on S = 2.
struct Layout {
    // The reader takes the major number from this text, 8 here, and compares it with the digit
    // that ends the file's extension.
    std::string version = "Morvane 8.01/L64";
    // S, the highest slot a record may name and also the limit on the records in one group.
    int slots = 2;
    int groups = 2;
    int count = 1;      // records announced per group
    int slot = 2;       // of each record
    int terminator = 0; // of the second group
    bool swap = false;
};

struct GraphicsFileTest : TempDirTest {
    // Declared before the picture, which keeps its address.
    PlotStyle style;
    Drawing picture{nullptr, &style};

    void SetUp() override {
        TempDirTest::SetUp();
        // A fixed picture in lists 1, 2 and 4, shown.
        picture.select_list(1);
        picture.set_extent(0, 0, 1, 1, false);
        picture.pen_color(3);
        picture.line(0.1, 0.2, 0.9, 0.8);
        picture.text_xy(0.5, 0.5, "main");
        picture.select_list(2);
        picture.text_xy(0, 0, "legend");
        // Nothing is drawn in list 3, so lists 2 and 4 have to come back in their own places and
        // not merely in sequence.
        picture.select_list(4);
        picture.text_xy(0, 2, "status line");
        picture.page_list->swap_lists();
    }

    // Writes a file field by field. The format has no field names, so the order and width of these
    // writes must match what the reader expects. Returns the path, ready to be read.
    std::string write(const Layout& l, const char* name = "run.pg8") {
        const std::string path = (dir / name).string();
        BFile f;
        EXPECT_TRUE(f.create(4096, path.c_str()));
        // Has to be set before the first write, since the length in front of the version text is
        // already a number in the file's byte order.
        f.set_swap(l.swap ? 1 : 0);
        f.write_cstring(l.version.c_str());
        f.write_cstring("run.pde  10:11:12 1/2/26");
        f.write_short((uint16_t)l.slots);
        f.write_short(0);
        f.write_short(1);
        f.write_short(0);
        f.write_short(2); // two extra shorts, skipped
        f.write_short(7);
        f.write_short(9);
        for (int g = 1; g <= l.groups; g++) {
            // Each value is derived from the group's number, so it can be predicted: group 2 has
            // 102 nodes, 202 cells, an error of 1.0, the time 0.5, step 2 and 2000 ms.
            f.write_int(100 + g);
            f.write_int(200 + g);
            f.write_double(0.5 * g);
            f.write_double(0.25 * g);
            f.write_int(g);
            f.write_int(1000 * g);
            f.write_short(0);
            f.write_short((uint16_t)g);
            // The loop below writes as many records as are announced, so a count above S is
            // refused for the count itself and not for missing bytes.
            f.write_short((uint16_t)l.count);
            f.write_short(0);
            for (int r = 0; r < l.count; r++)
                GraphicsFile::write_record(f, l.slot, 3, 0, g, "u", 1, 6, picture);
            // A zero short closes each group. Only the second group can be given another value.
            f.write_short((uint16_t)(g == 2 ? l.terminator : 0));
        }
        // Closing comes before the path is handed out, so that the reader finds the complete file.
        f.close();
        return path;
    }
};

TEST_F(GraphicsFileTest, EveryValueAndListComesBackInEitherByteOrder) {
    for (bool swap : {false, true}) {
        Layout l;
        l.swap = swap;
        Keep k;
        const GraphicsFile::Result r = GraphicsFile::read(write(l).c_str(), k);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(k.h.swapped, swap);
        EXPECT_EQ(k.h.version, "Morvane 8.01/L64");
        EXPECT_EQ(k.h.version_tag, 8);
        EXPECT_EQ(k.h.run, "run.pde  10:11:12 1/2/26");
        EXPECT_EQ(k.h.slots, 2);
        EXPECT_EQ(k.h.time_dependent, 1);
        EXPECT_EQ(k.h.extra, (std::vector<uint16_t>{7, 9}));
        ASSERT_EQ(r.groups, 2);
        ASSERT_EQ(k.groups.size(), 2u);
        const GraphicsFile::Group& g = k.groups[1];
        EXPECT_EQ(g.index, 2);
        EXPECT_EQ(g.nodes, 102);
        EXPECT_EQ(g.cells, 202);
        EXPECT_EQ(g.rms_error, 1.0);
        EXPECT_EQ(g.time, 0.5);
        EXPECT_EQ(g.step, 2);
        EXPECT_EQ(g.elapsed_ms, 2000);
        EXPECT_EQ(g.grid, 2);
        EXPECT_EQ(g.caption, "0.5"); // time-dependent without stages: the time
        ASSERT_EQ(g.records.size(), 1u);
        const GraphicsFile::Record& rec = g.records[0];
        EXPECT_EQ(rec.slot, 2);
        EXPECT_EQ(rec.number, 3);
        EXPECT_EQ(rec.sequence, 2);
        EXPECT_EQ(rec.title, "u");
        EXPECT_EQ(rec.kinds, (std::vector<uint16_t>{6}));
        expect_same_lists(rec, picture);
        // Lists count from 1 in the drawing and from 0 in the record: lists[0] is list 1, the main
        // picture.
        EXPECT_EQ(printed(shown_records(*rec.lists[0])), (std::vector<std::string>{"main"}));
    }
}

TEST_F(GraphicsFileTest, AFileInTheOtherByteOrderStartsWithASwappedLength) {
    Layout l;
    l.swap = true;
    l.version = "Morvane 8.01"; // 12 characters: 0x000C written as 0C 00 swapped
    const std::string path = write(l);
    FILE* f = std::fopen(path.c_str(), "rb");
    // The bytes are fetched without the reader's help. The check below puts the second one on top,
    // so it wants 0 first and 12 second: 0 + 12 * 256 = 3072.
    unsigned char b[2] = {};
    ASSERT_EQ(std::fread(b, 1, 2, f), 2u);
    std::fclose(f);
    // Read in this processor's order the first short is 0x0C00 = 3072.
    EXPECT_EQ(b[0] | b[1] << 8, 3072);
    Keep k;
    EXPECT_TRUE(GraphicsFile::read(path.c_str(), k).ok);
    EXPECT_TRUE(k.h.swapped);
    EXPECT_EQ(k.groups.size(), 2u);
}

TEST_F(GraphicsFileTest, DamagedFiles) {
    struct Case {
        const char* what;
        std::string bytes; // the file, when not from a layout
        Layout layout;
        const char* name;
        bool ok;
        const char* message;
        int groups;
    };
    Layout more;
    more.count = 3; // n > S
    Layout slot0;
    // Slots run from 1 to S, so 0 and 3 lie just outside the two ends for S = 2.
    slot0.slot = 0;
    Layout slot3;
    slot3.slot = 3;
    Layout term;
    // A third, sound group follows the bad terminator. Reading still succeeds, but only with the
    // first group, because the terminator belongs to the second.
    term.groups = 3;
    term.terminator = 5;
    Layout v7;
    // Used under two names: with .pg7 the tag and the extension agree and the version itself is
    // refused, with .pg8 their disagreement is reported.
    v7.version = "Morvane 7.20";
    Layout shortv;
    // Without a number in the text the tag is 0.
    shortv.version = "Morvane";
    const Case cases[] = {
        {"length 0", "", {}, "a.pg8", false, "Empty Plot File", 0},
        {"one byte", std::string(1, '\x10'), {}, "b.pg8", false, "Empty View File.", 0},
        {"version 7", "", v7, "c.pg7", false,
         "Morvane version 8 cannot display graphic files from other versions.\nUse Morvane "
         "version 7 to view this file.\n",
         0},
        {"tag against extension", "", v7, "d.pg8", false,
         "Internal version tag (7) does not match file extension (8).", 0},
        {"short version text", "", shortv, "e.pg8", false,
         "Internal version tag (0) does not match file extension (8).", 0},
        {"more records than slots", "", more, "f.pg8", false, "CORRUPTED PLOTFILE", 0},
        {"slot 0", "", slot0, "g.pg8", false, "CORRUPTED PLOTFILE", 0},
        {"slot above S", "", slot3, "h.pg8", false, "CORRUPTED PLOTFILE", 0},
        // The second group and everything after it are dropped.
        {"terminator not 0", "", term, "i.pg8", true, "", 1},
    };
    for (const Case& c : cases) {
        // Empty bytes normally mean that the layout is to be written. The file of length 0 has
        // empty bytes as well, so it is told apart by its description.
        const std::string path = c.bytes.empty() && c.what != std::string("length 0")
                                     ? write(c.layout, c.name)
                                     : write_file(c.name, c.bytes);
        Keep k;
        const GraphicsFile::Result r = GraphicsFile::read(path.c_str(), k);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // The reported count must equal the number of groups the sink received, also when reading
        // fails.
        EXPECT_EQ(r.groups, c.groups) << c.what;
        EXPECT_EQ((int)k.groups.size(), c.groups) << c.what;
    }
    Keep k;
    const GraphicsFile::Result r = GraphicsFile::read((dir / "none.pg8").c_str(), k);
    EXPECT_FALSE(r.ok);
    // A position of 0 from rfind means that the message starts with this text; what follows
    // depends on the path.
    EXPECT_EQ(r.message.rfind("Can't open file ", 0), 0u) << r.message;
}

TEST_F(GraphicsFileTest, AFileCutAtAnyOffsetReadsTheGroupsBeforeTheCut) {
    const std::string whole = read_text(write(Layout{}));
    // The offset at which the second group starts.
    Keep all;
    // Reads the file just written under the default name, to learn from the reader itself where
    // the second group begins.
    ASSERT_TRUE(GraphicsFile::read((dir / "run.pg8").c_str(), all).ok);
    const size_t second = (size_t)all.groups[1].position;
    // Every proper, non-empty prefix is tried. Length 0 has its own message and is covered with
    // the damaged files.
    for (size_t n = 1; n < whole.size(); n++) {
        const std::string path = write_file("cut.pg8", whole.substr(0, n));
        Keep k;
        const GraphicsFile::Result r = GraphicsFile::read(path.c_str(), k);
        // A group is handed over only whole.
        const int complete = n >= whole.size() ? 2 : n >= second ? 1 : 0;
        // One byte before the second group's start, the first still lacks part of its closing
        // short, so no group may have been handed over.
        EXPECT_LE((int)k.groups.size(), complete) << n;
        EXPECT_EQ(r.groups, (int)k.groups.size()) << n;
        // From that start onwards the first group is complete and must arrive, however little of
        // the second is left.
        if (n >= second) {
            EXPECT_EQ((int)k.groups.size(), 1) << n;
        }
    }
}

} // namespace
