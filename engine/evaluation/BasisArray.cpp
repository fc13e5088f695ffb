/*
 * Does arithmetic, blending, smoothing and vector measures on 1-based arrays that hold one value
 * per basis function. In arith() and spread() a one-element array acts as a constant, and longer
 * arrays that differ in length are refused. spread() brings the components of a vector to one
 * length, which vector_measure() needs. The derivative functions work from the argument as it was
 * before fuzzy_step() or smooth_bound() replaced it.
 */
#include "evaluation/BasisArray.h"

#include <cmath>
#include <cstdlib>

#include "trees/OperatorTable.h"

void BasisArrayReport::fail(const char* message) const {
    if (raise) raise(message);
    // A reporter that returns would let a wrong array through.
    std::abort();
}

namespace basis_array {
namespace {

const double tiny = 1e-300;

// An index past the end reads the last entry, so a one-element array serves as a constant. The
// array must not be empty.
inline double at_most(const DVector& v, int i) {
    const int n = v.length();
    return v.data()[i < n ? i : n];
}

double divide(double a, double b, bool log_it, const BasisArrayReport& r) {
    if (a == 0) return 0;
    // The divisor is judged against the dividend: 1 / 1e-301 is refused, 1e-5 / 1e-301 is not.
    if (std::fabs(b) < std::fabs(a) * tiny) {
        if (log_it && r.log)
            std::fprintf(r.log, "DIVIDE %g / %g : %g\n", std::fabs(a), std::fabs(b), tiny);
        r.fail("DIVIDE BY ZERO");
    }
    return a / b;
}

inline double apply(int op, double a, double b, bool log_it, const BasisArrayReport& r) {
    switch (op) {
    case op::addop:
        return a + b;
    case op::subop:
        return a - b;
    case op::mulop:
        return a * b;
    default:
        return divide(a, b, log_it, r);
    }
}

void set_length(DVector& v, int n) {
    if (v.length() != n) v.resize(n, n);
}

} // namespace

bool arith(DVector& a, int op, const DVector& b, const BasisArrayReport& r) {
    // apply() and the last switch treat any operator they do not list as division, so this filter
    // must come first.
    if (op != op::addop && op != op::subop && op != op::mulop && op != op::divop) return false;
    const int na = a.length(), nb = b.length();
    if (na == 1 && nb == 1) {
        a.data()[1] = apply(op, a.data()[1], b.data()[1], true, r);
        return true;
    }
    if (na == 1 || (na == 0 && nb == 1)) {
        const double s = na == 1 ? a.data()[1] : 0;
        set_length(a, nb);
        double* o = a.data();
        const double* q = b.data();
        for (int i = 1; i <= nb; i++)
            o[i] = apply(op, s, q[i], true, r);
        return true;
    }
    if (nb == 1 || nb == 0) {
        const double s = nb == 1 ? b.data()[1] : 0;
        double* o = a.data();
        for (int i = 1; i <= na; i++)
            o[i] = apply(op, o[i], s, true, r);
        return true;
    }
    if (na != nb && na != 0) {
        if (r.log) std::fprintf(r.log, "VECTOR MISMATCH LEFT=%d, RIGHT=%d\n", na, nb);
        if (r.list_node) r.list_node();
        if (r.log) {
            a.print(r.log, "V1", 6, 8);
            b.print(r.log, "V2", 6, 8);
        }
        r.fail("Vector Size Mismatch.");
    }
    // With a empty and b longer than 1, a becomes zeros first, so empty - [1, 2] gives [-1, -2].
    if (na == 0) {
        set_length(a, nb);
        for (int i = 1; i <= nb; i++)
            a.data()[i] = 0;
    }
    double* o = a.data();
    const double* q = b.data();
    switch (op) {
    case op::addop:
        for (int i = 1; i <= nb; i++)
            o[i] += q[i];
        break;
    case op::subop:
        for (int i = 1; i <= nb; i++)
            o[i] -= q[i];
        break;
    case op::mulop:
        for (int i = 1; i <= nb; i++)
            o[i] *= q[i];
        break;
    default:
        for (int i = 1; i <= nb; i++)
            o[i] = divide(o[i], q[i], false, r);
    }
    return true;
}

bool differs(const DVector& t, const DVector& u) {
    if (t.length() != u.length()) return true;
    const double *a = t.data(), *b = u.data();
    // The allowance is 0.1% of the summed magnitudes: 1 and 1.003 differ (0.003 > 0.002003), 1 and
    // 1.001 do not. Two zeros are equal.
    for (int i = 1; i <= t.length(); i++)
        if (std::fabs(a[i] - b[i]) > 0.001 * (std::fabs(a[i]) + std::fabs(b[i]))) return true;
    return false;
}

std::string discontinuity_message(const DVector& t, const DVector& u) {
    std::string m = "WARNING: A discontinuity has been detected in computing a Jacobian Matrix.\n"
                    "This can cause instability or slow execution.\n";
    char item[48];
    m += " THEN value: ";
    for (int i = 1; i <= t.length(); i++) {
        std::snprintf(item, sizeof item, "  %g", t.data()[i]);
        m += item;
    }
    m += "\n ELSE value: ";
    for (int i = 1; i <= u.length(); i++) {
        std::snprintf(item, sizeof item, "  %g", u.data()[i]);
        m += item;
    }
    m += "\n";
    return m;
}

void blend(DVector& a, const DVector& b, double s) {
    if (s <= -0.5) return;
    if (s >= 0.5 || a.length() == 0) {
        a.copy(b);
        return;
    }
    double* o = a.data();
    if (b.length() == 0) {
        for (int i = 1; i <= a.length(); i++)
            o[i] *= 0.5 - s;
        return;
    }
    // The weights add to 1: s = 0.25 takes 0.75 of b and 0.25 of a. The length of a decides, and a
    // shorter b repeats its last entry.
    for (int i = 1; i <= a.length(); i++)
        o[i] = (s + 0.5) * at_most(b, i) + (0.5 - s) * o[i];
}

void fuzzy_step(DVector& v, int index, double k) {
    double* o = v.data();
    for (int i = 1; i <= v.length(); i++) {
        const double x = o[i];
        // atan(k x) / k levels off at pi / (2k), which joins the fixed 0.5 beyond |x| = 10 when k
        // is pi.
        if (std::fabs(x) > 10)
            o[i] = x >= 0 ? 0.5 : -0.5;
        else if (index != 0)
            o[i] = std::atan(k * x) / k;
        else
            o[i] = x < -0.5 ? -0.5 : x > 0.5 ? 0.5 : x;
    }
}

void fuzzy_step_derivative(DVector& out, const DVector& b, const DVector& d, int index, double k) {
    const int n = b.length();
    set_length(out, n);
    double* o = out.data();
    const double* x = b.data();
    for (int i = 1; i <= n; i++) {
        const double di = d.length() ? at_most(d, i) : 0;
        if (index != 0) {
            // The slope of atan(k x) / k is 1 / (1 + (k x)^2), and the chain rule multiplies it by
            // the derivative in d.
            const double kb = k * x[i];
            o[i] = std::fabs(x[i]) < 10 ? di / (1 + kb * kb) : 0;
        } else {
            const double kb = 8 * k * x[i];
            o[i] = std::fabs(x[i]) < 1.25 ? 8 * di / (1 + kb * kb) : 0;
        }
    }
}

// Within c of the bound a parabola joins the sloping and flat parts without a kink: with bound 10
// and c 1, a value of 10 becomes 9.75 under a ceiling and 10.25 over a floor. With c = 0 the
// parabola is skipped, so nothing is divided by c.
void smooth_bound(DVector& a, double bound, double c, bool ceiling) {
    double* o = a.data();
    for (int i = 1; i <= a.length(); i++) {
        const double delta = o[i] - bound;
        if (std::fabs(delta) < c)
            o[i] = ceiling ? bound - (c - delta) * (c - delta) / (4 * c)
                           : bound + (delta + c) * (delta + c) / (4 * c);
        else if (ceiling ? delta > c : delta < -c)
            o[i] = bound;
    }
}

// delta is the value minus the bound, taken before smooth_bound() changes the value. At delta 0,
// with c above 0, half of d passes; further than c on the limited side, none does.
void smooth_bound_derivative(DVector& out, const DVector& delta, double c, const DVector& d,
                             bool ceiling) {
    const int n = delta.length();
    set_length(out, n);
    double* o = out.data();
    const double* x = delta.data();
    for (int i = 1; i <= n; i++) {
        const double di = d.length() ? at_most(d, i) : 0, t = x[i];
        double f;
        if (t < -c)
            f = ceiling ? 1 : 0;
        else if (t < c)
            f = ceiling ? (1 - t / c) / 2 : (t / c + 1) / 2;
        else
            f = ceiling ? 0 : 1;
        o[i] = f * di;
    }
}

int spread(DVector* const* comps, int n, const BasisArrayReport& r) {
    int m = 0;
    for (int c = 0; c < n; c++)
        if (comps[c]->length() > m) m = comps[c]->length();
    for (int c = 0; c < n; c++) {
        DVector& v = *comps[c];
        const int len = v.length();
        if (len == m) continue;
        if (len > 1) {
            if (r.log) std::fprintf(r.log, "VECTOR MISMATCH LEFT=%d, TEST=%d\n", m, len);
            if (r.list_node) r.list_node();
            if (r.log) v.print(r.log, "V1", 6, 8);
            r.fail("Vector Size Mismatch.");
        }
        // Taken before the resize; an empty component becomes zeros. Lengths 1, 0 and 6 all end as
        // 6.
        const double s = len == 1 ? v.data()[1] : 0;
        v.resize(m, m);
        for (int i = 1; i <= m; i++)
            v.data()[i] = s;
    }
    return m;
}

void vector_measure(DVector& out, const DVector* const* comps, int n, int kind,
                    const DPoint3& normal) {
    // The first component sets the length read from the others, so they must be equally long and n
    // at least 1.
    const int m = comps[0]->length();
    set_length(out, m);
    double* o = out.data();
    const double nn[3] = {normal.x, normal.y, normal.z};
    for (int i = 1; i <= m; i++) {
        double v[3] = {0, 0, 0};
        for (int c = 0; c < n && c < 3; c++)
            v[c] = comps[c]->data()[i];
        const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double vn = v[0] * nn[0] + v[1] * nn[1] + v[2] * nn[2];
        switch (kind) {
        case 0:
            o[i] = std::sqrt(sq);
            break;
        case 1:
            o[i] = sq;
            break;
        case 2:
            o[i] = vn;
            break;
        default:
            // The normal must have unit length. In two dimensions v = (3, 4) with normal (1, 0)
            // gives a signed 4; otherwise the normal part is removed and the length of the rest
            // has no sign.
            if (n == 2)
                o[i] = v[1] * nn[0] - v[0] * nn[1];
            else {
                const double t[3] = {v[0] - nn[0] * vn, v[1] - nn[1] * vn, v[2] - nn[2] * vn};
                o[i] = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            }
        }
    }
}

void accumulate(DVector& out, const DVector& v, double w, const BasisArrayReport& r) {
    // The caller sizes out. One value is spread over all entries; an empty v fails unless out is
    // empty too.
    const int n = out.length(), m = v.length();
    double* o = out.data();
    const double* q = v.data();
    if (m == n) {
        for (int i = 1; i <= n; i++)
            o[i] += w * q[i];
    } else if (m == 1) {
        const double s = w * q[1];
        for (int i = 1; i <= n; i++)
            o[i] += s;
    } else {
        if (r.log) std::fprintf(r.log, "MATRIX MISMATCH: %d values for %d basis functions\n", m, n);
        r.fail("MATRIX MISMATCH");
    }
}

} // namespace basis_array
