// Collapsed tetrahedra of a freshly made mesh: a cell whose measure is 0 or
// less loses its shortest leg when that leg is short against the longest.
#include "containers/PointOps.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/TraceStack.h"

void CompMesh::merge_check() {
    TRACE_FN_HINT("CompMesh::merge_check", owner_thread);
    CellContext cx;
    cx.set_mesh(*this);
    LVector cells, common;
    bool collapsed = false;
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c) || dim != 3) continue;
        const double v = (cellflags.elem[c] & mesh_flag::curved)
                             ? cell_measure(c, cx)
                             : tetra_volume(pos.elem[nodix(c, 1)], pos.elem[nodix(c, 2)],
                                            pos.elem[nodix(c, 3)], pos.elem[nodix(c, 4)]);
        if (v > 0) continue;
        int a, b, p, q;
        double shortest, longest;
        CoreRefine::shortest_leg(*this, c, a, b, shortest);
        longest_leg(c, 0, 0, p, q, longest);
        if (!(0.1 * longest > shortest)) continue;
        cells.resize(0, cells.capacity());
        common.resize(0, common.capacity());
        if (!collapse_leg(a, b, cells, common)) continue;
        // The cells of the collapsed leg are left without volume: they go.
        for (int i = 1; i <= common.length(); i++)
            delete_cell(common.elem[i]);
        collapsed = true;
        check_mesh("Merge_Check", 17);
    }
    if (collapsed) mesh_compress(319, false);
}
