// Vector of untyped pointers.  No byte accounting, no thread lookup and no
// reference-flag test; element 0 must stay null.
#pragma once

#include "containers/VectorCore.h"

class PVector {
public:
    void** elem = nullptr;
    int32_t len = 0;
    int32_t capw = 0;
    const char* name = nullptr;
    int16_t owner = -1;

    PVector() = default;
    explicit PVector(int n) { create(n, n); }
    PVector(const PVector&) = delete;
    PVector& operator=(const PVector&) = delete;
    PVector(PVector&& o) noexcept { relocate_from(o); }
    ~PVector();

    int length() const { return len; }
    int capacity() const { return capw >> 4; }
    void** data() { return elem; }

    void*& operator[](int i) {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, "PVector[]");
        return elem[i];
    }
    void* operator[](int i) const { return (*const_cast<PVector*>(this))[i]; }

    void create(int n, int cap);
    void resize(int n, int cap);
    // Frees the storage; a non-null element 0 is refused with "PVector zero store!".
    void release();
    int push(void* p) {
        if (capacity() < len + 1)
            resize(len + 1, vector_detail::growth(capacity(), 4));
        else
            len++;
        elem[len] = p;
        return len;
    }
    // Null: 0.  Else the index of p, else the first null slot 1..length gets p, else appended.
    int enter(void* p);
    int find(const void* p) const {
        for (int i = 1; i <= len; i++)
            if (elem[i] == p) return i;
        return 0;
    }

    void relocate_from(PVector& o) noexcept {
        elem = o.elem;
        o.elem = nullptr;
        vector_detail::move_header(*this, o);
    }
};
