// The three-dimensional merge tests of the computational mesh.
#include "refine/CompRefine.h"

#include <optional>
#include <vector>

#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace CompRefine_3d {

// Fills kcells with the cells holding e and lcells with their partners beyond the split node,
// index by index, so that pair k is merged as one. On false the entry may be partly filled and
// must not be used.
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
        // Bits 4 to 7 of a record give the slot of the old end node, bits 0 to 3 that of the split
        // node. A record of 33 means end node in slot 2 and split node in slot 1. The face
        // opposite e holds n, so the neighbour across it is the other half.
        const int high = (h.elem[h.length()] >> 4) & 15;
        if (high < 1 || high > 4 || m.nodix(c, high) != e) return false;
        const int p = m.nabor(c, high);
        if (!m.is_live_cell(p)) return false;
        const NVector& hp = m.splitnode[p];
        if (hp.length() == 0) return false;
        const int low = hp.elem[hp.length()] & 15;
        if (low < 1 || low > 4 || m.nodix(p, low) != n) return false;
        int other = 0;
        // The partner's one corner that c lacks is the far end of the unsplit leg. It must be the
        // same for the whole ring, or the halves do not come from one split.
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
    // The level is popped on every return below, including the refusals.
    CoreRefine::SplitLevel level(m, c);
    SplitStackEntry& entry = level.entry;
    int ring = 0;
    if (!merge_ring_check(m, e, n, entry, limit, ring)) return 0;
    // An open chain on a periodic face merges together with its images, or
    // not at all: every image ring is tested before anything changes.
    struct Image {
        int e = 0, n = 0;
    } images[2];
    int count = 0;
    bool axis = false;
    // Only an open chain has outer faces. Its first cell and its last cell each lie on one, and
    // either may be periodic.
    if (ring == 0) {
        const int last = entry.kcells.length();
        const int ends[2][2] = {{entry.kcells.elem[1], entry.rightnab.elem[1]},
                                {entry.kcells.elem[last], entry.leftnab.elem[last]}};
        for (const auto& end : ends) {
            const int g = -m.nabor(end[0], end[1]);
            if (g <= 0) continue;
            if (g <= m.measure.length() && m.measure.elem[g] > limit) return 0;
            int ei, ni, map;
            if (!m.find_split_image(e, n, end[0], end[1], ei, ni, map)) return 0;
            // A leg on a rotation's axis is its own image: its ring holds both sides.
            if ((ei == e && ni == n) || (ei == n && ni == e)) {
                axis = true;
                continue;
            }
            // Both end faces can lead to the same image leg. It is kept once, since a second merge
            // of the same ring would find its cells gone.
            if (count == 1 && images[0].e == ei && images[0].n == ni) continue;
            images[count++] = {ei, ni};
        }
    }
    // Each image ring takes its own stack level, so that its lists and those of the first ring
    // stay filled until all merges are done.
    std::optional<CoreRefine::SplitLevel> image_levels[2];
    for (int i = 0; i < count; i++) {
        image_levels[i].emplace(m, c);
        int image_ring = 0;
        if (!merge_ring_check(m, images[i].e, images[i].n, image_levels[i]->entry, limit,
                              image_ring) ||
            image_ring != 0)
            return 0;
    }
    auto merge = [&](SplitStackEntry& ring_entry, std::vector<int>& survivors) {
        // The first pair decides for the whole ring: with cells 12 and 40 the side of 12 survives.
        // The choice must not change from pair to pair, as the survivors have to stay neighbours
        // of one another.
        const bool ring_survives = ring_entry.kcells.elem[1] < ring_entry.lcells.elem[1];
        const LVector& kept = ring_survives ? ring_entry.kcells : ring_entry.lcells;
        for (int k = 1; k <= kept.length(); k++)
            survivors.push_back(kept.elem[k]);
        return CoreRefine::merge_pairs3(m, kept,
                                        ring_survives ? ring_entry.lcells : ring_entry.kcells);
    };
    std::vector<int> own, others;
    int merged = 0;
    // Image rings go first so that others is complete when the faces of the first ring look for
    // their partners.
    for (int i = 0; i < count; i++)
        merged += merge(image_levels[i]->entry, others);
    merged += merge(entry, own);
    if (count == 0 && !axis) return merged;
    // The merged faces on the periodic boundary take their images anew (among
    // the ring's own survivors when the leg lay on the axis).
    if (axis) others.insert(others.end(), own.begin(), own.end());
    for (int b : own)
        for (int k = 1; k <= 4; k++)
            if (m.nabor(b, k) < 0 && !m.image_face_linked(b, k) &&
                !m.link_image_face(m.sidix(b, k), others.data(), int(others.size())))
                Exec_Error("Garbled Periodic Images");
    return merged;
}

} // namespace CompRefine_3d
