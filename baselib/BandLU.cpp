/*
 * Solves band systems in two stages: Resize and the caller's filling of the band come first,
 * factor then overwrites ab with L and U, and the solves read ab and ipiv without changing them.
 * Vectors are 1-based, so element 0 is never touched.
 */
#include "BandLU.h"

#include <algorithm>
#include <lapacke.h>

#include "CompactMatrix.h"
#include "DVector.h"
#include "Platform.h"
#include "RTException.h"
#include "TraceStack.h"

void BandLU::Resize(int rows, int half_width) {
    if (rows < 0 || half_width < 0) raise_length_error(rows, half_width, "BandLU::Resize");
    n = rows;
    h = half_width;
    // The band needs 2h + 1 rows; h more hold the fill that row interchanges push above it. For h
    // = 2 that is 7 rows.
    ld = 3 * h + 1;
    ab.assign(size_t(ld) * size_t(n), 0.0);
    ipiv.assign(size_t(n), 0);
    factored = false;
}

int BandLU::factor() {
    TRACE_FN("BandLU::factor");
    factored = true;
    if (n == 0) return 0;
    FPTrapMask guard;
    return LAPACKE_dgbtrf(LAPACK_COL_MAJOR, n, n, h, h, ab.data(), ld, ipiv.data());
}

void BandLU::forward(DVector& x) const {
    if (x.length() != n) vector_length_error(x.length(), n);
    double* b = x.data();
    const int kd = 2 * h;
    for (int j = 1; j < n; j++) {
        int lm = std::min(h, n - j);
        int l = ipiv[j - 1];
        // The stored multipliers are not permuted by later interchanges, so each swap must come
        // directly before its own elimination step.
        if (l != j) std::swap(b[l], b[j]);
        const double* col = ab.data() + size_t(j - 1) * ld + kd;
        double bj = b[j];
        for (int i = 1; i <= lm; i++)
            b[j + i] -= bj * col[i];
    }
}

void BandLU::back(DVector& x) const {
    if (x.length() != n) vector_length_error(x.length(), n);
    double* b = x.data();
    const int kd = 2 * h;
    for (int j = n; j >= 1; j--) {
        const double* col = ab.data() + size_t(j - 1) * ld + kd;
        b[j] /= col[0];
        double bj = b[j];
        // U reaches 2h above the diagonal after pivoting, not h.
        for (int i = std::max(1, j - kd); i < j; i++)
            b[i] -= bj * col[i - j];
    }
}

void BandLU::solve(DVector& x) const {
    forward(x);
    back(x);
}

void BandLU::solve_transposed(DVector& x) const {
    if (x.length() != n) vector_length_error(x.length(), n);
    if (n == 0) return;
    FPTrapMask guard;
    LAPACKE_dgbtrs(LAPACK_COL_MAJOR, 'T', n, h, h, 1, ab.data(), ld, ipiv.data(), x.data() + 1, n);
}
