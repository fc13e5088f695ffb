/*
 * Computes complex functions and arithmetic, each kernel overwriting the number it is called on
 * and returning its value, plus an unconjugated sum of products over vectors. The logarithm of
 * zero and division by a zero squared modulus raise errors with the operands in the text.
 */
#include "containers/DComplex.h"

#include <cmath>

#include "containers/NumText.h"
#include "runtime/TraceStack.h"

DComplex DComplex::exp(const DComplex& z) {
    double e = std::exp(z.re);
    double y = z.im;
    re = e * std::cos(y);
    im = e * std::sin(y);
    return *this;
}

DComplex DComplex::log(const DComplex& z) {
    double x = z.re, y = z.im;
    if (x == 0 && y == 0) {
        TRACE_FN("DComplex::log");
        raise_fmt(stop_exec, "Logarithm of zero: DComplex::log(%s,%s)", NumBuf(x).c_str(),
                  NumBuf(y).c_str());
    }
    // s is the squared modulus, so half its logarithm is log |z|; x = 1e200 overflows s and goes
    // through hypot.
    double s = x * x + y * y;
    // Where the squares underflow or overflow the modulus is taken directly.
    double r = std::isnormal(s) ? 0.5 * std::log(s) : std::log(std::hypot(x, y));
    re = r;
    im = std::atan2(y, x);
    return *this;
}

DComplex DComplex::sqrt(const DComplex& z) {
    double x = z.re, y = z.im;
    double m = std::hypot(x, y);
    // For 3 + 4i, m is 5, giving a = 2 and b = 1; the imaginary part then takes the sign of y.
    double a = std::sqrt((m + x) / 2);
    double b = std::sqrt((m - x) / 2);
    re = a;
    im = y < 0 ? -b : b;
    return *this;
}

DComplex DComplex::multiply(const DComplex& z) {
    double a = re, b = im;
    re = a * z.re - b * z.im;
    im = a * z.im + b * z.re;
    return *this;
}

DComplex DComplex::divide(const DComplex& z) {
    double x = z.re, y = z.im;
    double d = x * x + y * y;
    if (d == 0) {
        TRACE_FN("DComplex::divide");
        raise_fmt(stop_exec, "Complex division by zero: (%s,%s) / (%s,%s)", NumBuf(re).c_str(),
                  NumBuf(im).c_str(), NumBuf(x).c_str(), NumBuf(y).c_str());
    }
    // All operands are now in locals, so z may be this number.
    double a = re, b = im;
    re = (a * x + b * y) / d;
    im = (b * x - a * y) / d;
    return *this;
}

DComplex DComplexVector::dot(const DComplexVector& o, int n) const {
    if (n == 0) n = len;
    if (n > len || n > o.len)
        raise_length_error(n, len < o.len ? len : o.len, "DComplexVector::dot");
    double sr = 0, si = 0;
    for (int i = 1; i <= n; ++i) {
        const DComplex& a = elem[i];
        const DComplex& b = o.elem[i];
        sr += a.re * b.re - a.im * b.im;
        si += a.re * b.im + a.im * b.re;
    }
    return {sr, si};
}
