// Vector of 32-bit signed integers.
#pragma once

#include "containers/IntVector.h"

class LVector : public IntVector<int32_t, LVectorLabels> {
public:
    using IntVector::IntVector;
    LVector() = default;
    LVector(LVector&&) = default;
};
