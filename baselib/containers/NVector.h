// Vector of 16-bit integers, ordered and printed as unsigned.
#pragma once

#include "containers/IntVector.h"

class NVector : public IntVector<uint16_t, NVectorLabels> {
public:
    using IntVector::IntVector;
    NVector() = default;
    NVector(NVector&&) = default;
};
