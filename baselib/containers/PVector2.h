// Rows of pointer vectors; the rows never own what their pointers point to.
#pragma once

#include "containers/MultiVector.h"
#include "containers/PVector.h"

MORVANE_MULTI_LABELS(PVector2);

class PVector2 : public MultiVector<PVector, PVector2Labels> {};
