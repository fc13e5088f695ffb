// Linear interpolation on a rectilinear grid of one to three dimensions.
//
// The owner fills the axes and the value arrays (x index fastest) and sets the
// dimensionality and the mode.  Evaluations clamp points outside the grid to
// its edge and record them in the range flags, which are never cleared.
//
// Tables carry no lock and are evaluated by several workers at once: the
// search state (brackets, hints, last coordinates) and the range fields are
// relaxed atomics.  A hint only starts the next search, so every value depends
// on the point alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DVector.h"
#include "containers/DVector2.h"

class DLinearTable {
public:
    // Range flag bits.
    static constexpr int range_x = 1, range_y = 2, range_z = 4;

    std::atomic<int32_t> bracket[3]; // last bracket found on x, y, z
    int32_t dimensionality = 0;      // 0 (empty), 1, 2 or 3
    std::atomic<int32_t> hint[3];    // start of the next search on x, y, z
    uint8_t four_triangle = 0;       // two dimensions: four-triangle scheme instead of bilinear
    std::atomic<double> last[3];     // coordinates of the last value evaluation
    std::atomic<int32_t> range_flags{0};
    std::atomic<double> outside[3]; // last coordinate on each axis that set its flag
    DVector x_axis, y_axis, z_axis;
    DVector values1;  // one dimension: value i at x point i
    DVector2 values2; // row j: values at x points 1..nx for y point j
    DVector3 values3; // plane k of rows j

    DLinearTable();
    DLinearTable(const DLinearTable&) = delete;
    DLinearTable& operator=(const DLinearTable&) = delete;

    double evaluate(double x, double y, double z);
    // First derivative along axis 1..3.
    double derivative(double x, double y, double z, int axis);
    // Second derivative along axis 1..3 (twice).
    double curvature(double x, double y, double z, int axis);
    // Local grid spacing at the last evaluated point.
    double spacing() const;

    // Bracket 0..n of c on axis q, starting at hint; out is set when c lies
    // beyond an end by more than half the end gap (logged).
    static int locate(double c, const DVector& q, int hint, bool& out);

    int range() const { return range_flags.load(std::memory_order_relaxed); }
    double outside_coordinate(int axis) const {
        return outside[axis - 1].load(std::memory_order_relaxed);
    }

private:
    struct Search;
    int search(int axis, double c);
    void check_rows(int dims) const;
    int checked(int order, int axis) const;
    void keep_inner(const Search& s, int d);
};
