// Vector of signed 16-bit integers.
#pragma once

#include "containers/IntVector.h"

class IVector : public IntVector<int16_t, IVectorLabels> {
public:
    using IntVector::IntVector;
    IVector() = default;
    IVector(IVector&&) = default;
};
