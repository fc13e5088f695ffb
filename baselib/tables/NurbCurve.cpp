// B-spline curves of degree 1 to 3 and the natural cubic fit.
#include "tables/NurbCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "linalg/DBandMatrix.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

// Builds B-spline curves from knots and evaluates them as weighted sums of coefficient rows. Knots
// are set in a fixed order: size the arrays, copy the coordinates, extend both ends, then compute
// the reciprocal spans, which read the extended knots. Evaluation clamps the point, finds its
// interval, forms the basis functions in all_orders and sums degree + 1 rows. The fit uses the
// same basis functions to fill a banded system and solves it once per data column.
constexpr auto relaxed = std::memory_order_relaxed;

inline double recip(double span) {
    // Repeated end knots produce zero spans; returning 0 makes their basis terms vanish instead of
    // dividing by zero.
    return span > 0 ? 1 / span : 0;
}

} // namespace

void check_spline_axis(const DVector& x, const char* where) {
    char text[160];
    if (x.len < 2) {
        std::snprintf(text, sizeof text, "%s: %d points (at least 2)", where, x.len);
        raise_uncle(text);
    }
    // The negated comparison rejects equal and NaN coordinates as well as falling ones.
    for (int i = 2; i <= x.len; i++)
        if (!(x.elem[i] > x.elem[i - 1])) {
            std::snprintf(text, sizeof text, "%s: coordinate %d (%g) not above coordinate %d (%g)",
                          where, i, x.elem[i], i - 1, x.elem[i - 1]);
            raise_uncle(text);
        }
}

NurbCurve::NurbCurve() {
    knots.name = "knots";
    r1.name = "rspan1";
    r2.name = "rspan2";
    r3.name = "rspan3";
}

void NurbCurve::resize(int count, int p) {
    TRACE_FN("NurbCurve::resize");
    if (p < 1 || p > 3 || count <= p) {
        char text[96];
        std::snprintf(text, sizeof text, "NurbCurve::resize: %d knots for degree %d", count, p);
        raise_uncle(text);
    }
    point_count = count;
    degree = uint8_t(p);
    // count is the number of coefficients: 7 with degree 3 gives 4 intervals. Knots run from t(1 -
    // p) to t(intervals + 1 + p), here 11 of them, and t(i) is stored at index i + p.
    intervals = count - p;
    hint.store(0, relaxed);
    for (uint8_t& o : offsets)
        o = uint8_t(p);
    const int n = count + p + 1;
    knots.resize(n, -1);
    r1.resize(n, -1);
    if (p > 1) r2.resize(n, -1);
    if (p == 3) r3.resize(n, -1);
}

void NurbCurve::set_end_knots(int mode) {
    end_mode = uint8_t(mode);
    const int p = degree, n = intervals;
    double* s = knots.elem + p; // s[i] = t(i)
    for (int i = 1; i <= p; i++) {
        // Mode 0 repeats the end knots. Other modes continue the spacing periodically: 0, 1, 3
        // with degree 2 becomes -3, -2, 0, 1, 3, 4, 6. i must rise, because each new knot builds
        // on the one before it.
        if (mode == 0) {
            s[1 - i] = s[1];
            s[n + 1 + i] = s[n + 1];
        } else {
            s[1 - i] = s[2 - i] - (s[n + 2 - i] - s[n + 1 - i]);
            s[n + 1 + i] = s[n + i] + (s[i + 1] - s[i]);
        }
    }
}

void NurbCurve::reciprocals() {
    const int p = degree, n = intervals;
    const double* s = knots.elem + p;
    for (int i = 0; i <= n + 1; i++)
        r1.elem[i + p] = recip(s[i + 1] - s[i]);
    if (p > 1)
        for (int i = 0; i <= n + 2; i++)
            r2.elem[i + p] = recip(s[i + 1] - s[i - 1]);
    // The limits follow the knots a cubic has: i = -1 starts at t(-2), the first one, and i = n +
    // 2 ends at t(n + 4), the last.
    if (p == 3)
        for (int i = -1; i <= n + 2; i++)
            r3.elem[i + p] = recip(s[i + 2] - s[i - 1]);
}

void NurbCurve::set_knots(const DVector& x, int p, int mode) {
    TRACE_FN("NurbCurve::set_knots");
    const int n = x.len;
    // n coordinates bound n - 1 intervals, which takes n + p - 1 coefficients.
    resize(n + p - 1, p);
    for (int i = 1; i <= n; i++)
        knots.elem[i + p] = x.elem[i];
    set_end_knots(mode);
    reciprocals();
}

void NurbCurve::set_knots(const DVector& x, int p, int mode, bool keep_count) {
    if (!keep_count) {
        set_knots(x, p, mode);
        return;
    }
    TRACE_FN("NurbCurve::set_knots");
    // Here the coefficient count equals the number of coordinates, so only the first x.len - p + 1
    // of them become knots.
    resize(x.len, p);
    for (int i = 1; i <= intervals + 1; i++)
        knots.elem[i + p] = x.elem[i];
    set_end_knots(mode);
    reciprocals();
}

// Clamps c in place and returns an interval from 1 to n. The flag needs more than half an end
// interval: on knots 0, 2, 4 the point -0.5 becomes 0 quietly, while -1.5 becomes 0 and is
// flagged. range_flag is rewritten by each call, whereas outside keeps the last flagged point.
int NurbCurve::find_interval(double& c, int* own) {
    const int p = degree, n = intervals;
    if (n < 1) raise_uncle("NurbCurve::find_interval: curve has no intervals");
    int h = hint.load(relaxed);
    const int a = knots.locate(c, &h);
    hint.store(h, relaxed);
    int flag = 0;
    const double lo = t(1), hi = t(n + 1);
    if (c < lo) {
        if (lo - c > (t(2) - lo) / 2) flag = 1;
        if (flag) outside.store(c, relaxed);
        c = lo;
    } else if (c > hi) {
        if (c - hi > (hi - t(n)) / 2) flag = 1;
        if (flag) outside.store(c, relaxed);
        c = hi;
    }
    range_flag.store(flag, relaxed);
    if (own) *own = flag;
    // The search saw the unclamped point and gives an index into the stored knots, so p is
    // subtracted and the result limited to real intervals.
    return std::max(1, std::min(n, a - p));
}

// Values and derivatives of orders 0 to 3 of the non-zero basis functions.
void NurbCurve::all_orders(double u, int k, double T[4][4]) const {
    const int p = degree;
    const double* q = r1.elem + p;
    const double t0 = t(k), t1 = t(k + 1);
    if (p == 1) {
        T[0][0] = (t1 - u) * q[k];
        T[1][0] = (u - t0) * q[k];
        T[0][1] = -q[k];
        T[1][1] = q[k];
        T[0][2] = T[1][2] = T[0][3] = T[1][3] = 0;
        return;
    }
    const double* w = r2.elem + p;
    const double tm1 = t(k - 1), t2 = t(k + 2);
    const double al = q[k] * w[k], be = q[k] * w[k + 1];
    const double P = al * (u - t1), Q = be * (u - t0);
    // E is the middle quadratic function, with E1 and E2 its first and second derivatives. The
    // cubic branch reuses all three, so a change here affects both degrees.
    const double E = -(Q * (u - t2) + P * (u - tm1));
    const double E1 = -(be * (u - t2) + Q + al * (u - tm1) + P);
    const double E2 = -2 * (al + be);
    if (p == 2) {
        T[0][0] = P * (u - t1);
        T[0][1] = 2 * P;
        T[0][2] = 2 * al;
        T[1][0] = E;
        T[1][1] = E1;
        T[1][2] = E2;
        T[2][0] = Q * (u - t0);
        T[2][1] = 2 * Q;
        T[2][2] = 2 * be;
        T[0][3] = T[1][3] = T[2][3] = 0;
        return;
    }
    const double* v = r3.elem + p;
    const double tm2 = t(k - 2), t3 = t(k + 3);
    const double g0 = v[k - 1] * al, g1 = v[k], g2 = v[k + 1] * be;
    const double d1 = u - t1, d0 = u - t0;
    T[0][0] = -g0 * d1 * d1 * d1;
    T[0][1] = -3 * g0 * d1 * d1;
    T[0][2] = -6 * g0 * d1;
    T[0][3] = -6 * g0;
    T[1][0] = g0 * d1 * d1 * (u - tm2) - g1 * E * (u - t2);
    T[1][1] = g0 * (2 * d1 * (u - tm2) + d1 * d1) - g1 * (E1 * (u - t2) + E);
    T[1][2] = g0 * (2 * (u - tm2) + 4 * d1) - g1 * (E2 * (u - t2) + 2 * E1);
    T[1][3] = 6 * g0 - 3 * g1 * E2;
    T[2][0] = g1 * E * (u - tm1) - g2 * d0 * d0 * (u - t3);
    T[2][1] = g1 * (E1 * (u - tm1) + E) - g2 * (2 * d0 * (u - t3) + d0 * d0);
    T[2][2] = g1 * (E2 * (u - tm1) + 2 * E1) - g2 * (2 * (u - t3) + 4 * d0);
    T[2][3] = 3 * g1 * E2 - 6 * g2;
    T[3][0] = g2 * d0 * d0 * d0;
    T[3][1] = 3 * g2 * d0 * d0;
    T[3][2] = 6 * g2 * d0;
    T[3][3] = 6 * g2;
}

void NurbCurve::basis(double c, int k, double* b) const {
    double T[4][4];
    all_orders(c, k, T);
    for (int i = 0; i <= degree; i++)
        b[i] = T[i][0];
}

void NurbCurve::basis_d1(double c, int k, double* b) const {
    double T[4][4];
    all_orders(c, k, T);
    for (int i = 0; i <= degree; i++)
        b[i] = T[i][1];
}

void NurbCurve::basis_d2(double c, int k, double* b) const {
    double T[4][4];
    all_orders(c, k, T);
    for (int i = 0; i <= degree; i++)
        b[i] = T[i][2];
}

int NurbCurve::basis_at(double& c, double* b, int* own) {
    int k = find_interval(c, own);
    // Must follow find_interval, which has moved c into the knot range.
    basis(c, k, b);
    return k;
}

void NurbCurve::basis_table(double c, int k, int d, double t[4][4]) const {
    double T[4][4];
    all_orders(c, k, T);
    if (d > 3) d = 3;
    for (int i = 0; i <= degree; i++)
        for (int r = 0; r <= d; r++)
            t[i][r] = r <= degree ? T[i][r] : 0;
}

void NurbCurve::evaluate(DVector& result, double c, const DMatrix& C, int order, int* own) {
    TRACE_FN("NurbCurve::evaluate");
    // The search clamps its argument, so beyond the ends both values and derivatives are those at
    // the end point.
    double x = c;
    const int k = find_interval(x, own);
    if (order < 0 || order > 2) throw RTException("Derivative order not supported", stop_exec);
    const int p = degree;
    // Interval k draws on coefficient rows k to k + p, so the last of them must exist.
    if (C.rows < k + p) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "NurbCurve::evaluate: %d coefficient rows for interval %d of degree %d",
                      C.rows, k, p);
        raise_uncle(text);
    }
    double T[4][4];
    all_orders(x, k, T);
    const int m = C.cols;
    if (result.len != m) result.resize(m, -1);
    double* r = result.elem;
    for (int j = 1; j <= m; j++)
        r[j] = 0;
    for (int i = 0; i <= p; i++) {
        const double w = T[i][order];
        const double* row = C.row(k + i);
        for (int j = 1; j <= m; j++)
            r[j] += w * row[j - 1];
    }
}

void NurbCurve::fit(NurbCurve& curve, DMatrix& C, const DVector& x, const DMatrix& y, int degree,
                    int mode) {
    TRACE_FN("NurbCurve::fit");
    if (degree != 3) raise_trap("Unimplemented Nurb Degree");
    check_spline_axis(x, "NurbCurve::fit");
    const int n = x.len, m = y.cols;
    if (y.rows < n || m < 1) {
        char text[128];
        std::snprintf(text, sizeof text, "NurbCurve::fit: %dx%d data for %d coordinates", y.rows, m,
                      n);
        raise_uncle(text);
    }
    curve.set_knots(x, 3, mode);
    DBandMatrix band;
    // There is one unknown per coefficient. For four points, rows 1 and 6 set the end values, rows
    // 3 and 4 the inner points, and rows 2 and 5 a zero second derivative at each end.
    band.resize(n + 2, 1, 1);
    band.fill(0);
    double b[4];
    band.band(1, 1) = 1;
    curve.basis_d2(x.elem[1], 1, b);
    // At the left end of an interval the fourth function has zero second derivative, so three
    // entries suffice and the row stays within one column of the diagonal.
    for (int a = 0; a < 3; a++)
        band.band(2, 1 + a) = b[a];
    // Coordinate r - 1 is the left end of interval r - 1, where the fourth function is zero. With
    // two points this loop does not run.
    for (int r = 3; r <= n; r++) {
        curve.basis(x.elem[r - 1], r - 1, b);
        for (int a = 0; a < 3; a++)
            band.band(r, r - 1 + a) = b[a];
    }
    curve.basis_d2(x.elem[n], n - 1, b);
    // The last coordinate is the right end of interval n - 1, where the first function drops out
    // instead, hence the shift to b[a + 1].
    for (int a = 0; a < 3; a++)
        band.band(n + 1, n + a) = b[a + 1];
    band.band(n + 2, n + 2) = 1;
    // A zero or non-finite pivot raises; false means an empty system.
    if (!band.crout_factor()) raise_uncle("NurbCurve::fit: band factorisation failed");
    if (C.rows != n + 2 || C.cols != m) C.Resize(n + 2, m, 0);
    DVector rhs(n + 2), sol;
    for (int j = 1; j <= m; j++) {
        // Rows 2 and n + 1 keep this zero, which is the natural end condition.
        rhs.fill(0);
        rhs[1] = y(1, j);
        for (int r = 3; r <= n; r++)
            rhs[r] = y(r - 1, j);
        rhs[n + 2] = y(n, j);
        band.crout_solve(sol, rhs);
        for (int r = 1; r <= n + 2; r++) {
            // Tested before storing, so a non-finite coefficient raises without entering C;
            // earlier columns have been written by then.
            if (!std::isfinite(sol[r])) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "NurbCurve::fit: coefficient %d of column %d is %g", r, j, sol[r]);
                raise_uncle(text);
            }
            C(r, j) = sol[r];
        }
    }
}
