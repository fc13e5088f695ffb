// Element-wise arithmetic, reductions, search, interpolation, ordering and text
// dumps of DVector.
#include "containers/DVector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "runtime/Constants.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "runtime/RTException.h"

namespace {

// Operand o must cover n elements.
inline void need(const DVector& o, int n, const char* label) {
    if (o.len < n) raise_length_error(o.len, n, label);
}

// Count n of a reduction: 0 means the length; refused beyond it.
inline int count_of(const DVector& v, int n, const char* label) {
    if (n == 0) return v.len;
    if (n < 0 || n > v.len) raise_length_error(n, v.len, label);
    return n;
}

} // namespace

DVector& DVector::fill(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = x;
    return *this;
}

// o may be this same vector, since index i is read before it is written and no other index is
// involved.
DVector& DVector::add_vector(const DVector& o) {
    need(o, len, "DVector::add_vector");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = a[i] + v[i];
    return *this;
}

DVector& DVector::sub(const DVector& o) {
    need(o, len, "DVector::sub");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = v[i] - a[i];
    return *this;
}

DVector& DVector::mul_each(const DVector& o) {
    need(o, len, "DVector::mul_each");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = a[i] * v[i];
    return *this;
}

DVector& DVector::div(const DVector& o) {
    need(o, len, "DVector::div");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = v[i] / a[i];
    return *this;
}

DVector& DVector::axpy(double x, const DVector& o) {
    need(o, len, "DVector::axpy");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = x * a[i] + v[i];
    return *this;
}

DVector& DVector::scale_from(double x, const DVector& o) {
    need(o, len, "DVector::scale_from");
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = x * a[i];
    return *this;
}

DVector& DVector::add_const(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = x + v[i];
    return *this;
}

DVector& DVector::sub_const(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = v[i] - x;
    return *this;
}

DVector& DVector::rsub_const(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = x - v[i];
    return *this;
}

DVector& DVector::scale(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = x * v[i];
    return *this;
}

DVector& DVector::div_const(double x) {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = v[i] / x;
    return *this;
}

DVector& DVector::negate() {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        v[i] = -v[i];
    return *this;
}

// NaN and -0.0 both fail the test below 0 and stay as they are.
DVector& DVector::abs() {
    double* v = elem;
    for (int i = 1; i <= len; i++)
        if (v[i] < 0) v[i] = -v[i];
    return *this;
}

DVector& DVector::sqrt() {
    double* v = elem;
    for (int i = 1; i <= len; i++) {
        // Not >= 0 also catches NaN, without an ordered compare on it.
        if (std::isnan(v[i]) || v[i] < 0) raise_trap("Negative Square Root");
        // Roots replace the elements from the front, so a trap at element i comes after 1..i-1
        // have been overwritten.
        v[i] = std::sqrt(v[i]);
    }
    return *this;
}

DVector& DVector::scale_copy(double x, const DVector& o) {
    if (&o == this) return *this;
    if (capacity() < o.len && (o.len != len || capacity() < o.capacity()))
        resize(o.len, o.capacity());
    len = o.len;
    double* v = elem;
    const double* a = o.elem;
    for (int i = 1; i <= len; i++)
        v[i] = x * a[i];
    return *this;
}

namespace {

// Three-operand sizing: this gets a's length, growing to the smaller capacity.
inline int size_three(DVector& t, const DVector& a, const DVector& b, const char* label) {
    int n = a.len;
    need(b, n, label);
    // Both capacities are at least n here. A target that is also a or b already holds n elements,
    // so it is not resized and the operand's data stays put.
    if (t.capacity() < n) t.resize(n, std::min(a.capacity(), b.capacity()));
    t.len = n;
    return n;
}

// twosum sizing: equal operand lengths, this resized to them when it differs.
inline int size_twosum(DVector& t, const DVector& a, const DVector& b) {
    if (a.len != b.len) raise_length_error(a.len, b.len, "DVector::twosum");
    // A target that is also an operand already has the common length, so its storage is not
    // replaced before it is read.
    if (t.len != a.len) t.resize(a.len, std::min(a.capacity(), b.capacity()));
    return a.len;
}

} // namespace

DVector& DVector::sum(const DVector& a, const DVector& b) {
    int n = size_three(*this, a, b, "DVector::sum");
    double* v = elem;
    const double *x = a.elem, *y = b.elem;
    for (int i = 1; i <= n; i++)
        v[i] = x[i] + y[i];
    return *this;
}

DVector& DVector::sub(const DVector& a, const DVector& b) {
    int n = size_three(*this, a, b, "DVector::sub");
    double* v = elem;
    const double *x = a.elem, *y = b.elem;
    for (int i = 1; i <= n; i++)
        v[i] = x[i] - y[i];
    return *this;
}

DVector& DVector::div(const DVector& a, const DVector& b) {
    int n = size_three(*this, a, b, "DVector::div");
    double* v = elem;
    const double *x = a.elem, *y = b.elem;
    for (int i = 1; i <= n; i++)
        v[i] = x[i] / y[i];
    return *this;
}

DVector& DVector::twosum(const DVector& a, double x, const DVector& b) {
    int n = size_twosum(*this, a, b);
    double* v = elem;
    const double *p = a.elem, *q = b.elem;
    for (int i = 1; i <= n; i++)
        v[i] = x * q[i] + p[i];
    return *this;
}

DVector& DVector::twosum(double x, const DVector& a, double y, const DVector& b) {
    int n = size_twosum(*this, a, b);
    double* v = elem;
    const double *p = a.elem, *q = b.elem;
    for (int i = 1; i <= n; i++)
        v[i] = y * q[i] + x * p[i];
    return *this;
}

// Inverts each element, mapping zeros of either sign to a large positive finite value in place of
// an infinity.
DVector& DVector::reciprocal(const DVector& a) {
    int n = a.len;
    if (n != len || capacity() < a.capacity()) resize(n, a.capacity());
    double* v = elem;
    const double* p = a.elem;
    for (int i = 1; i <= n; i++)
        v[i] = p[i] == 0 ? 1e300 : 1 / p[i];
    return *this;
}

int DVector::push2(double x, double y) {
    push(x);
    return push(y);
}

// An index outside 1..len changes nothing. The tail moves down one slot: with len = 5 and i = 2,
// three elements go from slots 3..5 to 2..4. The regions overlap, hence memmove.
DVector& DVector::remove(int i) {
    if (i < 1 || i > len) return *this;
    std::memmove(elem + i, elem + i + 1, (size_t)(len - i) * sizeof(double));
    len--;
    return *this;
}

// Expects ascending order and keeps it; a value already present is not added again. A NaN in x
// finds no place and is appended.
DVector& DVector::insert_sorted(double x) {
    int n = len;
    for (int i = 1; i <= n; i++) {
        double vi = elem[i];
        if (vi == x) return *this;
        if (!std::isnan(x) && !std::isnan(vi) && x < vi) {
            // The last element is set aside and pushed again at the end, so push alone deals with
            // growth. Inserting 2 into {1, 3, 5} stops at i = 2, moves 3 to slot 3, stores 2 and
            // pushes 5, giving {1, 2, 3, 5}.
            double last = elem[n];
            std::memmove(elem + i + 1, elem + i, (size_t)(n - i) * sizeof(double));
            elem[i] = x;
            push(last);
            return *this;
        }
    }
    push(x);
    return *this;
}

double DVector::dot_serial(const DVector& v, const DVector& o, int n) {
    n = count_of(v, n, "DVector::dot_serial");
    need(o, n, "DVector::dot_serial");
    const double *a = v.elem, *b = o.elem;
    double s = 0;
    for (int i = 1; i <= n; i++)
        s += a[i] * b[i];
    return s;
}

double DVector::selfdot_range(const DVector& v, int first, int last) {
    // An empty range gives 0 before the bounds are looked at, so its ends may lie outside the
    // vector.
    if (last < first) return 0;
    if (first < 1 || last > v.len)
        raise_length_error(first < 1 ? first : last, v.len, "DVector::selfdot_range");
    const double* a = v.elem;
    double s = 0;
    for (int i = first; i <= last; i++)
        s += a[i] * a[i];
    return s;
}

double DVector::maxabs(const DVector& v, int n) {
    n = count_of(v, n, "DVector::maxabs");
    const double* a = v.elem;
    double m = 0;
    for (int i = 1; i <= n; i++) {
        double x = std::fabs(a[i]);
        if (x > m) m = x;
    }
    return m;
}

double DVector::rms(int n) const {
    n = count_of(*this, n, "DVector::rms");
    if (n == 0) return 0;
    return std::sqrt(selfdot_range(*this, 1, n) / n);
}

// Takes the p-th root of the mean, not of the sum, of the p-th powers: {3, 4} gives 3.5 for p = 1
// and sqrt(12.5), about 3.54, for p = 2. From p = 9 upwards the largest magnitude is returned
// instead.
double DVector::norm(int p, int n) const {
    n = count_of(*this, n, "DVector::norm");
    if (n == 0) return 0;
    const double* v = elem;
    double s = 0;
    switch (p) {
    case 1:
        for (int i = 1; i <= n; i++)
            s += std::fabs(v[i]);
        return s / n;
    case 2:
        for (int i = 1; i <= n; i++)
            s += v[i] * v[i];
        return std::sqrt(s / n);
    case 4:
        for (int i = 1; i <= n; i++)
            s += (v[i] * v[i]) * (v[i] * v[i]);
        return std::sqrt(std::sqrt(s / n));
    case 8:
        for (int i = 1; i <= n; i++) {
            double t = v[i] * v[i];
            s += (t * t) * (t * t);
        }
        return std::sqrt(std::sqrt(std::sqrt(s / n)));
    default:
        break;
    }
    if (p >= 9) return maxabs(*this, n);
    if (p <= 0) {
        char text[96];
        snprintf(text, sizeof text, "DVector::norm: power %d is not positive", p);
        raise_uncle(text);
    }
    // The terms are signed here, so odd powers can cancel: {-2, 1} with p = 3 has the mean (-8 +
    // 1) / 2 = -3.5 and the norm -1.52.
    for (int i = 1; i <= n; i++)
        s += ipow(v[i], p);
    double mean = s / n;
    // The logarithm of a mean of 0 tends to a norm of 0; a negative mean of odd
    // powers keeps its sign.
    if (mean == 0) return 0;
    if (mean < 0) return -std::exp(std::log(-mean) / p);
    return std::exp(std::log(mean) / p);
}

// pair must have room for two values, lowest first. For an empty vector they are DBL_MAX and
// -DBL_MAX, so a lowest above the highest tells that nothing was seen.
void DVector::range(double* pair, const DVector& v) {
    double lo = DBL_MAX, hi = -DBL_MAX;
    const double* a = v.elem;
    for (int i = 1; i <= v.len; i++) {
        if (a[i] < lo) lo = a[i];
        if (a[i] > hi) hi = a[i];
    }
    pair[0] = lo;
    pair[1] = hi;
}

// Compares exactly and returns the first match. As indices start at 1, 0 is free to mean absent,
// which is also the answer for NaN.
int DVector::find(double x) const {
    for (int i = 1; i <= len; i++)
        if (elem[i] == x) return i;
    return 0;
}

// Finds the interval of an ascending vector that holds x and returns its lower index. In {10, 20,
// 30, 40} with x = 25, mid = 2 raises lo to 2, mid = 3 lowers hi to 3, and the result is 2. An
// empty vector is refused because hi becomes 0, below lo.
int DVector::bisect(double x, int lo, int hi) const {
    int n = len;
    if (lo == 0) lo = 1;
    if (hi == 0) hi = n;
    if (lo < 1 || hi > n || lo > hi)
        raise_length_error(lo < 1 || lo > hi ? lo : hi, n, "DVector::bisect");
    const double* v = elem;
    if (x <= v[lo]) return std::max(lo - 1, 1);
    // The cap at n - 1 keeps the element after the result readable. For a single element it yields
    // 0, so callers that index with the result must treat n == 1 beforehand, as interpolate does.
    if (x >= v[hi]) return std::min(hi, n - 1);
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (x >= v[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Remembers the interval of one lookup as the start of the next, so runs of nearby x values often
// need no search.
int DVector::locate(double x, int* hint) const {
    int n = len;
    int result;
    // A hint outside 1..n-1 (stale, or from another vector) is ignored.
    if (hint && *hint > 0 && *hint < n) {
        int h = *hint;
        // Below elem[h] just 1..h is searched, above elem[h + 1] just h..n. An x equal to elem[h +
        // 1] stays in interval h although bisect can answer h + 1; interpolation gives the same
        // point from either side.
        if (x < elem[h])
            result = bisect(x, 1, h);
        else if (x <= elem[h + 1])
            result = h;
        else
            result = bisect(x, h, 0);
    } else {
        result = bisect(x, 1, n);
    }
    if (hint) *hint = result;
    return result;
}

// This vector holds the ordinates and xs the strictly ascending abscissas. Outside xs the end
// values are returned, with no extrapolation, and the hint is then left untouched.
double DVector::interpolate(double x, const DVector& xs, int* hint) const {
    int n = xs.len;
    if (n < 1) raise_length_error(n, 1, "DVector::interpolate");
    need(*this, n, "DVector::interpolate");
    const double *y = elem, *a = xs.elem;
    if (x < a[1]) return y[1];
    if (x > a[n]) return y[n];
    // A single point has no interval, and a[i + 1] below would lie past the end.
    if (n == 1) return y[1];
    int i = xs.locate(x, hint);
    // With xs = {0, 10}, y = {5, 25} and x = 4, t is 0.4 and the result 0.6 * 5 + 0.4 * 25 = 13.
    double t = (x - a[i]) / (a[i + 1] - a[i]);
    return (1 - t) * y[i] + t * y[i + 1];
}

// Solves a tridiagonal system for the second derivatives of the natural spline: a forward sweep,
// then back substitution. xs must be strictly ascending, and y2 a different vector from y and xs
// because it is written while they are still read. For xs = {0, 1, 2} and y = {0, 1, 0}, the sweep
// gives d[2] = -0.25 and w[2] = -3, and y2 becomes {0, -3, 0}.
void cubic_spline(const DVector& y, DVector& y2, const DVector& xs) {
    int n = xs.len;
    need(y, n, "cubic_spline");
    if (y2.len != n) y2.resize(n, -1);
    if (n < 2) {
        y2.fill(0);
        return;
    }
    DVector u(n);
    const double *a = xs.elem, *v = y.elem;
    double* d = y2.elem;
    double* w = u.elem;
    w[1] = 0;
    d[1] = 0;
    double s = (v[2] - v[1]) / (a[2] - a[1]);
    for (int i = 2; i <= n - 1; i++) {
        double e = 1 / (a[i + 1] - a[i - 1]);
        double sig = (a[i] - a[i - 1]) * e;
        double p = sig * d[i - 1] + 2;
        // Until the back substitution, d[i] holds an elimination factor and not yet a second
        // derivative.
        d[i] = (sig - 1) / p;
        double r = (v[i + 1] - v[i]) / (a[i + 1] - a[i]);
        w[i] = ((r - s) * 6 * e - sig * w[i - 1]) / p;
        s = r;
    }
    d[n] = 0;
    // Runs downwards because d[k] needs the finished d[k + 1]. With two points neither loop runs,
    // and the zeros at both ends make the curve a straight line.
    for (int k = n - 1; k >= 2; k--)
        d[k] = d[k + 1] * d[k] + w[k];
}

// y2 has to come from cubic_spline for the same y and xs.
double DVector::spline_value(double x, const DVector& y2, const DVector& xs, int* hint) const {
    int n = xs.len;
    if (n < 1) raise_length_error(n, 1, "DVector::spline_value");
    need(*this, n, "DVector::spline_value");
    need(y2, n, "DVector::spline_value");
    const double *y = elem, *a = xs.elem, *d = y2.elem;
    if (x < a[1]) return y[1];
    if (x > a[n]) return y[n];
    if (n == 1) return y[1];
    int i = xs.locate(x, hint);
    double h = a[i + 1] - a[i];
    double p = (a[i + 1] - x) / h;
    double q = (x - a[i]) / h;
    // p and q weight the two ends and sum to 1. At an end point one of them is 0 and the other 1,
    // so the cubic part vanishes and the curve meets y.
    return ((h * 0.16666666666666666) * h) * ((p * p - 1) * p * d[i] + (q * q - 1) * q * d[i + 1]) +
           (p * y[i] + q * y[i + 1]);
}

DVector& DVector::sort() {
    double* v = elem;
    int n = len;
    // Any correct sort gives the exchange sort's result unless equal-comparing
    // elements can be told apart: zeros of both signs, or NaN.
    bool plus_zero = false, minus_zero = false, nan = false;
    // Zeros of both signs compare equal, so the sign bit has to be read to tell them apart.
    for (int i = 1; i <= n; i++) {
        if (std::isnan(v[i]))
            nan = true;
        else if (v[i] == 0)
            (std::signbit(v[i]) ? minus_zero : plus_zero) = true;
    }
    if (!nan && !(plus_zero && minus_zero)) {
        // NaN would break the strict weak ordering that std::sort requires, so it must not get
        // here.
        std::sort(v + 1, v + 1 + n);
        return *this;
    }
    for (int i = 1; i <= n; i++)
        for (int j = i + 1; j <= n; j++)
            if (v[i] > v[j]) std::swap(v[i], v[j]);
    return *this;
}

// Heapsorts positions and leaves the values in place: afterwards elem[index[1]] is the smallest,
// so {30, 10, 20} gives {2, 3, 1}. Equal values may come out in either order.
void DVector::sort_index(LVector& index) const {
    int n = len;
    if (index.len != n || index.capacity() < n) index.resize(n, n);
    int32_t* idx = index.elem;
    const double* v = elem;
    for (int j = 1; j <= n; j++)
        idx[j] = j;
    if (n == 0) return;
    // While l is above 1 the loop builds a heap with the largest value on top, starting at n / 2,
    // the last entry with a child. After that r shrinks as sorted positions fill the end.
    int l = n / 2 + 1, r = n;
    for (;;) {
        int32_t t;
        if (l > 1) {
            t = idx[--l];
        } else {
            t = idx[r];
            idx[r] = idx[1];
            if (--r <= 1) {
                idx[1] = t;
                return;
            }
        }
        double q = v[t];
        int i = l, j = 2 * l;
        while (j <= r) {
            if (j < r && v[idx[j + 1]] > v[idx[j]]) j++;
            if (q < v[idx[j]]) {
                idx[i] = idx[j];
                i = j;
                j = 2 * j;
            } else {
                break;
            }
        }
        idx[i] = t;
    }
}

namespace {

inline int per_line_of(int per_line) {
    // Line lengths are divisors in the dumps below, so 0 must not get through.
    return per_line < 1 ? 1 : per_line;
}

// Range from..to of a labelled dump: from at least 1, to = 0 meaning the length.
inline void dump_range(const DVector& v, int& from, int& to) {
    // Out-of-range bounds are clamped, not refused as in print_range; a from beyond the end leaves
    // an empty range and prints no elements.
    if (from < 1) from = 1;
    if (to == 0 || to > v.len) to = v.len;
}

} // namespace

void DVector::print(FILE* f, const char* caption, int digits, int per_line) const {
    per_line = per_line_of(per_line);
    fprintf(f, "\n        %s\n", caption ? caption : "");
    BString s;
    for (int i = 1; i <= len; i++) {
        if ((i - 1) % per_line == 0) fprintf(f, "%5u | ", (unsigned)i);
        fprintf(f, " %s", s.format_double(elem[i], digits, false, false));
        if (i % per_line == 0 || i == len) fputc('\n', f);
    }
}

void DVector::print_range(const DVector& v, FILE* f, int from, int to, const char* caption,
                          int digits, int per_line) {
    per_line = per_line_of(per_line);
    fprintf(f, "\n        %s\n", caption ? caption : "");
    if (to < from) return;
    if (from < 1 || to > v.len)
        raise_length_error(from < 1 ? from : to, v.len, "DVector::print_range");
    BString s;
    // k counts from the start of the range, so lines break every per_line values whatever from is.
    for (int i = from, k = 0; i <= to; i++, k++) {
        if (k % per_line == 0) fprintf(f, "%5u | ", (unsigned)i);
        fprintf(f, " %s", s.format_double(v.elem[i], digits, false, false));
        if ((k + 1) % per_line == 0) fputc('\n', f);
    }
}

void DVector::print_row(FILE* f, const char* caption, int digits, int per_line) const {
    per_line = per_line_of(per_line);
    if (!caption) caption = "";
    fprintf(f, "%s", caption);
    if (len == 0) {
        fputc('\n', f);
        return;
    }
    int width = (int)strlen(caption);
    BString s;
    for (int i = 1; i <= len; i++) {
        if (i > 1 && (i - 1) % per_line == 0) fprintf(f, "%*s| ", width, " ");
        fprintf(f, " %s", s.format_double(elem[i], digits, false, false));
        if (i % per_line == 0 || i == len) fputc('\n', f);
    }
}

void DVector::write_values(FILE* f, int digits, int per_line) const {
    per_line = per_line_of(per_line);
    BString s;
    for (int i = 1; i <= len; i++) {
        fprintf(f, " %s", s.format_double(elem[i], digits, false, false));
        if (i % per_line == 0 || i == len) fputc('\n', f);
    }
}

// vars and nodes run parallel to this vector and must reach the last index printed; vars[i] picks
// the name.
void DVector::print_named(FILE* f, int from, int to, const NVector& vars, const LVector& nodes,
                          const BStringVector& names, const char* caption) const {
    fprintf(f, "%s\n", caption ? caption : "");
    dump_range(*this, from, to);
    BString s;
    for (int i = from; i <= to; i++)
        fprintf(f, "(%s.%d) %8s\n", names[vars[i]].c_str(), nodes[i], s.format_double(elem[i]));
}

// Labels count from 1 wherever the range starts: from = 4, to = 6 and prefix x print x1, x2 and
// x3.
void DVector::print_labelled(FILE* f, int from, int to, const char* prefix,
                             const char* caption) const {
    fprintf(f, "%s\n", caption ? caption : "");
    dump_range(*this, from, to);
    BString s;
    for (int i = from, k = 1; i <= to; i++, k++)
        fprintf(f, "(%s%d) %8s\n", prefix ? prefix : "", k, s.format_double(elem[i]));
}
