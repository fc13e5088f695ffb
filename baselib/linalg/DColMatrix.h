// Square matrix stored by columns (storage row k holds matrix column k),
// factored and solved by column-oriented Gaussian elimination with partial
// pivoting; long column updates run on the worker pool.
#pragma once

#include "linalg/DMatrix.h"

class DVector;
class LVector;
class ServiceThreadVector;

class DColMatrix : public DMatrix {
public:
    ServiceThreadVector* pool = nullptr;

    void set_pool(ServiceThreadVector* p) { pool = p; }
    // Matrix element (i, k).
    double& at(int i, int k) { return (*this)(k, i); }

    // 0 on success, else the last column whose pivot was zero.
    int factor(LVector& pivots);
    // Factors, then replaces b by the solution; a non-zero factor result is
    // returned at once with b untouched.
    int factor_solve(DVector& b, LVector& pivots);
    // y[0..m) += a x[0..m).
    static void daxpy(int m, double a, const double* x, double* y);
};
