// Boundary bits of single cells recomputed after a local change: the kinds,
// boundary ids and warp bits of a tetrahedron's legs and faces from the
// domain, and the boundary and curved bits of a cell from its sides.
#include "mesh/CoreMesh.h"
#include "domain/Domain.h"

namespace CoreRefine {

// Rebuilds the boundary and curved bits of triangle c from its three sides, whose kinds and warp
// bits are only read here and so must be current. The cell's other bits, the live bit among them,
// are kept.
void fix_bflag2(CoreMesh& m, int c) {
    if (!m.validsides || c < 1 || c > m.ncells || m.sidix.rows < c) return;
    uint16_t& flags = m.cellflags.elem[c];
    flags &= uint16_t(~(mesh_flag::boundary | mesh_flag::curved));
    for (int k = 1; k <= 3; k++) {
        const int s = m.sidix(c, k);
        // The range tests come first because s indexes the side tables. A warped side of another
        // kind than 2 does not make the cell curved.
        if (s < 1 || s > m.nsides || m.sidekind.elem[s] != 2) continue;
        flags |= mesh_flag::boundary;
        if (m.sideflags.elem[s] & mesh_flag::warped) flags |= mesh_flag::curved;
    }
}

// Works on the legs before the faces, since a face takes its warp bit from the legs updated here.
void fix_bflag3(CoreMesh& m, int c) {
    if (!m.domain || !m.is_live_cell(c)) return;
    const Domain& d = *m.domain;
    bool boundary = false, warped = false;
    const bool legs = m.validlegs && m.legix.rows >= c;
    if (legs)
        for (int k = 1; k <= 6; k++) {
            const int l = m.legix(c, k);
            if (l < 1 || l > m.nlegs) continue;
            int a, b;
            m.cell_leg_nodes(c, k, a, b);
            bool curve = false, found = false;
            // The edge is asked first: a leg for which both lookups answer gets kind 2 and the
            // edge's id.
            if (const int e = m.side_edge(a, b); e > 0) {
                m.legkind.elem[l] = 2;
                m.lbdid.elem[l] = e;
                const Edge* edge = d.edges[e];
                curve = edge && (edge->flags & edge_curve);
                found = true;
            } else if (const int f = m.side_face(a, b); f > 0) {
                m.legkind.elem[l] = 3;
                m.lbdid.elem[l] = f;
                const Face* face = d.faces[f];
                curve = face && face->curve;
                found = true;
            }
            if (found) {
                boundary = true;
                if (m.curved && curve) m.legflags.elem[l] |= mesh_flag::warped;
            }
            // Also counts a leg warped before this call, even one with no edge or face found, so a
            // cell can end up curved but not boundary.
            if (m.legflags.elem[l] & mesh_flag::warped) warped = true;
        }
    uint16_t& flags = m.cellflags.elem[c];
    flags &= uint16_t(~(mesh_flag::boundary | mesh_flag::curved));
    if (warped) flags |= mesh_flag::curved;
    // One leg on an edge or face is enough, even when none of the four faces lies on the boundary.
    if (boundary) flags |= mesh_flag::boundary;
    if (!m.validsides || m.sidix.rows < c) return;
    for (int k = 1; k <= 4; k++) {
        const int s = m.sidix(c, k);
        if (s < 1 || s > m.nsides) continue;
        bool face_warped = false;
        for (int i = 0; legs && i < 3; i++) {
            const int l = m.legix(c, tet_face_legs[k][i]);
            if (l >= 1 && l <= m.nlegs && (m.legflags.elem[l] & mesh_flag::warped))
                face_warped = true;
        }
        if (face_warped)
            m.sideflags.elem[s] |= mesh_flag::warped;
        else
            m.sideflags.elem[s] &= uint8_t(~mesh_flag::warped);
        int a, b, e;
        m.face_nodes(c, k, a, b, e);
        const int f = m.side_face3(a, b, e, c);
        // With no face found, the side keeps its kind and id, and a boundary bit set by the legs
        // stays.
        if (f > 0) {
            m.sidekind.elem[s] = 3;
            m.sbdid.elem[s] = f;
            flags |= mesh_flag::boundary;
        }
    }
}

} // namespace CoreRefine
