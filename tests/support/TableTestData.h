// Test helpers for the interpolation and spline tables: filling 1-based
// vectors and reading the numbers of a fixture line.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "containers/DVector.h"

// v(1..n) = xs.
inline void fill(DVector& v, const std::vector<double>& xs) {
    v.resize((int)xs.size(), -1);
    for (size_t i = 0; i < xs.size(); i++)
        v[(int)i + 1] = xs[i];
}

// The blank-separated numbers of s, read in the C locale.
inline std::vector<double> numbers(const std::string& s) {
    std::vector<double> r;
    std::istringstream is(s);
    std::string tok;
    while (is >> tok)
        r.push_back(std::strtod(tok.c_str(), nullptr));
    return r;
}
