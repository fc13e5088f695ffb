/*
 * Supplies the storage, accounting and error functions behind the vector templates. Allocation and
 * charging are separate steps: a container looks up its context, allocates, then charges the bytes
 * itself.
 */
#include "containers/VectorCore.h"

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace vector_detail {

namespace {

// Large blocks come fresh from the kernel, a page fault per 4 KiB when first
// touched: asking for huge pages over the block's aligned interior makes that one
// fault per 2 MiB.
constexpr size_t huge_page = size_t(2) << 20;

void advise_huge(void* p, size_t bytes) {
    if (bytes < 4 * huge_page) return;
    // The start rounds up and the end down, so the advice stays inside the block: 9 MiB starting
    // at address 3 MiB gives 4 to 12 MiB.
    const uintptr_t a = (uintptr_t(p) + huge_page - 1) & ~(uintptr_t(huge_page) - 1);
    const uintptr_t b = (uintptr_t(p) + bytes) & ~(uintptr_t(huge_page) - 1);
    if (b > a) madvise((void*)a, b - a, MADV_HUGEPAGE);
}

} // namespace

void* alloc_zeroed(size_t bytes) {
    void* p = std::calloc(1, bytes);
    if (!p) throw std::bad_alloc();
    advise_huge(p, bytes);
    return p;
}

void* alloc_raw(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    advise_huge(p, bytes);
    return p;
}

void free_storage(void* p) noexcept {
    std::free(p);
}

void* grow_storage(void* p, size_t bytes) {
    // A failed realloc leaves p allocated, so the caller's pointer stays valid. Added bytes are
    // not zeroed; VectorOf::resize clears them itself.
    void* q = std::realloc(p, bytes);
    if (!q) throw std::bad_alloc();
    advise_huge(q, bytes);
    return q;
}

void* grow_pair(void* block, int old_cap, int cap, size_t first_width, size_t second_width) {
    char* p = (char*)alloc_pair(cap, first_width, second_width);
    const char* b = (const char*)block;
    std::memcpy(p, b, (size_t)(old_cap + 1) * first_width);
    // The second array starts after the first, so its offset changes with the capacity: growing
    // from 1 to 3 with widths 8 and 4 moves it from byte 16 to byte 32.
    std::memcpy(p + (size_t)(cap + 1) * first_width, b + (size_t)(old_cap + 1) * first_width,
                (size_t)(old_cap + 1) * second_width);
    free_storage(block);
    return p;
}

ThreadContext* lookup(int expected, const char* label) {
    return thread_context_checked(expected, label);
}

ThreadContext* lookup_unchecked(int hint) {
    return thread_context(hint);
}

void charge(ThreadContext* ctx, int64_t bytes) {
    // Negative bytes are a credit; without a context nothing is counted.
    if (ctx) ctx->storage_bytes += bytes;
}

int16_t context_thread(const ThreadContext* ctx) {
    return ctx ? (int16_t)ctx->thread_number : 0;
}

void check_size(long long n, long long cap, const char* label) {
    if (n < 0) raise_length_error(n, cap, label);
    // The limit is 134217727; growth() returns one more when it would pass it, so such a request
    // is refused here.
    if (cap > max_capacity) raise_length_error(cap, max_capacity, label);
}

void reference_resize(const void* header, const char* name, int n, int cap, int old_len,
                      int old_cap, const void* old_elem, int flag, const char* message) {
    // Logged first, because the trap does not return.
    log_printf("RESIZE %p %s(%d,%d) was (%d,%d,%p) REF=%d\n", header, name ? name : "", n, cap,
               old_len, old_cap, old_elem, flag);
    raise_trap(message);
}

void trap(const char* message) {
    raise_trap(message);
}

void uncle(const char* message) {
    raise_uncle(message);
}

void index_error(long long i, long long n, const char* label) {
    raise_length_error(i, n, label);
}

} // namespace vector_detail
