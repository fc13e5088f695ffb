// Dense 1-based matrix of doubles, and the byte matrix of the same layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/MatrixStore.h"

MORVANE_MATRIX_LABELS(DMatrix);
MORVANE_MATRIX_LABELS(BMatrix);

class DVector;
class LVector;
class LVectorV;
class RanfGenerator;
class MatrixWork;

class DMatrix : public MatrixStore<double, DMatrixLabels> {
public:
    using MatrixStore::MatrixStore;

    DMatrix& copy(const DMatrix& o) {
        MatrixStore::copy(o);
        return *this;
    }

    // Element operations over the whole storage.
    DMatrix& fill(double x);
    DMatrix& scale(double x);
    DMatrix& negate();
    // Square only: every element = off, diagonal = diag.
    DMatrix& set_diagonal(double off, double diag);

    // Element-wise with B; unequal shapes combine over the union shape.
    DMatrix& add(const DMatrix& b);
    DMatrix& sub(const DMatrix& b);
    DMatrix& add_scaled(double x, const DMatrix& b);
    DMatrix& divide(const DMatrix& b);
    DMatrix& multiply(const DMatrix& b);

    // this = A B, A B^T, A^T B.
    DMatrix& product(const DMatrix& a, const DMatrix& b);
    DMatrix& product_transposed(const DMatrix& a, const DMatrix& b);
    DMatrix& transposed_product(const DMatrix& a, const DMatrix& b);

    // y = A x.
    DMatrix& apply(DVector& y, const DVector& x);
    // Text dump in blocks of per_line columns.
    DMatrix& print(FILE* f, const char* title, int digits, int per_line);

    // Dense linear algebra.
    bool invert(MatrixWork& work);
    double lu_decompose(DVector& scale, LVector& pivots);
    DVector& lu_solve(DVector& x, DVector& b, const LVector& pivots);
    bool solve(DVector& x, DVector& b, LVector& pivots);
    // LU factor with partial pivoting by LAPACK (its info: 0, or k > 0 for a zero
    // pivot k, or negative for a refused matrix, which is left as it was).  The
    // factor is kept in LAPACK's column-major layout, so element (i, j) of the
    // factor is stored at (j, i); lapack_solve reads it as it is.
    int lapack_factor(LVector& pivots);
    // x = A^-1 x ('N') or A^-T x ('T') with the factor lapack_factor left here.
    int lapack_solve(DVector& x, const LVector& pivots, char transpose);
    int jacobi(DVector& d, DMatrix& v, MatrixWork& work);
    bool inverse_root(const DMatrix& s, int k, MatrixWork& work);
    double largest_eigenvalue(DVector& x, DVector& y, RanfGenerator& g, double scale, double offset,
                              double tolerance) const;
    bool solve3(double& x, double& y, double& z, double r1, double r2, double r3) const;
    bool solve4(double& x1, double& x2, double& x3, double& x4, double r1, double r2, double r3,
                double r4) const;
    // Sum over k = 1..n of A(i, c + k) v(o + k), and of A(i, k) A(k, j).
    double row_dot(int i, int c, const DVector& v, int o, int n) const;
    double row_col_dot(int i, int j, int n) const;

private:
    template <class Op> DMatrix& elementwise(const DMatrix& b, bool zero_outside, Op op);
};

class BMatrix : public MatrixStore<uint8_t, BMatrixLabels> {
public:
    BMatrix() {
        name = "BMatrix";
        Create(0, 0, 0);
    }
    BMatrix& fill(int v) {
        fill_storage(uint8_t(v));
        return *this;
    }
};

bool solve2(double& x, double& y, double a, double b, double c, double d, double e, double f);
double det4(const double m[16]);
double det4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
            double a24, double a31, double a32, double a33, double a34, double a41, double a42,
            double a43, double a44);
