// Shape record of one triangle (quality measures for mesh refinement), and a
// counted array of such records.
#pragma once

#include <cstdint>

#include "containers/DPoint.h"

struct TriShape {
    int32_t longest;  // side number 1..3
    int32_t shortest; // side number 1..3
    double side[3];   // side k is opposite corner k
    double inradius;
    double circumradius;
    double ratio; // circumradius / inradius
    double area;  // signed, positive for counter-clockwise corners
    double area2;
    DPoint3 incentre;
    DPoint3 circumcentre;

    // Fills the record; coincident or collinear corners raise an exception of
    // category 1 (their circumcentre does not exist).
    void evaluate(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3);
};

class TriShapeArray {
public:
    int32_t count = 0;
    int32_t cap = 0;
    const char* name = nullptr;
    TriShape* shapes = nullptr; // cap + 1 records, record 0 spare

    TriShapeArray() = default;
    TriShapeArray(int n, int cap);
    TriShapeArray(const TriShapeArray&) = delete;
    TriShapeArray& operator=(const TriShapeArray&) = delete;
    ~TriShapeArray() { release(); }

    TriShape& operator[](int i) { return shapes[i]; }
    const TriShape& operator[](int i) const { return shapes[i]; }
    int length() const { return count; }
    int capacity() const { return cap; }

    void resize(int n, int cap);
    void resize_named(int n, int cap, const char* name);
    void release();
};
