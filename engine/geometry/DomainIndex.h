// Search structures over a domain for the analysis and the size features:
// the edges and the joints by their boxes, and the region of a point found
// with the same answers as Domain::find_region but testing only the edges a
// horizontal ray through the point can meet.  `full` turns every one into the
// plain scan of all entities (the reference the fast forms are checked
// against).
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DRect.h"
#include "geometry/BoxGrid.h"

class Domain;

class EdgeIndex {
public:
    // margin: how far beyond its box an answer about an edge may lie.
    EdgeIndex(const Domain& d, double margin, bool full);
    // Registers edge e (new or changed) with its current box.
    void update(int e);
    // The edges that may come within the box (every edge whose box is not
    // known), ascending; valid until the next call.
    const std::vector<int>& near(const DRect2& box);

private:
    void rebuild();
    const Domain& domain;
    double margin;
    bool full;
    BoxGrid grid;
    std::vector<int> unboxed; // kinds without a reliable box
    std::vector<int> found, merged;
};

class JointIndex {
public:
    JointIndex(const Domain& d, bool full);
    void update(int j);
    // The joints inside the box, ascending.
    const std::vector<int>& near(const DRect2& box);

private:
    void rebuild();
    const Domain& domain;
    bool full;
    BoxGrid grid;
    std::vector<int> found;
};

class RegionLocator {
public:
    // Built over the regions' loops and boxes as they are now.
    RegionLocator(const Domain& d, bool full);
    // As Domain::find_region and Domain::test_region.
    int find_region(const DPoint3& p);
    int test_region(const DPoint3& p, int r);

private:
    struct Entry {
        int32_t loop; // position of the loop in the region's loop list
        int32_t edge; // edge number
    };
    struct Bands {
        double y0 = 0, h = 1;
        int n = 0;
        std::vector<std::vector<Entry>> band; // entries in loop and path order
    };
    const Domain& domain;
    bool full;
    std::vector<Bands> regions; // by region number
    std::vector<uint8_t> visited;
};
