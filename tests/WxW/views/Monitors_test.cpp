// The run monitors of a time run in the real program: the side panel's status
// lines, the progress gauge and the four status plots change while the run
// proceeds (two samples apart differ), and the panes end with the pictures of
// the graphics file's last group.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "plotrecords/Plot.h"
#include "plots/GraphicsFile.h"
#include "problem/PDEData.h"
#include "support/PlotPanes.h"
#include "views/Progress.h"
#include "views/StatusPad.h"
#include "views/StatusPlot.h"

using namespace gui_test;

namespace {

// What the side panel shows at one moment.
struct Sample {
    std::vector<std::string> lines;
    size_t points[4] = {};
    double last_x[4] = {};
    wxImage plots[4];
    bool operator==(const Sample&) const = default;
};

Sample sample(SidePanel* side, const fs::path& folder, int n) {
    Sample s;
    StatusPad* pad = side->pad;
    {
        MutexLocker hold(pad->lock, "Monitors_test", 0);
        for (int i = 0; i < pad->count(); ++i)
            s.lines.push_back(pad->labels[(size_t)i] + "=" + pad->values[(size_t)i]);
    }
    StatusPlot* plots[4] = {side->conv, side->nodes, side->errors, side->timestep};
    for (int k = 0; k < 4; ++k) {
        MutexLocker hold(plots[k]->lock, "Monitors_test", 0);
        for (int c = 0; c < plots[k]->curves; ++c)
            s.points[k] += plots[k]->xs[c].size();
        s.last_x[k] = plots[k]->x_max;
    }
    for (int k = 0; k < 4; ++k)
        if (plots[k]->IsShown())
            s.plots[k] = screenshot(plots[k]->inner, folder / ("status" + std::to_string(n) + "_" +
                                                               std::to_string(k) + ".png"));
    return s;
}

// The last record of each slot in the graphics file.
class LastRecords : public GraphicsFile::Sink {
public:
    bool header(const GraphicsFile::Header&) override { return true; }
    bool group(GraphicsFile::Group& g) override {
        last = std::move(g);
        return true;
    }
    GraphicsFile::Group last;
};

// A shown list's words and the DLend word that its record in the file ends with
// (a list read back keeps it).
std::vector<uint32_t> words(DrawList* l) {
    std::vector<uint32_t> out;
    if (!l) return out;
    l->start_replay();
    for (DrawListPage* p = l->front_head; p; p = p->next)
        out.insert(out.end(), p->words, p->words + p->count);
    l->start_replay();
    out.push_back(DLend);
    return out;
}

std::vector<uint32_t> back_words(DrawList* l) {
    std::vector<uint32_t> out;
    for (DrawListPage* p = l ? l->back_head : nullptr; p; p = p->next)
        out.insert(out.end(), p->words, p->words + p->count);
    return out;
}

} // namespace

TEST(Monitors, StatusLinesGaugeAndStatusPlotsFollowATimeRun) {
    const fs::path home = fresh_home("monitors");
    accept_agreement(home);
    Program program;
    ASSERT_TRUE(program.start({}, answer_notices));
    const fs::path script = sample_copy(home, "plots_transient.pde");
    {
        // The sample's first second on its first mesh: the monitors move from
        // the first cycles on.
        std::string text = read(script);
        const size_t vars = text.find("VARIABLES");
        ASSERT_NE(vars, std::string::npos);
        text.insert(vars, "SELECT REGRID = OFF\n");
        for (const char* from : {"TIME 0 TO 10", "FOR TIME = 10"}) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at + std::string(from).size() - 2, 2, "1");
        }
        std::ofstream(script) << text;
    }
    PageItem* item = open_script(script);
    ASSERT_NE(item, nullptr);
    SidePanel* side = item->plot_page->side_panel;
    run_script(item);

    // The run's thread writes the pad and the plots under their locks.
    auto lines = [&] {
        MutexLocker hold(side->pad->lock, "Monitors_test", 0);
        return side->pad->count();
    };
    auto last_step = [&] {
        MutexLocker hold(side->timestep->lock, "Monitors_test", 0);
        return side->timestep->x_max;
    };
    // Two samples while the run goes on, a second apart.
    ASSERT_TRUE(pump_until(
        [&] { return side->timestep->IsShown() && lines() > 5 && last_step() > 2; }, 60000))
        << "the time-step monitor is shown and fed";
    const Sample first = sample(side, home, 1);
    const int gauge_before = side->gauge->shown_value();
    const wxString title_before = side->gauge->shown_title();
    std::vector<int> gauge_values;
    bool titled = false; // the gauge shown under another title at some tick
    // The window paints what changed on its tick: a few ticks pass before the
    // second sample.
    // On a loaded machine the ticks come late: the second sample waits for the
    // gauge to be painted anew (or the run to end, which fails below).
    const auto painted = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    bool gauge_moved = false;
    ASSERT_TRUE(pump_until(
        [&] {
            gauge_values.push_back(side->gauge->shown_value());
            gauge_moved = gauge_moved || gauge_values.back() != gauge_before;
            titled = titled || side->gauge->shown_title() != title_before;
            return (last_step() > first.last_x[3] + 3 &&
                    std::chrono::steady_clock::now() > painted && (gauge_moved || titled)) ||
                   job_idle(item);
        },
        60000));
    ASSERT_FALSE(job_idle(item)) << "the run ended before the second sample";
    const Sample second = sample(side, home, 2);
    EXPECT_NE(first.lines, second.lines) << "the status lines change";
    EXPECT_GT(second.points[3], first.points[3]) << "time steps";
    EXPECT_NE(second.last_x[1], first.last_x[1]) << "node counts";
    EXPECT_NE(second.last_x[2], first.last_x[2]) << "errors";
    EXPECT_GT(second.points[0], first.points[0]) << "convergence";
    // The node count of this run stays: its plot is a level line at either time.
    for (int k : {0, 2, 3}) {
        if (!first.plots[k].IsOk() || !second.plots[k].IsOk()) continue;
        EXPECT_GT(changed_fraction(first.plots[k], second.plots[k]), 0.0) << k;
    }
    bool moved = false;
    for (int v : gauge_values)
        moved = moved || v != gauge_before;
    EXPECT_TRUE(moved || titled) << "the gauge moves";

    ASSERT_TRUE(pump_until([&] { return job_idle(item); }, 180000));
    pump(300);
    // The panes show the lists of the file's last group.
    LastRecords last;
    const fs::path pg8 = script.parent_path() / "plots_transient_output" / "plots_transient.pg8";
    ASSERT_TRUE(GraphicsFile::read(pg8.c_str(), last).ok);
    ASSERT_FALSE(last.last.records.empty());
    PDEData* pd = item->thread->problem;
    ASSERT_NE(pd, nullptr);
    std::map<int, int> pane_of_slot;
    for (int i = 1; i <= pd->plots->count; ++i) {
        Plot* p = (*pd->plots)[i];
        if (p->slot > 0) pane_of_slot[p->slot] = p->pane;
    }
    PDEPanel* panel = panel_of(item);
    int compared = 0;
    for (GraphicsFile::Record& r : last.last.records) {
        PlotPane* pane = panel->getplot(pane_of_slot[r.slot]);
        ASSERT_NE(pane, nullptr) << r.slot;
        ASSERT_NE(pane->pages(), nullptr) << r.slot;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(words(pane->pages()->list(k + 1)), back_words(r.lists[(size_t)k].get()))
                << "slot " << r.slot << " list " << k + 1;
        ++compared;
    }
    EXPECT_GT(compared, 0);
    EXPECT_EQ(program.finish(), 0);
}
