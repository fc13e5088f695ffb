// Rows of pointer vectors; the rows never own what their pointers point to.
#pragma once

#include "MultiVector.h"
#include "PVector.h"

MORVANE_MULTI_LABELS(PVector2);

class PVector2 : public MultiVector<PVector, PVector2Labels> {};
