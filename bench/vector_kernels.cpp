// Bandwidth of the pooled vector kernels (dot, axpy) on 10^7 doubles with 1, 2,
// 4 and 8 workers, and the round-trip latency of one pool dispatch.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/init.h>

#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best time in seconds of `reps` runs of f.
template <class F> double best_of(int reps, F f) {
    double best = 1e30;
    for (int r = 0; r < reps; r++) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

int nothing(void*, int, int, int, int) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    wxInitializer wx;
    if (!wx.IsOk()) {
        fprintf(stderr, "toolkit initialisation failed\n");
        return 1;
    }
    const int n = argc > 1 ? atoi(argv[1]) : 10000000;
    const int reps = 10;
    DVector a(n), b(n), z(n);
    for (int i = 1; i <= n; i++) {
        a[i] = 1.0 + 1e-7 * i;
        b[i] = 2.0 - 1e-7 * i;
        z[i] = 0.5;
    }
    volatile double sink = 0;
    printf("vector length %d, best of %d runs\n", n, reps);
    printf("%-8s %12s %12s %12s %12s %14s\n", "workers", "dot ms", "dot GB/s", "axpy ms",
           "axpy GB/s", "dispatch us");

    auto row = [&](const char* label, ServiceThreadVector* pool) {
        double td = best_of(reps, [&] { sink = sink + DVector::dot(a, b, 0, pool); });
        // z = z + x * b in place: two reads and one write per element.
        double ta = best_of(reps, [&] { z.zaxpy(z, 1e-9, b, pool); });
        double lat = 0;
        if (pool) {
            const int calls = 20000;
            double t = best_of(3, [&] {
                for (int k = 0; k < calls; k++)
                    pool->parallel_service(nothing, nullptr, 64, "bench");
            });
            lat = t / calls * 1e6;
        }
        double gb = 1e-9 * (double)n * sizeof(double);
        printf("%-8s %12.3f %12.2f %12.3f %12.2f", label, td * 1e3, 2 * gb / td, ta * 1e3,
               3 * gb / ta);
        if (pool)
            printf(" %14.2f\n", lat);
        else
            printf(" %14s\n", "-");
    };

    row("serial", nullptr);
    for (int w : {1, 2, 4, 8}) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        char label[16];
        snprintf(label, sizeof label, "%d", w);
        row(label, &pool);
    }
    return sink == 12345.0 ? 1 : 0;
}
