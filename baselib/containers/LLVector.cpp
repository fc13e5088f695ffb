/*
 * Manages the single block behind both integer arrays: second points c + 1 integers past first and
 * is recomputed whenever the block grows, and only first is freed. The thread context found at
 * creation is remembered in owner and used for later charges, at 8 bytes per pair, spare pair
 * included.
 */
#include "containers/LLVector.h"

using namespace vector_detail;

LLVector::~LLVector() {
    destroy_guarded([this](bool guard) { free_arrays(guard); });
}

void LLVector::create(int n, int cap) {
    int c = n > cap ? n : cap;
    check_size(n, c, "LLVector::create");
    if (c <= 0) {
        first = nullptr;
        second = nullptr;
        c = 0;
    } else {
        ThreadContext* ctx = lookup(-1, "LLVector::create");
        int32_t* a = (int32_t*)alloc_pair(c, 4, 4);
        first = a;
        // With c = 4, first covers integers 0 to 4 of the block and second starts at integer 5.
        second = a + (c + 1);
        owner = context_thread(ctx);
        charge(ctx, (int64_t)(c + 1) * 8);
    }
    capw = (c << 4) | (capw & 15);
    len = n;
}

void LLVector::xresize(int n, int cap) {
    int c = n > cap ? n : cap;
    int old = capacity();
    if (old == 0) {
        create(n, c);
        return;
    }
    check_size(n, c, "LLVector::xresize");
    if (c > old) {
        ThreadContext* ctx = lookup(owner, "LLVector::xresize");
        int32_t* a = (int32_t*)grow_pair(first, old, c, 4, 4);
        first = a;
        second = a + (c + 1);
        charge(ctx, (int64_t)(c - old) * 8);
        capw = (c << 4) | (capw & 15);
    }
    len = n;
}

void LLVector::free_arrays(bool guard) {
    int cap = capacity();
    if (cap > 0) {
        if (guard && (*(const unsigned char*)first != 0 || *(const unsigned char*)second != 0))
            uncle("LLVector zero store!");
        ThreadContext* ctx = lookup(owner, "LLVector::release");
        free_storage(first);
        charge(ctx, -(int64_t)(cap + 1) * 8);
    }
    first = nullptr;
    second = nullptr;
    len = 0;
    // Only the capacity is cleared; the low four flag bits outlive the storage, so the vector can
    // be created again with them.
    capw &= 15;
}

void LLVector::release() {
    free_arrays(true);
}

int LLVector::append(const LLVector& o) {
    // The length is read before the loop, so appending a vector to itself doubles it once instead
    // of chasing its own growing end.
    int n = o.len;
    for (int i = 1; i <= n; i++)
        push(o.first[i], o.second[i]);
    return len;
}
