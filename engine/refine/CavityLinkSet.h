// The choice of a triangulation for a cavity polygon: a fixed table of every
// triangulation of a convex polygon of 3 to 10 nodes, and the pick of the
// table's best pattern for a ring of at most nine mesh nodes around an apex.
// A ring diagonal or edge is coded (k << 8) | j from its ring positions.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DVector.h"
#include "containers/LMatrix.h"
#include "containers/LVector.h"

class CoreMesh;

class CavityLinkSet {
public:
    // After a choice: the root-mean-square length of the new links (1e300 when
    // no pattern was acceptable) and the longest first-to-last distance.
    double measure = 1e300, longest = 0;
    // The chosen triangles as mesh nodes (first, middle, last), one row each;
    // the row count is the number chosen.
    LMatrix cutnodes;
    DVector cutvol, cutdist;
    // Codes of the diagonals whose nodes share a cell outside the cavity, and
    // the marks of those the pattern under test uses.
    LVector linked, gotlink;
    // After a choice: the node pairs of the linked diagonals.
    LVector nlink1, nlink2, klink1, klink2;

    CavityLinkSet();

    // The best pattern of the ring's row with the given apex (dimension 0: the
    // mesh's; 2 the plane, 3 space).  The number of triangles chosen (ring size
    // minus 2), 0 when none is acceptable or the ring holds more than nine
    // nodes.  Linked diagonals leave the forbidden list.
    int pick_pattern(const CoreMesh& m, int apex, const LVector& ring, int dimension,
                     LVector& forbidden, bool quality_off);

    // The table's row of n-gons (3..10): each pattern n - 2 triangles, each a
    // code (first << 8) | (middle << 4) | last; the first n - 3 cut off their
    // middle node as an ear.
    static const std::vector<std::vector<uint16_t>>& patterns(int n);
};
