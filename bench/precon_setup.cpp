// Set-up of the incomplete-Cholesky preconditioner (SparseCG::prepare with
// Orthomin: the factor, its compact copy and the level schedules of its
// sweeps, and the product's copy) for the 2-D 5-point and 3-D 7-point
// Laplacians of 10^6 unknowns on pools of 1, 2, 4 and 8 workers: cold (a
// fresh solver, all storage new) and warm (the solver of the run prepared
// again for the next solve, its storage reused; the kept build of an unchanged
// matrix is discarded first, so each warm run builds).  Each configuration is the
// median of repeated set-ups with the range; speed-ups are ratios of medians
// against 1 worker, timed in turn.  The preconditioner's application to one
// vector is compared bit for bit with the 1-worker set-up's.
//
// Usage: bench_precon_setup [scale (default 1.0: 10^6 unknowns)]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/init.h>

#include "bench/laplace_grid.h"
#include "bench/timing.h"
#include "containers/DVector.h"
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

// A fresh solver's set-up.
void cold(SparseMatrix& a, ServiceThreadVector* pool, const DVector& r, DVector* z) {
    Solver s(a, pool);
    s.prepare(a, r, z);
}

void run(const char* title, int nx, int ny, int nz) {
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
        Solver warm(a, &pool);
        warm.prepare(a, r, nullptr);
        bench::repeat_pair([&] { warm_one.prepare(a, r, nullptr); },
                           [&] { warm.prepare(a, r, nullptr); }, t1, tw);
        std::printf("  warm: 1 worker %s | %d workers %s: speed-up %.2f (%d runs)\n",
                    bench::text(t1, "%.3f").c_str(), w, bench::text(tw, "%.3f").c_str(),
                    t1.median / tw.median, tw.runs);
    }
}

} // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? atof(argv[1]) : 1.0;
    if (!wxInitialize()) return 1;
    const int n2 = int(1000 * std::sqrt(scale) + 0.5);
    const int n3 = int(100 * std::cbrt(scale) + 0.5);
    run("2-D 5-point Laplacian", n2, n2, 1);
    run("3-D 7-point Laplacian", n3, n3, n3);
    wxUninitialize();
    return 0;
}
