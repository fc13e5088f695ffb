// Set-up of the incomplete-Cholesky preconditioner (SparseCG::prepare with
// Orthomin: the factor, its compact copy and the level schedules of its
// sweeps, and the product's copy) for the 2-D 5-point and 3-D 7-point
// Laplacians of 10^6 unknowns on pools of 1, 2, 4 and 8 workers: cold (a
// fresh solver, all storage new) and warm (the solver of the run prepared
// again for the next solve, its storage reused; the kept build of an unchanged
// matrix is discarded first, so each warm run builds).  Each configuration is the
// median of repeated set-ups with the range; speed-ups are ratios of medians
// against 1 worker, timed in turn (the workers idle while the 1-worker set-up
// runs, which this machine's processors answer with a slow start), and at 8
// workers also of the 8-worker set-ups timed back to back (the workers busy, as
// in a run whose solves keep them so) against the same 1-worker median.  The preconditioner's
// application to one vector is compared bit for bit with the 1-worker set-up's.  Two controls of
// the warm set-up's shape (as many pool jobs over the rows, the pools idle in
// the same turns) show what the machine gives at 8 workers: arithmetic on
// registers only, and a stream over arrays of the matrix's size.  The last
// lines are the headline: each 8-worker speed-up beside the controls'.
//
// Usage: bench_precon_setup [scale (default 1.0: 10^6 unknowns)]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/init.h>

#include "bench/laplace_grid.h"
#include "bench/timing.h"
#include "containers/DVector.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "sparse/SparseMatrix.h"

namespace {

// A solver with the incomplete Cholesky preconditioner on the pool.
struct Solver {
    ServiceThreadVector* slot;
    SolverControls controls;
    SparseCG cg;
    Solver(SparseMatrix& a, ServiceThreadVector* pool) : slot(pool) {
        controls.init(nullptr, &slot, nullptr);
        controls.method = method_orthomin;
        controls.precon = precon_ilu;
        cg.apply_settings(controls);
        cg.set_matrix(&a, "A");
        cg.symmetry_state = 1;
    }
    // One set-up; z gets M^-1 r.
    void prepare(SparseMatrix& a, const DVector& r, DVector* z) {
        cg.discard_build();
        cg.set_matrix(&a, "A");
        cg.symmetry_state = 1;
        cg.prepare();
        if (cg.built_kind() != precon_ilu) std::printf("  (preconditioner fell back)\n");
        if (z) cg.precondition(*z, nullptr, r);
    }
};

// The controls: control_jobs pool jobs over the rows, each doing per row a
// dependent chain of 4 width multiply-adds (compute) or a stream y = x + s z
// over arrays of width entries per row (stream), width the matrix's entries
// per row.
constexpr int control_jobs = 5;

struct Control {
    int n, width;
    std::vector<double> x, y, z;
    Control(int rows, int w) : n(rows), width(w) {
        const size_t len = size_t(rows) * size_t(w);
        x.assign(len, 1.0);
        y.assign(len, 0.0);
        z.assign(len, 0.5);
    }
    void compute(ServiceThreadVector* pool) {
        for (int j = 0; j < control_jobs; j++)
            pool_loop::run(pool, n, "control", [&](int first, int last) {
                for (int i = first; i <= last; i++) {
                    double t = 1.0 + 1e-9 * i;
                    for (int k = 0; k < 4 * width; k++)
                        t = t * 0.999999 + 1e-7;
                    y[size_t(i - 1) * width] = t;
                }
            });
    }
    void stream(ServiceThreadVector* pool) {
        for (int j = 0; j < control_jobs; j++)
            pool_loop::run(pool, n, "control", [&](int first, int last) {
                const size_t b = size_t(first - 1) * width, e = size_t(last) * width;
                for (size_t k = b; k < e; k++)
                    y[k] = x[k] + 0.5 * z[k];
            });
    }
};

// What the headline prints for one grid.
struct Headline {
    const char* title;
    double warm, cold, compute, stream;
    double warm_busy, cold_busy; // 8-worker set-ups back to back
};

// A fresh solver's set-up.
void cold(SparseMatrix& a, ServiceThreadVector* pool, const DVector& r, DVector* z) {
    Solver s(a, pool);
    s.prepare(a, r, z);
}

Headline run(const char* title, int nx, int ny, int nz) {
    Headline h{title, 0, 0, 0, 0, 0, 0};
    SparseMatrix a;
    assemble_laplacian(a, nx, ny, nz);
    DVector r(a.n), z1, z;
    for (int i = 1; i <= a.n; i++)
        r[i] = std::cos(0.3 * i);
    std::printf("%s, %d unknowns: set-up in s, median [min - max]\n", title, a.n);
    ServiceThreadVector one(1, nullptr, nullptr);
    cold(a, &one, r, &z1);
    Solver warm_one(a, &one);
    warm_one.prepare(a, r, nullptr);
    for (int w : {2, 4, 8}) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        cold(a, &pool, r, &z);
        const bool same = std::memcmp(z.data() + 1, z1.data() + 1, sizeof(double) * a.n) == 0;
        bench::Stats t1, tw;
        bench::repeat_pair([&] { cold(a, &one, r, nullptr); }, [&] { cold(a, &pool, r, nullptr); },
                           t1, tw);
        std::printf("  cold: 1 worker %s | %d workers %s: speed-up %.2f (%d runs)%s\n",
                    bench::text(t1, "%.3f").c_str(), w, bench::text(tw, "%.3f").c_str(),
                    t1.median / tw.median, tw.runs, same ? "" : "  PRECONDITIONER DIFFERS");
        if (w == 8) {
            h.cold = t1.median / tw.median;
            const bench::Stats busy = bench::repeat([&] { cold(a, &pool, r, nullptr); });
            h.cold_busy = t1.median / busy.median;
            std::printf("  cold: 8 workers back to back %s: speed-up %.2f (%d runs)\n",
                        bench::text(busy, "%.3f").c_str(), h.cold_busy, busy.runs);
        }
        Solver warm(a, &pool);
        warm.prepare(a, r, nullptr);
        bench::repeat_pair([&] { warm_one.prepare(a, r, nullptr); },
                           [&] { warm.prepare(a, r, nullptr); }, t1, tw);
        std::printf("  warm: 1 worker %s | %d workers %s: speed-up %.2f (%d runs)\n",
                    bench::text(t1, "%.3f").c_str(), w, bench::text(tw, "%.3f").c_str(),
                    t1.median / tw.median, tw.runs);
        if (w == 8) {
            h.warm = t1.median / tw.median;
            const bench::Stats busy = bench::repeat([&] { warm.prepare(a, r, nullptr); });
            h.warm_busy = t1.median / busy.median;
            std::printf("  warm: 8 workers back to back %s: speed-up %.2f (%d runs)\n",
                        bench::text(busy, "%.3f").c_str(), h.warm_busy, busy.runs);
        }
    }
    ServiceThreadVector eight(8, nullptr, nullptr);
    Control control(a.n, int(a.entries() / a.n));
    for (int k = 0; k < 2; k++) {
        bench::Stats k1, k8;
        if (k == 0)
            bench::repeat_pair([&] { control.compute(&one); }, [&] { control.compute(&eight); }, k1,
                               k8);
        else
            bench::repeat_pair([&] { control.stream(&one); }, [&] { control.stream(&eight); }, k1,
                               k8);
        std::printf(
            "  control (%s, %d jobs): 1 worker %s | 8 workers %s: speed-up %.2f (%d runs)\n",
            k == 0 ? "registers" : "stream", control_jobs, bench::text(k1, "%.4f").c_str(),
            bench::text(k8, "%.4f").c_str(), k1.median / k8.median, k8.runs);
        (k == 0 ? h.compute : h.stream) = k1.median / k8.median;
    }
    return h;
}

} // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? atof(argv[1]) : 1.0;
    if (!wxInitialize()) return 1;
    const int n2 = int(1000 * std::sqrt(scale) + 0.5);
    const int n3 = int(100 * std::cbrt(scale) + 0.5);
    const Headline h[] = {run("2-D 5-point Laplacian", n2, n2, 1),
                          run("3-D 7-point Laplacian", n3, n3, n3)};
    std::printf("Incomplete Cholesky set-up, speed-up of 8 workers over 1 (goal 3; in turn with "
                "1 worker, and back to back), with the controls' on the same pools:\n");
    for (const Headline& x : h)
        std::printf(
            "  %s: warm %.2f (back to back %.2f), cold %.2f (back to back %.2f) | controls: "
            "registers %.2f, stream %.2f\n",
            x.title, x.warm, x.warm_busy, x.cold, x.cold_busy, x.compute, x.stream);
    wxUninitialize();
    return 0;
}
