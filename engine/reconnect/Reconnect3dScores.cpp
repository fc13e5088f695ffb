// The three-dimensional side of the driver: a tetrahedron's shape data and
// its nodes' scales, and the scores of the five operations on legs, cells and
// nodes, and the regions' border lists from the legs on the domain faces.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "domain/Domain.h"
#include "math/Geometry.h"
#include "math/SpecialFunctions.h"
#include "meshshape/FeatureIndex.h"
#include "problem/JobRecord.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"
#include "runtime/ExecError.h"
#include "solve/CGSolve.h"

namespace {

double dist(const DPoint3& a, const DPoint3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Takes face numbers of either sign, since lists such as a region's faces carry signed entries: -5
// and 5 both give face 5. Zero, a number past the count or a mesh with no domain gives null, so
// callers test the result before use.
const Face* face_of(const CompMesh& m, int f) {
    const Domain* d = m.domain;
    if (f < 0) f = -f;
    return d && f >= 1 && f <= d->faces.count ? d->faces[f] : nullptr;
}

// A face between two regions of different materials.
bool material_face(const CompMesh& m, const Face& f) {
    // A side numbered 0 or less is no region, so a face on the outside of the domain never counts,
    // whatever material lies within.
    return f.left > 0 && f.right > 0 &&
           reconnect::material_of(m, f.left) != reconnect::material_of(m, f.right);
}

bool curved_cell(const CompMesh& m, int c) {
    return (m.cellflags.elem[c] & mesh_flag::curved) != 0;
}

// The cell's jacobian ratio: 1 for a straight tetrahedron.
double jacobian_ratio(CompMesh& m, int c) {
    return curved_cell(m, c) ? m.jacobian_ratio(c) : 1;
}

} // namespace

namespace CompRefine_3d {

// Refreshes m.spheres[c] from the four corners' present positions. On false the stored shape is
// left as it was. The live test comes before the region lookup, so a dead cell's region is not
// read.
bool shape_of_cell(CompMesh& m, int c) {
    if (!m.reconnect || !m.is_live_cell(c) || !reconnect::region_any(m, m.cellreg.elem[c]))
        return false;
    m.spheres[c].evaluate(m.pos.elem[m.nodix(c, 1)], m.pos.elem[m.nodix(c, 2)],
                          m.pos.elem[m.nodix(c, 3)], m.pos.elem[m.nodix(c, 4)]);
    return true;
}

// Brings one cell's shape up to date, then the scales of its four nodes. The shape comes first
// because the CELLSCALE limit below takes its volume.
void get_cell_reconnect_data_3d(CompMesh& m, int c, Evaluator* e) {
    if (!shape_of_cell(m, c)) return;
    const int n[4] = {m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4)};
    for (int k : n)
        CompRefine::update_nodescale(m, k, e);
    const PDEData* pd = reconnect::problem_of(m);
    // Without a given CELLSCALE the node scales stay as update_nodescale left them. The length
    // test keeps the writes below inside nodescale.
    if (!pd || !pd->CELLSCALE_given || m.nodescale.length() < m.nnodes) return;
    // Turns the volume into an edge length: a volume of 0.11785 gives V = 1 and an edge of 1, and
    // eight times that volume gives an edge of 2. The absolute value makes the cell's orientation
    // irrelevant.
    const double V = std::fabs(m.spheres[c].volume()) / 0.11785;
    const double edge = cube_root(V, std::sqrt(V));
    // The floor keeps the division below finite. A cell with no measure yet gets a huge h, which
    // the minimum then ignores.
    const double M = std::max(1e-37, c <= m.measure.length() ? m.measure.elem[c] : 0.0);
    // The edge is scaled by permitted over measured error: a limit of 0.001, a measure of 0.01, an
    // edge of 2 and CELLSCALE 1 give h = 0.2. The limit can only lower a node's scale, so a node
    // shared by several cells keeps the smallest.
    const double h = CGSolve::error_limit(*pd) / M * edge * pd->CELLSCALE;
    for (int k : n)
        m.nodescale.elem[k] = std::min(m.nodescale.elem[k], h);
}

// Walks the domain faces, sizes the two ends of each live leg on them, and hands each face's
// results to every region that the face borders. The three lists are built first, as the walk
// reads fleglist; the border boxes come last, once all faces are in.
void build_border_lists(CompMesh& m, Evaluator* e) {
    if (m.dim != 3 || !m.domain || !m.validlegs) return;
    const Domain& d = *m.domain;
    m.build_fleglist();
    m.build_enodelist();
    m.build_fnodelist();
    const int regions = d.regions.count, faces = d.faces.count;
    reconnect::BorderSizes sizes(m, regions);
    // The regions whose face lists hold each face, besides its two sides.
    std::vector<std::vector<int>> bordering(size_t(faces) + 1);
    for (int r = 1; r <= regions; r++) {
        const Region* reg = d.regions[r];
        if (!reg) continue;
        for (int i = 1; i <= reg->faces.length(); i++) {
            // Region lists hold signed face numbers, so the sign is dropped before indexing.
            const int f = std::abs(reg->faces.elem[i]);
            if (f >= 1 && f <= faces) bordering[size_t(f)].push_back(r);
        }
    }
    for (int k = 1; k <= faces && k <= m.fleglist.length(); k++) {
        const Face* face = d.faces[k];
        if (!face) continue;
        const LVector& legs = m.fleglist[k];
        for (int i = 1; i <= legs.length(); i++) {
            const int l = legs.elem[i];
            int p, q;
            if (!(m.legflags.elem[l] & 1) || !m.leg_end_nodes(l, p, q)) continue;
            const DPoint3 &P = m.pos.elem[p], &Q = m.pos.elem[q];
            const double L = dist(P, Q);
            double sp = m.border_feature(p, e), sq = m.border_feature(q, e);
            // Only a warped leg with a stored bulge is limited by its height; L > 0 also guards
            // the divisions by L.
            if ((m.legflags.elem[l] & mesh_flag::warped) && l <= m.bulge.length() && L > 0) {
                // The bulge's height across the leg.
                const DPoint3& b = m.bulge.elem[l];
                const DPoint3 u = {(Q.x - P.x) / L, (Q.y - P.y) / L, (Q.z - P.z) / L};
                const double along = b.x * u.x + b.y * u.y + b.z * u.z;
                // Takes away the part of the bulge that runs along the leg. For a leg along x and
                // a bulge of (0.1, 0.3, 0.4), h is (0, 0.3, 0.4) and the height 0.5.
                const DPoint3 h = {b.x - along * u.x, b.y - along * u.y, b.z - along * u.z};
                sizes.limit(sp, sq, L, std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z));
            }
            sizes.lower(p, sp);
            sizes.lower(q, sq);
        }
        // Starts from the regions that list the face and adds its two sides only if absent, so a
        // side that already lists the face is not appended a second time.
        std::vector<int> owners = bordering[size_t(k)];
        for (int r : {face->left, face->right})
            if (r >= 1 && std::find(owners.begin(), owners.end(), r) == owners.end())
                owners.push_back(r);
        for (int r : owners)
            sizes.append_to(r);
        // Comes after the appends, which still concern the present face; the next face's sizes
        // start from here.
        sizes.next();
    }
    m.features_changed();
    const PDEData* pd = reconnect::problem_of(m);
    for (int r = 1; r <= regions; r++)
        size_field::build_border_boxes(m, r, pd && pd->job ? pd->job->pool : nullptr);
}

// Scores a cell for a new node by the worst of three measures: longest leg against the mean corner
// scale, shape ratio, and jacobian ratio. It reads m.spheres[c] as stored, so the shape must
// already match the node positions. As in the other four scores, score is written only when
// RECONNECTOK is returned.
int evaluate_insert_3dnode(CompMesh& m, int c, double& score) {
    if (!m.is_live_cell(c)) return DEADCELL;
    for (int k = 1; k <= 4; k++) {
        const int g = m.nabor(c, k);
        // A face with no cell behind it sets no condition on the insertion.
        if (g < 1) continue;
        if (!reconnect::region_on(m, INSERTNODE, m.cellreg.elem[g])) return FLAGOFF;
        if (!m.is_live_cell(g)) m.dead_cell_error("cell", c, g);
    }
    double s = 0;
    for (int k = 1; k <= 4; k++)
        s += reconnect::scale_of(m, m.nodix(c, k)) / 4;
    const TetraShape& t = m.spheres[c];
    const double j = jacobian_ratio(m, c);
    // With a longest leg of 2, a mean scale of 1, a ratio of 10 and a straight cell, the terms are
    // 2, 1 and 1, so the score is 1 times the trigger.
    score = 0.5 * std::max({t.length(t.longest) / s, t.ratio() / 10, j}) *
            reconnect::trigger(m, INSERTNODE);
    return RECONNECTOK;
}

// Scores a node for removal by how close it lies to the far face of any of its cells. Nodes on
// curved faces or material interfaces are refused first, as is any kind other than 0, 2 and 3.
int evaluate_purge_3dnode(CompMesh& m, int n, double& score) {
    if (!m.is_live_node(n)) return DEADNODE;
    const int kind = m.nodekind.elem[n], id = m.nbdid.elem[n];
    if (kind == 3) {
        const Face* f = face_of(m, id);
        if (f && f->curve) return NOTFLAT;
        if (f && material_face(m, *f)) return NOTINTERIOR;
    } else if (kind == 2) {
        const Domain* d = m.domain;
        const Edge* edge = d && id >= 1 && id <= d->edges.count ? d->edges[id] : nullptr;
        bool interface = false;
        for (int i = 1; edge && i <= edge->faces.length(); i++) {
            const Face* f = face_of(m, edge->faces.elem[i]);
            if (!f) continue;
            if (f->curve) return NOTFLAT;
            // An interface is only noted here, so a curved face later in the list still returns
            // NOTFLAT in preference to NOTINTERIOR.
            interface = interface || material_face(m, *f);
        }
        if (interface) return NOTINTERIOR;
    } else if (kind != 0) {
        return NOTINTERIOR;
    }
    const LVector& cells = m.nodecells[n];
    if (const int off = reconnect::cells_switched_on(m, cells, PURGENODE, "node", n)) return off;
    double b = 1e37, ratio = 0;
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i], k = m.which_node(c, n);
        int p, q, r;
        m.face_nodes(c, k, p, q, r);
        TrianglePlane t;
        t.set(m.pos.elem[p], m.pos.elem[q], m.pos.elem[r]);
        DPoint3 at;
        double o = t.closest_point(at, m.pos.elem[n], true, true);
        const int s = m.validsides ? m.sidix(c, k) : 0;
        if (s >= 1 && (m.sideflags.elem[s] & mesh_flag::warped)) {
            double most = 0;
            for (int i3 = 0; i3 < 3; i3++) {
                const int l = m.legix(c, tet_face_legs[k][i3]);
                if (l < 1 || l > m.bulge.length()) continue;
                const DPoint3& w = m.bulge.elem[l];
                most = std::max(most, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z));
            }
            // The bulge may use up the gap, but a tenth of the flat distance always remains: a gap
            // of 1 with a bulge of 0.3 gives 0.7, with a bulge of 2 it gives 0.1.
            o = std::max(o - most, 0.1 * o);
            // The cell's jacobian at its centre over that at each corner of
            // the curved face.
            const double J0 = m.nodal_jacobian(c, 0);
            for (int i3 = 0; i3 < 3; i3++) {
                const double J = m.nodal_jacobian(c, tet_face_nodes[k][i3]);
                // A corner whose jacobian is not positive counts as 100, which alone lifts the
                // score to at least 50 times the trigger.
                ratio = std::max(ratio, J > 0 ? J0 / J : 100.0);
            }
        }
        b = std::min(b, o);
    }
    // With a node scale of 0.3 and a nearest face at 0.1, the first term is 1. The second stays 0
    // unless some far face is warped.
    score =
        std::max(reconnect::scale_of(m, n) / b / 3, 0.5 * ratio) * reconnect::trigger(m, PURGENODE);
    return RECONNECTOK;
}

// Scores a node for moving by how unevenly its neighbours lie around it, each distance being taken
// in units of that neighbour's scale.
int evaluate_recenter_3dnode(CompMesh& m, int n, double& score) {
    if (!m.is_live_node(n)) return DEADNODE;
    const int kind = m.nodekind.elem[n], id = m.nbdid.elem[n];
    if (kind == 1) return NOTINTERIOR;
    if (kind == 2) {
        const Domain* d = m.domain;
        const Edge* edge = d && id >= 1 && id <= d->edges.count ? d->edges[id] : nullptr;
        if (edge && (edge->flags & edge_curve)) return NOTFLAT;
    }
    if (kind == 3)
        if (const Face* f = face_of(m, id); f && f->curve) return NOTFLAT;
    const LVector& cells = m.nodecells[n];
    if (const int off = reconnect::cells_switched_on(m, cells, RECENTERNODE, "node", n)) return off;
    LVector own;
    const LVector& near = reconnect::neighbours(m, n, own);
    // Nodes with 16 or more neighbours are not scored.
    if (near.length() >= 16) return BUSYCELL;
    double most = 0, least = 1e300;
    for (int i = 1; i <= near.length(); i++) {
        const int g = near.elem[i];
        const double w = dist(m.pos.elem[n], m.pos.elem[g]) / reconnect::scale_of(m, g);
        most = std::max(most, w);
        least = std::min(least, w);
    }
    // Even spacing gives 1/3 and a farthest neighbour three times as far as the nearest gives 1,
    // each times the trigger. A node with no neighbours scores 0.
    score = near.length() > 0 ? most / least / 3 * reconnect::trigger(m, RECENTERNODE) : 0;
    return RECONNECTOK;
}

int evaluate_splitleg(CompMesh& m, int l, double& score) {
    if (l < 1 || l > m.nlegs || !(m.legflags.elem[l] & 1)) return DEADLEG;
    const LVector& cells = m.legcells[l];
    if (const int off = reconnect::cells_switched_on(m, cells, SPLITLEG, "leg", l)) return off;
    int p, q;
    if (!m.leg_end_nodes(l, p, q)) return DEADLEG;
    const double mean = (reconnect::scale_of(m, p) + reconnect::scale_of(m, q)) / 2;
    // A leg twice as long as the mean scale of its ends scores 1 times the trigger; a warped leg
    // then gets a fifth more.
    score = 0.5 * dist(m.pos.elem[p], m.pos.elem[q]) / mean * reconnect::trigger(m, SPLITLEG);
    if (m.legflags.elem[l] & mesh_flag::warped) score *= 1.2;
    return RECONNECTOK;
}

// Scores a leg for swapping from the nodes around it. Legs on material interfaces are refused, and
// for kind 2 also those with any of the flag bits 1 to 5 set; bit 0 is the live bit tested above.
int evaluate_swapleg(CompMesh& m, int l, double& score) {
    if (l < 1 || l > m.nlegs || !(m.legflags.elem[l] & 1)) return DEADLEG;
    const LVector& cells = m.legcells[l];
    const int kind = m.legkind.elem[l];
    if (kind == 2) {
        if (m.legflags.elem[l] & 0x3E) return BCBOUNDARY;
        for (int i = 2; i <= cells.length(); i++)
            if (m.cellmat.elem[cells.elem[i]] != m.cellmat.elem[cells.elem[1]])
                return MATERIALBOUNDARY;
    } else if (kind == 3) {
        const Face* f = face_of(m, m.lbdid.elem[l]);
        if (f && material_face(m, *f)) return MATERIALBOUNDARY;
    } else if (kind != 0) {
        return BADBOUNDARY;
    }
    if (const int off = reconnect::cells_switched_on(m, cells, SWAPLEG, "leg", l)) return off;
    int p, q;
    if (!m.leg_end_nodes(l, p, q)) return DEADLEG;
    // Each end gets a buffer of its own because both lists are in use together in the loop below.
    LVector own_p, own_q;
    const LVector& near_p = reconnect::neighbours(m, p, own_p);
    const LVector& near_q = reconnect::neighbours(m, q, own_q);
    const DPoint3 &P = m.pos.elem[p], &Q = m.pos.elem[q];
    double closest = 1e300, scales = 0, g = 1;
    int ring = 0;
    for (int i = 1; i <= near_p.length(); i++) {
        const int x = near_p.elem[i];
        // Keeps the nodes that neighbour both ends, which form the ring around the leg.
        if (x == q || !near_q.find(x)) continue;
        ++ring;
        closest = std::min(closest, point_segment_distance3(m.pos.elem[x], P, Q));
        scales += reconnect::scale_of(m, x);
    }
    g = m.leg_jacobian_ratio(p, q, l);
    const double h = dist(P, Q), r = ring > 0 ? scales / ring : 0;
    // With g = 1, h = 2, the closest ring node at 0.5 and a mean ring scale of 1, the terms are
    // 0.625, 1 and 1, so the score is 0.8 times the trigger.
    score = std::max({g / 1.6, 0.25 * h / closest, 0.5 * h / r}) / 1.25 *
            reconnect::trigger(m, SWAPLEG);
    return RECONNECTOK;
}

} // namespace CompRefine_3d
