/*
 * Applies three mallopt settings once and gives every caller the same result.
 */
#include "runtime/HeapPolicy.h"

#include <malloc.h>

#include <mutex>

namespace heap_policy {

bool keep_freed_memory() {
    static std::once_flag once;
    static bool taken = false;
    std::call_once(once, [] {
        // mallopt returns 1 on success; a refusal skips the settings after it but leaves earlier
        // ones in force.
        taken = mallopt(M_TRIM_THRESHOLD, (int)trim_threshold) == 1 &&
                mallopt(M_TOP_PAD, (int)top_pad) == 1 &&
                mallopt(M_MMAP_THRESHOLD, (int)mmap_threshold) == 1;
    });
    return taken;
}

} // namespace heap_policy
