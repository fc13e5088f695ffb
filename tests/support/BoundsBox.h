// Test helper: the bounds of the box from (x0, y0, z0) to (x1, y1, z1).
#pragma once

#include "containers/Bounds.h"

inline Bounds bounds_box(double x0, double y0, double z0, double x1, double y1, double z1) {
    Bounds b;
    b.clear();
    b.include3(x0, y0, z0);
    b.include3(x1, y1, z1);
    return b;
}
