/*
 * Drives a pool of worker threads through its two ways of sharing out work. parallel_service gives
 * each worker one range of items, while sequential_service hands out single items to workers as
 * they become free. The callbacks write their results through the data pointer into locals of the
 * test. The tests read these as soon as the call returns, so they rely on it waiting until the
 * workers are done. Other tests cover exceptions crossing back to the caller, the CPU use of
 * waiting workers, memory counters and log files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cblas.h>
#include <time.h>

#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "support/WxTestEnv.h"

namespace {

// The -1 values mark a slot that no worker has filled.
struct Range {
    int first = -1, last = -1, worker = -1, thread = -1, calls = 0;
};

// Each worker writes only its own element, so the plain ints need no lock. Workers count from 1,
// so the vector needs one element more than the pool has workers, and element 0 stays unused.
// calls adds up over several jobs, while the other fields show the latest one.
int record_range(void* data, int first, int last, int worker, int thread) {
    auto* r = static_cast<std::vector<Range>*>(data);
    Range& x = (*r)[worker];
    x.first = first;
    x.last = last;
    x.worker = worker;
    x.thread = thread;
    x.calls++;
    return 0;
}

// Spins until pred() holds or 10 s pass; false on timeout.
template <class P> bool spin_until(P pred) {
    // The limit turns a hang into a test failure; steady_clock is not moved by changes to the
    // system time.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ServiceThreadVector, ParallelPartition) {
    struct Case {
        int len, workers;
        std::vector<std::pair<int, int>> ranges;
    };
    // Ranges start at 1 and include both ends. The chunk is len / workers + 1 in integer division,
    // cut off at len: 100 items on 4 workers give chunks of 26, and worker 4 gets 79 to 100. A
    // worker left without items is still called, with first = len + 1 and last = len, as with 9 to
    // 8 for 8 items on 4 workers.
    const Case cases[] = {
        {100, 4, {{1, 26}, {27, 52}, {53, 78}, {79, 100}}},
        {8, 4, {{1, 3}, {4, 6}, {7, 8}, {9, 8}}},
        {10, 4, {{1, 3}, {4, 6}, {7, 9}, {10, 10}}},
        {3, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 3}}},
        {0, 4, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {7, 1, {{1, 7}}},
        {5, 8, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {6, 5}, {6, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " items on " << c.workers << " workers");
        ServiceThreadVector pool(c.workers, nullptr, nullptr);
        ASSERT_EQ(pool.count(), c.workers);
        std::vector<Range> got(c.workers + 1);
        pool.parallel_service(record_range, &got, c.len, "partition");
        for (int j = 1; j <= c.workers; j++) {
            EXPECT_EQ(got[j].calls, 1) << "worker " << j;
            EXPECT_EQ(got[j].first, c.ranges[j - 1].first) << "worker " << j;
            EXPECT_EQ(got[j].last, c.ranges[j - 1].second) << "worker " << j;
            EXPECT_EQ(got[j].thread, pool.worker(j)->thread_num());
            // The caller's own thread takes no share of the work.
            EXPECT_NE(got[j].thread, thread_number());
        }
    }
}

TEST(ServiceThreadVector, WorkersRunConcurrentlyOnTheirOwnThreads) {
    // Every worker waits until all have entered: passes only if they overlap.
    ServiceThreadVector pool(4, nullptr, nullptr);
    struct Data {
        std::atomic<int> entered{0};
        std::atomic<int> timeouts{0};
        int seen[5] = {};
    } d;
    auto cb = [](void* p, int, int, int worker, int thread) -> int {
        auto* d = static_cast<Data*>(p);
        d->entered++;
        // A timeout is counted here and checked after the call, so a pool that runs its workers
        // one after another fails instead of hanging.
        if (!spin_until([&] { return d->entered.load() == 4; })) d->timeouts++;
        d->seen[worker] = thread_number(thread);
        return 0;
    };
    pool.parallel_service(cb, &d, 4, "overlap");
    EXPECT_EQ(d.timeouts.load(), 0);
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(d.seen[j], pool.worker(j)->thread_num());
}

TEST(ServiceThreadVector, SequentialHandsItemsToIdleWorkers) {
    // Items 1-4 start together on workers 1-4; item 3 finishes first, so item
    // 5 must go to worker 3; the others wait until item 5 has started.
    ServiceThreadVector pool(4, nullptr, nullptr);
    struct Data {
        std::atomic<int> started{0};
        std::atomic<bool> fifth{false};
        std::atomic<int> timeouts{0};
        std::atomic<int> runs[11];
        int worker_of[11] = {};
    } d;
    // Before C++20 a default-constructed std::atomic holds no defined value, so each counter is
    // set by hand.
    for (auto& r : d.runs)
        r = 0;
    auto cb = [](void* p, int first, int last, int worker, int) -> int {
        auto* d = static_cast<Data*>(p);
        // Each call must bring exactly one item. Adding 100 keeps this failure apart from the few
        // real timeouts that can be counted.
        if (first != last) d->timeouts += 100;
        d->runs[first]++;
        d->worker_of[first] = worker;
        if (first <= 4) {
            d->started++;
            // No worker can leave its first item until all four have one, so none of them can take
            // two of items 1 to 4.
            if (!spin_until([&] { return d->started.load() == 4; })) d->timeouts++;
            // Keeps workers 1, 2 and 4 busy until item 5 starts, which leaves worker 3 as the only
            // one free to take it.
            if (first != 3 && !spin_until([&] { return d->fifth.load(); })) d->timeouts++;
        }
        if (first == 5) d->fifth = true;
        return 0;
    };
    pool.sequential_service(cb, &d, 10, "sequential");
    EXPECT_EQ(d.timeouts.load(), 0);
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(d.runs[i].load(), 1) << "item " << i;
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(d.worker_of[i], i);
    EXPECT_EQ(d.worker_of[5], 3);

    // Fewer items than workers: only workers 1..len are used.
    std::vector<Range> got(5);
    pool.sequential_service(record_range, &got, 2, "short");
    EXPECT_EQ(got[1].calls + got[2].calls, 2);
    EXPECT_EQ(got[3].calls + got[4].calls, 0);
    // With no items the callback is not called at all, so the counts stay as they were.
    // parallel_service differs: it calls every worker even for length 0.
    pool.sequential_service(record_range, &got, 0, "none");
    EXPECT_EQ(got[1].calls + got[2].calls, 2);
}

// A type that no specific catch clause in the pool can name, so it ends up in the catch-all.
struct Anonymous {};

// The data pointer selects what is thrown. Only worker 3 fails, so the other three finish normally
// in the same job.
int throw_in_worker3(void* data, int, int, int worker, int) {
    TRACE_FN("Test::throw_in_worker3");
    if (worker != 3) return 0;
    switch (*static_cast<int*>(data)) {
    case 0:
        throw RTException("stopped by request", 108);
    case 1:
        throw 42;
    case 2:
        throw "plain text";
    case 3:
        throw std::runtime_error("bad state 17");
    default:
        throw Anonymous{};
    }
}

TEST(ServiceThreadVector, ExceptionsAreCarriedBackAndThePoolStaysUsable) {
    struct Case {
        int kind, category;
        const char* message_part;
    };
    // An RTException keeps its category, here 108, while the other types arrive as category 1 with
    // a message made from the value. In the last row, carry3 is the job name followed by the
    // worker number.
    const Case cases[] = {
        {0, 108, "stopped by request"},
        {1, 1, "Caught INT exception: 42"},
        {2, 1, "Caught CHAR* exception: plain text"},
        {3, 1, "bad state 17"},
        {4, 1, "ServiceThread (carry3) Caught Anonymous Exception"},
    };
    ServiceThreadVector pool(4, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message_part);
        // A copy, because the callback data is a pointer to non-const.
        int kind = c.kind;
        bool thrown = false;
        try {
            pool.parallel_service(throw_in_worker3, &kind, 40, "carry");
        } catch (RTException& e) {
            thrown = true;
            EXPECT_EQ(e.category, c.category);
            ASSERT_NE(e.message, nullptr);
            EXPECT_NE(strstr(e.message, c.message_part), nullptr) << e.message;
            ASSERT_NE(e.traceback, nullptr);
            // An RTException carries the worker's traceback from the raise.
            if (c.kind == 0) {
                EXPECT_NE(strstr(e.traceback, "Test::throw_in_worker3"), nullptr) << e.traceback;
            }
            EXPECT_NE(strstr(e.traceback, "ServiceThread::run"), nullptr) << e.traceback;
        }
        EXPECT_TRUE(thrown);
        // A fresh vector, so a count of 1 shows that the job after the failure reached every
        // worker, including the one that threw.
        std::vector<Range> got(5);
        pool.parallel_service(record_range, &got, 8, "after");
        for (int j = 1; j <= 4; j++)
            EXPECT_EQ(got[j].calls, 1);
    }
}

TEST(ServiceThreadVector, HighestFailingWorkerWinsAndSequentialRunsAllItems) {
    ServiceThreadVector pool(4, nullptr, nullptr);
    // Workers 2 and 4 both throw, with categories 102 and 104, but only one exception can leave
    // the call: that of the higher worker number. With 8 items worker 4 gets the empty range 9 to
    // 8 and still runs the callback.
    auto fail_even = [](void*, int first, int, int worker, int) -> int {
        if (worker % 2 == 0) {
            char text[64];
            snprintf(text, sizeof text, "worker %d failed", worker);
            throw RTException(text, 100 + worker);
        }
        (void)first;
        return 0;
    };
    try {
        pool.parallel_service(fail_even, nullptr, 8, "even");
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, 104);
        EXPECT_STREQ(e.message, "worker 4 failed");
    }

    struct Data {
        std::atomic<int> runs[21];
    } d;
    for (auto& r : d.runs)
        r = 0;
    // A failing item does not end the job: the other 19 still run once each, and the exception
    // reaches the caller afterwards.
    auto fail_item7 = [](void* p, int first, int, int, int) -> int {
        static_cast<Data*>(p)->runs[first]++;
        if (first == 7) throw RTException("item 7 failed", 1);
        return 0;
    };
    try {
        pool.sequential_service(fail_item7, &d, 20, "items");
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "item 7 failed");
    }
    for (int i = 1; i <= 20; i++)
        EXPECT_EQ(d.runs[i].load(), 1) << "item " << i;
}

// Counts the CPU time of all threads in the process, so one thread spinning without a break adds
// about one second per second of wall time.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

TEST(ServiceThreadVector, IdlePoolUsesNoCpu) {
    ServiceThreadVector pool(8, nullptr, nullptr);
    // Workers that just ran jobs spin for the next one, then must go to sleep.
    std::vector<Range> got(9);
    for (int k = 0; k < 100; k++)
        pool.parallel_service(record_range, &got, 800, "warm");
    double cpu0 = process_cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    // The calling thread sleeps too, so CPU time spent in this second comes from other threads.
    sleep_ms(1000);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = process_cpu_seconds() - cpu0;
    // The limit is 5% of one core for the whole pool, so a single worker that kept spinning would
    // break it.
    EXPECT_LT(cpu, 0.05 * wall) << "CPU " << cpu << " s over an idle " << wall << " s";
    // And the sleeping workers still wake for the next job.
    pool.parallel_service(record_range, &got, 800, "after idle");
    // 100 warm-up jobs and the one after the pause.
    for (int j = 1; j <= 8; j++)
        EXPECT_EQ(got[j].calls, 101) << "worker " << j;
}

TEST(ServiceThreadVector, WorkersStopSpinningThroughLongSerialGaps) {
    // Jobs 5 ms apart, longer than any spin: the workers' spin turns off, so
    // the gaps cost no CPU (the longest spin of 4 workers would take about
    // half of one core), and every job still runs on every worker.
    ServiceThreadVector pool(4, nullptr, nullptr);
    std::vector<Range> got(5);
    // These first jobs only bring the spin limits down. A wait that outlasts the spin at least
    // halves the limit, so ten gaps are enough to reach 0 before the measurement starts.
    for (int k = 0; k < 10; k++) {
        sleep_ms(5);
        pool.parallel_service(record_range, &got, 400, "gap");
    }
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(pool.worker(j)->wake.spin_limit(), 0) << "worker " << j;
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 10; k++) {
        sleep_ms(5);
        pool.parallel_service(record_range, &got, 400, "gap");
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = process_cpu_seconds() - cpu0;
    EXPECT_LT(cpu, 0.15 * wall) << "CPU " << cpu << " s over " << wall << " s of gaps";
    // Ten jobs before the measurement and ten during it.
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(got[j].calls, 20) << "worker " << j;
}

TEST(ServiceThreadVector, NoJobLostBetweenSpinningAndSleepingWorkers) {
    // Gaps around the spin time mix hand-overs to spinning and to sleeping
    // workers; each job must run exactly once on every worker.
    ServiceThreadVector pool(8, nullptr, nullptr);
    std::atomic<long long> sum{0};
    // Sums its range locally and adds it in one atomic step; an empty range adds 0.
    auto add = [](void* p, int first, int last, int, int) -> int {
        long long s = 0;
        for (int i = first; i <= last; i++)
            s += i;
        static_cast<std::atomic<long long>*>(p)->fetch_add(s);
        return 0;
    };
    constexpr int spin = PoolSemaphore::max_spin_us;
    // sleep_for may sleep longer than asked, so values on both sides of the longest spin are used
    // to hit the moment when a worker goes from spinning to sleeping.
    const int gaps_us[] = {0,          0,          5,          50,          spin / 4,
                           spin - 100, spin + 100, spin + 500, spin + 1000, 0};
    long long expect = 0;
    for (int round = 0; round < 6; round++)
        for (int gap : gaps_us) {
            if (gap > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap));
            pool.parallel_service(add, &sum, 1000, "gaps");
            // The sum of 1 to 1000 is 500500, and that of the 12 sequential items is 78. A range
            // that is lost or run twice changes the total, which should be 60 * 500578 = 30034680
            // at the end.
            expect += 1000LL * 1001 / 2;
            pool.sequential_service(add, &sum, 12, "gaps");
            expect += 12 * 13 / 2;
        }
    EXPECT_EQ(sum.load(), expect);
}

TEST(ServiceThreadVector, MemoryBytesSumsAndResetsWorkerCounters) {
    ServiceThreadVector pool(3, nullptr, nullptr);
    auto charge = [](void*, int, int, int worker, int thread) -> int {
        // The three workers add 100, 200 and 300, which makes 600.
        thread_context(thread)->storage_bytes += 100 * worker;
        return 0;
    };
    pool.parallel_service(charge, nullptr, 3, "charge");
    EXPECT_EQ(pool.memory_bytes(false), 600);
    // With true the call returns the sum first and then sets the counters to zero, as the next
    // line shows.
    EXPECT_EQ(pool.memory_bytes(true), 600);
    EXPECT_EQ(pool.memory_bytes(false), 0);
}

TEST(ServiceThreadVector, OpenBlasRunsSingleThreadedUnderThePool) {
    // Set to 2 first, so that the 1 read below must come from creating the pool. With one BLAS
    // thread each, workers that call BLAS do not start further threads of their own.
    openblas_set_num_threads(2);
    ServiceThreadVector pool(2, nullptr, nullptr);
    EXPECT_EQ(openblas_get_num_threads(), 1);
}

TEST(ServiceThreadVector, PerWorkerLogFiles) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("stv_logs_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string base = (dir / "run").string();
    {
        // The file name is the base, _thread, the worker number and the extension. The second pool
        // gives no extension and gets debug, so the two pools do not share a file for worker 1.
        // The inner block ends both pools before the files are read, as written text may sit in a
        // stream buffer until then.
        ServiceThreadVector pool(2, nullptr, nullptr, base.c_str(), "log");
        ServiceThreadVector plain(1, nullptr, nullptr, base.c_str());
        auto write_log = [](void*, int, int, int worker, int thread) -> int {
            fprintf(thread_context(thread)->log, "worker %d\n", worker);
            return 0;
        };
        pool.parallel_service(write_log, nullptr, 2, "logs");
        plain.parallel_service(write_log, nullptr, 1, "logs");
    }
    for (const char* name : {"run_thread1.log", "run_thread2.log", "run_thread1.debug"}) {
        fs::path p = dir / name;
        ASSERT_TRUE(fs::exists(p)) << p;
        FILE* f = fopen(p.c_str(), "r");
        char line[64] = {};
        ASSERT_NE(fgets(line, sizeof line, f), nullptr) << p;
        fclose(f);
        // Only the first seven characters are compared, because the number after them differs
        // between files.
        EXPECT_EQ(std::string(line).substr(0, 7), "worker ");
    }
    fs::remove_all(dir);
}

} // namespace
