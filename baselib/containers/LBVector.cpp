/*
 * Keeps the two arrays of the vector in one allocated block, the integers first and the bytes
 * behind them, so only ival is handed to the allocator and both pointers are set again after
 * growth. Storage is charged to the thread context at 5 bytes per entry, the spare element 0
 * included.
 */
#include "containers/LBVector.h"

#include "runtime/TraceStack.h"

using namespace vector_detail;

LBVector::~LBVector() {
    destroy_guarded([this](bool guard) { free_arrays(guard); });
}

void LBVector::create(int n, int capacity) {
    TRACE_FN("LBVector::create");
    int c = n > capacity ? n : capacity;
    check_size(n, c, "LBVector::create");
    if (c <= 0) {
        ival = nullptr;
        bval = nullptr;
        c = 0;
    } else {
        ThreadContext* ctx = lookup(-1, "LBVector::create");
        int32_t* a = (int32_t*)alloc_pair(c, 4, 1);
        ival = a;
        // The bytes start after c + 1 integers: with c = 4, 20 bytes into the block.
        bval = (uint8_t*)(a + (c + 1));
        charge(ctx, (int64_t)(c + 1) * 5);
    }
    cap = c;
    len = n;
}

void LBVector::resize(int n, int capacity) {
    TRACE_FN("LBVector::resize");
    int c = n > capacity ? n : capacity;
    if (cap == 0) {
        create(n, c);
        return;
    }
    check_size(n, c, "LBVector::resize");
    if (c > cap) {
        ThreadContext* ctx = lookup(-1, "LBVector::resize");
        int32_t* a = (int32_t*)grow_pair(ival, cap, c, 4, 1);
        ival = a;
        bval = (uint8_t*)(a + (c + 1));
        // Only the added entries are charged: capacity 4 costs 25, growing to 8 adds 20, and
        // freeing gives back 45.
        charge(ctx, (int64_t)(c - cap) * 5);
        cap = c;
    }
    len = n;
}

void LBVector::free_arrays(bool guard) {
    if (cap > 0) {
        if (guard && (*(const unsigned char*)ival != 0 || bval[0] != 0))
            uncle("LBVector zero store!");
        ThreadContext* ctx = lookup(-1, "LBVector::release");
        free_storage(ival);
        charge(ctx, -(int64_t)(cap + 1) * 5);
    }
    ival = nullptr;
    bval = nullptr;
    len = 0;
    cap = 0;
}

void LBVector::release() {
    TRACE_FN("LBVector::release");
    free_arrays(true);
}

int LBVector::push(int32_t k, uint8_t b) {
    // resize sets len itself, so only the other branch counts up.
    if (cap < len + 1)
        resize(len + 1, growth(cap, 4));
    else
        len++;
    ival[len] = k;
    bval[len] = b;
    return len;
}
