/*
 * Checks how Control::initialize_plots numbers plot entries and writes the graphics file header,
 * and how Control::eig_write names and lays out eigenvalue lists. The fixture hands a PDEData an
 * open BFile, a title and a reserved entry 0. The header tests queue entries, make the call, close
 * the file and then compare the bytes on disk with the panes and records left in memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job/Control.h"
#include "problem/PDEData.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "support/RecordingServices.h"
#include "support/TempDirTest.h"
#include "text/BFile.h"

namespace {

// The header read back from its layout: 16-bit little-endian words and strings
// of a 16-bit length and that many bytes.
struct Header {
    std::string program, run;
    unsigned plots = 0, modes = 0, time_dependent = 0, stages = 0, extra = 0;
};

// Both lambdas advance the same offset, so the calls must follow the order of the fields in the
// file. A byte 4 followed by a byte 1 reads as 4 + 256 = 260.
Header read_header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    size_t at = 0;
    auto word = [&] {
        unsigned v = b.at(at) | b.at(at + 1) << 8;
        at += 2;
        return v;
    };
    auto text = [&] {
        unsigned n = word();
        std::string s(b.begin() + at, b.begin() + at + n);
        at += n;
        return s;
    };
    Header h;
    h.program = text();
    h.run = text();
    h.plots = word();
    h.modes = word();
    h.time_dependent = word();
    h.stages = word();
    h.extra = word();
    // The header must fill the file exactly, so stray bytes after it fail too.
    EXPECT_EQ(at, b.size());
    return h;
}

struct PlotSetup : TempDirTest {
    // pd is built on a pointer to job, and members are destroyed in reverse order, so job has to
    // be declared first.
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    BFile file;
    std::string path;
    void SetUp() override {
        TempDirTest::SetUp();
        std::string folder = dir.string() + "/";
        pd = std::make_unique<PDEData>(&job, "heat", folder.c_str(), 1, false);
        path = (dir / "heat.pg8").string();
        ASSERT_TRUE(file.create(4096, path.c_str()));
        pd->graphics = &file;
        pd->title_line.set("heat.pde  10:11:12 3/4/26");
        pd->plot_entries.resize(1); // entry 0: the eigenvalue summary
    }
    // The list receives the index into plot_entries, not the entry. With entry 0 reserved by
    // SetUp, the first call pushes 1 and the second 2, whichever list they go to.
    void add(NVector& list, int kind, const char* title = "plot") {
        PlotEntry e;
        e.kind = kind;
        e.title.set(title);
        pd->plot_entries.push_back(e);
        list.push((uint16_t)(pd->plot_entries.size() - 1));
    }
};

TEST_F(PlotSetup, ATableExportGetsNoPaneAndNoRecord) {
    add(pd->plots_list, 1);
    add(pd->plots_list, 15); // TABLE
    add(pd->plots_list, 2);
    Control::initialize_plots(*pd);
    file.close();
    Header h = read_header(path);
    EXPECT_EQ(h.program, global_data.name_version.c_str());
    EXPECT_EQ(h.program[8], '8');
    EXPECT_EQ(h.run, "heat.pde  10:11:12 3/4/26");
    // Three entries were queued, but kind 15 is not counted. Numbering passes over it without a
    // gap: entry 2 keeps pane and record 0, and entry 3 gets 2.
    EXPECT_EQ(h.plots, 2u);
    EXPECT_EQ(h.modes, 0u);
    EXPECT_EQ(h.extra, 0u);
    EXPECT_EQ(pd->plot_panes.length(), 2);
    EXPECT_EQ(pd->plot_entries[2].pane, 0);
    EXPECT_EQ(pd->plot_entries[2].record, 0);
    EXPECT_EQ(pd->plot_entries[3].pane, 2);
    EXPECT_EQ(pd->plot_entries[3].record, 2);
}

TEST_F(PlotSetup, AnEigenvalueRunCountsItsSummary) {
    LogCapture log;
    RecordingServices ui;
    pd->eigenvalue = 1;
    pd->MODES = 4;
    pd->STAGES = 3;
    pd->HARDMONITOR = 1;
    add(pd->plots_list, 1);
    add(pd->plots_list, 1);
    Control::initialize_plots(*pd);
    file.close();
    Header h = read_header(path);
    // One summary and two plots make 3. The summary takes pane 1, which moves entry 2 to pane 3.
    EXPECT_EQ(h.plots, 3u);
    EXPECT_EQ(h.modes, 4u);
    EXPECT_EQ(h.stages, 3u);
    EXPECT_EQ(pd->plot_entries[0].pane, 1);
    EXPECT_EQ(pd->plot_entries[2].pane, 3);
    EXPECT_EQ(pd->HARDMONITOR, 0);
    ASSERT_EQ(ui.calls_of("askok").size(), 1u);
    EXPECT_EQ(ui.calls_of("askok")[0].text, "HARDMONITOR is not supported in Eigenvalue problems.");
}

TEST_F(PlotSetup, HardMonitorsGetTheFirstRecords) {
    pd->HARDMONITOR = 1;
    pd->time_dependent = 1;
    add(pd->monitors_list, 1);
    add(pd->monitors_list, 1);
    add(pd->plots_list, 1);
    add(pd->plots_list, 1);
    Control::initialize_plots(*pd);
    file.close();
    Header h = read_header(path);
    EXPECT_EQ(h.plots, 4u);
    EXPECT_EQ(h.time_dependent, 1u);
    // Entries 1 and 2 are monitors, 3 and 4 plots; numbering the monitors first makes each checked
    // record equal its entry index.
    EXPECT_EQ(pd->plot_entries[1].record, 1);
    EXPECT_EQ(pd->plot_entries[2].record, 2);
    EXPECT_EQ(pd->plot_entries[4].record, 4);
    EXPECT_EQ(pd->monitor_panes.length(), 2);
}

TEST_F(PlotSetup, LaterStagesWriteNoSecondHeader) {
    pd->stage = 2;
    add(pd->plots_list, 1);
    Control::initialize_plots(*pd);
    file.close();
    // SetUp has already created the file, so a size of 0 shows that stage 2 added nothing to it.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(PlotSetup, EigenvalueListsAreNamedByStage) {
    pd->MODES = 3;
    pd->DIGITS = 4;
    pd->eigvalr.resize(3, 3);
    pd->eigvali.resize(3, 3);
    double re[] = {1.5, 12.5, 100}, im[] = {0, -0.5, 2};
    for (int i = 1; i <= 3; i++) {
        // The engine's vectors are filled from index 1, the C arrays from 0. Imaginary parts are
        // present from the start, but only the third file, written with complex_eigen set, shows
        // them.
        pd->eigvalr[i] = re[i - 1];
        pd->eigvali[i] = im[i - 1];
    }
    Control::eig_write(*pd, 0);
    Control::eig_write(*pd, 2);
    pd->complex_eigen = 1;
    Control::eig_write(*pd, 3);
    auto read = [&](const char* name) {
        std::ifstream in(dir / name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string head = "heat.pde  10:11:12 3/4/26\n\nEIGENVALUES\n";
    // Numbers in the formatter's form: a sign place (blank when not negative)
    // and at most DIGITS characters, trailing zeros stripped.
    EXPECT_EQ(read("heat_eigen.txt"), head + "   1:  1.5\n   2:  12.5\n   3:  100\n");
    EXPECT_EQ(read("heat_eigen_2.txt"), read("heat_eigen.txt"));
    EXPECT_EQ(read("heat_eigen_3.txt"),
              head + "   1: ( 1.5, 0)\n   2: ( 12.5,-0.5)\n   3: ( 100, 2)\n");
}

} // namespace
