/*
 * Checks pools that lend out work vectors. get_work hands over a free vector sized as asked, and
 * release_work makes it free again by setting its length to 0 while keeping its storage. Length
 * zero is thus the mark of a free vector, which explains both the reuse of old contents and the
 * treatment of zero-length loans. The last test borrows from four threads at once.
 */
#include "runtime/RTException.h"
#include "support/RegisteredThread.h"
#include "runtime/ThreadContext.h"
#include "containers/WorkPool.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(DVectorPool, FirstBorrowsAndSlotGrowth) {
    int64_t start = storage_bytes();
    {
        DVectorPool pool;
        DVector& v = pool.get_work(10, 10);
        EXPECT_EQ(pool.count(), 1);
        EXPECT_EQ(pool.capacity(), 8);
        // The first loan fills all 8 slots with vectors, though only one is counted as lent.
        for (int i = 1; i <= 8; i++)
            EXPECT_NE(pool.slots.data()[i], nullptr);
        EXPECT_EQ(pool.slots.data()[1], &v);
        EXPECT_EQ(v.length(), 10);
        EXPECT_EQ(v.capacity(), 10);

        std::vector<int> caps{8};
        for (int k = 2; k <= 55; k++) {
            int c = pool.capacity();
            pool.get_work(1, 0);
            if (pool.capacity() != c) {
                caps.push_back(pool.capacity());
                // Growth comes when a loan finds all slots taken, so at loans 9, 19, 32 and 55,
                // one past the capacities 8, 18, 31 and 54.
                EXPECT_TRUE(k == 9 || k == 19 || k == 32 || k == 55) << k;
            }
            if (k == 9) {
                EXPECT_EQ(pool.slots.data()[9]->length(), 1);
                for (int i = 10; i <= 18; i++)
                    EXPECT_EQ(pool.slots.data()[i]->length(), 0);
            }
        }
        // From 18 on, each capacity is seven quarters of the one before, rounded down: 18 gives
        // 31, 31 gives 54 and 54 gives 94.
        EXPECT_EQ(caps, (std::vector<int>{8, 18, 31, 54, 94}));
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVectorPool, GivenBackVectorsAreReusedWithTheirContents) {
    DVectorPool pool;
    DVector& a = pool.get_work(5, 0);
    DVector& b = pool.get_work(3, 0);
    EXPECT_NE(&a, &b);
    a[5] = 42;
    pool.release_work(a);
    EXPECT_EQ(a.length(), 0);
    DVector& again = pool.get_work(5, 4);
    EXPECT_EQ(&again, &a);
    EXPECT_EQ(again[5], 42.0); // no zeroing
    pool.release_work(again);
    pool.release_work(again); // twice: nothing more happens
    EXPECT_EQ(pool.count(), 2);

    DVector& zero = pool.get_work(0, 4); // a zero-length loan still counts as free
    EXPECT_EQ(&pool.get_work(2, 0), &zero);

    DVector foreign(3);
    pool.release_work(foreign); // not in the pool: ignored
    EXPECT_EQ(foreign.length(), 3);

    int c = pool.capacity();
    pool.reserve(1);
    // With the 8 slots made by the first loan this is 8 * 5 / 4 + 8 = 18. The count of vectors in
    // use so far stays at 2.
    EXPECT_EQ(pool.capacity(), c * 5 / 4 + 8);
    EXPECT_NE(pool.slots.data()[pool.capacity()], nullptr);
    EXPECT_EQ(pool.count(), 2);
}

TEST(LVectorPool, SameProtocol) {
    LVectorPool pool;
    LVector& v = pool.get_work(4, 9);
    EXPECT_EQ(v.length(), 4);
    EXPECT_EQ(v.capacity(), 9);
    pool.release_work(v);
    EXPECT_EQ(&pool.get_work(1, 0), &v);
}

TEST(DVectorPool, ConcurrentBorrowersGetDistinctVectors) {
    DVectorPool pool;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; round++) {
                // The length runs from 1 to 40 and is never 0, since a zero-length loan would
                // count as free and could go to another thread.
                int n = 1 + (round * 7 + t) % 40;
                DVector& v = pool.get_work(n, 0);
                for (int i = 1; i <= n; i++)
                    v.data()[i] = t;
                // Yielding between writing and reading gives the other threads a chance to
                // overwrite the vector if it had been lent twice.
                std::this_thread::yield();
                for (int i = 1; i <= n; i++)
                    if (v.data()[i] != t) faults++;
                pool.release_work(v);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
    // A thread holds one vector at a time, so four threads never need more than four.
    EXPECT_LE(pool.count(), 4);
}

} // namespace
