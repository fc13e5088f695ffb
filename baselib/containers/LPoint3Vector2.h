// Rows of integer 3-D point vectors.
#pragma once

#include "containers/LPoint3Vector.h"
#include "containers/MultiVector.h"

MORVANE_MULTI_LABELS(LPoint3Vector2);

class LPoint3Vector2 : public MultiVector<LPoint3Vector, LPoint3Vector2Labels> {};
