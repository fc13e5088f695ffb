// The plot schedule of a time run and the labels of the step log.
#include <gtest/gtest.h>

#include <vector>

#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotTimes.h"
#include "problem/Owned.h"
#include "support/JobProblemTest.h"
#include "timestep/TimePlots.h"

namespace {

PlotTimeList listed(std::initializer_list<double> times) {
    PlotTimeList list;
    PlotTime& r = list[list.add(false)];
    for (double t : times)
        r.times.push(t);
    return list;
}

TEST(TimePlots, ATimeIsDrawnWithinAHundredthOfTheStep) {
    const double dt = 0.1;
    {
        PlotTimeList list = listed({1.0});
        EXPECT_EQ(TimePlots::due(list, 1.0, dt, 3, false, 0).size(), 1u);
    }
    {
        PlotTimeList list = listed({1.0 + 0.02 * dt});
        EXPECT_TRUE(TimePlots::due(list, 1.0, dt, 3, false, 0).empty());
    }
    // One listed time per call, and nothing after the last.
    PlotTimeList list = listed({0.5, 0.6});
    EXPECT_EQ(TimePlots::due(list, 1.0, dt, 1, false, 0).size(), 1u);
    EXPECT_EQ(TimePlots::due(list, 1.0, dt, 2, false, 0).size(), 1u);
    EXPECT_TRUE(TimePlots::due(list, 1.0, dt, 3, false, 0).empty());
}

TEST(TimePlots, CycleRecordsAndMonitorsOnly) {
    PlotTimeList list;
    PlotTime& plots = list[list.add(false)];
    plots.cycles = 5;
    PlotTime& monitors = list[list.add(true)];
    monitors.cycles = 5;
    int drawn = 0;
    for (int c = 0; c <= 10; c++)
        drawn += (int)TimePlots::due(list, 0, 1, c, false, 0).size();
    EXPECT_EQ(drawn, 6); // cycles 0, 5 and 10, both records
    // Monitors-only draws the monitor record every call without advancing it.
    const int next = list[2].next_cycle;
    for (int k = 0; k < 3; k++) {
        const auto d = TimePlots::due(list, 0, 1, 11, true, 0);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].record, 2);
        EXPECT_TRUE(d[0].monitor);
    }
    EXPECT_EQ(list[2].next_cycle, next);
    // A stop request of 108 draws every pending record.
    EXPECT_EQ(TimePlots::due(list, 0, 1, 11, false, 108).size(), 2u);
}

TEST(TimePlots, NextPlotTime) {
    PlotTimeList list = listed({0.5, 1.0, 2.0});
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(&list, 0.0, 10), 0.5);
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(&list, 0.5, 10), 1.0);
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(&list, 0.7, 10), 1.0);
    // Every time beyond ENDTIME, or none left: ENDTIME.
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(&list, 0.7, 0.8), 0.8);
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(&list, 2.0, 10), 10);
    EXPECT_DOUBLE_EQ(TimePlots::next_plot_time(nullptr, 0, 3), 3);
}

TEST(TimePlots, ErrorLabels) {
    EXPECT_EQ(TimePlots::error_label('G', 3, 1, 2), "G3 ");
    EXPECT_EQ(TimePlots::error_label('G', 3, 1, 12), "G3");
    EXPECT_EQ(TimePlots::error_label('C', 2, 3, 0), "V2 ");
    EXPECT_EQ(TimePlots::error_label('C', 12, 12, 0), "V12");
    EXPECT_EQ(TimePlots::error_label('x', 0, 1, 0), "Vol");
    EXPECT_EQ(TimePlots::error_label('s', 0, 1, 0), "Skw");
    EXPECT_EQ(TimePlots::error_label('r', 0, 1, 0), "");
}

// AUTOHIST: a time level that drew a group shows the HISTORIES as monitors,
// except those the group drew itself; one that drew nothing, or a run without
// AUTOHIST, does not.
struct AutoHistories : JobProblemTest {
    static inline int calls = 0;
    static inline std::vector<int> listed;
    PlotHooks kept = plot_hooks;
    TimePlotHooks kept_time = time_plot_hooks;
    void SetUp() override {
        JobProblemTest::SetUp();
        calls = 0;
        listed.clear();
        plot_hooks.show_monitors = [](PDEData&, const NVector& list, int) {
            calls++;
            listed.clear();
            for (int i = 1; i <= list.length(); i++)
                listed.push_back(list[i]);
            return 0;
        };
        time_plot_hooks.draw_group = [](PDEData&, const PlotTime&, bool) {};
        pd->plot_times = make_owned(new PlotTimeList());
        PlotTime& r = (*pd->plot_times)[pd->plot_times->add(false)];
        r.times.push(1.0);
        pd->history_list.push(3);
        pd->history_list.push(4);
    }
    void TearDown() override {
        plot_hooks = kept;
        time_plot_hooks = kept_time;
        JobProblemTest::TearDown();
    }
};

TEST_F(AutoHistories, AfterADrawnGroupOnly) {
    pd->AUTOHIST = 1;
    TimePlots::show(*pd, 0.5, 0.1, 1, false); // nothing due
    EXPECT_EQ(calls, 0);
    TimePlots::show(*pd, 1.0, 0.1, 2, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(listed, (std::vector<int>{3, 4}));
    pd->AUTOHIST = 0;
    (*pd->plot_times)[1].times.push(2.0);
    TimePlots::show(*pd, 2.0, 0.1, 3, false);
    EXPECT_EQ(calls, 1);
}

TEST_F(AutoHistories, AHistoryTheGroupDrewIsNotDrawnAgain) {
    pd->AUTOHIST = 1;
    PlotTime& r = (*pd->plot_times)[1];
    r.plots.push(7);
    r.plots.push(4);
    r.times.push(2.0);
    TimePlots::show(*pd, 1.0, 0.1, 1, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(listed, (std::vector<int>{3}));
    // A second record that draws the other history leaves none to redraw.
    PlotTime& m = (*pd->plot_times)[pd->plot_times->add(true)];
    m.cycles = 1;
    m.plots.push(3);
    TimePlots::show(*pd, 2.0, 0.1, 2, false);
    EXPECT_EQ(calls, 1);
}

} // namespace
