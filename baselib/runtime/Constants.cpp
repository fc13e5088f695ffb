/*
 * Computes integer powers from small tables and repeated multiplication.
 */
#include "runtime/Constants.h"

#include <cmath>

double pow10(short n) {
    int k = n;
    // -32768 has no positive short, so its magnitude is capped at 32767; the result is 0 either
    // way.
    if (k < 0) return 1.0 / pow10(static_cast<short>(-k > 32767 ? 32767 : -k));
    if (k < 10) return pow10_table[k];
    if (k > 400) return HUGE_VAL; // the product of the halves has overflowed long before
    // For 25 the halves are 13 and 12, and 13 splits again into 7 and 6.
    return pow10(static_cast<short>(k - k / 2)) * pow10(static_cast<short>(k / 2));
}

double pow2(unsigned short n) {
    double r = 1.0;
    for (int i = n / 16; i > 0; --i)
        r *= 65536.0;
    return r * pow2_table[n % 16];
}

double ipow(double x, int n) {
    // Negating as unsigned keeps the most negative int from overflowing.
    unsigned long long e = n < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(n))
                                 : static_cast<unsigned long long>(n);
    double r = 1.0, b = x;
    while (e) {
        if (e & 1) r *= b;
        e >>= 1;
        if (e) b *= b;
    }
    if (n >= 0) return r;
    if (r == 0.0) return 1e300;
    if (std::fabs(r) <= 1e-300) return r < 0 ? -1e300 : 1e300;
    return 1.0 / r;
}
