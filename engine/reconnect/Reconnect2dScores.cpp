// The scores of the two-dimensional reconnection operations: how much a side
// wants its diagonal swapped or itself split, a triangle a node inserted, a
// node purging or recentring.  Each is multiplied by its operation's trigger;
// the driver performs those above 1.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "domain/Domain.h"
#include "math/Geometry.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"

namespace {

double dist(const DPoint3& a, const DPoint3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

namespace CompRefine_2d {

int evaluate_insert_2dnode(CompMesh& m, int c, double& score) {
    if (!m.is_live_cell(c)) return DEADCELL;
    if (!reconnect::region_on(m, INSERTNODE, m.cellreg.elem[c])) return FLAGOFF;
    const TriShape& t = m.circles[c];
    if (t.area < 0) return INVERTED;
    const double shortest = t.side[t.shortest - 1], longest = t.side[t.longest - 1];
    // Size against the reference area, times how stretched the triangle is. Twice the reference
    // area with sides in the ratio 1.5 gives 2 * 1.5 * 0.5 = 1.5 before the trigger.
    score =
        t.area / m.refarea.elem[c] * (longest / shortest) * 0.5 * reconnect::trigger(m, INSERTNODE);
    return RECONNECTOK;
}

int evaluate_purge_2dnode(CompMesh& m, int n, double& score) {
    if (!m.is_live_node(n)) return DEADNODE;
    const int kind = m.nodekind.elem[n];
    // A node on a domain edge may go only if the edge has regions of one material on both sides
    // and is straight; otherwise its removal would change the shape or a material boundary.
    if (kind == 2) {
        const Domain* d = m.domain;
        const int e = m.nbdid.elem[n];
        const Edge* edge = d && e >= 1 && e <= d->edges.count ? d->edges[e] : nullptr;
        if (!edge || edge->side[0] < 1 || edge->side[1] < 1) return NOTINTERIOR;
        if (edge->kind != edge_line) return NOTFLAT;
        if (reconnect::material_of(m, edge->side[0]) != reconnect::material_of(m, edge->side[1]))
            return NOTINTERIOR;
    } else if (kind != 0) {
        return NOTINTERIOR;
    }
    const LVector& cells = m.nodecells[n];
    if (const int off = reconnect::cells_switched_on(m, cells, PURGENODE, "node", n)) return off;
    const DPoint3& P = m.pos.elem[n];
    double d = 1e37;
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i], k = m.which_node(c, n);
        int a, b;
        m.cell_side_nodes(c, k, a, b);
        // The height of the triangle over the side opposite n. The smallest height in the star
        // decides the score.
        double h = line_distance2({P.x, P.y}, {m.pos.elem[a].x, m.pos.elem[a].y},
                                  {m.pos.elem[b].x, m.pos.elem[b].y});
        const int s = m.validsides ? m.sidix(c, k) : 0;
        if (s >= 1 && (m.sideflags.elem[s] & mesh_flag::warped) && s <= m.bulge.length()) {
            const DPoint3& w = m.bulge.elem[s];
            const double bulge = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
            // A bulging side may come nearer to the node, so its bulge is taken off, but at least
            // a tenth of the height stays: a height of 1 with a bulge of 0.95 gives 0.1, not 0.05.
            h = std::max(h - bulge, 0.1 * h);
        }
        d = std::min(d, h);
        // A cell of negative area cuts the running minimum to a hundredth, which raises the score
        // a hundredfold.
        if (m.xcircles[c].area < 0) d *= 0.01;
    }
    // With a scale of 3 and a smallest height of 0.5 the score is 3 / 0.5 / 3 = 2 before the
    // trigger.
    score = reconnect::scale_of(m, n) / d / 3 * reconnect::trigger(m, PURGENODE);
    return RECONNECTOK;
}

int evaluate_recenter_2dnode(CompMesh& m, int n, double& score) {
    if (!m.is_live_node(n)) return DEADNODE;
    if (m.nodekind.elem[n] != 0) return NOTINTERIOR;
    const LVector& cells = m.nodecells[n];
    double most = 0, least = 1e300;
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (!m.is_live_cell(c)) m.dead_cell_error("node", n, c);
        if (!reconnect::region_on(m, RECENTERNODE, m.cellreg.elem[c])) return FLAGOFF;
        most = std::max(most, m.circles[c].ratio);
        least = std::min(least, m.circles[c].ratio);
    }
    // The spread of shapes in the star: ratios between 2 and 6 give 3 before the trigger. A node
    // without cells scores 0, which also avoids dividing by the starting values.
    score = cells.length() > 0 ? most / least * reconnect::trigger(m, RECENTERNODE) : 0;
    return RECONNECTOK;
}

int evaluate_splitside(CompMesh& m, int s, double& score) {
    if (s < 1 || s > m.nsides || !(m.sideflags.elem[s] & 1)) return DEADLEG;
    if (m.sidekind.elem[s] != 2) return BLOCKED;
    for (int i = 1; i <= 2; i++) {
        const int c = m.sidecells(s, i);
        // A boundary side has one cell only; the missing one has no say.
        if (c < 1) continue;
        if (!reconnect::region_on(m, SPLITLEG, m.cellreg.elem[c])) return FLAGOFF;
        if (!m.is_live_cell(c)) m.dead_cell_error("side", s, c);
    }
    int p, q;
    if (!m.side_end_nodes(s, p, q)) return DEADLEG;
    const double L = dist(m.pos.elem[p], m.pos.elem[q]);
    const double mean = (reconnect::scale_of(m, p) + reconnect::scale_of(m, q)) / 2;
    // Compares the side with the mean scale of its ends: a length of 4 with scales 1 and 3 gives
    // 0.5 * 4 / 2 = 1. A warped side scores a fifth more.
    score = 0.5 * L / mean * reconnect::trigger(m, SPLITLEG);
    if (m.sideflags.elem[s] & mesh_flag::warped) score *= 1.2;
    return RECONNECTOK;
}

int evaluate_swapside(CompMesh& m, int s, double& score) {
    if (s < 1 || s > m.nsides || !(m.sideflags.elem[s] & 1)) return DEADSIDE;
    const int A = m.sidecells(s, 1), B = m.sidecells(s, 2);
    if (A < 1 || B < 1) return NOTINTERIOR;
    if (!m.is_live_cell(A)) m.dead_cell_error("side", s, A);
    if (!m.is_live_cell(B)) m.dead_cell_error("side", s, B);
    if (m.cellreg.elem[A] != m.cellreg.elem[B]) return MATERIALBOUNDARY;
    if (!reconnect::region_on(m, SWAPLEG, m.cellreg.elem[A])) return FLAGOFF;
    const int e = m.sbdid.elem[s];
    // A side on a domain edge with a boundary condition stays. Otherwise the side is released from
    // the edge here, while it is being scored, ahead of the geometric tests below.
    if (e > 0) {
        const Domain* d = m.domain;
        const Edge* edge = d && e <= d->edges.count ? d->edges[e] : nullptr;
        if (edge && edge->bcset != 0) return BADBOUNDARY;
        fprintf(m.log_file(), "Side %d Removed from Edge %d by Relink\n", s, e);
        m.sbdid.elem[s] = 0;
        m.sidekind.elem[s] = 0;
    }
    const int kb = m.which_nabor(A, B), ka = m.which_nabor(B, A);
    if (kb == 0 || ka == 0) return NOTINTERIOR;
    // a and b are the corners facing the shared side, the ends of the possible new diagonal; p and
    // q are the ends of the present one.
    const int a = m.nodix(A, kb), b = m.nodix(B, ka);
    int p, q;
    m.cell_side_nodes(A, kb, p, q);
    const DPoint3 &Pa = m.pos.elem[a], &Pb = m.pos.elem[b], &Pp = m.pos.elem[p],
                  &Pq = m.pos.elem[q];
    const double dt = reconnect::time_step(m);
    // Nodes count as at rest when velocities are not kept or the table does not reach them.
    auto vel = [&](int n) {
        return m.keepvel && n <= m.nodevel.length() ? m.nodevel.elem[n] : DPoint3{0, 0, 0};
    };
    auto along = [](const DPoint3& u, const DPoint3& v, const DPoint3& x, const DPoint3& y) {
        return (u.x - v.x) * (x.x - y.x) + (u.y - v.y) * (x.y - y.y);
    };
    const double I = along(Pa, Pb, Pa, Pb);
    const double J = I + 2 * dt * along(vel(a), vel(b), Pa, Pb);
    const double K = along(Pp, Pq, Pp, Pq);
    const double L = K + 2 * dt * along(vel(p), vel(q), Pp, Pq);
    if (J > L) return WORSELENGTH;
    DPoint2 cross;
    // The diagonals must cross, or the four corners do not form a convex figure and one new
    // triangle would be turned over.
    if (!segment_intersect2({Pp.x, Pp.y}, {Pq.x, Pq.y}, {Pa.x, Pa.y}, {Pb.x, Pb.y}, cross, 0.001))
        return CONCAVE;
    // The larger gain of now and one step ahead, on squared lengths: a present diagonal of 2
    // against a new one of 1.5 gives 4 / 2.25 / 1.2, about 1.48, before the trigger.
    score = std::max(L / J, K / I) / 1.2 * reconnect::trigger(m, SWAPLEG);
    return RECONNECTOK;
}

} // namespace CompRefine_2d
