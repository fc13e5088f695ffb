/*
 * Collects triangular faces with straight or quadratic edges and paints them from back to front,
 * so that nearer faces cover farther ones. Points go in first, since faces refer to them by the
 * 1-based numbers the add calls return. After the last face, finish computes normals and decides
 * which edges count as curved. Then draw sets the view, has prepare_view project the points and
 * cut curved faces at their silhouette, and lets draw_faces sort and paint. Faces live in parallel
 * arrays under one face number, so changed geometry needs finish again and a changed view needs
 * prepare_view again.
 */
#include "canvas/SurfaceFaceSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas/Drawing.h"
#include "containers/PointOps.h"
#include "fe/CellPoint.h"
#include "math/Geometry.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "settings/GlobalData.h"
#include "style/Palette.h"
#include "style/ViewPoint.h"

using namespace point_ops;

namespace {

DPoint2 sub2(const DPoint2& a, const DPoint2& b) {
    return {a.x - b.x, a.y - b.y};
}

DPoint2 mix2(double a, const DPoint2& p, double b, const DPoint2& q, double c, const DPoint2& r) {
    return {a * p.x + b * q.x + c * r.x, a * p.y + b * q.y + c * r.y};
}

// The quadratic edge from p to q through m at t = 1/4 (seen from p).
DPoint2 quarter(const DPoint2& p, const DPoint2& q, const DPoint2& m) {
    // These are the quadratic interpolation weights at 1/4, and they add up to 1. With p = 0, q =
    // 4 and m = 2 the result is 1, so evenly spaced points stay on the straight line.
    return mix2(0.375, p, -0.125, q, 0.75, m);
}

// The projected quadratic edge from c through m to x at t: c + t l + t^2 k.
struct Edge2 {
    DPoint2 c, l, k;
    // With these coefficients at(0) is from, at(0.5) is mid and at(1) is to.
    Edge2(const DPoint2& from, const DPoint2& mid, const DPoint2& to)
        : c(from), l(mix2(4, mid, -3, from, -1, to)), k(mix2(2, to, 2, from, -4, mid)) {}
    DPoint2 at(double t) const {
        return {c.x + t * l.x + t * t * k.x, c.y + t * l.y + t * t * k.y};
    }
    // Where the edge runs parallel to d: 0.5 for a point before the start, 1
    // past the end or where the parameter is undefined.
    double parallel(const DPoint2& d) const {
        // The tangent is l + 2 t k; setting its cross product with d to zero gives t = -0.5 num /
        // den. With d = (1, 0), l.y = 1 and k.y = -1 this is 0.5. A straight edge has k = 0 and so
        // leaves through den == 0.
        const double num = l.y * d.x - l.x * d.y, den = k.y * d.x - k.x * d.y;
        if (den == 0 || !(std::fabs(num) <= 1e12 * std::fabs(den))) {
            if (den == 0) return 1;
            // The quotient is too large to use, but its sign still tells the side: equal signs
            // mean a negative t, before the start.
            return (num > 0) == (den > 0) ? 0.5 : 1;
        }
        const double t = -0.5 * num / den;
        if (t < 0) return 0.5;
        return t >= 1 ? 1 : t;
    }
};

// Timing lines go to the thread's own log, else to the global log.
void timing_line(const char* text) {
    ThreadContext* c = thread_context();
    if (FILE* f = c ? c->log : nullptr)
        std::fputs(text, f);
    else
        log_printf("%s", text);
}

void timing_ms(const char* phase, long long ms) {
    char line[64];
    std::snprintf(line, sizeof line, "DRAW_FACES: %s = %d MS\n", phase, int(ms));
    timing_line(line);
}

} // namespace

double make_unit_vector3(DPoint3& dest, const DPoint3& v) {
    dest = v;
    return normalize3(dest);
}

SurfaceFaceSet::SurfaceFaceSet() : work(3, 3) {
    box.clear();
}

// Changes capacity only; the lengths stay, so this may be called with faces already added.
// Negative counts are taken as 0.
void SurfaceFaceSet::reserve(int vertex_count, int face_count, int mid_count) {
    vertex_count = std::max(vertex_count, 0);
    face_count = std::max(face_count, 0);
    mid_count = std::max(mid_count, 0);
    vertices.resize(vertices.length(), vertex_count);
    edge_points.resize(edge_points.length(), mid_count);
    for (int k = 0; k < 3; ++k) {
        corners[k].resize(corners[k].length(), face_count);
        mids[k].resize(mids[k].length(), face_count);
    }
    kinds.resize(kinds.length(), face_count);
    colours.resize(colours.length(), face_count);
}

int SurfaceFaceSet::add_vertex(const DPoint3& p) {
    box.include(p);
    return vertices.push(p);
}

int SurfaceFaceSet::add_edge_point(const DPoint3& p) {
    box.include(p);
    return edge_points.push(p);
}

// Each list grows by one, so a single number addresses the whole face. The mid-point m1 lies
// opposite corner a, on the edge from b to c, and m2 and m3 follow in turn; finish, locate and
// face_polygon rely on this pairing. Outline value 7 turns on all three side bits of
// fill_triangle.
int SurfaceFaceSet::push_face(int a, int b, int c, int m1, int m2, int m3, int colour, int kind) {
    corners[0].push(a);
    corners[1].push(b);
    corners[2].push(c);
    mids[0].push(m1);
    mids[1].push(m2);
    mids[2].push(m3);
    colours.push(int16_t(colour));
    outlines.push(7);
    return kinds.push(uint8_t(kind));
}

int SurfaceFaceSet::add_face(int a, int b, int c, int colour) {
    return push_face(a, b, c, 0, 0, 0, colour, 0);
}

int SurfaceFaceSet::add_face6(int a, int b, int c, int m1, int m2, int m3, int colour) {
    return push_face(a, b, c, m1, m2, m3, colour, 1);
}

void SurfaceFaceSet::set_axis_names(const char* x, const char* y, const char* z) {
    titles[0] = x ? x : "";
    titles[1] = y ? y : "";
    titles[2] = z ? z : "";
}

// Replaces the extent gathered so far; points added later widen the box again.
void SurfaceFaceSet::set_box(const DPoint3& low, const DPoint3& high) {
    box.clear();
    box.min = low;
    box.max = high;
    box.update();
}

// Empties points and faces but leaves the box and the axis names as they are.
void SurfaceFaceSet::clear() {
    vertices.resize(0, 0);
    edge_points.resize(0, 0);
    curved_edges.resize(0, 0);
    for (int k = 0; k < 3; ++k) {
        corners[k].resize(0, 0);
        mids[k].resize(0, 0);
        normals[k].resize(0, 0);
    }
    kinds.resize(0, 0);
    colours.resize(0, 0);
    outlines.resize(0, 0);
    owner_data[0].resize(0, 0);
    owner_data[1].resize(0, 0);
}

void SurfaceFaceSet::finish() {
    const int nf = face_count();
    if (nf == 0) return;
    const int nm = edge_points.length();
    curved_edges.resize(nm, nm);
    curved_edges.fill(0);
    BVector examined(nm);
    // SELECT PLOTARCS: with it off every face is drawn straight.
    const bool plot_arcs = global_data.plot_arcs.load(std::memory_order_relaxed);
    for (int k = 0; k < 3; ++k)
        normals[k].resize(nf, nf);
    const DPoint3* v = vertices.data();
    const DPoint3* m = edge_points.data();
    for (int f = 1; f <= nf; ++f) {
        const DPoint3& A = vertices[corner(f, 0)];
        const DPoint3& B = vertices[corner(f, 1)];
        const DPoint3& C = vertices[corner(f, 2)];
        make_unit_vector3(normals[0][f], cross(sub(B, A), sub(C, A)));
        normals[1][f] = normals[2][f] = {0, 0, 0};
        if (kinds[f] == 0) continue;
        bool curved = false;
        for (int k = 0; k < 3; ++k) {
            const int i = mids[k][f];
            if (!examined[i]) {
                // Neighbouring faces may share a mid-point, so its edge is judged once and the
                // result reused.
                examined[i] = 1;
                if (plot_arcs) {
                    const DPoint3& P = v[corner(f, (k + 1) % 3)];
                    const DPoint3& Q = v[corner(f, (k + 2) % 3)];
                    const DPoint3 d = sub(m[i], mul(add(P, Q), 0.5));
                    const DPoint3 e = sub(P, Q);
                    // An edge is curved when its mid-point lies more than 1 % of the edge length
                    // from the middle of the chord. For length 10 the limit is 0.1: an offset of
                    // 0.2 gives 0.04 > 0.01 and is curved, 0.05 gives 0.0025 and is not.
                    curved_edges[i] = dot(d, d) > 1e-4 * dot(e, e);
                }
            }
            curved = curved || curved_edges[i];
        }
        // From here on kind 1 means at least one curved edge. A six-point face with straight edges
        // becomes kind 0, keeps the single normal computed above, and stays straight if finish
        // runs again.
        kinds[f] = curved ? 1 : 0;
        if (!curved) continue;
        // Corner normals from the tangents of the quadratic edges.
        const DPoint3& M1 = m[mids[0][f]];
        const DPoint3& M2 = m[mids[1][f]];
        const DPoint3& M3 = m[mids[2][f]];
        // The derivative of the quadratic edge at p, the same form as l in Edge2.
        auto tangent = [](const DPoint3& p, const DPoint3& q, const DPoint3& mid) {
            return sub(sub(mul(mid, 4), mul(p, 3)), q);
        };
        make_unit_vector3(normals[0][f], cross(tangent(A, B, M3), tangent(A, C, M2)));
        make_unit_vector3(normals[1][f], cross(tangent(B, C, M1), tangent(B, A, M3)));
        make_unit_vector3(normals[2][f], cross(tangent(C, A, M2), tangent(C, B, M1)));
    }
}

double SurfaceFaceSet::depth_of(const DPoint3& p) const {
    DPoint2 q;
    return view->project(q, p);
}

void SurfaceFaceSet::draw(Drawing& d, ViewPoint& vp, bool cull) {
    box.update();
    d.set_viewpoint(vp);
    eye = {vp.eye_x, vp.eye_y, vp.eye_z};
    // This points into the Drawing, so depth_of, point projection and prepare_view depend on d
    // staying alive.
    view = &d.view;
    prepare_view();
    d.set_box(d.plot, true);
    const DRect3 frame = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // The axes are drawn first, so the faces paint over them.
    d.draw_3d_axes(frame, titles[0].c_str(), titles[1].c_str(), titles[2].c_str(), false);
    draw_faces(d, cull);
}

// Needs a view and a finished set, and raises an error otherwise. The split lists are emptied but
// keep their capacity, because they are rebuilt for each view.
void SurfaceFaceSet::prepare_view() {
    if (!view) raise_uncle("SurfaceFaceSet::prepare_view without a view");
    const int nf = face_count(), nv = vertices.length(), nm = edge_points.length();
    if (nf > 0 && normals[0].length() != nf) raise_uncle("SurfaceFaceSet drawn before finish");
    split_owner.resize(0, split_owner.capacity());
    for (int k = 0; k < 4; ++k) {
        split_corners[k].resize(0, split_corners[k].capacity());
        split_mids[k].resize(0, split_mids[k].capacity());
    }
    split_points.resize(0, split_points.capacity());
    split_mid_points.resize(0, split_mid_points.capacity());
    for (int k = 0; k < 3; ++k)
        dots[k].resize(nf, nf);
    split_index.resize(nf, nf);
    turned.resize(nf, nf);
    mean_depth.resize(nf, nf);
    box_low.resize(nf, nf);
    box_high.resize(nf, nf);
    projected.resize(nv, nv);
    depths.resize(nv, nv);
    projected_mids.resize(nm, nm);
    for (int i = 1; i <= nv; ++i)
        depths[i] = view->project(projected[i], vertices[i]);
    for (int i = 1; i <= nm; ++i)
        view->project(projected_mids[i], edge_points[i]);
    // The cosine between the line from the eye to p and the normal. Positive values count as
    // facing the viewer, and the -0.01 limits below keep faces seen almost edge-on.
    auto toward = [&](const DPoint3& p, const DPoint3& normal) {
        DPoint3 u;
        make_unit_vector3(u, sub(p, eye));
        return dot(u, normal);
    };
    for (int f = 1; f <= nf; ++f) {
        split_index[f] = 0;
        if (kinds[f] == 1) {
            int positive = 0, negative = 0;
            bool visible = false;
            for (int k = 0; k < 3; ++k) {
                const double t = toward(vertices[corner(f, k)], normals[k][f]);
                dots[k][f] = t;
                positive += t > 0;
                negative += t < 0;
                visible = visible || t > -0.01;
            }
            turned[f] = !visible;
            // Mixed signs mean that the surface turns away within the face, so only a part of it
            // is to be painted.
            if (positive > 0 && negative > 0) split_index[f] = split_silhouette(f, positive);
        } else {
            const DPoint3 centroid = mul(
                add(add(vertices[corner(f, 0)], vertices[corner(f, 1)]), vertices[corner(f, 2)]),
                1.0 / 3);
            const double t = toward(centroid, normals[0][f]);
            dots[0][f] = t;
            turned[f] = t < -0.01;
        }
    }
}

// Turns the corner numbering by one place. Mid-points, dots and normals turn along, which keeps
// each mid-point opposite its corner and preserves the orientation.
void SurfaceFaceSet::rotate_face(int f) {
    auto roll = [f](auto& lists) {
        auto a = lists[0][f];
        lists[0][f] = lists[1][f];
        lists[1][f] = lists[2][f];
        lists[2][f] = a;
    };
    roll(corners);
    roll(mids);
    roll(dots);
    roll(normals);
}

void SurfaceFaceSet::add_split_point(int k, const DPoint2& p) {
    split_corners[k].push(split_points.push(p));
}

void SurfaceFaceSet::add_split_mid(int k, const DPoint2& p) {
    split_mids[k].push(split_mid_points.push(p));
}

// Cuts a curved face along its approximate silhouette and stores the facing part as a triangle or
// a quadrilateral. The dots must have both signs. Returns the number of the new entry, which is
// above 0, so 0 in split_index can mean no split.
int SurfaceFaceSet::split_silhouette(int f, int positive) {
    const double s = positive == 1 ? -1 : 1;
    // Brings the corner whose sign stands alone to C. Dots (0.3, -0.2, -0.1) with positive 1
    // become (-0.2, -0.1, 0.3) after one turn, and the loop stops.
    for (int i = 0; i < 3 && s * dots[2][f] > 0; ++i)
        rotate_face(f);
    const DPoint2& A = projected[corner(f, 0)];
    const DPoint2& B = projected[corner(f, 1)];
    const DPoint2& C = projected[corner(f, 2)];
    const Edge2 ca(C, projected_mids[mids[1][f]], A);
    const Edge2 cb(C, projected_mids[mids[0][f]], B);
    const DPoint2 d = sub2(B, A);
    // The cut meets the two edges from C where they run parallel to the side from A to B.
    const double t1 = ca.parallel(d), t2 = cb.parallel(d);
    // The average of the two cut points in face coordinates, used as the middle of the cut line.
    // With t1 = t2 = 0.5 it is (0.25, 0.25, 0.5).
    const double lambda[3] = {t1 / 2, t2 / 2, 1 - t1 / 2 - t2 / 2};
    DPoint2 inner;
    view->project(inner, point_at(f, lambda));
    split_owner.push(f);
    if (positive == 1) {
        add_split_point(0, ca.at(t1));
        add_split_point(1, cb.at(t2));
        add_split_point(2, C);
        // Zero in the fourth place marks a triangle and keeps the lists equally long. The kept
        // pieces of the edges run from 0 to t, hence mid-points at t / 2.
        split_corners[3].push(0);
        add_split_mid(0, cb.at(t2 / 2));
        add_split_mid(1, ca.at(t1 / 2));
        add_split_mid(2, inner);
        split_mids[3].push(0);
    } else {
        add_split_point(0, A);
        add_split_point(1, B);
        add_split_point(2, cb.at(t2));
        add_split_point(3, ca.at(t1));
        // Here the kept pieces run from t to 1, so their mid-points lie at (1 + t) / 2; t2 = 0.5
        // gives 0.75.
        add_split_mid(0, cb.at((1 + t2) / 2));
        add_split_mid(1, inner);
        add_split_mid(2, ca.at((1 + t1) / 2));
        add_split_mid(3, projected_mids[mids[2][f]]);
    }
    return split_owner.length();
}

// Finds the face coordinates of a projected point and returns the least of them, which is negative
// outside the face. A curved face starts from the straight triangle's answer and improves it by up
// to three Newton steps; if the system can't be solved, the last values stand.
double SurfaceFaceSet::locate(int f, const DPoint2& p, double lambda[3]) {
    const DPoint2& A = projected[corner(f, 0)];
    const DPoint2& B = projected[corner(f, 1)];
    const DPoint2& C = projected[corner(f, 2)];
    double least =
        triangle_barycentric(lambda, {A.x, A.y, 0}, {B.x, B.y, 0}, {C.x, C.y, 0}, {p.x, p.y, 0});
    // A degenerate face keeps its large negative coordinates.
    if (kinds[f] != 1 || least < -1e36) return least;
    const DPoint2& M1 = projected_mids[mids[0][f]];
    const DPoint2& M2 = projected_mids[mids[1][f]];
    const DPoint2& M3 = projected_mids[mids[2][f]];
    const DPoint2* X[3] = {&A, &B, &C};
    for (int step = 0; step < 3; ++step) {
        const double a = lambda[0], b = lambda[1], c = lambda[2];
        DPoint2 x = {0, 0};
        for (int k = 0; k < 3; ++k) {
            const double w = (2 * lambda[k] - 1) * lambda[k];
            x.x += w * X[k]->x;
            x.y += w * X[k]->y;
        }
        x.x += 4 * (a * b * M3.x + b * c * M1.x + c * a * M2.x);
        x.y += 4 * (a * b * M3.y + b * c * M1.y + c * a * M2.y);
        const DPoint2 da = mix2(4 * a - 1, A, 4 * b, M3, 4 * c, M2);
        const DPoint2 db = mix2(4 * b - 1, B, 4 * a, M3, 4 * c, M1);
        const DPoint2 dc = mix2(4 * c - 1, C, 4 * b, M1, 4 * a, M2);
        work(1, 1) = da.x, work(1, 2) = db.x, work(1, 3) = dc.x;
        work(2, 1) = da.y, work(2, 2) = db.y, work(2, 3) = dc.y;
        // The third equation pulls the coordinates back to the sum 1. If they add up to 1.02, the
        // right side is 0.02 and the three steps together make -0.02.
        work(3, 1) = work(3, 2) = work(3, 3) = -1;
        double s1, s2, s3;
        if (!work.solve3(s1, s2, s3, p.x - x.x, p.y - x.y, a + b + c - 1)) break;
        lambda[0] += s1;
        lambda[1] += s2;
        lambda[2] += s3;
    }
    return std::min({lambda[0], lambda[1], lambda[2]});
}

DPoint3 SurfaceFaceSet::point_at(int f, const double lambda[3]) const {
    const DPoint3* v = vertices.data();
    const DPoint3& A = v[corner(f, 0)];
    const DPoint3& B = v[corner(f, 1)];
    const DPoint3& C = v[corner(f, 2)];
    const double a = lambda[0], b = lambda[1], c = lambda[2];
    if (kinds.data()[f] != 1) return add(add(mul(A, a), mul(B, b)), mul(C, c));
    const DPoint3* m = edge_points.data();
    const DPoint3& M1 = m[mids[0].data()[f]];
    const DPoint3& M2 = m[mids[1].data()[f]];
    const DPoint3& M3 = m[mids[2].data()[f]];
    // Quadratic weights: at (0.5, 0.5, 0) the corner terms vanish and M3 gets 4 * 0.25 = 1, so the
    // surface passes through its mid-points.
    DPoint3 r = add(add(mul(A, (2 * a - 1) * a), mul(B, (2 * b - 1) * b)), mul(C, (2 * c - 1) * c));
    r = add(r, mul(add(add(mul(M3, a * b), mul(M1, b * c)), mul(M2, c * a)), 4));
    return r;
}

// Tells whether face c may move ahead of face o in the order, that is, be painted later. Faces
// with separate boxes may pass each other freely. Otherwise the first overlap found decides by
// depth, the smaller being nearer: a corner of o inside c, then a corner of c inside o, then
// crossing edges.
bool SurfaceFaceSet::in_front(int c, int o) {
    const DPoint2 *cl = &box_low[c], *ch = &box_high[c], *ol = &box_low[o], *oh = &box_high[o];
    if (ch->x < ol->x || oh->x < cl->x || ch->y < ol->y || oh->y < cl->y) return true;
    auto shares = [&](int face, int vertex) {
        return corner(face, 0) == vertex || corner(face, 1) == vertex || corner(face, 2) == vertex;
    };
    double lambda[3];
    for (int k = 0; k < 3; ++k) {
        const int v = corner(o, k);
        // At a shared corner both faces have the same depth, so it can't decide.
        if (shares(c, v)) continue;
        if (locate(c, projected[v], lambda) > -0.01)
            return depths[v] > depth_of(point_at(c, lambda));
    }
    for (int k = 0; k < 3; ++k) {
        const int v = corner(c, k);
        if (shares(o, v)) continue;
        if (locate(o, projected[v], lambda) > -0.01)
            return depth_of(point_at(o, lambda)) > depths[v];
    }
    for (int i = 0; i < 3; ++i) {
        const int c0 = corner(c, i), c1 = corner(c, (i + 1) % 3);
        const DPoint2 &p0 = projected[c0], &p1 = projected[c1];
        const double lc = std::hypot(p1.x - p0.x, p1.y - p0.y);
        // An edge that projects to a single point would make the division below fail.
        if (lc == 0) continue;
        for (int j = 0; j < 3; ++j) {
            const int o0 = corner(o, j), o1 = corner(o, (j + 1) % 3);
            const DPoint2 &q0 = projected[o0], &q1 = projected[o1];
            const double lo = std::hypot(q1.x - q0.x, q1.y - q0.y);
            if (lo == 0) continue;
            DPoint2 x;
            if (!segment_intersect2(p0, p1, q0, q1, x, 0.01)) continue;
            // The fraction along the projected edge is applied to the edge in space, giving one
            // point on each face to compare.
            const double tc = std::hypot(x.x - p0.x, x.y - p0.y) / lc;
            const double to = std::hypot(x.x - q0.x, x.y - q0.y) / lo;
            const DPoint3 pc = add(vertices[c0], mul(sub(vertices[c1], vertices[c0]), tc));
            const DPoint3 po = add(vertices[o0], mul(sub(vertices[o1], vertices[o0]), to));
            return depth_of(pc) < depth_of(po);
        }
    }
    return true;
}

// Leaves a closed outline in ring, limited to the facing part when the face was split. Three
// curved edges give 13 points and a split quadrilateral 11, so a capacity of 16 is enough.
void SurfaceFaceSet::face_polygon(int f) {
    ring.resize(0, std::max(ring.capacity(), 16));
    const int r = split_index[f];
    if (r > 0) {
        auto cp = [&](int k) { return split_points[split_corners[k][r]]; };
        auto mp = [&](int k) { return split_mid_points[split_mids[k][r]]; };
        if (split_corners[3][r] == 0) {
            for (const DPoint2& p : {cp(0), mp(2), cp(1), mp(0), cp(2), mp(1), cp(0)})
                ring.push(p);
        } else {
            const DPoint2 c1 = cp(0), c2 = cp(1), m4 = mp(3);
            for (const DPoint2& p : {c1, quarter(c1, c2, m4), m4, quarter(c2, c1, m4), c2, mp(0),
                                     cp(2), mp(1), cp(3), mp(2), c1})
                ring.push(p);
        }
        return;
    }
    const DPoint2& A = projected[corner(f, 0)];
    const DPoint2& B = projected[corner(f, 1)];
    const DPoint2& C = projected[corner(f, 2)];
    auto edge = [&](const DPoint2& p, const DPoint2& q, int k) {
        ring.push(p);
        const int m = mids[k][f];
        // A straight edge needs only its first point, as the next edge adds the other end.
        if (!curved_edges[m]) return;
        const DPoint2& M = projected_mids[m];
        ring.push(quarter(p, q, M));
        ring.push(M);
        ring.push(quarter(q, p, M));
    };
    edge(A, B, 2);
    edge(B, C, 0);
    edge(C, A, 1);
    ring.push(A);
}

// Relies on the projections, depths and turned flags from prepare_view. Culled faces still get a
// box and mean depth but don't enter the order.
void SurfaceFaceSet::draw_faces(Drawing& d, bool cull) {
    const bool timing = timing_switch.load();
    const long long start = timing ? clock_ms() : 0;
    const int nf = face_count();
    if (timing) {
        char head[48];
        std::snprintf(head, sizeof head, "DRAW_FACES(%d)\n", nf);
        timing_line(head);
    }
    candidate_depths.resize(0, std::max(candidate_depths.capacity(), nf));
    candidate_faces.resize(0, std::max(candidate_faces.capacity(), nf));
    for (int f = 1; f <= nf; ++f) {
        const int a = corner(f, 0), b = corner(f, 1), c = corner(f, 2);
        mean_depth[f] = (depths[a] + depths[b] + depths[c]) * (1.0 / 3);
        DPoint2 lo = {1e37, 1e37}, hi = {-1e37, -1e37};
        for (int v : {a, b, c}) {
            const DPoint2& p = projected[v];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        box_low[f] = lo;
        box_high[f] = hi;
        if (cull && turned[f]) continue;
        candidate_depths.push(mean_depth[f]);
        candidate_faces.push(f);
    }
    if (timing) timing_ms("AVERAGE", clock_ms() - start);
    const int n = candidate_faces.length();
    candidate_depths.sort_index(sorted);
    order.resize(n, n);
    for (int i = 1; i <= n; ++i)
        order[i] = candidate_faces[sorted[i]];
    // Mean depth alone can misplace large or slanted faces, so an insertion pass corrects the
    // order. Each face moves forward until it meets one it isn't in front of. This takes up to n
    // (n - 1) / 2 comparisons, 499500 for 1000 faces.
    for (int j = 1; j < n; ++j) {
        const int c = order[j + 1];
        int i = j;
        while (i > 0 && in_front(c, order[i])) {
            order[i + 1] = order[i];
            --i;
        }
        order[i + 1] = c;
    }
    if (timing) timing_ms("SORT", clock_ms() - start);
    const int edge_colour = palette.black;
    // The order runs from near to far, so painting goes backwards through it.
    for (int i = n; i >= 1; --i) {
        const int f = order[i];
        const int colour = colours[f];
        if (kinds[f] != 1) {
            d.fill_triangle(projected[corner(f, 0)], projected[corner(f, 1)],
                            projected[corner(f, 2)], colour, edge_colour, outlines[f]);
            continue;
        }
        face_polygon(f);
        d.colors(colour, colour);
        d.polyfill(ring);
        d.colors(edge_colour, colour);
        d.polyline(ring);
    }
    // The start time is not reset between phases, so each reported time includes the phases before
    // it.
    if (timing) timing_ms("DRAW", clock_ms() - start);
}
