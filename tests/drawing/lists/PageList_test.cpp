/*
 * Checks the five draw lists that a PageList holds under the indices 1 to 5: swapping, merging and
 * erasing them together, and giving them page regions for export. The last test covers deletion on
 * another thread, where the lists are handed through a hook to the task thread and the deleting
 * thread waits until they are erased.
 */
#include "lists/PageList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lists/TaskThread.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "support/DrawRecords.h"
#include "support/RegisteredThread.h"
#include "support/WxTestEnv.h"

namespace {

TEST(PageList, SwapsMergesAndErasesEachList) {
    PageList p;
    for (int i = 1; i <= 5; ++i)
        p.list(i)->pen_color(i);
    p.merge_lists();
    for (int i = 1; i <= 5; ++i)
        p.list(i)->pen_color(10 + i);
    // The first merge met empty shown lists; this one adds to them, so two records show. The swap
    // further down replaces both with the single one built since.
    p.merge_lists();
    EXPECT_EQ(shown_records(*p.list(5)).size(), 2u);
    p.list(2)->pen_color(1);
    p.swap_lists();
    EXPECT_EQ(shown_records(*p.list(2)).size(), 1u);
    EXPECT_TRUE(DrawList::is_empty(p.list(3))); // swapped with nothing built
    p.erase_lists();
    EXPECT_EQ(p.list(1), nullptr);
    p.swap_lists(); // the lists that do not exist are skipped
    p.set_export_layout();
    EXPECT_EQ(p.list(0), nullptr);
    EXPECT_EQ(p.list(6), nullptr);
}

TEST(PageList, ExportLayoutAndBack) {
    PageList p;
    p.set_export_layout();
    EXPECT_EQ(p.list(1)->region_x0, 0.02f);
    EXPECT_EQ(p.list(1)->region_y1, 0.94f);
    EXPECT_EQ(p.list(2)->region_x0, 0.66f);
    EXPECT_EQ(p.list(3)->region_y0, 0.94f);
    EXPECT_EQ(p.list(4)->region_y1, 0.09f);
    EXPECT_EQ(p.list(5)->region_x0, 0.0f); // the spare keeps the page
    p.reset_layout();
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(p.list(i)->region_x0, 0.0f);
        EXPECT_EQ(p.list(i)->region_y1, 1.0f);
    }
}

// A stand-in task thread: the main thread runs what the hook hands it.
struct HandOver {
    wxSemaphore pushed{0}, done{0};
    std::atomic<int> code{0};
    void* pointer = nullptr;

    // Static, because the hook is a plain function pointer and is given no pointer to this object.
    static inline HandOver* active = nullptr;
    static void hook(int c, void* first, int, void*, int, const char*) {
        active->code = c;
        active->pointer = first;
        semaphore_post(&active->pushed, "test");
        // Holds the deleting thread here; if it went on, the PageList could be gone while the main
        // thread still erases its lists.
        semaphore_wait(&active->done, "test");
    }
};

TEST(PageList, FreedOffTheTaskThreadItsListsGoToTheTaskThread) {
    HandOver h;
    HandOver::active = &h;
    set_task_thread_hook(HandOver::hook);
    std::atomic<bool> returned{false};
    int64_t net = 0;
    std::thread job([&] {
        net = run_on_registered_thread([&] {
            PageList* p = new PageList();
            for (int i = 0; i < 32769; ++i)
                p->list(1)->put_word(1);
            p->list(5)->put_word(1);
            // 32769 words in list 1 take two pages and the word in list 5 a third.
            EXPECT_EQ(own_thread_context()->storage_bytes, 3 * 131096);
            delete p;
            returned = true;
        });
    });
    semaphore_wait(&h.pushed, "test");
    EXPECT_EQ(h.code, eraselists_task);
    EXPECT_FALSE(returned);
    static_cast<PageList*>(h.pointer)->erase_lists();
    semaphore_post(&h.done, "test");
    job.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(net, 0); // every page freed was credited back to the job thread
    // On the task thread itself the lists go at once.
    h.code = 0;
    // A hook call here would block for good, as it would wait for a post that has to come from
    // this same thread.
    delete new PageList();
    EXPECT_EQ(h.code, 0);
    // Unset before active is cleared, because the hook follows that pointer.
    set_task_thread_hook(nullptr);
    HandOver::active = nullptr;
}

} // namespace
