// Sparse solver benchmark on the 2-D 5-point and 3-D 7-point Laplacians of
// 10^6 unknowns (Dirichlet boundary, known solution):
//  - a pooled stream triad over the product's footprint and the threaded sparse
//    product on 1, 4 and 8 workers, the product's bandwidth against the triad's
//    at the same worker count;
//  - the 2-D incomplete LU build row by row and column by column;
//  - conjugate gradients with the diagonal preconditioner and with incomplete
//    Cholesky (natural order) on 1, 4 and 8 workers, each run to the same final
//    relative error of the solution (by iteration count), and Eigen's conjugate
//    gradient (one thread) with the same kind of preconditioner run to that
//    error.  Like is compared with like: our 1 worker against Eigen's one
//    thread, our 8 workers against our 1 worker.
// Every solve runs a fixed number of iterations, found so that the relative
// error just reaches the target; the errors reached are printed beside the
// times.  Every time is the median of repeated runs with the range beside it;
// ratios are ratios of medians of this run.
//
// Usage: bench_sparse_laplace [target error (default 1e-4)] [scale (default 1.0)]
// (the solver's status lines go to the log, here the standard output).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <eigen3/Eigen/IterativeLinearSolvers>
#include <eigen3/Eigen/Sparse>
#include <wx/init.h>

#include "containers/DVector.h"
#include "bench/laplace_grid.h"
#include "bench/timing.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "sparse/SparseMatrix.h"

namespace {

const int worker_counts[] = {1, 4, 8};

using bench::now;

double rel_error(const double* x, const std::vector<double>& xs) {
    double e = 0, r = 0;
    for (size_t i = 1; i < xs.size(); i++) {
        e += (x[i] - xs[i]) * (x[i] - xs[i]);
        r += xs[i] * xs[i];
    }
    return std::sqrt(e / r);
}

// The bytes one product moves: entries, row starts and the two vectors.
double product_bytes(const CompactMatrix& c) {
    return double(c.entries()) * 12 + double(c.n + 1) * 8 + 2.0 * c.n * 8;
}

// Stream triad a = b + s c on the pool over `bytes` of three arrays, in GB/s:
// 32 bytes per element (two reads, and the write with its line fetched first).
bench::Stats triad_rate(ServiceThreadVector* pool, double bytes) {
    const int n = int(bytes / 24);
    DVector a(n), b(n), c(n);
    for (int i = 1; i <= n; i++) {
        b[i] = 1.0 + 1e-7 * i;
        c[i] = 2.0 - 1e-7 * i;
    }
    double* ap = a.data();
    const double* bp = b.data();
    const double* cp = c.data();
    auto triad = [&] {
        pool_loop::run(pool, n, "triad", [=](int f, int l) {
            for (int i = f; i <= l; i++)
                ap[i] = bp[i] + 0.5 * cp[i];
        });
    };
    triad();
    return bench::repeat(triad, {15, 31}).rate(32.0 * n / 1e9);
}

// One threaded product, in GB/s.
bench::Stats product_rate(const CompactMatrix& c, ServiceThreadVector* pool) {
    DVector x(c.n), y;
    for (int i = 1; i <= c.n; i++)
        x[i] = 1.0 / i;
    c.multiply(y, x, pool);
    return bench::repeat([&] { c.multiply(y, x, pool); }, {15, 31}).rate(product_bytes(c) / 1e9);
}

void bandwidth(const SparseMatrix& a) {
    CompactMatrix c(a);
    printf("  bandwidth GB/s over %.0f MB (triad and product alike):\n", product_bytes(c) / 1e6);
    for (int w : worker_counts) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        const bench::Stats tr = triad_rate(&pool, product_bytes(c));
        const bench::Stats pr = product_rate(c, &pool);
        printf("    %d worker%s: triad %s, product %s (%.2f of the triad)\n", w, w == 1 ? " " : "s",
               bench::text(tr, "%.2f").c_str(), bench::text(pr, "%.2f").c_str(),
               pr.median / tr.median);
    }
}

// The unsymmetric incomplete LU build, row by row and column by column (the
// same factor, checked bit for bit).
void ilu_build(SparseMatrix& a) {
    SparseMatrix rows, cols;
    DVector u1, u2;
    cols.ilu_profile_cap = 0;
    bench::Stats tr, tc;
    bench::repeat_pair([&] { rows.ilu_factor(a, u1); }, [&] { cols.ilu_factor(a, u2); }, tr, tc,
                       {5, 5});
    bool same = true;
    for (int i = 1; i <= a.n && same; i++) {
        same = u1.data()[i] == u2.data()[i];
        for (int k = 1; k <= a.row(i).len && same; k++)
            same = rows.row(i).val[k] == cols.row(i).val[k];
    }
    printf("  ILU build, 1 thread: row by row %s s, column by column %s s, %s\n",
           bench::text(tr, "%.3f").c_str(), bench::text(tc, "%.3f").c_str(),
           same ? "same factor" : "FACTORS DIFFER");
}

struct Run {
    int iterations = 0;
    double setup = 0, solve = 0, error = 0;
};

// Repeated runs of one configuration: set-up and solve statistics.
struct Timed {
    Run last;
    bench::Stats setup, solve;
};

const int timed_runs = 5;

template <class F> Timed timed(F run) {
    std::vector<double> s, t;
    Timed r;
    for (int k = 0; k < timed_runs; k++) {
        r.last = run();
        s.push_back(r.last.setup);
        t.push_back(r.last.solve);
    }
    r.setup = bench::summarize(s);
    r.solve = bench::summarize(t);
    return r;
}

// The fewest iterations (within about 2%) at which run(k) reaches the target
// error, from a first guess: the error of conjugate gradients falls about
// geometrically, so a secant in log(error) closes in within a few solves.
Run to_error(double target, int guess, const std::function<Run(int)>& run) {
    Run lo, hi;
    lo.error = 1; // zero iterations: x = 0
    bool have_hi = false;
    const double lt = std::log(target);
    int k = std::max(guess, 2);
    for (int tries = 0; tries < 10; tries++) {
        Run r = run(k);
        if (r.error <= target) {
            hi = r;
            have_hi = true;
        } else {
            lo = r;
        }
        int slack = std::max(1, hi.iterations / 50);
        if (have_hi && hi.iterations - lo.iterations <= slack) return hi;
        double llo = std::log(lo.error);
        if (!have_hi) {
            // Extrapolate the line through (0, log 1) and lo, with a margin.
            double f = llo < 0 ? lt / llo : 2;
            k = std::max(lo.iterations + 1, int(std::ceil(1.02 * f * lo.iterations)));
            continue;
        }
        double f = (lt - llo) / (std::log(hi.error) - llo);
        k = lo.iterations + int(std::ceil(f * (hi.iterations - lo.iterations)));
        // Probe just below hi first: a good guess is confirmed in one solve.
        k = std::min(k, hi.iterations - slack);
        k = std::clamp(k, lo.iterations + 1, hi.iterations - 1);
    }
    return have_hi ? hi : lo;
}

// Our conjugate gradient (Orthomin) with kind `kind`, exactly k iterations.
Run run_ours(SparseMatrix& a, const DVector& b, const std::vector<double>& xs,
             ServiceThreadVector* pool, int kind, int k, double tolerance = 1e-300) {
    ServiceThreadVector* slot = pool;
    SolverControls controls;
    controls.init(nullptr, &slot, nullptr);
    controls.method = method_orthomin;
    controls.precon = kind;
    controls.tolerance = tolerance;
    controls.iteration_limit = k;
    SparseCG cg;
    cg.apply_settings(controls);
    cg.set_matrix(&a, "A");
    Run r;
    double t0 = now();
    cg.prepare();
    r.setup = now() - t0;
    DVector x;
    t0 = now();
    cg.cg(x, b);
    r.solve = now() - t0;
    r.iterations = cg.iterations;
    r.error = rel_error(x.data(), xs);
    return r;
}

template <class Precon>
Run run_eigen(const Eigen::SparseMatrix<double>& m, const Eigen::VectorXd& rhs,
              const std::vector<double>& xs, int k) {
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper, Precon>
        solver;
    solver.setTolerance(1e-300);
    solver.setMaxIterations(k);
    Run r;
    double t0 = now();
    solver.compute(m);
    r.setup = now() - t0;
    t0 = now();
    Eigen::VectorXd x = solver.solve(rhs);
    r.solve = now() - t0;
    r.iterations = int(solver.iterations());
    std::vector<double> xv(xs.size(), 0.0);
    for (size_t i = 1; i < xs.size(); i++)
        xv[i] = x[Eigen::Index(i - 1)];
    r.error = rel_error(xv.data(), xs);
    return r;
}

void print_run(const char* who, int workers, const Timed& r) {
    printf("    %-8s %d thread%s  iterations %5d  error %.2e  set-up %s s  solve %s s  "
           "%.3f ms/it\n",
           who, workers, workers == 1 ? " " : "s", r.last.iterations, r.last.error,
           bench::text(r.setup, "%.3f").c_str(), bench::text(r.solve, "%.3f").c_str(),
           1e3 * r.solve.median / std::max(1, r.last.iterations));
}

// One preconditioner kind: ours on 1, 4 and 8 workers and Eigen on one thread,
// all at the same final error.
template <class EigenPrecon>
void compare(const char* title, SparseMatrix& a, const DVector& b, const std::vector<double>& xs,
             const Eigen::SparseMatrix<double>& m, const Eigen::VectorXd& rhs, int kind,
             double target) {
    printf("  CG / %s, target relative error %.1e; median [min - max] of %d runs\n", title, target,
           timed_runs);
    std::vector<std::unique_ptr<ServiceThreadVector>> pools;
    for (int w : worker_counts)
        pools.push_back(std::make_unique<ServiceThreadVector>(w, nullptr, nullptr));
    ServiceThreadVector* fast = pools.back().get();
    // First guess: our default solve, which stops on the solution's stagnation.
    Run def = run_ours(a, b, xs, fast, kind, 100000, 1e-6);
    printf("    (our default stopping rule: %d iterations, error %.2e)\n", def.iterations,
           def.error);
    // Iterations are the same on any worker count: find them on the largest.
    Run best =
        to_error(target, def.iterations, [&](int k) { return run_ours(a, b, xs, fast, kind, k); });
    std::vector<Timed> ours;
    for (size_t p = 0; p < pools.size(); p++) {
        ServiceThreadVector* pool = pools[p].get();
        Timed r = timed([&] { return run_ours(a, b, xs, pool, kind, best.iterations); });
        print_run("Morvane", worker_counts[p], r);
        ours.push_back(r);
    }
    Run e1 = to_error(target, best.iterations,
                      [&](int k) { return run_eigen<EigenPrecon>(m, rhs, xs, k); });
    Timed e = timed([&] { return run_eigen<EigenPrecon>(m, rhs, xs, e1.iterations); });
    print_run("Eigen", 1, e);
    const Timed &one = ours.front(), &eight = ours.back();
    printf("    Morvane 8 workers / 1 worker: per-iteration speed-up %.2f, set-up speed-up %.2f\n",
           (one.solve.median / one.last.iterations) / (eight.solve.median / eight.last.iterations),
           one.setup.median / eight.setup.median);
    printf("    time ratio Morvane 1 worker / Eigen 1 thread at equal error: solve %.2f, set-up + "
           "solve %.2f\n",
           one.solve.median / e.solve.median,
           (one.setup.median + one.solve.median) / (e.setup.median + e.solve.median));
}

void run_case(const char* title, int nx, int ny, int nz, double target) {
    printf("%s: %d x %d x %d = %d unknowns\n", title, nx, ny, nz, nx * ny * nz);
    SparseMatrix a;
    double t0 = now();
    assemble_laplacian(a, nx, ny, nz);
    printf("  assembly %.3f s, %lld entries\n", now() - t0, (long long)a.entries());
    int n = a.n;
    std::vector<double> xs(n + 1);
    DVector xv(n), b;
    for (int i = 1; i <= n; i++)
        xv[i] = xs[i] = 1 + std::sin(0.001 * i) + 0.5 * std::cos(0.37 * i);
    a.multiply(b, xv);
    bandwidth(a);
    if (nz == 1) ilu_build(a);

    std::vector<Eigen::Triplet<double>> t;
    t.reserve(size_t(a.entries()));
    for (int i = 1; i <= n; i++)
        for (int k = 1; k <= a.row(i).len; k++)
            t.emplace_back(i - 1, a.row(i).key[k] - 1, a.row(i).val[k]);
    Eigen::SparseMatrix<double> m(n, n);
    m.setFromTriplets(t.begin(), t.end());
    Eigen::VectorXd rhs(n);
    for (int i = 0; i < n; i++)
        rhs[i] = b.data()[i + 1];
    compare<Eigen::DiagonalPreconditioner<double>>("diagonal", a, b, xs, m, rhs, precon_dinv,
                                                   target);
    compare<Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>>>(
        "incomplete Cholesky (natural order)", a, b, xs, m, rhs, precon_ilu, target);
    printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    double target = argc > 1 ? atof(argv[1]) : 1e-4;
    double scale = argc > 2 ? atof(argv[2]) : 1.0;
    if (!wxInitialize()) return 1;
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    printf("OPENBLAS_NUM_THREADS=%s; Eigen single-threaded\n", threads ? threads : "(unset)");
    int n2 = int(1000 * std::sqrt(scale) + 0.5);
    int n3 = int(100 * std::cbrt(scale) + 0.5);
    run_case("2-D 5-point Laplacian", n2, n2, 1, target);
    run_case("3-D 7-point Laplacian", n3, n3, n3, target);
    wxUninitialize();
    return 0;
}
