// Mean power norm (sum |x|^p / N)^(1/p) accumulated one value at a time, with
// the largest |x| and the two indices given with it.
#pragma once

#include <cstdint>

class NormAccumulator {
public:
    int32_t p = 2;
    int32_t count = 0;
    double guard = 1e150;
    double sum = 0;
    double largest = 0;
    int32_t first_index = 0;
    int32_t second_index = 0;

    explicit NormAccumulator(int power);
    // Stores the power and clears; returns the overflow guard.
    double set_power(int power);
    void clear();
    // Adds one value; returns the sum.
    double add(double x, int i, int j);
    // |x|^p, saturating at 1e300 beyond the guard; powers 1..16 only.
    double power(double x) const;
    double norm() const;
    double mean_power() const;
};

// x^(1/p).
double norm_root(double x, int p);
