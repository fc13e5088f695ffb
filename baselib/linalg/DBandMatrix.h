// Band matrices in compact storage (one storage row per matrix row, the
// diagonal in storage column m1 + 1), with Crout factorisation and the band
// LU decomposition with partial pivoting.
#pragma once

#include <cstdint>

#include "linalg/DMatrix.h"
#include "containers/LVector.h"

class DVector;

class DBandMatrix : public DMatrix {
public:
    uint16_t m1 = 0; // sub-diagonals
    uint16_t m2 = 0; // super-diagonals
    uint16_t bw = 0; // m1 + m2 + 1, the storage's column count

    DBandMatrix() = default;
    ~DBandMatrix() { m1 = m2 = bw = 0; }

    int order() const { return rows; }
    // Matrix element (i, c), |c - i| within the band.
    double& band(int i, int c) { return (*this)(i, c - i + m1 + 1); }
    double band(int i, int c) const { return (*this)(i, c - i + m1 + 1); }

    // A negative m2 means m2 = m1.
    void create(int n, int m1, int m2);
    void resize(int n, int m1, int m2);
    void release();
    // this = other transposed (equal widths only).
    void transpose_from(const DBandMatrix& other);
    // In-place LU without pivoting: L with the diagonal, U with a unit diagonal.
    bool crout_factor();
    void crout_solve(DVector& x, const DVector& b) const;

protected:
    void set_widths(int m1, int m2);
};

class DBandLU : public DBandMatrix {
public:
    DMatrix multipliers; // n x m1
    LVector pivots;      // the row exchanged with each row

    DBandLU() = default;
    ~DBandLU() {
        try {
            pivots.release();
            multipliers.Release();
        } catch (...) {
        }
    }

    // Parity of the row exchanges (+1 or -1).
    double factor();
    void forward_solve(DVector& x, const DVector& b) const;
    void back_solve(DVector& x, const DVector& b) const;
    void solve(DVector& x, const DVector& b) const;
};
