// Global-system benchmark: a P2 Poisson problem on the unit square, 400 x 400
// squares in 320,000 triangles, 641,601 unknowns with value conditions on the
// whole border.  Per phase, the median, minimum and maximum seconds over
// repeated runs (at least five) on 1 and 8 workers: the boundary tables, the numbering of unknowns,
// the reduction of the value rows, the scaling (factors, matrix and right side) and the iterative
// solve.  The element assembly is set-up (its own issue); it is timed apart.
//
// Usage: bench_global_system [squares per side (default 400)] [runs (default 5)]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <wx/init.h>

#include "bench/timing.h"
#include "runtime/ServiceThreadVector.h"
#include "support/SystemFixture.h"
#include "system/BCTables.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace {

using bench::now;

// The exact stiffness matrix and load vector of the hierarchical P2 basis
// (vertex functions, then the side functions 4 la lb of sides (2,3), (3,1),
// (1,2)) on one straight triangle, for -div grad u = 1.
void p2_element(const DPoint3 p[3], DMatrix& k, DVector& f) {
    const double area =
        0.5 * ((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y));
    double gx[3], gy[3];
    for (int i = 0; i < 3; i++) {
        const DPoint3 &a = p[(i + 1) % 3], &b = p[(i + 2) % 3];
        gx[i] = (a.y - b.y) / (2 * area);
        gy[i] = (b.x - a.x) / (2 * area);
    }
    auto g = [&](int i, int j) { return gx[i] * gx[j] + gy[i] * gy[j]; };
    auto mass = [&](int i, int j) { return area * (i == j ? 2.0 : 1.0) / 12; };
    const int side[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    k.Resize(6, 6, 0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            k(i + 1, j + 1) = area * g(i, j);
    for (int i = 0; i < 3; i++)
        for (int s = 0; s < 3; s++) {
            const int a = side[s][0], b = side[s][1];
            const double x = 4 * area / 3 * (g(i, a) + g(i, b));
            k(i + 1, s + 4) = k(s + 4, i + 1) = x;
        }
    for (int s = 0; s < 3; s++)
        for (int t = 0; t < 3; t++) {
            const int a = side[s][0], b = side[s][1], c = side[t][0], d = side[t][1];
            k(s + 4, t + 4) = 16 * (g(a, c) * mass(b, d) + g(a, d) * mass(b, c) +
                                    g(b, c) * mass(a, d) + g(b, d) * mass(a, c));
        }
    f.resize(6, 6);
    for (int i = 1; i <= 6; i++)
        f[i] = area / 3;
}

struct Phases {
    std::vector<double> tables, numbering, assembly, reduction, scaling, solve;
    int iterations = 0, unknowns = 0;
    double error = 0;
};

void run(int n, int workers, int runs, Phases& out) {
    for (int rep = 0; rep < runs; rep++) {
        sysfix::Square sq(n, 2);
        const int u = sq.field("u");
        for (int e = 1; e <= 4; e++)
            sq.add_bc(e, u, bc_val, 0);
        sq.solve_for({u});
        ServiceThreadVector pool(workers, nullptr, nullptr);
        ServiceThreadVector* slot = &pool;
        PDEData& pd = sq.pd;
        pd.solver_controls[0].init(&pd.double_pool, &slot, nullptr);
        pd.solver_controls[0].set_limits(1e-8, 0, 5000);

        double t0 = now();
        BCTables::tabulate_bcs(pd, false);
        out.tables.push_back(now() - t0);
        MasterMatrix& mm = MasterMatrix::of(pd);
        mm.set_controls(pd.solver_controls[0]);
        t0 = now();
        Loading::map_master(pd);
        out.numbering.push_back(now() - t0);
        out.unknowns = mm.T;

        t0 = now();
        CompMesh& m = *sq.mesh;
        DMatrix k;
        DVector f;
        DPoint3 p[3];
        LVector cofs;
        mm.clear_values();
        for (int c = 1; c <= m.ncells; c++) {
            m.load_cell(m.context, c);
            for (int i = 0; i < 3; i++)
                p[i] = m.pos[m.nodix(c, i + 1)];
            p2_element(p, k, f);
            cofs.copy(m.context.ecofix);
            mm.load_submatrix("IM", cofs, k, u, u, 0);
            mm.load_rhs("I+", cofs, f, u, 0);
        }
        for (int r = mm.I + 1; r <= mm.M; r++)
            mm.load_element("BM", mm.row_coefficients[r], 1.0, u, u, 0);
        out.assembly.push_back(now() - t0);

        t0 = now();
        mm.reduce(false);
        out.reduction.push_back(now() - t0);

        t0 = now();
        DVector ranges, none, scales;
        ranges.push(1);
        scales.push(1);
        mm.scale_factors(ranges, none, scales, 11);
        mm.scale_matrix();
        mm.reduce_rhs();
        mm.scale_rhs();
        out.scaling.push_back(now() - t0);

        t0 = now();
        const int result = mm.solve(false, 10);
        out.solve.push_back(now() - t0);
        out.iterations = mm.Tsolver.iterations;
        if (result < 0) std::printf("  solve failed: %s\n", SparseCG::status_name(result));
        mm.unscale_solution();
        // The centre value of -lap u = 1 with u = 0 on the unit square's border.
        const int centre = sq.node_at(0.5, 0.5);
        const int row = mm.VCRowmap[u][m.nodecoflist[1][centre]];
        out.error = std::fabs(mm.solution[row] - 0.0736713532814);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 5);
    if (!wxInitialize()) return 1;
    std::printf("P2 Poisson on %d x %d squares, %d runs on 1 and on 8 workers: seconds, median "
                "[min - max]\n",
                n, n, runs);
    for (int workers : {1, 8}) {
        Phases ph;
        run(n, workers, runs, ph);
        std::printf("%d worker%s: %d unknowns, %d iterations, centre error %.2e\n", workers,
                    workers == 1 ? "" : "s", ph.unknowns, ph.iterations, ph.error);
        const std::pair<const char*, const std::vector<double>*> phases[] = {
            {"tables", &ph.tables},       {"numbering", &ph.numbering}, {"assembly", &ph.assembly},
            {"reduction", &ph.reduction}, {"scaling", &ph.scaling},     {"solve", &ph.solve}};
        for (const auto& [name, times] : phases)
            std::printf("  %-10s %s\n", name,
                        bench::text(bench::summarize(*times), "%.3f").c_str());
    }
    wxUninitialize();
    return 0;
}
