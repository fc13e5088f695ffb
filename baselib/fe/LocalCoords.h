// A point of a reference cell in barycentric coordinates.
#pragma once

#include <cstdio>

struct LocalCoords {
    // lam[k - 1] is the coordinate of vertex k; a d-dimensional cell uses 1..d+1.
    double lam[4] = {0, 0, 0, 0};
    // The six edge orientation factors of the owning cell; null in rules and node tables.
    const double* orient = nullptr;

    void set(double l1, double l2, double l3 = 0, double l4 = 0) {
        lam[0] = l1;
        lam[1] = l2;
        lam[2] = l3;
        lam[3] = l4;
    }
    double sum() const { return lam[0] + lam[1] + lam[2] + lam[3]; }

    // prefix "(" l1 "," l2 ["," l3 ["," l4]] ")" suffix, with the default digits.
    void print(FILE* f, int d, const char* prefix, const char* suffix) const;
};
