// Compression: live entities move down to the lowest free numbers in order,
// dead ones are dropped, and every table that refers to them is renumbered.
#include "mesh/CoreMesh.h"
#include "runtime/TraceStack.h"

namespace {

// Old number -> new number through a remap table; 0 for a dropped or out of
// range entry.
inline int remap(const LVector& map, int j) {
    return j >= 1 && j <= map.length() ? map.elem[j] : 0;
}

} // namespace

// The live count i never exceeds j - 1 at the top of a pass, so a node moves down only into a slot
// already handled. With nodes 1, 3 and 4 live and 2 dead, noderemap becomes 1, 0, 2, 3. The result
// is true only if a live node changed number: dropping dead nodes from the end alone gives false.
bool CoreMesh::node_compress(int, bool) {
    TRACE_FN_HINT("CoreMesh::node_compress", owner_thread);
    features_changed(); // feature lists are renumbered in place
    const int count = nnodes;
    noderemap.resize(count, count);
    bool moved = false;
    const bool history = keephistory && node_history.length() > 0;
    int i = 0;
    for (int j = 1; j <= count; j++) {
        if (nodeflags.elem[j] & 1) {
            noderemap.elem[j] = i + 1;
            if (i + 1 < j) {
                copy_node(i + 1, j);
                // The moved node brings its own history along and then adds j, so the last entry
                // is the number it had just before this pass.
                if (history) {
                    node_history[i + 1].copy(node_history[j]);
                    node_history[i + 1].push(j);
                }
                moved = true;
            }
            ++i;
        } else {
            noderemap.elem[j] = 0;
            delete_node(j);
        }
    }
    nnodes = i;
    deadnodes = 0;
    pos.resize(i, pos.capacity());
    nodeflags.resize(i, nodeflags.capacity());
    nodekind.resize(i, nodekind.capacity());
    nbdid.resize(i, nbdid.capacity());
    nodecells.Resize(i, nodecells.capacity());
    if (keepscale) nodescale.resize(i, nodescale.capacity());
    // An image may have a higher number than the node that refers to it, so these values can only
    // be translated once noderemap is complete. An image that was dropped becomes 0.
    if (keepnodeimage) {
        nodeimage.resize(i, nodeimage.capacity());
        for (int k = 1; k <= i; k++)
            nodeimage.elem[k] = remap(noderemap, nodeimage.elem[k]);
    }
    if (keephistory) node_history.Resize(i, node_history.capacity());
    // ncells is still the count before cell compression, so the rows of dead cells are renumbered
    // too. cell_compress reads those rows to find the node lists that mention a dead cell.
    for (int c = 1; c <= ncells; c++) {
        int32_t* r = nodix.row(c);
        for (int k = 0; k < vertices; k++)
            if (r[k] > 0) r[k] = remap(noderemap, r[k]);
    }
    if (validsides)
        for (int s = 1; s <= srefnode.length(); s++)
            if (srefnode.elem[s] > 0) srefnode.elem[s] = remap(noderemap, srefnode.elem[s]);
    if (validlegs)
        for (int l = 1; l <= lrefnode.length(); l++)
            if (lrefnode.elem[l] > 0) lrefnode.elem[l] = remap(noderemap, lrefnode.elem[l]);
    return moved;
}

bool CoreMesh::cell_compress(int, bool) {
    TRACE_FN_HINT("CoreMesh::cell_compress", owner_thread);
    const int count = ncells;
    cellremap.resize(count, count);
    bool moved = false;
    const bool history = keephistory && cell_history.length() > 0;
    int i = 0;
    for (int j = 1; j <= count; j++) {
        if (cellflags.elem[j] & 1) {
            const int to = i + 1;
            cellremap.elem[j] = to;
            if (to < j) {
                // The node lists are patched while row j still holds the corners and before
                // copy_cell runs. Each corner's list has its entry j replaced by the new number in
                // place. A corner outside 1..nnodes has no list and is skipped.
                for (int k = 1; k <= vertices; k++) {
                    const int n = nodix(j, k);
                    if (n < 1 || n > nnodes) continue;
                    LVector& list = nodecells[n];
                    const int at = list.length() ? list.find(j) : 0;
                    if (at == 0) {
                        pause_quit("Bad Nodecell Patch", 0);
                        continue;
                    }
                    list.elem[at] = to;
                }
                copy_cell(to, j);
                if (history) cell_history[to].push(j);
                moved = true;
            }
            ++i;
        } else {
            cellremap.elem[j] = 0;
            // A dead number has to leave the node lists because a later live cell may take it
            // over. If cell 2 is dead and cell 3 becomes 2, a leftover 2 would appear to name the
            // moved cell.
            for (int k = 1; k <= vertices; k++) {
                const int n = nodix(j, k);
                if (n >= 1 && n <= nnodes) nodecells[n].remove_value(j);
            }
            delete_cell(j);
        }
    }
    // Cells that moved down leave their old flags behind, so bit 0 is cleared in the slots past
    // the last live cell. The other bits stay.
    for (int c = i + 1; c <= count; c++)
        cellflags.elem[c] &= uint16_t(~1);
    // Neighbours can have higher numbers than the cell itself, so this waits for the full map. The
    // sign is kept: if old cell 5 is now 3, an entry of -5 becomes -3. A dropped neighbour gives 0
    // with either sign.
    for (int c = 1; c <= i; c++) {
        int32_t* r = nabor.row(c);
        for (int k = 0; k < vertices; k++) {
            const int m = r[k];
            if (m > 0)
                r[k] = remap(cellremap, m);
            else if (m < 0)
                r[k] = -remap(cellremap, -m);
        }
    }
    ncells = i;
    finder.invalidate();
    nodix.Resize(i, vertices, cellcap);
    nabor.Resize(i, vertices, cellcap);
    cellflags.resize(i, cellflags.capacity());
    cellreg.resize(i, cellreg.capacity());
    cellmat.resize(i, cellmat.capacity());
    if (keeptags) sbdid_tags.Resize(i, vertices, cellcap);
    if (validsides) sidix.Resize(i, vertices, cellcap);
    if (validlegs) legix.Resize(i, 6, cellcap);
    if (keephistory) cell_history.Resize(i, cell_history.capacity());
    deadcells = 0;
    if (validsides)
        for (int s = 1; s <= nsides; s++) {
            if (!(sideflags.elem[s] & 1)) continue;
            int32_t* r = sidecells.row(s);
            // A negative entry names a cell across a periodic map.
            for (int k = 0; k < 2; k++)
                if (r[k] > 0)
                    r[k] = remap(cellremap, r[k]);
                else if (r[k] < 0)
                    r[k] = -remap(cellremap, -r[k]);
            // A remaining cell is kept in the first slot. With cells {4, 7}, 4 dropped and 7 now
            // 5, the row goes from {0, 5} to {5, 0}. A side with neither cell left is deleted.
            if (r[0] == 0) {
                r[0] = r[1];
                r[1] = 0;
            }
            if (r[0] == 0) delete_side(s);
        }
    if (validlegs)
        for (int l = 1; l <= nlegs; l++) {
            if (!(legflags.elem[l] & 1)) continue;
            LVector& list = legcells[l];
            // Entries that are not positive and cells that were dropped both become 0, then are
            // squeezed out together. A leg whose list ends up empty is deleted.
            for (int k = 1; k <= list.length(); k++)
                list.elem[k] = list.elem[k] > 0 ? remap(cellremap, list.elem[k]) : 0;
            list.remove_zeros();
            if (list.length() == 0) delete_leg(l);
        }
    return moved;
}

bool CoreMesh::side_compress(bool) {
    TRACE_FN_HINT("CoreMesh::side_compress", owner_thread);
    const int count = nsides;
    sideremap.resize(count, count);
    bool moved = false;
    int i = 0;
    for (int j = 1; j <= count; j++) {
        if (sideflags.elem[j] & 1) {
            sideremap.elem[j] = i + 1;
            if (i + 1 < j) {
                copy_side(i + 1, j);
                moved = true;
            }
            ++i;
        } else {
            sideremap.elem[j] = 0;
            delete_side(j);
        }
    }
    nsides = i;
    deadsides = 0;
    sidecells.Resize(i, 2, sidecap);
    sideflags.resize(i, sideflags.capacity());
    sidekind.resize(i, sidekind.capacity());
    sbdid.resize(i, sbdid.capacity());
    // In two dimensions bulge is indexed by side; in three it is indexed by leg, and leg_compress
    // resizes it.
    if (dim == 2) {
        if (curved) bulge.resize(i, bulge.capacity());
        if (validsiderefs) srefnode.resize(i, srefnode.capacity());
    }
    // The row check ends the loop at once when sidix has no rows. ncells must already be the
    // compressed count for this to cover just the live cells.
    for (int c = 1; c <= ncells && sidix.rows >= c; c++) {
        int32_t* r = sidix.row(c);
        for (int k = 0; k < vertices; k++)
            if (r[k] > 0) r[k] = remap(sideremap, r[k]);
    }
    return moved;
}

bool CoreMesh::leg_compress() {
    TRACE_FN_HINT("CoreMesh::leg_compress", owner_thread);
    // With no legs the function leaves early, and legremap keeps whatever it held before.
    if (nlegs == 0) return false;
    const int count = nlegs;
    legremap.resize(count, count);
    bool moved = false;
    int i = 0;
    for (int j = 1; j <= count; j++) {
        if (legflags.elem[j] & 1) {
            legremap.elem[j] = i + 1;
            if (i + 1 < j) {
                copy_leg(i + 1, j);
                moved = true;
            }
            ++i;
        } else {
            legremap.elem[j] = 0;
            delete_leg(j);
        }
    }
    nlegs = i;
    deadlegs = 0;
    legcells.Resize(i, legcells.capacity());
    legflags.resize(i, legflags.capacity());
    legkind.resize(i, legkind.capacity());
    lbdid.resize(i, lbdid.capacity());
    if (curved && dim == 3) bulge.resize(i, bulge.capacity());
    if (axis && dim == 3) axibulge.resize(i, axibulge.capacity());
    if (validlegrefs) lrefnode.resize(i, lrefnode.capacity());
    for (int c = 1; c <= ncells && legix.rows >= c; c++) {
        int32_t* r = legix.row(c);
        for (int k = 0; k < 6; k++)
            if (r[k] > 0) r[k] = remap(legremap, r[k]);
    }
    return moved;
}

bool CoreMesh::mesh_compress(int, bool report) {
    TRACE_FN_HINT("CoreMesh::mesh_compress", owner_thread);
    // Nodes go first because cell_compress looks up nodecells through the numbers in nodix and
    // checks them against the new nnodes. Cells go before sides and legs because that step deletes
    // the ones left without a cell. Using |= instead of || makes every step run even after an
    // earlier one returned true.
    bool moved = node_compress(0, report);
    moved |= cell_compress(0, report);
    if (validsides) moved |= side_compress(report);
    if (validlegs) moved |= leg_compress();
    // The marks are cleared even when nothing moved; null entries are skipped.
    for (uint8_t* mark : bc_built_marks)
        if (mark) *mark = 0;
    return moved;
}
