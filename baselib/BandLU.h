// Band matrix with equal lower and upper half-widths, factored in place by LU
// with row interchanges (LAPACK band storage, the factor's upper half-width
// grows to twice the band's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DVector;

class BandLU {
public:
    int n = 0;
    int h = 0;  // half-width of the band
    int ld = 0; // rows of the column-major band storage: 3h + 1
    std::vector<double> ab;
    std::vector<int32_t> ipiv;
    bool factored = false;

    // n x n band of half-width h, zeroed.
    void Resize(int rows, int half_width);
    // Element (i, j) of the band before factoring; |i - j| <= h.
    double& at(int i, int j) { return ab[size_t(j - 1) * ld + (2 * h + i - j)]; }
    // LU factorisation with partial pivoting; returns LAPACK's info.
    int factor();
    // In place: x = P^T L^-1 ... the forward substitution with the interchanges.
    void forward(DVector& x) const;
    // In place: x = U^-1 x.
    void back(DVector& x) const;
    // In place: x = B^-1 x, and x = B^-T x.
    void solve(DVector& x) const;
    void solve_transposed(DVector& x) const;
};
