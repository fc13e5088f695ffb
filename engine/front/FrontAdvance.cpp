// The advance of one node of the three-dimensional front: its direction,
// step and solid angle, the ray search for facing front cells, the piercing
// tests of candidate triangles, the move of the node with one tetrahedron per
// front triangle around it, the prism that closes a narrow tunnel, and the
// diagnostic check of the target mesh.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/DebugMesh.h"
#include "front/FrontMesh.h"
#include "front/FrontSearch.h"
#include "mesh/CompMesh.h"
#include "mesh/ListScan.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

using namespace point_ops;

namespace {

// Volume of the regular tetrahedron of unit edge.
constexpr double regular_volume = 0.11785;

// Bit for bit the same point (the sign of a zero counts).
bool same(const DPoint3& a, const DPoint3& b) {
    return std::memcmp(&a, &b, sizeof(DPoint3)) == 0;
}

// A vector of zero length comes back unchanged instead of being divided by zero, so a direction
// made here has length 1 or is still zero.
DPoint3 unit(const DPoint3& a) {
    const double l = norm(a);
    return l > 0 ? mul(a, 1 / l) : a;
}

// The live cells of the last ray search's boxes, once each in gather order
// (advance3d's clearance test reads them after the search).
thread_local std::vector<int> cells_met;

// Each node of the gathered boxes, in gather order.
template <class F> void each_gathered(BoxArray& boxes, F&& f) {
    const LVectorV& lists = boxes.result;
    for (int i = 1; i <= lists.length(); i++) {
        const LVector& list = *lists.elem[i];
        for (int j = 1; j <= list.length(); j++)
            f(list.elem[j]);
    }
}

} // namespace

// Walks from start in steps of 5% of the local size until the steps, each measured in the mean of
// the sizes at its two ends, add up to one. With a constant size of 2 a step is 0.1 long and
// counts 0.05, so the walk ends after about 20 steps, some 2 away. A zero dir also ends: the sum
// still grows, and the length returned is 0.
double FrontMesh::integrate_scale(DPoint3& end, const DPoint3& start, const DPoint3& dir,
                                  double size) {
    DPoint3 X = start;
    double s = size, sum = 0;
    size_field::BoxedWalk walk;
    for (int steps = 0;; steps++) {
        const double step = 0.05 * s;
        const DPoint3 Y = add(X, mul(dir, step));
        const double h = local_size(Y, walk);
        sum += step / ((s + h) / 2);
        // A size that is not positive would never end the walk.
        if (!(sum < 1) || !(h > 0) || steps > 100000) {
            // Written as a negation, the test on the sum also stops on a NaN. The end is the last
            // point tried, so the length may pass the exact place by part of one step.
            end = Y;
            return dist(end, start);
        }
        s = h;
        X = Y;
    }
}

// Recomputes what advance3d reads of a node: ordered ring, direction, trial point, step and solid
// angle. A dead node, or one with fewer than three ring nodes, returns early: its former values
// stay and it is not queued here.
void FrontMesh::vertex_data(int n) {
    if (!is_live_node(n)) return;
    node_resize();
    // The cells are put in order before the ring is taken from them: the angle loop below reads
    // ring nodes i and i + 1 as one front triangle, with the last followed by the first.
    order_nodecells(n);
    LVector& ring = nearset[n];
    node_ring(ring, n);
    const int k = ring.length();
    if (k < 3) return;
    const DPoint3 P = pos.elem[n];
    DPoint3 D = {0, 0, 0}, N = {0, 0, 0};
    // Each ring direction once, for the mean direction and the solid angles.
    ring_dirs.resize(size_t(k) + 1);
    for (int i = 1; i <= k; i++) {
        DPoint3& u = ring_dirs[size_t(i)];
        u = sub(pos.elem[ring.elem[i]], P);
        normalize3(u);
        D = add(D, u);
    }
    // The mean of unit vectors gets shorter the more they cancel. Around a node in a flat front it
    // is near zero and gives no usable direction, while at a sharp tip it stays long.
    D = mul(D, 1.0 / k);
    const LVector& cells = nodecells[n];
    for (int i = 1; i <= k && i <= cells.length(); i++)
        N = add(N, cellplane[size_t(cells.elem[i])].plane.n);
    N = mul(N, 1.0 / k);
    DPoint3 dir;
    // The mean normal serves where the normals nearly agree or the ring directions cancel.
    // Elsewhere the mean ring direction is taken, turned to the side of the normals: with N =
    // (0,0,0.5) and D = (0,0,-0.4) the product is -0.2, so the direction becomes (0,0,0.4) before
    // it is scaled to length 1.
    if (norm(N) > 0.8 || norm(D) <= 0.01)
        dir = N;
    else
        dir = dot(N, D) < -0.01 ? mul(D, -1) : D;
    dir = unit(dir);
    DPoint3 T;
    double s;
    const double size = nodescale.elem[n];
    // Only a walk through the target's size field is kept.
    const bool keep = target && size_features;
    if (keep && size_walks.size() <= size_t(n)) size_walks.resize(size_t(std::max(n, nnodes)) + 1);
    // The pointer is taken after the resize above, which may move the array. It is null when walks
    // are not kept.
    SizeWalk* w = keep ? &size_walks[size_t(n)] : nullptr;
    // A kept walk is used again only if the size source, start, direction and starting size all
    // match bit for bit. A ring node refreshed because its neighbour moved often keeps its own
    // start, but a changed direction still forces a new walk.
    if (w && w->source == size_source && same(w->start, P) && same(w->dir, dir) &&
        std::memcmp(&w->size, &size, sizeof size) == 0) {
        T = w->end;
        s = w->length;
    } else {
        s = integrate_scale(T, P, dir, size);
        if (w) *w = {P, dir, T, size, s, size_source};
    }
    protodir.elem[n] = dir;
    protopos.elem[n] = T;
    protoscale.elem[n] = s;
    double angle = 0;
    DPoint3 t = sub(T, P);
    normalize3(t);
    for (int i = 1; i <= k; i++) {
        const DPoint3& a = pos.elem[ring.elem[i]];
        const DPoint3& b = pos.elem[ring.elem[i % k + 1]];
        // The angles are fractions of the whole sphere, added or taken away by the side on which
        // the triangle lies as seen along the step. A negative total stands for the rest of the
        // sphere: -0.3 becomes 0.7, which advance3d refuses as above 0.667.
        const double w = solid_angle_unit3(t, ring_dirs[size_t(i % k + 1)], ring_dirs[size_t(i)]);
        if (tetra_volume(T, b, a, P) > 0)
            angle += w;
        else
            angle -= w;
    }
    if (angle < 0) angle += 1;
    solidang.elem[n] = angle;
    queue_node(n);
}

double FrontMesh::hit_cell(int c, const DPoint3& origin, const DPoint3& dir, double limit,
                           double tol) {
    return cellplane[size_t(c)].segment_hit(origin, dir, limit, tol, true);
}

// Fills hitcells and hitdist in parallel with the facing cells that the ray from n meets within
// three steps. Distances are stored in steps, so a hit at 3 with L = 2 is kept as 1.5. The
// direction, trial point and step must be set beforehand. It also leaves cells_met filled for
// advance3d, with the node's own cells still in it.
void FrontMesh::find_hits(int n) {
    const double L = protoscale.elem[n];
    const LVector& own = nodecells[n];
    hitcells.resize(0, hitcells.capacity());
    hitdist.resize(0, hitdist.capacity());
    nodeboxes.gather(protopos.elem[n], true);
    visit_clear();
    const DPoint3 P = pos.elem[n], dir = protodir.elem[n];
    // The gathered nodes, then their live cells once each in gather order,
    // then the cells' tests: each pass fetches ahead what it reads next (on
    // a front of many nodes the node lists and planes come from memory).
    thread_local std::vector<int> nodes_met;
    std::vector<int>& near = nodes_met;
    std::vector<int>& met = cells_met;
    near.clear();
    met.clear();
    each_gathered(nodeboxes, [&](int u) { near.push_back(u); });
    const LVector* rows = nodecells.rows;
    const int listed = nodecells.length();
    for (size_t i = 0; i < near.size(); i++) {
        if (i + 8 < near.size()) __builtin_prefetch(rows + near[i + 8]);
        if (i + 4 < near.size()) {
            const int v = near[i + 4];
            if (v >= 1 && v <= listed) __builtin_prefetch(rows[v].elem + 1);
        }
        const LVector& cells = nodecells[near[i]];
        for (int j = 1; j <= cells.length(); j++) {
            const int c = cells.elem[j];
            // A cell is listed at each of its corners, so without the mark it would be tested up
            // to three times and its hit recorded as often.
            if (visited(c)) continue;
            visit(c);
            if (is_live_cell(c)) met.push_back(c);
        }
    }
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < met.size(); i++) {
        if (i + ahead < met.size()) __builtin_prefetch(&cellplane[size_t(met[i + ahead])]);
        const int c = met[i];
        // Most cells miss the ray: those the hit test turns away before its
        // barycentric test (behind the node, facing away, or beyond the
        // limit) are passed over here, and the node's own cells are looked
        // up for the hits alone.
        const Plane3& plane = cellplane[size_t(c)].plane;
        // The ray meets the plane at g / -cn. With L = 1, g = 2 and cn = -0.5 that is 4, beyond
        // the limit of 3, and the comparison 2 >= 0.5 * 3 drops the cell without a division.
        const double g = plane.distance(P);
        if (g <= 0.0) continue;
        const double cn = dot(plane.n, dir);
        if (cn >= 0.0 || std::fabs(g) >= std::fabs(cn) * (3 * L)) continue;
        const double t = hit_cell(c, P, dir, 3 * L, 0.5);
        if (t < 3 * L && !list_find(own, c)) {
            hitcells.push(c);
            hitdist.push(t / L);
        }
    }
}

// The same search from the centroid of cell c, with the step and direction handed in. It
// overwrites hitcells and hitdist, so a caller must have taken what it needs from an earlier
// search, but it leaves cells_met alone. Cell c itself is not filtered out here; advance_tunnel
// drops it through its test for shared corners.
void FrontMesh::find_hits_k(int c, double L, const DPoint3& dir) {
    hitcells.resize(0, hitcells.capacity());
    hitdist.resize(0, hitdist.capacity());
    const DPoint3 &A = pos.elem[nodix(c, 1)], &B = pos.elem[nodix(c, 2)],
                  &C = pos.elem[nodix(c, 3)];
    const DPoint3 O = {(A.x + B.x + C.x) / 3, (A.y + B.y + C.y) / 3, (A.z + B.z + C.z) / 3};
    nodeboxes.gather(add(O, mul(dir, L)), true);
    visit_clear();
    each_gathered(nodeboxes, [&](int u) {
        const LVector& cells = nodecells[u];
        for (int j = 1; j <= cells.length(); j++) {
            const int g = cells.elem[j];
            if (visited(g) || !is_live_cell(g)) continue;
            const double t = hit_cell(g, O, dir, 3 * L, 0.5);
            if (t < 3 * L) {
                hitcells.push(g);
                hitdist.push(t / L);
            }
            visit(g);
        }
    });
}

namespace {

double sq(const DPoint3& a, const DPoint3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

FrontMesh::Pierce::Pierce(FrontMesh& f, const DPoint3& A, const DPoint3& B, const DPoint3& C,
                          std::initializer_list<int> nodes, double tolerance, bool strict)
    : a(A), b(B), c(C), tol(tolerance), straddle(strict) {
    tp.set(A, B, C);
    // The ball around the centroid m with radius R holds the whole triangle, as R is the largest
    // distance to a corner.
    m = {(A.x + B.x + C.x) / 3, (A.y + B.y + C.y) / 3, (A.z + B.z + C.z) / 3};
    R2 = std::fmax(sq(m, A), std::fmax(sq(m, B), sq(m, C)));
    R = std::sqrt(R2);
    // Corners are remembered by their target node, not their front node, because several front
    // nodes can stand on one target node. An edge that ends at any of them touches the triangle at
    // its corner and must not count as cutting it.
    for (int n : nodes)
        parents[count++] = f.parent.elem[n];
}

// Tests the front edges at the nodes last gathered in nodeboxes, so the caller has to gather
// around the triangle first. It stops at the first edge that cuts.
bool FrontMesh::pierced(const Pierce& t) {
    const LVectorV& lists = nodeboxes.result;
    for (int i = 1; i <= lists.length(); i++) {
        const LVector& list = *lists.elem[i];
        for (int j = 1; j <= list.length(); j++) {
            const int u = list.elem[j];
            if (!is_live_node(u) || t.excludes(parent.elem[u])) continue;
            const DPoint3& U = pos.elem[u];
            if (use_index && !t.node_may_cut(U, ring_reach[size_t(u)])) continue;
            const double du = t.tp.plane.distance(U);
            const LVector& ring = nearset[u];
            for (int r = 1; r <= ring.length(); r++) {
                const int w = ring.elem[r];
                // An edge is tested from its lower-numbered end: edge 5-9 is tested at node 5 and
                // passed over at node 9.
                if (w <= u || t.excludes(parent.elem[w])) continue;
                if (t.cuts(U, du, pos.elem[w])) return true;
            }
        }
    }
    return false;
}

// The point p is not a front node, so only the parents of a and b are excluded. The boxes must
// have been gathered beforehand, as ring_pierced does in its simple branch.
bool FrontMesh::cut_cellp(int a, int b, const DPoint3& p) {
    return pierced(Pierce(*this, pos.elem[a], pos.elem[b], p, {a, b}, 0.01, true));
}

bool FrontMesh::cut_cell(int a, int b, int c) {
    return pierced(Pierce(*this, pos.elem[a], pos.elem[b], pos.elem[c], {a, b, c}, 0.1, false));
}

// Tells whether a front edge cuts one of the side triangles that the tetrahedra around n would
// have, made of two successive ring nodes and T. Both branches use the same tolerance and the
// strict test; the second only saves gathering the boxes anew for each triangle.
bool FrontMesh::ring_pierced(int n, const DPoint3& T) {
    const LVector& ring = nearset[n];
    const int k = ring.length();
    // The fast branch keeps one bit per triangle in a 64-bit word, hence the limit of 64 ring
    // nodes. Larger rings, very short ones and a front without filled boxes go triangle by
    // triangle.
    if (!use_index || !node_boxes || nodeboxes.empty() || k < 3 || k > 64) {
        for (int i = 1; i <= k; i++) {
            const int a = ring.elem[i], b = ring.elem[i % k + 1];
            nodeboxes.gather(pos.elem[a], true);
            nodeboxes.gather(pos.elem[b], false);
            if (cut_cellp(a, b, T)) return true;
        }
        return false;
    }
    // Triangle i (0-based) is ring node i, the next one and T; it meets the
    // nodes of the boxes within the reach of its two ring nodes' boxes.  One
    // pass over the union of those boxes tests each node against the
    // triangles whose boxes hold it, after a ball around T that holds every
    // triangle's centroid ball.
    ring_faces.clear();
    double ball = 0;
    for (int i = 0; i < k; i++) {
        const int a = ring.elem[i + 1], b = ring.elem[(i + 1) % k + 1];
        ring_faces.emplace_back(*this, pos.elem[a], pos.elem[b], T,
                                std::initializer_list<int>{a, b}, 0.01, true);
        const Pierce& f = ring_faces.back();
        ball = std::fmax(ball, dist(f.m, T) + f.R);
        const BoxIndex x = nodeboxes.locate(pos.elem[a]);
        ring_boxes[i][0] = x.i;
        ring_boxes[i][1] = x.j;
        ring_boxes[i][2] = x.k;
    }
    // First the nodes with a triangle their edges may cut (their rings
    // fetched ahead), then their edges' tests.
    struct Near {
        int node;
        uint64_t faces;
    };
    thread_local std::vector<Near> near_nodes;
    std::vector<Near>& near = near_nodes;
    near.clear();
    const LVector* rings = nearset.rows;
    each_boxed(ring_boxes, k, [&](int u, uint64_t nodes) {
        if (!is_live_node(u)) return false;
        const DPoint3& U = pos.elem[u];
        const double reach = ring_reach[size_t(u)];
        // The small margin keeps rounding in this coarse test from dropping a node that the finer
        // test for a single triangle would have kept.
        if (dist(U, T) > (ball + reach) * (1 + 1e-6)) return false;
        const int pu = parent.elem[u];
        // Ring node i's box within the reach: triangles i and i - 1.
        uint64_t faces = 0;
        // Triangle i spans ring nodes i and i + 1, so a set bit i selects triangles i and i - 1,
        // and bit 0 wraps round to the last one. With k = 5 and only bit 0 set, the word becomes
        // 10001 in binary: triangles 0 and 4. The step m &= m - 1 clears the lowest set bit.
        for (uint64_t m = nodes | nodes >> 1 | (nodes & 1) << (k - 1); m; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            const Pierce& f = ring_faces[size_t(i)];
            if (f.excludes(pu) || !f.node_may_cut(U, reach)) continue;
            faces |= uint64_t(1) << i;
        }
        if (faces) {
            __builtin_prefetch(rings + u);
            near.push_back({u, faces});
        }
        return false;
    });
    const int listed = nearset.length();
    for (size_t i = 0; i < near.size(); i++) {
        if (i + 4 < near.size()) {
            const int v = near[i + 4].node;
            if (v >= 1 && v <= listed) __builtin_prefetch(rings[v].elem + 1);
        }
        const int u = near[i].node;
        const DPoint3& U = pos.elem[u];
        const Pierce* faces[64];
        double du[64];
        int count = 0;
        for (uint64_t m = near[i].faces; m; m &= m - 1) {
            // Pointers into ring_faces may be kept here because the vector was filled completely
            // above and does not grow any more.
            const Pierce& f = ring_faces[size_t(__builtin_ctzll(m))];
            faces[count] = &f;
            du[count++] = f.tp.plane.distance(U);
        }
        const LVector& uring = nearset[u];
        for (int q = 1; q <= uring.length(); q++) {
            const int w = uring.elem[q];
            if (w <= u) continue;
            const int pw = parent.elem[w];
            const DPoint3& W = pos.elem[w];
            for (int j = 0; j < count; j++) {
                // Most edges do not straddle the plane (the first test of cuts).
                const Pierce& f = *faces[j];
                // Only distances of opposite sign give a negative product: 0.2 and -0.1 go on to
                // the full test, 0.2 and 0.3 do not, nor does an end exactly on the plane.
                if (!(du[j] * f.tp.plane.distance(W) < 0)) continue;
                if (!f.excludes(pw) && f.cuts(U, du[j], W)) return true;
            }
        }
    }
    return false;
}

// Returns 1 when n has moved, 0 when the step is refused and -1 when advance_tunnel closed a prism
// instead. All refusals come before the first change to the target mesh or the front's triangles,
// but by then the trial point, direction and step of n may already have been altered.
int FrontMesh::advance3d(int n, bool tunnel, bool rings_only) {
    TRACE_FN_HINT("FrontMesh::advance3d", owner_thread);
    if (solidang.elem[n] > 0.667) return 0;
    const DPoint3 P = pos.elem[n];
    // A fixed point the front must reach, when one lies within about one step
    // of the node and of its trial position.
    int candidate = 0;
    if (front_domain && target) {
        const LVector& fixed = front_domain->fixed_points;
        double best = 1e300;
        for (int i = 1; i <= fixed.length(); i++) {
            const int o = fixed.elem[i];
            if (o < 1 || o > target->nnodes) continue;
            const DPoint3& X = target->pos.elem[o];
            // The sum of the two distances is smallest on the straight line from node to trial
            // point, where it equals the step. The bound of 1.4 steps below therefore takes in a
            // slim ellipsoid around that line.
            const double sum = dist(X, P) + dist(X, protopos.elem[n]);
            if (sum < best) {
                best = sum;
                candidate = o;
            }
        }
        if (candidate && best < 1.4 * protoscale.elem[n]) {
            const DPoint3& X = target->pos.elem[candidate];
            protopos.elem[n] = X;
            protodir.elem[n] = unit(sub(X, P));
        } else {
            candidate = 0;
        }
    }
    // The search follows the choice of a fixed point because it gathers boxes around the trial
    // point and shoots along the direction, both of which may just have been changed.
    find_hits(n);
    double H = 1e300;
    for (int i = 1; i <= hitdist.length(); i++)
        H = std::fmin(H, hitdist.elem[i]);
    if (H < step_factor) return 0;
    const double S0 = protoscale.elem[n];
    DPoint3 T;
    double c;
    // H is the nearest hit in steps, 1e300 if there was none. Beyond 2 the full step leaves at
    // least another step free.
    if (H > 2) {
        T = protopos.elem[n];
        c = S0;
    } else if (!candidate) {
        if (tunnel && H < 1.5) {
            const int r = advance_tunnel(n);
            if (r != 0) return r;
        }
        // The node goes half way to the facing cell, leaving the other half to the far side: H =
        // 1.6 with a step of 1 gives a move of 0.8. The stored step is then reset to the local
        // size at P, so S below can differ from S0.
        c = H / 2 * S0;
        T = add(P, mul(protodir.elem[n], c));
        protopos.elem[n] = T;
        protoscale.elem[n] = local_size(P);
    } else if (H > 1.75) {
        // A fixed point cannot be moved closer, so the step is taken whole or not at all: at H =
        // 1.8 it is taken, at H = 1.7 the advance is refused.
        T = target->pos.elem[candidate];
        c = S0;
    } else {
        return 0;
    }
    const double S = protoscale.elem[n];
    // One percent of a regular tetrahedron with edge S; for S = 2 that is 0.01 * 0.11785 * 8,
    // about 0.0094. Each new tetrahedron must reach it, and the negated comparison below also
    // refuses a NaN volume.
    const double floor = 0.01 * regular_volume * S * S * S;
    const LVector& own = nodecells[n];
    for (int i = 1; i <= own.length(); i++) {
        const int f = own.elem[i];
        const double v = tetra_volume(target->pos.elem[parent.elem[nodix(f, 1)]],
                                      target->pos.elem[parent.elem[nodix(f, 2)]],
                                      target->pos.elem[parent.elem[nodix(f, 3)]], T);
        if (!(v >= floor)) return 0;
    }
    const double clearance = c * acceptance_factor;
    // The cells of the ray search's boxes (no cell has changed since): the
    // triangle is no nearer than its plane (the cheaper test before the
    // search of the node's own cells).
    for (const int g : cells_met) {
        TrianglePlane& tp = cellplane[size_t(g)];
        // A cell without area has no usable plane, so it is not passed over here and goes on to
        // the exact distance.
        if (use_index && tp.plane.twice_area != 0 && !(std::fabs(tp.plane.distance(T)) < clearance))
            continue;
        // The node's own cells are the bases of the new tetrahedra and may lie close to T, so they
        // do not count against the clearance.
        if (list_find(own, g)) continue;
        DPoint3 out;
        if (tp.closest_point(out, T, true, true) < clearance) return 0;
    }
    if (ring_pierced(n, T)) return 0;
    int tip;
    if (candidate) {
        tip = candidate;
        // Once reached, the fixed point leaves the list, so that no later advance takes it as its
        // goal again.
        front_domain->fixed_points.remove_value(candidate);
    } else {
        tip = target->new_node(T, region_number);
    }
    const bool tags = target->keeptags != 0;
    for (int i = 1; i <= own.length(); i++) {
        const int f = own.elem[i];
        const int t = target->new_tetrahedron(parent.elem[nodix(f, 1)], parent.elem[nodix(f, 2)],
                                              parent.elem[nodix(f, 3)], tip, region_number);
        // The front triangle supplies the first three nodes of the tetrahedron, and its face tag
        // goes to column 4. It is read before being set to zero: after the move the same front
        // cell has its corner at T and no longer lies on that face.
        if (tags && target->sbdid_tags.rows >= t) target->sbdid_tags(t, 4) = cellface.elem[f];
        cellface.elem[f] = 0;
    }
    const BoxIndex old =
        node_boxes && size_t(n) < nodeboxindex.size() ? nodeboxindex[size_t(n)] : BoxIndex{};
    // The front keeps node n and its triangles. Only its place and its parent change, and the
    // triangles around it thereby become the outer sides of the new tetrahedra.
    pos.elem[n] = T;
    const double h = local_size(T);
    nodescale.elem[n] = h;
    if (target->keepscale && target->nodescale.length() >= tip) target->nodescale.elem[tip] = h;
    parent.elem[n] = tip;
    if (node_boxes && !nodeboxes.empty()) nodeboxindex[size_t(n)] = nodeboxes.move_item(n, old, T);
    if (link_checks) link_check("ADVANCE", n);
    nodal_face_data(n);
    auto refresh = [&](int m) { rings_only ? rebuild_vertex(m) : vertex_data(m); };
    refresh(n);
    // The directions, angles and steps of the ring nodes depend on where n lies, so they are
    // refreshed too. The loop runs over a copy because refreshing rewrites ring lists.
    work2.copy(nearset[n]);
    for (int i = 1; i <= work2.length(); i++)
        refresh(work2.elem[i]);
    return 1;
}

// Looks for a front triangle facing one of n's own, fills the prism between them with three
// tetrahedra and puts six side triangles in place of the two. It returns -1 when done and 0 when
// refused, and up to the last refusal neither mesh has been changed.
int FrontMesh::advance_tunnel(int n) {
    TRACE_FN_HINT("FrontMesh::advance_tunnel", owner_thread);
    const double S = protoscale.elem[n];
    const DPoint3 dir = protodir.elem[n];
    int own_cell = 0, hit = 0, rotation = 0;
    double best = 1e300;
    work1.copy(nodecells[n]);
    for (int i = 1; i <= work1.length(); i++) {
        const int g = work1.elem[i];
        find_hits_k(g, S, dir);
        if (hitcells.length() == 0) continue;
        int m = 0;
        double dm = 1e300;
        for (int j = 1; j <= hitcells.length(); j++)
            if (hitdist.elem[j] < dm) {
                dm = hitdist.elem[j];
                m = hitcells.elem[j];
            }
        if (!(dm <= 1)) continue;
        bool shared = false;
        for (int a = 1; a <= 3; a++)
            if (which_node(m, nodix(g, a))) shared = true;
        if (shared) continue;
        // The two triangles must face each other: a value of 0.7 allows their normals to be up to
        // about 45 degrees from exactly opposed.
        if (-dot(cellplane[size_t(m)].plane.n, cellplane[size_t(g)].plane.n) < 0.7) continue;
        const DPoint3 &g1 = pos.elem[nodix(g, 1)], &g2 = pos.elem[nodix(g, 2)],
                      &g3 = pos.elem[nodix(g, 3)];
        // Facing triangles run round in opposite senses, so the second corner of one pairs with
        // the third of the other. The three rotations are tried and the smallest root of the
        // summed squares wins. Three gaps of 0.8 S give 1.39 S and pass; three of 0.9 S give 1.56
        // S and fail.
        for (int r = 0; r < 3; r++) {
            const DPoint3& m1 = pos.elem[nodix(m, r + 1)];
            const DPoint3& m2 = pos.elem[nodix(m, (r + 1) % 3 + 1)];
            const DPoint3& m3 = pos.elem[nodix(m, (r + 2) % 3 + 1)];
            const double d1 = dist(g1, m1), d2 = dist(g2, m3), d3 = dist(g3, m2);
            const double J = std::sqrt(d1 * d1 + d2 * d2 + d3 * d3);
            if (J / S <= 1.5 && J < best) {
                best = J;
                own_cell = g;
                hit = m;
                rotation = r;
            }
        }
    }
    if (!own_cell) return 0;
    const int h1 = nodix(own_cell, 1), h2 = nodix(own_cell, 2), h3 = nodix(own_cell, 3);
    // After this l faces h1, u faces h2 and v faces h3.
    const int l = nodix(hit, rotation + 1), v = nodix(hit, (rotation + 1) % 3 + 1),
              u = nodix(hit, (rotation + 2) % 3 + 1);
    const int own3[3] = {h1, h2, h3}, hit3[3] = {l, u, v};
    for (int x : own3)
        for (int y : hit3)
            if (common_cell(x, y)) return 0;
    // The two triangles must not be joined already: neither a cell with a corner from each nor a
    // node in the rings of both sides is accepted.
    std::vector<int> rings;
    for (int y : hit3) {
        const LVector& r = nearset[y];
        for (int i = 1; i <= r.length(); i++)
            rings.push_back(r.elem[i]);
    }
    for (int x : own3) {
        const LVector& r = nearset[x];
        for (int i = 1; i <= r.length(); i++)
            for (int z : rings)
                if (z == r.elem[i]) return 0;
    }
    auto P = [&](int x) -> const DPoint3& { return target->pos.elem[parent.elem[x]]; };
    const double floor = 0.01 * regular_volume * S * S * S;
    // The three volumes are checked together before any tetrahedron is made, so that a prism is
    // filled whole or left alone.
    const double v1 = tetra_volume(P(l), P(v), P(u), P(h1));
    const double v2 = tetra_volume(P(h2), P(u), P(v), P(h1));
    const double v3 = tetra_volume(P(h1), P(h2), P(h3), P(v));
    if (!(std::fmin(v1, std::fmin(v2, v3)) >= floor)) return 0;
    auto p = [&](int x) { return parent.elem[x]; };
    const int t1 = target->new_tetrahedron(p(l), p(v), p(u), p(h1), region_number);
    target->new_tetrahedron(p(h2), p(u), p(v), p(h1), region_number);
    const int t3 = target->new_tetrahedron(p(h1), p(h2), p(h3), p(v), region_number);
    if (target->keeptags && target->sbdid_tags.rows >= t3) {
        // The first tetrahedron rests on the hit triangle and the third on the own one, so they
        // inherit the face tags. The middle one, t1 + 1 in the sequence of calls, has neither
        // triangle as a side.
        target->sbdid_tags(t1, 4) = cellface.elem[hit];
        target->sbdid_tags(t3, 4) = cellface.elem[own_cell];
    }
    cellface.elem[hit] = 0;
    cellface.elem[own_cell] = 0;
    for (int y : hit3)
        remove_nodecell(y, hit);
    for (int x : own3)
        remove_nodecell(x, own_cell);
    delete_cell(hit);
    delete_cell(own_cell);
    // Each pair closes one four-sided wall of the prism. The diagonals h2-v, h1-v and h1-u must be
    // those of the tetrahedra above, or the front would no longer match the mesh behind it.
    const int tri[6][3] = {{v, u, h2},  {v, h2, h3}, {v, h1, l},
                           {v, h3, h1}, {u, l, h1},  {u, h1, h2}};
    for (const auto& t : tri)
        new_triangle(t[0], t[1], t[2], region_number);
    cell_resize();
    const int six[6] = {h1, h2, h3, l, u, v};
    for (int x : six) {
        naborize2(x);
        nodal_face_data(x);
        vertex_data(x);
    }
    // The first round worked on some of the six while others still had old data. The six lie in
    // one another's rings, so this second round over the collected rings reaches them again, along
    // with their neighbours.
    work3.resize(0, work3.capacity());
    for (int x : six) {
        const LVector& r = nearset[x];
        for (int i = 1; i <= r.length(); i++)
            if (!list_find(work3, r.elem[i])) work3.push(r.elem[i]);
    }
    for (int i = 1; i <= work3.length(); i++)
        vertex_data(work3.elem[i]);
    for (int i = 1; i <= work3.length(); i++)
        linkable.elem[work3.elem[i]] = 0;
    return -1;
}

// Compares every live tetrahedron of the region with every live front node, so its cost grows with
// the product of the two; advance3d calls it only with link_checks on. It changes neither mesh
// itself, just logs and draws what it finds.
void FrontMesh::link_check(const char* label, int node) {
    TRACE_FN_HINT("FrontMesh::link_check", owner_thread);
    if (!target) return;
    CompMesh& t = *target;
    FILE* log = log_file();
    char text[512];
    for (int c = 1; c <= t.ncells; c++) {
        if (!t.is_live_cell(c) || t.cellreg.elem[c] != region_number) continue;
        const int a = t.nodix(c, 1), b = t.nodix(c, 2), cc = t.nodix(c, 3), d = t.nodix(c, 4);
        const DPoint3 &A = t.pos.elem[a], &B = t.pos.elem[b], &C = t.pos.elem[cc],
                      &D = t.pos.elem[d];
        const double E =
            (dist(A, B) + dist(A, C) + dist(A, D) + dist(B, C) + dist(B, D) + dist(C, D)) / 6;
        const double V = tetra_volume(A, B, C, D);
        auto corners = [&]() {
            for (int v : {a, b, cc, d}) {
                const DPoint3& q = t.pos.elem[v];
                fprintf(log, " %5d(%g,%g,%g)", v, q.x, q.y, q.z);
            }
            fprintf(log, "\n");
        };
        // The bound is relative to the mean edge length E, so zero and extremely flat cells are
        // reported along with inverted ones: at E = 1 anything below 1e-6.
        if (V < 1e-6 * E * E * E) {
            snprintf(text, sizeof text,
                     "%s ILLEGAL LINK!\nCELL %d(%d,%d,%d,%d)\nHAS NEGATIVE VOLUME %g", label, c, a,
                     b, cc, d, V);
            fprintf(log, "%s\n", text);
            corners();
            debug_mesh::show_cell_and_ask(t, c, front_debug, text);
        }
        Plane3 faces[4];
        faces[0].through_points(B, D, C);
        faces[1].through_points(C, D, A);
        faces[2].through_points(A, D, B);
        faces[3].through_points(A, B, C);
        for (int k = 1; k <= nnodes; k++) {
            if (!is_live_node(k)) continue;
            const int p = parent.elem[k];
            if (p == a || p == b || p == cc || p == d) continue;
            double dmin = 1e300, ds[4];
            for (int f = 0; f < 4; f++) {
                ds[f] = faces[f].distance(pos.elem[k]);
                dmin = std::fmin(dmin, ds[f] * faces[f].twice_area);
            }
            // A node counts as inside when none of its four distances, weighted by twice the face
            // area, falls to -0.001 E or below, so one lying on a face counts too. With E = 1, a
            // lowest value of -0.0005 is reported. The set keeps a node and cell pair from being
            // reported again at later checks.
            if (!(dmin > -0.001 * E) || linkreported.count({k, c})) continue;
            snprintf(text, sizeof text,
                     "%s ILLEGAL LINK!\nNODE %d(P%d) IS INSIDE CELL %d\n(%d,%d,%d,%d)", label, k, p,
                     c, a, b, cc, d);
            fprintf(log, "\n%s\nPLANE DISTANCES=(%g,%g,%g,%g)\n", text, ds[0], ds[1], ds[2], ds[3]);
            corners();
            debug_mesh::show_node_links(*this, node, text, &protopos.elem[node], true);
            linkreported.insert({k, c});
        }
    }
}
