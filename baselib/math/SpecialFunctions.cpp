/*
 * Computes scalar special functions from polynomial fits, recurrences, series and continued
 * fractions, choosing the method by the size of the argument. The higher Bessel orders are built
 * on orders 0 and 1, or are found in an arbitrary scale and then normalised. The incomplete gamma
 * routines take the logarithm of gamma as a parameter, so one evaluation serves the whole
 * calculation. Bad arguments and failed iterations in several routines go to raise_uncle; no value
 * is returned after it, so the code relies on that call not returning.
 */
#include "math/SpecialFunctions.h"

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

#include <cmath>

// The header's extern declaration gives this constant external linkage, which a const at namespace
// scope would otherwise lack.
const double two_pi = 8.0 * std::atan(1.0);

namespace {

// Guards of the exponential integrals and the incomplete gamma fraction, held
// in single precision and widened.
const double kBig = static_cast<double>(1e37f);
const double kTiny = static_cast<double>(1e-37f);
const double kEuler = 0.5772156649;
// Relative tolerance of the iterations; its negative logarithm, about 20.7, is also where Ei
// changes method.
const double kEps = 1e-9;
const int kMaxTerms = 100; // terms 1 to 99 may be accepted

// Rescaling of the downward recurrences.
const double kBigNo = 1e10;
const double kBigNi = 1e-10;

const double kTwoOverPi = 0.636619772;

// Asymptotic corrections shared by J0 and Y0, J1 and Y1 (|x| >= 8).
inline double p0(double y) {
    return 1.0 + y * (-0.1098628627e-2 +
                      y * (0.2734510407e-4 + y * (-0.2073370639e-5 + y * 0.2093887211e-6)));
}

inline double p1(double y) {
    return 1.0 + y * (0.183105e-2 +
                      y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
}

inline double q1(double y) {
    return 0.04687499995 + y * (-0.2002690873e-3 +
                                y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
}

} // namespace

// ---------------------------------------------------------------------------
// Bessel functions of orders 0 and 1

double bessj0(double x) {
    const double ax = std::fabs(x);
    if (ax < 8.0) {
        // Both polynomials depend on x*x alone, so the result is even. At 0 the quotient is
        // 57568490574/57568490411, about 1.000000003 and not exactly 1.
        const double y = x * x;
        const double n =
            57568490574.0 +
            y * (-13362590354.0 +
                 y * (651619640.7 + y * (-11214424.18 + y * (77392.33017 + y * (-184.9052456)))));
        const double d =
            57568490411.0 +
            y * (1029532985.0 + y * (9494680.718 + y * (59272.64853 + y * (267.8532712 + y))));
        return n / d;
    }
    // For large arguments J0 is a decaying amplitude times a phase-shifted cosine, corrected in
    // powers of 8/|x|.
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 0.785398164;
    const double q =
        -0.1562499995e-1 +
        y * (0.1430488765e-3 + y * (-0.6911147651e-5 + y * (0.7621095161e-6 - y * 0.934935152e-7)));
    return std::sqrt(kTwoOverPi / ax) * (std::cos(xx) * p0(y) - z * std::sin(xx) * q);
}

double bessj1(double x) {
    const double ax = std::fabs(x);
    if (ax < 8.0) {
        const double y = x * x;
        // The factor x makes this fit odd; the other branch works on |x| and restores the sign at
        // its end.
        const double n =
            x *
            (72362614232.0 +
             y * (-7895059235.0 +
                  y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double d =
            144725228442.0 +
            y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        return n / d;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double r = std::sqrt(kTwoOverPi / ax) * (std::cos(xx) * p1(y) - z * std::sin(xx) * q1(y));
    return x < 0.0 ? -r : r;
}

double bessy0(double x) {
    // Needs x > 0. The quotient fits only the smooth part of Y0; the logarithm below supplies the
    // singularity at 0 and turns a negative x into NaN.
    if (x < 8.0) {
        const double y = x * x;
        const double n =
            -2957821389.0 +
            y * (7062834065.0 +
                 y * (-512359803.6 + y * (10879881.29 + y * (-86327.92757 + y * 228.4622733))));
        const double d =
            40076544269.0 +
            y * (745249964.8 + y * (7189466.438 + y * (47447.26470 + y * (226.1030244 + y))));
        return n / d + kTwoOverPi * bessj0(x) * std::log(x);
    }
    const double z = 8.0 / x;
    const double y = z * z;
    const double xx = x - 0.785398164;
    const double q = -0.1562499995e-1 +
                     y * (0.1430488765e-3 +
                          y * (-0.6911147651e-5 + y * (0.7621095161e-6 + y * (-0.934945152e-7))));
    return std::sqrt(kTwoOverPi / x) * (std::sin(xx) * p0(y) + z * std::cos(xx) * q);
}

double bessy1(double x) {
    if (x < 8.0) {
        const double y = x * x;
        const double n =
            x * (-0.4900604943e13 +
                 y * (0.1275274390e13 +
                      y * (-0.5153438139e11 +
                           y * (0.7349264551e9 + y * (-0.4237922726e7 + y * 0.8511937935e4)))));
        const double d =
            0.2499580570e14 +
            y * (0.4244419664e12 +
                 y * (0.3733650367e10 +
                      y * (0.2245904002e8 + y * (0.1020426050e6 + y * (0.3549632885e3 + y)))));
        return n / d + kTwoOverPi * (bessj1(x) * std::log(x) - 1.0 / x);
    }
    const double z = 8.0 / x;
    const double y = z * z;
    const double xx = x - 2.356194491;
    return std::sqrt(kTwoOverPi / x) * (std::sin(xx) * p1(y) + z * std::cos(xx) * q1(y));
}

double bessi0(double x) {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        return 1.0 +
               y * (3.5156229 +
                    y * (3.0899424 +
                         y * (1.2067492 + y * (0.2659732 + y * (0.360768e-1 + y * 0.45813e-2)))));
    }
    const double y = 3.75 / ax;
    // The exponential carries the growth while the polynomial tends to 1/sqrt(2 pi). The result
    // becomes infinite once exp(ax) overflows, near |x| = 710.
    return (std::exp(ax) / std::sqrt(ax)) *
           (0.39894228 +
            y * (0.1328592e-1 +
                 y * (0.225319e-2 +
                      y * (-0.157565e-2 +
                           y * (0.916281e-2 + y * (-0.2057706e-1 +
                                                   y * (0.2635537e-1 + y * (-0.1647633e-1 +
                                                                            y * 0.392377e-2))))))));
}

double bessi1(double x) {
    const double ax = std::fabs(x);
    double r;
    if (ax < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        r = ax * (0.5 + y * (0.87890594 +
                             y * (0.51498869 +
                                  y * (0.15084934 +
                                       y * (0.2658733e-1 + y * (0.301532e-2 + y * 0.32411e-3))))));
    } else {
        const double y = 3.75 / ax;
        // These are the four highest coefficients of a polynomial of degree 8; the next statement
        // wraps the other five round them.
        double s = 0.2282967e-1 + y * (-0.2895312e-1 + y * (0.1787654e-1 - y * 0.420059e-2));
        s = 0.39894228 + y * (-0.3988024e-1 +
                              y * (-0.362018e-2 + y * (0.163801e-2 + y * (-0.1031555e-1 + y * s))));
        r = s * (std::exp(ax) / std::sqrt(ax));
    }
    return x < 0.0 ? -r : r;
}

double bessk0(double x) {
    if (x <= 2.0) {
        // Needs x > 0. K0 is split into -ln(x/2) I0(x) and a polynomial in (x/2)^2, which is why
        // bessi0 is called here.
        const double y = x * x / 4.0;
        return (-std::log(x / 2.0) * bessi0(x)) +
               (-0.57721566 +
                y * (0.42278420 +
                     y * (0.23069756 + y * (0.3488590e-1 +
                                            y * (0.262698e-2 + y * (0.10750e-3 + y * 0.74e-5))))));
    }
    const double y = 2.0 / x;
    return (std::exp(-x) / std::sqrt(x)) *
           (1.25331414 + y * (-0.7832358e-1 +
                              y * (0.2189568e-1 +
                                   y * (-0.1062446e-1 +
                                        y * (0.587872e-2 + y * (-0.251540e-2 + y * 0.53208e-3))))));
}

double bessk1(double x) {
    if (x <= 2.0) {
        const double y = x * x / 4.0;
        return (std::log(x / 2.0) * bessi1(x)) +
               (1.0 / x) *
                   (1.0 +
                    y * (0.15443144 +
                         y * (-0.67278579 +
                              y * (-0.18156897 +
                                   y * (-0.1919402e-1 + y * (-0.110404e-2 + y * (-0.4686e-4)))))));
    }
    const double y = 2.0 / x;
    return (std::exp(-x) / std::sqrt(x)) *
           (1.25331414 +
            y * (0.23498619 +
                 y * (-0.3655620e-1 +
                      y * (0.1504268e-1 +
                           y * (-0.780353e-2 + y * (0.325614e-2 + y * (-0.68245e-3)))))));
}

// ---------------------------------------------------------------------------
// Bessel functions of integer order

double bessj(int32_t n, double x) {
    if (n < 0) return 0.0;
    if (n == 0) return bessj0(x);
    if (n == 1) return bessj1(x);
    const double ax = std::fabs(x);
    if (ax == 0.0) return 0.0;
    const double tox = 2.0 / ax;
    double ans;
    if (ax > static_cast<double>(n)) {
        // Upward recurrence is stable above the order.
        double bjm = bessj0(ax);
        double bj = bessj1(ax);
        // After step j, bj holds order j + 1. For n = 2 a single pass gives J2 = (2/x) J1 - J0.
        for (int32_t j = 1; j < n; j++) {
            const double bjp = j * tox * bj - bjm;
            bjm = bj;
            bj = bjp;
        }
        ans = bj;
    } else {
        // Miller's downward recurrence, normalised by J0 + 2*(J2 + J4 + ...) = 1.
        // 64-bit start order: no overflow for the largest orders.
        const int64_t m = 2 * ((n + static_cast<int64_t>(std::sqrt(40.0 * n))) / 2);
        // m is even, so the first pass yields an odd order and the flag starts false; it then
        // admits the even orders down to 0. For n = 3, m = 2 * ((3 + 10) / 2) = 12.
        bool add = false;
        double bjp = 0.0;
        double bj = 1.0;
        double sum = 0.0;
        ans = 0.0;
        for (int64_t j = m; j > 0; j--) {
            const double bjm = static_cast<double>(j) * tox * bj - bjp;
            bjp = bj;
            bj = bjm;
            // bj, bjp, ans and sum share one unknown scale, so they must shrink together or the
            // final quotient would be wrong.
            if (std::fabs(bj) > kBigNo) {
                bj *= kBigNi;
                bjp *= kBigNi;
                ans *= kBigNi;
                sum *= kBigNi;
            }
            if (add) sum += bj;
            add = !add;
            // After the shift above, bjp is order j and bj is order j - 1.
            if (j == n) ans = bjp;
        }
        // sum holds J0 once, and bj is now order 0, so this leaves J0 + 2*(J2 + J4 + ...), the
        // scale to divide out.
        sum = 2.0 * sum - bj;
        ans /= sum;
    }
    return (x < 0.0 && (n & 1)) ? -ans : ans;
}

double bessi(int32_t n, double x) {
    if (n < 0) return 0.0;
    if (n == 0) return bessi0(x);
    if (n == 1) return bessi1(x);
    if (x == 0.0) return 0.0;
    const double tox = 2.0 / std::fabs(x);
    double bip = 0.0;
    double bi = 1.0;
    double ans = 0.0;
    // I_n falls as the order rises, so an upward recurrence would drown it in rounding error. The
    // loop descends from well above n instead: for n = 2 it starts at 2 * (2 + 8) = 20.
    for (int64_t j = 2 * (n + static_cast<int64_t>(std::sqrt(40.0 * n))); j > 0; j--) {
        const double bim = bip + static_cast<double>(j) * tox * bi;
        bip = bi;
        bi = bim;
        if (std::fabs(bi) > kBigNo) {
            ans *= kBigNi;
            bi *= kBigNi;
            bip *= kBigNi;
        }
        if (j == n) ans = bip;
    }
    // bi has reached order 0 in the trial scale, so bessi0(x) / bi converts ans to the true scale.
    ans *= bessi0(x) / bi;
    return (x < 0.0 && (n & 1)) ? -ans : ans;
}

double bessk(int32_t n, double x) {
    if (n < 0 || x == 0.0) return 0.0;
    if (n == 0) return bessk0(x);
    if (n == 1) return bessk1(x);
    const double tox = 2.0 / x;
    double bkm = bessk0(x);
    double bk = bessk1(x);
    // K_n grows with the order, so stepping upward does not amplify the relative error.
    for (int32_t j = 1; j < n; j++) {
        const double bkp = bkm + j * tox * bk;
        bkm = bk;
        bk = bkp;
    }
    return bk;
}

double bessy(int32_t n, double x) {
    if (n < 0 || x == 0.0) return 0.0;
    if (n == 0) return bessy0(x);
    if (n == 1) return bessy1(x);
    const double tox = 2.0 / x;
    double bym = bessy0(x);
    double by = bessy1(x);
    // Y_n is the dominant solution of this recurrence, so going upward is stable even below the
    // order, where bessj has to go downward.
    for (int32_t j = 1; j < n; j++) {
        const double byp = j * tox * by - bym;
        bym = by;
        by = byp;
    }
    return by;
}

// ---------------------------------------------------------------------------
// Error functions

double special::erfc(double x) {
    if (!(x < 10.0)) return 0.0; // also NaN
    // The fit holds for x >= 0, and reflection covers the rest with one recursive call. From -10
    // downward the inner call returns 0 and the result is 2.
    if (x < 0.0) return 2.0 - special::erfc(-x);
    const double t = 1.0 / (1.0 + 0.3275911 * x);
    return t *
           (0.254829592 +
            t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
           std::exp(-x * x);
}

double half_erfc(double x) {
    const double a = std::fabs(x);
    double b = 0.0;
    // Unlike in special::erfc, a NaN enters the formula and comes back as NaN. Beyond 10, b stays
    // 0 and the result is exactly 0 or 1.
    if (!(a > 10.0)) {
        const double t = 1.0 / (1.0 + 0.3275911 * a);
        b = t *
            (0.254829592 + t * (-0.28449674 + t * (1.4214137 + t * (-1.453152 + t * 1.0614054)))) *
            std::exp(-a * a);
    }
    return x >= 0.0 ? b / 2.0 : (2.0 - b) / 2.0;
}

// ---------------------------------------------------------------------------
// Exponential integrals

double Expint(uint16_t n, double x) {
    TRACE_FN("Expint");
    const int16_t m = static_cast<int16_t>(n - 1);
    // E0 and E1 are infinite at 0; rejecting them here keeps the two divisions below away from
    // zero.
    if (x < 0.0 || (x == 0.0 && n <= 1)) raise_uncle("Expint: Bad Arguments");
    if (n == 0) return std::exp(-x) / x;
    if (x == 0.0) return 1.0 / m;
    if (x > 1.0) {
        // Continued fraction, modified Lentz.
        double b = x + n;
        // A huge c makes a / c vanish in the first pass. For n = 1, x = 2: h = 1/3, then a = -1, b
        // = 5, d = 3/14, del = 15/14 and h = 5/14, so h * exp(-2) is already 0.0483.
        double c = kBig;
        double d = 1.0 / b;
        double h = d;
        for (int i = 1; i < kMaxTerms; i++) {
            const double a = -static_cast<double>(i) * (m + i);
            b += 2.0;
            d = 1.0 / (a * d + b);
            c = b + a / c;
            const double del = c * d;
            h *= del;
            if (std::fabs(del - 1.0) < kEps) return h * std::exp(-x);
        }
        raise_uncle("Expint: Continued Fraction failed");
    }
    // Power series.
    double sum = m != 0 ? 1.0 / m : -std::log(x) - kEuler;
    double fact = 1.0;
    for (int i = 1; i < kMaxTerms; i++) {
        fact *= -x / i;
        double term;
        if (i != m) {
            term = -fact / (i - m);
        } else {
            // The ordinary term would divide by i - m = 0, so a logarithmic term replaces it. For
            // n = 2, x = 0.5: sum starts at 1, i = 1 gives psi = 0.4228 and term = -0.558, and i =
            // 2 adds -0.125, leaving 0.317 on the way to 0.3266.
            double psi = -kEuler;
            for (int k = 1; k <= m; k++)
                psi += 1.0 / k;
            term = fact * (psi - std::log(x));
        }
        sum += term;
        if (std::fabs(sum) * kEps > std::fabs(term)) return sum;
    }
    raise_uncle("Expint: Series failed");
}

double Ei(double x) {
    TRACE_FN("Ei");
    if (!(x > 0.0)) raise_uncle("Ei: Bad Argument");
    // For extremely small x, sum * kEps and term could both underflow to 0, and the strict
    // comparison below would never succeed.
    if (x < kTiny) return std::log(x) + kEuler;
    if (x <= -std::log(kEps)) {
        double sum = 0.0;
        double fact = 1.0;
        for (int k = 1; k < kMaxTerms; k++) {
            fact *= x / k;
            const double term = fact / k;
            sum += term;
            if (sum * kEps > term) return std::log(x) + sum + kEuler;
        }
        raise_uncle("Ei: Series failed");
    }
    // Asymptotic series, cut at its smallest term.
    double term = 1.0;
    double sum = 0.0;
    for (int k = 1; k < kMaxTerms; k++) {
        // next is k!/x^k, which shrinks while k < x and then grows. Once it grows, the term added
        // last is taken out again and the sum ends.
        const double next = term * k / x;
        if (term > next)
            sum += next;
        else
            sum -= term;
        if (next < kEps || next > term) return std::exp(x) * (1.0 + sum) / x;
        term = next;
    }
    raise_uncle("Ei: Series diverges");
}

// ---------------------------------------------------------------------------
// Gamma functions

double log_gamma(double x) {
    static const double c[6] = {76.1800917294715,  -86.5053203294168,   24.0140982408309,
                                -1.23173957245015, 0.00120865097386618, -5.395239384953e-6};
    // Lanczos approximation for x > 0. Staying in logarithms keeps the result finite for arguments
    // above about 171, where gammaf overflows.
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (int j = 0; j < 6; j++)
        ser += c[j] / (x + (j + 1));
    return std::log(2.506628274631 * ser / x) - tmp;
}

double gammaf(double x) {
    return std::exp(log_gamma(x));
}

double Gammap(double a, double x, double lg) {
    TRACE_FN("Gammap");
    if (x < 0.0) raise_uncle("Gammap: X < 0");
    if (x == 0.0) return 0.0;
    // Series for the lower incomplete gamma function divided by gamma(a); needs a > 0 and lg =
    // log_gamma(a). For a = 1, x = 1 the sum runs 1, 1.5, 1.667 towards e, and the factor exp(-1)
    // turns that into 0.632.
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    for (int n = 0; n < 100; n++) {
        ap += 1.0;
        del *= x / ap;
        sum += del;
        if (std::fabs(sum) * kEps > std::fabs(del)) return sum * std::exp(a * std::log(x) - x - lg);
    }
    raise_uncle("Gammap: Iteration failure");
}

double Gammaq_cf(double a, double x, double lg) {
    TRACE_FN("Gammaq_cf");
    // Continued fraction for the upper function divided by gamma(a). Gammaq1 calls it with x >= a
    // + 1, so b starts at 2 or more and 1.0 / b is defined. For a = 1, x = 3: b = 3, h = 1/3, the
    // first an is 0, del is 1, and the result is exp(-3).
    double b = x + 1.0 - a;
    double c = kBig;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= 101; i++) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // Lentz's method divides by d and c in turn, so a value near zero is replaced by a tiny
        // one.
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < kEps) break;
    }
    return std::exp(a * std::log(x) - x - lg) * h;
}

double Gammaq1(double a, double x) {
    TRACE_FN("Gammaq1");
    if (!(a > 0.0) || !(x >= 0.0)) raise_uncle("Gammaq1: Illegal argument");
    const double lg = log_gamma(a);
    // The series converges quickly below a + 1, the fraction above it. Multiplying by exp(lg)
    // removes the normalisation, so Gammaq1(a, 0) is gamma(a) itself.
    if (x < a + 1.0) return std::exp(lg) * (1.0 - Gammap(a, x, lg));
    return std::exp(lg) * Gammaq_cf(a, x, lg);
}

// ---------------------------------------------------------------------------
// Cube root and angles

double cube_root(double a, double g) {
    // A zero guess, as sqrt(0) gives, would divide by zero in the first step.
    if (g == 0.0) return 0.0;
    // Newton's iteration converges from any positive guess; from sqrt(a) it
    // needs at most a few hundred steps over the whole double range. The cap
    // ends the loop on non-finite input.
    for (int i = 0; i < 2000; i++) {
        // For a = 8 and g = 2.828 the step is (1 - 2.828) / 3 = -0.609, giving 2.219; the next
        // step gives 2.021.
        const double step = (a / (g * g) - g) / 3.0;
        g += step;
        if (std::fabs(step) <= 1e-9 * g) break;
    }
    return g;
}

double atan2_2pi(double y, double x) {
    const double a = std::atan2(y, x);
    // Straight down, y = -1 and x = 0, atan2 gives -pi/2 and this returns 3*pi/2.
    return a < 0.0 ? a + two_pi : a;
}

double segment_angle(double x1, double y1, double x2, double y2) {
    // Direction from point 1 to point 2; coincident points give 0.
    return atan2_2pi(y2 - y1, x2 - x1);
}
