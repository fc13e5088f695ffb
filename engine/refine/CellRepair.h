// The repair scans of a tetrahedral mesh by edge removal, with what a run of
// scans may keep between them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "containers/DPoint.h"
#include "containers/LVector.h"

class CompMesh;

// What the repair scans of one mesh learned, kept while nothing around it
// changes: a cell found not flat keeps that verdict while its nodes stay
// where they were; a node's neighbours stay while its cells do; a long leg
// refused for good stays refused for a factor no larger while its ends and
// their neighbours keep their positions, scales and cells.  Changes between
// the scans may only move nodes or change their scales; the scans note their
// own removals.
class RepairMemo {
public:
    // Before a scan: notes the nodes whose position or scale changed since the last.
    void start(const CompMesh& m);
    // Whether cell c was found not flat with its present nodes, none changed since.
    bool sound(const CompMesh& m, int c) const;
    void set_sound(const CompMesh& m, int c, bool sound);
    // Cell c is dead or not scanned: no verdict on it stays.
    void forget(int c) {
        if (size_t(c) < sound_.size()) sound_[size_t(c)] = 0;
    }
    // Whether the leg i-other was refused for good at a factor of at least x,
    // i and its neighbours (around) unchanged since.
    bool refused(int i, int other, double x, const int32_t* around, int count) const;
    void set_refused(int i, int other, double x);
    // Node n's neighbours in the order of CoreMesh::node_neighbours: those
    // found before while its cells stayed, else found again.  Valid until the
    // next call.
    const int32_t* neighbours(const CompMesh& m, int n, int& count);
    // After the removal of the leg a-b: its ends and their common neighbours
    // have new cells.
    void removed(const CompMesh& m, int a, int b);

private:
    uint32_t clock_ = 0;            // bumped at each change noted
    std::vector<uint32_t> changed_; // per node: the clock of its last change
    std::vector<DPoint3> at_;       // per node: its position at the last start
    std::vector<double> scale_at_;  // per node: its scale then
    std::vector<uint32_t> sound_;   // per cell: the clock when found not flat, 0 for none
    std::vector<std::array<int32_t, 4>> rows_; // per cell: its nodes then
    struct Refusal {
        uint32_t seen = 0; // the clock when refused, 0 for none
        int32_t other = 0;
        double factor = 0;
    };
    std::vector<Refusal> refusals_;  // per node: its long leg's refusal
    std::vector<uint32_t> relinked_; // per node: the clock of the last change of its cells
    struct Neighbours {
        uint32_t found = 0;                  // the clock when found, 0 for none
        int32_t at = 0, count = 0, room = 0; // their place in pool_
    };
    std::vector<Neighbours> neighbours_; // per node
    std::vector<int32_t> pool_;
    std::vector<uint32_t> mark_; // per node: the walk that met it last
    uint32_t walks_ = 0;

    // Calls f(v) for each neighbour v of n once, in the order of
    // CoreMesh::node_neighbours; mark_ tells the walk's number after.
    template <class F> uint32_t walk(const CompMesh& m, int n, F f);
};

// The scans of CompMesh::scan_flat_cells and scan_legs_3d, sparing what the
// memo knows (nothing without one).
int scan_flat_cells(CompMesh& m, int region, RepairMemo* memo);
int scan_legs_3d(CompMesh& m, double x, int selector, RepairMemo* memo);
