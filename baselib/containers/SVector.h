// Vector of floats.
#pragma once

#include "containers/DVector.h"
#include "containers/VectorCore.h"

MORVANE_VECTOR_LABELS(SVector);

class SVector : public VectorOf<float, SVectorLabels> {
public:
    using VectorOf::VectorOf;
    SVector() = default;
    SVector(SVector&&) = default;

    // Length = v's length, storage sized as DVector::assign would; each double rounded to float.
    SVector& copy_dvector(const DVector& v) {
        if (capacity() < v.len && (v.len != len || capacity() < v.capacity()))
            resize(v.len, v.capacity());
        for (int i = 1; i <= v.len; i++)
            elem[i] = (float)v.elem[i];
        len = v.len;
        return *this;
    }
    // Lowers lo and raises hi over the elements (the pair is not reset first).
    void extend_range(float& lo, float& hi) const {
        for (int i = 1; i <= len; i++) {
            if (elem[i] < lo) lo = elem[i];
            if (elem[i] > hi) hi = elem[i];
        }
    }
};
