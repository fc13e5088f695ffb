/*
 * Exercises the services a problem object offers its job: defaults, lookups, debug flags,
 * interrupts, pauses, time displays, log entries and the binary group record. A test typically
 * sets fields of pd or job directly, calls one method and looks at the result in a field, a thrown
 * RTException, a recorded user interface call or a file. Tests that need a job log open
 * job.job_log themselves, then close it and set it to null before reading the file, so that
 * buffered text is on disk and no closed handle stays in the job. Lists of the problem are filled
 * from index 1, while the plain arrays beside them start at 0.
 */
#include "problem/PDEData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "support/LogCapture.h"
#include "support/RecordingServices.h"
#include "support/JobProblemTest.h"
#include "text/BFile.h"

namespace {

struct Problem : JobProblemTest {};

TEST_F(Problem, ConstructionLinksTheHandleAndSetsTheDefaults) {
    EXPECT_EQ(job.problem, pd.get());
    // The link runs both ways: the job points to the problem, and the problem keeps the address of
    // the job's pointer. Destroying the problem at the end of this test has to set that pointer to
    // null.
    EXPECT_EQ(pd->handle, &job.problem);
    EXPECT_EQ(pd->DIGITS, 8);
    EXPECT_EQ(pd->SIDEFACTOR, 1);
    EXPECT_EQ(pd->SPCUTOFF, 1e-15);
    EXPECT_EQ(pd->FEATUREPLOT, 255);
    EXPECT_EQ(pd->CHECK_STEPERROR, 1);
    EXPECT_STREQ(pd->name_lists[1][1].c_str(), "X");
    EXPECT_STREQ(pd->name_lists[1][3].c_str(), "Z");
    EXPECT_STREQ(pd->name_lists[1][6].c_str(), "T");
    EXPECT_STREQ(pd->name_lists[1][4].c_str(), "");
    EXPECT_STREQ(pd->vbcsidemap.name, "vbcsidemap");
    EXPECT_GE(pd->double_pool.capacity(), 100);
    pd.reset();
    EXPECT_EQ(job.problem, nullptr);
}

TEST_F(Problem, NamedFontTakesTheFirstMatchIgnoringCase) {
    // Each row sets FONT to before, so a name that matches nothing shows up as an unchanged value:
    // "Gothic" leaves 2 and the empty name leaves 1.
    struct Row {
        const char* name;
        int before, after;
    } rows[] = {{"helvetica", 2, 0}, {"SERIF", 0, 1},  {"Courier", 0, 2},
                {"Sanserif", 1, 0},  {"Gothic", 2, 2}, {"", 1, 1}};
    for (const Row& r : rows) {
        pd->FONT = r.before;
        pd->namedfont(r.name);
        EXPECT_EQ(pd->FONT, r.after) << r.name;
    }
}

TEST_F(Problem, DebugFlagsApplyInTheirCycleOrInEveryCycle) {
    // The three lists are parallel, and a cycle of 0 means every cycle. FRONTMESH therefore gives
    // 1 in cycle 1, but 7 in cycle 3, where its second entry applies too. Refine is set for cycle
    // 2 and gives 0 in cycle 3.
    const char* names[] = {"frontmesh", "FRONTMESH", "Refine"};
    int cycles[] = {0, 3, 2};
    int values[] = {1, 7, 4};
    pd->debug_names.resize(3, 3);
    pd->debug_cycles.resize(3, 3);
    pd->debug_values.resize(3, 3);
    for (int i = 1; i <= 3; i++) {
        pd->debug_names[i].set(names[i - 1]);
        pd->debug_cycles[i] = cycles[i - 1];
        pd->debug_values[i] = values[i - 1];
    }
    struct Row {
        int cycle;
        const char* name;
        int value;
    } rows[] = {{1, "FRONTMESH", 1},
                {3, "FrontMesh", 7},
                {2, "REFINE", 4},
                {3, "REFINE", 0},
                {0, "OTHER", 0}};
    for (const Row& r : rows) {
        pd->cycle_count = r.cycle;
        EXPECT_EQ(pd->getdbflag(r.name), r.value) << r.name << " cycle " << r.cycle;
    }
}

TEST(MaxErrorTest, KeepsTheLargestMagnitudeAndNeverANaN) {
    // One object goes through all the rows, so their order matters: -0.75 replaces 0.5 by
    // magnitude, and the following 0.75 is no change because it only equals the maximum.
    MaxError m;
    struct Row {
        double value;
        bool changed;
        double maximum;
    } rows[] = {{0.5, true, 0.5},
                {-0.75, true, 0.75},
                {0.75, false, 0.75},
                {0.1, false, 0.75},
                {std::numeric_limits<double>::quiet_NaN(), false, 0.75},
                {2.0, true, 2.0}};
    int i = 0;
    for (const Row& r : rows) {
        // The counter passed here numbers the rows from 1. The last accepted value, 2.0, is row 6,
        // which is the index expected in first below.
        EXPECT_EQ(m.update('u', ++i, 9, r.value, false), r.changed) << r.value;
        EXPECT_EQ(m.maximum, r.maximum);
    }
    EXPECT_EQ(m.first, 6);
    EXPECT_EQ(m.kind, 'u');
}

TEST_F(Problem, GlobalIndexReadsTheParallelPositionList) {
    pd->global_numbers.resize(3, 3);
    pd->global_positions.resize(3, 3);
    // Number 9 stands second in the list, so the answer is the second position, 3, and not its
    // place in the list. A number that is not listed gives 0.
    int numbers[] = {4, 9, 2}, positions[] = {1, 3, 2};
    for (int i = 1; i <= 3; i++) {
        pd->global_numbers[i] = numbers[i - 1];
        pd->global_positions[i] = positions[i - 1];
    }
    EXPECT_EQ(pd->global_index(9), 3);
    EXPECT_EQ(pd->global_index(2), 2);
    EXPECT_EQ(pd->global_index(5), 0);
}

TEST_F(Problem, ATableErrorIsRaisedOnceWithItsPointLine) {
    LogCapture log;
    double point[2] = {1.5, -2};
    // This call only stores the error; check_table_error raises it. The second check has to pass
    // quietly, so raising the error also uses it up.
    pd->set_table_error(2, point, "heat.tbl", nullptr);
    try {
        pd->check_table_error("test");
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_parse);
        EXPECT_NE(std::string(e.message).find(
                      "Bad TABLE reference \nin file heat.tbl\n\nPoint (1.5,-2) is outside "
                      "defined table range.\n"),
                  std::string::npos)
            << e.message;
    }
    EXPECT_NO_THROW(pd->check_table_error("test"));
    // The pending error belongs to the thread and not to the fixture, so it is emptied here rather
    // than left for a later test.
    thread_context()->pending_error.clear();
}

TEST_F(Problem, RequestWordsStopTheRunAndAreAcknowledged) {
    struct Row {
        int word, category;
    } rows[] = {{request_close, stop_close}, {request_stop, stop_now}};
    for (const Row& r : rows) {
        // The request word selects the category of the exception, and test_interrupt overwrites
        // the word before it throws, so the same request is not taken twice.
        job.request = r.word;
        try {
            pd->test_interrupt();
            ADD_FAILURE() << r.word;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, r.category);
        }
        EXPECT_EQ(job.request, request_acknowledged);
    }
    job.request = 0;
    EXPECT_NO_THROW(pd->test_interrupt(0));
}

TEST_F(Problem, TheQKeyAsksAndYesClosesTheRun) {
    LogCapture log;
    RecordingServices ui;
    job.job_log = std::fopen((dir / "job_log.txt").c_str(), "w+");
    // q, then an unrelated key and a line end are skipped over, then n: the run goes on.
    ui.keys = {'q', 'x', '\n', 'n'};
    EXPECT_NO_THROW(pd->test_interrupt());
    // The capital letter has to work as the small one does; this time the answer y ends the run
    // with stop_close.
    ui.keys = {'Q', 'y'};
    try {
        pd->test_interrupt();
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_close);
    }
    std::fclose(job.job_log);
    job.job_log = nullptr;
    std::ifstream in(dir / "job_log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("User Interrupt\n"), std::string::npos) << text;
}

TEST_F(Problem, TheTimeDisplayCreatesItsLinesAndSkipsWhatItHasShown) {
    RecordingServices ui;
    // Putting the start five seconds back gives a known least elapsed time without waiting. The
    // clock keeps running, so the check below is a lower bound.
    job.wall_start = clock_ms() - 5000;
    // Line number 0 asks for new lines; the number kept in elapsed_line is then passed to update
    // them.
    pd->show_times(0, false);
    auto r = ui.calls_of("report");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].title, "Elapsed Time");
    EXPECT_EQ(r[1].title, "CPU Time");
    EXPECT_EQ(pd->elapsed_line, 1);
    EXPECT_GE(job.last_wall_shown, 5000);
    ui.calls.clear();
    job.last_wall_shown = 1LL << 40; // shown already, later than now
    pd->show_times(pd->elapsed_line, false);
    EXPECT_TRUE(ui.calls_of("report").empty());
    // Clearing the wall time alone brings both reports back, so this one value decides for the CPU
    // line as well.
    job.last_wall_shown = 0;
    pd->show_times(pd->elapsed_line, false);
    EXPECT_EQ(ui.calls_of("report").size(), 2u);
}

TEST_F(Problem, SolverCountsListEveryGroupThatHasCounts) {
    job.job_log = std::fopen((dir / "counts.txt").c_str(), "w+");
    pd->counter_groups.Resize(3, 3);
    int first[] = {1, 2, 3};
    pd->counter_groups[1].resize(3, 3);
    for (int i = 1; i <= 3; i++)
        pd->counter_groups[1][i] = (uint16_t)first[i - 1];
    pd->counter_groups[3].resize(1, 1);
    pd->counter_groups[3][1] = 7; // group 2 stays empty
    pd->log_cg_counts("CG");
    std::fclose(job.job_log);
    job.job_log = nullptr;
    std::ifstream in(dir / "counts.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty group leaves no pair of parentheses, so the second pair here is group 3.
    EXPECT_EQ(text, " CG=(1,2,3)(7)");
}

TEST_F(Problem, PauseInABatchChildLogsAndStopsUnlessItMayContinue) {
    // In a batch child the second argument decides: true lets the call return, false throws
    // stop_exec with the given text as its message.
    pd->batch_child = 1;
    EXPECT_NO_THROW(pd->pause_quit("Pause here", true));
    try {
        pd->pause_quit("Pause here", false);
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_exec);
        EXPECT_STREQ(e.message, "Pause here");
    }
}

TEST_F(Problem, TheJobLogEntryCarriesWallAndCpuTimes) {
    job.job_log = std::fopen((dir / "log.txt").c_str(), "w+");
    // 3723000 ms is 3600 + 120 + 3 seconds, shown as 1:02:03. The match is exact, so less than a
    // second may pass before log_line runs.
    job.wall_start = clock_ms() - 3723000; // 1 h 2 min 3 s ago
    job.cpu_start = cpu_time_ms();
    // The line end inside the text has to become a blank, which keeps the entry on one line.
    pd->log_line("two\nlines");
    std::fclose(job.job_log);
    job.job_log = nullptr;
    std::ifstream in(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 12), " + 1:02:03| ");
    EXPECT_NE(text.find("|     0:00| two lines\n"), std::string::npos) << text;
}

// The group record read back from the layout, independently of the writer.
TEST_F(Problem, TheGroupRecordIsFortyLittleEndianBytes) {
    std::string path = (dir / "g.pg8").string();
    BFile f;
    ASSERT_TRUE(f.create(4096, path.c_str()));
    pd->graphics = &f;
    pd->rms_error = 0.125;
    pd->problem_time = 2.5;
    pd->cycle_count = 17;
    pd->STAGES = 3;
    pd->stage = 2;
    pd->regrid_count = 4;
    job.last_wall_shown = 0x100000005LL; // only the low 32 bits are kept
    pd->put_group(6);
    // The file is closed before it is read back, so that whatever the BFile still buffers has been
    // written.
    f.close();
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // The layout adds up to 40: two 4-byte zeros, two doubles, two 4-byte numbers and four 2-byte
    // numbers, 8 + 16 + 8 + 8.
    ASSERT_EQ(b.size(), 40u);
    // Numbers are put together from single bytes by shifts, so the check holds whatever the byte
    // order of the machine or the padding of a struct.
    auto u32 = [&](int o) {
        return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 |
               uint32_t(b[o + 3]) << 24;
    };
    auto u16 = [&](int o) { return unsigned(b[o]) | unsigned(b[o + 1]) << 8; };
    auto f64 = [&](int o) {
        uint64_t bits = 0;
        // Starts at the highest byte and shifts it up, which undoes the little-endian order;
        // memcpy then reads the bits as a double without an aliasing problem.
        for (int i = 7; i >= 0; i--)
            bits = bits << 8 | b[o + i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    EXPECT_EQ(u32(0), 0u);
    EXPECT_EQ(u32(4), 0u);
    EXPECT_EQ(f64(8), 0.125);
    EXPECT_EQ(f64(16), 2.5);
    EXPECT_EQ(u32(24), 17u);
    EXPECT_EQ(u32(28), 5u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 4u);
    EXPECT_EQ(u16(36), 6u);
    EXPECT_EQ(u16(38), 0u);
}

} // namespace
