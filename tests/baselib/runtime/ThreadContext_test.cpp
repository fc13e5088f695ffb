/*
 * Exercises the table that ties a running thread to a numbered slot, and the context with its
 * trace stack that belongs to the slot. The usual path is that a creator allocates a slot, the new
 * thread writes its own id into it, lookups then find the slot by that id, and the slot is
 * released after the join. The table is shared by the whole process, so the tests give back the
 * slots they take; the literal slot numbers expected below depend on that. Slot 0 belongs to the
 * main thread, which lets 0 also mean that an allocation failed.
 */
#include "runtime/ThreadContext.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "runtime/TraceStack.h"

namespace {

// Runs f on a new std::thread registered in the given slot.
template <class F> void run_in_slot(int slot, F f) {
    // The callable is captured by reference, which holds only because the join below comes before
    // run_in_slot returns. The slot number is copied.
    std::thread t([slot, &f] {
        // The id has to be set from inside the new thread and before f runs, since lookups made in
        // f search the table for the id of the calling thread.
        thread_table_set_id(slot);
        f();
    });
    t.join();
}

// Holds the mismatch check at a level for one scope. The destructor sets 0 and not the earlier
// level, so scopes of this class are not meant to be nested.
class CheckLevel {
public:
    explicit CheckLevel(int level) { set_thread_check(level); }
    ~CheckLevel() { set_thread_check(0); }
};

} // namespace

TEST(ThreadContext, MainThreadOwnsSlotZero) {
    EXPECT_GE(thread_table_count(), 1);
    EXPECT_EQ(thread_number(), 0);
    EXPECT_EQ(thread_number(7), 0) << "an invalid hint falls back to the search";
    ThreadContext* c = thread_context();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, thread_table_context(0));
    EXPECT_EQ(c, own_thread_context());
    EXPECT_EQ(c->thread_number, 0);
    EXPECT_NE(c->text, nullptr);
    EXPECT_NE(c->trace, nullptr);
    EXPECT_TRUE(is_thread(0));
    // Numbers outside the table, such as -1 and 100000, must simply answer false and not be used
    // as an index.
    EXPECT_FALSE(is_thread(1));
    EXPECT_FALSE(is_thread(-1));
    EXPECT_FALSE(is_thread(100000));
    EXPECT_NO_THROW(assert_thread("Main::ok"));
}

TEST(ThreadContext, SlotsAreReusedLowestFirst) {
    // The count is a high mark that a release does not lower, so tests run earlier in the process
    // may have raised it. Alone, count0 is 1 and three new slots make 4; after the test that fills
    // the table it is already 255, hence the max below.
    const int count0 = thread_table_count();
    ThreadContext* ctx[3];
    int s1 = thread_table_allocate(nullptr, nullptr, &ctx[0]);
    int s2 = thread_table_allocate(nullptr, nullptr, &ctx[1]);
    int s3 = thread_table_allocate(nullptr, nullptr, &ctx[2]);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(s3, 3);
    EXPECT_EQ(thread_table_count(), std::max(count0, 4));
    // Between allocation and thread_table_set_id the slot carries this marker, so it counts as
    // taken although no thread can be matched to it yet. An id of 0 marks a free slot, as seen
    // after the release.
    EXPECT_EQ(thread_table.ids[2].load(), thread_id_unstarted);
    EXPECT_EQ(ctx[1], thread_table_context(2));
    EXPECT_EQ(ctx[1]->thread_number, 2);
    EXPECT_EQ(ctx[1]->trace->thread, 2);
    EXPECT_EQ(ctx[1]->storage_bytes, 0);
    EXPECT_EQ(ctx[1]->evaluators, nullptr);
    EXPECT_EQ(ctx[1]->pending_error.category, 0);

    thread_table_release(s2);
    EXPECT_EQ(thread_table.ids[2].load(), 0u);
    EXPECT_EQ(thread_table_context(2), nullptr);
    // Slots 1 and 3 are still held, so the lowest free number is the gap at 2. The context
    // argument may be omitted.
    int again = thread_table_allocate(nullptr, nullptr);
    EXPECT_EQ(again, 2);
    EXPECT_EQ(thread_table_count(), std::max(count0, 4));
    for (int s : {s1, again, s3})
        thread_table_release(s);
}

TEST(ThreadContext, TableHoldsAtMost255Slots) {
    std::vector<int> slots;
    for (;;) {
        ThreadContext* c = nullptr;
        int s = thread_table_allocate(nullptr, nullptr, &c);
        if (s == 0) {
            EXPECT_EQ(c, nullptr);
            break;
        }
        ASSERT_NE(c, nullptr);
        slots.push_back(s);
        // Ends the test if allocation never reports a full table; without it the loop would not
        // stop.
        ASSERT_LE(slots.size(), 300u);
    }
    // Of the 255 entries the main thread holds slot 0, which leaves 1 to 254 for allocation. A
    // 255th request returns 0 and a null context.
    EXPECT_EQ(slots.size(), 254u);
    EXPECT_EQ(slots.back(), 254);
    EXPECT_EQ(thread_table_count(), 255);
    EXPECT_EQ(thread_table_context(255), nullptr);
    // With one hole in a full table, 100 is the only number the next allocation can return. The
    // list still names 100 once, so the loop below releases it once.
    thread_table_release(100);
    EXPECT_EQ(thread_table_allocate(nullptr, nullptr), 100);
    for (int s : slots)
        thread_table_release(s);
}

TEST(ThreadContext, NewThreadCopiesCreatorStackAndFindsItself) {
    const char* outer = "ThreadTest::creator";
    TRACE_FN(outer);
    FILE* log = tmpfile();
    ThreadContext* c = nullptr;
    // The creator's stack is copied at this moment, so TRACE_FN(outer) has to come first for the
    // new context to start with that name.
    int slot = thread_table_allocate(log, stdout, &c);
    ASSERT_GT(slot, 0);
    EXPECT_EQ(c->log, log);
    EXPECT_EQ(c->second_file, stdout);
    EXPECT_EQ(c->trace->newest(), outer);
    EXPECT_NE(c->trace, thread_context()->trace);

    const char* inner = "ThreadTest::worker";
    run_in_slot(slot, [&] {
        EXPECT_EQ(thread_number(), slot);
        EXPECT_EQ(thread_number(slot), slot);
        // A hint is compared with the calling thread's own id before it is used. The hint 0 names
        // a valid slot, but of another thread, so the search finds the right one.
        EXPECT_EQ(thread_number(0), slot);
        EXPECT_TRUE(is_thread(slot));
        EXPECT_FALSE(is_thread(0));
        EXPECT_EQ(thread_context(), c);
        EXPECT_EQ(own_thread_context(slot), c);
        TRACE_FN_HINT(inner, slot);
        // Newest first: the worker's own entry stands above the one copied from the creator. The
        // exact text also needs the main thread's stack to have held nothing but outer at the time
        // of the copy.
        std::string t = c->trace->traceback10();
        EXPECT_EQ(t, "-----Called from ThreadTest::worker\n-----Called from ThreadTest::creator\n");
    });
    EXPECT_EQ(c->trace->newest(), outer);
    // The context refers to the log file until the slot is released, so the file is closed after
    // that.
    thread_table_release(slot);
    fclose(log);
}

TEST(ThreadContext, UnregisteredThreadUsesMainContextWithoutItsStack) {
    TraceStack* main_stack = thread_context()->trace;
    // A thread without a slot is given the main context, but own_thread_context returns null for
    // it. TRACE_FN must then leave the main stack alone, or two threads would push and pop on it
    // without a lock; the unchanged depth shows this.
    const int depth0 = main_stack->depth();
    std::thread t([&] {
        EXPECT_EQ(thread_number(), 0);
        EXPECT_EQ(thread_context(), thread_table_context(0));
        EXPECT_EQ(own_thread_context(), nullptr);
        TRACE_FN("Foreign::fn");
        EXPECT_EQ(main_stack->depth(), depth0);
        EXPECT_THROW(assert_thread("Foreign::fn"), RTException);
    });
    t.join();
}

TEST(ThreadContext, ThreadMismatchIsLoggedWithTheSwitch) {
    LogCapture log;
    int a = thread_table_allocate(nullptr, nullptr);
    int b = thread_table_allocate(nullptr, nullptr);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    std::uint64_t b_id = 0;
    auto on_b = [&](int level, int hint) {
        CheckLevel check(level);
        // b_id is written on the worker and read on the main thread only after the join in
        // run_in_slot, so it needs no lock.
        run_in_slot(b, [&] {
            b_id = os_thread_id();
            EXPECT_EQ(thread_context_checked(hint, "DVector::resize"), thread_table_context(b));
        });
    };
    on_b(0, a);  // switch off: silent
    on_b(1, -1); // unhinted: only with the strict switch
    EXPECT_EQ(log.text(), "");
    on_b(1, a);
    // The log shows the thread id cut to 32 bits and read as a signed number, so the expected text
    // makes the same two casts.
    std::string expect = "Thread Mismatch was " + std::to_string(a) + " is " + std::to_string(b) +
                         "(" + std::to_string(static_cast<int>(static_cast<std::uint32_t>(b_id))) +
                         ") in DVector::resize\n";
    std::string l = log.text();
    // rfind with position 0 can match only at the start, which makes this a test for the line's
    // prefix.
    EXPECT_EQ(l.rfind("[T " + std::to_string(b) + "] ", 0), 0u) << l;
    EXPECT_NE(l.find(expect), std::string::npos) << l;
    size_t lines = std::count(l.begin(), l.end(), '\n');
    EXPECT_EQ(lines, 2u) << "the line and a call chain";

    // Level 2 reports a missing hint too, where level 1 stayed silent for the same -1 above.
    on_b(2, -1);
    EXPECT_NE(log.text().find("Thread Mismatch was -1 is " + std::to_string(b) + "("),
              std::string::npos);
    on_b(2, b); // a valid hint is never reported
    l = log.text();
    // Two reports so far, (1, a) and (2, -1), at two lines each make 4. The call with the valid
    // hint b added nothing.
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 4);

    // A traced function given a wrong hint registers on its own thread's stack.
    ThreadContext* ca = thread_table_context(a);
    ThreadContext* cb = thread_table_context(b);
    const int depth_a = ca->trace->depth(), depth_b = cb->trace->depth();
    const char* name = "Container::resize";
    {
        CheckLevel check(1);
        run_in_slot(b, [&] {
            TRACE_FN_HINT(name, a);
            EXPECT_EQ(cb->trace->newest(), name);
            EXPECT_EQ(cb->trace->depth(), depth_b + 1);
            EXPECT_EQ(ca->trace->depth(), depth_a);
        });
    }
    EXPECT_NE(log.text().find("Thread Mismatch was " + std::to_string(a) + " is " +
                              std::to_string(b) + "("),
              std::string::npos);
    EXPECT_NE(log.text().find(") in Container::resize\n"), std::string::npos);
    thread_table_release(a);
    thread_table_release(b);
}

TEST(ThreadContext, AssertThreadFromAnotherThread) {
    LogCapture log;
    int slot = thread_table_allocate(nullptr, nullptr);
    ASSERT_GT(slot, 0);
    std::string message;
    run_in_slot(slot, [&] {
        // The exception must be caught on the worker itself, since one that leaves a thread
        // function ends the process. The text is copied out so that the main thread can compare it
        // after the join.
        try {
            assert_thread("PDEPanel::GUIredraw");
        } catch (RTException& e) {
            message = e.message;
            EXPECT_EQ(e.category, stop_exec);
        }
    });
    EXPECT_EQ(message, "Call PDEPanel::GUIredraw from wrong thread!");
    EXPECT_NE(log.text().find("UNCLE: Call PDEPanel::GUIredraw from wrong thread!\n"),
              std::string::npos);
    thread_table_release(slot);
}

namespace {
std::atomic<int> released{0};
void count_release(EvaluatorSet* e) {
    // The pointer is a made-up number that is compared and never followed, so no real evaluator
    // set is needed.
    EXPECT_EQ(e, reinterpret_cast<EvaluatorSet*>(0x1234));
    ++released;
}
} // namespace

TEST(ThreadContext, ReleaseFreesTheEvaluatorSetThroughTheHook) {
    set_evaluator_set_deleter(count_release);
    ThreadContext* c = nullptr;
    int slot = thread_table_allocate(nullptr, nullptr, &c);
    ASSERT_GT(slot, 0);
    c->evaluators = reinterpret_cast<EvaluatorSet*>(0x1234);
    thread_table_release(slot);
    EXPECT_EQ(released.load(), 1);
    // The slot is used again, but its new context starts with no evaluators. The second release
    // therefore must not call the hook, and the counter stays at 1.
    slot = thread_table_allocate(nullptr, nullptr, &c);
    thread_table_release(slot);
    EXPECT_EQ(released.load(), 1) << "no set attached, nothing released";
    // The hook is global and would otherwise stay installed for the tests that follow.
    set_evaluator_set_deleter(nullptr);
}

TEST(ThreadContext, ConcurrentAllocationGivesDistinctSlots) {
    const int n = 16;
    std::vector<int> slots(n);
    std::vector<std::thread> creators;
    std::atomic<int> go{0};
    for (int i = 0; i < n; ++i)
        creators.emplace_back([&, i] {
            // The threads spin until go is set, so that their allocations overlap as much as
            // possible instead of following the order of creation.
            while (!go.load()) {
            }
            // Here a thread allocates its own slot and then claims it. Writing to slots needs no
            // lock because a thread touches only the element of its own i.
            slots[i] = thread_table_allocate(nullptr, nullptr);
            thread_table_set_id(slots[i]);
            EXPECT_EQ(thread_number(), slots[i]);
            TRACE_FN_HINT("Concurrent::fn", slots[i]);
            EXPECT_EQ(thread_number(-1), slots[i]);
        });
    go = 1;
    for (auto& t : creators)
        t.join();
    std::sort(slots.begin(), slots.end());
    // After sorting, equal slots would be neighbours, so unique returns the end only if there were
    // no duplicates. A failed allocation would show as 0 at the front.
    EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());
    EXPECT_GT(slots.front(), 0);
    for (int s : slots)
        thread_table_release(s);
}

TEST(ThreadContext, EndedThreadOfALiveSlotIsNotTakenForANewOne) {
    // The first thread ends while its slot is still held (its thread object not yet
    // destroyed); the system may hand the next thread the same pthread handle.
    int first = thread_table_allocate(nullptr, nullptr);
    int second = thread_table_allocate(nullptr, nullptr);
    ASSERT_GT(first, 0);
    // The ended thread must have the lower slot: a search from the bottom would meet its stale id
    // first if ids could repeat.
    ASSERT_GT(second, first);
    std::uint64_t first_id = 0;
    run_in_slot(first, [&] { first_id = os_thread_id(); });
    // Several rounds give the system the chance to reuse a handle. The ids from os_thread_id must
    // differ all the same, or the thread would be taken for the one in the first slot.
    for (int round = 0; round < 20; ++round)
        run_in_slot(second, [&] {
            EXPECT_NE(os_thread_id(), first_id);
            EXPECT_EQ(thread_number(), second);
            EXPECT_EQ(thread_context(), thread_table_context(second));
        });
    thread_table_release(first);
    thread_table_release(second);
}
