// Real generalised eigenproblem A x = lambda B x by the QZ algorithm of Moler
// and Stewart, for dense n x n matrices (B may be singular).
#pragma once

#include <cstdint>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"

// Eigenvalue j is (alfr(j) + i alfi(j)) / beta(j) with beta(j) >= 0 (0: infinite).
// A complex pair takes positions j, j + 1, positive imaginary part first; its
// vector's real and imaginary parts are columns j and j + 1 of Z.  Real vectors
// are scaled to a largest component of +-1, complex ones to a largest modulus 1.
// A and B are overwritten.  ierr is 0, or the index of the eigenvalue whose
// iterations ran out (eigenvalues above it are valid, no vectors are made).
// Without vectors Z is only sized.
void qz_solve(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta,
              int16_t want_vectors, DMatrix& z, int& ierr);

// The four steps.  qz_reduce: B upper triangular and A upper Hessenberg (Z
// starts as the identity when wanted).  qz_iterate: A quasi-triangular, B
// triangular; eps1 <= 0 takes the machine precision; stores epsb in B(n, 1).
// qz_eigenvalues: the 2 x 2 blocks with real roots are split and the
// eigenvalues read off.  qz_eigenvectors: back substitution, back
// transformation by Z and normalisation.
void qz_reduce(DMatrix& a, DMatrix& b, bool want_vectors, DMatrix& z);
void qz_iterate(DMatrix& a, DMatrix& b, double eps1, bool want_vectors, DMatrix& z, int& ierr);
void qz_eigenvalues(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta,
                    bool want_vectors, DMatrix& z);
void qz_eigenvectors(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta,
                     DMatrix& z);
