/*
 * Sums |x|^p value by value, then divides by the count and takes the p-th root. Changing the power
 * goes through set_power, which also empties the totals, because add and power both rely on a
 * guard that matches p.
 */
#include "sparse/NormAccumulator.h"

#include <cmath>

#include "runtime/RTException.h"
#include "math/SpecialFunctions.h"
#include "runtime/TraceStack.h"

NormAccumulator::NormAccumulator(int power) {
    set_power(power);
}

double NormAccumulator::set_power(int power) {
    p = power;
    count = 0;
    sum = 0;
    largest = 0;
    first_index = 0;
    // The largest |x| whose p-th power stays within about 1e300: for p = 2, exp(log(1e300) / 2) =
    // 1e150.
    guard = p > 1 ? std::exp(std::log(1e300) / p) : 1e300;
    return guard;
}

void NormAccumulator::clear() {
    count = 0;
    sum = 0;
    largest = 0;
    first_index = 0;
}

double NormAccumulator::add(double x, int i, int j) {
    count++;
    double a = std::fabs(x);
    if (a > guard) {
        if (p < 1 || p > 16) raise_uncle("Bad Norm Selector");
        // Set rather than added, so repeated huge values cannot push the sum to infinity.
        sum = 1e300;
    } else {
        sum += power(x);
    }
    // Strict, so the first of equal magnitudes keeps its indices.
    if (a > largest) {
        largest = a;
        first_index = i;
        second_index = j;
    }
    return sum;
}

double NormAccumulator::power(double x) const {
    double a = std::fabs(x);
    if (p < 1 || p > 16) raise_uncle("Bad Norm Selector");
    if (a > guard) return 1e300;
    if (p == 1) return a;
    double x2 = x * x;
    double x4 = x2 * x2;
    double x8 = x4 * x4;
    double e; // x^(2 * (p / 2))
    switch (p / 2) {
    case 1:
        e = x2;
        break;
    case 2:
        e = x4;
        break;
    case 3:
        e = x4 * x2;
        break;
    case 4:
        e = x8;
        break;
    case 5:
        e = x8 * x2;
        break;
    case 6:
        e = x8 * x4;
        break;
    case 7:
        e = x8 * x4 * x2;
        break;
    // Only p = 16 gets here, as p = 1 has returned and the range is checked.
    default:
        e = x8 * x8;
        break;
    }
    // Odd powers take one more factor |x|, keeping the result non-negative: p = 7 gives x^6 |x|.
    return (p & 1) ? e * a : e;
}

double norm_root(double x, int p) {
    switch (p) {
    case 1:
        return x;
    case 2:
        return std::sqrt(x);
    case 3:
        return cube_root(x, std::sqrt(x));
    case 4:
        return std::sqrt(std::sqrt(x));
    // The cube root of the square root: 64 gives 8, then 2.
    case 6: {
        double s = std::sqrt(x);
        return cube_root(s, std::sqrt(s));
    }
    case 8:
        return std::sqrt(std::sqrt(std::sqrt(x)));
    case 16:
        return std::sqrt(std::sqrt(std::sqrt(std::sqrt(x))));
    default:
        // The root of 0 is 0 (its logarithm would raise the division trap).
        return x == 0 ? 0.0 : std::exp(std::log(x) / p);
    }
}

double NormAccumulator::norm() const {
    // Avoids 0 / 0 when nothing was added.
    if (count == 0) return 0;
    return norm_root(sum / count, p);
}

double NormAccumulator::mean_power() const {
    return count == 0 ? sum : sum / count;
}
