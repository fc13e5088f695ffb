/*
 * Exercises worker threads that hold a numbered slot from construction to destruction, along with
 * the wait, the pool and the stop word that go with them. A probe thread records what it sees on
 * the worker, and the test compares this with what the object reports to its creator. Filling the
 * slot table makes the case of a thread without a slot repeatable. The stop word is set by the
 * test itself and then changed by a second thread during a pause.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/BThread.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "support/WxTestEnv.h"

namespace {

// run() writes these plain fields on the worker without a lock, so a test reads them before
// start() or after wait() has returned, not in between.
class Probe : public BThread {
public:
    Probe() : BThread(nullptr, nullptr) {}
    void run() override {
        seen_number = thread_number();
        seen_context = thread_context();
        traps = fp_traps_armed();
        ran = true;
    }
    int seen_number = -1;
    ThreadContext* seen_context = nullptr;
    bool ran = false;
    bool traps = false;
};

TEST(BThread, RunsOnItsOwnSlotAndFreesItOnDestruction) {
    auto a = std::make_unique<Probe>();
    auto b = std::make_unique<Probe>();
    ASSERT_GT(a->thread_num(), 0);
    ASSERT_GT(b->thread_num(), 0);
    EXPECT_NE(a->thread_num(), b->thread_num());
    ASSERT_NE(a->context(), nullptr);
    EXPECT_FALSE(a->ran); // constructed, not running

    ASSERT_EQ(a->start(), 0);
    a->wait();
    EXPECT_TRUE(a->ran);
    EXPECT_EQ(a->seen_number, a->thread_num());
    EXPECT_EQ(a->seen_context, a->context());
    EXPECT_TRUE(a->traps);         // the entry arms the floating-point traps
    EXPECT_EQ(thread_number(), 0); // the test thread stays the main thread

    short freed = a->thread_num();
    a.reset();
    Probe c;
    EXPECT_EQ(c.thread_num(), freed); // the lowest free slot is reused
}

TEST(BThread, WaitRefusesTheUserInterfaceThreadNumber) {
    // Hold slots until the table is full; a thread without a slot has number 0.
    std::vector<std::unique_ptr<Probe>> held;
    // The bound ends the loop if the table never fills. Otherwise the last element is the one
    // thread with number 0.
    while (held.size() < 300) {
        held.push_back(std::make_unique<Probe>());
        if (held.back()->thread_num() == 0) break;
    }
    ASSERT_EQ(held.back()->thread_num(), 0);
    EXPECT_EQ(held.back()->context(), nullptr);
    try {
        held.back()->wait();
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_STREQ(e.message, "Bthread Wait for GUI Thread!");
    }

    // A pool whose workers cannot all get a slot fails cleanly and starts none.
    held.pop_back();
    // The first pop dropped the thread without a slot, this one gives back a real slot. Worker 1
    // of the pool takes it and the next finds none, hence "worker 2 of 3" below.
    held.pop_back(); // one free slot
    try {
        ServiceThreadVector pool(3, nullptr, nullptr);
        ADD_FAILURE() << "pool created without slots";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_NE(strstr(e.message, "worker 2 of 3"), nullptr) << e.message;
    }
    held.clear();
    ServiceThreadVector pool(3, nullptr, nullptr);
    EXPECT_EQ(pool.count(), 3);
}

class Writer : public BThread {
public:
    Writer(std::atomic<int>* word, int value)
        : BThread(nullptr, nullptr), word(word), value(value) {}
    void run() override {
        // The delay lets the test enter test_stop while the word is still 1, so the call has to
        // sit through the pause.
        sleep_ms(250);
        word->store(value);
    }
    std::atomic<int>* word;
    int value;
};

TEST(TestStop, ReturnsTheWordAfterAPause) {
    EXPECT_EQ(test_stop(nullptr), 0);
    std::atomic<int> word{0};
    EXPECT_EQ(test_stop(&word), 0);
    word = 3;
    EXPECT_EQ(test_stop(&word), 3);
    word = 2;
    try {
        test_stop(&word);
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_STREQ(e.message, "TEST_STOP INTERRUPT");
    }
    EXPECT_EQ(word.load(), 0);

    // A pause ends with whatever value replaces the 1: 4 is handed back as it is, and 0 means
    // carry on.
    for (int after : {4, 0}) {
        word = 1;
        Writer w(&word, after);
        ASSERT_EQ(w.start(), 0);
        EXPECT_EQ(test_stop(&word), after);
        w.wait();
    }
}

} // namespace
