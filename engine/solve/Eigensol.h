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

// The reduced problems, sorted by increasing modulus (infinite ones last);
// vectors receive the eigenvectors in the sorted order (real path: a complex
// pair's real and imaginary parts in its two columns).
std::vector<Ritz> real_subeigs(DMatrix& Ar, DMatrix& Br, DMatrix& vectors);
std::vector<Ritz> subeigs(const DMatrix& Ar, const DMatrix& Br,
                          std::vector<std::complex<double>>& vectors);

} // namespace Eigensol
