// The refinement driver and the one-dimensional merge test.
#include "refine/CompRefine.h"

#include <cstdio>

#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"

// ---------------------------------------------------------------------------
// One dimension

namespace {

// The 1-D merge test of cell c: the node of its newest split must hold two
// live cells, both at most the limit, both split there last.
int merge_cell1(CompMesh& m, int c, double limit) {
    if (!m.is_live_cell(c) || (m.cellflags.elem[c] & mesh_flag::split)) return 0;
    const NVector& h = m.splitnode[c];
    if (h.length() == 0) return 0;
    // The last entry is the newest split, and its low four bits give the slot of the split node in
    // the cell: 18 & 15 is slot 2. Only slots 1 and 2 exist on a line cell.
    const int slot = h.elem[h.length()] & 15;
    if (slot < 1 || slot > 2) return 0;
    const int p = m.nodix(c, slot);
    const LVector& cells = m.nodecells[p];
    // A node at the end of the line has a single cell and nothing to merge with.
    if (cells.length() != 2) return 0;
    // The pair includes c itself. Each cell must name p as its own newest split, so splits are
    // undone in reverse order and a neighbour divided further since then blocks the merge.
    for (int i = 1; i <= 2; i++) {
        const int e = cells.elem[i];
        if (!m.is_live_cell(e) || m.measure.elem[e] > limit) return 0;
        const NVector& he = m.splitnode[e];
        if (he.length() == 0) return 0;
        const int k = he.elem[he.length()] & 15;
        if (k < 1 || k > 2 || m.nodix(e, k) != p) return 0;
    }
    return CoreRefine::merge_cells1(m, p);
}

int merge_test(CompMesh& m, int c, double limit) {
    switch (m.dim) {
    case 1:
        return merge_cell1(m, c, limit);
    case 2:
        return CompRefine_2d::merge_cell2(m, c, limit);
    case 3:
        return CompRefine_3d::merge_cell3(m, c, limit);
    default:
        return 0;
    }
}

// Room for the cells, nodes, sides and legs that splitting about count cells
// makes, so that the tables grow once per pass rather than step by step.
void reserve_for_splits(CompMesh& m, int count) {
    if (count <= 0) return;
    // An estimate per split cell. For 600 splits in space it makes room for 2400 cells, 400 nodes,
    // 4800 sides and 2880 legs; in the plane for 750, 375, 1125 and 900.
    const double grow = m.dim == 3 ? 4 : 1.25;
    const int cells = m.ncells + int(grow * count);
    if (cells > m.cellcap) m.more_cells(m.ncells, cells);
    const int nodes = m.nnodes + int(grow * count / (m.dim == 3 ? 6 : 2));
    if (nodes > m.nodecap) m.more_nodes(m.nnodes, nodes);
    if (m.validsides) {
        const int sides = m.nsides + int(grow * count * (m.dim == 3 ? 2 : 1.5));
        if (sides > m.sidecap) m.more_sides(m.nsides, sides);
    }
    if (m.validlegs) {
        const int legs = m.nlegs + int(grow * count * 1.2);
        if (legs > m.legcap) m.more_legs(m.nlegs, legs);
    }
}

int split(CompMesh& m, int c) {
    switch (m.dim) {
    case 1:
        return CoreRefine::subdivide1(m, c);
    case 2:
        return CoreRefine::subdivide2(m, c, true);
    case 3:
        return CoreRefine::subdivide3(m, c, true);
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The driver

namespace CompRefine {

// Alternates merging and splitting passes until a pass splits nothing or the rising merge limit
// comes near the cells still being split. The result adds what the merge tests returned to the
// number of cells handed to split.
int refine(CompMesh& m, double split_limit, double merge_limit, int cell_limit, int merge_switch) {
    TRACE_FN_HINT("CompRefine::refine", m.owner_thread);
    const bool timing = timing_switch.load();
    const int start = GlobalData::elapsed_ms(0);
    int mark = start;
    FILE* log = m.log_file();
    auto lap = [&](const char* format) {
        if (!timing) return;
        const int now = GlobalData::elapsed_ms(0);
        fprintf(log, format, now - mark);
        mark = now;
    };
    PDEData* pd = static_cast<PDEData*>(m.problem);
    void* gauge = pd ? pd->gauge : nullptr;
    UIServices& ui = ui_services();
    m.child_factor = 0.25;

    // The cap is 16.16 times the split limit. Two steps by the factor 0.25 bring it to 1.01 times
    // the limit, still just above it, and a third falls well below.
    const double cap = split_limit * 1.01 / (0.25 * 0.25);
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags.elem[c] & 1)) continue;
        m.cellflags.elem[c] &= uint16_t(~(mesh_flag::split | mesh_flag::merged));
        if (m.measure.elem[c] > cap) m.measure.elem[c] = cap;
    }

    DVector own;
    // Work borrowed from the problem's pool has to be given back at the end; without a problem the
    // local vector serves.
    DVector& work = pd ? pd->double_pool.get_work(m.ncells, m.ncells) : own;
    LVector korder;
    korder.name = "korder";
    int merges = 0, splits = 0;
    const bool merging = (merge_switch & 0xFF) != 0;
    for (;;) {
        // Fixed for the pass: the order covers these cells only, and those made by splitting wait
        // for the next pass.
        const int n = m.ncells;
        work.resize(n, n);
        // The sort needs a copy, since merging and splitting may change the measures. The copy
        // decides where a loop stops, the current measure whether a cell is still treated.
        for (int c = 1; c <= n; c++)
            work.elem[c] = m.measure.elem[c];
        work.sort_index(korder);

        if (merging)
            for (int i = 1; i <= n; i++) {
                const int c = korder.elem[i];
                if (!(m.cellflags.elem[c] & 1)) continue;
                const int r = m.cellreg.elem[c];
                if (r >= 1 && r <= m.anyreconnect.length() && m.anyreconnect.elem[r]) continue;
                // The order is ascending, so all later cells are larger still.
                if (work.elem[c] > merge_limit) break;
                if (m.cellflags.elem[c] & (mesh_flag::split | mesh_flag::merged)) continue;
                if (m.measure.elem[c] < merge_limit) merges += merge_test(m, c, merge_limit);
            }
        lap("Timing: Merge ms=%d\n");
        ui.progress_update(gauge, 0);

        int total = 0;
        for (int i = n; i >= 1; i--) {
            const int c = korder.elem[i];
            if (!(m.cellflags.elem[c] & 1)) continue;
            // Counts from the largest cell down, as the split loop does, to size the progress bar
            // and the tables.
            if (work.elem[c] < split_limit) break;
            ++total;
        }
        ui.progress_start(gauge, "Refine Mesh", total, false);
        reserve_for_splits(m, total);

        int live = m.ncells - m.deadcells, visited = 0, pass_splits = 0, last = 0;
        // Gives about twenty progress steps; the added 1 keeps the modulo below from dividing by
        // zero.
        const int step = total / 20 + 1;
        for (int i = n; i >= 1; i--) {
            const int c = korder.elem[i];
            if (!(m.cellflags.elem[c] & 1)) continue;
            last = c;
            // The live count is tested before each split, so the last one may still carry the mesh
            // past the cell limit. The cell that stops the loop is already stored in last.
            if (work.elem[c] < split_limit || live > cell_limit) break;
            if (++visited % step == 0) ui.progress_increment(gauge, step);
            if (!(m.cellflags.elem[c] & mesh_flag::merged) && m.measure.elem[c] > split_limit) {
                split(m, c);
                live = m.ncells - m.deadcells;
                ++splits;
                ++pass_splits;
            }
            if (i % 256 == 0) m.test_interrupt();
        }
        lap("Timing: Split ms=%d\n");
        // Raising the limit by half each pass makes the loop end. From 0.2 it goes to 0.3 and
        // 0.45, and with a last cell of 0.8 the second pass is the final one, as 0.45 exceeds 0.4.
        merge_limit *= 1.5;
        ui.progress_update(gauge, total);
        if (pass_splits == 0 || last == 0 || merge_limit > 0.5 * work.elem[last]) break;
    }
    // Dead entries stay in place through all passes and are squeezed out once, after the last use
    // of the cell order.
    if (m.deadcells + m.deadnodes + m.deadsides + m.deadlegs > 0) m.mesh_compress(319, false);
    if (pd) pd->double_pool.release_work(work);
    if (timing) fprintf(log, "Timing: Refine ms=%d\n", GlobalData::elapsed_ms(0) - start);
    ui.progress_idle(gauge);
    return merges + splits;
}

} // namespace CompRefine
