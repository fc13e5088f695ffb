// The incomplete-Cholesky triangular solves (L^-1 then L^-T) of the 2-D
// 5-point and 3-D 7-point Laplacians on pools of 1, 2, 4 and 8 workers, by
// levels, against the serial sweep on the calling thread; every result is
// checked bit for bit.  Times are medians of repeated solves with their range;
// each speed-up is the ratio of the serial median to the pool's, timed in turn.
// The same Laplacians follow in the solver's reverse Cuthill-McKee order cut
// into 24 slabs (sweep pieces), the form a large Orthomin/ILU solve runs in.
//
// Usage: bench_triangular_solve [scale (default 1.0: 10^6 unknowns)]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/init.h>

#include "containers/DVector.h"
#include "bench/laplace_grid.h"
#include "bench/timing.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/LevelSchedule.h"
#include "sparse/Reordering.h"
#include "sparse/SparseMatrix.h"

namespace {

// With `in_pieces`, the matrix in the solver's reverse Cuthill-McKee order cut
// into its slabs, whose sweeps run side by side.
void run_case(const char* title, int nx, int ny, int nz, bool in_pieces = false) {
    SparseMatrix a, f;
    assemble_laplacian(a, nx, ny, nz);
    CompactMatrix c;
    if (in_pieces) {
        CompactMatrix ca(a), p;
        std::vector<int32_t> perm, inv;
        auto pieces = std::make_shared<SweepPieces>();
        reverse_cuthill_mckee(ca, ca.n, perm, sweep_slabs, min_slab_rows, pieces.get());
        invert_permutation(perm, inv);
        p.load_permuted(ca, perm.data(), inv.data());
        p.pieces = pieces;
        if (!c.ic_factor(p, 0, nullptr)) {
            printf("%s: factor failed\n", title);
            return;
        }
    } else {
        if (!f.ic_factor(a, 0)) {
            printf("%s: factor failed\n", title);
            return;
        }
        c.load(f);
    }
    DVector r(c.n), ref, z;
    for (int i = 1; i <= c.n; i++)
        r[i] = std::cos(0.3 * i);
    auto solve = [&](DVector& out, ServiceThreadVector* pool) {
        c.lower_solve(out, r, pool);
        c.upper_solve(out, out, pool);
    };
    solve(ref, nullptr);
    printf("%s, %d unknowns (times in ms, median [min - max]):\n", title, c.n);
    for (int w : {1, 2, 4, 8}) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        solve(z, &pool);
        bench::Stats serial, pooled;
        bench::repeat_pair([&] { solve(ref, nullptr); }, [&] { solve(z, &pool); }, serial, pooled);
        bool same = std::memcmp(z.data() + 1, ref.data() + 1, sizeof(double) * c.n) == 0;
        const LevelSchedule* s = c.schedule(true, &pool);
        printf("  serial %s | %d worker%s %s, speed-up %.2f (%d runs)%s",
               bench::text(serial.scaled(1e3), "%.2f").c_str(), w, w == 1 ? " " : "s",
               bench::text(pooled.scaled(1e3), "%.2f").c_str(), serial.median / pooled.median,
               pooled.runs, same ? "" : " RESULT DIFFERS");
        if (s) printf(", %d levels", s->levels());
        if (c.pieces) printf(", %zu slabs", c.pieces->stages[0].size());
        printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    double scale = argc > 1 ? atof(argv[1]) : 1.0;
    if (!wxInitialize()) return 1;
    int n2 = int(1000 * std::sqrt(scale) + 0.5);
    int n3 = int(100 * std::cbrt(scale) + 0.5);
    run_case("2-D 5-point", n2, n2, 1);
    run_case("3-D 7-point", n3, n3, n3);
    run_case("2-D 5-point in slabs", n2, n2, 1, true);
    run_case("3-D 7-point in slabs", n3, n3, n3, true);
    wxUninitialize();
    return 0;
}
