/*
 * Runs drawing operations from a job thread against the program's global task queue and checks the
 * order of the tasks, the storage count and the words written to the file. The fixture points the
 * queue at its own semaphore and handler, and the test thread drains it while the job thread
 * draws, writes and deletes. A second test makes the same calls on the test thread itself, where
 * nothing may reach the queue.
 */
#include "job/DrawingTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "canvas/Drawing.h"
#include "job/TaskList.h"
#include "lists/TaskThread.h"
#include "runtime/ThreadContext.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/RegisteredThread.h"
#include "support/TempDirTest.h"
#include "support/WxTestEnv.h"
#include "text/BFile.h"

namespace {

// The program's task queue with the drawing hook installed; this thread is
// the task thread and records what it runs.
struct Tasks : TempDirTest {
    wxSemaphore wake{0};
    static inline std::vector<int>* ran = nullptr;
    static inline std::atomic<bool>* job_returned = nullptr;
    static inline bool returned_before = false;
    std::vector<int> codes;
    std::atomic<bool> returned{false};

    // Static, so it reaches the running fixture through the pointers that SetUp fills. The job's
    // flag is sampled as the erase begins: it is still false if the deleting thread is blocked.
    static void handler(Task& t) {
        ran->push_back(t.code);
        if (t.code == ERASELISTS) returned_before = *job_returned;
        ASSERT_TRUE(run_drawing_task(t));
    }
    void SetUp() override {
        TempDirTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        ran = &codes;
        job_returned = &returned;
        returned_before = false;
        task_list.task_semaphore = &wake;
        task_list.handler = handler;
        install_drawing_task_hook();
    }
    void TearDown() override {
        // The queue outlives the fixture, so its pointers to the hook, handler and semaphore are
        // cleared before those members go.
        set_task_thread_hook(nullptr);
        task_list.handler = nullptr;
        task_list.task_semaphore = nullptr;
        TempDirTest::TearDown();
    }
    // Runs tasks until the job thread is done.
    void serve(std::thread& job) {
        // The 50 ms timeout lets the loop see the flag even when no further task signals the
        // semaphore.
        while (!returned) {
            if (wake.WaitTimeout(50) == wxSEMA_NO_ERROR) task_list.drain(0);
        }
        job.join();
        task_list.drain(0);
    }
};

TEST_F(Tasks, AJobThreadsDrawingIsWrittenSwappedAndFreedByTheTaskThread) {
    const std::string path = (dir / "plots").string();
    int64_t net = -1;
    std::thread job([&] {
        net = run_on_registered_thread([&] {
            PlotStyle style;
            Drawing* d = new Drawing(nullptr, &style);
            // One word more than 32768, so list 1 spills into a second page.
            for (int i = 0; i < 32769; ++i)
                d->page_list->list(1)->put_word(DLunclip);
            d->select_list(4);
            d->pen_color(9);
            task_list.push_wait(SWAPLISTS, d->page_list, 0, nullptr, 0, nullptr, "test", -1);
            BFile f;
            ASSERT_TRUE(f.create(4096, path.c_str()));
            d->writeplot(&f, 3);
            f.close();
            // Two pages for list 1 and one for list 4, each 32768 * 4 + 24 = 131096 bytes.
            EXPECT_EQ(own_thread_context()->storage_bytes, 3 * 131096);
            delete d;
        });
        returned = true;
    });
    serve(job);
    EXPECT_EQ(codes, (std::vector<int>{SWAPLISTS, WRITEPLOT, ERASELISTS}));
    EXPECT_FALSE(returned_before); // the job waited for the erasure
    EXPECT_EQ(net, 0);             // every page credited back to the job thread
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each list takes two leading words, its content and a closing 0: 32772 words for list 1,
    // three each for the empty lists 2 and 3, five for list 4.
    ASSERT_EQ(b.size(), 4 * (3 + 32769 + 3 + 3 + 5 + 0u));
    std::vector<uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), b.size());
    EXPECT_EQ(w[1], 12u);
    EXPECT_EQ(w[2 + 32769], 0u);
    EXPECT_EQ(w[32769 + 4], 13u);
    EXPECT_EQ(std::vector<uint32_t>(w.end() - 5, w.end()),
              (std::vector<uint32_t>{0x0001002A, 15, 0x00010003, 9, 0}));
}

TEST_F(Tasks, OnTheTaskThreadTheOperationsRunAtOnce) {
    PlotStyle style;
    Drawing* d = new Drawing(nullptr, &style);
    d->pen_color(3);
    const std::string path = (dir / "direct").string();
    BFile f;
    ASSERT_TRUE(f.create(4096, path.c_str()));
    d->writeplot(&f, 0);
    f.close();
    delete d;
    // The handler records each task it gets, so an empty vector means the calls bypassed the
    // queue.
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(task_list.count, 0);
    Task other;
    other.code = CLOSEJOB;
    EXPECT_FALSE(run_drawing_task(other));
}

} // namespace
