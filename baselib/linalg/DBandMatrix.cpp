/*
 * Stores banded matrices and solves linear systems with them in two ways. crout_factor leaves both
 * factors in the band and exchanges no rows; DBandLU::factor exchanges rows, shifts storage rows
 * left as it eliminates, and keeps the multipliers and exchanges apart. Either factorisation
 * overwrites the matrix and must come before its solve, which can then serve many right-hand
 * sides. After DBandLU::factor the diagonal is in storage column 1, so with m1 > 0 band() no
 * longer finds the matrix elements.
 */
#include "linalg/DBandMatrix.h"

#include <cmath>
#include <utility>

#include "containers/DVector.h"
#include "runtime/TraceStack.h"

namespace {

void check_length(const DVector& b, int n) {
    if (b.length() != n) throw RTException("SIZE MISMATCH", stop_exec);
}

[[noreturn]] void zero_pivot(const char* where, int i, int n) {
    raise_fmt(stop_exec, "%s: zero diagonal at row %d of %d", where, i, n);
}

} // namespace

void DBandMatrix::set_widths(int w1, int w2) {
    if (w2 < 0) w2 = w1;
    // The total must fit the 16-bit bw; widths 2 and 1 give bw = 4.
    if (w1 < 0 || w1 + w2 + 1 > 0xffff)
        raise_fmt(stop_exec, "DBandMatrix: band widths %d, %d out of range", w1, w2);
    m1 = uint16_t(w1);
    m2 = uint16_t(w2);
    bw = uint16_t(w1 + w2 + 1);
}

void DBandMatrix::create(int n, int w1, int w2) {
    set_widths(w1, w2);
    Create(n, bw, 0);
}

void DBandMatrix::resize(int n, int w1, int w2) {
    set_widths(w1, w2);
    // With an unchanged storage size the old entries stay. Going from widths 1, 3 to 2, 2 keeps bw
    // = 5 but moves the diagonal from storage column 2 to 3, so the caller must refill the matrix.
    if (rows != n || cols != bw) Resize(n, bw, 0);
}

void DBandMatrix::release() {
    m1 = m2 = bw = 0;
    Release();
}

void DBandMatrix::transpose_from(const DBandMatrix& o) {
    TRACE_FN("DBandMatrix::transpose_from");
    // In place, entries would be overwritten before their mirror image is read, so the source is
    // copied first.
    if (&o == this) {
        DBandMatrix t;
        t.m1 = m1;
        t.m2 = m2;
        t.bw = bw;
        t.copy(*this);
        transpose_from(t);
        return;
    }
    m1 = o.m1;
    m2 = o.m2;
    bw = o.bw;
    if (rows != o.rows || cols != bw) Resize(o.rows, bw, 0);
    if (m1 != m2) raise_uncle("transpose unsymmetric band matrix");
    const int n = rows, w = m1;
    // Storage column w + 1 + t of row i is element (i, i + t), and column w + 1 - t of row i + t
    // is (i + t, i). With w = 1, i = 2, t = 1, element (2, 3) comes from (3, 2). Band corners
    // outside the matrix are not written.
    for (int i = 1; i <= n; ++i)
        for (int t = -w; t <= w; ++t)
            if (i + t >= 1 && i + t <= n) (*this)(i, w + 1 + t) = o(i + t, w + 1 - t);
}

bool DBandMatrix::crout_factor() {
    TRACE_FN("DBandMatrix::crout_factor");
    const int n = rows;
    if (n == 0 || !elem) return false;
    DBandMatrix& a = *this;
    // Step j finishes row j, the pivot and the U entries to its right, and then column j of L,
    // using only earlier steps. For rows (4, 2) and (2, 5): pivot 4, U(1,2) = 0.5, L(2,1) = 2, and
    // then pivot 5 - 2 * 0.5 = 4.
    for (int j = 1; j <= n; ++j) {
        int cmax = j + m2 < n ? j + m2 : n;
        for (int c = j; c <= cmax; ++c) {
            int tmax = j - 1 < m2 - (c - j) ? j - 1 : m2 - (c - j);
            double s = 0;
            for (int t = 1; t <= tmax; ++t)
                s += a.band(j, j - t) * a.band(j - t, c);
            a.band(j, c) -= s;
        }
        double piv = a.band(j, j);
        if (piv == 0 || !std::isfinite(piv)) zero_pivot("DBandMatrix::crout_factor", j, n);
        double r = 1 / piv;
        for (int c = j + 1; c <= cmax; ++c)
            a.band(j, c) *= r;
        int imax = j + m1 < n ? j + m1 : n;
        for (int i = j + 1; i <= imax; ++i) {
            int tmax = j - 1 < m1 - (i - j) ? j - 1 : m1 - (i - j);
            double s = 0;
            for (int t = 1; t <= tmax; ++t)
                s += a.band(i, j - t) * a.band(j - t, j);
            a.band(i, j) -= s;
        }
    }
    return true;
}

void DBandMatrix::crout_solve(DVector& x, const DVector& b) const {
    TRACE_FN("DBandMatrix::crout_solve");
    const int n = rows;
    check_length(b, n);
    if (x.length() != n || x.capacity() < n) x.resize(n, n);
    double* xv = x.data();
    const double* bv = b.data();
    // Forward substitution with L, which carries the pivots. bv[i] is read before xv[i] is
    // written, so the sweep itself also works when x is b. With the 2 x 2 factors above and b =
    // (8, 12), it gives 2 and (12 - 2 * 2) / 4 = 2.
    for (int i = 1; i <= n; ++i) {
        int tmax = i - 1 < m1 ? i - 1 : m1;
        double s = bv[i];
        for (int t = 1; t <= tmax; ++t)
            s -= band(i, i - t) * xv[i - t];
        double piv = band(i, i);
        if (piv == 0) zero_pivot("DBandMatrix::crout_solve", i, n);
        xv[i] = s / piv;
    }
    // U has a unit diagonal, so the last unknown is already final and no division is needed. The
    // example ends with x2 = 2 and x1 = 2 - 0.5 * 2 = 1.
    for (int i = n - 1; i >= 1; --i) {
        int tmax = m2 < n - i ? m2 : n - i;
        double s = 0;
        for (int t = 1; t <= tmax; ++t)
            s += band(i, i + t) * xv[i + t];
        xv[i] -= s;
    }
}

double DBandLU::factor() {
    TRACE_FN("DBandLU::factor");
    const int n = rows;
    if (n == 0) return 1;
    const int mm = bw;
    if (multipliers.rows != n || multipliers.cols != m1) multipliers.Resize(n, m1, 0);
    if (pivots.length() != n) pivots.resize(n, 0);
    int32_t* piv = pivots.data();
    DMatrix& a = *this;
    // Left-align the first m1 rows.
    int l = m1;
    int top = m1 < n ? m1 : n;
    // The first rows have unused storage columns on the left. Row i moves left by m1 + 1 - i and
    // its tail is zeroed: with m1 = 2 and m2 = 1, row 1 moves columns 3, 4 to 1, 2 and clears 3,
    // 4.
    for (int i = 1; i <= top; ++i) {
        for (int j = m1 + 2 - i; j <= mm; ++j)
            a(i, j - l) = a(i, j);
        --l;
        for (int j = mm - l; j <= mm; ++j)
            a(i, j) = 0;
    }
    double d = 1;
    l = m1;
    for (int k = 1; k <= n; ++k) {
        double p = a(k, 1);
        int r = k;
        // l is the last row with an entry in column k; for m1 = 2 and n = 5 it runs 3, 4, 5, 5, 5.
        // Those entries all stand in storage column 1.
        if (l < n) ++l;
        for (int j = k + 1; j <= l; ++j)
            if (std::fabs(a(j, 1)) > std::fabs(p)) {
                p = a(j, 1);
                r = j;
            }
        piv[k] = r;
        // A zero p means no candidate was larger, so r is still k and the small value lands in the
        // pivot row. It keeps the division below defined, and a singular matrix raises no error
        // here.
        if (p == 0) a(k, 1) = 1e-20;
        if (r != k) {
            d = -d;
            double* rk = row(k);
            double* rr = row(r);
            for (int j = 0; j < mm; ++j)
                std::swap(rk[j], rr[j]);
        }
        const double* rk = row(k);
        for (int i = k + 1; i <= l; ++i) {
            double* ri = row(i);
            double m = ri[0] / rk[0];
            multipliers(k, i - k) = m;
            // Eliminates and shifts left in one pass, which brings the next matrix column to
            // storage column 1. The freed last place is cleared and leaves room for the fill-in
            // that row exchanges cause.
            for (int j = 1; j < mm; ++j)
                ri[j - 1] = ri[j] - m * rk[j];
            ri[mm - 1] = 0;
        }
    }
    return d;
}

void DBandLU::forward_solve(DVector& x, const DVector& b) const {
    TRACE_FN("DBandLU::forward_solve");
    const int n = rows;
    check_length(b, n);
    if (pivots.length() < n) raise_length_error(pivots.length(), n, "DBandLU::forward_solve");
    if (&x != &b) x.assign(b);
    double* xv = x.data();
    const int32_t* piv = pivots.data();
    int l = m1;
    // Exchanges and eliminations must alternate exactly as in factor, because the stored
    // multipliers are not rearranged by later exchanges.
    for (int k = 1; k <= n; ++k) {
        int p = piv[k];
        if (p != k) std::swap(xv[k], xv[p]);
        if (l < n) ++l;
        for (int i = k + 1; i <= l; ++i)
            xv[i] -= multipliers(k, i - k) * xv[k];
    }
}

void DBandLU::back_solve(DVector& x, const DVector& b) const {
    TRACE_FN("DBandLU::back_solve");
    const int n = rows;
    check_length(b, n);
    if (&x != &b && x.length() != n) x.resize(n, 0);
    double* xv = x.data();
    const double* bv = b.data();
    const int mm = bw;
    int l = 1;
    for (int i = n; i >= 1; --i) {
        const double* r = row(i);
        double s = bv[i];
        // Row i of U holds element (i, i + t - 1) in storage column t. l grows from 1 up to bw as
        // more unknowns below become known; with bw = 4 it runs 1, 2, 3, 4, 4.
        for (int t = 2; t <= l; ++t)
            s -= r[t - 1] * xv[t + i - 1];
        xv[i] = s / r[0];
        if (l < mm) ++l;
    }
}

void DBandLU::solve(DVector& x, const DVector& b) const {
    forward_solve(x, b);
    // Works in place: back_solve reads entry i of its right-hand side before it stores x there.
    back_solve(x, x);
}
