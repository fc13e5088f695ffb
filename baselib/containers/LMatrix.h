// Dense 1-based matrices of 32-bit and 16-bit integers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/MatrixStore.h"

MORVANE_MATRIX_LABELS(LMatrix);
MORVANE_MATRIX_LABELS(NMatrix);

class LMatrix : public MatrixStore<int32_t, LMatrixLabels> {
public:
    using MatrixStore::MatrixStore;
    LMatrix& copy(const LMatrix& o) {
        MatrixStore::copy(o);
        return *this;
    }
    LMatrix& fill(int32_t v) {
        fill_storage(v);
        return *this;
    }
    LMatrix& fill_row(int i, int32_t v);
    // "%s(I %d,J %d,Ilim %d,Lim %d,%p)%s", with "/Ref/" before the parenthesis
    // for a view; returns the printed count.
    int print(FILE* f, const char* prefix, const char* suffix) const;
};

class NMatrix : public MatrixStore<uint16_t, NMatrixLabels> {
public:
    using MatrixStore::MatrixStore;
};
