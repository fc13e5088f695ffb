// A process with a worker pool keeps freed memory in its heap: blocks below the
// mapping threshold come from the heap, and freeing them does not shrink it.
#include "runtime/HeapPolicy.h"

#include <malloc.h>

#include <cstring>

#include <gtest/gtest.h>

#include "runtime/ServiceThreadVector.h"
#include "support/WxTestEnv.h"

namespace {

void* volatile kept = nullptr;

TEST(HeapPolicy, APoolKeepsFreedBlocksInTheHeap) {
    { ServiceThreadVector pool(2, nullptr, nullptr); }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ignores the heap settings";
#endif
    const struct mallinfo2 before = mallinfo2();
    kept = std::malloc(16 << 20);
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 1, 16 << 20);
    const struct mallinfo2 held = mallinfo2();
    EXPECT_EQ(held.hblks, before.hblks) << "a 16 MiB block got a mapping of its own";
    EXPECT_GE(held.arena, before.arena + (16u << 20));
    std::free(kept);
    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.arena, held.arena) << "the heap shrank after a free";
}

} // namespace
