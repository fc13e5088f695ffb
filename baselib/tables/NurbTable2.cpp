// Two-dimensional spline tables.
#include "tables/NurbTable2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Checks that data holds ny rows of nx values.
void check_data(const DVector2& data, int nx, int ny) {
    char text[128];
    if (data.len < ny) {
        std::snprintf(text, sizeof text, "NurbTable2: %d data rows for %d y coordinates", data.len,
                      ny);
        raise_uncle(text);
    }
    for (int j = 1; j <= ny; j++)
        if (data[j].len < nx) {
            std::snprintf(text, sizeof text, "NurbTable2: data row %d holds %d values for %d x", j,
                          data[j].len, nx);
            raise_uncle(text);
        }
}

} // namespace

NurbTable2::NurbTable2() {
    coefficients.storage.name = "nurbcoef2";
}

void NurbTable2::build(NurbTable2& table, const DVector& x, const DVector& y, const DVector2& data,
                       int degree, int mode) {
    TRACE_FN("NurbTable2::build");
    if (degree == 3) {
        fit(table, x, y, data, degree, mode);
        return;
    }
    if (degree != 1) raise_trap("Unimplemented Nurb Degree");
    check_spline_axis(x, "NurbTable2::build");
    check_spline_axis(y, "NurbTable2::build");
    const int nx = x.len, ny = y.len;
    check_data(data, nx, ny);
    table.curve_x.set_knots(x, 1, mode);
    table.curve_y.set_knots(y, 1, mode);
    table.coefficients.resize(nx, ny, 1, 0);
    for (int i = 1; i <= nx; i++) {
        double* b = table.coefficients.block(i);
        for (int j = 1; j <= ny; j++)
            b[j - 1] = data[j].elem[i];
    }
}

void NurbTable2::build_system(NurbTable2& table, const DVector& x, const DVector& y, int degree,
                              int mode) {
    TRACE_FN("NurbTable2::build_system");
    if (degree != 3) raise_trap("Unimplemented Nurb Degree");
    check_spline_axis(x, "NurbTable2::build_system");
    check_spline_axis(y, "NurbTable2::build_system");
    const int nx = x.len, ny = y.len;
    NurbCurve& cx = table.curve_x;
    NurbCurve& cy = table.curve_y;
    cx.set_knots(x, 3, mode);
    cy.set_knots(y, 3, mode);
    const int my = ny + 2, size = (nx + 2) * my;
    SparseMatrix& a = table.workspace;
    a.resize1(size, size, size);
    a.clear_rows();
    auto id = [my](int I, int J) { return (I - 1) * my + J; };

    // Basis weights at the data coordinates: values at x(2)..x(n-1) (B0..B2 on
    // the interval that starts there), second derivatives at both ends.
    double x1[4], xn[4], y1[4], yn[4];
    cx.basis_d2(x.elem[1], 1, x1);
    cx.basis_d2(x.elem[nx], nx - 1, xn);
    cy.basis_d2(y.elem[1], 1, y1);
    cy.basis_d2(y.elem[ny], ny - 1, yn);
    // Weights and first coefficient of the data equation along one axis at index I.
    auto weights = [](NurbCurve& c, const DVector& q, int I, int n, double* w, int& first) {
        if (I == 1 || I == n + 2) {
            w[0] = 1;
            first = I;
            return 1;
        }
        c.basis(q.elem[I - 1], I - 1, w);
        first = I - 1;
        return 3;
    };
    for (int I = 1; I <= nx + 2; I++) {
        for (int J = 1; J <= my; J++) {
            const int r = id(I, J);
            if (I == 2 || I == nx + 1) {
                // zero second x-derivative, plus the y condition where one applies
                for (int k = 0; k < 3; k++) {
                    if (I == 2)
                        a.set_element(r, id(1 + k, J), x1[k]);
                    else
                        a.set_element(r, id(nx + k, J), xn[k + 1]);
                }
                if (J == 2)
                    for (int k = 0; k < 3; k++)
                        a.add_element(r, id(I, 1 + k), y1[k]);
                if (J == ny + 1)
                    for (int k = 0; k < 3; k++)
                        a.add_element(r, id(I, ny + k), yn[k + 1]);
                continue;
            }
            if (J == 2) {
                for (int k = 0; k < 3; k++)
                    a.set_element(r, id(I, 1 + k), y1[k]);
                continue;
            }
            if (J == ny + 1) {
                for (int k = 0; k < 3; k++)
                    a.set_element(r, id(I, ny + k), yn[k + 1]);
                continue;
            }
            double wx[4], wy[4];
            int fx, fy;
            const int nwx = weights(cx, x, I, nx, wx, fx);
            const int nwy = weights(cy, y, J, ny, wy, fy);
            for (int p = 0; p < nwx; p++)
                for (int q = 0; q < nwy; q++)
                    a.set_element(r, id(fx + p, fy + q), wx[p] * wy[q]);
        }
    }
}

void NurbTable2::fit(NurbTable2& table, const DVector& x, const DVector& y, const DVector2& data,
                     int degree, int mode) {
    TRACE_FN("NurbTable2::fit");
    if (degree != 3) raise_trap("Unimplemented Nurb Degree");
    check_spline_axis(x, "NurbTable2::fit");
    check_spline_axis(y, "NurbTable2::fit");
    const int nx = x.len, ny = y.len, mx = nx + 2, my = ny + 2;
    check_data(data, nx, ny);
    // The system of build_system is the tensor product of the two natural-spline
    // systems: its data rows apply both curves' rows, its derivative rows one
    // curve's, and the corner rows add the two derivative conditions.  With M_x and
    // M_y the band matrices of the one-dimensional fits and G the data padded with
    // zeros in the derivative rows, C = M_x^-1 G M_y^-T satisfies every equation,
    // since every row of M_x C and every column of C M_y^T then vanishes where G
    // does.  So the fit is two sets of one-dimensional band solves: O(nx ny), exact,
    // and on every grid the one-dimensional fits accept.
    DMatrix along_y, fitted_y, along_x, fitted_x;
    try {
        along_y.Resize(ny, nx, 0); // column i: f(x(i), y(1..ny))
        for (int j = 1; j <= ny; j++)
            for (int i = 1; i <= nx; i++)
                along_y(j, i) = data[j].elem[i];
        NurbCurve::fit(table.curve_y, fitted_y, y, along_y, 3, mode); // (ny + 2) x nx
        along_x.Resize(nx, my, 0); // column J: coefficient row J at x(1..nx)
        for (int i = 1; i <= nx; i++)
            for (int J = 1; J <= my; J++)
                along_x(i, J) = fitted_y(J, i);
        NurbCurve::fit(table.curve_x, fitted_x, x, along_x, 3, mode); // (nx + 2) x (ny + 2)
    } catch (const RTException& e) {
        if (e.category != stop_exec) throw;
        char text[400];
        std::snprintf(text, sizeof text, "NurbTable2::fit: spline fit of %dx%d points failed: %s",
                      nx, ny, e.message ? e.message : "");
        raise_uncle(text);
    }
    table.coefficients.resize(mx, my, 1, 0);
    for (int I = 1; I <= mx; I++) {
        double* b = table.coefficients.block(I);
        for (int J = 1; J <= my; J++)
            b[J - 1] = fitted_x(I, J);
    }
}

int NurbTable2::locate(double& x, double& y, int& kx, int& ky, const DTensor3& c) {
    const double x0 = x, y0 = y;
    int fx = 0, fy = 0;
    kx = curve_x.find_interval(x, &fx);
    ky = curve_y.find_interval(y, &fy);
    if (fx) {
        outside_x.store(x0, relaxed);
        range_flags.store(1, relaxed);
    }
    if (fy) {
        outside_y.store(y0, relaxed);
        range_flags.fetch_or(2, relaxed);
    }
    if (c.blocks < kx + curve_x.degree || c.block_rows < ky + curve_y.degree) {
        char text[128];
        std::snprintf(text, sizeof text, "NurbTable2: %dx%d coefficients for intervals %d, %d",
                      c.blocks, c.block_rows, kx, ky);
        raise_uncle(text);
    }
    return fx | (fy << 1);
}

void NurbTable2::evaluate(DVector& result, double x, double y, const DTensor3& c, int* own) {
    TRACE_FN("NurbTable2::evaluate");
    int kx, ky;
    const int flags = locate(x, y, kx, ky, c);
    if (own) *own = flags;
    double bx[4], by[4];
    curve_x.basis(x, kx, bx);
    curve_y.basis(y, ky, by);
    const int m = c.storage.cols, px = curve_x.degree, py = curve_y.degree;
    if (result.len != m) result.resize(m, -1);
    double* r = result.elem;
    for (int j = 1; j <= m; j++)
        r[j] = 0;
    const double* base = c.storage.elem;
    for (int a = 0; a <= px; a++) {
        const double* blk = base + size_t(kx + a - 1) * c.block_size;
        for (int b = 0; b <= py; b++) {
            const double w = bx[a] * by[b];
            const double* e = blk + size_t(ky + b - 1) * m;
            for (int j = 0; j < m; j++)
                r[j + 1] += w * e[j];
        }
    }
}

void NurbTable2::derivatives(DTensor3& result, double x, double y, const DTensor3& c, int d,
                             int* own) {
    TRACE_FN("NurbTable2::derivatives");
    const int px = curve_x.degree, py = curve_y.degree;
    d = std::max(0, std::min({d, px, py}));
    int kx, ky;
    const int flags = locate(x, y, kx, ky, c);
    if (own) *own = flags;
    double tx[4][4], ty[4][4];
    curve_x.basis_table(x, kx, d, tx);
    curve_y.basis_table(y, ky, d, ty);
    const int m = c.storage.cols;
    result.resize(d + 1, d + 1, m, 0);
    result.fill(0);
    const double* base = c.storage.elem;
    for (int dx = 0; dx <= d; dx++)
        for (int dy = 0; dy <= d; dy++) {
            double* out = result.block(dx + 1) + size_t(dy) * m;
            for (int a = 0; a <= px; a++) {
                const double* blk = base + size_t(kx + a - 1) * c.block_size;
                for (int b = 0; b <= py; b++) {
                    const double w = tx[a][dx] * ty[b][dy];
                    const double* e = blk + size_t(ky + b - 1) * m;
                    for (int j = 0; j < m; j++)
                        out[j] += w * e[j];
                }
            }
        }
}
