#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/BThread.h"
#include "runtime/PoolSemaphore.h"
#include "support/WxTestEnv.h"

namespace {

// Posts `count` times, sleeping first so that the waiter has stopped spinning
// and blocks.
class SlowPoster : public BThread {
public:
    SlowPoster(PoolSemaphore& s, std::atomic<int>& posted, int count)
        : BThread(nullptr, nullptr), s(s), posted(posted), count(count) {}
    void run() override {
        for (int k = 0; k < count; k++) {
            sleep_ms(20);
            posted++;
            s.post("test");
        }
    }
    PoolSemaphore& s;
    std::atomic<int>& posted;
    int count;
};

TEST(PoolSemaphore, CountsPostsAndWakesBlockedWaiters) {
    PoolSemaphore s;
    s.post("test");
    s.post("test");
    s.wait("test"); // taken while spinning
    s.wait("test");

    std::atomic<int> posted{0};
    SlowPoster p(s, posted, 3);
    ASSERT_EQ(p.start(), 0);
    for (int k = 1; k <= 3; k++) {
        s.wait("test");
        EXPECT_GE(posted.load(), k); // never returns before the matching post
    }
    p.wait();
}

TEST(PoolSemaphore, WaitForSeveralPostsTakesThemAtOnce) {
    struct Case {
        bool spin;
        int early; // posts made before the wait
    };
    for (Case c : {Case{true, 0}, Case{false, 0}, Case{true, 2}, Case{false, 4}}) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << ", early " << c.early);
        PoolSemaphore s;
        for (int k = 0; k < c.early; k++)
            s.post("test");
        std::atomic<int> posted{c.early};
        SlowPoster p(s, posted, 4 - c.early);
        ASSERT_EQ(p.start(), 0);
        s.wait_n(3, "test", c.spin);
        EXPECT_GE(posted.load(), 3);
        s.wait("test", c.spin); // the fourth post is still there to take
        EXPECT_EQ(posted.load(), 4);
        p.wait();
    }
}

TEST(PoolSemaphore, SpinLimitRuleStaysBoundedAndMovesBothWays) {
    constexpr int max = PoolSemaphore::max_spin_us, pause = PoolSemaphore::pause_us,
                  quick = PoolSemaphore::quick_us;
    for (int limit : {0, pause - 1, pause, 2 * pause - 1, 2 * pause, 300, max / 2, max}) {
        for (int64_t w : {int64_t(0), int64_t(10), int64_t(quick), int64_t(quick + 1), int64_t(299),
                          int64_t(300), int64_t(301), int64_t(max - 1), int64_t(max),
                          int64_t(max + 1), int64_t(1) << 40}) {
            // Wake-ups of a blocked wait: cheap, or slow (as on a loaded machine).
            for (int64_t woke : {int64_t(0), int64_t(max)}) {
                SCOPED_TRACE(testing::Message()
                             << "limit " << limit << ", wait " << w << ", wake-up " << woke);
                const int next = PoolSemaphore::next_limit(limit, w, woke);
                EXPECT_GE(next, 0);
                EXPECT_LE(next, max);
                if (w <= limit || w <= quick || (woke > 0 && w <= max)) {
                    // Served while spinning, quickly, or within a spin after
                    // a costly wake-up: the next spin covers twice the wait,
                    // and such a wait never shortens it.
                    EXPECT_GE(next, limit);
                    EXPECT_GE(next, std::min<int64_t>(max, 2 * w));
                } else {
                    // Timed out: the spin at least halves, and stops below a
                    // pause.
                    EXPECT_LE(next, limit / 2);
                    if (limit < 2 * pause) {
                        EXPECT_EQ(next, 0);
                    }
                }
            }
        }
    }
    // A serial gap within the longest spin after a cheap wake-up (1/40 of
    // it): blocking cost little, the spin stays off; after a wake-up of a
    // quarter of the gap it comes back.
    const int gap = 3 * max / 8;
    EXPECT_EQ(PoolSemaphore::next_limit(0, gap, gap / 40), 0);
    EXPECT_GE(PoolSemaphore::next_limit(0, gap, gap / 4), 2 * gap);
    // From the longest spin, a run of long idle waits turns the spin off in a
    // few steps; one quick wait turns it on again.
    int limit = max, steps = 0;
    while (limit > 0 && steps < 100) {
        limit = PoolSemaphore::next_limit(limit, 10 * max);
        steps++;
    }
    EXPECT_EQ(limit, 0);
    EXPECT_LE(steps, 8);
    EXPECT_GE(PoolSemaphore::next_limit(0, quick / 2), quick);
}

// Posts once per request, after `delay_ms` (0: at once); requests come as
// increments of `requested`.
class RequestPoster : public BThread {
public:
    RequestPoster(PoolSemaphore& s, std::atomic<int>& requested, std::atomic<int>& posted,
                  const std::vector<int>& delay_ms)
        : BThread(nullptr, nullptr), s(s), requested(requested), posted(posted),
          delay_ms(delay_ms) {}
    void run() override {
        for (int k = 0; k < (int)delay_ms.size(); k++) {
            while (requested.load() <= k)
                cpu_relax();
            if (delay_ms[k] > 0) sleep_ms(delay_ms[k]);
            posted++;
            s.post("test");
        }
    }
    PoolSemaphore& s;
    std::atomic<int>& requested;
    std::atomic<int>& posted;
    std::vector<int> delay_ms;
};

TEST(PoolSemaphore, SpinTurnsOffAfterLongWaitsAndBackOnAfterQuickOnes) {
    // Nine waits served 20 ms after they begin (longer than any spin), then up
    // to 200 served at once.
    constexpr int slow = 9, fast = 200;
    std::vector<int> delays(slow, 20);
    delays.resize(slow + fast, 0);
    PoolSemaphore s;
    ASSERT_EQ(s.spin_limit(), PoolSemaphore::max_spin_us);
    std::atomic<int> requested{0}, posted{0};
    RequestPoster p(s, requested, posted, delays);
    ASSERT_EQ(p.start(), 0);
    int previous = s.spin_limit();
    for (int k = 1; k <= slow; k++) {
        requested++;
        s.wait("test");
        EXPECT_GE(posted.load(), k); // woken by its post, spinning or not
        EXPECT_LE(s.spin_limit(), previous / 2) << "wait " << k;
        previous = s.spin_limit();
    }
    EXPECT_EQ(s.spin_limit(), 0);
    // With the spin off, quick waits turn it on again (a post that comes
    // before the wait leaves the limit as it is, hence several tries).
    int k = slow;
    while (k < slow + fast && s.spin_limit() == 0) {
        requested++;
        s.wait("test");
        k++;
        EXPECT_GE(posted.load(), k);
    }
    EXPECT_GT(s.spin_limit(), 0);
    requested = slow + fast; // the poster finishes the list
    s.wait_n(slow + fast - k, "test");
    EXPECT_EQ(posted.load(), slow + fast);
    p.wait();
}

} // namespace
