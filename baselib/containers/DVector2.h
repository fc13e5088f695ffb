// Multi-level forms of DVector: rows (DVector2), planes (DVector3) and DVector4.
#pragma once

#include "containers/DVector.h"
#include "containers/MultiVector.h"

#include <cstdio>

class ServiceThreadVector;

MORVANE_MULTI_LABELS(DVector2);
MORVANE_MULTI_LABELS(DVector3);
MORVANE_MULTI_LABELS(DVector4);

class DVector2 : public MultiVector<DVector, DVector2Labels> {
public:
    using MultiVector::copy;
    // As copy, each row copied with DVector::copy on the worker pool (may be null).
    DVector2& copy(const DVector2& o, ServiceThreadVector* pool);
    // "%s(%d)" with the title and row count, then each row under the title "%s[%d]".
    void print(FILE* f, const char* title, int digits, int per_line) const;
};
class DVector3 : public MultiVector<DVector2, DVector3Labels> {};
class DVector4 : public MultiVector<DVector3, DVector4Labels> {};

static_assert(sizeof(DVector) == 32 && sizeof(DVector2) == 32);
