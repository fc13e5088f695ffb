// Plain 2-D and 3-D points of doubles.
#pragma once

struct DPoint2 {
    double x, y;
};

struct DPoint3 {
    double x, y, z;
};

static_assert(sizeof(DPoint2) == 16 && sizeof(DPoint3) == 24);
