/*
 * Factors a square matrix held by columns and solves for one right-hand side. factor works through
 * the columns in order, leaving negated multipliers below each pivot and the chosen row in pivots.
 * factor_solve calls it first, then replays the exchanges and multipliers on b and substitutes
 * back. Within one step the updates of the later columns do not depend on each other, so a long
 * step can be split over the pool.
 */
#include "linalg/DColMatrix.h"

#include <cmath>
#include <utility>

#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/TraceStack.h"

void DColMatrix::daxpy(int m, double a, const double* x, double* y) {
    for (int i = 0; i < m; ++i)
        y[i] += a * x[i];
}

namespace {

// Elimination step k applied to columns first..last (1-based over k+1..n).
struct Step {
    DColMatrix* a;
    int n, k, l;
};

// The exchange happens here because factor swaps only inside column k. The multipliers in ck are
// already negated, so adding t times them performs the subtraction.
inline void update_column(DColMatrix& a, int n, int k, int l, int j) {
    double* cj = a.row(j);
    const double* ck = a.row(k);
    double t = cj[l - 1];
    if (l != k) {
        cj[l - 1] = cj[k - 1];
        cj[k - 1] = t;
    }
    DColMatrix::daxpy(n - k, t, ck + k, cj + k);
}

int step_chunk(void* data, int first, int last, int, int) {
    const Step& s = *static_cast<Step*>(data);
    for (int c = first; c <= last; ++c)
        update_column(*s.a, s.n, s.k, s.l, s.k + c);
    return 0;
}

} // namespace

int DColMatrix::factor(LVector& pivots) {
    TRACE_FN("DColMatrix::factor");
    const int n = rows;
    if (cols != n) matrix_dimension_error("DColMatrix::factor", rows, cols, rows, cols);
    if (pivots.length() != n) pivots.resize(n, 0);
    int32_t* piv = pivots.data();
    const bool parallel = pool && pool->count() >= 2;
    int info = 0;
    for (int k = 1; k < n; ++k) {
        double* ck = row(k);
        int l = k;
        double big = std::fabs(ck[k - 1]);
        for (int i = k + 1; i <= n; ++i) {
            double m = std::fabs(ck[i - 1]);
            if (m > big) {
                big = m;
                l = i;
            }
        }
        piv[k] = l;
        // With a zero pivot the column is already zero from the diagonal down, so there is nothing
        // to eliminate. The loop goes on, and a later zero pivot overwrites info.
        if (ck[l - 1] == 0) {
            info = k;
            continue;
        }
        if (l != k) std::swap(ck[l - 1], ck[k - 1]);
        // Pivot 4 turns an entry 2 below it into -0.5.
        double t = -1 / ck[k - 1];
        for (int i = k; i < n; ++i)
            ck[i] *= t;
        // Every column j > k gets its own exchange and update; the columns are
        // independent, so long updates are spread over the pool by column.
        if (parallel && n - k > 100) {
            Step s{this, n, k, l};
            pool->parallel_service(step_chunk, &s, n - k, "DColMatrix::daxpy");
        } else {
            for (int j = k + 1; j <= n; ++j)
                update_column(*this, n, k, l, j);
        }
    }
    if (n > 0) {
        piv[n] = n;
        if (row(n)[n - 1] == 0) info = n;
    }
    return info;
}

int DColMatrix::factor_solve(DVector& b, LVector& pivots) {
    TRACE_FN("DColMatrix::factor_solve");
    const int n = rows;
    if (b.length() != n)
        matrix_dimension_error("DColMatrix::factor_solve", rows, cols, b.length(), 1);
    int info = factor(pivots);
    if (info != 0) return info;
    double* bv = b.data() + 1; // bv[i - 1] is b(i)
    const int32_t* piv = pivots.data();
    // Earlier multipliers were not moved by later exchanges, so exchange and update must
    // alternate; doing all exchanges first would pair multipliers with the wrong rows.
    for (int k = 1; k < n; ++k) {
        int l = piv[k];
        double t = bv[l - 1];
        if (l != k) {
            bv[l - 1] = bv[k - 1];
            bv[k - 1] = t;
        }
        daxpy(n - k, t, row(k) + k, bv + k);
    }
    // Once b(k) is solved, its share of column k is removed from rows 1..k-1.
    for (int k = n; k >= 1; --k) {
        const double* ck = row(k);
        bv[k - 1] /= ck[k - 1];
        daxpy(k - 1, -bv[k - 1], ck, bv);
    }
    return 0;
}
