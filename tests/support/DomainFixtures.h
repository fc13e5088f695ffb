// Test helpers for domains built through the list operations.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"

// The joint at p (found or added).
inline int joint_at(Domain& d, double x, double y) {
    return d.joints.find_or_add({x, y, 0}, d.tol, 0);
}

// A closed loop of line edges through the given corners; returns its number.
inline int line_loop(Domain& d, std::initializer_list<DPoint2> corners) {
    int loop = d.loops.new_loop();
    int first = 0, prev = 0;
    for (const DPoint2& c : corners) {
        int j = joint_at(d, c.x, c.y);
        if (!first) first = j;
        if (prev) d.loops.add_edge(loop, d.edges.make_line_edge(prev, j, d.tol, ""));
        prev = j;
    }
    d.loops.add_edge(loop, d.edges.make_line_edge(prev, first, d.tol, ""));
    return loop;
}

// A region of the kind bounded by the loop.
inline int loop_region(Domain& d, int loop, int kind = includereg) {
    int r = d.regions.add(kind, 0, 0);
    d.regions[r]->loops.push(loop);
    if (kind == excludereg) d.exclusions.push(r);
    return r;
}
