// Vectors of integer pixel points.
#pragma once

#include "containers/VectorCore.h"

// Defines plain integer points of two and three coordinates, labels for both vector types, and the
// two-coordinate vector.
struct LPoint {
    int32_t x, y;
};
struct LPoint3 {
    int32_t x, y, z;
};

MORVANE_VECTOR_LABELS(LPointVector);
MORVANE_VECTOR_LABELS(LPoint3Vector);

class LPointVector : public VectorOf<LPoint, LPointVectorLabels> {
public:
    using VectorOf::VectorOf;
    LPointVector() = default;
    LPointVector(LPointVector&&) = default;
};
