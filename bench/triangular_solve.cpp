// The incomplete-Cholesky triangular solves (L^-1 then L^-T) of the 2-D
// 5-point and 3-D 7-point Laplacians on pools of 1, 2, 4 and 8 workers, by
// levels, against the serial sweep; every result is checked bit for bit.
//
// Usage: bench_triangular_solve [scale (default 1.0: 10^6 unknowns)]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/init.h>

#include "containers/DVector.h"
#include "bench/laplace_grid.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/LevelSchedule.h"
#include "sparse/SparseMatrix.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void bench(const char* title, int nx, int ny, int nz) {
    SparseMatrix a, f;
    assemble_laplacian(a, nx, ny, nz);
    if (!f.ic_factor(a, 0)) {
        printf("%s: factor failed\n", title);
        return;
    }
    CompactMatrix c(f);
    DVector r(c.n), ref, z;
    for (int i = 1; i <= c.n; i++)
        r[i] = std::cos(0.3 * i);
    const int reps = 10;
    auto solve = [&](DVector& out, ServiceThreadVector* pool) {
        c.lower_solve(out, r, pool);
        c.upper_solve(out, out, pool);
    };
    solve(ref, nullptr);
    double t0 = now();
    for (int k = 0; k < reps; k++)
        solve(ref, nullptr);
    double serial = (now() - t0) / reps;
    printf("%s, %d unknowns: serial %.2f ms", title, c.n, 1e3 * serial);
    for (int w : {1, 2, 4, 8}) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        solve(z, &pool);
        double best = 1e30;
        for (int k = 0; k < reps; k++) {
            double t = now();
            solve(z, &pool);
            best = std::min(best, now() - t);
        }

        bool same = std::memcmp(z.data() + 1, ref.data() + 1, sizeof(double) * c.n) == 0;
        const LevelSchedule* s = c.schedule(true, &pool);
        printf("  | %d: %.2f ms (x%.2f)%s", w, 1e3 * best, serial / best,
               same ? "" : " RESULT DIFFERS");
        if (w == 8 && s) printf(" levels %d", s->levels());
    }
    printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    double scale = argc > 1 ? atof(argv[1]) : 1.0;
    if (!wxInitialize()) return 1;
    int n2 = int(1000 * std::sqrt(scale) + 0.5);
    int n3 = int(100 * std::cbrt(scale) + 0.5);
    bench("2-D 5-point", n2, n2, 1);
    bench("3-D 7-point", n3, n3, n3);
    wxUninitialize();
    return 0;
}
