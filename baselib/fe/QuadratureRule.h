// Quadrature rules on the reference point, line, triangle and tetrahedron.
// Points are barycentric; the weights of every rule sum to 1, so the caller
// multiplies them by the cell's measure factor.
#pragma once

#include <cstdint>

#include "containers/CountedList.h"
#include "containers/DVector.h"
#include "fe/LocalCoords.h"

class QuadratureRule {
public:
    enum Shape : int32_t { point = 0, line = 1, triangle = 2, tetrahedron = 3 };

    int32_t shape = 0;
    CountedList<LocalCoords> points; // 1..count
    DVector weights;                 // 1..count

    QuadratureRule() = default;
    QuadratureRule(const QuadratureRule&) = delete;
    QuadratureRule& operator=(const QuadratureRule&) = delete;
    ~QuadratureRule() = default;

    int count() const { return weights.length(); }

    // Makes this the n-point rule of the shape; nothing for a negative shape or
    // for the current shape and count.  "Illegal Quadrature selector" for a count
    // the shape does not have.
    void select(int shape, int n);
    // Fill points and weights, already sized to n.
    void set_line(int n);        // n in {2, 3, 4, 5, 7, 9}
    void set_triangle(int n);    // n in {3, 4, 7, 13}
    void set_tetrahedron(int n); // n in {5, 15}
};
