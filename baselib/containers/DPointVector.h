// Vectors of 2-D points, 3-D points and rectangles, and the two-level form of
// 3-D point vectors.
#pragma once

#include <cstdio>

#include "containers/DPoint.h"
#include "containers/DRect.h"
#include "containers/DVector.h"
#include "containers/MultiVector.h"
#include "containers/VectorCore.h"

MORVANE_VECTOR_LABELS(DPoint2Vector);
MORVANE_VECTOR_LABELS(DPoint3Vector);
MORVANE_VECTOR_LABELS(DRect2Vector);

class DPoint2Vector : public VectorOf<DPoint2, DPoint2VectorLabels> {
public:
    using VectorOf::VectorOf;
    DPoint2Vector& copy(const DPoint2Vector& o) {
        VectorOf::copy(o);
        return *this;
    }
};

class DPoint3Vector : public VectorOf<DPoint3, DPoint3VectorLabels> {
public:
    using VectorOf::VectorOf;
    DPoint3Vector& copy(const DPoint3Vector& o) {
        VectorOf::copy(o);
        return *this;
    }
    void fill(const DPoint3& p) {
        for (int i = 1; i <= len; ++i)
            elem[i] = p;
    }
    // The point at parameter x on the polyline through the points, whose
    // ascending parameter values are params; hint as in DVector::locate.
    DPoint3& interpolate(DPoint3& out, double x, const DVector& params, int* hint = nullptr) const;
    // Prints "%s DPoint3Vector(%d,%d,%p)%s"; returns the printed count.
    int describe(FILE* f, const char* prefix, const char* suffix) const;
};

class DRect2Vector : public VectorOf<DRect2, DRect2VectorLabels> {
public:
    using VectorOf::VectorOf;
};

MORVANE_MULTI_LABELS(DPoint3Vector2);

class DPoint3Vector2 : public MultiVector<DPoint3Vector, DPoint3Vector2Labels> {};
