// Row kernels over several vectors stored interleaved (entry j of vector q at
// (j - 1) k + q, 0-based): a lane block of B consecutive vectors walks a row's
// entries once, each vector's sum kept on its own in the entries' order, so
// every vector gets the value of its single-vector row bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace block_rows {

// Widest lane block: the sums of a block stay in registers.
constexpr int widest = 8;

// s[b] = sum over the entries e < count of v[e] z(c[e], b), in entry order,
// for the B vectors whose first is at z (row r at z + (r - 1) k).
template <int B>
inline void sums(double* s, const int32_t* c, const double* v, int64_t count, const double* z,
                 size_t k) {
    for (int b = 0; b < B; b++)
        s[b] = 0;
    for (int64_t e = 0; e < count; e++) {
        const double a = v[e];
        const double* in = z + (size_t)(c[e] - 1) * k;
        for (int b = 0; b < B; b++)
            s[b] += a * in[b];
    }
}

// f.template operator()<B>(q0) with B = width (1 .. widest).
template <class F, int... W>
inline void with_width(int width, int q0, F& f, std::integer_sequence<int, W...>) {
    (void)((width == W + 1 ? (f.template operator()<W + 1>(q0), true) : false) || ...);
}

// f.template operator()<B>(q0) for the lane blocks q0 .. q0 + B - 1 that cover
// the k vectors, B at most `widest`.
template <class F> inline void each_block(int k, F&& f) {
    for (int q0 = 0; q0 < k; q0 += widest) {
        const int width = k - q0 < widest ? k - q0 : widest;
        with_width(width, q0, f, std::make_integer_sequence<int, widest>());
    }
}

} // namespace block_rows
