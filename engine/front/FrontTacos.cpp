// Tacos of the three-dimensional front: pairs of front triangles on one edge
// that fold toward each other.  Their angles and flags per side, the pick of
// the sharpest, the checks that its tetrahedron cuts nothing, the close that
// turns the two triangles into the tetrahedron's other faces, the split of a
// long new edge, and the pinch-out that separates the front where the two
// apexes are joined already.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "containers/PointOps.h"
#include "front/FrontMesh.h"
#include "front/FrontSearch.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"

using namespace point_ops;

namespace {

// The live cell with the corners (a, b, c) in this cyclic order, 0 when none.
int oriented_cell(const FrontMesh& f, int a, int b, int c) {
    const LVector& list = f.nodecells[a];
    const bool triangles = f.vertices == 3;
    for (int i = 1; i <= list.length(); i++) {
        const int t = list.elem[i];
        if (!f.is_live_cell(t)) continue;
        if (triangles) {
            // The corners after and before a's first on the row.
            const int32_t* r = f.nodix.row(t);
            const int k = CoreMesh::triangle_place(r, a);
            // Any starting corner will do: the row (5,8,9) matches a = 8, b = 9, c = 5, but not a
            // = 8, b = 5, c = 9.
            if (k >= 0 && r[CoreMesh::next_place(k)] == b && r[CoreMesh::prev_place(k)] == c)
                return t;
            continue;
        }
        const int k = f.which_node(t, a);
        if (k && f.nodix(t, k % 3 + 1) == b && f.nodix(t, (k + 1) % 3 + 1) == c) return t;
    }
    return 0;
}

// which_nabor read off a triangle's row.
int facing_slot(const FrontMesh& f, int c, int m) {
    if (f.vertices != 3) return f.which_nabor(c, m);
    if (c <= 0) return 0;
    // Places count from 0 and are negative when m is missing, so adding one gives slots 1 to 3, or
    // 0 for no match.
    return CoreMesh::triangle_place(f.nabor.row(c), m) + 1;
}

} // namespace

// Works out the fold at each side of a and writes it to both cells that share the side. The planes
// of a and its neighbours must be up to date, so face_data comes first after any change of
// corners.
void FrontMesh::rebuild_tacos(int a, bool later) {
    if (!is_live_cell(a)) return;
    if (tacoangle.size() < 3 * (size_t(ncells) + 1)) cell_resize();
    for (int k = 1; k <= 3; k++) {
        const int p = nodix(a, tri_side_nodes[k][0]), q = nodix(a, tri_side_nodes[k][1]);
        const int d = nabor(a, k);
        if (d < 1) {
            print_mesh(log_file(), "Illegal Face Mesh (k2=0)");
            TRACE_FN_HINT("FrontMesh::rebuild_tacos", owner_thread);
            Exec_Error("Illegal Face Mesh (k2=0)");
        }
        const int j = facing_slot(*this, d, a);
        if (j == 0) {
            TRACE_FN_HINT("FrontMesh::rebuild_tacos", owner_thread);
            char text[128];
            snprintf(text, sizeof text, "Front cell %d does not name cell %d as its neighbour", d,
                     a);
            Exec_Error(text);
        }
        // The later live cell's pass over its side j writes both angles again.
        if (later && d > a && is_live_cell(d) && facing_slot(*this, a, d) == k) continue;
        const double x = cellplane[size_t(a)].plane.dihedral_angle(cellplane[size_t(d)].plane,
                                                                   sub(pos.elem[p], pos.elem[q]));
        if (x < 0) {
            TRACE_FN_HINT("FrontMesh::rebuild_tacos", owner_thread);
            Exec_Error("Negative Taco Angle");
        }
        bool flag = min_taco_angle < x && x < max_taco_angle;
        // A taco that would join the excluded pair of apexes stays unflagged, whichever of the two
        // cells holds which apex.
        if (excluded_apex[0] > 0) {
            const int u = nodix(a, k), v = nodix(d, j);
            if ((u == excluded_apex[0] && v == excluded_apex[1]) ||
                (u == excluded_apex[1] && v == excluded_apex[0]))
                flag = false;
        }
        // Both cells carry the same angle and flag, so the taco can be found from either one. Both
        // sides are queued too, which lets the heap break ties as the plain scan does.
        taco_angle(a, k) = taco_angle(d, j) = x;
        taco_flag(a, k) = taco_flag(d, j) = flag ? 1 : 0;
        if (flag) {
            queue_taco(a, k);
            queue_taco(d, j);
        }
    }
}

void FrontMesh::build_tacos() {
    TRACE_FN_HINT("FrontMesh::build_tacos", owner_thread);
    cell_resize();
    for (int c = 1; c <= ncells; c++) {
        if ((c & 4095) == 0) test_interrupt();
        rebuild_tacos(c, true);
    }
    // The heap is made once from the finished tables, which also discards entries left from
    // earlier work.
    if (use_index) queues().rebuild_tacos();
}

bool FrontMesh::pick_taco(Taco& t) {
    int b = 0, k = 0;
    if (use_index) {
        queues().top_taco(b, k);
    } else {
        // The strict comparison below keeps the first of equal angles, that is the lowest cell and
        // then the lowest side, as the queue does.
        double best = 1e300;
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c)) continue;
            for (int s = 1; s <= 3; s++)
                if (taco_flag(c, s) && taco_angle(c, s) < best) {
                    best = taco_angle(c, s);
                    b = c;
                    k = s;
                }
        }
    }
    // The caller passes the same object again and again, so it is reset first; with nothing left
    // to pick, cell1 stays 0.
    t = Taco{};
    t.cell1 = b;
    t.side1 = uint8_t(k);
    if (!b) return false;
    // Side k lies opposite corner k, so the corner is the apex and the side's two nodes are the
    // hinge.
    t.apex1 = nodix(b, k);
    t.hinge1 = nodix(b, tri_side_nodes[k][0]);
    t.hinge2 = nodix(b, tri_side_nodes[k][1]);
    t.cell2 = nabor(b, k);
    t.side2 = uint8_t(which_nabor(t.cell2, b));
    t.apex2 = t.side2 ? nodix(t.cell2, t.side2) : 0;
    t.angle = taco_angle(b, k);
    return true;
}

Taco FrontMesh::create_taco(int apex1, int hinge1, int hinge2, int apex2) {
    Taco t;
    t.apex1 = apex1;
    t.hinge1 = hinge1;
    t.hinge2 = hinge2;
    t.apex2 = apex2;
    t.cell1 = common_cell3(apex1, hinge1, hinge2);
    // The hinge is reversed here because neighbouring triangles run along their shared side in
    // opposite directions. With apexes 1 and 4 and hinge 2, 3 the cells are (1,2,3) and (3,2,4).
    t.cell2 = common_cell3(hinge2, hinge1, apex2);
    if (!t.cell1 || !t.cell2) {
        TRACE_FN_HINT("FrontMesh::create_taco", owner_thread);
        Exec_Error("No Common Cell in create_taco");
    }
    t.side1 = uint8_t(which_nabor(t.cell1, t.cell2));
    t.side2 = uint8_t(which_nabor(t.cell2, t.cell1));
    t.angle = t.side1 ? taco_angle(t.cell1, t.side1) : 0;
    return t;
}

// Links the sharpest taco until no flagged side is left and returns how many were linked. The cell
// planes must be set beforehand, as the angles are read from them and nothing here fills them for
// existing cells.
int FrontMesh::do_tacos(bool split) {
    TRACE_FN_HINT("FrontMesh::do_tacos", owner_thread);
    const bool timing = timing_switch.load();
    int start = timing ? GlobalData::elapsed_ms(0) : 0;
    node_resize();
    cell_resize();
    build_tacos();
    // The linking tests read the rings and their reaches, so both are brought up to date before
    // the first pick.
    for (int n = 1; n <= nnodes; n++)
        rebuild_vertex(n);
    if (timing) {
        fprintf(log_file(), "BUILD_TACOS TIME %d MS\n", GlobalData::elapsed_ms(start));
        start = GlobalData::elapsed_ms(0);
    }
    int count = 0;
    uint8_t attempts = 0;
    Taco t;
    while (pick_taco(t)) {
        if (t.angle < max_taco_angle) {
            if (link_taco(t, split) >= 1)
                ++count;
            else
                taco_flag(t.cell1, t.side1) = 0;
        } else {
            taco_flag(t.cell1, t.side1) = 0;
        }
        // The counter has eight bits and wraps to 0 at every 256th attempt, which is when an
        // interrupt is looked for.
        if (++attempts == 0) test_interrupt();
    }
    if (timing) fprintf(log_file(), "LINK_TACO TIME = %d MS\n", GlobalData::elapsed_ms(start));
    return count;
}

// The target mesh has its own node numbers, reached through parent. The corner order apex1,
// hinge1, hinge2, apex2 matters, because the face tags written later are placed by it.
int FrontMesh::taco_tetrahedron(const Taco& t) {
    return target->new_tetrahedron(parent.elem[t.apex1], parent.elem[t.hinge1],
                                   parent.elem[t.hinge2], parent.elem[t.apex2], region_number);
}

// Turns c1 from (A1,H1,H2) into (A1,H1,A2) and c2 from (H2,H1,A2) into (A1,A2,H2), so the hinge
// edge leaves the front and A1-A2 takes its place. It makes no test of its own; the callers decide
// whether the taco may close.
void FrontMesh::close_taco(Taco& t, bool tacos) {
    const int A1 = t.apex1, H1 = t.hinge1, H2 = t.hinge2, A2 = t.apex2;
    const int c1 = t.cell1, c2 = t.cell2;
    const int tet = taco_tetrahedron(t);
    // F and G are front cells that already cover the new faces from the other side. They are
    // looked up now because check_facing_cells will remove them together with c1 or c2.
    const int F = oriented_cell(*this, A1, A2, H1), G = oriented_cell(*this, A1, H2, A2);
    set_cell_nodes(c1, A1, H1, A2);
    set_cell_nodes(c2, A1, A2, H2);
    // The node lists must follow the new corners before the neighbours are found again: c2 gains
    // A1 and loses H1, c1 gains A2 and loses H2.
    new_nodecell(A1, c2);
    new_nodecell(A2, c1);
    remove_nodecell(H2, c1);
    remove_nodecell(H1, c2);
    naborize2(A1);
    naborize2(A2);
    // This needs the face numbers of the cells it removes, so cellface is cleared further down and
    // not before.
    check_facing_cells(A1, cellface);
    if (target->keeptags && target->sbdid_tags.rows >= tet) {
        // Each tag goes to the tetrahedron corner opposite its face: c2 held H1, H2 and A2,
        // opposite corner 1, and c1 lay opposite corner 4. F lies opposite H2, corner 3, and G
        // opposite H1, corner 2.
        target->sbdid_tags(tet, 1) = cellface.elem[c2];
        target->sbdid_tags(tet, 4) = cellface.elem[c1];
        if (F) target->sbdid_tags(tet, 3) = cellface.elem[F];
        if (G) target->sbdid_tags(tet, 2) = cellface.elem[G];
    }
    cellface.elem[c1] = cellface.elem[c2] = 0;
    if (F) cellface.elem[F] = 0;
    if (G) cellface.elem[G] = 0;
    // Both planes are set before any angle is taken, because c1 and c2 are neighbours and each
    // angle needs the two planes.
    face_data(c1);
    face_data(c2);
    if (tacos) {
        rebuild_tacos(c1);
        rebuild_tacos(c2);
    }
    for (int n : {A1, H1, H2, A2})
        rebuild_vertex(n);
}

// Gives the new front node J its size, box and parent. The parent is made by splitting the
// matching edge in the target, so front and target stay in step; if that yields no node, the run
// stops with an error.
void FrontMesh::place_split_node(int J, int a, int b, SplitStackEntry& entry) {
    node_resize();
    nodescale.elem[J] = local_size(pos.elem[J]);
    box_node(J);
    cell_resize();
    const int pa = parent.elem[a], pb = parent.elem[b];
    target->naborize3(pa);
    target->naborize3(pb);
    parent.elem[J] = CoreRefine::split_leg3(*target, pa, pb, entry);
    if (parent.elem[J] == 0) {
        TRACE_FN_HINT("FrontMesh::place_split_node", owner_thread);
        char text[160];
        snprintf(text, sizeof text,
                 "The target leg (%d,%d) under the split front edge (%d,%d) could not be split", pa,
                 pb, a, b);
        Exec_Error(text);
    }
    // The cells around J have new corners, so their planes and angles are out of date.
    const LVector& cells = nodecells[J];
    for (int i = 1; i <= cells.length(); i++) {
        face_data(cells.elem[i]);
        rebuild_tacos(cells.elem[i]);
    }
}

// Returns 1 when the taco was closed or pinched out and 0 when it was refused. The tests come
// before any change, so a refusal by one of them leaves the front triangles as they were.
int FrontMesh::link_taco(Taco& t, bool split) {
    TRACE_FN_HINT("FrontMesh::link_taco", owner_thread);
    if (!t.cell1) {
        t.cell1 = common_cell3(t.apex1, t.hinge1, t.hinge2);
        t.cell2 = common_cell3(t.hinge2, t.hinge1, t.apex2);
        if (!t.cell1 || !t.cell2) Exec_Error("Bad Link Cells");
        t.side1 = uint8_t(which_nabor(t.cell1, t.cell2));
        t.side2 = uint8_t(which_nabor(t.cell2, t.cell1));
    }
    if (!t.cell2) Exec_Error("Bad Link Cells");
    const int A1 = t.apex1, H1 = t.hinge1, H2 = t.hinge2, A2 = t.apex2;
    const int P1 = parent.elem[A1], P2 = parent.elem[A2];
    if (reject_facelink && target->side_face(P1, P2) > 0 && !in_ring(A1, A2)) return 0;
    const DPoint3 &X1 = pos.elem[A1], &X2 = pos.elem[A2];
    const double d = dist(X1, X2);
    const double s = local_size(mul(add(X1, X2), 0.5));
    double m = s;
    // The parents' own scales can lower m but not raise it; m is used just for the decision to
    // split the new edge.
    if (target->keepscale && target->nodescale.length() >= std::max(P1, P2))
        m = std::fmin(m, std::fmin(target->nodescale.elem[P1], target->nodescale.elem[P2]));
    const double limit = 100 * s;
    // The fans of the hinge nodes must stay clear of the new faces.
    auto fan_clear = [&](int h, int other, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
        TrianglePlane tp;
        tp.set(a, b, c);
        const LVector& ring = nearset[h];
        for (int i = 1; i <= ring.length(); i++) {
            const int w = ring.elem[i];
            // Edges to the taco's own corners touch the new faces by construction and would count
            // as hits.
            if (w == A1 || w == A2 || w == other) continue;
            DPoint3 dir = sub(pos.elem[w], pos.elem[h]);
            const double l = norm(dir);
            if (l > 0) dir = mul(dir, 1 / l);
            // The test follows the edge's direction on past w for up to 100 local sizes, so a fan
            // edge that merely points at the new face refuses the taco as well.
            if (tp.segment_hit(pos.elem[h], dir, limit, 0.1, true) < limit) return false;
        }
        return true;
    };
    if (!fan_clear(H1, H2, X1, pos.elem[H2], X2)) return 0;
    if (!fan_clear(H2, H1, X1, X2, pos.elem[H1])) return 0;
    if (!valid_taco(t)) return 0;
    // The apexes are joined already and neither new face has a partner to cancel with. Closing
    // would put two more triangles on the edge A1-A2, which already has its own, so the front is
    // parted there instead.
    if (in_ring(A1, A2) && !oriented_cell(*this, A1, H2, A2) && !oriented_cell(*this, A1, A2, H1))
        return pinchout(t) ? 1 : 0;
    close_taco(t, true);
    const int c1 = t.cell1, c2 = t.cell2;
    // A new face that met its opposite was removed in close_taco, and then there is no pair of
    // triangles left to split. With m = 0.5 an edge longer than 0.9 is split.
    if (split && d > 1.8 * m && is_live_cell(c1) && is_live_cell(c2)) {
        const int k1 = which_nabor(c1, c2), k2 = which_nabor(c2, c1);
        if (k1 > 0 && k2 > 0) {
            CoreRefine::SplitLevel level(*target, 0);
            const int J = CoreRefine::split_cell2(*this, c1, k1, c2, k2);
            place_split_node(J, A1, A2, level.entry);
            for (int n : {J, A1, H1, H2, A2})
                rebuild_vertex(n);
        }
    }
    if (link_checks) link_check("TACO", H2);
    return 1;
}

// Tests whether the tetrahedron fits, without changing the front's cells. Edges near the two
// apexes are checked against both new faces and against the ellipsoid along the chord; planes,
// rings and reaches must be current.
bool FrontMesh::valid_taco(const Taco& t) {
    const int A1 = t.apex1, H1 = t.hinge1, H2 = t.hinge2, A2 = t.apex2;
    // Without the index the nodes are those of the boxes' gather (the last
    // one when the nodes are not boxed).
    const bool boxed = node_boxes && use_index;
    if (node_boxes && !boxed) {
        nodeboxes.gather(pos.elem[A1], true);
        nodeboxes.gather(pos.elem[A2], false);
    }
    const DPoint3 &X1 = pos.elem[A1], &X2 = pos.elem[A2];
    const double d = dist(X1, X2);
    const double h1 = cellplane[size_t(t.cell2)].plane.distance(X1);
    const double h2 = cellplane[size_t(t.cell1)].plane.distance(X2);
    // k d is about half the width of the ellipsoid, taken from the shortest of the chord and the
    // two apex heights. For k = 0.3, tt is about 0.4 and g about 0.1, so the foci lie at a tenth
    // and nine tenths of the chord. The 0.25001 keeps the root real at k = 0.5.
    const double k = std::fmin(d, std::fmin(h1, h2)) * (acceptance_factor / 2) / d;
    const double tt = std::sqrt(0.25001 - k * k);
    const double g = 0.5 - tt;
    const DPoint3 F1 = add(mul(X1, 1 - g), mul(X2, g)), F2 = add(mul(X2, 1 - g), mul(X1, g));
    const DPoint3 M = mul(add(X1, X2), 0.5);
    const int parents[4] = {parent.elem[A1], parent.elem[H1], parent.elem[H2], parent.elem[A2]};
    // This test needs just the four parents, so it comes before the costlier pass over the edges.
    if (reject_facelink) {
        work1.resize(0, work1.capacity());
        for (int p : parents)
            work1.push(p);
        if (target->common_face_of_nodes(work1) >= 1) return false;
    }
    // The two new faces must not be pierced, and no edge may enter the thin
    // ellipsoid around the chord A1-A2 (any of the three makes it invalid,
    // so one pass over the gathered edges tests them all).
    const Pierce face1(*this, X1, pos.elem[H2], X2, {A1, H2, A2}, 0.1, false);
    const Pierce face2(*this, X1, X2, pos.elem[H1], {A1, A2, H1}, 0.1, false);
    // The faces that parent p belongs to (bit 1 face1, of A1, H2 and A2; bit
    // 2 face2, of A1, A2 and H1): their tests pass over its edges.
    auto owns = [&](int p) {
        // Nodes are compared by parent because pinchout leaves several front nodes with one
        // parent, and such copies coincide with the taco's corners. An apex gives 3, H1 gives 2
        // and H2 gives 1.
        if (p != parents[0] && p != parents[1] && p != parents[2] && p != parents[3]) return 0;
        const int apex = p == parents[0] || p == parents[3] ? 3 : 0;
        return apex | (p == parents[2] ? 1 : 0) | (p == parents[1] ? 2 : 0);
    };
    const double lens = 0.5 * d, far = 0.5 * d * (1 + 1e-5);
    // Whether an edge of node u, at distance dm from M (the ball's test
    // computes it), makes the taco invalid (inlined in both passes: the early
    // outs run per node).
    auto blocks = [&](int u, double dm) __attribute__((always_inline)) {
        if (!is_live_node(u)) return false;
        const int pu = parent.elem[u];
        const DPoint3& U = pos.elem[u];
        // The reach is the length of the node's longest edge, so its edges lie in a ball of that
        // radius around U, and a ball clear of a test region spares the walk over the ring.
        const double reach = ring_reach[size_t(u)];
        const bool all = !use_index;
        const int ou = owns(pu);
        const bool t1 = !(ou & 1) && (all || face1.node_may_cut(U, reach));
        const bool t2 = !(ou & 2) && (all || face2.node_may_cut(U, reach));
        const double r = (lens + reach) * (1 + 1e-9);
        const double um = ou ? 0 : dm;
        const bool t3 = !ou && (all || um < r);
        if (!t1 && !t2 && !t3) return false;
        // The height of U over each face plane is the same for all its edges, so it is worked out
        // once.
        const double du1 = t1 ? face1.tp.plane.distance(U) : 0;
        const double du2 = t2 ? face2.tp.plane.distance(U) : 0;
        const LVector& ring = nearset[u];
        const int* around = ring.elem;
        const int32_t* parents_of = parent.elem;
        const DPoint3* at = pos.elem;
        for (int q = 1, L = ring.length(); q <= L; q++) {
            const int w = around[q];
            // An edge appears in the rings of both its ends and is tested from the lower number.
            // Skipping by reach stays sound, since the reach of that end covers this edge too.
            if (w <= u) continue;
            const int pw = parents_of[w];
            const DPoint3& W = at[w];
            const int ow = owns(pw);
            if (t1 && !(ow & 1) && face1.cuts(U, du1, W)) return true;
            if (t2 && !(ow & 2) && face2.cuts(U, du2, W)) return true;
            // The ellipsoid lies in the ball of radius d / 2 around M: an edge
            // that stays outside it cannot enter.
            // An edge whose ends both lie past far along U - M stays outside
            // it too (the margin over its bound dwarfs the rounding).
            if (t3 && !ow && !(um > far && dot(sub(W, M), sub(U, M)) > far * um) &&
                !(point_segment_distance3(M, U, W) > 0.5 * d * (1 + 1e-6))) {
                DPoint3 on_chord, X;
                // X is the point of the edge nearest the chord. It is inside the ellipsoid when
                // its distances to the two foci add up to less than 0.999 d.
                const double Z = segment_distance3(on_chord, X1, X2, X, U, W);
                if (Z < d && dist(X, F1) + dist(X, F2) < 0.999 * d) return true;
            }
        }
        return false;
    };
    if (boxed) {
        // The nodes of the boxes within the reach of the apexes' boxes, past
        // a ball around M holding the three tests' balls.
        const double ball =
            std::fmax(lens, std::fmax(dist(face1.m, M) + face1.R, dist(face2.m, M) + face2.R));
        int anchors[2][3];
        for (int i = 0; i < 2; i++) {
            const BoxIndex b = nodeboxes.locate(i == 0 ? X1 : X2);
            anchors[i][0] = b.i;
            anchors[i][1] = b.j;
            anchors[i][2] = b.k;
        }
        return !each_boxed(anchors, 2, [&](int u, uint64_t) {
            const double reach = ring_reach[size_t(u)];
            const double um = dist(pos.elem[u], M);
            // An edge is no longer than the reach of its node, so a node farther from M than this
            // cannot bring one into the balls. The factors 1.1 and 1 + 1e-6 are margin.
            if (um > (ball + 1.1 * reach) * (1 + 1e-6)) return false;
            return blocks(u, um);
        });
    }
    const LVectorV& lists = nodeboxes.result;
    for (int i = 1; i <= lists.length(); i++) {
        const LVector& list = *lists.elem[i];
        for (int j = 1; j <= list.length(); j++) {
            const int u = list.elem[j];
            if (is_live_node(u) && blocks(u, dist(pos.elem[u], M))) return false;
        }
    }
    return true;
}

// Parts the front along A1-A2 by giving the H1 side copies of both apexes. C2 becomes
// (A1c,H1,A2c), C1 becomes (A1,A2,H2), and the cells already on the edge are shared out, v to C2
// and w to C1.
bool FrontMesh::pinchout(Taco& t) {
    TRACE_FN_HINT("FrontMesh::pinchout", owner_thread);
    int A1 = t.apex1, A2 = t.apex2;
    const int H1 = t.hinge1, H2 = t.hinge2;
    const int C1 = t.cell1, C2 = t.cell2;
    common_cells(work1, A1, A2);
    if (work1.length() == 0) return false;
    int v = work1.elem[1], w = work1.length() >= 2 ? work1.elem[2] : 0;
    if (!C1 || !C2) Exec_Error("No Common Cell");
    const int tet = taco_tetrahedron(t);
    if (target->keeptags && target->sbdid_tags.rows >= tet) {
        // These two faces carry the only tags here: link_taco and simple_taco come this way when
        // no front cell covers the other two.
        target->sbdid_tags(tet, 4) = cellface.elem[C1];
        target->sbdid_tags(tet, 1) = cellface.elem[C2];
    }
    cellface.elem[C1] = cellface.elem[C2] = 0;
    const int A2c = new_node(pos.elem[A2], nbdid.elem[A2]);
    const int A1c = new_node(pos.elem[A1], nbdid.elem[A1]);
    node_resize();
    box_node(A2c);
    box_node(A1c);
    // A copy stands for the same target node as its original, so later tetrahedra on either side
    // of the cut meet at one node.
    parent.elem[A2c] = parent.elem[A2];
    parent.elem[A1c] = parent.elem[A1];
    nodescale.elem[A2c] = nodescale.elem[A2];
    nodescale.elem[A1c] = nodescale.elem[A1];
    // N1 across (A1, H1) of C1, N2 across (H2, A2) of C2.
    const int N1 = nabor(C1, which_node(C1, H2));
    const int N2 = nabor(C2, which_node(C2, H1));
    // C2 will run along the edge from A2c to A1c, so its partner must run from A1 to A2. If the
    // first cell does not, the second is tried and the two swap roles.
    int side = oriented_side_slot(v, A1, A2);
    if (!side && w) {
        side = oriented_side_slot(w, A1, A2);
        if (side) std::swap(v, w);
    }
    if (!side) {
        Dialog::askok("ERROR", "CAN'T MATCH PRIOR CELLS");
        return false;
    }
    const int r = nodix(v, side);
    replace_node(C2, H2, A1c);
    replace_node(C2, A2, A2c);
    for (int x : {H2, A2, A1})
        remove_nodecell(x, C2);
    new_nodecell(A1c, C2);
    new_nodecell(A2c, C2);
    replace_node(C1, H1, A2);
    remove_nodecell(H1, C1);
    new_nodecell(A2, C1);
    // The links are set by hand while the copies are not yet known to the other cells. Once they
    // are parted, the renaming below can spread from C2 without crossing over to C1 by way of the
    // old edge.
    nabor(C2, which_node(C2, A2c)) = N1;
    if (N1 > 0) replace_nabor(N1, C1, C2);
    nabor(C2, which_node(C2, H1)) = v;
    nabor(v, side) = C2;
    nabor(C1, which_node(C1, A1)) = N2;
    if (N2 > 0) replace_nabor(N2, C2, C1);
    nabor(C1, which_node(C1, H2)) = w;
    if (w > 0) replace_nabor(w, v, C1);
    // The list is emptied here because propagate_renode only adds to it, and both renamings share
    // it.
    renodes.resize(0, renodes.capacity());
    propagate_renode(C2, A2, A2c);
    propagate_renode(C2, A1, A1c);
    for (int x : {H2, H1, A2, A1, A2c, A1c, r})
        naborize2(x);
    check_facing_cells(H2, cellface);
    for (int c : {C1, C2, v}) {
        face_data(c);
        rebuild_tacos(c);
    }
    // The renamed cells have new names in the rings of all their corners, not just around the
    // taco, so each node gathered on the way is rebuilt.
    for (int i = 1; i <= renodes.length(); i++)
        rebuild_vertex(renodes.elem[i]);
    if (link_checks) link_check("PINCHOUT", H2);
    return true;
}

// Links a taco given by its nodes without the fit tests or the splitting of link_taco; the two
// cells must exist or create_taco raises an error. Closing this way leaves the angles and flags of
// the changed cells alone, so they have to be rebuilt before the next pick.
int FrontMesh::simple_taco(int apex1, int hinge1, int hinge2, int apex2) {
    TRACE_FN_HINT("FrontMesh::simple_taco", owner_thread);
    Taco t = create_taco(apex1, hinge1, hinge2, apex2);
    if (!in_ring(apex1, apex2) || oriented_cell(*this, apex1, hinge2, apex2) ||
        oriented_cell(*this, apex1, apex2, hinge1)) {
        close_taco(t, false);
        return 1;
    }
    return pinchout(t) ? 1 : 0;
}
