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

} // namespace
