// Axis-aligned rectangles and boxes.
#pragma once

#include "containers/DPoint.h"

struct DRect2 {
    double xmin, ymin, xmax, ymax;

    void include(const DPoint2& p);
    bool contains(const DPoint2& p) const;
    // Clips p1p2 into out1, out2. Result: 0 inside, 4 nothing inside, else bit 1
    // when the first end moved and bit 2 when the second end moved.
    int clip_segment(DPoint2& out1, DPoint2& out2, const DPoint2& p1, const DPoint2& p2) const;
};

struct DRect3 {
    double xmin, ymin, zmin, xmax, ymax, zmax;

    void clear();
    void include(const DPoint3& p);
    void include_box(const DRect3& b);
    void include_xy(double x, double y);
    void from_rect2(const DRect2& r);
    bool contains(const DPoint3& p) const;
};

static_assert(sizeof(DRect2) == 32);
