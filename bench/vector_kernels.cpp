// Bandwidth of the pooled vector kernels (dot, axpy) on 10^7 doubles with 1, 2,
// 4 and 8 workers, and the round-trip latency of one pool dispatch; medians of
// repeated runs with their range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/init.h>

#include "bench/timing.h"
#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"

namespace {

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
    DVector a(n), b(n), z(n);
    for (int i = 1; i <= n; i++) {
        a[i] = 1.0 + 1e-7 * i;
        b[i] = 2.0 - 1e-7 * i;
        z[i] = 0.5;
    }
    volatile double sink = 0;
    printf("vector length %d; median [min - max] of repeated runs\n", n);
    printf("%-8s %24s %24s %24s %24s\n", "workers", "dot ms", "dot GB/s", "axpy ms", "axpy GB/s");

    auto row = [&](const char* label, ServiceThreadVector* pool) {
        const bench::Stats td = bench::repeat([&] { sink = sink + DVector::dot(a, b, 0, pool); });
        // z = z + x * b in place: two reads and one write per element.
        const bench::Stats ta = bench::repeat([&] { z.zaxpy(z, 1e-9, b, pool); });
        const double gb = 1e-9 * (double)n * sizeof(double);
        printf("%-8s %24s %24s %24s %24s\n", label, bench::text(td.scaled(1e3), "%.3f").c_str(),
               bench::text(td.rate(2 * gb), "%.2f").c_str(),
               bench::text(ta.scaled(1e3), "%.3f").c_str(),
               bench::text(ta.rate(3 * gb), "%.2f").c_str());
        if (pool) {
            const int calls = 20000;
            const bench::Stats t = bench::repeat([&] {
                for (int k = 0; k < calls; k++)
                    pool->parallel_service(nothing, nullptr, 64, "bench");
            });
            printf("%-8s dispatch round trip %s us\n", "",
                   bench::text(t.scaled(1e6 / calls), "%.2f").c_str());
        }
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
