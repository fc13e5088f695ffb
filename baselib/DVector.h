// Vector of doubles.
#pragma once

#include "VectorCore.h"

MORVANE_VECTOR_LABELS(DVector);

class DVector : public VectorOf<double, DVectorLabels> {
public:
    using VectorOf::VectorOf;
    // Needed because the declared move constructor suppresses the implicit default one.
    DVector() = default;
    DVector(DVector&&) = default;
};
