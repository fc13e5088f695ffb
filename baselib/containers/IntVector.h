// Integer vectors: the operations shared by LVector (int32), NVector (16-bit,
// ordered and printed as unsigned) and IVector (signed 16-bit).
#pragma once

#include "containers/VectorCore.h"

#include <cstdio>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MORVANE_VECTOR_LABELS(LVector);
MORVANE_VECTOR_LABELS(NVector);
MORVANE_VECTOR_LABELS(IVector);

template <typename T, typename Labels> class IntVector : public VectorOf<T, Labels> {
    using Base = VectorOf<T, Labels>;

public:
    using Base::Base;
    using Base::elem;
    using Base::len;
    using Base::push;
    IntVector() = default;
    IntVector(IntVector&&) = default;

    IntVector& copy(const IntVector& o) {
        Base::assign(o);
        return *this;
    }
    IntVector& fill(T v);
    // Index of the first element equal to v; 0 when none.  Inline: the short
    // node and cell lists are searched in the meshers' hot loops, 32-bit ones
    // four entries at a time by a vector compare.
    int find(T v) const {
        int i = 1;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<T, int32_t>) {
            const __m128i key = _mm_set1_epi32(v);
            for (; i + 3 <= len; i += 4) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elem + i));
                const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, key)));
                if (hits) return i + __builtin_ctz(unsigned(hits));
            }
        }
#endif
        for (; i <= len; i++)
            if (elem[i] == v) return i;
        return 0;
    }
    // Index of the first element whose absolute value equals |v|; 0 when none.
    int find_abs(T v) const;
    // Removes element i (1..length); other i: nothing.
    void remove(int i);
    // On an ascending vector: inserts v in order unless present; returns its index.
    int insert_sorted(T v);
    // 0: returns 0 and stores nothing; else the index of v, appending it when absent.
    int add_unique(T v);
    // Appends every non-zero element of o not already present.
    void merge(const IntVector& o);
    // r = the distinct non-zero elements of a that occur in b, in a's order.
    static int intersect(IntVector& r, const IntVector& a, const IntVector& b);
    bool equals(const IntVector& o) const;
    // Removes the first element equal to v, keeping the order; returns its index or 0.
    int remove_value(T v);
    // Overwrites the first element equal to v by the last one; returns its index or 0.
    int swap_remove(T v);
    void remove_zeros();
    // Stores v at i (1..length + 1), moving the elements from i up one place.
    int insert(int i, T v);
    T pop();
    int append(const IntVector& o);
    IntVector& add_vector(const IntVector& o);
    int push2(T a, T b) {
        push(a);
        return push(b);
    }
    int push3(T a, T b, T c) {
        push(a);
        push(b);
        return push(c);
    }
    int push4(T a, T b, T c, T d) {
        push(a);
        push(b);
        push(c);
        return push(d);
    }
    void sort();
    void extend_range(T& lo, T& hi) const;
    // a, a + step, ... and finally c exactly.
    void fill_range(T a, T step, T c);
    // On an ascending vector: insert_sorted of each element of o.
    void merge_sorted(const IntVector& o);
    // Ascending exchange sort; every exchange is also made in c.
    void sort_pair(IntVector& c);
    // Same length and every element of o occurs in this vector.
    bool same_members(const IntVector& o) const;

    void print(FILE* f, const char* caption, int width, int per_line) const;
    void print_row(FILE* f, const char* caption, int width, int per_line) const;
    void print_hex(FILE* f, const char* caption, int width, int per_line) const;

private:
    void print_values(FILE* f, const char* caption, int width, int per_line, bool hex) const;
};

extern template class IntVector<int32_t, LVectorLabels>;
extern template class IntVector<uint16_t, NVectorLabels>;
extern template class IntVector<int16_t, IVectorLabels>;
