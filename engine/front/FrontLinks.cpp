// The four ways a picked vertex changes the front (easy closures, a link to
// its neighbours, a link to a close node, an advance or split) and the tests
// they rest on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "containers/PointOps.h"
#include "curves/SurfacePush.h"
#include "domain/Domain.h"
#include "front/NodeFront2d.h"
#include "math/Geometry.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"

using namespace point_ops;

namespace {

// The least barycentric coordinate of p in the plane triangle (a, b, c),
// in x and y; -1e30 for a degenerate triangle.
double min_barycentric(const DPoint2& p, const DPoint2& a, const DPoint2& b, const DPoint2& c) {
    // The determinant is twice the signed area. As it divides both coordinates, the result does
    // not depend on which way round the corners run.
    const double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (det == 0) return -1e30;
    const double l1 = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / det;
    const double l2 = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / det;
    return std::min({l1, l2, 1 - l1 - l2});
}

} // namespace

// The front is a chain of directed segments: b runs from p to n and c from n to q. Without both
// there is no corner at n to work on, and the outputs p and q are left unset.
bool NodeFront2d::around(int n, int& b, int& c, int& p, int& q) const {
    b = front->incoming(n);
    c = front->outgoing(n);
    if (!b || !c) return false;
    p = front->nodix(b, 1);
    q = front->nodix(c, 2);
    return true;
}

void NodeFront2d::triangle(int a, int b, int c) {
    mesh.new_triangle(par(a), par(b), par(c), region_number);
}

void NodeFront2d::step_to(int n, int p, int q, int t, const DPoint3& at) {
    // The strip between the old corner and the point t is filled by two triangles, (n, q, t) and
    // (n, t, p). They are made while n still stands for the old mesh node; only then does n take t
    // as its parent and move there.
    mesh.new_triangle(par(n), par(q), t, region_number);
    mesh.new_triangle(par(n), t, par(p), region_number);
    front->parent.elem[n] = t;
    set_pos(n, at);
}

void NodeFront2d::refresh(int n, Evaluator* e) {
    // Callers may pass nodes that the cleaning has just removed, so dead ones are skipped. For
    // live ones the corner data come first and the index second, which leaves both matching the
    // changed front.
    if (n < 1 || n > front->nnodes || !(front->nodeflags.elem[n] & 1)) return;
    vertex_data(n, e);
    if (use_index) index.touch(*front, n);
}

void NodeFront2d::clean(int a, int b, int c, int d, int e, int f) {
    front->null_check(a, b, c, d, e, f);
}

void NodeFront2d::set_pos(int n, const DPoint3& p) {
    // Only the position changes here. The corner data and the index stay behind until refresh is
    // called for the node.
    front->pos.elem[n] = p;
}

int NodeFront2d::new_target_node(const DPoint3& p, double scale) {
    const int t = mesh.new_node(p, region_number);
    if (mesh.keepscale) mesh.nodescale.elem[t] = scale;
    return t;
}

void NodeFront2d::push_surface(DPoint3& p, double h, Evaluator* e) {
    // A point exactly on the flat plane of the surface needs no correction. Without a surface
    // function, its gradient or an evaluator the point is left where it is.
    if (plane_axis && (plane_axis == 1 ? p.x : plane_axis == 2 ? p.y : p.z) == plane_at) return;
    if (surface_function && surface_gradient && e)
        curves::push_to_surface(p, surface_function, surface_gradient, h, *e);
}

void NodeFront2d::legangle2(double out[2], int j, int a, int b) const {
    const FrontMesh& f = *front;
    // The segment that starts at j is looked for by node number or by parent, because j may be one
    // of several front nodes on the same mesh node.
    const int start =
        f.nodix(a, 1) == j || f.parent.elem[f.nodix(a, 1)] == f.parent.elem[j] ? a : b;
    const int other = start == a ? b : a;
    const int nx = f.nodix(start, 2), pv = f.nodix(other, 1);
    // Both legs end at the same place, so the directions say nothing; the pair (-1, 0) is that of
    // a straight angle.
    if (f.are_images(pv, nx)) {
        out[0] = -1;
        out[1] = 0;
        return;
    }
    DPoint3 u1 = sub(f.pos.elem[pv], f.pos.elem[j]), u2 = sub(f.pos.elem[nx], f.pos.elem[j]);
    u1.z = u2.z = 0;
    u1 = unit(u1);
    u2 = unit(u2);
    // The pair is the cosine and the sine of the turn from the outgoing leg u2 to the incoming one
    // u1, counterclockwise in x and y. With the next node at (1, 0) and the previous at (0, 1)
    // from j it is (0, 1), a right angle.
    out[0] = u2.x * u1.x + u2.y * u1.y;
    out[1] = u2.x * u1.y - u2.y * u1.x;
}

bool NodeFront2d::validate(const DPoint3& A, const DPoint3& B, int s1, int s2, int s3, int s4) {
    return validate({{A, B}}, s1, s2, s3, s4);
}

bool NodeFront2d::validate(std::initializer_list<Chord> chords, int s1, int s2, int s3, int s4) {
    const FrontMesh& f = *front;
    const double cf = 0.5 * clearance_factor;
    // The forbidden zone around a chord is an ellipse with its foci at 0.5 - r and 0.5 + r along
    // it. With clearance_factor 0.2, cf is 0.1 and r about 0.49, and the half width comes to about
    // 0.097 h. The added 0.00001 keeps the root real at a factor of 1.
    const double r = std::sqrt(0.25001 - cf * cf);
    struct Test {
        DPoint3 A, B, f1, f2;
        double h;
        DPoint2 lo, hi; // where a rejecting segment's box lies
    };
    Test tests[4];
    int count = 0;
    DPoint2 lo = {1e300, 1e300}, hi = {-1e300, -1e300};
    for (const Chord& chord : chords) {
        // The tests sit in a fixed array of four, so a fifth chord has to stop here before it is
        // written.
        if (count == 4) Exec_Error("NodeFront2d::validate: more than four chords");
        Test& t = tests[count++];
        t.A = chord.A;
        t.B = chord.B;
        t.h = dist(t.A, t.B);
        const DPoint3 d = sub(t.B, t.A);
        t.f1 = add(t.A, mul(d, 0.5 - r));
        t.f2 = add(t.A, mul(d, 0.5 + r));
        // A rejecting segment has a point inside the ellipse, within h/2 of
        // the middle of A-B.
        const DPoint2 m = mapped_point(mul(add(t.A, t.B), 0.5));
        const double w = 0.5 * t.h * (1 + 1e-9) + 1e-300;
        t.lo = {m.x - w, m.y - w};
        t.hi = {m.x + w, m.y + w};
        lo = {std::min(lo.x, t.lo.x), std::min(lo.y, t.lo.y)};
        hi = {std::max(hi.x, t.hi.x), std::max(hi.y, t.hi.y)};
    }
    auto rejects = [&](const Test& t, int c) {
        // The caller names the segments that meet the chord at its ends, which would otherwise
        // reject it at once. Segment numbers start at 1, so 0 excludes nothing.
        if (c == s1 || c == s2 || c == s3 || c == s4) return false;
        DPoint3 on1, X;
        // X is the point of the segment nearest to the chord. It lies in the ellipse when its
        // distances to the two foci add up to less than 0.999 h; the test against h comes first
        // because it is cheaper.
        const double s = segment_distance3(on1, t.A, t.B, X, f.pos.elem[f.nodix(c, 1)],
                                           f.pos.elem[f.nodix(c, 2)]);
        return s < t.h && dist(X, t.f1) + dist(X, t.f2) < 0.999 * t.h;
    };
    if (use_index && index.built) {
        // One gather over the chords' boxes; each chord tests the segments
        // whose boxes meet its own (its point in the ellipse lies in both).
        std::vector<int>& list = scratch_segments;
        // The list is a buffer shared with hit_wall and is valid only until the next query.
        index.segments(f, lo, hi, list);
        for (int c : list) {
            const DPoint2 a = mapped_point(f.pos.elem[f.nodix(c, 1)]),
                          b = mapped_point(f.pos.elem[f.nodix(c, 2)]);
            const DPoint2 slo = {std::min(a.x, b.x), std::min(a.y, b.y)},
                          shi = {std::max(a.x, b.x), std::max(a.y, b.y)};
            for (int i = 0; i < count; i++) {
                const Test& t = tests[i];
                if (shi.x < t.lo.x || slo.x > t.hi.x || shi.y < t.lo.y || slo.y > t.hi.y) continue;
                if (rejects(t, c)) return false;
            }
        }
        return true;
    }
    // Without the index each chord is tested against every live segment, with the same test and so
    // the same answer.
    for (int i = 0; i < count; i++)
        for (int c = 1; c <= f.ncells; c++)
            if ((f.cellflags.elem[c] & 1) && rejects(tests[i], c)) return false;
    return true;
}

double NodeFront2d::hit_wall(int n, const DPoint3& direction, double limit, int other) {
    const FrontMesh& f = *front;
    const DPoint2 p = mapped_point(f.pos.elem[n]);
    DPoint2 w2 = mapped_point(direction);
    const double l2 = std::sqrt(w2.x * w2.x + w2.y * w2.y);
    if (l2 > 0) w2 = {w2.x / l2, w2.y / l2};
    // Distances are measured in the plane but wanted along the given direction, and w is the
    // cosine between the two. With w = 0.5 a wall 1 away in the plane is 2 away along the
    // direction.
    const double w = dot(unit(add(mul(plane_u, w2.x), mul(plane_v, w2.y))), direction);
    const int pn = f.parent.elem[n], po = other >= 1 ? f.parent.elem[other] : 0;
    auto test = [&](int c) {
        const int a = f.nodix(c, 1), b = f.nodix(c, 2);
        const int qa = f.parent.elem[a], qb = f.parent.elem[b];
        // Comparing parents and not node numbers also leaves out segments at other front nodes on
        // the same mesh node, which would give a hit at distance zero.
        if (qa == pn || qb == pn) return;
        if (other >= 1 && (qa == po || qb == po)) return;
        const DPoint2 S1 = mapped_point(f.pos.elem[a]), S2 = mapped_point(f.pos.elem[b]);
        const double ex = S2.x - S1.x, ey = S2.y - S1.y;
        const double den = w2.x * ey - w2.y * ex;
        if (den == 0) return;
        const double dx = S1.x - p.x, dy = S1.y - p.y;
        // Solves p + t w2 = S1 + s (S2 - S1). For p at the origin, w2 = (1, 0), S1 = (2, -1) and
        // S2 = (2, 1), den is 2, t is 2 and s is 0.5: the ray meets the middle of the segment at
        // distance 2.
        const double t = (dx * ey - dy * ex) / den;
        const double s = (dx * w2.y - dy * w2.x) / den;
        if (!(s > 0 && s < 1)) return;
        const DPoint2 X = {p.x + t * w2.x, p.y + t * w2.y};
        // The line also extends backwards from p; a crossing behind the node is no obstacle.
        if ((X.x - p.x) * w2.x + (X.y - p.y) * w2.y <= 0) return;
        const double len = std::sqrt((X.x - p.x) * (X.x - p.x) + (X.y - p.y) * (X.y - p.y));
        limit = std::min(limit, len / w);
    };
    // The box needs a finite reach, and a direction at right angles to the plane has none there.
    // In such cases the full scan below is used.
    if (use_index && index.built && w > 0 && std::isfinite(limit) && limit * w < 1e300) {
        // Only hits nearer than limit x w can lower the limit.
        const double reach = limit * w * (1 + 1e-9);
        const DPoint2 e = {p.x + reach * w2.x, p.y + reach * w2.y};
        std::vector<int>& list = scratch_segments;
        const DPoint2 lo = {std::min(p.x, e.x), std::min(p.y, e.y)},
                      hi = {std::max(p.x, e.x), std::max(p.y, e.y)};
        index.segments(f, lo, hi, list);
        for (int c : list) {
            // A hit that lowers the limit lies on the ray inside the box.
            const DPoint2 a = mapped_point(f.pos.elem[f.nodix(c, 1)]),
                          b = mapped_point(f.pos.elem[f.nodix(c, 2)]);
            if (std::max(a.x, b.x) < lo.x || std::min(a.x, b.x) > hi.x ||
                std::max(a.y, b.y) < lo.y || std::min(a.y, b.y) > hi.y)
                continue;
            test(c);
        }
        return limit;
    }
    for (int c = 1; c <= f.ncells; c++)
        if (f.cellflags.elem[c] & 1) test(c);
    return limit;
}

int NodeFront2d::close_node(const DPoint3& Pv, const DPoint3& Pq, const DPoint3& Pp, int n, int p,
                            int q) {
    // The result carries its kind in the sign: a positive number is a front node, a negative one
    // is minus the mesh number of a fixed point, and 0 means nothing was near enough.
    const FrontMesh& f = *front;
    const double L = dist(Pq, Pp);
    // The root is about 0.003, so the foci nearly meet at the middle of the chord and the ellipse
    // is almost a disc with the chord as its diameter.
    const double r0 = std::sqrt(0.25001 - 0.25);
    const DPoint3 d = sub(Pq, Pp);
    const DPoint3 f1 = add(Pp, mul(d, 0.5 - r0)), f2 = add(Pp, mul(d, 0.5 + r0));
    const DPoint2 tv = mapped_point(Pv), tq = mapped_point(Pq), tp = mapped_point(Pp);
    double radius = 3 * L;
    const int xn = f.parent.elem[n], xp = f.parent.elem[p], xq = f.parent.elem[q];
    auto accepts = [&](const DPoint3& X, double dd) {
        // The radius starts at 3 L and shrinks to each accepted distance, so the last one accepted
        // is the nearest. The comparison is strict, so of two equally near nodes the lower number
        // wins.
        if (!(dd < radius)) return false;
        if (dist(X, f1) + dist(X, f2) < 0.999 * L) return true;
        return min_barycentric(mapped_point(X), tv, tq, tp) > 0;
    };
    int found = 0;
    auto consider = [&](int i) {
        if (!(f.nodeflags.elem[i] & 1)) return;
        const int pi = f.parent.elem[i];
        // Nodes on the same mesh node as n, p or q are those corners again and cannot be linked
        // to.
        if (pi == xn || pi == xp || pi == xq) return;
        const double dd = dist(f.pos.elem[i], Pv);
        if (accepts(f.pos.elem[i], dd)) {
            radius = dd;
            found = i;
        }
    };
    if (use_index && index.built) {
        // An accepted node lies in the plane triangle or within L/2 of the
        // chord's middle; the rest meet in ascending number, as in the scan.
        const DPoint2 m = mapped_point(mul(add(Pq, Pp), 0.5));
        const double w = 0.5 * L * (1 + 1e-9);
        DPoint2 lo = {m.x - w, m.y - w}, hi = {m.x + w, m.y + w};
        for (const DPoint2& t : {tv, tq, tp}) {
            lo = {std::min(lo.x, t.x), std::min(lo.y, t.y)};
            hi = {std::max(hi.x, t.x), std::max(hi.y, t.y)};
        }
        std::vector<int>& list = scratch_nodes;
        index.nodes(f, lo, hi, list);
        for (int i : list)
            consider(i);
    } else {
        for (int i = 1; i <= f.nnodes; i++)
            consider(i);
    }
    int fixed = 0;
    if (mesh.domain) {
        // Fixed points are tried after the front nodes and with the radius those have left, so one
        // is chosen only if it is nearer than the front node found.
        const LVector& list = mesh.domain->fixed_points;
        for (int i = 1; i <= list.length(); i++) {
            const int k = list.elem[i];
            const double dd = dist(mesh.pos.elem[k], Pv);
            if (accepts(mesh.pos.elem[k], dd)) {
                radius = dd;
                fixed = k;
            }
        }
    }
    if (fixed) return -fixed;
    return found;
}

bool NodeFront2d::easy_links(int n, Evaluator* e) {
    FrontMesh& f = *front;
    int b, c, p, q;
    if (!around(n, b, c, p, q)) return false;
    const int e_ = f.incoming(p), f_ = f.outgoing(q);
    if (!e_ || !f_) return false;
    const int pp = f.nodix(e_, 1), qq = f.nodix(f_, 2);
    const DPoint3 &Pn = P(n), &Pp = P(p), &Pq = P(q);
    // The loop has just three segments, p to n to q and back to p, so one triangle fills it.
    if (pp == q || qq == p) {
        triangle(n, q, p);
        f.remove(c);
        clean(p, q, 0);
        refresh(p, e);
        refresh(q, e);
        return true;
    }
    if (pp == qq) {
        // Four segments around n, q, r and p are closed with two triangles, cut along the shorter
        // diagonal: n-r or p-q.
        const int r = pp;
        if (dist(Pn, P(r)) < dist(Pp, Pq)) {
            triangle(n, q, r);
            triangle(n, r, p);
        } else {
            triangle(n, q, p);
            triangle(p, q, r);
        }
        f.remove(b);
        f.remove(c);
        clean(p, q, 0);
        refresh(p, e);
        refresh(q, e);
        return true;
    }
    const bool three_d = problem && problem->dimension == 3;
    auto cosine = [](const DPoint3& a, const DPoint3& b) {
        const double la = norm(a), lb = norm(b);
        return la > 0 && lb > 0 ? dot(a, b) / (la * lb) : 0;
    };
    // The notch on one side: A the neighbour that goes with n, X the node
    // beyond it, B the other neighbour and Y the node beyond B.  The segment
    // across the notch joins B and X.
    auto notch = [&](bool q_side) {
        const int A = q_side ? q : p, X = q_side ? qq : pp, B = q_side ? p : q,
                  Y = q_side ? pp : qq;
        // The side from A to X must run within about 26 degrees of the direction from n to B
        // (cosine 0.9), and the closing segment B-X may be at most 1.1 times the mean size of its
        // ends. Except in three dimensions X must also be nearer to n than Y is. The clearance
        // test comes last as the dearest.
        const DPoint3 &PA = P(A), &PX = P(X), &PB = P(B), &PY = P(Y);
        if (!(cosine(sub(PX, PA), sub(PB, Pn)) > 0.9 &&
              dist(PB, PX) < 1.1 * (vscale.elem[B] + vscale.elem[X]) / 2 &&
              (three_d || dist(Pn, PX) < dist(Pn, PY)) && validate(PB, PX, b, c, e_, f_)))
            return false;
        // The four-sided notch B, n, A, X is again cut along its shorter diagonal.
        if (dist(Pn, PX) < dist(Pp, Pq)) {
            triangle(n, q, X);
            triangle(n, X, p);
        } else {
            triangle(n, q, p);
            triangle(p, q, X);
        }
        // An existing segment is turned to span the notch, so no new number is used. On the q side
        // the segment from q to qq now starts at p; on the other side the one from pp to p now
        // ends at q.
        if (q_side)
            f.nodix(f_, 1) = p; // f runs from p to qq
        else
            f.nodix(e_, 2) = q; // e runs from pp to q
        // In the front's table neighbour 1 is the next segment and neighbour 2 the previous one,
        // so e_ is now followed directly by f_.
        f.nabor(e_, 1) = f_;
        f.nabor(f_, 2) = e_;
        // B loses its segment towards n and gets the turned one in the same list slot. X needs no
        // change, as the turned segment still ends there.
        LVector& list = f.nodecells[B];
        list.elem[list.find(q_side ? b : c)] = q_side ? f_ : e_;
        // The corner n, the node A and both segments at n are now behind the front and are taken
        // out by their live bits.
        f.nodeflags.elem[n] &= uint8_t(~1);
        f.nodeflags.elem[A] &= uint8_t(~1);
        f.cellflags.elem[b] &= uint16_t(~1);
        f.cellflags.elem[c] &= uint16_t(~1);
        if (q_side)
            clean(B, X, 0);
        else
            clean(X, B, 0);
        refresh(B, e);
        refresh(X, e);
        return true;
    };
    // The q side is tried first; the p side gets its turn only if that failed, and a failed try
    // has changed nothing.
    return notch(true) || notch(false);
}

bool NodeFront2d::link_vertex(int n, Evaluator* e) {
    FrontMesh& f = *front;
    int b, c, p, q;
    if (!around(n, b, c, p, q)) return false;
    const DPoint3 &Pp = P(p), &Pq = P(q);
    const double L = dist(Pp, Pq);
    bool small = false;
    // Follows the next segments from c for up to three steps. Meeting b on the way means that the
    // loop has at most four segments, and such a small hole is closed without asking about the
    // size.
    int s1 = f.nabor(c, 1);
    for (int k = 0; k < 3 && s1 > 0; k++) {
        if (s1 == b) {
            small = true;
            break;
        }
        s1 = f.nabor(s1, 1);
    }
    // The clearance first: the size along the chord is asked only when the
    // link may be made.
    if (!validate(Pq, Pp, b, c, 0, 0)) return false;
    if (!small) {
        DPoint3 end;
        const double s = integrate_scale(Pp, unit(sub(Pq, Pp)), vscale.elem[n], end, e);
        // A chord shorter than the size s along it passes; with vcosine above -1e-4 up to 1.42 s
        // is allowed. Two legs of length 1 at a right angle have a chord of 1.414, which passes
        // for s = 1.
        if (!((vcosine.elem[n] > -1e-4 && L < 1.42 * s) || L < s)) return false;
    }
    triangle(n, q, p);
    f.remove(c);
    clean(p, q, 0);
    refresh(p, e);
    refresh(q, e);
    return true;
}

bool NodeFront2d::close_link(int n, double x, Evaluator* e) {
    FrontMesh& f = *front;
    int b, c, p, q;
    if (!around(n, b, c, p, q)) return false;
    // The positions are copied, not referenced, because step_to moves n while the old places are
    // still in use.
    const DPoint3 Pn = P(n), Pp = P(p), Pq = P(q);
    const double s = f.nodescale.elem[n], sp = f.nodescale.elem[p], sq = f.nodescale.elem[q];
    const int k = close_node(Pn, Pq, Pp, n, p, q);
    if (k < 0) {
        const int F = -k;
        const DPoint3 PF = mesh.pos.elem[F];
        const double sF = mesh.nodescale.elem[F];
        // The fixed point must lie within x times the mean of the two sizes. With x = 1 and sizes
        // 1 and 3 that is a distance under 2.
        if (!(dist(PF, Pn) < x * (s + sF) / 2)) return false;
        step_to(n, p, q, F, PF);
        f.nodescale.elem[n] = sF;
        // The point is part of the mesh from here on, so it leaves the waiting list; otherwise
        // close_node would offer it again.
        mesh.drop_fixed_point(F);
        clean(p, n, q);
        refresh(n, e);
        refresh(p, e);
        refresh(q, e);
        return true;
    }
    if (k == 0) return false;
    const int m = k;
    const DPoint3 Q = P(m);
    const double Fd = dist(Q, Pp), H = dist(Q, Pn), Ld = dist(Q, Pq);
    const DPoint3 M = unit(sub(Q, Pn));
    const DPoint3& v = vnorm.elem[n];
    const double a = 0.0866 * s;
    // Each product is twice the area of one of the two new triangles, signed by the normal v. The
    // first must exceed 0.0866 s sp; an equilateral triangle of side 1 has 0.866, so the floor is
    // a tenth of that. It turns down slivers and triangles that would be turned over.
    if (!(dot(cross(sub(Q, Pn), sub(Pp, Pn)), v) > a * sp)) return false;
    if (!(dot(cross(sub(Pq, Pn), sub(Q, Pn)), v) > a * sq)) return false;
    // N = the smaller of the sizes along M from both ends; each is asked only
    // while the link may still be made.
    auto reaches = [&](double N) { return N * x > std::fabs(Fd - Ld) && H < 2 * x * N; };
    DPoint3 end;
    if (!reaches(integrate_scale(Pn, M, s, end, e))) return false;
    if (!reaches(integrate_scale(Q, mul(M, -1), f.nodescale.elem[m], end, e))) return false;
    const int U = f.incoming(m), V = f.outgoing(m);
    if (!U || !V) return false;
    // The segments at n and at m are left out, since the two chords end on them. This is the last
    // test, and nothing in the front has been changed before it.
    if (!validate({{Pq, Q}, {Q, Pp}}, b, c, U, V)) return false;
    const int r = f.parent.elem[m];
    // Afterwards n and m lie at the same place and have the same mesh node r as parent, yet they
    // stay two front nodes, one for each of the two strands that now pass there.
    step_to(n, p, q, r, Q);
    if (f.keepnodeimage && f.nodeimage.length() >= f.nnodes) {
        const int partner = f.nodeimage.elem[m];
        f.nodeimage.elem[n] = partner;
    }
    f.nodescale.elem[n] = mesh.nodescale.elem[r];
    // Before, the strands are p, n, q and Y, m, Z. Exchanging the ends of b and U turns them into
    // p, m, Z and Y, n, q. If n and m were on one loop it falls into two; if they were on separate
    // loops these become one.
    const int Y = f.nodix(U, 1), Z = f.nodix(V, 2);
    f.nodix(U, 2) = n;
    f.nodix(b, 2) = m;
    f.nabor(b, 1) = V;
    f.nabor(V, 2) = b;
    f.nabor(c, 2) = U;
    f.nabor(U, 1) = c;
    LVector& ln = f.nodecells[n];
    // The lists at the nodes have to follow the exchange: n now ends U and starts c, while m ends
    // b and starts V.
    ln.elem[ln.find(b)] = U;
    LVector& lm = f.nodecells[m];
    lm.elem[lm.find(U)] = b;
    clean(p, n, q, m, Y, Z);
    // All six nodes have a changed corner or neighbour. Those removed by the cleaning are skipped
    // inside refresh.
    for (int t : {p, n, q, m, Y, Z})
        refresh(t, e);
    return true;
}

bool NodeFront2d::advance2d(int n, double t, Evaluator* e) {
    FrontMesh& f = *front;
    int b, c, p, q;
    if (!around(n, b, c, p, q)) return false;
    const DPoint3 Pn = P(n), Pp = P(p), Pq = P(q);
    const double g = vscale.elem[n];
    const DPoint3 d = protodir.elem[n];
    const double L = dist(Pp, Pq), D = dist(Pn, Pp), I = dist(Pn, Pq);
    const double vc = vcosine.elem[n];
    // A vcosine below -1 rules out both ways of advancing.
    if (vc < -1) return false;
    // One new node is tried first, where vcosine is above -0.5 or the chord p-q is short for the
    // size g. It goes to T, at the distance h along the direction d.
    if (vc > -0.5 || L < 2.4 * g) {
        DPoint3 T;
        const double h = integrate_scale(Pn, d, g, T, e);
        // The three new edges need their clearance, and the way ahead must be free for more than
        // 1.2 h, so that the step does not end close to the opposite front. The search stops at 3
        // h, as a wall beyond that does not matter.
        if (validate({{Pq, T}, {T, Pn}, {T, Pp}}, b, c, 0, 0) &&
            hit_wall(n, d, 3 * h, 0) > 1.2 * h) {
            const int t = new_target_node(T, h);
            step_to(n, p, q, t, T);
            f.nodescale.elem[n] = h;
            // The node now lies on a newly made mesh node, so its earlier image partner no longer
            // applies.
            if (f.keepnodeimage && n <= f.nodeimage.length()) f.nodeimage.elem[n] = 0;
            clean(p, n, q);
            refresh(n, e);
            refresh(p, e);
            refresh(q, e);
            return true;
        }
    }
    // The corner is opened into two nodes only when vcosine exceeds the caller's limit t.
    if (!(vc > t)) return false;
    const DPoint3 a1 = unit(sub(Pp, Pn)), a2 = unit(sub(Pq, Pn));
    DPoint3 end;
    // Each new point leans from d towards its own neighbour. With d = (0, 1) and a1 = (-1, 0) the
    // sum is (-1, 2), about 27 degrees off d.
    const DPoint3 dA = unit(add(mul(d, 2), a1));
    // The step is capped by the lengths of the old legs, weighted towards the nearer one: legs of
    // 1 and 1 allow at most 1.5, and D = 1 with I = 2 allows 2.
    const double hA = std::min(integrate_scale(Pn, dA, g, end, e), (2 * D + I) / 2);
    DPoint3 S = add(Pn, mul(dA, hA));
    push_surface(S, hA, e);
    const DPoint3 dB = unit(add(mul(d, 2), a2));
    const double hB = std::min(integrate_scale(Pn, dB, g, end, e), (2 * I + D) / 2);
    DPoint3 T = add(Pn, mul(dB, hB));
    push_surface(T, hB, e);
    // The new chain q, T, S, p has to be clear as a whole before any node is made, so a refusal
    // leaves mesh and front without spare nodes.
    if (!validate({{Pq, T}, {T, S}, {S, Pp}}, b, c, 0, 0)) return false;
    const int s = new_target_node(S, hA);
    push_surface(T, hB, e);
    const int m = f.new_node(T, region_number);
    // The number of front nodes has just grown, so the per-node data are resized before m is used
    // in them.
    node_resize();
    // The new segment Y runs from n to m and goes between b and c; c now starts at m. The chain
    // becomes p, n, m, q, with n due to move to S and m already at T.
    const int Y = f.new_cell(0);
    f.nodix(Y, 1) = n;
    f.nodix(Y, 2) = m;
    f.nodix(c, 1) = m;
    f.nabor(b, 1) = Y;
    f.nabor(c, 2) = Y;
    f.nabor(Y, 2) = b;
    f.nabor(Y, 1) = c;
    LVector& ln = f.nodecells[n];
    // At n the segment Y takes the list slot of c, while m gets Y and c as its two segments. Its
    // list is emptied first so that nothing left in it survives.
    ln.elem[ln.find(c)] = Y;
    LVector& lm = f.nodecells[m];
    lm.resize(0, lm.capacity());
    lm.push(Y);
    lm.push(c);
    f.nodescale.elem[m] = hB;
    const int tt = new_target_node(T, hB);
    // A fan of three triangles around the old corner fills the space to q, tt, s and p. As in
    // step_to, it is made before n gets its new parent and place.
    mesh.new_triangle(par(n), par(q), tt, region_number);
    mesh.new_triangle(par(n), tt, s, region_number);
    mesh.new_triangle(par(n), s, par(p), region_number);
    f.parent.elem[n] = s;
    f.parent.elem[m] = tt;
    set_pos(n, S);
    f.nodescale.elem[n] = hA;
    clean(p, n, q, m);
    refresh(n, e);
    refresh(p, e);
    refresh(q, e);
    refresh(m, e);
    return true;
}
