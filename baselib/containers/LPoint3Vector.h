// Vector of integer points of three coordinates.
#pragma once

#include "containers/LPointVector.h"

class LPoint3Vector : public VectorOf<LPoint3, LPoint3VectorLabels> {
public:
    using VectorOf::VectorOf;
    LPoint3Vector() = default;
    LPoint3Vector(LPoint3Vector&&) = default;
};
