// Saving the histories of a plot table and restoring them into a rebuilt one:
// curves, abscissae and sequence numbers come back exactly; a saved key that no
// longer fits its history is refused before it writes anything.
#include <gtest/gtest.h>

#include <string>

#include "histories/HistoryStore.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotKinds.h"
#include "runtime/RTException.h"
#include "support/JobProblemTest.h"

namespace {

struct HistoryStore : JobProblemTest {
    // A table of: 1 a history of rows x columns, 2 a contour, 3 a 1 x 1 history.
    void build(PlotList& t, NVector& list, int rows, int columns, bool contour_first = false) {
        auto history = [&](int r, int c) {
            auto* h = new HistoryPlot(plot_kind::history, pd.get());
            h->axis = 'S';
            h->size_tables(r, c);
            return h;
        };
        if (contour_first)
            t.push(make_plot(plot_kind::contour, pd.get()));
        else
            t.push(history(rows, columns));
        t.push(make_plot(plot_kind::contour, pd.get()));
        t.push(history(1, 1));
        for (int i = 1; i <= 3; i++)
            list.push(uint16_t(i));
    }
    static HistoryPlot& hist(PlotList& t, int i) { return static_cast<HistoryPlot&>(*t[i]); }
};

TEST_F(HistoryStore, ARestoreIntoTheSameHistoriesReproducesThem) {
    PlotList old_table;
    NVector list;
    build(old_table, list, 2, 3);
    HistoryPlot& a = hist(old_table, 1);
    for (int s = 1; s <= 4; s++) {
        a.abscissae.push(s);
        for (int e = 1; e <= 2; e++)
            for (int k = 1; k <= 3; k++)
                a.curve(e, k).push(100 * e + 10 * k + s + 1.0 / 3);
    }
    hist(old_table, 3).curve(1, 1).push(-7.25);
    hist(old_table, 3).abscissae.push(0.5);
    a.sequence = 4, old_table[2]->sequence = 9, old_table[3]->sequence = 2;
    PlotVectors v;
    HistoryPlots::save_histories(old_table, v, list);
    // The key packs position, row and column.
    ASSERT_EQ(v.keys.size(), 7u);
    EXPECT_EQ(v.keys[0], 65536 + 256 + 1);
    EXPECT_EQ(v.keys[5], 65536 + 2 * 256 + 3);
    EXPECT_EQ(v.keys[6], 3 * 65536 + 256 + 1);

    PlotList fresh;
    NVector same;
    build(fresh, same, 2, 3);
    HistoryPlots::restore_histories(fresh, v, same);
    HistoryPlot& b = hist(fresh, 1);
    EXPECT_EQ(b.sequence, 4);
    EXPECT_EQ(fresh[2]->sequence, 9);
    EXPECT_EQ(fresh[3]->sequence, 2);
    ASSERT_EQ(b.abscissae.length(), 4);
    for (int s = 1; s <= 4; s++) {
        EXPECT_EQ(b.abscissae[s], s);
        for (int e = 1; e <= 2; e++)
            for (int k = 1; k <= 3; k++)
                EXPECT_EQ(b.curve(e, k)[s], a.curve(e, k)[s]) << e << k << s;
    }
    EXPECT_EQ(hist(fresh, 3).curve(1, 1)[1], -7.25);
    EXPECT_EQ(hist(fresh, 3).abscissae[1], 0.5);
}

TEST_F(HistoryStore, AKeyThatNoLongerFitsIsAnInconsistentRestore) {
    PlotList old_table;
    NVector list;
    build(old_table, list, 2, 3);
    hist(old_table, 1).curve(2, 3).push(1);
    PlotVectors v;
    HistoryPlots::save_histories(old_table, v, list);
    struct Case {
        const char* what;
        int rows, columns;
        bool contour_first;
    } cases[] = {
        {"position 1 is no longer a history", 2, 3, true},
        {"the history lost its third point", 2, 2, false},
        {"the history lost its second expression", 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotList fresh;
        NVector same;
        build(fresh, same, c.rows, c.columns, c.contour_first);
        std::string message;
        try {
            HistoryPlots::restore_histories(fresh, v, same);
        } catch (const RTException& e) {
            message = e.message ? e.message : "";
        }
        EXPECT_NE(message.find("Inconsistent History Restore"), std::string::npos) << message;
        // Keys are restored in order: the failing one and those after it write nothing.
        EXPECT_EQ(hist(fresh, 3).curve(1, 1).length(), 0);
    }
}

} // namespace
