// Allocation and byte accounting of the containers that are not one-level
// vectors (matrices, bit sets, row arrays), on the vector family's storage
// protocol.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "runtime/ThreadContext.h"
#include "containers/VectorCore.h"

namespace storage {

// Zeroed allocation of n elements of the given width; throws std::bad_alloc.
inline void* alloc_zeroed(size_t n, size_t width) {
    return vector_detail::alloc_zeroed(n * width);
}

// Thread lookup with the expected thread and label, then charge the bytes.
// Returns the calling thread's number.
inline int charge(int expected, const char* label, long long bytes) {
    ThreadContext* ctx = vector_detail::lookup(expected, label);
    vector_detail::charge(ctx, bytes);
    return vector_detail::context_thread(ctx);
}

inline void credit(int expected, const char* label, long long bytes) {
    vector_detail::charge(vector_detail::lookup(expected, label), -bytes);
}

} // namespace storage
