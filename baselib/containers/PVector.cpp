/*
 * Grows, frees and searches a pointer array whose slots start at 1 and whose null slots can be
 * refilled. A length change within the capacity leaves the slots alone, so shortening and
 * lengthening again brings old pointers back.
 */
#include "containers/PVector.h"

#include <cstring>

using namespace vector_detail;

PVector::~PVector() {
    try {
        release();
    } catch (...) {
        // Release raises before it frees, so the storage is still held here; nulling element 0
        // lets the second call free it.
        elem[0] = nullptr;
        release();
    }
}

void PVector::create(int n, int cap) {
    int c = n > cap ? n : cap;
    check_size(n, c, "PVector::create");
    if (c <= 0) {
        elem = nullptr;
        c = 0;
    } else {
        elem = (void**)alloc_zeroed((size_t)(c + 1) * sizeof(void*));
    }
    capw = (c << 4) | (capw & 15);
    len = n;
}

void PVector::resize(int n, int cap) {
    int c = n > cap ? n : cap;
    int old = capacity();
    check_size(n, c, "PVector::resize");
    if (old == 0) {
        create(n, c);
        return;
    }
    if (c > old) {
        void** p = (void**)alloc_zeroed((size_t)(c + 1) * sizeof(void*));
        std::memcpy(p, elem, (size_t)(old + 1) * sizeof(void*));
        std::memset(elem, 0, (size_t)(old + 1) * sizeof(void*));
        free_storage(elem);
        elem = p;
        capw = (c << 4) | (capw & 15);
    }
    len = n;
}

void PVector::release() {
    if (capacity() > 0) {
        if (*(const unsigned char*)elem != 0) uncle("PVector zero store!");
        free_storage(elem);
    }
    elem = nullptr;
    len = 0;
    capw &= 15;
}

int PVector::enter(void* p) {
    if (!p) return 0;
    int i = find(p);
    if (i) return i;
    // The search for p came first, so with {a, null, b} entering b gives 3, while a new c fills
    // slot 2.
    for (i = 1; i <= len; i++)
        if (!elem[i]) {
            elem[i] = p;
            return i;
        }
    return push(p);
}
