// Vector of unsigned 32-bit integers.
#pragma once

#include "containers/VectorCore.h"

// Adds a whole-vector fill to the shared one-level vector.
MORVANE_VECTOR_LABELS(UVector);

class UVector : public VectorOf<uint32_t, UVectorLabels> {
public:
    using VectorOf::VectorOf;
    UVector() = default;
    UVector(UVector&&) = default;

    // Writes 1..length only; element 0 and unused capacity keep their values.
    UVector& fill(uint32_t v) {
        for (int i = 1; i <= len; i++)
            elem[i] = v;
        return *this;
    }
};
