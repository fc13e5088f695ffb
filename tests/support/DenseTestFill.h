// Test helpers: dense matrices and vectors filled from lists.
#pragma once

#include <initializer_list>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"

// m resized to r x c and filled row by row.
inline void set(DMatrix& m, int r, int c, std::initializer_list<double> v) {
    m.Resize(r, c, 0);
    auto it = v.begin();
    for (int i = 1; i <= r; ++i)
        for (int j = 1; j <= c; ++j)
            m(i, j) = *it++;
}

inline DVector vec(std::initializer_list<double> v) {
    DVector x(int(v.size()));
    int i = 1;
    for (double d : v)
        x[i++] = d;
    return x;
}
