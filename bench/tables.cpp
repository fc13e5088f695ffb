// Timing of table evaluation along a path of nearby points (the quadrature
// pattern): linear tables of one to three dimensions, the four-triangle scheme
// and the one- and two-dimensional spline tables, and one QZ solve.  One
// thread; medians of repeated runs with their range.
#include "bench/timing.h"
#include "tables/DLinearTable.h"
#include "tables/NurbTable.h"
#include "tables/NurbTable2.h"
#include "linalg/QZSolve.h"

#include <cmath>
#include <cstdio>

namespace {

template <class F> bench::Stats ms(F&& f) {
    return bench::repeat(f).scaled(1e3);
}

std::string text_of(const bench::Stats& s) {
    return bench::text(s, "%.2f");
}

void axis(DVector& q, int n) {
    q.resize(n, -1);
    for (int i = 1; i <= n; i++)
        q[i] = i + 0.3 * std::sin(i);
}

} // namespace

int main() {
    const int n = 2'000'000;
    const int g = 60; // grid points per axis
    double sink = 0;

    DLinearTable t1, t2, t3;
    t1.dimensionality = 1;
    axis(t1.x_axis, g);
    t1.values1.resize(g, -1);
    for (int i = 1; i <= g; i++)
        t1.values1[i] = std::cos(i);
    t2.dimensionality = 2;
    axis(t2.x_axis, g);
    axis(t2.y_axis, g);
    t2.values2.resize_all(g, g);
    for (int j = 1; j <= g; j++)
        for (int i = 1; i <= g; i++)
            t2.values2[j][i] = std::cos(i) * std::sin(j);
    t3.dimensionality = 3;
    axis(t3.x_axis, g);
    axis(t3.y_axis, g);
    axis(t3.z_axis, g);
    t3.values3.Resize(g, 0);
    for (int k = 1; k <= g; k++) {
        t3.values3[k].resize_all(g, g);
        for (int j = 1; j <= g; j++)
            for (int i = 1; i <= g; i++)
                t3.values3[k][j][i] = std::cos(i) * std::sin(j) + k;
    }
    // A path across the grid with steps well below the spacing.
    auto at = [&](int m) { return 1 + (g - 1.0) * m / n; };

    bench::Stats t = ms([&] {
        for (int m = 0; m < n; m++)
            sink += t1.evaluate(at(m), 0, 0);
    });
    std::printf("DLinearTable 1D evaluate   %s ms for %d\n", text_of(t).c_str(), n);
    t = ms([&] {
        for (int m = 0; m < n; m++)
            sink += t2.evaluate(at(m), at(n - m), 0) + t2.derivative(at(m), at(n - m), 0, 2);
    });
    std::printf("DLinearTable 2D value+dy   %s ms for %d\n", text_of(t).c_str(), n);
    t2.four_triangle = 1;
    t = ms([&] {
        for (int m = 0; m < n; m++)
            sink += t2.evaluate(at(m), at(n - m), 0);
    });
    std::printf("DLinearTable four-triangle %s ms for %d\n", text_of(t).c_str(), n);
    t = ms([&] {
        for (int m = 0; m < n; m++)
            sink += t3.evaluate(at(m), at(n - m), at(m / 2));
    });
    std::printf("DLinearTable 3D evaluate   %s ms for %d\n", text_of(t).c_str(), n);

    NurbTable s1;
    NurbTable::fit(s1, t1.x_axis, t1.values1, 3, 0);
    DVector r;
    t = ms([&] {
        for (int m = 0; m < n; m++) {
            s1.evaluate(r, at(m), 0);
            sink += r[1];
        }
    });
    std::printf("NurbTable evaluate         %s ms for %d\n", text_of(t).c_str(), n);

    NurbTable2 s2;
    t = ms([&] { NurbTable2::build(s2, t2.x_axis, t2.y_axis, t2.values2, 3, 0); });
    std::printf("NurbTable2 cubic fit       %s ms for %d x %d\n", text_of(t).c_str(), g, g);
    t = ms([&] {
        for (int m = 0; m < n; m++) {
            s2.evaluate(r, at(m), at(n - m), s2.coefficients);
            sink += r[1];
        }
    });
    std::printf("NurbTable2 evaluate        %s ms for %d\n", text_of(t).c_str(), n);

    const int q = 100;
    DMatrix a0(q, q), b0(q, q), a, b, z;
    for (int i = 1; i <= q; i++)
        for (int j = 1; j <= q; j++) {
            a0(i, j) = std::sin(i * 1.3 + j * 0.7);
            b0(i, j) = (i == j ? q : 0) + std::cos(i * 0.4 - j * 1.1);
        }
    DVector alfr, alfi, beta;
    int ierr = 0;
    // Each run solves the same pencil (the solve overwrites its matrices; the
    // copies are timed with it).
    t = ms([&] {
        a.copy(a0);
        b.copy(b0);
        qz_solve(a, b, alfr, alfi, beta, 1, z, ierr);
    });
    std::printf("qz_solve with vectors (and copies) %s ms for n = %d (ierr %d)\n",
                text_of(t).c_str(), q, ierr);

    std::printf("(checksum %g)\n", sink + alfr[1]);
    return 0;
}
