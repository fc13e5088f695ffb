// Eigenmodes of A u = lambda B u by subspace iteration: block inverse
// iteration with a Rayleigh-Ritz step on a subspace somewhat larger than the
// modes wanted, then the error measure and regridding as in the steady driver.
#pragma once

#include <complex>
#include <vector>

#include "linalg/DMatrix.h"

class PDEData;

namespace Eigensol {

// One eigenvalue of the reduced problem with its eigenvector column; an
// infinite one (beta = 0) has infinite set.
struct Ritz {
    double re = 0, im = 0, modulus = 0;
    bool infinite = false;
    char type = 'R'; // real path: 'R', 'P' positive or 'M' negative imaginary part
    int column = 0;  // its column of the eigenvector matrix
};

// The drivers: the reduced problem solved as a complex one (LAPACK) or, with
// SELECT FORCE_RGG, as a real one (QZ).  Return the solved state (8).
int complex_eigen(PDEData& pd);
int real_eigen(PDEData& pd);

// The independent directions of the complex vectors y (all of one length): the
// coefficients (n rows, one column per direction kept, column-major) of an
// orthonormal basis of their span, by Gram-Schmidt run twice.  A vector that keeps
// less than 1e-10 of its length is dependent on the ones before it and adds no
// direction: the complex span of a real subspace that holds the real and the
// imaginary part of a mode holds the mode once.
std::vector<std::complex<double>>
independent_directions(const std::vector<std::vector<std::complex<double>>>& y, int& kept);

// The run-status table of the eigenvalue driver (CGSolve::status_table).
void eig_status(PDEData& pd);

// The reduced problems, sorted by increasing modulus (infinite ones last);
// vectors receive the eigenvectors in the sorted order (real path: a complex
// pair's real and imaginary parts in its two columns).
std::vector<Ritz> real_subeigs(DMatrix& Ar, DMatrix& Br, DMatrix& vectors);
std::vector<Ritz> subeigs(const DMatrix& Ar, const DMatrix& Br,
                          std::vector<std::complex<double>>& vectors);
// The same over complex n x n matrices, row-major.
std::vector<Ritz> subeigs(std::vector<std::complex<double>> Ar,
                          std::vector<std::complex<double>> Br, int n,
                          std::vector<std::complex<double>>& vectors);

} // namespace Eigensol
