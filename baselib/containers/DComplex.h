// Complex numbers of two doubles, complex vectors and matrices.
#pragma once

#include "containers/MatrixStore.h"
#include "containers/MultiVector.h"
#include "containers/VectorCore.h"

struct DComplex {
    double re, im;

    // Each kernel writes its result into this number and returns it.
    DComplex exp(const DComplex& z);
    // Raises an exception of category 1 for z = 0.
    DComplex log(const DComplex& z);
    DComplex sqrt(const DComplex& z);
    DComplex multiply(const DComplex& z);
    // Raises an exception of category 1 when |z|^2 is 0.
    DComplex divide(const DComplex& z);
};

static_assert(sizeof(DComplex) == 16);

MORVANE_VECTOR_LABELS(DComplexVector);

class DComplexVector : public VectorOf<DComplex, DComplexVectorLabels> {
public:
    using VectorOf::VectorOf;
    DComplexVector() = default;
    DComplexVector(DComplexVector&&) = default;

    void fill(const DComplex& v) {
        for (int i = 1; i <= len; ++i)
            elem[i] = v;
    }
    // Sum of this(i) other(i) over i = 1..n without conjugation; n = 0 means
    // this vector's length.
    DComplex dot(const DComplexVector& other, int n = 0) const;
};

MORVANE_MULTI_LABELS(DComplexVector2);

class DComplexVector2 : public MultiVector<DComplexVector, DComplexVector2Labels> {};

MORVANE_MATRIX_LABELS(DComplexMatrix);

// Row-major complex matrix, created once at its final size; its storage is
// handed to LAPACK as the address of element (1, 1) with leading dimension cols.
class DComplexMatrix : public MatrixStore<DComplex, DComplexMatrixLabels> {
public:
    using MatrixStore::MatrixStore;

private:
    using MatrixStore::Reshape;
    using MatrixStore::Resize;
};
