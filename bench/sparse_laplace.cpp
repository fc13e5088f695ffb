// Sparse solver benchmark on the 2-D 5-point and 3-D 7-point Laplacians of
// 10^6 unknowns (Dirichlet boundary, known solution):
//  - a pooled stream triad and the threaded sparse product on 1, 4 and 8
//    workers, the product's bandwidth against the triad's;
//  - the 2-D incomplete LU build row by row and column by column;
//  - conjugate gradients with the diagonal preconditioner and with incomplete
//    Cholesky (natural order) on 1, 4 and 8 workers, each run to the same final
//    relative error of the solution (by iteration count), against Eigen's
//    conjugate gradient (single-threaded) with the same kind of preconditioner
//    run to that error.
// Every solve runs a fixed number of iterations, found so that the relative
// error just reaches the target; the errors reached are printed beside the
// times.
//
// Usage: bench_sparse_laplace [target error (default 1e-4)] [scale (default 1.0)]
// (the solver's status lines go to the log, here the standard output).
#include <algorithm>
#include <chrono>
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
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "sparse/SparseMatrix.h"

namespace {

const int worker_counts[] = {1, 4, 8};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Median of f() over `reps` runs.
template <class F> double median_time(int reps, F f) {
    std::vector<double> t;
    for (int r = 0; r < reps; r++) {
        double t0 = now();
        f();
        t.push_back(now() - t0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double rel_error(const double* x, const std::vector<double>& xs) {
    double e = 0, r = 0;
    for (size_t i = 1; i < xs.size(); i++) {
        e += (x[i] - xs[i]) * (x[i] - xs[i]);
        r += xs[i] * xs[i];
    }
    return std::sqrt(e / r);
}

// Stream triad a = b + s c on the pool, in GB/s (three arrays moved).
double triad_rate(ServiceThreadVector* pool) {
    const int n = 10000000;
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
    double t = median_time(15, triad);
    return 3.0 * 8 * n / t / 1e9;
}

// One threaded product, in GB/s (entries, row starts and the two vectors).
double product_rate(const CompactMatrix& c, ServiceThreadVector* pool) {
    DVector x(c.n), y;
    for (int i = 1; i <= c.n; i++)
        x[i] = 1.0 / i;
    c.multiply(y, x, pool);
    double t = median_time(25, [&] { c.multiply(y, x, pool); });
    double bytes = double(c.entries()) * 12 + double(c.n + 1) * 8 + 2.0 * c.n * 8;
    return bytes / t / 1e9;
}

void bandwidth(const SparseMatrix& a) {
    CompactMatrix c(a);
    printf("  bandwidth GB/s");
    for (int w : worker_counts) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        double tr = triad_rate(&pool);
        double pr = product_rate(c, &pool);
        printf(" | %d workers: triad %6.2f, product %6.2f (%.2f of triad)", w, tr, pr, pr / tr);
    }
    printf("\n");
}

// The unsymmetric incomplete LU build, row by row and column by column (the
// same factor, checked bit for bit).
void ilu_build(SparseMatrix& a) {
    SparseMatrix rows, cols;
    DVector u1, u2;
    double t0 = now();
    rows.ilu_factor(a, u1);
    double tr = now() - t0;
    cols.ilu_profile_cap = 0;
    t0 = now();
    cols.ilu_factor(a, u2);
    double tc = now() - t0;
    bool same = true;
    for (int i = 1; i <= a.n && same; i++) {
        same = u1.data()[i] == u2.data()[i];
        for (int k = 1; k <= a.row(i).len && same; k++)
            same = rows.row(i).val[k] == cols.row(i).val[k];
    }
    printf("  ILU build: row by row %.3f s, column by column %.3f s, %s\n", tr, tc,
           same ? "same factor" : "FACTORS DIFFER");
}

struct Run {
    int iterations = 0;
    double setup = 0, solve = 0, error = 0;
};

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

void print_run(const char* who, int workers, const Run& r) {
    printf("    %-8s %d thread%s  iterations %5d  error %.2e  set-up %7.3f s  solve %7.3f s  "
           "%7.3f ms/it\n",
           who, workers, workers == 1 ? " " : "s", r.iterations, r.error, r.setup, r.solve,
           1e3 * r.solve / std::max(1, r.iterations));
}

// One preconditioner kind: ours on 1, 4 and 8 workers and Eigen on one thread,
// all at the same final error.
template <class EigenPrecon>
void compare(const char* title, SparseMatrix& a, const DVector& b, const std::vector<double>& xs,
             const Eigen::SparseMatrix<double>& m, const Eigen::VectorXd& rhs, int kind,
             double target) {
    printf("  CG / %s, target relative error %.1e\n", title, target);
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
    std::vector<Run> ours;
    for (size_t p = 0; p < pools.size(); p++) {
        Run r = pools[p].get() == fast ? best
                                       : run_ours(a, b, xs, pools[p].get(), kind, best.iterations);
        print_run("Morvane", worker_counts[p], r);
        ours.push_back(r);
    }
    Run e = to_error(target, best.iterations,
                     [&](int k) { return run_eigen<EigenPrecon>(m, rhs, xs, k); });
    print_run("Eigen", 1, e);
    printf("    per-iteration speed-up 1 -> 8 workers: %.2fx\n",
           (ours.front().solve / ours.front().iterations) /
               (ours.back().solve / ours.back().iterations));
    for (size_t p = 0; p < ours.size(); p++)
        printf("    time ratio Morvane %d thread%s / Eigen 1 thread at equal error: solve %.2f, "
               "set-up + solve %.2f\n",
               worker_counts[p], worker_counts[p] == 1 ? " " : "s", ours[p].solve / e.solve,
               (ours[p].setup + ours[p].solve) / (e.setup + e.solve));
}

void bench(const char* title, int nx, int ny, int nz, double target) {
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
    bench("2-D 5-point Laplacian", n2, n2, 1, target);
    bench("3-D 7-point Laplacian", n3, n3, n3, target);
    wxUninitialize();
    return 0;
}
