// Dense LU of random n x n systems, one thread (OPENBLAS_NUM_THREADS as set):
//  - factor and solve: the matrix's own Crout solve and its LAPACK factor and
//    solve, each against OpenBLAS's dgesv on the same matrix;
//  - solve with a given factor, the block preconditioner's step: the matrix's
//    lapack_solve and a block solve of the same factor, each against LAPACK's
//    column-major dgetrs on LAPACK's own factor of that matrix.
// Medians of repeated runs with their range; ratios are ratios of medians of
// runs timed in turn.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <lapacke.h>

#include "bench/timing.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/DMatrix.h"
#include "sparse/BlockFactors.h"

namespace {

// Largest residual |A x - b| relative to |A| |x| (row-major A).
double residual(const std::vector<double>& a, const double* x, const std::vector<double>& b,
                int n) {
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0, scale = 0;
        for (int j = 0; j < n; ++j) {
            s += a[size_t(i) * n + j] * x[j];
            scale += std::fabs(a[size_t(i) * n + j] * x[j]);
        }
        worst = std::fmax(worst, std::fabs(s - b[i]) / scale);
    }
    return worst;
}

void load(DMatrix& m, const std::vector<double>& a, int n) {
    if (m.rows != n || m.cols != n) m.Resize(n, n, 0);
    std::memcpy(m.elem, a.data(), sizeof(double) * a.size());
}

void random_system(int n, std::vector<double>& a, std::vector<double>& b) {
    std::mt19937_64 gen(n);
    std::uniform_real_distribution<double> u(-1, 1);
    a.resize(size_t(n) * n);
    b.resize(n);
    for (double& v : a)
        v = u(gen);
    for (double& v : b)
        v = u(gen);
}

void factor_and_solve(int n) {
    std::vector<double> a, b;
    random_system(n, a, b);
    std::vector<double> work(a.size()), x(n);
    std::vector<lapack_int> ipiv(n);
    DMatrix m;
    DVector xv(n), bv(n);
    LVector piv(n);
    double r_gesv = 0, r_lapack = 0, r_own = 0;
    auto gesv = [&] {
        work = a;
        x = b;
        int info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, n, 1, work.data(), n, ipiv.data(), x.data(), 1);
        if (info != 0) std::printf("dgesv info %d\n", info);
        r_gesv = residual(a, x.data(), b, n);
    };
    auto lapack = [&] {
        load(m, a, n);
        std::memcpy(xv.data() + 1, b.data(), sizeof(double) * n);
        int info = m.lapack_factor(piv);
        if (info == 0) info = m.lapack_solve(xv, piv, 'N');
        if (info != 0) std::printf("lapack_factor/solve info %d\n", info);
        r_lapack = residual(a, xv.data() + 1, b, n);
    };
    auto crout = [&] {
        load(m, a, n);
        std::memcpy(bv.data() + 1, b.data(), sizeof(double) * n);
        if (!m.solve(xv, bv, piv)) std::printf("solve reported a zero row\n");
        r_own = residual(a, xv.data() + 1, b, n);
    };
    // The residual is checked outside the timed part.
    bench::Stats t_gesv, t_lapack, t_gesv2, t_own;
    bench::repeat_pair(gesv, lapack, t_gesv, t_lapack);
    bench::Runs few;
    few.max_runs = 5;
    bench::repeat_pair(gesv, crout, t_gesv2, t_own, n > 1000 ? few : bench::Runs{});
    std::printf("n=%d  dgesv (+ residual) %s s (res %.1e)\n", n,
                bench::text(t_gesv, "%.4f").c_str(), r_gesv);
    std::printf("n=%d  lapack_factor + lapack_solve %s s (res %.1e), ratio to dgesv %.3f\n", n,
                bench::text(t_lapack, "%.4f").c_str(), r_lapack, t_lapack.median / t_gesv.median);
    std::printf("n=%d  solve (Crout LU) %s s (res %.1e), ratio to dgesv %.3f\n", n,
                bench::text(t_own, "%.4f").c_str(), r_own, t_own.median / t_gesv2.median);
}

// Solves with a factor made once: per solve, the matrix's lapack_solve and a
// one-block BlockFactors solve against dgetrs on LAPACK's column-major factor.
void solve_only(int n) {
    std::vector<double> a, b;
    random_system(n, a, b);
    // LAPACK's own layout: the transpose of the row-major matrix, factored.
    std::vector<double> col(a.size());
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            col[size_t(j) * n + i] = a[size_t(i) * n + j];
    std::vector<lapack_int> ipiv(n);
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, col.data(), n, ipiv.data());
    BlockFactors blocks;
    blocks.blocks.push_back(std::make_unique<DMatrix>());
    blocks.pivots.push_back(std::make_unique<LVector>(n));
    blocks.sizes.resize(1, 1);
    blocks.sizes[1] = (uint16_t)n;
    DMatrix& m = *blocks.blocks[0];
    LVector& piv = *blocks.pivots[0];
    load(m, a, n);
    m.lapack_factor(piv);
    // About 20 ms of solves per timed run.
    const int batch = std::max(1, int(4e6 / (double(n) * n)));
    std::vector<double> x(n);
    DVector xv(n);
    auto reference = [&] {
        for (int k = 0; k < batch; k++) {
            x = b;
            LAPACKE_dgetrs(LAPACK_COL_MAJOR, 'N', n, 1, col.data(), n, ipiv.data(), x.data(), n);
        }
    };
    auto ours = [&] {
        for (int k = 0; k < batch; k++) {
            std::memcpy(xv.data() + 1, b.data(), sizeof(double) * n);
            m.lapack_solve(xv, piv, 'N');
        }
    };
    auto block = [&] {
        for (int k = 0; k < batch; k++) {
            std::memcpy(xv.data() + 1, b.data(), sizeof(double) * n);
            blocks.block_solve(xv, false);
        }
    };
    bench::Stats tr, to, tr2, tb;
    bench::repeat_pair(ours, reference, to, tr);
    bench::repeat_pair(block, reference, tb, tr2);
    const bool same = std::memcmp(xv.data() + 1, x.data(), sizeof(double) * n) == 0;
    std::printf("n=%4d  per solve, us: dgetrs column-major %s, lapack_solve %s (ratio %.2f), "
                "block_solve %s (ratio %.2f)%s\n",
                n, bench::text(tr.scaled(1e6 / batch), "%.2f").c_str(),
                bench::text(to.scaled(1e6 / batch), "%.2f").c_str(), to.median / tr.median,
                bench::text(tb.scaled(1e6 / batch), "%.2f").c_str(), tb.median / tr2.median,
                same ? "" : "  RESULTS DIFFER");
}

} // namespace

int main() {
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    std::printf("OPENBLAS_NUM_THREADS=%s\n", threads ? threads : "(unset)");
    factor_and_solve(500);
    factor_and_solve(2000);
    for (int n : {10, 30, 100, 500, 2000})
        solve_only(n);
    return 0;
}
