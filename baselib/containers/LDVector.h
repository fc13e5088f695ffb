// Sparse row: int32 keys and double values in two parallel 1-based arrays.
#pragma once

#include "containers/VectorCore.h"

class LDVector {
public:
    int32_t* key = nullptr; // capacity + 1 keys, element 0 spare and zero
    double* val = nullptr;  // capacity + 1 values, element 0 spare and zero
    int32_t len = 0;
    int32_t capw = 0; // capacity << 4 | flag bits (never tested)
    const char* name = nullptr;
    int16_t owner = -1;

    LDVector() = default;
    explicit LDVector(int n) { create(n, n); }
    LDVector(const LDVector&) = delete;
    LDVector& operator=(const LDVector&) = delete;
    LDVector(LDVector&& o) noexcept { relocate_from(o); }
    ~LDVector();

    int length() const { return len; }
    int capacity() const { return capw >> 4; }

    int32_t& key_at(int i) {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, "LDVector[]");
        return key[i];
    }
    double& value_at(int i) {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, "LDVector[]");
        return val[i];
    }
    int32_t key_at(int i) const { return const_cast<LDVector*>(this)->key_at(i); }
    double value_at(int i) const { return const_cast<LDVector*>(this)->value_at(i); }

    void create(int n, int cap);
    void xresize(int n, int cap);
    // Frees both arrays; a non-zero element 0 is zeroed and raised as "LDVector[0] corrupt!".
    void release();
    LDVector& copy(const LDVector& o);
    LDVector& move(LDVector& o);
    int push(int32_t k, double x) {
        if (capacity() < len + 1)
            xresize(len + 1, vector_detail::growth(capacity(), 4));
        else
            len++;
        key[len] = k;
        val[len] = x;
        return len;
    }
    // Index of the first pair with key k; 0 when none.
    int find(int32_t k) const;
    // Index of key k, else the first key-0 slot receives (k, x), else (k, x) is appended.
    int enter(int32_t k, double x);
    // Stores (k, x) at i (1..length + 1), moving the pairs from i up one place; returns i.
    int insert(int i, int32_t k, double x);
    // Ascending keys: replaces the value of key k, or inserts the pair in order.
    int insert_sorted(int32_t k, double x);
    // Ascending keys: true when k is present.  pos is a hint in and out: the position of
    // the last key <= k (0 when k is below every key).  A hint past that position is
    // corrected, so any hint gives the same answer.
    bool search(int32_t k, int& pos) const;
    // Ascending keys: adds x to the value of key k, or inserts (k, x) in order.  pos is a
    // search hint; returns the entry's position.
    int add_element(int32_t k, double x, int pos = 0);
    // As add_element but stores x.
    int set_element(int32_t k, double x, int pos = 0);

    void relocate_from(LDVector& o) noexcept {
        key = o.key;
        val = o.val;
        o.key = nullptr;
        o.val = nullptr;
        vector_detail::move_header(*this, o);
    }
};
