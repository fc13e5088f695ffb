// Multi-level forms of NVector.
#pragma once

#include "containers/MultiVector.h"
#include "containers/NVector.h"

// Nests MultiVector to give two and three levels, so each NVector3 row is an NVector2.
MORVANE_MULTI_LABELS(NVector2);
MORVANE_MULTI_LABELS(NVector3);

class NVector2 : public MultiVector<NVector, NVector2Labels> {};
class NVector3 : public MultiVector<NVector2, NVector3Labels> {};
