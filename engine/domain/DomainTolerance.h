// The domain's bounds and the geometric tolerances derived from them.
#pragma once

#include "containers/Bounds.h"
#include "containers/DPoint.h"

struct DomainTolerance {
    Bounds bounds;
    DPoint3 axis = {0, 0, 0};      // per-axis tolerances for joint matching
    DPoint3 user_axis = {0, 0, 0}; // user per-axis tolerances, 0 = not given
    double smallest_edge = 1e300;
    double geometric = 0;
    double user_minimum = 0;
    double relative = 0.001;
    double effective = 0;
    double user_override = 0;

    DomainTolerance() { clear(); }
    void clear();
    // Recomputes the tolerances from the bounds (after each new joint).
    void update();
    // Lowers the smallest edge length to len when that is smaller.
    void note_edge_length(double len) {
        if (len < smallest_edge) smallest_edge = len;
    }
};
