// The debug pictures drawn into a drawing's display lists, their questions,
// and the report of a tagging failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "geometry/DomainPictures.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"
#include "support/RecordingServices.h"

namespace {

std::string script(const std::string& boundaries) {
    return "TITLE 'pictures'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n\nBOUNDARIES\n" +
           boundaries + "END\n";
}

const std::string three_regions = "  REGION 1 'a'\n"
                                  "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1)\n"
                                  "    PERIODIC(x+2) LINE TO CLOSE\n"
                                  "  REGION 2\n"
                                  "    START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE\n"
                                  "  REGION 3\n"
                                  "    START(2,1) ARC(CENTER=2.5,1) TO (3,1) LINE TO CLOSE\n";

// A drawing that keeps the texts of its main list each time it is shown.
struct ShownDrawing : Drawing {
    using Drawing::Drawing;
    std::vector<std::vector<std::string>> shown;
    void refresh() override { shown.push_back(printed(shown_records(*page_list->list(1)))); }
};

struct Pictures : DomainScript {
    RecordingServices ui;
    PlotStyle style;
    std::unique_ptr<ShownDrawing> drawing;

    void SetUp() override {
        DomainScript::SetUp();
        ColorNameTable::build_palette(palette, 7);
        drawing = std::make_unique<ShownDrawing>(nullptr, &style);
    }
    // What the main list built since the last look.
    std::vector<DrawRecord> built() { return built_records(*drawing->page_list->list(1)); }
    std::vector<std::string> pauses() {
        std::vector<std::string> r;
        for (const auto& c : ui.calls_of("pause"))
            r.push_back(c.text);
        return r;
    }
};

int edge_of_kind(Domain& d, int kind, bool periodic) {
    for (int e = 1; e <= d.edges.count; ++e)
        if (d.edges.at(e).kind == kind && (d.edges.at(e).periodic[0] != 0) == periodic) return e;
    return 0;
}

TEST_F(Pictures, EdgesAreDrawnWithTheirMarksAndDeadEdgesNotAtAll) {
    ASSERT_TRUE(read(script(three_regions))) << error;
    context().drawing = drawing.get();
    DomainAnalysis(domain(), context()).build_2d_domain();
    Domain& d = domain();
    DomainPictures pictures(d, context());
    built();
    // The periodic left side of region 1: highlight pen and text, O at its
    // joints, P at its middle, one line.
    int periodic = edge_of_kind(d, edge_line, true);
    ASSERT_GT(periodic, 0);
    pictures.show_edge(*drawing, periodic, 5, true);
    std::vector<DrawRecord> r = built();
    EXPECT_EQ(printed(r), (std::vector<std::string>{"O", "O", "P"}));
    ASSERT_EQ(of_op(r, DLpencolorop).size(), 1u);
    EXPECT_EQ(of_op(r, DLpencolorop)[0].words[0], (uint32_t)palette_red);
    EXPECT_EQ(of_op(r, DLline).size(), 1u);
    // A plain edge in the given colour, no marks.
    pictures.show_edge(*drawing, edge_of_kind(d, edge_line, false), 5, false);
    r = built();
    EXPECT_TRUE(printed(r).empty());
    EXPECT_EQ(of_op(r, DLpencolorop)[0].words[0], 5u);
    // The half circle of radius 0.5: chords of at most 0.03 of its diameter,
    // 0.06 radians each, 52 of them.
    int arc = edge_of_kind(d, edge_arc, false);
    ASSERT_GT(arc, 0);
    pictures.show_edge(*drawing, arc, 0, false);
    r = built();
    EXPECT_EQ(of_op(r, DLline).size(), 52u);
    EXPECT_EQ(of_op(r, DLpencolorop)[0].words[0], (uint32_t)palette_black);
    // A dead edge draws nothing.
    d.edges.at(arc).flags &= ~(uint32_t)edge_live;
    pictures.show_edge(*drawing, arc, 0, true);
    EXPECT_TRUE(built().empty());
    // One colour per region: the side that regions 2 and 3 share is drawn
    // twice, the dead arc not at all.
    pictures.show_domain(*drawing, -1, false);
    EXPECT_EQ(of_op(built(), DLpencolorop).size(), 9u);
}

TEST_F(Pictures, TheDomainReviewShowsEachRegionAndAsksAfterEach) {
    ASSERT_TRUE(read(script(three_regions))) << error;
    pd->run_mode = 1; // a domain review
    context().drawing = drawing.get();
    DomainAnalysis(domain(), context()).build_2d_domain();
    EXPECT_EQ(pauses(), (std::vector<std::string>{"Region 1\na", "Region 2", "Region 3",
                                                  "Domain Boundaries"}));
    ASSERT_EQ(drawing->shown.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        ASSERT_FALSE(drawing->shown[k].empty());
        EXPECT_EQ(drawing->shown[k].back(),
                  k == 0 ? "Region 1 a" : "Region " + std::to_string(k + 1));
    }
    // Region 1's picture marks the joints of its edges and its periodic side.
    EXPECT_EQ(std::count(drawing->shown[0].begin(), drawing->shown[0].end(), "P"), 1);
    // The whole domain, framed with the coordinate names.
    const std::vector<std::string>& whole = drawing->shown[3];
    EXPECT_NE(std::find(whole.begin(), whole.end(), "X"), whole.end());
    EXPECT_NE(std::find(whole.begin(), whole.end(), "Y"), whole.end());
    EXPECT_EQ(std::find(whole.begin(), whole.end(), "O"), whole.end()) << "no marks";
}

// Region 2's side x = 1.5 runs through the middle of the feature line and of
// region 1's bottom and top, which are not cut here: the two left probes fall
// in different regions on every try.  Each failure is shown with the mark at
// the first left probe, then asked about; in a batch run the question ends
// the run.
TEST_F(Pictures, ATaggingFailureIsShownAndEndsABatchRun) {
    const std::string text =
        script("  REGION 1\n    START(0,0) LINE TO (3,0) TO (3,3) TO (0,3) TO CLOSE\n"
               "  REGION 2\n    START(1.5,0) LINE TO (3,0) TO (3,3) TO (1.5,3) TO CLOSE\n"
               "  FEATURE\n    START(1,1) LINE TO (2,1)\n");
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch);
        ui.calls.clear();
        drawing->shown.clear();
        ASSERT_TRUE(read(text, batch)) << error;
        context().drawing = drawing.get();
        Domain& d = domain();
        d.edges.joinings();
        d.bound_regions();
        pd->AUTOTRANSFER = 1;
        bool done = attempt([&] { DomainAnalysis(d, context()).tag_edges(); });
        EXPECT_EQ(done, !batch);
        EXPECT_EQ(pd->AUTOTRANSFER, 0);
        ASSERT_EQ(drawing->shown.size(), batch ? 1u : 3u);
        EXPECT_EQ(drawing->shown.back().back(), "x");
        if (batch) {
            EXPECT_EQ(error, "Region searches disagree");
        } else {
            EXPECT_EQ(pauses(), std::vector<std::string>(3, "Region searches disagree"));
        }
        EXPECT_NE(job_log_text().find("Left FAILS (1,2)"), std::string::npos) << job_log_text();
    }
}

} // namespace
