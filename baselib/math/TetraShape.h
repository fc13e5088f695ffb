// Shape measures of a tetrahedron P1 P2 P3 P4 and the per-cell array of them.
#pragma once

#include "containers/DPoint.h"

#include <cstdint>

struct TetraShape {
    // Entry numbers of the value array.
    static constexpr int kSqLength = 0; // + edge 1..6
    static constexpr int kLength = 7;   // + edge 1..6
    static constexpr int kInradius = 14;
    static constexpr int kCircumradius = 15;
    static constexpr int kRatio = 16;
    static constexpr int kVolume = 17;
    static constexpr int kIncentre = 18;     // x, y, z relative to P1
    static constexpr int kCircumcentre = 21; // x, y, z relative to P1

    // Ratio given to a flat tetrahedron, whose inradius is 0.
    static constexpr double kFlatRatio = 1e300;

    uint8_t longest = 0;  // edge number 1..6
    uint8_t shortest = 0; // edge number 1..6
    // Entries 1 to 23; entries 0 and 7 are not used.  Edges: 1 = P2P3, 2 = P1P3,
    // 3 = P1P2, 4 = P1P4, 5 = P2P4, 6 = P3P4.
    double value[24] = {};

    double sq_length(int edge) const { return value[kSqLength + edge]; }
    double length(int edge) const { return value[kLength + edge]; }
    double inradius() const { return value[kInradius]; }
    double circumradius() const { return value[kCircumradius]; }
    double ratio() const { return value[kRatio]; }
    double volume() const { return value[kVolume]; }
    DPoint3 incentre() const {
        return {value[kIncentre], value[kIncentre + 1], value[kIncentre + 2]};
    }
    DPoint3 circumcentre() const {
        return {value[kCircumcentre], value[kCircumcentre + 1], value[kCircumcentre + 2]};
    }

    // Fills the record; returns the shape ratio circumradius / inradius (3 for
    // a regular tetrahedron).  Radii carry the orientation sign of P1..P4.
    double evaluate(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3, const DPoint3& p4);
};

// Counted array of shape records, element 0 spare.
struct CellArray {
    int32_t count = 0;
    int32_t capacity = 0;
    const char* name = nullptr; // debug name, not owned
    TetraShape* elements = nullptr;

    CellArray() = default;
    CellArray(int32_t n, int32_t cap);
    CellArray(const CellArray&) = delete;
    CellArray& operator=(const CellArray&) = delete;
    ~CellArray() { release(); }

    TetraShape& operator[](int32_t i) { return elements[i]; }
    const TetraShape& operator[](int32_t i) const { return elements[i]; }

    void resize(int32_t n, int32_t cap);
    void resize_named(int32_t n, int32_t cap, const char* debug_name) {
        name = debug_name;
        resize(n, cap);
    }
    void release() noexcept;
};
