// Benchmark helper: Laplacians on an nx x ny x nz grid (nz = 1: the 5-point
// stencil, else the 7-point one), Dirichlet boundary, unknowns in natural order.
#pragma once

#include "sparse/SparseMatrix.h"

inline void assemble_laplacian(SparseMatrix& a, int nx, int ny, int nz) {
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
