// Work space of the dense reports of the global system (condition number and
// eigenvalues): made for one solve's reports and destroyed after them.
#pragma once

#include <cstdint>

#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/DMatrix.h"
#include "linalg/MatrixWork.h"

class DenseWork {
public:
    uint8_t flag = 0;
    DMatrix matrices[6]; // [5]: the expanded system, column by column
    DVector vectors[3];  // [0], [1]: real and imaginary parts of eigenvalues
    LVector pivots;
    MatrixWork scratch;

    DenseWork();
    DenseWork(const DenseWork&) = delete;
    DenseWork& operator=(const DenseWork&) = delete;

    DMatrix& system() { return matrices[5]; }
    // Orders the pairs (re, im) by increasing modulus: each position takes, in
    // turn, every later pair of strictly smaller modulus.
    static void sort_eigenvalues(DVector& re, DVector& im);
};
