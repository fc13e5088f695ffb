/*
 * Checks the control values a problem holds before and after its selectors are applied.
 * Control::preset resets a PDEData and its JobRecord from defaults, the global Config or, for a
 * batch child, the parent job; Control::check_select_override then carries the selectors into the
 * effective values. The fixture lends its own Config to global_data for the length of a test, so
 * results do not depend on the preferences installed before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "support/TempDirTest.h"

namespace {

struct Presets : TempDirTest {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    Config config;
    Config* saved = nullptr;
    void SetUp() override {
        TempDirTest::SetUp();
        saved = global_data.config;
        global_data.config = &config;
        pd = std::make_unique<PDEData>(&job, "job", "/tmp/", 1, false);
    }
    void TearDown() override {
        // The problem is destroyed while the test's Config is still installed. The old pointer
        // must be back before the fixture, which owns that Config, goes away.
        pd.reset();
        global_data.config = saved;
        TempDirTest::TearDown();
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(Presets, EveryParseStartsFromTheDefaults) {
    // These fields start away from their defaults, so the checks prove a reset and not just the
    // state of a new object.
    pd->ORDER = 1;
    pd->STAGES = 4;
    pd->AUTOSTAGE = 0;
    pd->ERRLIM = 0.5;
    pd->time_dependent = 1;
    job.worker_count = 300;
    pd->mesh = make_owned(new CompMesh(pd.get(), false, false));
    pd->mesh->split_history = 1;
    Control::preset(*pd);
    EXPECT_EQ(pd->mesh->split_history, 0);
    EXPECT_EQ(pd->ORDER, 3);
    EXPECT_EQ(pd->effective_order, 3);
    EXPECT_EQ(pd->STAGES, 0);
    EXPECT_EQ(pd->AUTOSTAGE, 1);
    EXPECT_EQ(pd->ERRLIM, 0.002);
    // The limit stays at -1 until check_select_override copies ERRLIM in, whereas effective_order
    // is already filled by preset.
    EXPECT_EQ(pd->effective_errlim, -1);
    EXPECT_EQ(pd->time_dependent, 0);
    EXPECT_EQ(job.worker_count, 4);
    EXPECT_EQ(pd->CELL_LIMIT, 40000000);
    EXPECT_DOUBLE_EQ(pd->TGROWTH, 1.1220184543019633);
    EXPECT_DOUBLE_EQ(pd->CONTROL2, std::sqrt(2.0));
    EXPECT_EQ(pd->movevar.length(), 3);
    EXPECT_STREQ(pd->movevar.name, "movevar");
    EXPECT_EQ(pd->solver_controls[0].vectors, &pd->double_pool);
}

TEST_F(Presets, ThePreferencesGiveOrderAndThreads) {
    config.threads = 6;
    config.default_order = 2;
    Control::preset(*pd);
    EXPECT_EQ(job.worker_count, 6);
    EXPECT_EQ(pd->ORDER, 2);
}

TEST_F(Presets, TheOptionLinesOfADefaultRun) {
    FILE* log = std::fopen((dir / "debug.txt").c_str(), "w+");
    ThreadContext* c = thread_context();
    FILE* saved_log = c->log;
    c->log = log;
    job.job_log = std::fopen((dir / "job.txt").c_str(), "w+");
    Control::preset(*pd);
    Control::check_select_override(*pd);
    Control::log_options(*pd);
    // The thread's log is restored before the file is closed, so the context does not keep a
    // closed handle. Closing also flushes the text that read loads below.
    c->log = saved_log;
    std::fclose(log);
    std::fclose(job.job_log);
    job.job_log = nullptr;
    EXPECT_EQ(read(dir / "debug.txt"), "LOG Threads=4 Order=3 Speed=1 Stability=0\n");
    EXPECT_NE(read(dir / "job.txt").find(" 4 Threads  Cubic No Variables!"), std::string::npos)
        << read(dir / "job.txt");
}

TEST_F(Presets, SelectorsFeedTheEffectiveValuesWithoutParameters) {
    Control::preset(*pd);
    // Selectors are assigned after preset, which would reset them. ERRLIM alone then sets three
    // effective limits to 1e-3.
    pd->ERRLIM = 1e-3;
    pd->ORDER = 2;
    pd->REGRID = 0;
    Control::check_select_override(*pd);
    EXPECT_EQ(pd->effective_errlim, 1e-3);
    EXPECT_EQ(pd->effective_xerrlim, 1e-3);
    EXPECT_EQ(pd->effective_terrlim, 1e-3);
    EXPECT_EQ(pd->effective_order, 2);
    EXPECT_EQ(pd->effective_regrid, 0);
    EXPECT_EQ(Control::order_selection(*pd), 2);
}

TEST(OrderParameter, OnlyWholeNumbersAreOrders) {
    LogCapture log;
    EXPECT_EQ(Control::order_parameter(2.0, nullptr), 2);
    EXPECT_EQ(Control::order_parameter(3.0, nullptr), 3);
    // 2.5 and 0.999 must not be rounded to an order. NaN compares false with every number, so a
    // check such as "less than 1" would let it pass.
    for (double bad : {2.5, 0.999, std::nan("")}) {
        try {
            Control::order_parameter(bad, nullptr);
            ADD_FAILURE() << bad;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_parse);
            EXPECT_NE(std::string(e.message).find("Illegal Polynomial Order"), std::string::npos);
        }
    }
    // The pending error belongs to the thread and would outlast this test, so it is cleared for
    // the tests that follow.
    thread_context()->pending_error.clear();
}

TEST_F(Presets, ABatchChildTakesItsParentsControls) {
    JobRecord parent_job;
    PDEData parent(&parent_job, "parent", "/tmp/", 1, false);
    Control::preset(parent);
    parent.ORDER = parent.effective_order = 1;
    parent.NGRID = 33;
    parent.CONTOURS = 12;
    parent_job.worker_count = 7;
    parent.solver_controls[0].tolerance = 1e-9;
    // Link and flag are set before preset, so that it takes the parent's values in place of the
    // defaults: ORDER becomes 1, not 3.
    job.batch_parent_link = &parent_job;
    pd->batch_child = 1;
    Control::preset(*pd);
    EXPECT_EQ(pd->ORDER, 1);
    EXPECT_EQ(pd->NGRID, 33);
    EXPECT_EQ(pd->CONTOURS, 12);
    EXPECT_EQ(job.worker_count, 7);
    EXPECT_EQ(pd->solver_controls[0].tolerance, 1e-9);
    EXPECT_EQ(pd->CELL_LIMIT, 40000000); // not inherited
    EXPECT_EQ(pd->debug_names.length, 0);
    // With KEEPDB the child keeps the parent's DEBUG requests and switches.
    parent.KEEPDB = 1;
    // A request is spread over three lists, so one element goes into each; looking up FORMULAS in
    // the child then gives the value 2.
    parent.debug_names.append("FORMULAS");
    parent.debug_cycles.push(0);
    parent.debug_values.push(2);
    parent.BCS = 3;
    Control::preset(*pd);
    EXPECT_EQ(pd->getdbflag("FORMULAS"), 2);
    EXPECT_EQ(pd->BCS, 3);
}

} // namespace
