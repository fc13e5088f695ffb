// Bounding record: limits, per-axis sizes, centre and largest size.
#pragma once

#include "containers/DPoint.h"
#include "containers/DRect.h"

struct Bounds {
    DPoint3 min;
    DPoint3 max;
    DPoint3 size;   // maximum - minimum, a zero size replaced by 0.001 * largest
    DPoint3 centre; // (minimum + maximum) / 2
    double largest; // largest size before the replacement

    void clear();
    void update();
    void include(const DPoint3& p);
    void include3(double x, double y, double z);
    void include2(double x, double y);
    void include_box(const Bounds& b);
};

static_assert(sizeof(Bounds) == 13 * sizeof(double));
