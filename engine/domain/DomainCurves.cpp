// Reshaping of boundary paths after they were read: SPLINE paths become one
// smooth cubic spline, FILLET and BEVEL corners are cut into their neighbours.
#include <cmath>
#include <cstdlib>

#include "containers/DVector.h"
#include "domain/Domain.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/ScriptError.h"

// Joint i and joint i + 1 of the path are joined by edge i, so n joints need exactly n - 1 edges.
// Two natural unknowns, x and y, are splined over one common parameter s, and each edge then
// receives its own piece as a cubic with the second derivatives at both ends.
void Domain::make_spline_edges(const LVector& path_joints, const LVector& path_edges) {
    TRACE_FN("Domain::make_spline_edges");
    const int n = path_joints.length();
    if (n < 2 || path_edges.length() != n - 1) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "Domain::make_spline_edges: %d joints need %d edges, %d were given", n, n - 1,
                      path_edges.length());
        Exec_Error(text);
    }
    DVector xx(n), yy(n), s(n), d(n), xss(n), yss(n);
    xx.name = "xx";
    yy.name = "yy";
    s.name = "s";
    d.name = "d";
    xss.name = "xss";
    yss.name = "yss";
    for (int i = 1; i <= n; ++i) {
        Joint& j = joints.at(path_joints[i]);
        xx[i] = j.pos.x;
        yy[i] = j.pos.y;
        // Only the inner joints are marked; the first and last joint of the path end the spline
        // and keep their flags.
        if (i > 1 && i < n) j.flags |= joint_spline;
    }
    s[1] = 0;
    for (int i = 2; i <= n; ++i)
        s[i] = s[i - 1] + std::hypot(xx[i] - xx[i - 1], yy[i] - yy[i - 1]);
    // The parameter starts as the chord lengths and becomes the measured arc length
    // of the spline through it, until the total settles.
    constexpr int steps = 40, passes = 10;
    bool converged = false;
    for (int pass = 1; pass <= passes && !converged; ++pass) {
        cubic_spline(xx, xss, s);
        cubic_spline(yy, yss, s);
        int hx = 1, hy = 1;
        d[1] = 0;
        for (int i = 2; i <= n; ++i) {
            double step = (s[i] - s[i - 1]) / steps, sum = 0;
            double px = xx[i - 1], py = yy[i - 1];
            for (int k = 1; k <= steps; ++k) {
                // The last sample takes s[i] itself, because adding up k * step could round to a
                // value just past the interval.
                double t = k < steps ? s[i - 1] + k * step : s[i];
                double qx = xx.spline_value(t, xss, s, &hx);
                double qy = yy.spline_value(t, yss, s, &hy);
                sum += std::hypot(qx - px, qy - py);
                px = qx;
                py = qy;
            }
            d[i] = d[i - 1] + sum;
        }
        // The previous total must be read before the copy overwrites s. The test is relative: a
        // path of length 100 has settled once a pass changes its total by no more than 0.0001.
        double old_total = s[n];
        s.copy(d);
        converged = std::fabs(old_total - d[n]) <= 1e-6 * old_total;
    }
    if (!converged) {
        const char* message = "Build_Spline Can't Converge on Length";
        if (owner)
            owner->pause_quit(message, false);
        else
            Dialog::pause_quit("Domain", message);
    }
    for (int i = 1; i < n; ++i) {
        // Path entries may carry a sign, which is dropped here. The check below still requires the
        // edge to run in path order, since xss and yss are handed over from its start to its end.
        Edge& e = edges.at(std::abs(path_edges[i]));
        if (e.start != path_joints[i] || e.end != path_joints[i + 1]) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Domain::make_spline_edges: edge %d runs from joint %d to %d, not from "
                          "%d to %d",
                          e.number, e.start, e.end, path_joints[i], path_joints[i + 1]);
            Exec_Error(text);
        }
        e.kind = edge_cubic;
        e.length = s[i + 1] - s[i];
        e.cubic.set(xx[i], yy[i], xx[i + 1], yy[i + 1], xss[i], yss[i], xss[i + 1], yss[i + 1],
                    e.length);
        // Region boxes are joined from the edge boxes in bound_regions, so an edge's box has to
        // follow each change of its shape.
        e.bounding_box();
        tol.note_edge_length(e.length);
    }
}

namespace {

// The point at distance dist along edge E from its end joint j.
DPoint3 along(const Edge& E, int j, double dist) {
    // point_at measures from the start joint, so from the other end the distance is turned round:
    // on an edge of length 10, a distance of 2 from its end joint is point_at(8).
    return E.start == j ? E.point_at(dist) : E.point_at(E.length - dist);
}

// The other edge of a joint with exactly two edges.
int other_edge(const Joint& j, int e) {
    if (j.edges[1] == e) return j.edges[2];
    if (j.edges[2] == e) return j.edges[1];
    Exec_Error("fillet crash");
}

} // namespace

// A flagged edge C stands for the corner itself. Its start joint leads to the neighbour P and its
// end joint to N; both joints are moved back along their neighbours by the same distance w, the
// neighbours are shortened to match, and C becomes the arc or line across the gap. Corners are
// handled in edge order, each working on what earlier ones left.
void Domain::filletize() {
    TRACE_FN("Domain::filletize");
    edges.joinings();
    for (int i = 1; i <= edges.count; ++i) {
        Edge& C = edges.at(i);
        if (!(C.flags & (edge_fillet | edge_bevel))) continue;
        const bool fillet = (C.flags & edge_fillet) != 0;
        const char* what = fillet ? "FILLET" : "BEVEL";
        const double r = C.corner_size;
        Joint& ja = joints.at(C.start);
        Joint& jb = joints.at(C.end);
        // Each joint may hold just C and one neighbour; with a third edge there would be no single
        // edge to cut.
        if (ja.edges.length() != 2 || jb.edges.length() != 2)
            script_error(&C.source, "%s", "fillet joint is too complex or incomplete");
        Edge& P = edges.at(other_edge(ja, i));
        Edge& N = edges.at(other_edge(jb, i));
        for (const Edge* E : {&P, &N}) {
            const bool corner = (E->flags & (edge_fillet | edge_bevel)) != 0;
            if (!corner && (E->kind == edge_line || E->kind == edge_arc || E->kind == edge_erc))
                continue;
            script_error(&C.source,
                         "A %s needs a line or an arc on either side of its joint, not the %s "
                         "edge %d",
                         what, corner ? "corner" : edge_kind_name(E->kind), E->number);
        }
        // Written as a negation so that a NaN size is refused too.
        if (!(r > 0)) script_error(&C.source, "%s size %g is not positive", what, r);
        // The corner's cosine from the points at distance r along both neighbours.
        const DPoint3 corner = ja.pos;
        // Both distances are compared with the start joint's position, which relies on C's two
        // joints lying at the same point until they are moved below.
        const DPoint3 u0 = along(P, C.start, r), v0 = along(N, C.end, r);
        const double g =
            ((u0.x - corner.x) * (v0.x - corner.x) + (u0.y - corner.y) * (v0.y - corner.y)) /
            (r * r);
        // With g near -1 the neighbours run straight on and there is no corner to cut. With g near
        // 1 the divisor of w goes to zero and the cut would grow without limit.
        if (1 + g <= 1e-9)
            script_error(&C.source,
                         "%s at a straight joint at (%g, %g): the edges continue each other", what,
                         corner.x, corner.y);
        if (1 - g <= 1e-9)
            script_error(&C.source,
                         "%s at a joint at (%g, %g) where the edges fold back onto each other",
                         what, corner.x, corner.y);
        // Fillet: the tangent length of a circle of radius r; bevel: the cut of length r.
        const double w =
            fillet ? r / std::sqrt((1 - g) / (1 + g)) : r / (2 * std::sqrt((1 - g) / 2));
        // A cut equal to the whole length is refused as well, since it would leave a neighbour of
        // length zero.
        for (const Edge* E : {&P, &N})
            if (w >= E->length)
                script_error(&C.source, "%s of size %g cuts %g from edge %d, which is only %g long",
                             what, r, w, E->number, E->length);
        // Both cut points are computed before either joint moves; the neighbours are rebuilt only
        // afterwards, from the moved joints.
        const DPoint3 u = along(P, C.start, w), v = along(N, C.end, w);
        ja.pos = {u.x, u.y, 0};
        jb.pos = {v.x, v.y, 0};
        joints.positions_changed();
        // A joint with a coord_code keeps its script position, which print_joint shows under other
        // coordinate names.
        if (!ja.coord_code) ja.script = ja.pos;
        if (!jb.coord_code) jb.script = jb.pos;
        for (Edge* E : {&P, &N}) {
            if (E->kind == edge_line) {
                E->set_line();
            } else {
                // The cut point lies on the arc's own curve: only its angles change.
                E->arc.set_angles(E->start_point(), E->end_point());
                E->length -= w;
            }
            E->bounding_box();
            tol.note_edge_length(E->length);
        }
        if (fillet) {
            ArcShape a;
            a.circle_through_radius(ja.pos, jb.pos, r, tol.geometric);
            // The arc bulges toward the corner: its centre lies inside, at r / sin(phi/2).
            if (std::hypot(a.centre.x - corner.x, a.centre.y - corner.y) < r) {
                a.reset();
                a.circle_through_radius(ja.pos, jb.pos, -r, tol.geometric);
            }
            C.arc = a;
            C.kind = edge_arc;
            // The sweep carries the arc's direction as its sign, while a length must be positive.
            C.length = std::fabs(a.rx * a.sweep);
            C.flags |= edge_curve;
            C.bounding_box();
        } else {
            C.set_line();
        }
        tol.note_edge_length(C.length);
    }
}
