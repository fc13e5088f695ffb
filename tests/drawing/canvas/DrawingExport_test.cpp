/*
 * Records a few commands into a Drawing without a window, exports them into a temporary directory
 * and checks the bytes written. Each test draws first, then calls swap_lists, and only then
 * exports. The export moves the lists into its own regions while it runs, so the tests also check
 * that the whole-page regions are back afterwards, even when the export throws.
 */
#include "canvas/Drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/RTException.h"
#include "support/ExportFixture.h"

namespace {

struct Export : TempDirTest {
    PlotStyle style;
    void SetUp() override {
        TempDirTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
    }
    std::string name() const { return (dir / "plot").string(); }
};

TEST_F(Export, ThePageIsThreeQuartersAsHighAsItIsWide) {
    Drawing d(nullptr, &style);
    d.pen_color(palette.red);
    d.page_list->swap_lists();
    struct Case {
        int width;
        const char* size;
    } cases[] = {{800, "width=\"800\" height=\"600\""}, {801, "width=\"801\" height=\"600\""}};
    for (const Case& c : cases) {
        d.export_drawing(name().c_str(), 3, c.width, 1);
        EXPECT_NE(file_bytes(name() + ".svg").find(c.size), std::string::npos) << c.width;
    }
    d.export_drawing(name().c_str(), 2, 801, 1);
    // Three quarters of 801 is 600.75, cut to 600. The box starts at 40, so it ends at 40 + 801 =
    // 841 and 40 + 600 = 640.
    EXPECT_NE(file_bytes(name() + ".eps").find("%%BoundingBox: 40 40 841 640\n"),
              std::string::npos);
    // The regions are the whole page again afterwards.
    for (int n = 1; n <= 4; ++n) {
        const DrawList& l = *d.page_list->list(n);
        EXPECT_EQ(l.region_x0, 0);
        EXPECT_EQ(l.region_y1, 1);
    }
}

TEST_F(Export, TheRegionsLieInTheExportLayoutWhileItRuns) {
    // The legend's, title's and bottom strip's first points land where the
    // layout puts them: (0.66, 0.09), (0, 0.94), (0, 0) of the page.
    Drawing d(nullptr, &style);
    for (int n = 2; n <= 4; ++n) {
        d.select_list(n);
        // World units equal page units here, so the diagonal joins two opposite corners of the
        // list's region.
        d.set_extent(0, 0, 1, 1, false);
        d.line(0, 0, 1, 1);
    }
    d.page_list->swap_lists();
    d.export_drawing(name().c_str(), 3, 800, 1);
    const std::string svg = file_bytes(name() + ".svg");
    for (const char* line :
         {"x1=\"528\" y1=\"546\" x2=\"799\" y2=\"36\"", "x1=\"0\" y1=\"36\" x2=\"800\" y2=\"0\"",
          "x1=\"0\" y1=\"600\" x2=\"800\" y2=\"546\""})
        EXPECT_NE(svg.find(line), std::string::npos) << line;
}

TEST_F(Export, OtherFormatsWriteNothingAndARefusalResetsTheLayout) {
    Drawing d(nullptr, &style);
    // The ellipse makes format 1 throw below, while formats 4 and 0 have to return quietly with
    // the same list.
    d.page_list->list(1)->put_head(DLellipse, 0);
    d.page_list->swap_lists();
    d.export_drawing(name().c_str(), 4, 800, 1);
    d.export_drawing(name().c_str(), 0, 800, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_THROW(d.export_drawing(name().c_str(), 1, 800, 1), RTException);
    EXPECT_EQ(d.page_list->list(1)->region_x0, 0);
}

} // namespace
