/*
 * Runs whole jobs through PDEThread and checks what they leave behind: states, dialogs, logs,
 * restart files and resolved paths. The test body plays the front end: it builds the thread, sets
 * its state or request, posts run_semaphore and then drains task_list, because the job hands
 * synchronising tasks to this side and cannot finish without it. Steps the job calls are replaced
 * through engine_hooks, while dialogs land in a RecordingServices object whose closed flag tells
 * that the job has asked for its page to go. The hooks and global_data are process-wide, so the
 * fixture puts them back after a test. Results held by the thread object must be read before it is
 * deleted, hence the split between joining and deleting.
 */
#include "job/PDEThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis/Formulas.h"
#include "job/Control.h"
#include "job/TaskList.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "support/RecordingServices.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "assembly/SolutionSet.h"
#include "transfer/Transfer.h"
#include "script/ParseStep.h"
#include "support/WxTestEnv.h"
#include "solve/SimplexOptimizer.h"
#include "trees/IDRecord.h"
#include "trees/Tree.h"

namespace {

// Gives the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing log shows up as a failed search in the caller.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Job : TempDirTest {
    LogCapture log;
    RecordingServices ui;
    Config config;
    // The configuration that was in force before the test. The fixture's own config takes its
    // place, so a test can change settings without touching the shared ones.
    Config* saved = nullptr;
    JobPage page;
    std::string script;
    int seen_workers = 0;

    // The base class comes first because write_file needs the temporary folder. Consolidation is
    // switched off so that outputs lie beside the script, where most paths in these tests look for
    // them; a test that wants the sub-folder turns it on before it builds its thread.
    void SetUp() override {
        TempDirTest::SetUp();
        saved = global_data.config;
        config.consolidate_output = 0;
        global_data.config = &config;
        script = write_file("run.pde", "TITLE 'run'\n");
    }
    // The config pointer must go back before the fixture dies, or global_data would point into a
    // destroyed object. The hook and the two flags are cleared here too, so a test may set them
    // and leave by a failed assertion.
    void TearDown() override {
        engine_hooks.parse_script = nullptr;
        global_data.parse_only = false;
        global_data.silent = false;
        global_data.config = saved;
        TempDirTest::TearDown();
    }

    // Runs the task thread's part (the job's synchronising tasks) until the job
    // has asked for its page to be closed, then joins it.
    void join(PDEThread* t) {
        // Gives up after 5000 rounds of 2 ms, at least 10 seconds, so a job that hangs becomes a
        // test failure.
        for (int i = 0; i < 5000 && !ui.closed; i++) {
            task_list.drain(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A task may have been queued between the last drain of the loop and the moment closed was
        // seen. It is run now, since nothing drains the list once wait blocks this thread.
        task_list.drain(0);
        ASSERT_TRUE(ui.closed) << "the job did not close";
        t->wait();
        // Cleared for the next job: a test that runs several in a row would otherwise leave the
        // loop above at once.
        ui.closed = false;
    }
    // Joins and deletes the job as the front end does.
    void finish(PDEThread* t) {
        join(t);
        delete t;
    }
    // Starts a run as the page's Run command does and joins the job.
    void run_to_close(PDEThread* t) {
        // The state is set before the post, because the job thread may wake and read it
        // immediately. The thread object is kept, so the caller can still look at run_failed or
        // worker_count and must delete it.
        t->state = PDENamed;
        semaphore_post(&t->run_semaphore, "test");
        join(t);
    }
    void run(PDEThread* t) {
        run_to_close(t);
        delete t;
    }
    // Ends a job that was never run: the request is in place before the semaphore wakes the
    // thread, which then closes without passing through PDENamed.
    void close_idle(PDEThread* t) {
        t->request = request_close;
        semaphore_post(&t->run_semaphore, "test");
        finish(t);
    }
    // Joins all halt dialogs into one text, so a test can search it without knowing how many there
    // were and print it when it fails.
    std::string halts() {
        std::string all;
        for (auto& c : ui.calls_of("halt"))
            all += c.title + ": " + c.text + "\n";
        return all;
    }
};

TEST_F(Job, ARunEndsAtTheParseStepAndLeavesItsFiles) {
    engine_hooks.parse_script = nullptr; // a missing step fails the run as an error
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    ASSERT_FALSE(t->start_failed);
    EXPECT_STREQ(t->name.c_str(), "run");
    EXPECT_EQ(page.thread, t);
    run_to_close(t);
    EXPECT_TRUE(t->run_failed);
    delete t;
    EXPECT_NE(halts().find("Script parsing is not available in this build"), std::string::npos)
        << halts();
    std::string job_log = read(dir / "run_log.txt");
    EXPECT_NE(job_log.find("Format:\n +   wall | charged | \n"), std::string::npos) << job_log;
    EXPECT_NE(job_log.find("\nSTART " + dir.string() + "/run.pde  "), std::string::npos);
    EXPECT_NE(job_log.find("***** Error: "), std::string::npos);
    EXPECT_NE(job_log.find(" Stop Time:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "run.pg8")); // no plot group was written
    EXPECT_FALSE(std::filesystem::exists(dir / "run.pg8.new"));
    std::string debug = read(dir / "run_debug.txt");
    EXPECT_NE(debug.find("START THREAD"), std::string::npos);
    EXPECT_NE(debug.find("===  " + dir.string() + "/run.pde "), std::string::npos);
}

// The steps of a run on this thread with an idle job thread's optimiser: the
// solved field is made not a number, as no solve leaves it.
TEST_F(Job, AnObjectiveThatIsNotFiniteStopsTheSearchAtItsStage) {
    // The objective stands on the sixth line of this script, which is the line the error must
    // carry at the end of the test.
    script = write_file("run.pde", "TITLE 'run'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF\n"
                                   "VARIABLES u\nEQUATIONS dxx(u) = 0\n"
                                   "MAXIMIZE INTEGRAL(u) VERSUS a(1, 0.5)\n"
                                   "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                                   "    LINE TO (1) POINT VALUE(u) = a\nEND\n");
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    std::string message;
    int line = 0;
    {
        // The inner block ends the life of pd before the job thread is closed and deleted, as pd
        // was built on that thread.
        PDEData pd(t, "run", (dir.string() + "/").c_str(), 1, false);
        try {
            Control::preset(pd);
            ScriptParse::parse_script(pd);
            ASSERT_TRUE(t->optimising);
            ASSERT_EQ(Control::do_gridgen(pd), PDEGridded);
            Control::do_optimize(pd);
            ASSERT_EQ(Control::do_analyze(pd), PDEAnalyzed);
            ASSERT_EQ(Control::do_runjob(pd), PDESolved);
            DVector& u = pd.solution_sets[0]->values[1];
            // Every coefficient is overwritten, so the integral is not a number whichever cells it
            // visits.
            for (int g = 1; g <= u.length(); g++)
                u.elem[g] = std::nan("");
            // Fits made from the solved values are dropped; otherwise the objective could be taken
            // from them and miss the change.
            pd.formulas->fits.invalidate_fits(0);
            Control::next_optimize(pd);
        } catch (const RTException& e) {
            message = e.message ? e.message : "";
            line = e.position ? e.position->start_line : 0;
        }
        EXPECT_EQ(t->optimiser->state, 1); // the value never entered the simplex
        EXPECT_EQ(t->optimiser->values[2], 0);
        // The thread outlives pd, so its problem pointer is cleared while pd still exists and the
        // close that follows cannot reach a dead local.
        t->problem = nullptr;
    }
    close_idle(t);
    // MAXIMIZE negates the value: "-nan".
    EXPECT_EQ(message, "The optimization objective is not finite (-nan) at stage 1");
    EXPECT_EQ(line, 6);
}

// Filled by a hook lambda that captures nothing, hence a variable outside the test. It is read
// only after the job has been joined.
int workers_at_parse = 0;

TEST_F(Job, ThreeHundredWorkersAreCappedAndTheGridStepNamesItself) {
    // The hook asks for 300 workers during the parse step, and 128 is read back after the run, so
    // the limit is applied after parsing and not only when the thread is built.
    engine_hooks.parse_script = [](PDEData& pd) { pd.job->worker_count = 300; };
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    run_to_close(t);
    EXPECT_EQ(t->worker_count, 128);
    EXPECT_EQ(t->pool, nullptr); // the run's workers are gone with the run
    delete t;
    EXPECT_NE(halts().find("Grid generation is not available in this build"), std::string::npos)
        << halts();
    EXPECT_EQ(ui.calls_of("halt").size(), 1u);
}

TEST_F(Job, AParseOnlyRunEndsNormally) {
    engine_hooks.parse_script = [](PDEData& pd) { workers_at_parse = pd.job->worker_count; };
    global_data.parse_only = true;
    // Set before the thread is built. The hook then sees 3 workers already at the parse step, and
    // the count is unchanged when the run ends.
    config.threads = 3;
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    run_to_close(t);
    EXPECT_FALSE(t->run_failed);
    EXPECT_EQ(t->worker_count, 3);
    delete t;
    EXPECT_EQ(workers_at_parse, 3);
    EXPECT_TRUE(ui.calls_of("halt").empty()) << halts();
}

// The parse step of these runs leaves a mesh and a solved field u = x - 2y
// behind, as a solved run would; `fail` makes it fail afterwards.
bool fail_after_mesh = false;
void mesh_and_solution(PDEData& pd) {
    pd.variables.add("u", nullptr, variable_field);
    pd.mesh = make_owned(static_cast<CompMesh*>(new FieldMesh));
    build_transfer_square(*pd.mesh, 2, 1, 2);
    pd.solution_sets[0] = make_owned(new SolutionSet);
    SolutionSet& u = *pd.solution_sets[0];
    u.resize(1, 0, false, nullptr);
    u.values[1].resize(pd.mesh->meshdof, pd.mesh->meshdof);
    // Coefficient g holds 0.5 * g, so 0.5 for the first and 12.5 for the 25th. Halves are exact in
    // binary, which lets the restart test compare with plain equality after the trip through the
    // file.
    for (int g = 1; g <= pd.mesh->meshdof; g++)
        u.values[1].elem[g] = 0.5 * g;
    // Thrown only once mesh and solution are in place, so a missing restart file is due to the
    // failure and not to a lack of data.
    if (fail_after_mesh) throw RTException("the solve failed", stop_exec);
}

TEST_F(Job, ARunThatEndsNormallyLeavesItsRestartFileAndAFailedRunNone) {
    engine_hooks.parse_script = mesh_and_solution;
    // The run stops normally after the hook, so no grid or solve step is needed to reach the
    // writing of the restart file.
    global_data.parse_only = true;
    for (int consolidate : {0, 1}) {
        config.consolidate_output = uint8_t(consolidate);
        fail_after_mesh = false;
        PDEThread* t = new PDEThread(script.c_str(), false, &page);
        run_to_close(t);
        EXPECT_FALSE(t->run_failed);
        delete t;
        const std::filesystem::path file =
            consolidate ? dir / "run_output" / "run_restart.xfr" : dir / "run_restart.xfr";
        Transfer back;
        ASSERT_TRUE(back.read_file(file.string())) << back.error_text;
        ASSERT_EQ(back.varnames, (std::vector<std::string>{"u"}));
        ASSERT_EQ(back.xdata[0].length(), 25);
        for (int g = 1; g <= 25; g++)
            EXPECT_EQ(back.xdata[0].elem[g], 0.5 * g);
        // Removed so that the check after the failing run cannot be met by the file of the good
        // one. The last part of the test relies on this as well.
        std::filesystem::remove(file);

        fail_after_mesh = true;
        t = new PDEThread(script.c_str(), false, &page);
        run_to_close(t);
        EXPECT_TRUE(t->run_failed);
        delete t;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    config.auto_transfer = 0; // the preference off: no file
    fail_after_mesh = false;
    config.consolidate_output = 0;
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    run_to_close(t);
    delete t;
    EXPECT_FALSE(std::filesystem::exists(dir / "run_restart.xfr"));
    config.auto_transfer = 1;
}

TEST_F(Job, AScriptThatCannotBeOpenedClosesTheJob) {
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    // Deleted after the constructor has accepted the name, so the failure comes from the run's own
    // opening of the script.
    std::filesystem::remove(script);
    run(t);
    auto w = ui.calls_of("warning");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].title, "ERROR");
    EXPECT_EQ(w[0].text, "Can't Open File: " + script);
}

// The handlers' routing by category, on an idle job.
TEST_F(Job, ExceptionsAreRoutedByTheirCategory) {
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    // The first three fields are the input, the rest the expected outcome. For a parse error the
    // job stays idle if the user chooses to stay, but gets request_close if not, or if it is a
    // batch child, whatever stay says. The order of rows matters: one thread serves them all, and
    // the second sys_err row expects no further halt because the first has already happened.
    struct Row {
        int category;
        bool child, stay;
        int state, request;
        bool failed;
        size_t halts, warnings, questions, parse_errors;
    } rows[] = {
        {stop_exec, false, true, PDEDone, 0, true, 1, 0, 0, 0},
        {stop_exec, true, true, PDEClose, 0, true, 0, 0, 0, 0},
        {sys_err, false, true, PDEDone, 0, true, 1, 0, 0, 0},
        {sys_err, false, true, PDEClose, 0, true, 0, 0, 0, 0}, // a second system error
        {stop_parse, false, true, PDEIdle, 0, true, 0, 0, 0, 1},
        {stop_parse, false, false, PDEIdle, request_close, true, 0, 0, 0, 1},
        {stop_parse, true, true, PDEIdle, request_close, true, 0, 0, 0, 1},
        {stop_close, false, true, PDEClose, 0, true, 0, 0, 0, 0},
        {stop_stages, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_grids, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_resits, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_modes, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_step, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_solver, false, true, PDEAnalyzed, 0, false, 0, 0, 0, 0},
        {stop_now, false, true, PDEDone, 0, true, 0, 1, 0, 0},
        {stop_quit, false, true, PDEDone, 0, true, 0, 0, 0, 0},
        {stop_quit, true, true, PDEClose, 0, true, 0, 0, 1, 0},
    };
    for (const Row& r : rows) {
        ui.calls.clear();
        ui.stay = r.stay;
        t->batch_child = r.child;
        t->run_failed = 0;
        t->request = 0;
        // Starting from PDEAnalyzed makes the rows that expect PDEAnalyzed mean "state untouched",
        // as for the stop_stages to stop_solver categories.
        t->state = PDEAnalyzed;
        RTException e("failure text", r.category);
        t->catch_rt(e);
        const std::string label = "category " + std::to_string(r.category);
        EXPECT_EQ(t->state, r.state) << label;
        EXPECT_EQ(t->request, r.request) << label;
        EXPECT_EQ((bool)t->run_failed, r.failed) << label;
        EXPECT_EQ(ui.calls_of("halt").size(), r.halts) << label;
        EXPECT_EQ(ui.calls_of("warning").size(), r.warnings) << label;
        EXPECT_EQ(ui.calls_of("askyesno").size(), r.questions) << label;
        EXPECT_EQ(ui.calls_of("parserror").size(), r.parse_errors) << label;
        if (r.halts) {
            EXPECT_EQ(ui.calls_of("halt")[0].title, "run");
            // Only the start of the text is compared, so anything the handler appends is ignored.
            // A system error comes without the row of stars.
            const char* head = r.category == sys_err ? "failure text\n" : "***** failure text\n";
            EXPECT_EQ(ui.calls_of("halt")[0].text.rfind(head, 0), 0u) << label;
        }
    }
    // The last row leaves a batch child in PDEClose; both are reset so that the thread closes like
    // an ordinary idle job.
    t->batch_child = 0;
    t->state = PDEIdle;
    ui.stay = false;
    close_idle(t);
}

// A close that fails (here the front end's part of it) ends the job instead of
// being retried for ever.
struct FailingClose : RecordingServices {
    std::atomic<int> attempts{0};
    void closejob(JobPage* page, PDEThread* thread) override {
        // The call is recorded before the throw, so the base class does its usual work and only
        // the job sees the failure.
        RecordingServices::closejob(page, thread);
        ++attempts;
        throw RTException("page close failed", stop_exec);
    }
};

TEST_F(Job, AFailingCloseEndsTheJob) {
    // Takes over from the fixture's ui for this test. The helpers that join watch ui.closed, which
    // is why the loop below polls IsAlive itself, for 2500 rounds of 2 ms.
    FailingClose failing;
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    t->request = request_close;
    semaphore_post(&t->run_semaphore, "test");
    for (int i = 0; i < 2500 && t->IsAlive(); i++) {
        task_list.drain(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(t->IsAlive()) << "the job goes on closing";
    t->wait();
    delete t;
    // Two calls in all: the close is attempted a second time after the first failure, and then the
    // thread ends.
    EXPECT_EQ(failing.attempts, 2);
}

TEST_F(Job, AFullThreadTableRefusesTheJob) {
    std::vector<int> taken;
    // Claims slots until the table answers 0, its sign for full. The slots are kept in a list
    // because they must be released for the tests that follow.
    for (;;) {
        int slot = thread_table_allocate(nullptr, nullptr);
        if (slot == 0) break;
        taken.push_back(slot);
    }
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    EXPECT_TRUE(t->start_failed);
    // Deleted directly: a job that failed to start is neither posted nor waited for.
    delete t;
    for (int slot : taken)
        thread_table_release(slot);
    auto h = ui.calls_of("halt");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "Too Many Threads.  Close some jobs.");
}

TEST_F(Job, NamesResolveAgainstTheCurrentFolderAndOutputGoesToItsSubFolder) {
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    config.consolidate_output = 1;
    PDEThread* t = new PDEThread("run", false, &page);
    // The folder is changed back as soon as the constructor returns, so the absolute paths checked
    // below show that the name was resolved there and not later.
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(t->start_failed);
    const std::string folder = dir.string() + "/";
    EXPECT_STREQ(t->folder.c_str(), folder.c_str());
    EXPECT_STREQ(t->extension.c_str(), ".pde");
    EXPECT_STREQ(t->script_path.c_str(), (folder + "run.pde").c_str());
    EXPECT_STREQ(t->log_path.c_str(), (folder + "run_output/run_log.txt").c_str());
    EXPECT_STREQ(t->graphics_path.c_str(), (folder + "run_output/run.pg8").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "run_output"));
    EXPECT_TRUE(std::filesystem::exists(dir / "run_output" / "run_debug.txt"));

    write_file("mesh.xfr", "script folder");
    BString found;
    EXPECT_TRUE(t->find_file("mesh.xfr", found));
    EXPECT_STREQ(found.c_str(), (folder + "mesh.xfr").c_str());
    // With a file of the same name in both places the one in the output folder wins; the script
    // folder is only the second choice.
    write_file("run_output/mesh.xfr", "output folder");
    EXPECT_TRUE(t->find_file("mesh.xfr", found));
    EXPECT_STREQ(found.c_str(), (folder + "run_output/mesh.xfr").c_str());
    // On failure the result is false, yet found still receives the path in the script folder.
    EXPECT_FALSE(t->find_file("sub/none.tbl", found));
    EXPECT_STREQ(found.c_str(), (folder + "sub/none.tbl").c_str());
    close_idle(t);
}

TEST_F(Job, AnUnwritableFolderIsReportedWhenTheRunIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    PDEThread* t = new PDEThread(script.c_str(), false, &page);
    // Write permission goes only after construction, as the constructor already creates files in
    // the folder; the run is then the first to meet the read-only state.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
    run(t);
    // Given back before the check, so that the temporary folder can be removed even when the check
    // fails.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_NE(
        halts().find("Problem folder is not writable.\n Copy your script to a writable folder"),
        std::string::npos)
        << halts();
}

} // namespace
