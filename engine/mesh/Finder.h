// Point location of a mesh: a tree of boxes over the centroids of the live
// cells, one cell per leaf, that gives the starting cell of a walk through
// the cell neighbours.  Every mesh owns one.  The tree is built once, on first
// use or when asked, under the finder's own lock with an atomic built flag;
// after the build it is only read, so lookups run on several threads at once,
// each with its own CellPoint and context.  The record lives with the mesh;
// its build and lookups are the room meshtools' (meshtools/Finder.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/BString.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/LMatrix.h"
#include "containers/LVector.h"
#include "runtime/NamedMutex.h"

class CoreMesh;
class CellPoint;

class Finder {
public:
    explicit Finder(CoreMesh* owner) : mesh(owner) {
        name.set("Nameless");
        boxctr.name = "boxctr";
        boxdelta.name = "boxdelta";
        kbox.name = "kbox";
        subbox.name = "subbox";
        ctroid.name = "ctroid";
    }
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    // Builds the tree once (nothing when built); a name replaces the stored one.
    void build_finder(CoreMesh& m, const char* label);
    // The cell holding p within tolerance x (positive), else the nearest cell
    // found negated: with the fallback the cell of best local coordinates over
    // a scan of all cells, without it where the walk stopped.  Region r > 0
    // prefers a cell of r for a point on a side.  out is left at p in cell
    // |result|.  0 for a dimension other than 1 to 3 and for a mesh without a
    // live cell.
    int find_cell(CellPoint& out, const DPoint3& p, double x, bool fallback, int region);
    // Frees the tables and clears the built flag.
    void clear();
    // The tree no longer matches the cells (compression): rebuilt, reusing its
    // storage, at the next lookup.
    void invalidate() { built.store(0, std::memory_order_release); }
    bool is_built() const { return built.load(std::memory_order_acquire) != 0; }

    int64_t lookup_count() const { return counters.lookups.load(std::memory_order_relaxed); }
    int64_t full_scan_count() const { return counters.full_scans.load(std::memory_order_relaxed); }

    int32_t dimension = 0;
    int32_t children = 0; // 2^dimension
    CoreMesh* mesh;
    NamedMutex lock;
    BString name;
    int32_t boxes = 0;      // boxes in use
    DPoint3Vector boxctr;   // per box its centre; box 1 is the root
    DPoint3Vector boxdelta; // per box its size along x, y and z
    LVector kbox;           // a cell (a leaf holding it), 0 (an empty leaf) or -1 (inner)
    LMatrix subbox;         // per box its children 1..2^dimension
    DPoint3Vector ctroid;   // per cell its centroid, while building

    // The leaf holding p, from box 1.
    int leaf_of(const DPoint3& p) const;

private:
    std::atomic<uint8_t> built{0};
    // Written by every lookup: kept off the cache line of the tree's fields.
    struct alignas(64) Counters {
        std::atomic<int64_t> lookups{0};
        std::atomic<int64_t> full_scans{0};
    } counters;

    void build_tree(CoreMesh& m);
    int new_child_boxes(int b);
    void insert_cell(int c, int b);
    void fill_empty(int b, LVector& collected);
    // The full scan of the fallback: a cell holding out's position, else the
    // best cell beating the best coordinate so far (negated), else 0.
    int scan_cells(CellPoint& out, double x, double best);
};
