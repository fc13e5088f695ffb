// The repair scans of a tetrahedral mesh by edge removal, with what a run of
// scans may keep between them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "containers/DPoint.h"

class CompMesh;

// What flat-cell scans learned of their cells: a cell found not flat keeps
// that verdict while its nodes and their positions stay as they were.  For
// one mesh between changes made only by the scans and by node moves.
class FlatCellMemo {
public:
    // Before a scan: marks the nodes that moved since the last one.
    void start(const CompMesh& m);
    // Whether cell c was found not flat with its present nodes, all unmoved.
    bool sound(const CompMesh& m, int c) const;
    void set(const CompMesh& m, int c, bool sound);

private:
    std::vector<DPoint3> at_;                  // per node: its position at the last scan
    std::vector<uint8_t> moved_;               // per node: moved since then
    std::vector<uint8_t> sound_;               // per cell: found not flat
    std::vector<std::array<int32_t, 4>> rows_; // per cell: its nodes then
};

// The flat-cell scan of CompMesh::scan_flat_cells, sparing the cells the memo
// knows (none without one).
int scan_flat_cells(CompMesh& m, int region, FlatCellMemo* memo);
