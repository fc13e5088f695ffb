// Dense LU solve of random n x n systems: the matrix's own Crout solve and its
// LAPACK factor and solve, each against OpenBLAS's dgesv on the same matrices.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <lapacke.h>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "containers/LVector.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Largest residual |A x - b| relative to |A| |x|.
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

void run(int n, int reps) {
    std::mt19937_64 gen(n);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(size_t(n) * n), b(n);
    for (double& v : a)
        v = u(gen);
    for (double& v : b)
        v = u(gen);

    double t_gesv = 1e300, t_lapack = 1e300, t_own = 1e300;
    double r_gesv = 0, r_lapack = 0, r_own = 0;
    std::vector<double> work(a.size()), x(n);
    std::vector<lapack_int> ipiv(n);
    DMatrix m;
    DVector xv(n), bv(n), scale;
    LVector piv(n);
    for (int r = 0; r < reps; ++r) {
        work = a;
        x = b;
        auto t0 = Clock::now();
        int info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, n, 1, work.data(), n, ipiv.data(), x.data(), 1);
        auto t1 = Clock::now();
        if (info != 0) std::printf("dgesv info %d\n", info);
        t_gesv = std::fmin(t_gesv, seconds(t0, t1));
        r_gesv = residual(a, x.data(), b, n);

        load(m, a, n);
        std::memcpy(xv.data() + 1, b.data(), sizeof(double) * n);
        t0 = Clock::now();
        info = m.lapack_factor(piv);
        if (info == 0) info = m.lapack_solve(xv, piv, 'N');
        t1 = Clock::now();
        if (info != 0) std::printf("lapack_factor/solve info %d\n", info);
        t_lapack = std::fmin(t_lapack, seconds(t0, t1));
        r_lapack = residual(a, xv.data() + 1, b, n);
    }
    int own_reps = n > 1000 ? 1 : reps;
    for (int r = 0; r < own_reps; ++r) {
        load(m, a, n);
        std::memcpy(bv.data() + 1, b.data(), sizeof(double) * n);
        auto t0 = Clock::now();
        bool ok = m.solve(xv, bv, piv);
        auto t1 = Clock::now();
        if (!ok) std::printf("solve reported a zero row\n");
        t_own = std::fmin(t_own, seconds(t0, t1));
        r_own = residual(a, xv.data() + 1, b, n);
    }
    std::printf("n=%d  dgesv %.4f s (res %.1e)\n", n, t_gesv, r_gesv);
    std::printf("n=%d  lapack_factor+lapack_solve %.4f s (res %.1e)  ratio to dgesv %.3f\n", n,
                t_lapack, r_lapack, t_lapack / t_gesv);
    std::printf("n=%d  solve (Crout LU) %.4f s (res %.1e)  ratio to dgesv %.3f\n", n, t_own, r_own,
                t_own / t_gesv);
}

} // namespace

int main() {
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    std::printf("OPENBLAS_NUM_THREADS=%s\n", threads ? threads : "(unset)");
    run(500, 5);
    run(2000, 2);
    return 0;
}
