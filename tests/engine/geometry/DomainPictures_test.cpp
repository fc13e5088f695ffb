// The debug pictures drawn into the recording canvas, their questions, and
// the report of a tagging failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/DomainPictures.h"
#include "problem/Drawing.h"
#include "support/DomainScript.h"
#include "support/RecordingServices.h"

namespace {

std::string script(const std::string& boundaries, const std::string& select = "") {
    return "TITLE 'pictures'\n" + (select.empty() ? "" : "SELECT " + select + "\n") +
           "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n\nBOUNDARIES\n" + boundaries + "END\n";
}

const std::string two_regions = "  REGION 1 'a'\n"
                                "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1)\n"
                                "    PERIODIC(x+2) LINE TO CLOSE\n"
                                "  REGION 2\n"
                                "    START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE\n"
                                "  REGION 3\n"
                                "    START(2,1) ARC(CENTER=2.5,1) TO (3,1) LINE TO CLOSE\n";

std::vector<std::string> lines_of(const Drawing& d, const char* call) {
    std::vector<std::string> r;
    for (const std::string& l : d.record)
        if (l.rfind(call, 0) == 0) r.push_back(l);
    return r;
}

struct Pictures : DomainScript {
    RecordingServices ui;
    Drawing drawing;
};

TEST_F(Pictures, EdgesAreDrawnWithTheirMarksAndDeadEdgesNotAtAll) {
    ASSERT_TRUE(read(script(two_regions))) << error;
    context().drawing = &drawing;
    DomainAnalysis(domain(), context()).build_2d_domain();
    Domain& d = domain();
    DomainPictures pictures(d, context());
    // The periodic left side of region 1: highlight pen, O at its joints, P
    // at its middle.
    int periodic = 0;
    for (int e = 1; e <= d.edges.count && !periodic; ++e)
        if (d.edges.at(e).periodic[0]) periodic = e;
    ASSERT_GT(periodic, 0);
    pictures.show_edge(drawing, periodic, 5, true);
    EXPECT_EQ(drawing.record,
              (std::vector<std::string>{"set_font 70 0 0", "text_center 0.5 0.5", "text_color 3 0",
                                        "text_at 0 1 O", "text_at 0 0 O", "pen_color 3",
                                        "line 0 1 0 0", "text_at 0 0.5 P"}));
    // An arc: the elliptic-arc call from its start point, chords of 0.03 of
    // the diameter.
    drawing.record.clear();
    int arc = 0;
    for (int e = 1; e <= d.edges.count && !arc; ++e)
        if (d.edges.at(e).kind == edge_arc) arc = e;
    ASSERT_GT(arc, 0);
    pictures.show_edge(drawing, arc, 0, false);
    EXPECT_EQ(lines_of(drawing, "arc"),
              (std::vector<std::string>{"arc 2 1 0.5 0.5 3.14159 -3.14159 0.03 0"}));
    // A dead edge draws nothing.
    drawing.record.clear();
    d.edges.at(arc).flags &= ~(uint32_t)edge_live;
    pictures.show_edge(drawing, arc, 0, true);
    EXPECT_TRUE(drawing.record.empty());
    // One colour per region: each region's level colour; the side that regions
    // 2 and 3 share is drawn twice, the dead arc not at all.
    drawing.record.clear();
    pictures.show_domain(drawing, -1, false);
    EXPECT_EQ(drawing.count("pen_color"), 9);
    EXPECT_EQ(drawing.count("pen_color 3"), 1);
}

TEST_F(Pictures, TheDomainReviewShowsEachRegionAndAsksAfterEach) {
    ASSERT_TRUE(read(script(two_regions, ""))) << error;
    pd->run_mode = 1; // a domain review
    context().drawing = &drawing;
    DomainAnalysis(domain(), context()).build_2d_domain();
    std::vector<std::string> pauses;
    for (const auto& c : ui.calls_of("pause"))
        pauses.push_back(c.text);
    EXPECT_EQ(pauses, (std::vector<std::string>{"Region 1\na", "Region 2", "Region 3",
                                                "Domain Boundaries"}));
    EXPECT_EQ(lines_of(drawing, "list_print"),
              (std::vector<std::string>{"list_print Region 1 a", "list_print Region 2",
                                        "list_print Region 3"}));
    EXPECT_EQ(drawing.count("swap_redraw"), 4);
    EXPECT_EQ(drawing.count("explode"), 1);
    EXPECT_EQ(lines_of(drawing, "set_window_framed").back(), "set_window_framed 0 0 3 1.5 0 1 X Y");
}

// Region 2's side x = 1.5 runs through the middle of the feature line and of
// region 1's bottom and top, which are not cut here: the two left probes fall
// in different regions on every try.  The failure is shown at the first left probe, then asked
// about; in a batch run the question ends the run.
TEST_F(Pictures, ATaggingFailureIsShownAndEndsABatchRun) {
    const std::string text =
        script("  REGION 1\n    START(0,0) LINE TO (3,0) TO (3,3) TO (0,3) TO CLOSE\n"
               "  REGION 2\n    START(1.5,0) LINE TO (3,0) TO (3,3) TO (1.5,3) TO CLOSE\n"
               "  FEATURE\n    START(1,1) LINE TO (2,1)\n");
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch);
        ui.calls.clear();
        drawing.record.clear();
        ASSERT_TRUE(read(text, batch)) << error;
        context().drawing = &drawing;
        Domain& d = domain();
        d.edges.joinings();
        d.bound_regions();
        pd->AUTOTRANSFER = 1;
        bool done = attempt([&] { DomainAnalysis(d, context()).tag_edges(); });
        EXPECT_EQ(done, !batch);
        EXPECT_EQ(pd->AUTOTRANSFER, 0);
        std::vector<std::string> marks = lines_of(drawing, "text_at");
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.back().substr(marks.back().size() - 2), " x");
        EXPECT_EQ(lines_of(drawing, "set_font").back(), "set_font 40 0 0");
        if (batch) {
            EXPECT_EQ(error, "Region searches disagree");
        } else {
            // The feature line and region 1's bottom and top sides, which region 2's
            // side also crosses.
            ASSERT_EQ(ui.calls_of("pause").size(), 3u);
            for (const auto& c : ui.calls_of("pause"))
                EXPECT_EQ(c.text, "Region searches disagree");
        }
        EXPECT_NE(job_log_text().find("Left FAILS (1,2)"), std::string::npos) << job_log_text();
    }
}

} // namespace
