#include <gtest/gtest.h>

#include <atomic>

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

} // namespace
