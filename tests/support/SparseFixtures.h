// Test helper: model sparse systems.
#pragma once

#include <cmath>
#include <random>

#include "containers/DVector.h"
#include "sparse/SparseMatrix.h"

// 2-D 5-point Laplacian on an nx x ny grid (Dirichlet), unknowns row by row.
inline void laplace2d(SparseMatrix& a, int nx, int ny) {
    int n = nx * ny;
    a.resize1(n, n, n);
    a.clear_rows();
    for (int y = 1; y <= ny; y++)
        for (int x = 1; x <= nx; x++) {
            int i = (y - 1) * nx + x;
            if (y > 1) a.add_element(i, i - nx, -1);
            if (x > 1) a.add_element(i, i - 1, -1);
            a.add_element(i, i, 4);
            if (x < nx) a.add_element(i, i + 1, -1);
            if (y < ny) a.add_element(i, i + nx, -1);
        }
}

// Symmetric 9-point operator on an nx x nx grid, unknowns row by row: each pair
// of neighbours (diagonal ones too) coupled by -w with w in [0.5, 1.5] varying
// over the grid, the diagonal the sum of the row's w plus 0.01 (positive definite).
inline void nine_point(SparseMatrix& a, int nx) {
    const int n = nx * nx;
    a.resize1(n, n, n);
    a.clear_rows();
    auto weight = [](int i, int j) {
        const int lo = i < j ? i : j, hi = i < j ? j : i;
        return 1 + 0.5 * std::sin(0.7 * lo + 1.3 * hi);
    };
    for (int y = 1; y <= nx; y++)
        for (int x = 1; x <= nx; x++) {
            const int i = (y - 1) * nx + x;
            double diagonal = 0.01;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    if ((dx == 0 && dy == 0) || x + dx < 1 || x + dx > nx || y + dy < 1 ||
                        y + dy > nx)
                        continue;
                    const int j = i + dy * nx + dx;
                    a.add_element(i, j, -weight(i, j));
                    diagonal += weight(i, j);
                }
            a.add_element(i, i, diagonal);
        }
}

// Upwind convection-diffusion: -lap u + c . grad u on an nx x nx grid with mesh
// Peclet number pe (c along x and y); unsymmetric, diagonally dominant.
inline void convection_diffusion(SparseMatrix& a, int nx, double pe) {
    int n = nx * nx;
    a.resize1(n, n, n);
    a.clear_rows();
    for (int y = 1; y <= nx; y++)
        for (int x = 1; x <= nx; x++) {
            int i = (y - 1) * nx + x;
            if (y > 1) a.add_element(i, i - nx, -1 - pe);
            if (x > 1) a.add_element(i, i - 1, -1 - pe);
            a.add_element(i, i, 4 + 2 * pe);
            if (x < nx) a.add_element(i, i + 1, -1);
            if (y < nx) a.add_element(i, i + nx, -1);
        }
}

// Unsymmetric matrix with a dominant diagonal and four random entries per row
// within `band` of the diagonal.
inline void random_band(SparseMatrix& a, int n, int band, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> val(-1, 1);
    std::uniform_int_distribution<int> off(-band, band);
    a.resize1(n, n, n);
    a.clear_rows();
    for (int i = 1; i <= n; i++) {
        a.add_element(i, i, 8 + val(g));
        for (int k = 0; k < 4; k++) {
            int c = i + off(g);
            if (c >= 1 && c <= n) a.add_element(i, c, val(g));
        }
    }
}

// A smooth manufactured solution.
inline void manufactured(DVector& x, int n) {
    x.resize(n, 0);
    for (int i = 1; i <= n; i++)
        x[i] = 1 + std::sin(0.001 * i * i) + 0.5 * std::cos(0.37 * i);
}

inline double relative_error(const DVector& x, const DVector& ref) {
    double e = 0, r = 0;
    for (int i = 1; i <= ref.length(); i++) {
        e += (x.data()[i] - ref.data()[i]) * (x.data()[i] - ref.data()[i]);
        r += ref.data()[i] * ref.data()[i];
    }
    return std::sqrt(e / r);
}
