/*
 * Finds the items near a rectangle by looking only at the grid cells it covers. Inserting and
 * querying share one clamped mapping from box to cells, so items outside the extent are still
 * found through the border cells. Stale cell entries are tolerated and sorted out at query time by
 * the current box. The grid has to be reset before use.
 */
#include "geometry/BoxGrid.h"

#include <algorithm>
#include <cmath>

DRect2 box_around(double x0, double y0, double x1, double y1, double r) {
    return {std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r};
}

void BoxGrid::reset(const DRect2& e, int n) {
    double w = e.xmax - e.xmin, h = e.ymax - e.ymin;
    // A side that is zero, negative or NaN becomes 1, which keeps the divisions below valid.
    if (!(w > 0)) w = 1;
    if (!(h > 0)) h = 1;
    // About one item per cell, at most 2^20 cells, cells near square.
    double cells_wanted = std::clamp((double)n, 1.0, 1048576.0);
    // A 4 by 1 extent for 64 items gives a side of 0.25, hence 16 by 4 cells.
    double side = std::sqrt(w * h / cells_wanted);
    nx = std::clamp((int)std::ceil(w / side), 1, 1024);
    ny = std::clamp((int)std::ceil(h / side), 1, 1024);
    x0 = e.xmin;
    y0 = e.ymin;
    hx = w / nx;
    hy = h / ny;
    cells.assign((size_t)nx * ny, {});
    boxes.assign(1, DRect2{0, 0, 0, 0});
    live.assign(1, 0);
    stamp.assign(1, 0);
    generation = 0;
    sized = std::max(n, 1);
    held = 0;
}

void BoxGrid::cell_range(const DRect2& b, int& i0, int& i1, int& j0, int& j1) const {
    auto clamp_index = [](double v, int n) {
        if (!(v > 0)) return 0; // also NaN
        // Compared as a double before the cast, since converting a value too large for int is
        // undefined.
        if (v >= n) return n - 1;
        return (int)v;
    };
    i0 = clamp_index((b.xmin - x0) / hx, nx);
    i1 = clamp_index((b.xmax - x0) / hx, nx);
    j0 = clamp_index((b.ymin - y0) / hy, ny);
    j1 = clamp_index((b.ymax - y0) / hy, ny);
}

void BoxGrid::insert(int id, const DRect2& b) {
    if (id >= (int)boxes.size()) {
        boxes.resize((size_t)id + 1, DRect2{0, 0, 0, 0});
        live.resize((size_t)id + 1, 0);
        stamp.resize((size_t)id + 1, 0);
    }
    if (!live[id]) ++held;
    live[id] = 1;
    boxes[id] = b;
    int i0, i1, j0, j1;
    cell_range(b, i0, i1, j0, j1);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            std::vector<int>& c = cells[(size_t)j * nx + i];
            if (c.empty() || c.back() != id) c.push_back(id);
        }
}

void BoxGrid::query(const DRect2& b, std::vector<int>& out) const {
    out.clear();
    // When the counter wraps to 0, old stamps could pass for current ones, so all are cleared and
    // counting restarts at 1.
    if (++generation == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        generation = 1;
    }
    int i0, i1, j0, j1;
    cell_range(b, i0, i1, j0, j1);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            for (int id : cells[(size_t)j * nx + i]) {
                if (stamp[id] == generation) continue;
                stamp[id] = generation;
                if (live[id] && boxes_meet(boxes[id], b)) out.push_back(id);
            }
    std::sort(out.begin(), out.end());
}
