// Plot groups of a run in its graphics file: a steady run's plots group read back
// record by record, the eigenvalue page and the mode records, and monitors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "exports/DoPlot.h"
#include "job/Control.h"
#include "lists/DrawOps.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "plots/GraphicsFile.h"
#include "runtime/Constants.h"
#include "support/DomainScript.h"
#include "support/RecordingServices.h"
#include "support/GraphicsReadBack.h"
#include "support/DrawRecords.h"

namespace {

// A contour plot's picture replaced by a fixed one, framed and shown as every
// plot's.
void fixed_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    Drawing& d = p.drawing;
    d.select_list(1);
    d.set_extent(0, 0, 1, 1, false);
    d.line(0.1, 0.1, 0.9, 0.9);
    d.text_xy(0.5, 0.5, "fixed");
    d.select_list(2);
    d.text_xy(0, 0.5, "legend");
    p.plot_labels(true, e1);
    p.show_picture();
    if (record) p.check_bmp();
}

using Keep = KeepGraphics;

struct PlotGroups : DomainScript {
    PlotHooks saved = plot_hooks;
    void SetUp() override {
        DomainScript::SetUp();
        plot_hooks.picture[plot_kind::contour] = fixed_picture;
    }
    void TearDown() override {
        plot_hooks = saved;
        DomainScript::TearDown();
    }
    // Reads, sets up the plots and the file's header, runs the stages through
    // the final plots.
    bool run(const std::string& text) {
        if (!read(text)) return false;
        return attempt([&] {
            Control::initialize_plots(*pd);
            grid_and_analyse(false);
            Control::do_runjob(*pd);
            Control::do_finalplots(*pd);
        });
    }
    // The file as the reader gives it back.
    Keep file() {
        graphics.flush();
        Keep k;
        const GraphicsFile::Result r = GraphicsFile::read((dir / "run.pg8").c_str(), k);
        EXPECT_TRUE(r.ok) << r.message;
        return k;
    }
    static std::string script(const char* select, const char* box, const char* sections) {
        return std::string("TITLE 'groups'\nSELECT\n") + select +
               "\nVARIABLES\n    u\nEQUATIONS\n    div(grad(u)) + " +
               (std::strstr(select, "MODES") ? "lambda*u" : "4") +
               " = 0\nBOUNDARIES\n    REGION 1\n        START(0,0)\n        VALUE(u) = 0 " + box +
               "\n" + sections + "END\n";
    }
};

const char* unit_box = "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
const char* long_box = "LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE";

TEST_F(PlotGroups, ASteadyRunsPlotComesBackWordForWord) {
    ASSERT_TRUE(
        run(script("    ERRLIM = 1e-3\n    ORDER = 2", unit_box, "PLOTS\n    CONTOUR(u)\n")))
        << error;
    const Keep k = file();
    EXPECT_EQ(k.h.slots, 1);
    EXPECT_EQ(k.h.modes, 0);
    EXPECT_EQ(k.h.time_dependent, 0);
    EXPECT_EQ(k.h.stages, 0);
    EXPECT_TRUE(k.h.extra.empty());
    ASSERT_EQ(k.groups.size(), 1u);
    const GraphicsFile::Group& g = k.groups[0];
    EXPECT_EQ(g.nodes, pd->mesh_nodes());
    EXPECT_EQ(g.cells, pd->mesh_cells());
    EXPECT_EQ(g.rms_error, pd->rms_error);
    ASSERT_EQ(g.records.size(), 1u);
    const GraphicsFile::Record& r = g.records[0];
    Plot& p = *(*pd->plots)[pd->plots_list[1]];
    EXPECT_EQ(r.slot, 1);
    EXPECT_EQ(r.number, p.number);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.sequence, 1);
    EXPECT_EQ(r.title, p.titles[1].c_str());
    EXPECT_EQ(r.kinds, (std::vector<uint16_t>{6}));
    expect_same_lists(r, p.drawing);
    // The bottom strip begins with the run's status line.
    const auto strip = printed(shown_records(*p.drawing.page_list->list(4)));
    ASSERT_FALSE(strip.empty());
    // Quadratic elements; the error with the strip's 6 characters.
    char start[96];
    std::snprintf(start, sizeof start,
                  "run:  Grid#%d  P2  Nodes=%d Cells=%d RMS Err=", pd->regrid_count,
                  pd->mesh_nodes(), pd->mesh_cells());
    ASSERT_EQ(strip[0].rfind(start, 0), 0u) << strip[0];
    const double rms = std::atof(strip[0].c_str() + std::strlen(start));
    EXPECT_NEAR(rms, pd->rms_error, 5e-2 * pd->rms_error) << strip[0];
    EXPECT_GT(pd->rms_error, 0);
}

TEST_F(PlotGroups, EigenvaluePageOfAMembrane) {
    // -div(grad u) = lambda u on [0,2]x[0,1], u = 0: lambda = pi^2 (m^2/4 + n^2).
    ASSERT_TRUE(run(script("    MODES = 3\n    ERRLIM = 1e-4", long_box, ""))) << error;
    ASSERT_TRUE(pd->eigen_page);
    const auto rows = printed(shown_records(*pd->eigen_page->drawing.page_list->list(1)));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Eigenvalues:");
    const double pi2 = math_pi * math_pi;
    const double want[3] = {1.25 * pi2, 2 * pi2, 3.25 * pi2};
    for (int m = 1; m <= 3; m++) {
        char head[16];
        std::snprintf(head, sizeof head, "Mode %3d: ", m);
        const std::string& row = rows[(size_t)m];
        ASSERT_EQ(row.rfind(head, 0), 0u) << row;
        const double v = std::atof(row.c_str() + std::strlen(head));
        EXPECT_NEAR(v, want[m - 1], 1e-3 * want[m - 1]) << row;
    }
    // The page's bottom strip is the status line.
    const auto strip = printed(shown_records(*pd->eigen_page->drawing.page_list->list(4)));
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0].rfind("run:  Grid#", 0), 0u);
    // Without plots the group holds the page alone.
    const Keep k = file();
    EXPECT_EQ(k.h.slots, 1);
    EXPECT_EQ(k.h.modes, 3);
    ASSERT_EQ(k.groups.size(), 1u);
    ASSERT_EQ(k.groups[0].records.size(), 1u);
    EXPECT_EQ(k.groups[0].records[0].title, "Eigenvalues:");
    // The page drawn again with its record, in a group of its own.
    pd->put_group(1);
    DoPlot::eig_list(*pd, true);
    graphics.write_short(0);
    const Keep again = file();
    ASSERT_EQ(again.groups.size(), 2u);
    ASSERT_EQ(again.groups[1].records.size(), 1u);
    expect_same_lists(again.groups[1].records[0], pd->eigen_page->drawing);
}

TEST_F(PlotGroups, EigenvalueGroupHoldsThePageThenEachMode) {
    ASSERT_TRUE(run(script("    MODES = 2", long_box, "PLOTS\n    CONTOUR(u)\n"))) << error;
    const Keep k = file();
    EXPECT_EQ(k.h.slots, 3);
    EXPECT_EQ(k.h.modes, 2);
    ASSERT_EQ(k.groups.size(), 1u);
    const auto& rs = k.groups[0].records;
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].slot, 1);
    EXPECT_EQ(rs[0].number, 1);
    EXPECT_EQ(rs[0].mode, 0);
    EXPECT_EQ(rs[0].sequence, 1);
    EXPECT_EQ(rs[0].title, "Eigenvalues:");
    EXPECT_TRUE(rs[0].kinds.empty());
    expect_same_lists(rs[0], pd->eigen_page->drawing);
    for (int m = 1; m <= 2; m++) {
        const GraphicsFile::Record& r = rs[(size_t)m];
        EXPECT_EQ(r.mode, m);
        EXPECT_EQ(r.slot, m + 1);
        const std::string end = " #" + std::to_string(m);
        ASSERT_GE(r.title.size(), end.size());
        EXPECT_EQ(r.title.substr(r.title.size() - end.size()), end) << r.title;
        EXPECT_EQ(r.kinds, (std::vector<uint16_t>{6}));
    }
}

TEST_F(PlotGroups, MonitorsAreRecordedOnlyWithHardmonitor) {
    ASSERT_TRUE(run(script("    ERRLIM = 1e-3", unit_box, "MONITORS\n    CONTOUR(u)\n"))) << error;
    Plot& m = *(*pd->plots)[pd->monitors_list[1]];
    // Drawn (the shown picture) but not recorded: the file holds the header alone.
    EXPECT_FALSE(printed(shown_records(*m.drawing.page_list->list(1))).empty());
    EXPECT_EQ(m.sequence, 0);
    EXPECT_TRUE(file().groups.empty());
    ASSERT_TRUE(
        run(script("    ERRLIM = 1e-3\n    HARDMONITOR", unit_box, "MONITORS\n    CONTOUR(u)\n")))
        << error;
    const Keep k = file();
    EXPECT_EQ(k.h.slots, 1);
    ASSERT_FALSE(k.groups.empty());
    for (const GraphicsFile::Group& g : k.groups) {
        ASSERT_EQ(g.records.size(), 1u);
        EXPECT_EQ(g.records[0].slot, 1);
    }
    EXPECT_EQ((int)k.groups.size(), (*pd->plots)[pd->monitors_list[1]]->sequence);
    // An empty list draws nothing, takes no lock and keeps the last monitor time.
    const uint32_t last = pd->last_monitor_ms;
    const int users = pd->plot_lock.users;
    EXPECT_EQ(DoPlot::show_monitors(*pd, NVector(), 0), 0);
    EXPECT_EQ(pd->last_monitor_ms, last);
    EXPECT_EQ(pd->plot_lock.users, users);
}

TEST_F(PlotGroups, PauseplotsPausesAfterEvenAnEmptyPlotsGroup) {
    ASSERT_TRUE(run(script("    ERRLIM = 1e-3\n    PAUSEPLOTS", unit_box, ""))) << error;
    RecordingServices ui;
    graphics.flush();
    const int64_t size = std::filesystem::file_size(dir / "run.pg8");
    DoPlot::show_plots(*pd, pd->plots_list);
    graphics.flush();
    EXPECT_EQ((int64_t)std::filesystem::file_size(dir / "run.pg8"), size);
    const auto asked = ui.calls_of("askok");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Pause");
}

// Each group is on disk once written: at each pause of a time run the file,
// read by another reader, holds every group so far.
TEST_F(PlotGroups, EachGroupIsInTheFileWhileTheRunGoesOn) {
    struct Reader : RecordingServices {
        std::filesystem::path path;
        std::vector<int> seen; // groups in the file at each pause
        void askok(const char* t, const char* m) override {
            RecordingServices::askok(t, m);
            Keep k;
            const GraphicsFile::Result r = GraphicsFile::read(path.c_str(), k);
            seen.push_back(r.ok ? (int)k.groups.size() : -1);
        }
    } ui;
    ui.path = dir / "run.pg8";
    ASSERT_TRUE(run("TITLE 'flush'\nSELECT\n    PAUSEPLOTS\n    ERRLIM = 0.01\n    NGRID = "
                    "4\nVARIABLES\n    u\n"
                    "INITIAL VALUES\n    u = 0\nEQUATIONS\n    div(grad(u)) + 1 = dt(u)\n"
                    "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0 " +
                    std::string(unit_box) +
                    "\nTIME 0 TO 0.3\nPLOTS\n    FOR t = 0.1 BY 0.1 TO ENDTIME CONTOUR(u)\nEND\n"))
        << error;
    ASSERT_GE(ui.seen.size(), 3u);
    for (size_t i = 0; i < ui.seen.size(); i++)
        EXPECT_EQ(ui.seen[i], int(i) + 1) << "pause " << i + 1;
}

TEST_F(PlotGroups, EigenvalueMonitorsAreDrawnPerModeAndNeverRecorded) {
    ASSERT_TRUE(
        run(script("    MODES = 2\n    HARDMONITOR", long_box, "MONITORS\n    CONTOUR(u)\n")))
        << error;
    EXPECT_EQ(pd->HARDMONITOR, 0); // cleared in an eigenvalue problem
    ASSERT_EQ(pd->monitors_list.length(), 2);
    for (int i = 1; i <= 2; i++) {
        Plot& m = *(*pd->plots)[pd->monitors_list[i]];
        EXPECT_EQ(m.mode, i);
        EXPECT_EQ(m.sequence, 0);
        EXPECT_EQ(printed(shown_records(*m.drawing.page_list->list(1))),
                  (std::vector<std::string>{"fixed"}));
    }
    // The page was drawn with them; the file holds the final group (the page) only.
    ASSERT_TRUE(pd->eigen_page);
    const Keep k = file();
    ASSERT_EQ(k.groups.size(), 1u);
    ASSERT_EQ(k.groups[0].records.size(), 1u);
    EXPECT_EQ(k.groups[0].records[0].title, "Eigenvalues:");
}

TEST_F(PlotGroups, NewtonStepsShowTheMonitorsToo) {
    std::string text =
        script("    REGRID = OFF\n    HARDMONITOR", unit_box, "MONITORS\n    CONTOUR(u)\n");
    text.replace(text.find("div(grad(u))"), 12, "div((1 + u^2)*grad(u))");
    ASSERT_TRUE(run(text)) << error;
    // One grid: its group, and one per Newton step after the first while the
    // pacing lets them through.
    const std::string log = job_log_text();
    size_t steps = 0;
    for (size_t at = log.find("Newton Step"); at != std::string::npos;
         at = log.find("Newton Step", at + 1))
        steps++;
    ASSERT_GE(steps, 2u) << log;
    const Keep k = file();
    EXPECT_GE(k.groups.size(), 2u);
    EXPECT_LE(k.groups.size(), steps);
    EXPECT_EQ(pd->regrid_count, 1);
}

} // namespace
