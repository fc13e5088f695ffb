// Allocation and byte accounting helpers of the containers that are not
// one-level vectors (matrices, bit sets, row arrays).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "ThreadContext.h"

namespace storage {

// Zeroed allocation of n elements of the given width; throws std::bad_alloc.
inline void* alloc_zeroed(size_t n, size_t width) {
    void* p = std::calloc(n, width);
    if (!p) throw std::bad_alloc();
    return p;
}

// Thread lookup with the expected thread and label, then charge the bytes.
// Returns the calling thread's number.
inline int charge(int expected, const char* label, long long bytes) {
    ThreadContext* ctx = thread_context_checked(expected, label);
    ctx->storage_bytes += bytes;
    return ctx->thread_number;
}

inline void credit(int expected, const char* label, long long bytes) {
    ThreadContext* ctx = thread_context_checked(expected, label);
    ctx->storage_bytes -= bytes;
}

// Signed value of the low four bits of a capacity word.
inline int ref_flag(int32_t capw) {
    int f = capw & 15;
    return f >= 8 ? f - 16 : f;
}

} // namespace storage
