// Pairs of int32 in two parallel 1-based arrays.
#pragma once

#include "containers/VectorCore.h"

// Holds pairs of integers, entry i being first[i] with second[i] for i from 1 to len. Both
// pointers lead into one block, so they are replaced together and must not be freed singly. push
// enlarges the storage when the capacity is used up; lookups are linear and need no order.
class LLVector {
public:
    int32_t* first = nullptr;  // capacity + 1 entries, element 0 spare
    int32_t* second = nullptr; // capacity + 1 entries, element 0 spare
    int32_t len = 0;
    // Capacity in the bits above the lowest four, which hold flags.
    int32_t capw = 0;
    const char* name = nullptr;
    int16_t owner = -1;

    LLVector() = default;
    explicit LLVector(int n) { create(n, n); }
    LLVector(const LLVector&) = delete;
    LLVector& operator=(const LLVector&) = delete;
    LLVector(LLVector&& o) noexcept { relocate_from(o); }
    ~LLVector();

    int length() const { return len; }
    int capacity() const { return capw >> 4; }

    void create(int n, int cap);
    void xresize(int n, int cap);
    // Frees both arrays; a non-zero element 0 is refused with "LLVector zero store!".
    void release();
    int push(int32_t a, int32_t b) {
        if (capacity() < len + 1)
            xresize(len + 1, vector_detail::growth(capacity(), 4));
        else
            len++;
        first[len] = a;
        second[len] = b;
        return len;
    }
    int find(int32_t a, int32_t b) const {
        for (int i = 1; i <= len; i++)
            if (first[i] == a && second[i] == b) return i;
        return 0;
    }
    // An equal pair, both halves in the same order, is not stored again: (1, 2) and (2, 1) are
    // different entries.
    int add_unique(int32_t a, int32_t b) {
        int i = find(a, b);
        return i ? i : push(a, b);
    }
    int append(const LLVector& o);

    void relocate_from(LLVector& o) noexcept {
        first = o.first;
        second = o.second;
        // Clearing the source pointers leaves the block with one vector only.
        o.first = nullptr;
        o.second = nullptr;
        vector_detail::move_header(*this, o);
    }

private:
    void free_arrays(bool guard);
};
