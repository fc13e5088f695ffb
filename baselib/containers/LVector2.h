// Multi-level forms of LVector.
#pragma once

#include "containers/LVector.h"
#include "containers/MultiVector.h"

MORVANE_MULTI_LABELS(LVector2);
MORVANE_MULTI_LABELS(LVector3);
MORVANE_MULTI_LABELS(LVector4);

class LVector2 : public MultiVector<LVector, LVector2Labels> {
public:
    // "%s(%d)" with the title and row count, then each row under the title "%s[%d]".
    void print(FILE* f, const char* title, int width, int per_line) const;
    void print_hex(FILE* f, const char* title, int width, int per_line) const;
};
class LVector3 : public MultiVector<LVector2, LVector3Labels> {};
class LVector4 : public MultiVector<LVector3, LVector4Labels> {};
