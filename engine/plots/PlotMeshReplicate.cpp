// Material interfaces of a 2-D plot mesh: each material owns its nodes on an
// interface, and the cells that meet across it are linked negatively.
#include <set>

#include "mesh/CompMesh.h"
#include "plots/PlotMesh.h"
#include "runtime/TraceStack.h"

// Works in two passes: the first splits nodes whose cells differ in material, the second negates
// the neighbour links across the edges of the copies.
void PlotMesh::replicate2(const CompMesh* src) {
    TRACE_FN_HINT("PlotMesh::replicate2", owner_thread);
    if (dim != 2) return;
    (void)src;
    std::set<int> used;
    for (int c = 1; c <= ncells; c++)
        if (is_live_cell(c)) used.insert(cellmat.elem[c]);
    if (used.size() <= 1) return;
    // Copies get numbers above this count, so the first pass never splits a copy and the second
    // starts from them.
    const int count = nnodes;
    LVector list;
    list.name = "replicate2";
    for (int j = 1; j <= count; j++) {
        if (!is_live_node(j) || nodecells[j].length() < 2) continue;
        if (order_nodecells(j) > 0) rotate_nodecells(j, cellmat);
        // The loop takes cells out of nodecells[j], so it walks a copy.
        list.copy(nodecells[j]);
        const int first = cellmat.elem[list.elem[1]];
        int last_moved = -1, dup = 0;
        for (int i = 2; i <= list.length(); i++) {
            const int b = list.elem[i], mat = cellmat.elem[b];
            if (mat == first) continue;
            // A run of one material shares one copy: materials 1, 1, 2, 3, 3 keep j for 1 and make
            // one node for 2 and one for 3.
            if (dup == 0 || mat != last_moved) {
                dup = new_node(pos.elem[j], nbdid.elem[j]);
                nodekind.elem[dup] = nodekind.elem[j];
                REFPOS.elem[dup] = REFPOS.elem[j];
                last_moved = mat;
            }
            new_nodecell(dup, b);
            remove_nodecell(j, b);
            replace_node(b, j, dup);
        }
    }
    LVector joined;
    for (int i = count + 1; i <= nnodes; i++) {
        node_neighbours(joined, i);
        for (int t = 1; t <= joined.length(); t++) {
            const int a = joined.elem[t];
            const int b = common_cell(i, a);
            if (b <= 0) continue;
            const int k = side_slot(b, i, a);
            if (!k) continue;
            const int c = nabor(b, k);
            // A neighbour holding both end nodes is still joined, and a link already negative was
            // done from the other side.
            if (c <= 0 || (which_node(c, i) && which_node(c, a))) continue;
            nabor(b, k) = -c;
            for (int s = 1; s <= 3; s++)
                if (nabor(c, s) == b) nabor(c, s) = -b;
        }
    }
}
