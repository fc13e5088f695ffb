// Histories sampled by runs: a time run's accepted steps against the closed form
// u = t, curves of several expressions at several points, the stages of a staged
// run, and the failures of the sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "evaluation/Evaluator.h"
#include "histories/HistoryPicture.h"
#include "histories/HistorySampling.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"

namespace {

struct HistoryRun : DomainScript {
    int state = 0;
    void SetUp() override {
        DomainScript::SetUp();
        ColorNameTable::build_palette(palette, 7);
    }
    bool run(const std::string& text) {
        if (!read(text)) return false;
        return attempt([&] {
            grid_and_analyse(false);
            state = Control::do_runjob(*pd);
        });
    }
    HistoryPlot& history(int n) {
        return static_cast<HistoryPlot&>(*(*pd->plots)[pd->history_list[n]]);
    }
    // The read script through n stages (grid once, then analysis, run, final plots
    // and next stage each); solved runs after each stage's run.
    bool run_stages(
        int n, const std::function<void()>& solved = [] {}) {
        return attempt([&] {
            find_magic();
            int s = Control::do_gridgen(*pd);
            for (int stage = 1; stage <= n; stage++) {
                ASSERT_EQ(s, 6) << stage;
                ASSERT_EQ(Control::do_analyze(*pd), 7);
                ASSERT_EQ(Control::do_runjob(*pd), 8);
                solved();
                ASSERT_EQ(Control::do_finalplots(*pd), 9);
                s = Control::do_nextstage(*pd);
            }
        });
    }
};

// No frame for plot pictures for the life of the scope.
struct NoFrame {
    PlotFrameHooks kept = plot_hooks.frame;
    NoFrame() { plot_hooks.frame = PlotFrameHooks(); }
    ~NoFrame() { plot_hooks.frame = kept; }
};

std::string square(const std::string& body, const char* time = "TIME 0 TO 1\n") {
    return "TITLE 'hist'\nSELECT\n    REGRID = OFF\n    ERRLIM = 1e-4\nVARIABLES\n    u\n"
           "INITIAL VALUES\n    u = 0\nEQUATIONS\n    u: dt(u) = div(grad(u)) + 1\nBOUNDARIES\n    "
           "REGION 1\n"
           "        START(0,0) VALUE(u) = t LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" +
           std::string(time) + body + "END\n";
}

TEST_F(HistoryRun, TimeSamplesFollowTheSolutionAndIntegrateExactly) {
    ASSERT_TRUE(run(square("HISTORIES\n    HISTORY(u) AT (0.5, 0.5) INTEGRATE\n"))) << error;
    ASSERT_EQ(state, 8);
    const DVector& t = pd->history_times;
    HistoryPlot& h = history(1);
    ASSERT_GE(t.length(), 4);
    EXPECT_EQ(t[1], 0.0);
    EXPECT_DOUBLE_EQ(t[t.length()], 1.0);
    const DVector& u = h.curve(1, 1);
    ASSERT_EQ(u.length(), t.length());
    bool unequal = false;
    for (int i = 1; i <= t.length(); i++) {
        EXPECT_NEAR(u[i], t[i], 1e-9) << i;
        if (i > 2 && std::fabs((t[i] - t[i - 1]) - (t[i - 1] - t[i - 2])) > 1e-6) unequal = true;
    }
    EXPECT_TRUE(unequal) << "the run took equal steps: the integral test needs unequal ones";
    // The plot's drawing step integrates the shown samples: t^2 / 2 at t = 1.
    h.print_only = 1;
    ASSERT_TRUE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        PlotRange r;
        HistoryPlots::time_plot(h, r, &se.evaluator());
    })) << error;
    EXPECT_NEAR(h.integral_values[1], 0.5, 1e-9);
}

TEST_F(HistoryRun, TwoExpressionsAtThreePointsKeepSixEqualCurves) {
    ASSERT_TRUE(run(square("HISTORIES\n    HISTORY(u, 2*u + x) AT (0.25, 0.25), (0.5, 0.5), "
                           "(0.75, 0.5)\n")))
        << error;
    HistoryPlot& h = history(1);
    ASSERT_EQ(h.table_rows, 2);
    ASSERT_EQ(h.table_columns, 3);
    const DVector& t = pd->history_times;
    const double xs[3] = {0.25, 0.5, 0.75};
    for (int k = 1; k <= 3; k++) {
        ASSERT_EQ(h.curve(1, k).length(), t.length());
        ASSERT_EQ(h.curve(2, k).length(), t.length());
        const int last = t.length();
        EXPECT_NEAR(h.curve(1, k)[last], 1.0, 1e-9);
        EXPECT_NEAR(h.curve(2, k)[last], 2.0 + xs[k - 1], 1e-9) << k;
    }
}

// The picture: six curves coloured 1 to 6 of 6, labelled 1a to 2c, and the
// legend's letters a to c at the three points.
TEST_F(HistoryRun, SixCurvesCarryTheirColoursAndLabels) {
    ASSERT_TRUE(run(square("HISTORIES\n    HISTORY(u, 2*u + x) AT (0.25, 0.25), (0.5, 0.5), "
                           "(0.75, 0.5)\n")))
        << error;
    HistoryPlot& h = history(1);
    ASSERT_TRUE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        PlotRange r;
        HistoryPlots::time_plot(h, r, &se.evaluator());
    })) << error;
    const std::vector<DrawRecord> main = built_records(*h.drawing.page_list->list(1));
    std::vector<int> colours;
    std::vector<std::string> labels;
    int pen = -1;
    bool clipped = false;
    for (const DrawRecord& d : main) {
        if (d.op == DLclipwin) clipped = true;
        if (d.op == DLunclip) clipped = false;
        if (d.op == DLpencolorop) pen = int(d.words.at(0));
        if (d.op == DLpoly && clipped) colours.push_back(pen);
        if (d.op == DLprint && clipped) labels.push_back(d.text());
    }
    std::vector<int> expected;
    for (int n = 1; n <= 6; n++)
        expected.push_back(PlotStyle::level_color(&h.style, n, 6));
    EXPECT_EQ(colours, expected);
    EXPECT_EQ(labels, (std::vector<std::string>{"1a", "1b", "1c", "2a", "2b", "2c"}));
    const std::vector<DrawRecord> side = built_records(*h.drawing.page_list->list(2));
    const std::vector<std::string> legend = printed(side);
    for (const char* t : {"a", "b", "c", "HISTORY", "1: u", "2: 2*u + x"})
        EXPECT_NE(std::find(legend.begin(), legend.end(), t), legend.end()) << t;
    // The mesh outline behind the points: at least the square's four sides.
    EXPECT_GE(of_op(side, DLline).size(), 4u);
}

// The print file: the heading counts the print times, only samples at those
// times are listed, each curve a DATA block at its point.
TEST_F(HistoryRun, ThePrintListsTheSamplesAtItsPrintTimes) {
    ASSERT_TRUE(run(square("HISTORIES\n    HISTORY(u) AT (0.5, 0.5) INTEGRATE\n"))) << error;
    HistoryPlot& h = history(1);
    h.export_flag = 1;
    h.print_only = 1;
    h.print_times.push(0.0);
    h.print_times.push(1.0);
    ASSERT_TRUE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        PlotRange r;
        HistoryPlots::time_plot(h, r, &se.evaluator());
    })) << error;
    std::string text = read_text(h.output_name.c_str());
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\n T  2\n"), std::string::npos) << text;
    const size_t data =
        text.find("\n DATA { u : u AT (0.5,0.5) }\n{ Integral=5.0000000000e-01 }\n");
    ASSERT_NE(data, std::string::npos) << text;
    double first = -1, last = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("}\n", text.find("Integral")) + 2, "%lf %lf",
                          &first, &last),
              2)
        << text;
    EXPECT_NEAR(first, 0, 1e-12);
    EXPECT_NEAR(last, 1, 1e-9);
    // With a FORMAT: one row per printed sample, its time and the curves' values.
    h.format.set("#t;#1");
    ASSERT_TRUE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        PlotRange r;
        HistoryPlots::time_plot(h, r, &se.evaluator());
    })) << error;
    text = read_text(h.output_name.c_str());
    EXPECT_EQ(text.find("DATA {"), std::string::npos) << text;
    const size_t row0 = text.find("\n 0; ");
    const size_t row1 = text.find("\n 1; ");
    ASSERT_NE(row0, std::string::npos) << text;
    ASSERT_NE(row1, std::string::npos) << text;
    EXPECT_NEAR(std::atof(text.c_str() + row0 + 5), 0, 1e-12);
    EXPECT_NEAR(std::atof(text.c_str() + row1 + 5), 1, 1e-9);
    // A picture without its frame: the print file is still written.
    std::filesystem::remove(h.output_name.c_str());
    h.print_only = 0;
    ASSERT_TRUE(attempt([&] {
        NoFrame scope;
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        HistoryPlots::draw_history(h, true, &se.evaluator(), nullptr);
    })) << error;
    EXPECT_EQ(h.not_drawn_logged & 1, 1);
    EXPECT_NE(read_text(h.output_name.c_str()).find("\n 1; "), std::string::npos);
}

TEST_F(HistoryRun, MoreThan255ExpressionsOrPointsIsAScriptError) {
    std::string many_u = "u", many_at = "(0.5, 0.5)";
    for (int i = 2; i <= 256; i++)
        many_u += ", u", many_at += ", (0.5, 0.5)";
    for (const std::string& item : {"HISTORY(" + many_u + ")", "HISTORY(u) AT " + many_at}) {
        EXPECT_FALSE(read(square("HISTORIES\n    " + item + "\n")));
        EXPECT_NE(error.find("at most 255"), std::string::npos) << error;
        EXPECT_EQ(error_line, 16);
    }
    EXPECT_TRUE(read(square("HISTORIES\n    HISTORY(" + many_u.substr(3) + ")\n"))) << error;
}

// A history among a time run's monitors is drawn through its plot's steps, the
// legend and the frame; without the pictures' frame it logs that it is not drawn.
TEST_F(HistoryRun, AMonitorHistoryIsDrawnWithItsFrame) {
    const std::string text =
        square("MONITORS\n    FOR CYCLE = 1\n        HISTORY(u) AT (0.5, 0.5)\n");
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        std::optional<NoFrame> scope;
        if (!recorded) scope.emplace();
        ASSERT_TRUE(run(text)) << error;
        EXPECT_EQ(state, 8);
        HistoryPlot& h = history(1);
        EXPECT_EQ(h.not_drawn_logged & 1, recorded ? 0 : 1);
        const auto legend = printed(shown_records(*h.drawing.page_list->list(2)));
        EXPECT_EQ(std::find(legend.begin(), legend.end(), "HISTORY") != legend.end(), recorded);
        EXPECT_EQ(printed(shown_records(*h.drawing.page_list->list(4))).empty(), !recorded);
    }
}

// The transient sample's histories (a monitor, a windowed LOGLOG pair, a START
// within a WINDOW range, one versus an expression) sample and draw through their
// plots' steps into the run's graphics file.
TEST_F(HistoryRun, TheTransientSampleDrawsItsHistories) {
    const bool ok =
        run(TempDirTest::read_text(std::string(MORVANE_SAMPLES) + "/plots_transient.pde"));
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(state, 8);
    EXPECT_GT(std::filesystem::file_size(dir / "run.pg8"), 0u);
    const int samples = pd->history_times.length();
    ASSERT_EQ(pd->history_list.length(), 4);
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        HistoryPlot& h = history(n);
        EXPECT_EQ(h.axis, 'T');
        EXPECT_EQ(h.curve(1, 1).length(), samples);
        EXPECT_EQ(h.not_drawn_logged & 1, 0);
        const auto legend = printed(shown_records(*h.drawing.page_list->list(2)));
        EXPECT_NE(std::find(legend.begin(), legend.end(), "HISTORY"), legend.end());
    }
    HistoryPlot& versus = history(4);
    EXPECT_EQ(versus.abscissae.length(), samples);
}

TEST_F(HistoryRun, ARunWithoutHistoriesRecordsNoTimes) {
    ASSERT_TRUE(run(square(""))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_EQ(pd->history_times.length(), 0);
}

// A steady staged run: one sample per stage, against the stage number.
TEST_F(HistoryRun, StageHistoriesSampleEachStage) {
    const std::string text =
        "TITLE 'stages'\nSELECT\n    STAGES = 3\nVARIABLES\n    u\nEQUATIONS\n"
        "    u: div(grad(u)) = 0\nBOUNDARIES\n    REGION 1\n"
        "        START(0,0) VALUE(u) = stage LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "HISTORIES\n    HISTORY(stage^2, u) AT (0.5, 0.5)\n"
        "    HISTORY(stage + 10) VS stage/2\nEND\n";
    ASSERT_TRUE(read(text)) << error;
    HistoryPlot& h = history(1);
    EXPECT_EQ(h.axis, 'S');
    ASSERT_TRUE(run_stages(3)) << error;
    ASSERT_EQ(h.abscissae.length(), 3);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(h.abscissae[i], i);
        EXPECT_NEAR(h.curve(1, 1)[i], i * i, 1e-12);
        EXPECT_NEAR(h.curve(2, 1)[i], i, 1e-9); // u = stage everywhere
    }
    HistoryPlot& v = history(2);
    ASSERT_EQ(v.abscissae.length(), 3);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(v.abscissae[i], i / 2.0);
        EXPECT_EQ(v.curve(1, 1)[i], i + 10);
    }
    EXPECT_EQ(pd->history_times.length(), 0);
}

// A staged time run starts each stage from its initial values; its time
// history goes on over the stages.
TEST_F(HistoryRun, AStagedTimeRunRestartsEachStageAndKeepsItsHistory) {
    const std::string text =
        "TITLE 'staged time'\nSELECT\n    REGRID = OFF\n    STAGES = 2\nVARIABLES\n    u\n"
        "INITIAL VALUES\n    u = 0\nEQUATIONS\n    u: dt(u) = div(grad(u)) + stage\n"
        "BOUNDARIES\n    REGION 1\n"
        "        START(0,0) VALUE(u) = stage*t LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "TIME 0 TO 1\nHISTORIES\n    HISTORY(u) AT (0.5, 0.5)\nEND\n";
    ASSERT_TRUE(read(text)) << error;
    EXPECT_EQ(pd->staged_histories, 1);
    std::vector<int> ends; // the last sample of each stage
    ASSERT_TRUE(run_stages(2, [&] { ends.push_back(pd->history_times.length()); })) << error;
    const DVector& t = pd->history_times;
    const DVector& u = history(1).curve(1, 1);
    ASSERT_EQ(u.length(), t.length());
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_NEAR(u[ends[0]], 1.0, 1e-9);
    EXPECT_EQ(t[ends[0] + 1], 0.0);
    EXPECT_NEAR(u[ends[0] + 1], 0.0, 1e-12); // stage 2 starts from the initial values
    EXPECT_NEAR(u[ends[1]], 2.0, 1e-6);
    for (int i = 1; i <= ends[0]; i++)
        EXPECT_NEAR(u[i], t[i], 1e-9) << i;
    // Stage 2 follows u = 2t only to 2e-4 near its start: it starts from stage 1's
    // time derivatives (the initial values set no time derivatives).
    for (int i = ends[0] + 1; i <= ends[1]; i++)
        EXPECT_NEAR(u[i], 2 * t[i], 2e-4) << i;
}

// An eigenvalue problem's stage histories run over the modes: a global one per
// mode in its columns, one at a point per mode in its rows.
TEST_F(HistoryRun, EigenmodeHistoriesSampleEveryMode) {
    const std::string text =
        "TITLE 'modes'\nSELECT\n    REGRID = OFF\n    MODES = 2\n    STAGES = 2\n"
        "VARIABLES\n    u\nEQUATIONS\n    div(grad(u)) + lambda*u = 0\nBOUNDARIES\n"
        "    REGION 1\n        START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
        "HISTORIES\n    HISTORY(lambda)\n    HISTORY(u^2) AT (0.5, 0.5)\nEND\n";
    ASSERT_TRUE(read(text)) << error;
    HistoryPlot& global = history(1);
    HistoryPlot& at = history(2);
    EXPECT_EQ(global.mode_layout, 2);
    EXPECT_EQ(at.mode_layout, 1);
    std::vector<std::vector<double>> lambdas;
    ASSERT_TRUE(run_stages(2, [&] {
        lambdas.push_back({pd->eigvalr[1], pd->eigvalr[2]});
    })) << error;
    ASSERT_EQ(global.table_columns, 2);
    ASSERT_EQ(at.table_rows, 2);
    for (int stage = 1; stage <= 2; stage++)
        for (int m = 1; m <= 2; m++) {
            SCOPED_TRACE(stage * 10 + m);
            EXPECT_NEAR(global.curve(1, m)[stage], lambdas[size_t(stage - 1)][size_t(m - 1)],
                        1e-9 * lambdas[0][0]);
            EXPECT_GT(at.curve(m, 1)[stage], 0.0);
        }
    // The two modes differ: pi^2 (1/4 + 1) and pi^2 (1 + 1).
    EXPECT_NEAR(lambdas[0][0], M_PI * M_PI * 1.25, 0.01 * M_PI * M_PI);
    EXPECT_NEAR(lambdas[0][1], M_PI * M_PI * 2, 0.02 * M_PI * M_PI);
    // At (0.5, 0.5) sin(pi x / 2) sin(pi y) squared is 1/2, sin(pi x) sin(pi y) squared 1:
    // modes scaled alike give the ratio 2.
    EXPECT_NEAR(at.curve(2, 1)[1] / at.curve(1, 1)[1], 2.0, 0.05);
    EXPECT_EQ(pd->current_mode, 0);
}

TEST_F(HistoryRun, AnAtNodeBeyondTheMeshIsAScriptErrorAndBadValuesSampleZero) {
    ASSERT_TRUE(run(square("HISTORIES\n    HISTORY(u, 1/(x - 0.5)) AT (0.5, 0.5)\n"))) << error;
    HistoryPlot& h = history(1);
    const int before = h.curve(2, 1).length();
    // The evaluation of 1/(x - 0.5) at x = 0.5 fails: its sample is 0, the other one goes on.
    ASSERT_TRUE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        HistoryPlots::sample_with(*pd, se.evaluator(), 1.0, 'T');
    })) << error;
    ASSERT_EQ(h.curve(2, 1).length(), before + 1);
    EXPECT_EQ(h.curve(2, 1)[before + 1], 0.0);
    EXPECT_NEAR(h.curve(1, 1)[before + 1], 1.0, 1e-9);
    // A point given by a mesh node number the mesh does not have.
    Tree::free_tree(&h.at_trees.trees[1]);
    h.at_codes[1] = uint16_t(pd->mesh->nnodes + 1);
    EXPECT_FALSE(attempt([&] {
        SolveEvaluator se(*pd, *pd->solution_sets[0], 1.0);
        HistoryPlots::sample_with(*pd, se.evaluator(), 1.0, 'T');
    }));
    EXPECT_EQ(error, "'AT' location not found!");
    EXPECT_GT(error_line, 0);
}

} // namespace
