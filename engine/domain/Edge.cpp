// The edge record and its shape operations.
#include "domain/Edge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "domain/Domain.h"
#include "domain/Periodic.h"
#include "problem/PDEData.h"
#include "trees/ScriptError.h"
#include "domain/Joint.h"
#include "math/SpecialFunctions.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

// Holds the shape arithmetic of a boundary edge: setting up a line, finding points by arc length,
// projecting, measuring distances, looking up sizes, drawing and reporting. Most operations switch
// on the kind and read the end joints through the joint list, so kind, joint numbers and shape
// data must be set first. Arc length from the start joint is the shared coordinate: point_at turns
// it into a point, arc_position turns a point back into it, and the size profile is indexed by it.
// Length, line coefficients and box are stored results, so they go stale when a joint moves.
const char* edge_kind_name(int code) {
    static const char* const names[] = {"line",
                                        "arc",
                                        "erc",
                                        "cubic",
                                        "vline",
                                        "implicit",
                                        "BAD",
                                        "arc3",
                                        "three_point",
                                        "two_point_center",
                                        "two_point_radius",
                                        "point_center_angle",
                                        "two_point_angle"};
    // Arc forms are passed as 8 plus their value: two_point_radius is 2, so code 10 gives its
    // name. The bounds test keeps negative and larger codes from reading outside the table.
    return code >= 0 && code <= 12 ? names[code] : "BAD";
}

namespace {

// Leaves z out, so two points that differ only in height are at distance 0.
double plane_distance(const DPoint3& p, const DPoint3& q) {
    double dx = p.x - q.x, dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Three-point Gauss-Legendre rule on [-1, 1].
constexpr double gauss_x[3] = {-0.77459666924148337704, 0, 0.77459666924148337704};
constexpr double gauss_w[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};

} // namespace

// The joint list is borrowed: the destructor does not free it, and it must stay alive as long as
// the edge's geometry is queried.
Edge::Edge(JointList* j) : thread((int16_t)thread_number()), joints(j) {
    regions.name = "eregions";
    faces.name = "efaces";
    spaces.name = "espaces";
    base.name = "ebase";
    bloops.name = "bloops";
    fpoint.name = "fpoint";
    fscale.name = "fscale";
    fdist.name = "fdist";
}

// The edge owns its trees, and since copying is deleted no second edge can free the same ones.
Edge::~Edge() {
    for (Tree*& t : trees)
        Tree::free_tree(&t);
}

// Looked up by joint number on every call, so a moved joint shows here at once, while length, box
// and line coefficients keep their old values until they are recomputed.
const DPoint3& Edge::start_point() const {
    return joints->at(start).pos;
}

const DPoint3& Edge::end_point() const {
    return joints->at(end).pos;
}

// Fills the two slots in order, and a repeated map changes nothing: maps 3, 5, 3 leave {3, 5}, and
// a further 7 is reported as an error. Zero means no map and is ignored.
void Edge::set_periodic_map(int m) {
    if (m == 0) return;
    flags |= edge_periodic;
    if (periodic[0] == 0 || periodic[0] == m) {
        periodic[0] = m;
        return;
    }
    if (periodic[1] == 0 || periodic[1] == m) {
        periodic[1] = m;
        return;
    }
    script_error(&source, "%s", "Too Many Periodic Images");
}

void Edge::set_line() {
    kind = edge_line;
    const DPoint3& p1 = start_point();
    const DPoint3& p2 = end_point();
    // The line equation is planar, so L leaves z out, unlike the stored length below. For joints
    // (0,0) and (3,4), L is 5 and a = 0.8, b = -0.6, c = 0; the unit direction from start to end
    // is then (-b, a) = (0.6, 0.8), which point_at relies on.
    double L = std::hypot(p2.x - p1.x, p2.y - p1.y);
    if (L > 0) {
        a = (p2.y - p1.y) / L;
        b = (p1.x - p2.x) / L;
        c = (p2.x * p1.y - p1.x * p2.y) / L;
    } else {
        // Joints that coincide in the plane give no direction; zero coefficients avoid a division
        // by zero.
        a = b = c = 0;
    }
    length = std::sqrt((p2.x - p1.x) * (p2.x - p1.x) + (p2.y - p1.y) * (p2.y - p1.y) +
                       (p2.z - p1.z) * (p2.z - p1.z));
    // The ray test relies on a line's box.
    bounding_box();
}

// Needs the kind, the joints and the shape data in place. The z range stays 0 except for the two
// kinds that leave the plane.
void Edge::bounding_box() {
    if (kind == edge_implicit) {
        const CurveTrace& t = implicit.traced(number);
        box = {t.xmin, t.ymin, 0, t.xmax, t.ymax, 0};
        return;
    }
    const DPoint3& p1 = start_point();
    const DPoint3& p2 = end_point();
    box = {std::min(p1.x, p2.x), std::min(p1.y, p2.y), 0,
           std::max(p1.x, p2.x), std::max(p1.y, p2.y), 0};
    if (kind == edge_vline || kind == edge_arc3) {
        box.zmin = std::min(p1.z, p2.z);
        box.zmax = std::max(p1.z, p2.z);
    }
    // An arc can reach past the rectangle of its two joints, as a half circle does, so its extreme
    // points have to be taken into account too.
    if (kind == edge_arc || kind == edge_erc) arc.extreme_points(box);
    // A spline piece bulges beyond its joints; region boxes rely on edge boxes.
    if (kind == edge_cubic) cubic.widen_box(box);
}

DPoint3 Edge::point_at(double s) const {
    // Lengths past the end stop at the end joint for lines and arcs; negative lengths are not
    // clamped. Splines and implicit curves receive s as given.
    double sigma = std::min(s, length);
    const DPoint3& p0 = start_point();
    switch (kind) {
    case edge_line:
        return {p0.x - sigma * b, p0.y + sigma * a, 0};
    case edge_arc: {
        // Turns the start joint about the centre by length over radius, clockwise for a negative
        // sweep. With radius 2, centre (0,0), start (2,0) and s = pi, the quarter turn gives
        // (0,2).
        double t = sigma / arc.rx;
        if (arc.sweep < 0) t = -t;
        double ct = std::cos(t), st = std::sin(t);
        double dx = p0.x - arc.centre.x, dy = p0.y - arc.centre.y;
        DPoint3 p = {arc.centre.x + dx * ct - dy * st, arc.centre.y + dy * ct + dx * st, 0};
        // The turn keeps the start joint's own distance from the centre; projecting brings the
        // point to the stored radius if the joint is slightly off it.
        project_point(p);
        return p;
    }
    case edge_erc: {
        // Equal lengths do not span equal parametric angles on an ellipse, so the angle comes from
        // the Newton inverse, which takes a length signed like the sweep.
        double th = arc.start + erc_sweep_at_length(arc.sweep < 0 ? -sigma : sigma);
        DPoint2 q = arc.from_frame(arc.rx * std::cos(th), arc.ry * std::sin(th));
        DPoint3 p = {q.x, q.y, 0};
        project_point(p);
        return p;
    }
    case edge_cubic:
        return cubic.point_at(s);
    case edge_implicit:
        return implicit.traced(number).find(s);
    default:
        Exec_Error("BAD CURVE TYPE");
    }
}

// Handles the two kinds that point_at rejects and passes the others on to it.
DPoint3 Edge::point_at_3d(double s) const {
    const DPoint3& p0 = start_point();
    if (kind == edge_vline) {
        DPoint3 p = p0;
        const DPoint3& p1 = end_point();
        // Only z is interpolated. If the joints are not exactly above one another, or the length
        // is zero, the start point is returned.
        if (p0.x == p1.x && p0.y == p1.y && length > 0) p.z = p0.z + (p1.z - p0.z) * s / length;
        return p;
    }
    if (kind == edge_arc3) {
        // The radius is kept in rx for an arc about z and in rz for the other axes. A zero radius
        // gives a zero turn and so the start point.
        double r = arc.axis == 'z' ? arc.rx : arc.rz;
        double t = r > 0 ? std::min(s, length) / r : 0;
        if (arc.sweep < 0) t = -t;
        double ct = std::cos(t), st = std::sin(t);
        const DPoint3& c0 = arc.centre;
        DPoint3 p = p0;
        // The coordinate along the axis keeps the start joint's value. A positive turn carries y
        // toward z about x, x toward z about y, and x toward y about z.
        if (arc.axis == 'x') {
            p.y = c0.y + (p0.y - c0.y) * ct - (p0.z - c0.z) * st;
            p.z = c0.z + (p0.z - c0.z) * ct + (p0.y - c0.y) * st;
        } else if (arc.axis == 'y') {
            p.x = c0.x + (p0.x - c0.x) * ct - (p0.z - c0.z) * st;
            p.z = c0.z + (p0.z - c0.z) * ct + (p0.x - c0.x) * st;
        } else {
            p.x = c0.x + (p0.x - c0.x) * ct - (p0.y - c0.y) * st;
            p.y = c0.y + (p0.y - c0.y) * ct + (p0.x - c0.x) * st;
        }
        return p;
    }
    return point_at(s);
}

// Changes x and y only; z is left as it came. The line or curve is treated as unbounded for lines
// and arcs, so the result may lie beyond the joints.
void Edge::project_point(DPoint3& p) const {
    switch (kind) {
    case edge_line: {
        // d is the position along the line, measured from the foot of the origin's perpendicular,
        // which is (-c a, -c b). This needs a and b normalised as set_line leaves them.
        double d = b * p.x - a * p.y;
        p.x = d * b - c * a;
        p.y = -b * c - d * a;
        return;
    }
    case edge_arc: {
        double dx = p.x - arc.centre.x, dy = p.y - arc.centre.y;
        double r = std::hypot(dx, dy);
        if (r == 0) return; // the centre has no radial direction
        p.x = arc.centre.x + dx * arc.rx / r;
        p.y = arc.centre.y + dy * arc.rx / r;
        return;
    }
    case edge_erc: {
        DPoint2 o = arc.to_frame(p.x, p.y);
        // rho is 1 on the ellipse, and dividing by it moves the point along its ray from the
        // centre. With radii 2 and 1, frame point (4,0) has rho 2 and lands on (2,0). Off the axes
        // this is generally not the nearest point of the ellipse.
        double rho = std::sqrt(o.x * o.x / (arc.rx * arc.rx) + o.y * o.y / (arc.ry * arc.ry));
        if (rho == 0) return;
        DPoint2 q = arc.from_frame(o.x / rho, o.y / rho);
        p.x = q.x;
        p.y = q.y;
        return;
    }
    case edge_cubic: {
        DPoint3 q = cubic.point_at(cubic.nearest(p));
        p.x = q.x;
        p.y = q.y;
        return;
    }
    case edge_implicit:
        implicit.traced(number).push_to_curve(p.x, p.y);
        return;
    default:
        Exec_Error("ILLEGAL CURVE TYPE");
    }
}

double Edge::arc_position(const DPoint3& p) const {
    switch (kind) {
    case edge_line:
        return plane_distance(start_point(), p);
    case edge_arc: {
        const DPoint3& s = start_point();
        double ax = s.x - arc.centre.x, ay = s.y - arc.centre.y;
        double bx = p.x - arc.centre.x, by = p.y - arc.centre.y;
        // Taking atan2 of cross and dot product stays accurate for small angles, and the absolute
        // value makes the result positive for either sweep direction.
        double phi = std::atan2(std::fabs(ax * by - ay * bx), ax * bx + ay * by);
        return arc.rx * phi;
    }
    case edge_erc:
        return erc_length(normalize_angle(arc.param_angle(p.x, p.y) - arc.start));
    case edge_cubic:
        return cubic.nearest(p);
    case edge_implicit: {
        const CurveTrace& t = implicit.traced(number);
        int i = t.find(p);
        // Index 0 means no trace point was found, and the position is then reported as 0, the same
        // as the start.
        return i ? t.arc[i] : 0;
    }
    default:
        Exec_Error("BAD EDGE SHAPE");
    }
}

double Edge::erc_speed(double theta) const {
    double u = arc.rx * std::sin(theta), v = arc.ry * std::cos(theta);
    return std::sqrt(u * u + v * v);
}

double Edge::erc_length(double phi) const {
    if (arc.rx == arc.ry) return arc.rx * phi;
    // Composite three-point Gauss-Legendre over panels of one width from the
    // start angle on (the width falls with the eccentricity, which keeps the
    // relative error near 1e-12), the last panel cut short.  The width does
    // not depend on the sweep, so the length grows continuously with it and
    // its inverse converges.
    double k = arc.rx > arc.ry ? arc.rx / arc.ry : arc.ry / arc.rx;
    // The lower bound on the width limits a full turn to about 4096 panels for very flat ellipses.
    // With radii 2 and 1, k is 2 and h is 1/16, so a sweep of 1.1 takes 17 full panels and a rest
    // of 0.0375.
    const double h = std::max(1 / (8 * k), 2 * std::numbers::pi / 4096);
    const double sign = phi < 0 ? -1 : 1, span = std::fabs(phi);
    auto panel = [&](double from, double width) {
        double half = width / 2, mid = from + half, sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += gauss_w[i] * erc_speed(arc.start + sign * (mid + gauss_x[i] * half));
        // The weights add up to 2, the width of [-1, 1], hence the factor of half the panel width.
        return half * sum;
    };
    double panels = std::floor(span / h);
    // The cap keeps the conversion to long in range for huge sweeps; whatever lies past it falls
    // into the single rest panel.
    long full = panels < 1e7 ? (long)panels : 10000000L;
    double sum = 0;
    for (long p = 0; p < full; ++p)
        sum += panel((double)p * h, h);
    double rest = span - (double)full * h;
    if (rest > 0) sum += panel((double)full * h, rest);
    return sign * sum;
}

double Edge::erc_sweep_at_length(double s) const {
    const double r = std::max(arc.rx, arc.ry);
    // The speed never exceeds the larger radius, so this first guess is never longer than the
    // sweep sought.
    double phi = r > 0 ? s / r : 0;
    // Newton on the length, whose derivative is the speed at the sweep's end;
    // it converges in a few steps.  A degenerate arc that does not is an
    // internal error naming the edge.
    for (int iter = 0; iter < erc_newton_cap && r > 0; ++iter) {
        double d = erc_speed(arc.start + phi);
        // Written as a negation so that a NaN speed also leaves the loop and reaches the error
        // below.
        if (!(d > 0)) break;
        double step = -(erc_length(phi) - s) / d;
        phi += step;
        // The bound is absolute for small sweeps and relative for large ones, where rounding alone
        // would exceed a fixed 1e-12.
        if (std::fabs(step) < 1e-12 * (1 + std::fabs(phi))) return phi;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "Elliptic arc length does not converge on edge %d (length %g, radii %g %g)",
                  number, s, arc.rx, arc.ry);
    Exec_Error(text);
}

double Edge::curvature_radius(const DPoint3& p) const {
    switch (kind) {
    case edge_arc:
        return std::fabs(arc.rx);
    case edge_erc:
        return erc_curvature_radius(p);
    case edge_arc3:
        return std::fabs(arc.rz);
    case edge_cubic:
        return cubic.curvature_radius(p);
    case edge_implicit:
        return implicit.radius_at(p, number);
    default:
        return 1e37;
    }
}

double Edge::erc_curvature_radius(const DPoint3& p) const {
    DPoint2 o = arc.to_frame(p.x, p.y);
    double k = (arc.ry / arc.rx) * (arc.ry / arc.rx);
    double u2 = o.x * o.x, v2 = o.y * o.y;
    // Assumes p is on the ellipse. With radii 2 and 1 at frame point (2,0), k is 0.25, the
    // numerator 0.125 and den 0.25, giving 0.5, which is ry^2 / rx. Den is 0 at the centre, where
    // 0 is returned.
    double den = k * (v2 + u2 * k);
    if (den == 0) return 0;
    return std::pow(u2 * k * k + v2, 1.5) / den;
}

double Edge::nearest_point(const DPoint3& p, DPoint3& q, double t) const {
    // Fallback when no point inside the edge qualifies: the nearer joint in the plane, the end
    // joint on a tie. It sets q.z to 0, whereas the line and spline cases copy p.z.
    auto end_joint_rule = [&]() {
        const DPoint3& s = start_point();
        const DPoint3& e = end_point();
        double ds = plane_distance(p, s), de = plane_distance(p, e);
        const DPoint3& n = ds < de ? s : e;
        q = {n.x, n.y, 0};
        return ds < de ? ds : de;
    };
    switch (kind) {
    case edge_line: {
        DPoint3 f = p;
        project_point(f);
        q = {f.x, f.y, p.z};
        // A foot beyond one joint is farther than the length from the other, so both tests pass
        // only between the joints, with a margin of t. For an edge from (0,0) to (4,0), p = (5,3)
        // and t = 0, the foot (5,0) fails and joint (4,0) is taken.
        if (plane_distance(q, start_point()) < length + t &&
            plane_distance(q, end_point()) < length + t)
            return std::fabs(a * p.x + b * p.y + c);
        return end_joint_rule();
    }
    case edge_vline:
        return end_joint_rule();
    case edge_arc:
    case edge_erc: {
        double dc = std::sqrt((p.x - arc.centre.x) * (p.x - arc.centre.x) +
                              (p.y - arc.centre.y) * (p.y - arc.centre.y) +
                              (p.z - arc.centre.z) * (p.z - arc.centre.z));
        // Close to the centre the direction to p is meaningless, so the joints decide.
        if (dc > t) {
            double th = normalize_angle(arc.param_angle(p.x, p.y) - arc.start);
            // The projection counts only if the angle from the start has the sweep's sign and does
            // not exceed it in size.
            if ((th >= 0) == (arc.sweep >= 0) && std::fabs(th) <= std::fabs(arc.sweep)) {
                q = p;
                project_point(q);
                double d = plane_distance(p, q);
                return std::sqrt(d * d + (p.z - q.z) * (p.z - q.z));
            }
        }
        return end_joint_rule();
    }
    case edge_arc3:
        return 0;
    case edge_cubic: {
        DPoint3 f = cubic.point_at(cubic.nearest(p));
        q = {f.x, f.y, p.z};
        return plane_distance(p, q);
    }
    case edge_implicit: {
        const CurveTrace& tr = implicit.traced(number);
        int i = tr.find(p);
        if (!i) return end_joint_rule();
        // The answer is a traced vertex, not a point between vertices, so its precision depends on
        // the trace's spacing.
        q = {tr.points[i].x, tr.points[i].y, p.z};
        return plane_distance(p, q);
    }
    default:
        Exec_Error("ILLEGAL SHAPE");
    }
}

// Interpolates linearly between the 1-based stations: with stations 0 and 2 and sizes 1 and 3, s =
// 0.5 gives 1.5. Past the last station the last size holds, and an empty profile gives 0.
double Edge::scale_at_length(double s) const {
    int n = fdist.length();
    for (int i = 1; i < n; ++i) {
        double s0 = fdist[i], s1 = fdist[i + 1];
        if (s0 <= s && s <= s1) {
            // Two stations at the same length would divide by zero; the first one's size is used.
            double lam = s1 > s0 ? (s - s0) / (s1 - s0) : 0;
            return (1 - lam) * fscale[i] + lam * fscale[i + 1];
        }
    }
    return n > 0 ? fscale[n] : 0;
}

double Edge::scale_at(const DPoint3& p) const {
    // An elliptic arc swept clockwise has a negative position, but the stations ascend, so the
    // magnitude is looked up.
    return scale_at_length(std::fabs(arc_position(p)));
}

double Edge::scale_point_at(const DPoint3& p, DPoint3& out) const {
    double s = std::fabs(arc_position(p));
    int n = fdist.length();
    for (int i = 1; i < n; ++i) {
        double s0 = fdist[i], s1 = fdist[i + 1];
        if (s0 <= s && s <= s1) {
            double lam = s1 > s0 ? (s - s0) / (s1 - s0) : 0;
            const DPoint3& a0 = fpoint[i];
            const DPoint3& a1 = fpoint[i + 1];
            // The point is interpolated between samples, so on a curved edge it lies on their
            // chord and not on the curve.
            out = {(1 - lam) * a0.x + lam * a1.x, (1 - lam) * a0.y + lam * a1.y,
                   (1 - lam) * a0.z + lam * a1.z};
            return (1 - lam) * fscale[i] + lam * fscale[i + 1];
        }
    }
    // With an empty profile, out is left as the caller passed it.
    if (n == 0) return 0;
    out = fpoint[n];
    return fscale[n];
}

void Edge::draw_edge(Drawing* drawing, int label) const {
    if (length <= 0 || !drawing) return;
    // The extra 0.01 keeps the number of pieces at 20 whatever the rounding; the last one ends at
    // 20/20.01 of the length, just short of the end joint.
    const double step = length / 20.01;
    DPoint3 prev = start_point();
    for (int k = 1; k * step < length; ++k) {
        DPoint3 q = point_at_3d(k * step);
        drawing->line_3d(prev, q);
        prev = q;
    }
    if (label > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "e%d", label);
        drawing->text_3d(point_at_3d(length / 2), text);
    }
}

void Edge::print_edge(FILE* f, const Domain& domain) const {
    std::fprintf(f, "%dD Edge%5d Joints(%d %d) ", domain.dimension, number, start, end);
    if (!live()) {
        if (merge > 0)
            std::fprintf(f, " MERGE %d ", merge);
        else
            std::fprintf(f, "*DEAD* ");
    }
    std::fprintf(f, "BCSET=%d ", bcset);
    std::fprintf(f, " type=%s ", edge_kind_name(kind));
    if (base.length() > 0) {
        // The first entry is printed apart so that commas only come between entries; the lists
        // count from 1.
        std::fprintf(f, " base=(%d", base[1]);
        for (int i = 2; i <= base.length(); ++i)
            std::fprintf(f, ",%d", base[i]);
        std::fprintf(f, ")");
    }
    if (bloops.length() > 0) {
        std::fprintf(f, " bloops=(%d", bloops[1]);
        for (int i = 2; i <= bloops.length(); ++i)
            std::fprintf(f, ",%d", bloops[i]);
        std::fprintf(f, ")");
    }
    if (layer > 0) std::fprintf(f, " layer=%d", layer);
    if (sheet > 0) std::fprintf(f, " sheet=%d", sheet);
    BString num;
    std::fprintf(f, " length=%s", num.format_double(length));
    // The feature flag takes precedence, and an edge with neither flag gets neither word.
    if (flags & edge_feature)
        std::fprintf(f, " feature");
    else if (flags & edge_live)
        std::fprintf(f, " interior");
    for (int k = 0; k < 2; ++k) {
        int m = periodic[k];
        if (m <= 0) continue;
        const Periodic* p = domain.periodics[m];
        // A map number whose record is null still prints, with image 0 and no map text.
        std::fprintf(f, " pmaster->%d(#%d)", p ? p->edges.image_of(number) : 0, m);
        if (p) p->print_map(f, domain.owner ? &domain.owner->variables : nullptr);
    }
    if (image_of > 0) std::fprintf(f, " pimage=%d(%d)", image_of, image_map);
    if (flags & edge_jump) std::fprintf(f, " jump");
    if (flags & edge_curve) std::fprintf(f, " curve");
    if (merge > 0) std::fprintf(f, " merge %d", merge);
    if (flags & edge_hour) std::fprintf(f, " hour");
    if (names.length > 0) {
        std::fprintf(f, " name=\"%s\"", names[1].c_str());
        for (int i = 2; i <= names.length; ++i)
            std::fprintf(f, ",\"%s\"", names[i].c_str());
    }
    std::fprintf(f, "\n%13s Regions=(", " ");
    for (int i = 1; i <= regions.length(); ++i)
        std::fprintf(f, "%d ", regions[i]);
    std::fprintf(f, ")");
    std::fprintf(f, " Faces=(");
    for (int i = 1; i <= faces.length(); ++i)
        std::fprintf(f, "%d ", faces[i]);
    std::fprintf(f, ")");
    if (spaces.length() > 0) {
        std::fprintf(f, " Spaces=(");
        for (int i = 1; i <= spaces.length(); ++i)
            std::fprintf(f, "%d ", spaces[i]);
        std::fprintf(f, ") ");
    }
    if (kind == edge_arc || kind == edge_erc || kind == edge_arc3) {
        std::fprintf(f, " Center=(%g,%g,%g) rad=(%g,%g,%g) ang=%g dang=%g", arc.centre.x,
                     arc.centre.y, arc.centre.z, arc.rx, arc.ry, arc.rz, arc.start, arc.sweep);
        if (arc.tilted)
            std::fprintf(f, " tilt=(%g,%g)", arc.cosine, arc.sine);
        else
            std::fprintf(f, " no tilt ");
    } else if (kind == edge_vline) {
        std::fprintf(f, " Midpoint(%g,%g,%g)", mid.x, mid.y, mid.z);
    }
    std::fprintf(f, "\n");
}
