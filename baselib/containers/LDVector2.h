// Rows of sparse rows (LDVector, 40-byte records).
#pragma once

#include "containers/LDVector.h"
#include "containers/MultiVector.h"

MORVANE_MULTI_LABELS(LDVector2);

class LDVector2 : public MultiVector<LDVector, LDVector2Labels> {};

static_assert(sizeof(LDVector) == 40);
