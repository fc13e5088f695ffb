// Vectors of float points of two, three and four coordinates, and the float
// segment clip.
#pragma once

#include "containers/VectorCore.h"

struct SPoint {
    float x, y;
};
struct SPoint3 {
    float x, y, z;
};
struct SPoint4 {
    float x, y, z, w;
};
struct SRect {
    float xmin, ymin, xmax, ymax;
};

MORVANE_VECTOR_LABELS(SPointVector);
MORVANE_VECTOR_LABELS(SPoint3Vector);
MORVANE_VECTOR_LABELS(SPoint4Vector);

class SPointVector : public VectorOf<SPoint, SPointVectorLabels> {
public:
    using VectorOf::VectorOf;
    SPointVector() = default;
    SPointVector(SPointVector&&) = default;
    int append(const SPoint& p) { return push(p); }
};

class SPoint3Vector : public VectorOf<SPoint3, SPoint3VectorLabels> {
public:
    using VectorOf::VectorOf;
    SPoint3Vector() = default;
    SPoint3Vector(SPoint3Vector&&) = default;
    int append(const SPoint3& p) { return push(p); }
};

class SPoint4Vector : public VectorOf<SPoint4, SPoint4VectorLabels> {
public:
    using VectorOf::VectorOf;
    SPoint4Vector() = default;
    SPoint4Vector(SPoint4Vector&&) = default;
    int append(const SPoint4& p) { return push(p); }
};

// Copies q1, q2 into p1, p2 and clips p1-p2 to rect.  Returns 4 when the
// segment is rejected, else bit 1 when p1 moved and bit 2 when p2 moved.
int clip_segment2(const SRect& rect, SPoint& p1, SPoint& p2, const SPoint& q1, const SPoint& q2);
