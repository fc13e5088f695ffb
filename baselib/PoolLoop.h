// Row-range loops and fixed-chunk reductions on the worker pool.  A reduction
// sums per-chunk partials in chunk order, so its result does not depend on the
// number of workers.
#pragma once

#include <type_traits>

#include "ServiceThreadVector.h"

namespace pool_loop {

// Elements per reduction chunk.
constexpr int chunk = 4096;
// Below this many items a loop runs on the calling thread.
constexpr int min_parallel = 2048;

template <class F> int trampoline(void* data, int first, int last, int, int) {
    if (first <= last) (*static_cast<F*>(data))(first, last);
    return 0;
}

// body(first, last) over the items 1..n, split among the pool's workers.
template <class F> void run(ServiceThreadVector* pool, int n, const char* label, F&& body) {
    if (n <= 0) return;
    if (!pool || pool->count() <= 1 || n < min_parallel) {
        body(1, n);
        return;
    }
    using B = std::remove_reference_t<F>;
    pool->parallel_service(&trampoline<B>, (void*)&body, n, label);
}

inline int chunk_count(int n) {
    return n <= 0 ? 0 : (n - 1) / chunk + 1;
}

// part(first, last) over the elements of each chunk of 1..n, the partials summed
// in chunk order.  partials must hold chunk_count(n) + 1 doubles.
template <class F>
double reduce(ServiceThreadVector* pool, int n, double* partials, const char* label, F&& part) {
    int nc = chunk_count(n);
    auto body = [&](int c0, int c1) {
        for (int c = c0; c <= c1; c++) {
            int first = (c - 1) * chunk + 1;
            int last = c * chunk < n ? c * chunk : n;
            partials[c] = part(first, last);
        }
    };
    if (!pool || pool->count() <= 1 || n < min_parallel * 4) {
        body(1, nc);
    } else {
        using B = decltype(body);
        pool->parallel_service(&trampoline<B>, (void*)&body, nc, label);
    }
    double s = 0;
    for (int c = 1; c <= nc; c++)
        s += partials[c];
    return s;
}

} // namespace pool_loop
