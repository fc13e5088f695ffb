// Byte vectors (flags and small codes) and their two-level form.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/MultiVector.h"
#include "containers/VectorCore.h"

MORVANE_VECTOR_LABELS(BVector);
MORVANE_VECTOR_LABELS(BoolVector);

class BVector : public VectorOf<uint8_t, BVectorLabels> {
public:
    using VectorOf::VectorOf;
    // Last byte, shortening the vector by one; 0 when empty.
    int pop() { return len > 0 ? elem[len--] : 0; }
    void fill(int v) {
        for (int i = 1; i <= len; ++i)
            elem[i] = uint8_t(v);
    }
    // First index holding v, 0 when none.
    int find(int v) const;
    BVector& copy(const BVector& o) {
        VectorOf::copy(o);
        return *this;
    }
    int describe(FILE* f, const char* prefix, const char* suffix) const;
};

class BoolVector : public VectorOf<uint8_t, BoolVectorLabels> {
public:
    using VectorOf::VectorOf;
};

MORVANE_MULTI_LABELS(BVector2);

class BVector2 : public MultiVector<BVector, BVector2Labels> {};
