// Row-range loops and fixed-chunk reductions on the worker pool.  A reduction
// sums per-chunk partials in chunk order, so its result does not depend on the
// number of workers.
#pragma once

#include <type_traits>

#include "runtime/ServiceThreadVector.h"

namespace pool_loop {

// Elements per reduction chunk.
constexpr int chunk = 4096;
// Below this many elements a vector loop or reduction runs on the calling
// thread: waking the workers costs more than the loop.
constexpr int min_parallel = 32768;
// Below this many matrix entries a product runs on the calling thread.
constexpr long long min_parallel_entries = 100000;

template <class F> int trampoline(void* data, int first, int last, int, int) {
    if (first <= last) (*static_cast<F*>(data))(first, last);
    return 0;
}

// body(first, last) over the items 1..n, split among the pool's workers when
// there are at least min_items.
template <class F>
void run(ServiceThreadVector* pool, int n, const char* label, F&& body,
         int min_items = min_parallel) {
    if (n <= 0) return;
    if (!pool || pool->count() <= 1 || n < min_items) {
        body(1, n);
        return;
    }
    using B = std::remove_reference_t<F>;
    pool->parallel_service(&trampoline<B>, (void*)&body, n, label);
}

// body(worker) once on each of the pool's workers (1..count), for jobs whose
// workers split the items themselves (by worker number, or taking them in turn).
template <class F> void each_worker(ServiceThreadVector& pool, const char* label, F&& body) {
    using B = std::remove_reference_t<F>;
    pool.parallel_service(
        [](void* data, int, int, int worker, int) {
            (*static_cast<B*>(data))(worker);
            return 0;
        },
        (void*)&body, pool.count(), label);
}

inline int chunk_count(int n) {
    return n <= 0 ? 0 : (n - 1) / chunk + 1;
}

// part(first, last, out) over the elements of each chunk of 1..n writes K
// partials; sums receives the K totals, the partials summed in chunk order.
// partials must hold K * (chunk_count(n) + 1) doubles.
template <int K, class F>
void reduce_n(ServiceThreadVector* pool, int n, double* partials, double* sums, const char* label,
              F&& part, int min_items = min_parallel) {
    int nc = chunk_count(n);
    auto body = [&](int c0, int c1) {
        for (int c = c0; c <= c1; c++) {
            int first = (c - 1) * chunk + 1;
            int last = c * chunk < n ? c * chunk : n;
            part(first, last, partials + size_t(K) * c);
        }
    };
    if (!pool || pool->count() <= 1 || n < min_items) {
        body(1, nc);
    } else {
        using B = decltype(body);
        pool->parallel_service(&trampoline<B>, (void*)&body, nc, label);
    }
    for (int k = 0; k < K; k++)
        sums[k] = 0;
    for (int c = 1; c <= nc; c++)
        for (int k = 0; k < K; k++)
            sums[k] += partials[size_t(K) * c + k];
}

// As reduce_n for one sum: part(first, last) returns the chunk's partial.
// partials must hold chunk_count(n) + 1 doubles.
template <class F>
double reduce(ServiceThreadVector* pool, int n, double* partials, const char* label, F&& part,
              int min_items = min_parallel) {
    double s;
    reduce_n<1>(
        pool, n, partials, &s, label,
        [&](int first, int last, double* out) { *out = part(first, last); }, min_items);
    return s;
}

} // namespace pool_loop
