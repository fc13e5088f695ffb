// Linear interpolation tables of one to three dimensions.
#include "tables/DLinearTable.h"

#include <algorithm>
#include <cstdio>

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

// Interpolates gridded data, giving values, first derivatives and second derivatives. For a table
// that is not empty, a call validates the dimensionality, axis and outer array lengths, then
// builds a Search, whose constructor finds the bracket on each axis in use and records range
// excursions. The result is then formed along rows, across rows and, in three dimensions, across
// planes. Arrays are read from index 1, and a bracket is 0 below the axis, 1 to n - 1 inside it
// and n above it. Brackets are written back as hints for later searches, and spacing() reads that
// stored state.
constexpr auto relaxed = std::memory_order_relaxed;

// Value along one row at bracket i (constant continuation beyond the ends).
inline double row_value(const double* q, const double* v, int n, int i, double c) {
    // Brackets 0 and n have only one neighbouring node, so the end value is returned before i + 1
    // or i can index past the row. A one-point axis ends here too, as its bracket is 0 or 1 and n
    // is 1.
    if (i <= 0) return v[1];
    if (i >= n) return v[n];
    return ((c - q[i]) * v[i + 1] + (q[i + 1] - c) * v[i]) / (q[i + 1] - q[i]);
}

inline double row_slope(const double* q, const double* v, int n, int i) {
    if (i <= 0 || i >= n) return 0;
    return (v[i + 1] - v[i]) / (q[i + 1] - q[i]);
}

// Second derivative along an axis of n points at bracket i from the node
// curvatures, with f(k) the value at point k.  Constant over the first and the
// last interval; zero outside and on axes of fewer than three points.
template <class F> double curvature_rule(const double* q, int n, int i, double c, F f) {
    if (i <= 0 || i >= n || n < 3) return 0;
    // Second difference at node k, which must lie in 2 to n - 1. For points 0, 1, 3 with values 0,
    // 1, 9 the slopes are 1 and 4, giving (4 - 1) * 2 / 3 = 2, exact for a parabola.
    auto node = [&](int k) {
        double a = f(k - 1), b = f(k), d = f(k + 1);
        return ((d - b) / (q[k + 1] - q[k]) - (b - a) / (q[k] - q[k - 1])) * 2 /
               (q[k + 1] - q[k - 1]);
    };
    // End nodes lack a neighbour on one side, so the end intervals borrow the nearest inner node.
    // With three points both intervals use node 2.
    if (i == 1) return node(2);
    if (i == n - 1) return node(n - 1);
    double u = (c - q[i]) / (q[i + 1] - q[i]);
    return node(i) * (1 - u) + node(i + 1) * u;
}

// Linear blend of f0 at q(j) and f1 at q(j+1).
inline double blend(const double* q, int j, double c, double f0, double f1) {
    return ((q[j + 1] - c) * f0 + (c - q[j]) * f1) / (q[j + 1] - q[j]);
}

// All three numbers are passed whatever the format; surplus arguments are ignored, so callers fill
// unused places with 0.
[[noreturn]] void table_error(const char* fmt, int a, int b, int c) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    raise_uncle(text);
}

// Rows of one plane: row(j) is the value array of y point j, checked to hold nx values.
struct Plane {
    const DVector2* rows;
    int nx;
    // The check runs on each fetch, so only the rows an evaluation touches are validated.
    const double* row(int j) const {
        const DVector& r = (*rows)[j];
        if (r.len < nx)
            table_error("DLinearTable: row %d holds %d values for %d x points", j, r.len, nx);
        return r.elem;
    }
};

} // namespace

// Brackets of one evaluation and the geometry they index.
struct DLinearTable::Search {
    const double *x, *y, *z;
    int nx, ny, nz;
    int i = 0, j = 0, k = 0;
    double xc, yc, zc;

    // Brackets of (x, y, z) on the axes a table of d dimensions uses (z, y, x in turn).
    Search(DLinearTable& t, int d, double px, double py, double pz)
        : x(t.x_axis.elem), y(t.y_axis.elem), z(t.z_axis.elem), nx(t.x_axis.len), ny(t.y_axis.len),
          nz(t.z_axis.len), xc(px), yc(py), zc(pz) {
        // Unused axes keep bracket 0 and are not searched, so their coordinates cannot set a range
        // flag.
        if (d == 3) k = t.search(2, pz);
        if (d >= 2) j = t.search(1, py);
        i = t.search(0, px);
    }

    Plane plane(const DLinearTable& t, int kk) const {
        // A two-dimensional table has one plane, so kk is ignored; its row count was already
        // compared with y in check_rows. Planes of a three-dimensional table are checked below as
        // they are used.
        if (t.dimensionality == 2) return {&t.values2, nx};
        const DVector2& p = t.values3[kk];
        if (p.len < ny)
            table_error("DLinearTable: plane %d holds %d rows for %d y points", kk, p.len, ny);
        return {&p, nx};
    }
    double fx(const Plane& p, int jj) const { return row_value(x, p.row(jj), nx, i, xc); }

    // Bilinear value, derivatives (axis 1, 2) and second derivatives (axis 1, 2) in one plane.
    double value2(const Plane& p) const {
        if (j <= 0) return fx(p, 1);
        if (j >= ny) return fx(p, ny);
        return blend(y, j, yc, fx(p, j), fx(p, j + 1));
    }
    // Along x the slopes of the two rows are blended in y, and beyond the y ends the edge row
    // still gives its slope. Along y the value is linear inside a bracket, so the difference
    // quotient serves the whole bracket, and outside it is zero.
    double slope2(const Plane& p, int axis) const {
        if (axis == 1) {
            if (j <= 0) return row_slope(x, p.row(1), nx, i);
            if (j >= ny) return row_slope(x, p.row(ny), nx, i);
            return blend(y, j, yc, row_slope(x, p.row(j), nx, i),
                         row_slope(x, p.row(j + 1), nx, i));
        }
        if (j <= 0 || j >= ny) return 0;
        return (fx(p, j + 1) - fx(p, j)) / (y[j + 1] - y[j]);
    }
    double curvature2(const Plane& p, int axis) const {
        if (axis == 1) {
            auto cx = [&](int jj) {
                const double* v = p.row(jj);
                return curvature_rule(x, nx, i, xc, [v](int m) { return v[m]; });
            };
            if (j <= 0) return cx(1);
            if (j >= ny) return cx(ny);
            return blend(y, j, yc, cx(j), cx(j + 1));
        }
        // Each node value along y is itself interpolated in x. An inner interval reads four rows,
        // j - 1 to j + 2.
        return curvature_rule(y, ny, j, yc, [&](int m) { return fx(p, m); });
    }

    // Four-triangle value (axis 0) or first derivative (axis 1, 2).
    double four_triangle(const Plane& p, int axis) const {
        if (j <= 0 || j >= ny) {
            const double* v = p.row(j <= 0 ? 1 : ny);
            if (axis == 0) return row_value(x, v, nx, i, xc);
            return axis == 1 ? row_slope(x, v, nx, i) : 0;
        }
        const double* r0 = p.row(j);
        const double* r1 = p.row(j + 1);
        if (i <= 0 || i >= nx) {
            if (axis != 0) return 0;
            int col = i <= 0 ? 1 : nx;
            return blend(y, j, yc, r0[col], r1[col]);
        }
        // The corners run round the cell: a at (i, j), b at (i + 1, j), c at (i + 1, j + 1), d at
        // (i, j + 1).
        double a = r0[i], b = r0[i + 1], c = r1[i + 1], d = r1[i];
        double m = (a + b + c + d) / 4;
        double hx = x[i + 1] - x[i], hy = y[j + 1] - y[j];
        double s = (xc - x[i]) / hx, t = (yc - y[j]) / hy;
        // The two comparisons tell on which side of each diagonal the point lies. Neighbouring
        // triangles agree in value on a shared edge but may differ in slope, so the ties decide
        // the derivative there; the centre counts as bottom.
        if (s >= t) {
            if (t <= 1 - s) { // bottom: A, B, centre
                if (axis == 0) return m + (b - a) * (s - 0.5) + (2 * m - a - b) * (t - 0.5);
                return axis == 1 ? (b - a) / hx : (2 * m - a - b) / hy;
            }
            // right: B, C, centre
            if (axis == 0) return m + (2 * m - b - c) * (0.5 - s) + (c - b) * (t - 0.5);
            return axis == 1 ? (b + c - 2 * m) / hx : (c - b) / hy;
        }
        if (t >= 1 - s) { // top: C, D, centre
            if (axis == 0) return m + (d - c) * (0.5 - s) + (2 * m - c - d) * (0.5 - t);
            return axis == 1 ? (c - d) / hx : (c + d - 2 * m) / hy;
        }
        // left: D, A, centre
        if (axis == 0) return m + (2 * m - a - d) * (s - 0.5) + (a - d) * (0.5 - t);
        return axis == 1 ? (2 * m - a - d) / hx : (d - a) / hy;
    }
};

// The atomic arrays have no initialisers in the class, so they are set here before a search can
// load them. A hint of 0 makes locate start at the first interval.
DLinearTable::DLinearTable() {
    for (int a = 0; a < 3; a++) {
        bracket[a].store(0, relaxed);
        hint[a].store(0, relaxed);
        last[a].store(0, relaxed);
        outside[a].store(0, relaxed);
    }
    x_axis.name = "xaxis";
    y_axis.name = "yaxis";
    z_axis.name = "zaxis";
    values1.name = "table1";
    values2.name = "table2";
    values3.name = "table3";
}

// Walks from hint h to the bracket of c. Points outside get 0 or n, but out is set only beyond the
// buffer: on axis 1, 2, 4 the top buffer is 1, so 4.5 gives bracket 3 quietly, while 5.5 gives 3
// with out set and a log line. The axis must hold at least one point.
int DLinearTable::locate(double c, const DVector& axis, int h, bool& out) {
    out = false;
    const double* q = axis.elem;
    const int n = axis.len;
    if (n < 2) {
        // A single point: no gap, any other coordinate lies outside.
        if (c < q[1]) {
            log_printf("DLinearTable FAILED: Reference=%g Bottom=%g gap=%g buffer=%g\n", c, q[1],
                       q[1] - c, 0.0);
            out = true;
            return 0;
        }
        if (c > q[1]) {
            log_printf("DLinearTable FAILED: Reference=%g Top=%g buffer=%g\n", c, q[1], 0.0);
            out = true;
        }
        return 1;
    }
    // The stored hint can be n after a point above the axis; n - 1 is the last start for which q[i
    // + 1] exists.
    int i = h > 0 ? std::min(h, n - 1) : 1;
    while (c < q[i]) {
        if (i < 2) {
            double buffer = (q[2] - q[1]) / 2;
            if (q[1] - c > buffer) {
                log_printf("DLinearTable FAILED: Reference=%g Bottom=%g gap=%g buffer=%g\n", c,
                           q[1], q[1] - c, buffer);
                out = true;
            }
            return 0;
        }
        --i;
    }
    // A coordinate equal to a node takes the interval the walk meets first: on 1, 2, 3 the point 2
    // gives bracket 1 from hint 1 and bracket 2 from hint 2. Both interpolate to the same node
    // value.
    if (c <= q[i + 1]) return i;
    // Only higher intervals remain. The negated comparison also holds for NaN, which ends the loop
    // at its first step.
    for (int j = i + 1; j < n; j++)
        if (!(c > q[j + 1])) return j;
    double buffer = (q[n] - q[n - 1]) / 2;
    if (c - q[n] > buffer) {
        log_printf("DLinearTable FAILED: Reference=%g Top=%g buffer=%g\n", c, q[n], buffer);
        out = true;
    }
    return n;
}

int DLinearTable::search(int a, double c) {
    const DVector& q = a == 0 ? x_axis : a == 1 ? y_axis : z_axis;
    bool out;
    int b = locate(c, q, hint[a].load(relaxed), out);
    if (out) {
        outside[a].store(c, relaxed);
        // Bit 1 << a matches range_x, range_y and range_z. The atomic OR keeps bits that other
        // workers set at the same moment, which a separate load and store could lose.
        range_flags.fetch_or(1 << a, relaxed);
    }
    return b;
}

// Axis lengths and the value arrays' outer lengths for the dimensionality.
void DLinearTable::check_rows(int dims) const {
    const DVector* axes[3] = {&x_axis, &y_axis, &z_axis};
    for (int a = 0; a < dims; a++)
        if (axes[a]->len < 1)
            table_error("DLinearTable: axis %d has %d points (dimensionality %d)", a + 1,
                        axes[a]->len, dims);
    // In one dimension this is the length of the value row itself; otherwise it counts rows or
    // planes, whose own lengths are checked when fetched. Surplus entries are accepted.
    int have = dims == 1 ? values1.len : dims == 2 ? values2.len : values3.len;
    int need = dims == 1 ? x_axis.len : dims == 2 ? y_axis.len : z_axis.len;
    if (have < need)
        table_error("DLinearTable: %d value rows for %d points (dimensionality %d)", have, need,
                    dims);
}

// Dimensionality of an evaluation of the given order (0 value, 1 first and 2
// second derivative along axis), 0 for an empty table; raises on misuse.
int DLinearTable::checked(int order, int axis) const {
    const int d = dimensionality;
    // An empty table answers 0 before the axis is looked at, so even an invalid axis does not
    // raise.
    if (d <= 0) return 0;
    if (d > 3) table_error("Illegal Dimensionality (%d)", d, 0, 0);
    if (order > 0 && (axis > d || axis < 1))
        table_error("WRONG DERIVATIVE (axis %d, dimensionality %d)", axis, d, 0);
    if (order == 2 && d == 3) raise_uncle("3D Table Curvature not implemented");
    check_rows(d);
    return d;
}

// After a derivative: the brackets found inside the axes become the hints.
void DLinearTable::keep_inner(const Search& s, int d) {
    // Brackets outside an axis are dropped, leaving its former hint in place, and last is not
    // touched, as it belongs to value evaluations.
    const int found[3] = {s.i, s.j, s.k};
    const int n[3] = {s.nx, s.ny, s.nz};
    for (int a = 0; a < d; a++)
        if (found[a] > 0 && found[a] < n[a]) {
            bracket[a].store(found[a], relaxed);
            hint[a].store(found[a], relaxed);
        }
}

double DLinearTable::evaluate(double x, double y, double z) {
    TRACE_FN("DLinearTable::evaluate");
    const int d = checked(0, 0);
    if (d == 0) return 0;
    Search s(*this, d, x, y, z);
    double result;
    if (d == 1) {
        result = row_value(s.x, values1.elem, s.nx, s.i, x);
    } else if (d == 2) {
        Plane p = s.plane(*this, 0);
        result = four_triangle ? s.four_triangle(p, 0) : s.value2(p);
    } else if (s.k <= 0 || s.k >= s.nz) {
        result = s.value2(s.plane(*this, s.k <= 0 ? 1 : s.nz));
    } else {
        // Each plane is interpolated in x and y before the blend in z. The four_triangle setting
        // has no effect in three dimensions.
        result =
            blend(s.z, s.k, z, s.value2(s.plane(*this, s.k)), s.value2(s.plane(*this, s.k + 1)));
    }
    // Stored only once the result exists, so a call that raises leaves last and the hints as they
    // were, though range flags may already be set. Workers can interleave these separate stores,
    // which is acceptable for the search because locate takes any hint.
    const int found[3] = {s.i, s.j, s.k};
    const double at[3] = {x, y, z};
    for (int a = 0; a < d; a++) {
        last[a].store(at[a], relaxed);
        bracket[a].store(found[a], relaxed);
        hint[a].store(std::max(found[a], 1), relaxed);
    }
    return result;
}

double DLinearTable::derivative(double x, double y, double z, int axis) {
    TRACE_FN("DLinearTable::derivative");
    const int d = checked(1, axis);
    if (d == 0) return 0;
    Search s(*this, d, x, y, z);
    double result;
    if (d == 1) {
        result = row_slope(s.x, values1.elem, s.nx, s.i);
    } else if (d == 2) {
        Plane p = s.plane(*this, 0);
        result = four_triangle ? s.four_triangle(p, axis) : s.slope2(p, axis);
    } else if (axis == 3) {
        // Axis 3 passes the check only for three-dimensional tables. Values are constant in z
        // beyond the end planes, hence the zero.
        result = s.k <= 0 || s.k >= s.nz
                     ? 0
                     : (s.value2(s.plane(*this, s.k + 1)) - s.value2(s.plane(*this, s.k))) /
                           (s.z[s.k + 1] - s.z[s.k]);
    } else if (s.k <= 0 || s.k >= s.nz) {
        result = s.slope2(s.plane(*this, s.k <= 0 ? 1 : s.nz), axis);
    } else {
        result = blend(s.z, s.k, z, s.slope2(s.plane(*this, s.k), axis),
                       s.slope2(s.plane(*this, s.k + 1), axis));
    }
    keep_inner(s, d);
    return result;
}

double DLinearTable::curvature(double x, double y, double z, int axis) {
    TRACE_FN("DLinearTable::curvature");
    const int d = checked(2, axis);
    if (d == 0) return 0;
    Search s(*this, d, x, y, z);
    double result;
    if (d == 1) {
        const double* v = values1.elem;
        result = curvature_rule(s.x, s.nx, s.i, x, [v](int m) { return v[m]; });
    } else {
        // Three dimensions were rejected in checked, so d is 2 here and the plane index is
        // irrelevant.
        result = s.curvature2(s.plane(*this, 0), axis);
    }
    keep_inner(s, d);
    return result;
}

namespace {

// Spacing along axis q at c in interval h, varying linearly between interval midpoints.
double axis_spacing(const DVector& axis, double c, int h) {
    const double* q = axis.elem;
    const int n = axis.len;
    if (n < 2) return 0;
    if (h <= 0) return q[2] - q[1];
    if (h >= n) return q[n] - q[n - 1];
    double g = q[h + 1] - q[h], mid = (q[h] + q[h + 1]) / 2;
    if (c < mid) {
        // The first interval has no gap before it and uses its own, so the spacing is constant up
        // to its midpoint; q[1] as the other abscissa keeps the divisor non-zero. The last
        // interval is treated likewise below.
        double gm = h > 1 ? q[h] - q[h - 1] : g;
        double mm = h > 1 ? (q[h - 1] + q[h]) / 2 : q[1];
        return gm + (c - mm) * (g - gm) / (mid - mm);
    }
    double gp = h < n - 1 ? q[h + 2] - q[h + 1] : g;
    double mp = h < n - 1 ? (q[h + 1] + q[h + 2]) / 2 : q[n];
    return g + (c - mid) * (gp - g) / (mp - mid);
}

} // namespace

double DLinearTable::spacing() const {
    TRACE_FN("DLinearTable::spacing");
    const int d = dimensionality;
    if (d <= 0 || d > 3) return 0;
    // Before the first evaluation the hint is 0, which selects the first gap. Two-dimensional
    // tables average the x and y spacings; the others report x alone.
    double sx = axis_spacing(x_axis, last[0].load(relaxed), hint[0].load(relaxed));
    if (d != 2) return sx;
    return (sx + axis_spacing(y_axis, last[1].load(relaxed), hint[1].load(relaxed))) / 2;
}
