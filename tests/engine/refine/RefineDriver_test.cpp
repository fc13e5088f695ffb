// The refinement driver: the measure cap, the merge and split walks, the cell
// limit, the pass rule and the split stack's depth limit.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "runtime/RunSwitches.h"
#include "support/RefineFixtures.h"

namespace {

// Bit 0 of a cell's flags marks it live. Cells are numbered from 1, so entry 0 is not read.
int live_cells(const CompMesh& m) {
    int n = 0;
    for (int c = 1; c <= m.ncells; c++)
        n += m.cellflags[c] & 1;
    return n;
}

// Counts occurrences of a substring, not whole lines: each search resumes one character after the
// last hit.
int count_lines(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The four cells of an interior split made before the call (square cell 1 of
// the grid split at its diagonal), their split bits cleared as a new call
// finds them.
void presplit(CompMesh& m) {
    // With split history on, the split also records itself in splitnode, which presplit_cells
    // reads later; with it off those lists stay empty.
    const int n = CoreRefine::subdivide2(m, 1, true);
    // A failed ASSERT leaves only this helper; the calling case still runs on.
    ASSERT_EQ(m.nodecells[n].length(), 4);
    for (int c = 1; c <= m.ncells; c++)
        m.cellflags[c] &= uint16_t(~mesh_flag::split);
}

// The cells of the presplit node.
LVector presplit_cells(const CompMesh& m) {
    // Cells come in ascending number, and the list counts from 1, so index 3 is the third of the
    // four.
    LVector cells;
    for (int c = 1; c <= m.ncells; c++)
        if ((m.cellflags[c] & 1) && m.splitnode[c].length() > 0) cells.push(c);
    return cells;
}

// Marks a result or cell change that is not compared. It must differ from every real expectation,
// and -2 is one of those.
constexpr int any = -999;

TEST(RefineDriver, PassesMergesAndSplits) {
    struct Case {
        const char* name;
        int grid;
        bool history;
        std::function<void(RefineMesh&)> setup;
        // Cells measuring above split are to be split, those below merge are candidates for
        // merging.
        double split, merge;
        int cell_limit, merge_switch;
        // The two differ by kind of work: undoing the presplit returns 2 and leaves two cells
        // fewer, while one split across a shared side returns 1 and adds two cells.
        int result, cells_change; // any: not compared
        std::function<void(RefineMesh&, const std::string& log)> check;
    };
    auto measures = [](double v) { return [v](RefineMesh& m) { m.measure.fill(v); }; };
    const Case cases[] = {
        {"a measure 1000 times the limit is capped at 16.16 times it", 8, false,
         [](RefineMesh& m) {
             m.measure.fill(0.5);
             // Only this cell starts above the limit of 1. Capped, it goes 16.16, 4.04, 1.01,
             // 0.2525; since 1.01 is still too large, a third quartering is needed.
             m.measure[37] = 1000;
         },
         1, 0.001, 1000000, 0, any, any,
         [](RefineMesh& m, const std::string& log) {
             // Three quarterings from the cap, so four passes, the last one
             // finding nothing to split (uncapped it would take six).
             EXPECT_EQ(count_lines(log, "Timing: Split ms="), 4);
             EXPECT_EQ(count_lines(log, "Timing: Refine ms="), 1);
             int at_cap = 0;
             for (int c = 1; c <= m.ncells; c++) {
                 EXPECT_LE(m.measure[c], 1) << c;
                 // 16.16 / 64 is 0.2525. Cells halved from 0.5 give 0.25, 0.125 and so on, so a
                 // match can only descend from the capped cell.
                 at_cap += std::fabs(m.measure[c] - 16.16 / 64) < 1e-12;
             }
             EXPECT_GT(at_cap, 0);
         }},
        {"with the merge switch off nothing merges (only its low byte counts)", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             // Filled after the presplit, so that the new cells get the value too: 1e-4 lies well
             // below the merge limit of 0.01.
             m.measure.fill(1e-4);
         },
         1, 0.01, 1000000, 0x100, 0, 0, nullptr},
        {"with the merge switch on the four cells merge", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(1e-4);
         },
         1, 0.01, 1000000, 1, 2, -2, nullptr},
        {"above the cell limit only the merges run", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(1e-4);
             // Five times the split limit, so this cell would be halved if the split walk ran; the
             // check finds it still at 5.
             m.measure[5] = 5;
         },
         1, 0.01, 1, 1, 2, -2,
         [](RefineMesh& m, const std::string&) { EXPECT_DOUBLE_EQ(m.measure[5], 5); }},
        {"a cell merged in the call is not split in it", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(0.1);
             for (int c : presplit_cells(m))
                 m.measure[c] = 0.6;
         },
         1, 0.9, 1000000, 1, 2, -2,
         [](RefineMesh& m, const std::string&) {
             EXPECT_DOUBLE_EQ(m.measure[1], 1.2);
             EXPECT_DOUBLE_EQ(m.measure[2], 1.2);
         }},
        {"a cell split in the call is not merged in it", 2, true,
         [&](RefineMesh& m) {
             m.measure.fill(0.95);
             // Cell 8 alone exceeds 1, and its neighbour at 0.95 is split with it. The halves, 0.8
             // and 0.475, need no further split.
             m.measure[8] = 1.6;
         },
         1, 0.3, 1000000, 1, 1, 2,
         [](RefineMesh& m, const std::string&) {
             int split = 0;
             for (int c = 1; c <= m.ncells; c++)
                 split += (m.cellflags[c] & mesh_flag::split) != 0;
             EXPECT_EQ(split, 4);
         }},
        {"a node whose four cells are not all below the merge limit stays", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(1e-4);
             // One of the four at 0.5 is above the merge limit yet below the split limit, so
             // neither walk acts.
             m.measure[presplit_cells(m)[3]] = 0.5;
         },
         1, 0.01, 1000000, 1, 0, 0, nullptr},
        {"without the split history nothing is recorded or merged", 2, false,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(1e-4);
         },
         1, 0.01, 1000000, 1, 0, 0,
         [](RefineMesh& m, const std::string&) {
             for (int c = 1; c <= m.ncells; c++)
                 EXPECT_EQ(m.splitnode[c].length(), 0);
         }},
        {"cells of a region with a reconnection switch are not merged", 2, true,
         [&](RefineMesh& m) {
             presplit(m);
             m.measure.fill(1e-4);
             m.anyreconnect.resize(1, 1);
             // The rest of the setup is that of the merging case, so this entry alone accounts for
             // the refusal.
             m.anyreconnect[1] = 1;
         },
         1, 0.01, 1000000, 1, 0, 0, nullptr},
        {"an empty mesh", 0, true, measures(0), 1, 0.01, 1000000, 1, 0, 0, nullptr},
    };
    const bool timing = timing_switch.load();
    // The first case counts timing lines in the log. The switch is global, so its old value is put
    // back after the loop; the checks are EXPECTs, which do not leave the test early.
    timing_switch = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefineMesh m;
        DVector u;
        m.ucoflist.push(&u);
        if (c.grid > 0) {
            build_square(m, 1, 1, c.grid);
        } else {
            BasisTable::build();
            m.set_basis(2, 1, 1);
        }
        m.build_coefficients();
        // Must precede the setup, because presplit records its split only if history is already
        // on.
        m.split_history = c.history;
        c.setup(m);
        // Counted after the setup, so the two cells a presplit adds are not part of the change.
        const int before = live_cells(m);
        ThreadLog log;
        const int result = CompRefine::refine(m, c.split, c.merge, c.cell_limit, c.merge_switch);
        if (c.result != any) {
            EXPECT_EQ(result, c.result);
        }
        if (c.cells_change != any) {
            EXPECT_EQ(live_cells(m) - before, c.cells_change);
        }
        EXPECT_EQ(m.deadcells, 0); // compressed
        EXPECT_EQ(m.check_mesh("driver", 319), nullptr);
        if (c.check) c.check(m, log.text());
    }
    timing_switch = timing;
}

TEST(SplitStack, TheTwentyFirstLevelOverflows) {
    TestMesh m;
    for (int i = 1; i <= split_nest_limit; i++)
        EXPECT_EQ(CoreRefine::push_split(m, i).number, i);
    EXPECT_EQ(m.splitnest, 20);
    ThreadLog log;
    char expected[80];
    // Depth 20 in the message means the refused push has not raised the count.
    snprintf(expected, sizeof expected, "splitnest=20 splitstack=%p NESTLIMIT=20\n",
             (void*)m.splitstack.get());
    EXPECT_EQ(exec_error([&] { CoreRefine::push_split(m, 21); }), "SplitNest Overflow");
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
    // Twenty pops empty the stack, as the refused push took no level.
    for (int i = 1; i <= split_nest_limit; i++)
        CoreRefine::pop_split(m);
    EXPECT_EQ(m.splitnest, 0);
    // A pushed entry starts empty.
    SplitStackEntry& e = CoreRefine::push_split(m, 7);
    // Leaves a value behind at the first level; the next push takes that level again and must not
    // show it.
    e.kcells.push(3);
    CoreRefine::pop_split(m);
    EXPECT_EQ(CoreRefine::push_split(m, 8).kcells.length(), 0);
}

} // namespace
