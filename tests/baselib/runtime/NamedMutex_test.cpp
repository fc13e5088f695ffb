/*
 * Checks a mutex that records who holds it, its scoped locker and the semaphore helpers. Second
 * threads create real contention, and the tests wait for a counter or a step to change instead of
 * relying on timing. Errors are provoked on purpose and compared by message and category.
 */
#include "runtime/NamedMutex.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

namespace {

// Polls about once a millisecond, up to 5000 times, so a condition that never comes true fails the
// test after some seconds and does not hang it.
template <class P> bool wait_for(P pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(NamedMutex, HolderFieldsWhileASecondThreadWaits) {
    NamedMutex m;
    EXPECT_EQ(m.holder_name.load(), nullptr);
    EXPECT_EQ(m.holder_thread.load(), -1);
    const char* first = "First::locker";
    const char* second = "Second::locker";
    ASSERT_TRUE(m.lock(first, 0));
    std::atomic<bool> got{false};
    std::thread t([&] {
        m.lock(second, 5);
        got = true;
        EXPECT_EQ(m.holder_name.load(), second);
        EXPECT_EQ(m.holder_thread.load(), 5);
        m.unlock(second);
    });
    // The count includes the holder and those waiting, so 2 shows that the second thread has
    // reached lock(). The holder fields must still name the first thread then.
    ASSERT_TRUE(wait_for([&] { return m.users.load() == 2; }));
    EXPECT_FALSE(got.load());
    EXPECT_EQ(m.holder_name.load(), first);
    EXPECT_EQ(m.holder_thread.load(), 0);
    m.unlock(first);
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(m.users.load(), 0);
    EXPECT_EQ(m.holder_name.load(), nullptr);
    EXPECT_EQ(m.holder_thread.load(), -1);
}

TEST(NamedMutex, TryLock) {
    NamedMutex m;
    int slot = thread_table_allocate(nullptr, nullptr);
    ASSERT_GT(slot, 0);
    std::atomic<int> step{0};
    std::thread t([&] {
        // Gives the plain std::thread the table number that it then passes to try_lock as the
        // holder.
        thread_table_set_id(slot);
        EXPECT_TRUE(m.try_lock("Worker::try", slot));
        EXPECT_EQ(m.holder_thread.load(), slot);
        step = 1;
        // Keeps the mutex held until the main thread has made its failing attempt. The step goes
        // from 1, locked, to 2, may unlock.
        while (step.load() != 2)
            std::this_thread::yield();
        m.unlock();
    });
    ASSERT_TRUE(wait_for([&] { return step.load() == 1; }));
    EXPECT_EQ(m.users.load(), 1);
    EXPECT_FALSE(m.try_lock("Main::try", 0));
    // A refused try_lock leaves no trace: the count stays at 1 and the holder is unchanged.
    EXPECT_EQ(m.users.load(), 1);
    EXPECT_STREQ(m.holder_name.load(), "Worker::try");
    EXPECT_EQ(m.holder_thread.load(), slot);
    step = 2;
    t.join();
    EXPECT_EQ(m.users.load(), 0);
    EXPECT_TRUE(m.try_lock("Main::try", 0));
    EXPECT_EQ(m.holder_thread.load(), 0);
    m.unlock();
    thread_table_release(slot);
}

TEST(NamedMutex, LockErrorRaisesAndKeepsUsers) {
    LogCapture log;
    NamedMutex m;
    m.lock("Once", 0);
    try {
        m.lock("Twice", 0);
        FAIL() << "relocking a held mutex on its thread must fail";
    } catch (RTException& e) {
        char expect[128];
        snprintf(expect, sizeof expect, "Lock %p (Twice) returns error %d",
                 static_cast<void*>(&m.mutex), static_cast<int>(wxMUTEX_DEAD_LOCK));
        EXPECT_STREQ(e.message, expect);
        EXPECT_EQ(e.category, stop_exec);
    }
    // The failed lock was already counted and the count is not taken back when it throws, so it
    // stays at 2. The holder is still "Once", and a single unlock releases the mutex.
    EXPECT_EQ(m.users.load(), 2);
    EXPECT_STREQ(m.holder_name.load(), "Once");
    m.unlock();
}

TEST(NamedMutex, LockerScope) {
    NamedMutex m;
    {
        MutexLocker lock(m, "Scope::fn", 3);
        EXPECT_EQ(lock.mutex, &m);
        EXPECT_STREQ(m.holder_name.load(), "Scope::fn");
        EXPECT_EQ(m.holder_thread.load(), 3);
        EXPECT_EQ(m.users.load(), 1);
        // Tried from another thread, because the point is that the scope keeps others out.
        std::thread t([&] { EXPECT_FALSE(m.try_lock("x")); });
        t.join();
    }
    EXPECT_EQ(m.users.load(), 0);
    EXPECT_EQ(m.holder_name.load(), nullptr);
    {
        MutexLocker lock(m, "Scope::unknown");
        EXPECT_EQ(m.holder_thread.load(), 0) << "a negative number is the caller's";
    }
}

TEST(NamedMutex, SemaphoresHandOverWork) {
    wxSemaphore* s = semaphore_init();
    wxSemaphore* done = semaphore_init();
    std::atomic<int> value{0};
    std::thread t([&] {
        for (int i = 0; i < 3; ++i) {
            // The two semaphores make a strict exchange: one post allows one increment, and the
            // second semaphore reports it done. The owner therefore reads exactly i in round i.
            semaphore_wait(s, "Worker::run");
            ++value;
            semaphore_post(done, "Worker::run");
        }
    });
    for (int i = 1; i <= 3; ++i) {
        semaphore_post(s, "Owner::service");
        semaphore_wait(done, "Owner::service");
        EXPECT_EQ(value.load(), i);
    }
    t.join();
    semaphore_destroy(s);
    semaphore_destroy(done);
}

TEST(NamedMutex, SemaphoreErrors) {
    LogCapture log;
    // With a maximum of 1 the first post fills the semaphore and the second one overflows.
    wxSemaphore bounded(0, 1);
    semaphore_post(&bounded, "Bounded::first");
    try {
        semaphore_post(&bounded, "Bounded::second");
        FAIL();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Semaphore Overflow");
        EXPECT_EQ(e.category, stop_exec);
    }
    char line[128];
    snprintf(line, sizeof line, "Semaphore %p ERROR Bad Signal by Bounded::second\n",
             static_cast<void*>(&bounded));
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();

    try {
        semaphore_post(nullptr, "Null::post");
        FAIL();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Semaphore Overflow");
    }
    try {
        semaphore_wait(nullptr, "Null::wait");
        FAIL();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Semaphore Error");
    }
    std::string l = log.text();
    EXPECT_NE(l.find(" ERROR Bad Signal by Null::post\n"), std::string::npos);
    EXPECT_NE(l.find(" ERROR in Null::wait\n"), std::string::npos);
}
