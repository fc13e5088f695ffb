// Rows of integer 3-D point vectors.
#pragma once

#include "LPoint3Vector.h"
#include "MultiVector.h"

MORVANE_MULTI_LABELS(LPoint3Vector2);

class LPoint3Vector2 : public MultiVector<LPoint3Vector, LPoint3Vector2Labels> {};
