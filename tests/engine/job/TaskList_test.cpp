/*
 * Runs a task queue on the test thread, fed from that thread or from a second registered one, and
 * checks growth, run order, error reports and the release of waiting pushers. Tasks go in through
 * push or push_wait and come out in drain, which passes them to the recording handler; the handler
 * notes their first number in the shared vector ran. In the two-thread tests the wake semaphore
 * tells the draining side that something has arrived, and the pusher is joined before the results
 * are read.
 */
#include "job/TaskList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "support/LogCapture.h"
#include "support/RecordingServices.h"
#include "support/RegisteredThread.h"
#include "support/WxTestEnv.h"

namespace {

std::vector<int> ran;

void recording_handler(Task& t) {
    // STOPMENU serves here as the code that fails; the throw comes before push_back, so a failing
    // task leaves no number in ran.
    if (t.code == STOPMENU) throw RTException("task failed", stop_exec);
    ran.push_back(t.first);
}

struct Queue : ::testing::Test {
    TaskList list;
    void SetUp() override {
        ran.clear();
        list.handler = recording_handler;
    }
};

TEST_F(Queue, GrowsByFiveQuartersPlusAHundredAndKeepsTheOrder) {
    for (int i = 1; i <= 101; i++)
        list.push(EDITMODE, nullptr, i, nullptr, 0, nullptr, nullptr, 0);
    // A full capacity of 100 grows to 100 * 5/4 + 100 = 225, so the 101st push is the one that
    // enlarges the queue.
    EXPECT_EQ(list.capacity, 225);
    EXPECT_EQ(list.count, 101);
    EXPECT_EQ(list.high_water, 101);
    list.drain(0);
    ASSERT_EQ(ran.size(), 101u);
    for (int i = 1; i <= 101; i++)
        EXPECT_EQ(ran[i - 1], i);
    EXPECT_EQ(list.count, 0);
}

// A thousand pushes from another thread, drained here while they arrive,
// run in push order; every pusher waits on its own semaphore.
TEST_F(Queue, TasksFromAnotherThreadRunInPushOrder) {
    wxSemaphore wake(0);
    list.task_semaphore = &wake;
    constexpr int n = 1000;
    std::thread pusher([&] {
        run_on_registered_thread([&] {
            for (int i = 1; i <= n; i++)
                list.push_wait(EDITMODE, nullptr, i, nullptr, 0, nullptr, "test", -1);
            list.synchronize("test", -1);
        });
    });
    int seen = 0;
    // Wake-ups are counted, not tasks: one for each of the 1000 push_wait calls and one for
    // synchronize, which adds no entry to ran. A single drain may take several tasks or find none.
    while (seen < n + 1) {
        semaphore_wait(&wake, "test");
        ++seen;
        list.drain(0);
    }
    pusher.join();
    ASSERT_EQ((int)ran.size(), n);
    for (int i = 1; i <= n; i++)
        ASSERT_EQ(ran[i - 1], i);
}

TEST_F(Queue, AFailingTaskIsReportedAndStillReleasesItsPusher) {
    LogCapture log;
    RecordingServices ui;
    wxSemaphore wake(0);
    list.task_semaphore = &wake;
    std::atomic<bool> released{false};
    std::thread pusher([&] {
        run_on_registered_thread([&] {
            // push_wait blocks until the drain below has dealt with the task, so released can
            // become true only if the throwing handler did not keep the pusher waiting.
            list.push_wait(STOPMENU, nullptr, 7, nullptr, 0, nullptr, "test", -1);
            released = true;
        });
    });
    semaphore_wait(&wake, "test");
    list.drain(0);
    pusher.join();
    EXPECT_TRUE(released);
    auto halts = ui.calls_of("halt");
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(halts[0].title, "Error");
    EXPECT_NE(halts[0].text.find("TaskList Catches RTException (1,"), std::string::npos);
    EXPECT_NE(halts[0].text.find("errmsg: task failed"), std::string::npos);
}

TEST_F(Queue, APushOnTheTaskThreadRunsFromTheQueueAndLeavesItsSemaphore) {
    wxSemaphore done(0);
    list.push(EDITMODE, nullptr, 5, nullptr, 0, nullptr, &done, 0);
    list.drain(0);
    EXPECT_EQ(ran, std::vector<int>{5});
    EXPECT_EQ(done.TryWait(), wxSEMA_BUSY);
}

TEST_F(Queue, CodesWithoutAnOperationAnswerIllegalTask) {
    LogCapture log;
    RecordingServices ui;
    list.handler = nullptr;
    list.push(CREATEPANEL, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
    list.push(SYNCHRONIZE, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
    list.drain(0);
    auto notes = ui.calls_of("askok");
    // Two tasks were drained but a single note is expected, so one of the two codes has to pass
    // without a message.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Illegal Task");
    EXPECT_STREQ(task_names[EXPORTDRAWING], "EXPORTDRAWING");
    EXPECT_STREQ(task_names[DESTRUCTPDE], "DESTRUCTPDE");
}

} // namespace
