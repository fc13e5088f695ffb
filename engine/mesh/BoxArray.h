// Uniform grids of cubic boxes, each with a list of items (feature numbers of
// the size field, node numbers of the mesh generators), and a gather of the
// lists around a point.  A mesh keeps one grid per region for its border
// features.  The records live with the mesh; their operations are the room
// meshtools' (meshtools/BoxArray.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DVectorV.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"

// Box coordinates, 1-based per axis (at most 50).
struct BoxIndex {
    uint8_t i = 0, j = 0, k = 0;
    bool operator==(const BoxIndex&) const = default;
};

class BoxArray {
public:
    static constexpr int max_per_axis = 50;

    int32_t reach = 0;              // boxes on each side of the point's box a gather visits
    int32_t nx = 0, ny = 0, nz = 0; // 0 while the grid has no boxes
    double size = 0;                // edge of every box
    DPoint3 origin = {0, 0, 0};     // lower corner of box (1, 1, 1)
    LVectorV result;                // the lists of the last gather, each once
    LVector4 boxes;                 // boxes[i][j][k]: the items of box (i, j, k)

    BoxArray();
    BoxArray(const BoxArray&) = delete;
    BoxArray& operator=(const BoxArray&) = delete;

    bool empty() const { return nx == 0; }
    // Lays the grid over [min, max] with boxes of size s (grown until no axis
    // has more than 50 boxes) and the given reach; returns the size used.
    double build(const DPoint3& min, const DPoint3& max, double s, int r);
    // The lists of the point's box and of the boxes within the reach into
    // result (emptied first when clear is set); the point's box, clamped to
    // the grid.
    BoxIndex gather(const DPoint3& p, bool clear);
    // The box of p, clamped to the grid.
    BoxIndex locate(const DPoint3& p) const;
    BoxIndex add_item(int item, const DPoint3& p);
    // Moves the item from box old to the box of p when they differ.
    BoxIndex move_item(int item, BoxIndex old, const DPoint3& p);
    LVector& box(BoxIndex b) { return boxes[b.i][b.j][b.k]; }
    // Releases every box; the grid has none until the next build.
    void clear();
    // Every item k becomes map[k]; items mapped to 0 or less are dropped.
    void renumber(const LVector& map);

private:
    // Per box the gather that took its list last (the result holds each list once).
    std::vector<uint32_t> taken;
    uint32_t gathering = 0;
    // Per box in the order of taken its list, set up by the first gather after a build.
    std::vector<LVector*> flat;
};

// One grid per entry 0..capacity (entry 0 unused by the mesh, which keeps one
// per region).
class BoxArrayList {
public:
    int16_t count = 0;
    int16_t capacity = 0;

    BoxArrayList() = default;
    BoxArrayList(const BoxArrayList&) = delete;
    BoxArrayList& operator=(const BoxArrayList&) = delete;

    // Capacity max(count, capacity), existing grids kept with their contents,
    // new ones empty; the count set.
    void resize(int n, int cap);
    BoxArray& operator[](int i) { return *entries[size_t(i)]; }

private:
    std::vector<std::unique_ptr<BoxArray>> entries;
};
