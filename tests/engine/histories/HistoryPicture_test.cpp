// The samples a history shows and the window of the history picture, on histories
// filled by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "histories/HistoryPicture.h"
#include "plotrecords/PlotKinds.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/JobProblemTest.h"

namespace {

struct HistoryPicture : JobProblemTest {
    std::unique_ptr<HistoryPlot> h;
    void SetUp() override {
        JobProblemTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        h = std::make_unique<HistoryPlot>(plot_kind::history, pd.get());
        h->axis = 'T';
        h->size_tables(1, 1);
    }
    // Times 0, 1, ..., 10 with the run at 10.
    void eleven_times() {
        for (int i = 0; i <= 10; i++)
            pd->history_times.push(i);
        pd->timestate.t[0] = 10;
    }
    // A stage history of the values at stages 1, 2, ...
    void stages(const std::vector<double>& values) {
        h->axis = 'S';
        h->abscissa_label.set("Stage");
        for (size_t i = 0; i < values.size(); i++) {
            h->abscissae.push(double(i + 1));
            h->curve(1, 1).push(values[i]);
        }
    }
};

TEST_F(HistoryPicture, SelectionsShowAContiguousStretch) {
    eleven_times();
    struct Case {
        const char* what;
        double start, width, from, to;
        int first, count;
        double x0, x1;
    } cases[] = {
        {"all", -1e37, 0, 0, 0, 1, 11, 0, 10},
        {"after START = 3", 3, 0, 0, 0, 5, 7, 4, 10},
        {"START between samples", 2.5, 0, 0, 0, 4, 8, 3, 10},
        {"WINDOW = 2.5", -1e37, 2.5, 0, 0, 9, 3, 8, 10},
        {"WINDOW below the step", -1e37, 0.5, 0, 0, 11, 1, 10, 10},
        {"WINDOW(2, 5)", -1e37, 0, 2, 5, 3, 4, 2, 5},
        {"WINDOW(2.5, 20) fixes x beyond the samples", -1e37, 0, 2.5, 20, 4, 8, 2.5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h->start = c.start, h->window_width = c.width;
        h->window_from = c.from, h->window_to = c.to;
        HistoryPlots::ShownSamples s;
        HistoryPlots::shown_samples(*h, s);
        EXPECT_EQ(s.first, c.first);
        ASSERT_EQ(s.count, c.count);
        EXPECT_EQ(s.abscissa[1], pd->history_times[c.first]);
        EXPECT_EQ(s.x0, c.x0);
        EXPECT_EQ(s.x1, c.x1);
    }
    // A stage history shows every stage whatever its time selection.
    h->window_width = 2.5;
    stages({1, 4, 9});
    HistoryPlots::ShownSamples s;
    HistoryPlots::shown_samples(*h, s);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.x0, 1);
    EXPECT_EQ(s.x1, 3);
    EXPECT_STREQ(s.x_title.c_str(), "Stage");
}

// The value window: an all-zero history gets -1 to 1, a constant one 1e-4 of its
// value on each side.
TEST_F(HistoryPicture, TheWindowNeverHasZeroHeight) {
    struct Case {
        const char* what;
        double value;
        double ymin, ymax;
    } cases[] = {
        {"all zero", 0, -1, 1},
        {"constant 2", 2, 2 - 2e-4, 2 + 2e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h = std::make_unique<HistoryPlot>(plot_kind::history, pd.get());
        h->size_tables(1, 1);
        stages({c.value, c.value, c.value});
        PlotRange r;
        HistoryPlots::time_plot(*h, r, nullptr);
        EXPECT_NEAR(h->drawing.world.ymin, c.ymin, 1e-12);
        EXPECT_NEAR(h->drawing.world.ymax, c.ymax, 1e-12);
        // x: the stages 1 to 3 padded by 5 %.
        EXPECT_NEAR(h->drawing.world.xmin, 0.9, 1e-12);
        EXPECT_NEAR(h->drawing.world.xmax, 3.1, 1e-12);
    }
    // Fewer than two samples: nothing is drawn.
    h = std::make_unique<HistoryPlot>(plot_kind::history, pd.get());
    h->size_tables(1, 1);
    stages({5});
    PlotRange r;
    HistoryPlots::time_plot(*h, r, nullptr);
    EXPECT_TRUE(back_words(*h->drawing.page_list->list(1)).empty());
    EXPECT_TRUE(back_words(*h->drawing.page_list->list(2)).empty());
}

} // namespace
