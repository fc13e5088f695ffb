// The frame of plot pictures: title and bottom strips, the failed-plot pictures,
// showing and the picture exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "evaluation/Evaluator.h"
#include "evaluation/EvaluatorSet.h"
#include "graphics/PlotFrame.h"
#include "lists/DrawOps.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "settings/GlobalData.h"
#include "style/Palette.h"
#include "trees/Tree.h"
#include "support/DrawRecords.h"
#include "support/LogCapture.h"
#include "support/PlotProblem.h"

namespace {

// Draws the frame of a contour plot named heat into its drawing and reads the printed texts back
// from the draw lists: list 1 holds the picture, 3 the title strip, 4 the bottom strip. SetUp
// fixes the title, time text, grid count, order and error, so expected lines can be written out
// literally. Most tests call plot_labels and check the lists as built; those that show a picture
// read the shown records instead. Plot hooks and the debug level are globals, so the tests that
// touch them put them back.
struct PlotFrameTest : PlotProblem {
    FILE* job_log = std::tmpfile();

    void SetUp() override {
        PlotProblem::SetUp();
        job.job_log = job_log;
        make("heat", plot_kind::contour);
        pd->title.set("Heat flow");
        pd->parse_time_text.set("12:30:00 1/2/26");
        pd->regrid_count = 3;
        pd->ORDER = 2;
        pd->rms_error = 0.25;
    }
    void TearDown() override {
        // Cleared before the file is closed, so the job holds no closed stream while the base
        // class tears down.
        job.job_log = nullptr;
        std::fclose(job_log);
        PlotProblem::TearDown();
    }
    std::vector<std::string> texts(int list) {
        return printed(built_records(*plot->drawing.page_list->list(list)));
    }
    ReportItem& report(const char* name, std::vector<double> values) {
        plot->reports.emplace_back();
        ReportItem& r = plot->reports.back();
        r.name.set(name);
        // One item can carry several values: {2, 3, 4} under the name b prints as "b= 2.00, 3.00,
        // 4.00".
        for (double v : values)
            r.values.push(new Tree(v));
        return r;
    }
};

using Texts = std::vector<std::string>;

TEST_F(PlotFrameTest, TitleStripAndStatusLineOfASteadyRun) {
    PlotFrame::plot_labels(*plot, true, e);
    EXPECT_EQ(texts(3), (Texts{"Heat flow", "12:30:00 1/2/26", global_data.plot_version.c_str()}));
    EXPECT_EQ(texts(4), (Texts{"heat:  Grid#3  P2  Nodes=0 Cells=0 RMS Err=0.25"}));
}

TEST_F(PlotFrameTest, StatusLineOfTimeEigenvalueAndStagedRuns) {
    struct Case {
        const char* what;
        bool time;
        // 0 means no eigenvalue problem; 1 or 2 is also the position at which re and im are
        // stored.
        int mode;
        double re, im;
        int stages;
        const char* line;
    } cases[] = {
        {"time run", true, 0, 0, 0, 0,
         "heat:  Cycle=12  Time=0.5  dt=0.125  P2  Nodes=0 Cells=0 RMS Err=0.25"},
        {"real mode", false, 2, 19.75, 0, 0,
         "heat:  Grid#3  P2  Nodes=0 Cells=0 RMS Err=0.25 Mode 2 Lambda=19.75  "},
        {"complex mode", false, 1, 4, 0.5, 0,
         "heat:  Grid#3  P2  Nodes=0 Cells=0 RMS Err=0.25 Mode 1 Lambda=(4,0.5)  "},
        // An imaginary part within 1e-9 of the real part is not shown.
        {"nearly real", false, 1, 4, 1e-12, 0,
         "heat:  Grid#3  P2  Nodes=0 Cells=0 RMS Err=0.25 Mode 1 Lambda=4  "},
        {"stages", false, 0, 0, 0, 3, "heat:  Grid#3  P2  Nodes=0 Cells=0 RMS Err=0.25 Stage 2  "},
    };
    // All cases share one problem and one plot, so each pass sets every field again. The cycle,
    // time and stage are filled in even where the expected line must leave them out.
    for (const Case& c : cases) {
        pd->time_dependent = c.time;
        pd->timestate.cycle = 12;
        pd->timestate.t[0] = 0.5;
        pd->timestate.dt = 0.125;
        pd->eigenvalue = c.mode > 0;
        // Emptied first because push appends: otherwise "real mode" would find the first case's 0
        // at position 2 instead of 19.75.
        pd->eigvalr.resize(0, 0), pd->eigvali.resize(0, 0);
        for (int m = 1; m <= 2; m++) {
            pd->eigvalr.push(m == c.mode ? c.re : 0);
            pd->eigvali.push(m == c.mode ? c.im : 0);
        }
        plot->mode = (int16_t)c.mode;
        pd->STAGES = c.stages;
        pd->stage = 2;
        PlotFrame::plot_labels(*plot, false, e);
        EXPECT_EQ(texts(4), (Texts{c.line})) << c.what;
    }
}

TEST_F(PlotFrameTest, ReportValuesAndIntegralsBelowTheStatusLine) {
    // Values as the point-value text writes them: DIGITS characters, zeros kept.
    pd->DIGITS = 4;
    report("a", {1.5});
    report("b", {2, 3, 4});
    plot->integrate = 1;
    plot->integrals.push(0.125);
    PlotFrame::plot_labels(*plot, true, e);
    const Texts lines = texts(4);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "   a= 1.50  b= 2.00, 3.00, 4.00  ");
    EXPECT_EQ(lines[2], "   Integral= 0.125  ");
    // Without the report line the integrals take its place; two or more are lettered.
    plot->integrals.push(-2);
    // The strip is built afresh, not appended to: index 1 is now the integral line, where the
    // report line stood after the first call.
    PlotFrame::plot_labels(*plot, false, e);
    EXPECT_EQ(texts(4).at(1), "   Integral(1)= 0.125  Integral(2)= -2  ");
}

TEST_F(PlotFrameTest, RowsOfTheBottomStrip) {
    report("a", {1});
    plot->integrate = 1;
    plot->integrals.push(1);
    PlotFrame::plot_labels(*plot, true, e);
    std::vector<float> rows;
    // The second number of a move is its height as a fraction of the strip, so row 2 of 3 gives
    // 2/3. One move per text line yields three entries, top line first.
    for (const DrawRecord& r : built_records(*plot->drawing.page_list->list(4)))
        if (r.op == DLmove) rows.push_back(r.f(1));
    // World 0..3: the status line at 2, the report line at 1, the integrals at 0.
    EXPECT_EQ(rows, (std::vector<float>{2.f / 3, 1.f / 3, 0.f}));
}

TEST_F(PlotFrameTest, FailedPlotPicturesAreShownInRed) {
    PlotFrame::empty_plot(*plot);
    // Shown: the front chain holds the picture.
    const auto shown = shown_records(*plot->drawing.page_list->list(1));
    EXPECT_EQ(printed(shown), (Texts{"EMPTY PLOT DOMAIN"}));
    const auto colours = of_op(shown, DLtxcolor);
    ASSERT_EQ(colours.size(), 1u);
    // Only the low 16 bits of the word are compared with the palette index.
    EXPECT_EQ(colours[0].words[0] & 0xFFFF, (uint32_t)palette_red);
    // The level reads 2 after plot_crash, so the earlier value is kept for later tests. The checks
    // in between are EXPECTs, which let the restoring line run even when they fail.
    const int kept = drawing_debug_level;
    plot->drawing.select_list(2);
    PlotFrame::plot_crash(*plot);
    EXPECT_EQ(printed(shown_records(*plot->drawing.page_list->list(2))),
              (Texts{"ARITHMETIC ERROR"}));
    EXPECT_EQ(drawing_debug_level, 2);
    drawing_debug_level = kept;
}

TEST_F(PlotFrameTest, PictureExportsOfARecordedDrawing) {
    // The sequence number becomes the _01 in the file names.
    plot->sequence = 1;
    plot->pictures[Plot::eps] = {800, 0};
    plot->pictures[Plot::svg] = {800, 0};
    plot->pictures[Plot::png] = {2048, 0};
    PlotFrame::plot_labels(*plot, false, e);
    PlotFrame::show_picture(*plot);
    PlotFrame::check_bmp(*plot);
    // The second call shows that repeating the export adds neither another file nor another log
    // message.
    PlotFrame::check_bmp(*plot);
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        files.push_back(f.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before the comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Texts{"heat_01.eps", "heat_01.svg"}));
    EXPECT_NE(read_text((dir / "heat_01.svg").string()).find("Heat flow"), std::string::npos);
    // The job log says once that no PNG is written.
    const std::string log = LogCapture::read_all(job_log);
    const auto at = log.find("PNG and JPEG pictures are not written");
    EXPECT_NE(at, std::string::npos);
    // Searching from one past the first match finds only a repeat.
    EXPECT_EQ(log.find("PNG and JPEG", at + 1), std::string::npos);
}

TEST_F(PlotFrameTest, SlotsAreFilledByInstall) {
    PlotHooks saved = plot_hooks;
    // With the slots emptied, the picture below can only be drawn through what install puts there.
    plot_hooks.frame = PlotFrameHooks{};
    PlotFrame::install();
    // Through the plot's own operations.
    plot->empty_plot();
    EXPECT_EQ(printed(shown_records(*plot->drawing.page_list->list(1))),
              (Texts{"EMPTY PLOT DOMAIN"}));
    plot_hooks = saved;
}

} // namespace
