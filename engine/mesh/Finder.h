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
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/NamedMutex.h"

class CoreMesh;
class CellPoint;

// The tree's boxes are one flat table of 32-bit values: a leaf holds its cell
// (0 when empty), an inner box minus the index of its first child.  The
// 2^dimension children of an inner box are consecutive: child j (1-based) =
// 1 + [x > centre x] + 2 [y > centre y] + 4 [z > centre z] is box first + j - 1.
// A box at depth k has the root's size over 2^k on every axis, and a child's
// centre lies a quarter of its parent's size off the parent's on each axis
// (the offsets by depth), so centres are not stored.
//
// The descent's first levels are skipped through a grid of the boxes at one
// depth: along each axis the descent's choices depend only on that
// coordinate, so the centres it compares with form a sorted list and the box
// at that depth is found by one index per axis (or the leaf above it).
class Finder {
public:
    explicit Finder(CoreMesh* owner) : mesh(owner) {
        name.set("Nameless");
        box.name = "boxes";
        offsets.name = "boxoffsets";
        grid.name = "boxgrid";
        grid_bounds.name = "boxgridbounds";
        grid_centres.name = "boxgridcentres";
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
    // |result| (out must be bound to a cell context of the caller's own).  0
    // for a dimension other than 1 to 3 and for a mesh without a live cell.
    int find_cell(CellPoint& out, const DPoint3& p, double x, bool fallback, int region);
    // The cell of p for a point evaluation in an expression (tolerance 0.001,
    // the nearest cell negated by the fallback, 0 for none), with a point of
    // the calling thread's own; the evaluator's point-location slot.  start
    // is not needed: the tree gives the walk its start.
    static int locate(const CoreMesh& mesh, const DPoint3& p, int start);
    // Frees the tables and clears the built flag.
    void clear();
    // The tree no longer matches the cells (compression): rebuilt, reusing its
    // storage, at the next lookup.
    void invalidate() { built.store(0, std::memory_order_release); }
    bool is_built() const { return built.load(std::memory_order_acquire) != 0; }

    int64_t lookup_count() const;
    int64_t full_scan_count() const;

    int32_t dimension = 0;
    int32_t children = 0; // 2^dimension
    CoreMesh* mesh;
    NamedMutex lock;
    BString name;
    int32_t boxes = 0; // boxes in use
    LVector box;       // box 1 is the root
    DPoint3 root_centre = {0, 0, 0};
    DPoint3 root_size = {0, 0, 0};
    DPoint3Vector offsets; // by depth + 1: a child's centre off its parent's
    DPoint3Vector ctroid;  // per cell its centroid, while building

    // The grid of the boxes at depth grid_depth (0: no grid), grid_side per
    // axis: entry 1 + i + side (j + side k) holds the value of the box with
    // axis indices i, j, k, or of the leaf above it.  Per axis a (0-based),
    // grid_bounds holds side + 1 bounds from element a (side + 1) + 1 (-inf,
    // the sorted centres of the levels above, +inf: index i holds bounds i <
    // x <= bounds i + 1) and grid_centres the side centres of the boxes from
    // element a side + 1.
    int32_t grid_depth = 0, grid_side = 0;
    LVector grid;
    DVector grid_bounds, grid_centres;
    DPoint3 grid_low = {0, 0, 0}; // the root's low corner
    double grid_scale = 0;        // boxes at grid depth per unit length

    // The cell of the leaf holding p: its start of the walk (0 when empty).
    int leaf_cell(const DPoint3& p) const;

private:
    std::atomic<uint8_t> built{0};
    // Statistics, written by every lookup: relaxed atomics in one cache line
    // per group of threads, apart from the tree's fields, so that lookups on
    // several threads do not contend for one line.
    static constexpr int counter_lines = 16;
    struct alignas(64) Counters {
        std::atomic<int64_t> lookups{0};
        std::atomic<int64_t> full_scans{0};
    } counters[counter_lines];
    Counters& own_counters();

    void build_tree(CoreMesh& m);
    void new_child_boxes(int b, int depth);
    // Inserts cell c below box b (centre at, depth k).
    void insert_cell(int c, int b, DPoint3 at, int k);
    void fill_empty(int b, const DPoint3& at, int depth, LVector& collected);
    void build_grid();
    // p's box index along axis a at grid depth.
    int grid_index(int a, double p) const;
    // The full scan of the fallback: a cell holding out's position, else the
    // best cell beating the best coordinate so far (negated), else 0.
    int scan_cells(CellPoint& out, double x, double best);
};
