// Sparse solver benchmark: 2-D 5-point and 3-D 7-point Laplacians of 10^6
// unknowns solved with the default method and preconditioner, one threaded
// product against the memory bandwidth it implies, the 2-D incomplete LU build
// row by row and column by column, and the same systems solved
// by Eigen's conjugate gradient with incomplete Cholesky for comparison.
//
// Usage: bench_sparse_laplace [workers (default 4)] [scale (default 1.0)]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <eigen3/Eigen/IterativeLinearSolvers>
#include <eigen3/Eigen/Sparse>
#include <wx/init.h>

#include "sparse/CompactMatrix.h"
#include "containers/DVector.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "sparse/SparseMatrix.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Grid nx x ny x nz (nz = 1: the 5-point stencil), Dirichlet boundary.
void assemble(SparseMatrix& a, int nx, int ny, int nz) {
    int n = nx * ny * nz;
    a.resize1(n, n, n);
    a.clear_rows();
    double diag = nz > 1 ? 6 : 4;
    int sx = 1, sy = nx, sz = nx * ny;
    for (int z = 1; z <= nz; z++)
        for (int y = 1; y <= ny; y++)
            for (int x = 1; x <= nx; x++) {
                int i = (z - 1) * sz + (y - 1) * sy + x;
                int hint = 0;
                if (z > 1) hint = a.add_element(i, i - sz, -1, hint);
                if (y > 1) hint = a.add_element(i, i - sy, -1, hint);
                if (x > 1) hint = a.add_element(i, i - sx, -1, hint);
                hint = a.add_element(i, i, diag, hint);
                if (x < nx) hint = a.add_element(i, i + sx, -1, hint);
                if (y < ny) hint = a.add_element(i, i + sy, -1, hint);
                if (z < nz) hint = a.add_element(i, i + sz, -1, hint);
            }
}

double rel_error(const double* x, const std::vector<double>& xs) {
    double e = 0, r = 0;
    for (size_t i = 1; i < xs.size(); i++) {
        e += (x[i] - xs[i]) * (x[i] - xs[i]);
        r += xs[i] * xs[i];
    }
    return std::sqrt(e / r);
}

struct Result {
    double setup = 0, solve = 0, error = 0;
    int iterations = 0;
};

Result run_ours(SparseMatrix& a, const DVector& b, const std::vector<double>& xs,
                ServiceThreadVector** slot, int kind, const char* title) {
    SolverControls controls;
    controls.init(nullptr, slot, nullptr);
    if (kind >= 0) controls.precon = kind;
    SparseCG cg;
    cg.apply_settings(controls);
    cg.set_matrix(&a, title);
    Result r;
    double t0 = now();
    cg.prepare();
    r.setup = now() - t0;
    DVector x;
    t0 = now();
    int status = cg.cg(x, b);
    r.solve = now() - t0;
    r.iterations = cg.iterations;
    r.error = rel_error(x.data(), xs);
    printf("  Morvane %-20s set-up %8.3f s  iterations %5d  solve %8.3f s  (%.3f ms/it)  "
           "status %s  error %.2e\n",
           cg.method_label.c_str(), r.setup, r.iterations, r.solve,
           1e3 * r.solve / std::max(1, r.iterations), SparseCG::status_name(status), r.error);
    return r;
}

template <class Ordering>
Result run_eigen(const Eigen::SparseMatrix<double>& m, const Eigen::VectorXd& rhs,
                 const std::vector<double>& xs, const char* title) {
    int n = int(m.rows());
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                             Eigen::IncompleteCholesky<double, Eigen::Lower, Ordering>>
        solver;
    solver.setTolerance(1e-6);
    Result r;
    double t0 = now();
    solver.compute(m);
    r.setup = now() - t0;
    t0 = now();
    Eigen::VectorXd x = solver.solve(rhs);
    r.solve = now() - t0;
    r.iterations = int(solver.iterations());
    std::vector<double> xv(n + 1, 0.0);
    for (int i = 0; i < n; i++)
        xv[i + 1] = x[i];
    r.error = rel_error(xv.data(), xs);
    printf("  Eigen   %-20s set-up %8.3f s  iterations %5d  solve %8.3f s  (%.3f ms/it)  "
           "error %.2e\n",
           title, r.setup, r.iterations, r.solve, 1e3 * r.solve / std::max(1, r.iterations),
           r.error);
    return r;
}

// Eigen's CG with incomplete Cholesky (its default AMD ordering, then the
// natural ordering), relative residual 1e-6; returns the default's result.
Result run_eigen_all(const SparseMatrix& a, const DVector& b, const std::vector<double>& xs,
                     const Result& ours) {
    int n = a.n;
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
    Result amd = run_eigen<Eigen::AMDOrdering<int>>(m, rhs, xs, "CG/IC (AMD order)");
    Result nat = run_eigen<Eigen::NaturalOrdering<int>>(m, rhs, xs, "CG/IC (natural)");
    for (const Result* e : {&amd, &nat})
        printf("  time ratio Morvane/Eigen %s: solve %.2f, set-up + solve %.2f\n",
               e == &amd ? "AMD    " : "natural", ours.solve / e->solve,
               (ours.setup + ours.solve) / (e->setup + e->solve));
    return amd;
}

void product_rate(const SparseMatrix& a, ServiceThreadVector* pool) {
    CompactMatrix c(a);
    DVector x(a.n), y;
    for (int i = 1; i <= a.n; i++)
        x[i] = 1.0 / i;
    c.multiply(y, x, pool);
    int reps = 20;
    double t0 = now();
    for (int r = 0; r < reps; r++)
        c.multiply(y, x, pool);
    double t = (now() - t0) / reps;
    double bytes = double(c.entries()) * 12 + double(a.n + 1) * 8 + 2.0 * a.n * 8;
    printf("  one sparse product: %.3f ms, %.1f MB moved, %.2f GB/s\n", 1e3 * t, bytes / 1e6,
           bytes / t / 1e9);
}

// Product time on pools of 1, 2, 4 and 8 workers.
void product_scaling(const SparseMatrix& a) {
    CompactMatrix c(a);
    DVector x(a.n), y;
    for (int i = 1; i <= a.n; i++)
        x[i] = 1.0 / i;
    printf("  product scaling:");
    double t1 = 0;
    for (int w : {1, 2, 4, 8}) {
        ServiceThreadVector pool(w, nullptr, nullptr);
        c.multiply(y, x, &pool);
        int reps = 20;
        double t0 = now();
        for (int r = 0; r < reps; r++)
            c.multiply(y, x, &pool);
        double t = (now() - t0) / reps;
        if (w == 1) t1 = t;
        printf("  %d: %.2f ms (x%.1f)", w, 1e3 * t, t1 / t);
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

void bench(const char* title, int nx, int ny, int nz, ServiceThreadVector* pool) {
    printf("%s: %d x %d x %d = %d unknowns\n", title, nx, ny, nz, nx * ny * nz);
    SparseMatrix a;
    double t0 = now();
    assemble(a, nx, ny, nz);
    printf("  assembly %.3f s, %lld entries\n", now() - t0, (long long)a.entries());
    int n = a.n;
    std::vector<double> xs(n + 1);
    DVector xv(n), b;
    for (int i = 1; i <= n; i++)
        xv[i] = xs[i] = 1 + std::sin(0.001 * i) + 0.5 * std::cos(0.37 * i);
    a.multiply(b, xv);
    product_rate(a, pool);
    product_scaling(a);
    if (nz == 1) ilu_build(a);
    ServiceThreadVector* slot = pool;
    Result ours = run_ours(a, b, xs, &slot, -1, title);
    run_ours(a, b, xs, &slot, precon_ilu, title);
    run_eigen_all(a, b, xs, ours);
    printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int workers = argc > 1 ? atoi(argv[1]) : 4;
    double scale = argc > 2 ? atof(argv[2]) : 1.0;
    if (!wxInitialize()) return 1;
    {
        ServiceThreadVector pool(workers, nullptr, nullptr);
        printf("workers %d\n", workers);
        int n2 = int(1000 * std::sqrt(scale) + 0.5);
        int n3 = int(100 * std::cbrt(scale) + 0.5);
        bench("2-D 5-point Laplacian", n2, n2, 1, &pool);
        bench("3-D 7-point Laplacian", n3, n3, n3, &pool);
    }
    wxUninitialize();
    return 0;
}
