// Vector of 64-bit integers.
#pragma once

#include "containers/VectorCore.h"

// Declares a labelled 64-bit integer vector that takes its storage and operations from VectorOf.
MORVANE_VECTOR_LABELS(L64Vector);

class L64Vector : public VectorOf<int64_t, L64VectorLabels> {
public:
    using VectorOf::VectorOf;
    L64Vector() = default;
    L64Vector(L64Vector&&) = default;
};
