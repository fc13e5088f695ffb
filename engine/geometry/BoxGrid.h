// A uniform grid of cells over a rectangle in which numbered items (edges,
// joints) are registered by their boxes, so that the items whose boxes meet a
// query box are found without a scan of all.  An item registered again (its
// box changed) keeps its old cells; a query filters by the current box.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DRect.h"

class BoxGrid {
public:
    // An empty grid over the extent, sized for about n items.
    void reset(const DRect2& extent, int n);
    // Registers item id (from 1) with its box, replacing the box it had.
    void insert(int id, const DRect2& box);
    // The items whose current boxes meet the query box (closed), ascending.
    void query(const DRect2& box, std::vector<int>& out) const;
    bool contains(int id) const { return id >= 1 && id < (int)boxes.size() && live[id]; }
    // Item count the grid was sized for and the count it holds.
    int sized_for() const { return sized; }
    int items() const { return held; }

private:
    void cell_range(const DRect2& b, int& i0, int& i1, int& j0, int& j1) const;

    double x0 = 0, y0 = 0, hx = 1, hy = 1;
    int nx = 1, ny = 1;
    int sized = 0, held = 0;
    std::vector<std::vector<int>> cells;
    std::vector<DRect2> boxes;
    std::vector<uint8_t> live;
    mutable std::vector<uint32_t> stamp;
    mutable uint32_t generation = 0;
};

// The box of two points widened by r on every side.
DRect2 box_around(double x0, double y0, double x1, double y1, double r);
// Whether two boxes meet (closed).
inline bool boxes_meet(const DRect2& a, const DRect2& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}
