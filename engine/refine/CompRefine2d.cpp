// The two-dimensional merge tests of the computational mesh.
#include "refine/CompRefine.h"

#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Cycles through the local numbers 1, 2, 3 and back, so next3(3) is 1.
inline int next3(int k) {
    return k % 3 + 1;
}

} // namespace

namespace CompRefine_2d {

// Up to order_nodecells the tests only read. After it the cell list of n may stay in a new order
// even when the answer is false.
bool merge_node_check(CompMesh& m, int n, double limit) {
    LVector& list = m.nodecells[n];
    const int L = list.length();
    if (L != 2 && L != 4) return false;
    for (int i = 1; i <= L; i++) {
        const int e = list.elem[i];
        if (!m.is_live_cell(e) || m.measure.elem[e] > limit) return false;
        const NVector& h = m.splitnode[e];
        if (h.length() == 0) return false;
        // The low four bits of a cell's newest record are the local slot of the node that split
        // made. A cell whose newest record names another node than n refuses the merge, so splits
        // are undone newest first.
        const int k = h.elem[h.length()] & 15;
        if (k < 1 || k > 3 || m.nodix(e, k) != n) return false;
    }
    // Cyclic order around n: each cell's neighbour after n is the next one.
    m.order_nodecells(n);
    for (int i = 1; i < L; i++) {
        const int e = list.elem[i];
        if (m.nabor(e, next3(m.which_node(e, n))) != list.elem[i + 1]) return false;
    }
    // Each turn tries another cell as the first. After L turns without a leading record below 32
    // the list is back in its cyclic starting order and the merge is refused.
    for (int turn = 0; turn < L; turn++) {
        const NVector& h = m.splitnode[list.elem[1]];
        if (h.elem[h.length()] < 32) return true;
        CoreRefine::rotate_nodecells(m, n);
    }
    return false;
}

int merge_cell2(CompMesh& m, int c, double limit) {
    if (!m.is_live_cell(c) || (m.cellflags.elem[c] & mesh_flag::split)) return 0;
    const NVector& h = m.splitnode[c];
    if (h.length() == 0) return 0;
    const int slot = h.elem[h.length()] & 15;
    if (slot < 1 || slot > 3) return 0;
    const int n = m.nodix(c, slot);
    if (!merge_node_check(m, n, limit)) return 0;
    const LVector& list = m.nodecells[n];
    if (list.length() == 4) {
        CoreRefine::merge_cells2(m, n);
        return 2;
    }
    if (!m.keepsideimage) {
        m.merge_pair2(n);
        return 1;
    }
    // The neighbours across the two halves of the split side.
    const int t1 = list.elem[1], t2 = list.elem[2];
    int apex = 0;
    for (int k = 1; k <= 3 && !apex; k++) {
        const int x = m.nodix(t1, k);
        if (x != n && m.which_node(t2, x)) apex = x;
    }
    // A neighbour of 0 is a plain boundary and a negative number names the periodic image cell, so
    // both halves must be of the same kind.
    const int g1 = m.nabor(t1, m.which_node(t1, apex)), g2 = m.nabor(t2, m.which_node(t2, apex));
    if (g1 >= 0 && g2 >= 0) {
        if (g1 != 0 || g2 != 0) Exec_Error("Interior boundary split");
        m.merge_pair2(n);
        return 1;
    }
    if ((g1 < 0) != (g2 < 0)) Exec_Error("Interior boundary split");
    // The image halves g, f share the image split node e on their halves.
    const int g = -g1, f = -g2;
    const int kg = m.which_nabor(g, -t1), kf = m.which_nabor(f, -t2);
    if (kg == 0 || kf == 0) Exec_Error("Garbled Periodic Images");
    int ga, gb, fa, fb;
    m.cell_side_nodes(g, kg, ga, gb);
    m.cell_side_nodes(f, kf, fa, fb);
    // Two halves of one side share exactly one end, the split node. Sharing both ends would make
    // them the same side, which is an error.
    const int e = ga == fa || ga == fb ? ga : gb == fa || gb == fb ? gb : 0;
    if (e == 0 || (ga == fa && gb == fb) || (ga == fb && gb == fa))
        Exec_Error("Garbled Periodic Images");
    // The image node is tested before either pair is merged, so a refusal leaves both periodic
    // sides split and still matching.
    if (!merge_node_check(m, e, limit)) return 0;
    // The slots are looked up while n and e are still corners. In t2 the node after n is the apex,
    // so la faces the split side.
    const int sa = t2, la = next3(m.which_node(t2, n));
    const int sb = m.nodecells[e].elem[2], lb = next3(m.which_node(sb, e));
    m.merge_pair2(n);
    m.merge_pair2(e);
    m.nabor(sa, la) = -sb;
    m.nabor(sb, lb) = -sa;
    if (m.validsides && m.sideimage.length() >= m.nsides) {
        const int s1 = m.sidix(sa, la), s2 = m.sidix(sb, lb);
        m.sideimage.elem[s1] = s2;
        m.sideimage.elem[s2] = s1;
    }
    return 2;
}

} // namespace CompRefine_2d
