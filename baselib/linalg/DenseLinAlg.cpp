// Dense linear algebra on DMatrix: inversion, LU decomposition and
// substitution, the LAPACK factor and solve, symmetric eigen-decomposition,
// inverse matrix roots and closed-form small solves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/MatrixWork.h"
#include "runtime/Platform.h"
#include "math/RanfGenerator.h"
#include "runtime/TraceStack.h"

static_assert(sizeof(lapack_int) == sizeof(int32_t), "pivots are handed to LAPACK as int32");

namespace {

// Swaps whole rows, finished columns included, so the stored multipliers travel with their rows
// and lu_solve can use L in its final row order.
inline void swap_rows(DMatrix& a, int r1, int r2) {
    double* p = a.row(r1);
    double* q = a.row(r2);
    for (int j = 0; j < a.cols; ++j)
        std::swap(p[j], q[j]);
}

// col[i] -= sum of A(i, k) col[k] over k = k0..k1 for the rows first..n, four
// rows at a time with one accumulator each, every sum in the order of k.
void subtract_row_sums(DMatrix& a, double* col, int first, int n, int k0, int k1) {
    // Callers pass first = j and k1 = j - 1, so the col[k] being read lie above the rows being
    // changed. For j = k0 the range of k is empty and nothing is subtracted.
    int i = first;
    for (; i + 3 <= n; i += 4) {
        const double *r0 = a.row(i), *r1 = a.row(i + 1), *r2 = a.row(i + 2), *r3 = a.row(i + 3);
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = k0; k <= k1; ++k) {
            double ck = col[k];
            s0 += r0[k - 1] * ck;
            s1 += r1[k - 1] * ck;
            s2 += r2[k - 1] * ck;
            s3 += r3[k - 1] * ck;
        }
        col[i] -= s0;
        col[i + 1] -= s1;
        col[i + 2] -= s2;
        col[i + 3] -= s3;
    }
    for (; i <= n; ++i) {
        const double* r = a.row(i);
        double s = 0;
        for (int k = k0; k <= k1; ++k)
            s += r[k - 1] * col[k];
        col[i] -= s;
    }
}

// The first row of j..n with the largest scaled magnitude vv[i] |col[i]|.
int scaled_pivot(const double* vv, const double* col, int j, int n) {
    // Starting at -1 lets a column of zeros still yield row j, and the strict comparison keeps the
    // first of equal candidates: magnitudes 0.5, 1, 1 in rows 3, 4, 5 give row 4. If every
    // magnitude is NaN, j is returned.
    double big = -1;
    int imax = j;
    for (int i = j; i <= n; ++i) {
        double m = vv[i] * std::fabs(col[i]);
        if (m > big) {
            big = m;
            imax = i;
        }
    }
    return imax;
}

// From this order on, lu_decompose factors in panels of crout_panel columns.
constexpr int crout_blocked_min = 192;
constexpr int crout_panel = 64;

// Crout's method in panels: the panel's columns are finished one by one as in
// the unblocked form (updates from the panel's earlier columns, scaled pivot
// choice, full row swaps), then the rows of U right of the panel and the
// trailing matrix receive the panel's contributions in two level-3 products.
// The same pivots and, to rounding, the same factors as the unblocked form.
double crout_blocked(DMatrix& a, double* vv, int32_t* indx) {
    const int n = a.rows;
    const size_t ld = size_t(a.cols);
    // Becomes +1 or -1 with the parity of the row exchanges; it is not the determinant.
    double d = 1;
    std::vector<double> buf(size_t(n) + 1);
    double* col = buf.data();
    for (int j0 = 1; j0 <= n; j0 += crout_panel) {
        const int j1 = std::min(n, j0 + crout_panel - 1);
        for (int j = j0; j <= j1; ++j) {
            // Gathering starts at j0 because the rows above the panel already hold finished
            // elements of U, put there by the triangular solves of earlier panels.
            for (int i = j0; i <= n; ++i)
                col[i] = a(i, j);
            // U(i, j) for the panel's rows above the diagonal, in order.
            for (int i = j0; i < j; ++i) {
                const double* r = a.row(i);
                double s = 0;
                for (int k = j0; k < i; ++k)
                    s += r[k - 1] * col[k];
                col[i] -= s;
            }
            // Rows from the diagonal down sum over the panel's columns before j.
            subtract_row_sums(a, col, j, n, j0, j - 1);
            const int imax = scaled_pivot(vv, col, j, n);
            for (int i2 = j0; i2 <= n; ++i2)
                a(i2, j) = col[i2];
            if (imax != j) {
                swap_rows(a, imax, j);
                d = -d;
                // Row j's old scale follows it to its new place. vv[j] itself need not be updated,
                // since later columns search only below row j.
                vv[imax] = vv[j];
            }
            indx[j] = imax;
            double& pivot = a(j, j);
            if (pivot == 0) pivot = 1e-20;
            const double p = pivot;
            for (int i2 = j + 1; i2 <= n; ++i2)
                a(i2, j) /= p;
        }
        // The last panel has nothing to its right. For n = 200 the panels are 1..64, 65..128,
        // 129..192 and 193..200, and after the first one rest is 136.
        if (j1 == n) break;
        const int nb = j1 - j0 + 1, rest = n - j1;
        FPTrapMask guard;
        // U right of the panel: L11^-1 A12; then A22 -= L21 U12.
        cblas_dtrsm(CblasRowMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, nb, rest, 1.0,
                    &a(j0, j0), int(ld), &a(j0, j1 + 1), int(ld));
        // This must follow the triangular solve, because it multiplies by the U12 just computed.
        // The full row swaps have already put A12 and A22 in pivot order.
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rest, rest, nb, -1.0, &a(j1 + 1, j0),
                    int(ld), &a(j0, j1 + 1), int(ld), 1.0, &a(j1 + 1, j1 + 1), int(ld));
    }
    return d;
}

} // namespace

// c and o are offsets to skip, not first indices. In the back substitution of lu_solve, row 3
// passes 3 for both, so the sum starts with A(3, 4) x(4). An n below 1 gives 0 before any pointer
// is formed, as for the first row of the forward pass.
double DMatrix::row_dot(int i, int c, const DVector& v, int o, int n) const {
    if (n < 1) return 0;
    const double* a = row(i) + c;
    const double* x = v.data() + o + 1;
    double s = 0;
    for (int k = 0; k < n; ++k)
        s += a[k] * x[k];
    return s;
}

double DMatrix::row_col_dot(int i, int j, int n) const {
    double s = 0;
    const double* a = row(i);
    for (int k = 1; k <= n; ++k)
        s += a[k - 1] * (*this)(k, j);
    return s;
}

// Gauss-Jordan elimination in place with full pivoting: each step takes the largest remaining
// element, moves it to the diagonal and clears its column in the other rows. The inverse grows in
// the columns that elimination frees, so no second matrix is needed. A false return from the main
// loop can leave the matrix partly reduced.
bool DMatrix::invert(MatrixWork& work) {
    TRACE_FN("DMatrix::invert");
    const int n = rows;
    if (n != cols) matrix_dimension_error("DMatrix::invert", rows, cols, rows, cols);
    if (n == 0) return true;
    if (n == 1) {
        if (elem[0] == 0) return false;
        elem[0] = 1 / elem[0];
        return true;
    }
    LVector& used = work.pivot1;
    LVector& prow = work.pivot2;
    LVector& pcol = work.pivot3;
    if (used.length() != n) used.resize(n, 0);
    if (prow.length() != n) prow.resize(n, 0);
    if (pcol.length() != n) pcol.resize(n, 0);
    int32_t* ipiv = used.data();
    int32_t* indxr = prow.data();
    int32_t* indxc = pcol.data();
    // The work vectors are reused between calls, so marks of an earlier inversion must be cleared.
    for (int j = 1; j <= n; ++j)
        ipiv[j] = 0;
    for (int i = 1; i <= n; ++i) {
        double big = 0;
        int irow = 0, icol = 0;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1) continue;
            const double* r = row(j);
            for (int k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    double m = std::fabs(r[k - 1]);
                    // With >= even a zero is accepted as a candidate and then rejected by the
                    // pivot test below; icol stays 0 only when no comparison succeeds, as with NaN
                    // elements.
                    if (m >= big) {
                        big = m;
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return false;
                }
            }
        }
        if (icol == 0) return false; // no finite candidate
        ++ipiv[icol];
        if (irow != icol) swap_rows(*this, irow, icol);
        // The exchange is recorded even when nothing moved, because the final loop reads both
        // indices for each step.
        indxr[i] = irow;
        indxc[i] = icol;
        double* pr = row(icol);
        double piv = pr[icol - 1];
        if (piv == 0) return false;
        // Putting 1 in the pivot's place before dividing leaves 1 / piv there, which belongs to
        // the inverse. A pivot row [4 8] becomes [1 8] and then [0.25 2].
        pr[icol - 1] = 1;
        for (int l = 0; l < n; ++l)
            pr[l] /= piv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol) continue;
            double* r = row(ll);
            double dum = r[icol - 1];
            // Cleared for the same reason: the subtraction then leaves -dum / piv, the inverse's
            // element, in this place.
            r[icol - 1] = 0;
            if (dum != 0)
                for (int l = 0; l < n; ++l)
                    r[l] -= pr[l] * dum;
        }
    }
    // A row exchange in the matrix is a column exchange in its inverse, so the exchanges are
    // undone on columns, last one first.
    for (int l = n; l >= 1; --l) {
        if (indxr[l] == indxc[l]) continue;
        int c1 = indxr[l] - 1, c2 = indxc[l] - 1;
        for (int k = 1; k <= n; ++k) {
            double* r = row(k);
            std::swap(r[c1], r[c2]);
        }
    }
    return true;
}

// Replaces the matrix by its LU factors, with U on and above the diagonal and the multipliers of a
// unit lower L below it. Returns 0 for a row of zeros, before any element has changed; otherwise
// +1 or -1 for an even or odd number of row exchanges.
double DMatrix::lu_decompose(DVector& scale, LVector& pivots) {
    TRACE_FN("DMatrix::lu_decompose");
    const int n = rows;
    if (n != cols) matrix_dimension_error("DMatrix::lu_decompose", rows, cols, rows, cols);
    if (scale.length() != n) scale.resize(n, n);
    if (pivots.length() != n) pivots.resize(n, n);
    double* vv = scale.data();
    int32_t* indx = pivots.data();
    for (int i = 1; i <= n; ++i) {
        const double* r = row(i);
        double big = 0;
        for (int j = 0; j < n; ++j) {
            double m = std::fabs(r[j]);
            if (m > big) big = m;
        }
        if (big == 0) return 0;
        // Scaling makes the pivot choice independent of the size of a row: in [2 1000] the leading
        // 2 counts as 0.002 and loses to the 1 of a row [1 1].
        vv[i] = 1 / big;
    }
    if (n >= crout_blocked_min) return crout_blocked(*this, vv, indx);
    double d = 1;
    // Column j gathered into a contiguous buffer: the sums run in the same
    // order as over the column itself. Rows go four at a time with one
    // accumulator each, so every sum keeps its order.
    // Small matrices gather on the stack: no allocation per call.
    double local[65];
    std::vector<double> heap;
    // Index 0 is unused, so the 65 stack elements serve orders up to 64.
    if (n >= 65) heap.resize(size_t(n) + 1);
    double* col = n >= 65 ? heap.data() : local;
    const double* c = col + 1; // c[k - 1] is element (k, j)
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i)
            col[i] = (*this)(i, j);
        // Rows above the diagonal: row i sums over k < i, which includes the
        // rows of its block finished just before it.
        int i = 1;
        // A block is taken only if its four rows all lie above the diagonal: for j = 6 rows 1..4
        // go together and row 5 is left to the loop below.
        for (; i + 3 < j; i += 4) {
            const double *r0 = row(i), *r1 = row(i + 1), *r2 = row(i + 2), *r3 = row(i + 3);
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = 0; k < i - 1; ++k) {
                double ck = c[k];
                s0 += r0[k] * ck;
                s1 += r1[k] * ck;
                s2 += r2[k] * ck;
                s3 += r3[k] * ck;
            }
            // The shared sums stop before row i, so each row still has to add the terms of the
            // block rows above it once those are final. For i = 5, row 6 adds the term of row 5,
            // row 7 those of rows 5 and 6, and row 8 those of rows 5 to 7.
            col[i] -= s0;
            s1 += r1[i - 1] * col[i];
            col[i + 1] -= s1;
            s2 += r2[i - 1] * col[i];
            s2 += r2[i] * col[i + 1];
            col[i + 2] -= s2;
            s3 += r3[i - 1] * col[i];
            s3 += r3[i] * col[i + 1];
            s3 += r3[i + 1] * col[i + 2];
            col[i + 3] -= s3;
        }
        for (; i < j; ++i) {
            const double* r = row(i);
            double s = 0;
            for (int k = 0; k < i - 1; ++k)
                s += r[k] * c[k];
            col[i] -= s;
        }
        // Rows from the diagonal down all sum over k < j.
        subtract_row_sums(*this, col, j, n, 1, j - 1);
        const int imax = scaled_pivot(vv, col, j, n);
        for (int i = 1; i <= n; ++i)
            (*this)(i, j) = col[i];
        if (imax != j) {
            swap_rows(*this, imax, j);
            d = -d;
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        double& pivot = (*this)(j, j);
        // The tiny substitute keeps the divisions here and in lu_solve defined, so a zero pivot
        // does not stop the factorization.
        if (pivot == 0) pivot = 1e-20;
        if (j < n) {
            const double p = pivot;
            for (int i = j + 1; i <= n; ++i)
                (*this)(i, j) /= p;
        }
    }
    return d;
}

// Needs the factors and pivots left by lu_decompose. b serves as scratch space and comes back with
// its elements moved; the answer is in x.
DVector& DMatrix::lu_solve(DVector& x, DVector& b, const LVector& pivots) {
    TRACE_FN("DMatrix::lu_solve");
    const int n = rows;
    if (x.length() != n) x.resize(n, 0);
    if (n == 0) return x;
    if (b.length() != n) matrix_dimension_error("DMatrix::lu_solve", rows, cols, b.length(), 1);
    if (pivots.length() < n)
        matrix_dimension_error("DMatrix::lu_solve pivots", rows, cols, pivots.length(), 1);
    double* xv = x.data();
    double* bv = b.data();
    const int32_t* indx = pivots.data();
    for (int i = 1; i <= n; ++i) {
        int p = indx[i];
        if (p < 1 || p > n) raise_length_error(p, n, "DMatrix::lu_solve");
        // Replays the row exchanges one at a time. With pivots 3, 3, 3 and b = (10, 20, 30), s
        // starts from 30, then 10, then 20. The diagonal of L is 1, so the forward pass does not
        // divide.
        double s = bv[p];
        bv[p] = bv[i];
        s -= row_dot(i, 0, x, 0, i - 1);
        xv[i] = s;
    }
    // The last row has no elements to the right of the diagonal and is handled outside the loop.
    xv[n] /= (*this)(n, n);
    for (int i = n - 1; i >= 1; --i)
        xv[i] = (xv[i] - row_dot(i, i, x, i, n - i)) / (*this)(i, i);
    return x;
}

bool DMatrix::solve(DVector& x, DVector& b, LVector& pivots) {
    TRACE_FN("DMatrix::solve");
    // x first holds the row scales for the decomposition; lu_solve then overwrites it with the
    // solution. The matrix is left factored and b is changed.
    if (lu_decompose(x, pivots) == 0) return false;
    lu_solve(x, b, pivots);
    return true;
}

namespace {

// Row-major r x c storage to column-major (forward) or back.
void transpose_storage(double* a, int r, int c, bool forward) {
    // Swapping pairs across the diagonal is its own inverse, so the direction does not matter for
    // a square matrix.
    if (r == c) {
        for (int i = 0; i < r; ++i)
            for (int j = i + 1; j < c; ++j)
                std::swap(a[size_t(i) * c + j], a[size_t(j) * c + i]);
        return;
    }
    // In a rectangular matrix the targets overlap elements not yet moved, hence the copy. Going
    // forward with 2 x 3 storage, the element in row 0, column 2 moves from index 2 to 2 * 2 + 0 =
    // 4.
    std::vector<double> t(a, a + size_t(r) * c);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            if (forward)
                a[size_t(j) * r + i] = t[size_t(i) * c + j];
            else
                a[size_t(i) * c + j] = t[size_t(j) * r + i];
        }
}

} // namespace

int DMatrix::lapack_factor(LVector& pivots) {
    TRACE_FN("DMatrix::lapack_factor");
    if (pivots.length() < rows)
        matrix_dimension_error("DMatrix::lapack_factor pivots", rows, cols, pivots.length(), 1);
    if (rows == 0 || cols == 0) return 0;
    FPTrapMask guard;
    // The factor stays in LAPACK's own layout, where the solves read it without a copy.
    transpose_storage(elem, rows, cols, true);
    // After the transposition a column is rows elements long, which is why the leading dimension
    // is rows and not cols. Pivots start at index 1 of the vector, so LAPACK gets the address one
    // past its data pointer.
    const int info = LAPACKE_dgetrf(LAPACK_COL_MAJOR, rows, cols, elem, rows, pivots.data() + 1);
    // A refused matrix (a NaN) is left as it was.
    if (info < 0) transpose_storage(elem, rows, cols, false);
    return info;
}

// Solves for one right-hand side and overwrites the first rows elements of x with the answer; a
// longer x is accepted. The matrix must hold the column-major factor from lapack_factor, not the
// one from lu_decompose, whose layout differs.
int DMatrix::lapack_solve(DVector& x, const LVector& pivots, char transpose) {
    TRACE_FN("DMatrix::lapack_solve");
    if (rows != cols || x.length() < rows || pivots.length() < rows)
        matrix_dimension_error("DMatrix::lapack_solve", rows, cols, x.length(), pivots.length());
    if (rows == 0) return 0;
    FPTrapMask guard;
    return LAPACKE_dgetrs(LAPACK_COL_MAJOR, transpose, rows, 1, elem, rows, pivots.data() + 1,
                          x.data() + 1, rows);
}

// Finds the eigenvalues (into dv, unsorted) and eigenvectors (into the columns of v) of a
// symmetric matrix by plane rotations, and returns how many rotations were made. Only the diagonal
// and upper triangle are read, and the elements above the diagonal are destroyed.
int DMatrix::jacobi(DVector& dv, DMatrix& v, MatrixWork& work) {
    TRACE_FN("DMatrix::jacobi");
    const int n = rows;
    if (n == 0) return 0;
    if (n != cols) matrix_dimension_error("DMatrix::jacobi", rows, cols, rows, cols);
    DVector& bv = work.vector3;
    DVector& zv = work.vector4;
    if (bv.length() != n) bv.resize(n, 0);
    if (zv.length() != n) zv.resize(n, 0);
    if (dv.length() != n) dv.resize(n, 0);
    if (v.rows != n || v.cols != n) v.Resize(n, n, 0);
    v.set_diagonal(0, 1);
    double* b = bv.data();
    double* z = zv.data();
    double* d = dv.data();
    for (int i = 1; i <= n; ++i) {
        // b keeps the diagonal as it stood at the start of a sweep and z gathers the changes made
        // during it, while d is the running value.
        b[i] = d[i] = (*this)(i, i);
        z[i] = 0;
    }
    auto rotate = [](double& g, double& h, double s, double tau) {
        double g0 = g, h0 = h;
        // Since s * tau equals 1 - c, this is c * g0 - s * h0 written as a small correction to g0,
        // which loses less to rounding.
        g = g0 - s * (h0 + g0 * tau);
        h = h0 + s * (g0 - h0 * tau);
    };
    int nrot = 0;
    for (int sweep = 1;; ++sweep) {
        double sm = 0;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q)
                sm += std::fabs((*this)(p, q));
        // An exact zero can be reached because negligible elements are set to 0 outright from the
        // fifth sweep on.
        if (sm == 0) return nrot;
        if (sweep > 50) raise_uncle("Convergence Failure.");
        // The first three sweeps rotate only larger elements: for n = 10 and sm = 50 the limit is
        // 0.1. Afterwards any non-zero element qualifies.
        double tresh = sweep < 4 ? 0.2 * sm / (double(n) * n) : 0.0;
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                double& apq = (*this)(p, q);
                double g = 100 * std::fabs(apq);
                // True when even 100 times the element is too small to alter either diagonal value
                // in floating point, so a rotation would gain nothing.
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    apq = 0;
                } else if (std::fabs(apq) > tresh) {
                    double h = d[q] - d[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        // For such a large h the general formula reduces to 1 / (2 theta), which
                        // is apq / h, and squaring a huge theta is avoided.
                        t = apq / h;
                    } else {
                        double theta = 0.5 * h / apq;
                        // Takes the smaller root for the tangent, which keeps the angle within 45
                        // degrees. Equal diagonal values give theta = 0 and t = 1.
                        t = 1 / (std::fabs(theta) + std::sqrt(1 + theta * theta));
                        if (theta < 0) t = -t;
                    }
                    double c = 1 / std::sqrt(1 + t * t);
                    double s = t * c;
                    double tau = s / (1 + c);
                    h = t * apq;
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    apq = 0;
                    // The three loops split j around p and q so that each access stays above the
                    // diagonal.
                    for (int j = 1; j < p; ++j)
                        rotate((*this)(j, p), (*this)(j, q), s, tau);
                    for (int j = p + 1; j < q; ++j)
                        rotate((*this)(p, j), (*this)(j, q), s, tau);
                    for (int j = q + 1; j <= n; ++j)
                        rotate((*this)(p, j), (*this)(q, j), s, tau);
                    for (int j = 1; j <= n; ++j)
                        rotate(v(j, p), v(j, q), s, tau);
                    ++nrot;
                }
            }
        }
        for (int p = 1; p <= n; ++p) {
            // Rebuilding d from the sweep's starting value plus the summed changes keeps rounding
            // errors from piling up over many small updates.
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0;
        }
    }
}

// Builds V D V^T from the eigenvectors V of s, where D holds the inverse of each eigenvalue's
// magnitude after k square roots. k = 0 therefore inverts and k = 1 gives the inverse square root,
// for positive eigenvalues; with k = 2 an eigenvalue 16 goes to 4, then 2, and contributes 1/2.
bool DMatrix::inverse_root(const DMatrix& s, int k, MatrixWork& work) {
    TRACE_FN("DMatrix::inverse_root");
    const int n = s.rows;
    if (n == 0) return false;
    if (s.cols != n) matrix_dimension_error("DMatrix::inverse_root", s.rows, s.cols, n, n);
    auto root = [k](double x) {
        double r = std::fabs(x);
        for (int i = 0; i < k; ++i)
            r = std::sqrt(r);
        return r;
    };
    if (n == 1) {
        double x = s(1, 1);
        if (rows != 1 || cols != 1) Resize(1, 1, 0);
        if (x == 0) {
            elem[0] = 1;
            return false;
        }
        elem[0] = 1 / root(x);
        return true;
    }
    DMatrix& vecs = work.matrix2;
    DMatrix& tmp = work.matrix3;
    DVector& lambda = work.vector5;
    if (vecs.rows != n || vecs.cols != n) vecs.Resize(n, n, 0);
    if (tmp.rows != n || tmp.cols != n) tmp.Resize(n, n, 0);
    if (lambda.length() != n) lambda.resize(n, 0);
    // jacobi destroys the matrix it works on, so it gets a copy. It also uses vector3 and vector4
    // of the same work object, so lambda has to be a different vector.
    tmp.copy(s);
    tmp.jacobi(lambda, vecs, work);
    if (rows != n || cols != n) Resize(n, n, 0);
    set_diagonal(0, 1);
    for (int i = 1; i <= n; ++i) {
        double r = root(lambda.data()[i]);
        // A zero eigenvalue has no inverse; this matrix is then left diagonal and only partly
        // filled.
        if (r == 0) return false;
        (*this)(i, i) = 1 / r;
    }
    // tmp becomes D V^T while this matrix still holds D; only then may the next product overwrite
    // it. Both steps need a target that is not an operand.
    tmp.product_transposed(*this, vecs);
    product(vecs, tmp);
    return true;
}

// Power iteration: x is multiplied by the matrix again and again, which favours the eigenvalue of
// largest magnitude. x and y are overwritten. A scale of 0 starts from +offset, -offset, +offset
// and so on without drawing random numbers.
double DMatrix::largest_eigenvalue(DVector& x, DVector& y, RanfGenerator& g, double scale,
                                   double offset, double tolerance) const {
    TRACE_FN("DMatrix::largest_eigenvalue");
    const int n = rows;
    if (x.length() != n) x.resize(n, 0);
    if (y.length() != n) y.resize(n, 0);
    double* xv = x.data();
    for (int i = 1; i <= n; ++i)
        xv[i] = scale == 0 ? (i % 2 ? offset : -offset) : scale * g.ranf() + offset;
    double lambda0 = 1;
    for (int iter = 1;; ++iter) {
        double e = 0;
        for (int i = 1; i <= n; ++i)
            e += xv[i] * xv[i];
        // Stops before the division by e when the vector has all but vanished.
        if (e < 1e-300) return 0;
        // y = A x, as apply does it, without its per-call trace entry.
        if (cols != n) matrix_dimension_error("DMatrix::apply", rows, cols, n, 1);
        double* yw = y.data();
        for (int i = 1; i <= n; ++i) {
            const double* r = row(i);
            double s = 0;
            for (int j = 0; j < cols; ++j)
                s += r[j] * xv[j + 1];
            yw[i] = s;
        }
        const double* yv = y.data();
        double f = 0;
        for (int i = 1; i <= n; ++i)
            f += xv[i] * yv[i];
        if (std::fabs(f) < 1e-300) return 0;
        // The estimate is x.Ax / x.x, which does not depend on the length of x.
        double lambda = f / e;
        const double r = std::sqrt(e);
        // Dividing by the old length gives x a length near |lambda| rather than 1; that is enough
        // to stop growth over the passes, and e is computed afresh each time.
        for (int i = 1; i <= n; ++i)
            xv[i] = yv[i] / r;
        // The change is judged relative to lambda. Pass 101 returns its estimate even if the
        // tolerance has not been met.
        if (std::fabs(lambda - lambda0) > std::fabs(lambda) * tolerance && iter <= 100) {
            lambda0 = lambda;
            continue;
        }
        return lambda;
    }
}

// Solves a x + b y = e and c x + d y = f by Cramer's rule. With 2, 1, 1, 3 and right-hand sides 5,
// 10, det is 5, x = 1 and y = 3. A zero determinant leaves x and y untouched.
bool solve2(double& x, double& y, double a, double b, double c, double d, double e, double f) {
    double det = a * d - b * c;
    if (det == 0) return false;
    x = (e * d - b * f) / det;
    y = (a * f - c * e) / det;
    return true;
}

double det4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
            double a24, double a31, double a32, double a33, double a34, double a41, double a42,
            double a43, double a44) {
    // 2 x 2 minors of rows 3 and 4.
    double m12 = a31 * a42 - a32 * a41, m13 = a31 * a43 - a33 * a41, m14 = a31 * a44 - a34 * a41;
    double m23 = a32 * a43 - a33 * a42, m24 = a32 * a44 - a34 * a42, m34 = a33 * a44 - a34 * a43;
    // c1 to c4 are the 3 x 3 minors of the first row's elements, without their alternating signs;
    // those are applied in the return line.
    double c1 = a22 * m34 - a23 * m24 + a24 * m23;
    double c2 = a21 * m34 - a23 * m14 + a24 * m13;
    double c3 = a21 * m24 - a22 * m14 + a24 * m12;
    double c4 = a21 * m23 - a22 * m13 + a23 * m12;
    return a11 * c1 - a12 * c2 + a13 * c3 - a14 * c4;
}

double det4(const double m[16]) {
    return det4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12],
                m[13], m[14], m[15]);
}

bool DMatrix::solve3(double& x, double& y, double& z, double r1, double r2, double r3) const {
    const DMatrix& a = *this;
    // A larger matrix is accepted, but only its leading 3 x 3 block takes part.
    if (rows < 3 || cols < 3) matrix_dimension_error("DMatrix::solve3", rows, cols, 3, 3);
    auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23,
                   double a31, double a32, double a33) {
        return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
               a13 * (a21 * a32 - a22 * a31);
    };
    double d =
        det3(a(1, 1), a(1, 2), a(1, 3), a(2, 1), a(2, 2), a(2, 3), a(3, 1), a(3, 2), a(3, 3));
    if (d == 0) return false;
    // Each unknown is the determinant with its column replaced by the right-hand side, divided by
    // d. The right-hand sides are passed by value, so an output may be the same variable as one of
    // them.
    x = det3(r1, a(1, 2), a(1, 3), r2, a(2, 2), a(2, 3), r3, a(3, 2), a(3, 3)) / d;
    y = det3(a(1, 1), r1, a(1, 3), a(2, 1), r2, a(2, 3), a(3, 1), r3, a(3, 3)) / d;
    z = det3(a(1, 1), a(1, 2), r1, a(2, 1), a(2, 2), r2, a(3, 1), a(3, 2), r3) / d;
    return true;
}

bool DMatrix::solve4(double& x1, double& x2, double& x3, double& x4, double r1, double r2,
                     double r3, double r4) const {
    if (rows < 4 || cols < 4) matrix_dimension_error("DMatrix::solve4", rows, cols, 4, 4);
    // The leading 4 x 4 block is copied row by row into the order det4 expects.
    double m[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[4 * i + j] = (*this)(i + 1, j + 1);
    double d = det4(m);
    if (d == 0) return false;
    const double r[4] = {r1, r2, r3, r4};
    double out[4];
    for (int c = 0; c < 4; ++c) {
        double t[16];
        // Starts from a fresh copy for each unknown, so the column replaced for the previous one
        // is restored.
        std::memcpy(t, m, sizeof t);
        for (int i = 0; i < 4; ++i)
            t[4 * i + c] = r[i];
        out[c] = det4(t) / d;
    }
    x1 = out[0];
    x2 = out[1];
    x3 = out[2];
    x4 = out[3];
    return true;
}
