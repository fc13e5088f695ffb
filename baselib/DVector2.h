// Multi-level forms of DVector: rows (DVector2), planes (DVector3) and DVector4.
#pragma once

#include "DVector.h"
#include "MultiVector.h"

MORVANE_MULTI_LABELS(DVector2);
MORVANE_MULTI_LABELS(DVector3);
MORVANE_MULTI_LABELS(DVector4);

class DVector2 : public MultiVector<DVector, DVector2Labels> {};
class DVector3 : public MultiVector<DVector2, DVector3Labels> {};
class DVector4 : public MultiVector<DVector3, DVector4Labels> {};

static_assert(sizeof(DVector) == 32 && sizeof(DVector2) == 32);
