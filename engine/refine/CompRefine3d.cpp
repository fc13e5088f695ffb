// The three-dimensional merge tests of the computational mesh.
#include "refine/CompRefine.h"

#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace CompRefine_3d {

bool merge_ring_check(CompMesh& m, int e, int n, SplitStackEntry& entry, double limit, int& ring) {
    ring = CoreRefine::gather_ring(m, e, n, entry);
    if (ring < 0) return false;
    const LVector& K = entry.kcells;
    LVector& partners = entry.lcells;
    partners.resize(K.length(), K.length());
    int far = 0;
    for (int k = 1; k <= K.length(); k++) {
        const int c = K.elem[k];
        if (!m.is_live_cell(c) || m.measure.elem[c] > limit) return false;
        const NVector& h = m.splitnode[c];
        if (h.length() == 0) return false;
        const int high = (h.elem[h.length()] >> 4) & 15;
        if (high < 1 || high > 4 || m.nodix(c, high) != e) return false;
        const int p = m.nabor(c, high);
        if (!m.is_live_cell(p)) return false;
        const NVector& hp = m.splitnode[p];
        if (hp.length() == 0) return false;
        const int low = hp.elem[hp.length()] & 15;
        if (low < 1 || low > 4 || m.nodix(p, low) != n) return false;
        int other = 0;
        for (int q = 1; q <= 4; q++)
            if (!m.which_node(c, m.nodix(p, q))) other = m.nodix(p, q);
        if (other == 0 || (far != 0 && other != far)) return false;
        far = other;
        partners.elem[k] = p;
    }
    return true;
}

int merge_cell3(CompMesh& m, int c, double limit) {
    if (!m.is_live_cell(c) || (m.cellflags.elem[c] & mesh_flag::split)) return 0;
    const NVector& h = m.splitnode[c];
    if (h.length() == 0) return 0;
    const int entry_value = h.elem[h.length()];
    const int jn = entry_value & 15, je = (entry_value >> 4) & 15;
    if (jn < 1 || jn > 4 || je < 1 || je > 4) return 0;
    const int n = m.nodix(c, jn), e = m.nodix(c, je);
    CoreRefine::SplitLevel level(m, c);
    SplitStackEntry& entry = level.entry;
    int ring = 0;
    if (!merge_ring_check(m, e, n, entry, limit, ring)) return 0;
    if (ring == 0) {
        // The chain ends' outer faces through the leg.
        const int first = entry.kcells.elem[1], last = entry.kcells.elem[entry.kcells.length()];
        if (m.nabor(first, entry.rightnab.elem[1]) < 0 ||
            m.nabor(last, entry.leftnab.elem[entry.kcells.length()]) < 0)
            Exec_Error("Merging cells at a periodic face of a three-dimensional mesh is not "
                       "available: the periodic images of three-dimensional splits are not built");
    }
    const bool ring_survives = entry.kcells.elem[1] < entry.lcells.elem[1];
    return CoreRefine::merge_pairs3(m, ring_survives ? entry.kcells : entry.lcells,
                                    ring_survives ? entry.lcells : entry.kcells);
}

} // namespace CompRefine_3d
