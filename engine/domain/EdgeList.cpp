// The edge list: makers, copies, splits and the joint-edge links.
#include "domain/EdgeList.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "domain/Domain.h"
#include "trees/ScriptError.h"
#include "domain/DomainTolerance.h"
#include "domain/Joint.h"
#include "symbolic/CoordinateMetric.h"
#include "math/SpecialFunctions.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

// The two resizes leave scratch with no points: the first asks for five, the second drops the
// length back to zero and passes the same 5 as its second argument.
EdgeList::EdgeList(JointList* j) : joints(j), thread((int16_t)thread_number()) {
    scratch.name = "edgepoints";
    scratch.resize(5, 5);
    scratch.resize(0, 5);
}

EdgeList::~EdgeList() {
    TRACE_FN("Edge::~EdgeList");
    clear();
}

void EdgeList::invalid_entry() {
    Exec_Error("INVALID EDGE ENTRY");
}

// A null or empty name adds nothing, so makers can pass their name argument straight through and
// copy_edge can pass nullptr.
void EdgeList::add_name(Edge& e, const char* name) {
    if (name && *name) e.names.append(name);
}

// The edge takes count + 1 as its number and starts its base list with that same number. It must
// be appended before index_edge runs, because the index reads its joints back through items[n].
// Geometry, length and box are left for the caller to fill in.
int EdgeList::new_edge(int start, int end, const char* name) {
    TRACE_FN("Edge::new_edge");
    Edge* e = new Edge(joints);
    e->number = count + 1;
    e->base.push(e->number);
    e->start = start;
    e->end = end;
    e->flags = edge_live;
    add_name(*e, name);
    int n = append(e);
    index_edge(n);
    return n;
}

// The key is the lower of the two joints, so direction does not matter: an edge from 7 to 3 and
// one from 3 to 7 both land under 3. Inserting at the lower bound keeps the list ascending even
// when set_joints puts an old, low-numbered edge into a list that already holds later ones.
void EdgeList::index_edge(int i) {
    const Edge& e = *items[i];
    std::vector<int>& list = by_joint[std::min(e.start, e.end)];
    list.insert(std::lower_bound(list.begin(), list.end(), i), i);
}

void EdgeList::set_joints(int i, int start, int end) {
    Edge& e = at(i);
    // The old joints form the key under which the edge is filed, so the entry has to go before
    // start and end are overwritten; afterwards the old list could no longer be found.
    unindex_edge(i, e.start, e.end);
    e.start = start;
    e.end = end;
    index_edge(i);
}

// Removing an edge that is not filed under these joints changes nothing. A list that becomes empty
// stays in the map, which find_joining and finish_arc_edge treat like a missing one.
void EdgeList::unindex_edge(int i, int start, int end) {
    auto it = by_joint.find(std::min(start, end));
    if (it == by_joint.end()) return;
    std::vector<int>& list = it->second;
    auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at != list.end() && *at == i) list.erase(at);
}

// The copy goes through new_edge, so it has its own number and is indexed under the same joints as
// the original. The base entry and flags that new_edge set are then replaced by those of the
// original. The bloops list is not carried over here; split copies it itself.
int EdgeList::copy_edge(const Edge& o) {
    TRACE_FN("Edge::copy_edge");
    int n = new_edge(o.start, o.end, nullptr);
    Edge& e = *items[n];
    e.names.copy(o.names);
    e.bcset = o.bcset;
    e.base.copy(o.base);
    e.regions.copy(o.regions);
    e.side[0] = o.side[0];
    e.side[1] = o.side[1];
    e.flags = o.flags;
    e.kind = o.kind;
    e.sheet = o.sheet;
    e.length = o.length;
    e.box = o.box;
    e.faces.copy(o.faces);
    e.periodic[0] = o.periodic[0];
    e.periodic[1] = o.periodic[1];
    e.image_of = o.image_of;
    e.image_map = o.image_map;
    e.spaces.copy(o.spaces);
    e.source = o.source;
    e.mid = o.mid;
    switch (o.kind) {
    case edge_line:
        e.a = o.a;
        e.b = o.b;
        e.c = o.c;
        break;
    case edge_arc:
    case edge_erc:
        e.arc = o.arc;
        break;
    case edge_vline:
        e.vstart = o.vstart;
        e.vend = o.vend;
        break;
    case edge_cubic:
        e.cubic = o.cubic;
        break;
    case edge_implicit:
        e.implicit.copy(o.implicit, true);
        break;
    default:
        break;
    }
    return n;
}

// For example, splitting edge 4 from joint 2 to joint 9 at joint 12 leaves edge 4 running from 12
// to 9 and returns a new edge from 2 to 12. The copy is made while the edge still has its old
// joints, which is how the new piece gets its start.
int EdgeList::split(int ei, int j, DomainTolerance& tol) {
    TRACE_FN("Edge::split");
    Edge& e0 = at(ei);
    if (e0.kind == edge_cubic)
        script_error(&e0.source, "%s", "Illegal Intersection with Spline Edge");
    if (e0.kind == edge_implicit)
        script_error(&e0.source, "%s", "Illegal Intersection with Implicit Edge");
    int n = copy_edge(e0);
    Edge& e = *items[ei]; // the array may have moved; records do not
    Edge& ne = *items[n];
    set_joints(ei, j, e.end);
    set_joints(n, ne.start, j);
    ne.bloops.copy(e.bloops);
    // Both pieces still carry the shape of the whole edge, so whatever depends on the end points
    // is derived again. This has to follow set_joints, since start_point and end_point must give
    // the new ends.
    for (Edge* piece : {&e, &ne}) {
        switch (piece->kind) {
        case edge_line:
            piece->set_line();
            break;
        case edge_arc:
            piece->arc.set_angles(piece->start_point(), piece->end_point());
            // A sweep can be negative, for an arc that runs the other way round, while a length
            // cannot; hence the absolute value here and for the elliptic case.
            piece->length = std::fabs(piece->arc.sweep * piece->arc.rx);
            break;
        case edge_erc:
            piece->arc.set_angles(piece->start_point(), piece->end_point());
            piece->length = std::fabs(piece->erc_length(piece->arc.sweep));
            break;
        default:
            break;
        }
    }
    // Both pieces get their own box; the new one can lower the smallest length.
    e.bounding_box();
    ne.bounding_box();
    tol.note_edge_length(ne.length);
    return n;
}

// The lists are emptied first, so repeated calls do not pile up entries; passing the present
// capacity back asks for no smaller storage. Edges are then entered in ascending order at both
// ends, and an end of zero or less counts as no joint and is skipped.
void EdgeList::joinings() {
    TRACE_FN("Edge::joinings");
    for (int i = 1; i <= joints->count; ++i)
        if (Joint* j = (*joints)[i]) j->edges.resize(0, j->edges.capacity());
    for (int i = 1; i <= count; ++i) {
        const Edge& e = *items[i];
        if (e.start > 0) joints->at(e.start).edges.insert_sorted(i);
        if (e.end > 0) joints->at(e.end).edges.insert_sorted(i);
    }
}

// If edge 5 runs from 2 to 8, asking for (2, 8) gives 5 and asking for (8, 2) gives -5. When start
// and end are the same joint the first test wins, so the result is positive. Only kind and joints
// are compared, which is enough for shapes that their joints determine.
int EdgeList::find_joining(int kind, int start, int end) const {
    auto it = by_joint.find(std::min(start, end));
    if (it == by_joint.end()) return 0;
    for (int i : it->second) { // ascending: the first edge a scan of the list meets
        const Edge& e = *items[i];
        if (e.kind != kind) continue;
        if (e.start == start && e.end == end) return i;
        if (e.start == end && e.end == start) return -i;
    }
    return 0;
}

int EdgeList::make_line_edge(int start, int end, DomainTolerance& tol, const char* name) {
    TRACE_FN("Edge::make_line_edge");
    // Edge numbers start at 1, so zero can stand for no match. A reused edge gains the new name,
    // and its geometry and the tolerances stay as they are.
    if (int k = find_joining(edge_line, start, end)) {
        add_name(*items[k < 0 ? -k : k], name);
        return k;
    }
    int n = new_edge(start, end, name);
    Edge& e = *items[n];
    e.set_line();
    e.bounding_box();
    tol.note_edge_length(e.length);
    return n;
}

// Each form works out centre, radii, start and sweep in a local ArcShape, and finish_arc_edge then
// checks it and finds or creates the edge. The form decides which arguments count: third only for
// three_point, radius only for two_point_radius. With point_center_angle the incoming end is
// ignored and replaced by a computed joint.
int EdgeList::make_arc_edge(int start, int end, int third, int form, const DPoint3& centre,
                            double radius, double angle, DomainTolerance& tol,
                            const TextLoc* at_pos, const char* name) {
    TRACE_FN("Edge::make_arc_edge");
    ArcShape arc;
    int kind = edge_arc;
    const DPoint3 ps = joints->at(start).pos;
    switch (form) {
    case three_point: {
        const DPoint3 pe = joints->at(end).pos;
        const DPoint3 pt = joints->at(third).pos;
        // This is twice the signed area of the triangle of the three points in the xy plane. It is
        // zero when they lie on one line or two coincide, and then no single circle is defined.
        // For start (0,0), end (2,0) and third (1,1) it is 2, and the steps below give centre
        // (1,0) and radius 1.
        double det = (pe.x - pt.x) * (pe.y - ps.y) - (ps.x - pe.x) * (pt.y - pe.y);
        if (det == 0) {
            arc.ambiguous = 1;
            break;
        }
        double cx = 0.5 *
                    ((pe.x - pt.x) * (pt.x + pe.x) * (pe.y - ps.y) +
                     (pt.y - pe.y) * (ps.y - pt.y) * (pe.y - ps.y) -
                     (ps.x - pe.x) * (ps.x + pe.x) * (pt.y - pe.y)) /
                    det;
        double cy;
        // Each branch intersects the line x = cx with the perpendicular bisector of one chord,
        // dividing by that chord's y difference. Taking the larger difference keeps the division
        // well conditioned, and both cannot be zero, since det would then be zero too.
        if (std::fabs(pe.y - ps.y) > std::fabs(pt.y - pe.y))
            cy = 0.5 * ((ps.y + pe.y) - (ps.x + pe.x - 2 * cx) * (ps.x - pe.x) / (pe.y - ps.y));
        else
            cy = 0.5 * ((pt.y + pe.y) - (pt.x + pe.x - 2 * cx) * (pe.x - pt.x) / (pt.y - pe.y));
        arc.centre = {cx, cy, 0};
        double dx = ps.x - cx, dy = ps.y - cy, dz = ps.z;
        arc.rx = arc.ry = std::sqrt(dx * dx + dy * dy + dz * dz);
        arc.set_angles(ps, pe);
        break;
    }
    case two_point_center:
        // The call also chooses the kind, replacing the edge_arc default, and finish_arc_edge uses
        // that to pick the length formula.
        kind = arc.ellipse_through(ps, joints->at(end).pos, centre, angle);
        if (kind == edge_bad)
            script_error(at_pos, "%s", "Bad Arc. No ellipse passes through the given points.");
        break;
    case two_point_radius:
        arc.circle_through_radius(ps, joints->at(end).pos, radius, tol.geometric);
        break;
    case point_center_angle: {
        double ca = std::cos(angle), sa = std::sin(angle);
        double dx = ps.x - centre.x, dy = ps.y - centre.y;
        // The start point is turned about the centre by the angle: start (2,0) about the origin by
        // a quarter turn gives (0,2). The search in find_or_add may return a joint already at that
        // place instead of a new one.
        DPoint3 pe = {centre.x + dx * ca - dy * sa, centre.y + dy * ca + dx * sa, 0};
        end = joints->find_or_add(pe, tol, 0);
        joints->at(end).source = joints->at(start).source;
        arc.centre = {centre.x, centre.y, 0};
        arc.rx = arc.ry = std::hypot(dx, dy);
        arc.start = segment_angle(centre.x, centre.y, ps.x, ps.y);
        // The sweep is the given angle, sign included, and not one derived from the end points,
        // which could not tell a short turn from the long way round.
        arc.sweep = angle;
        break;
    }
    default:
        arc.ambiguous = 1;
        break;
    }
    return finish_arc_edge(start, end, kind, arc, tol, at_pos, name);
}

int EdgeList::finish_arc_edge(int start, int end, int kind, const ArcShape& arc,
                              DomainTolerance& tol, const TextLoc* at_pos, const char* name) {
    TRACE_FN("Edge::finish_arc_edge");
    if (arc.ambiguous)
        script_error(at_pos, "%s",
                     "Arc definition is ambiguous\n(More than one ellipse "
                     "satisfies the definition)");
    if (std::min(arc.rx, arc.ry) <= 0) script_error(at_pos, "%s", "Zero-Radius arc");
    const DPoint3& ps = joints->at(start).pos;
    const DPoint3& pe = joints->at(end).pos;
    double D = std::sqrt((pe.x - ps.x) * (pe.x - ps.x) + (pe.y - ps.y) * (pe.y - ps.y) +
                         (pe.z - ps.z) * (pe.z - ps.z));
    // find_joining is not enough for arcs, because several different arcs can connect the same two
    // joints; centre and radii have to agree as well. The new edge is created only after this
    // loop, so the list being walked does not change under it.
    auto joined = by_joint.find(std::min(start, end));
    const std::vector<int> none;
    for (int i : joined == by_joint.end() ? none : joined->second) {
        Edge& o = *items[i];
        if (o.kind != edge_arc && o.kind != edge_erc) continue;
        int sign = o.start == start && o.end == end ? 1 : o.start == end && o.end == start ? -1 : 0;
        if (!sign) continue;
        double N = std::sqrt(o.arc.rx * o.arc.ry);
        // The tolerance is one percent of the smaller of the mean radius and the distance between
        // the ends: radius 2 with ends 1 apart gives 0.01. When the ends coincide it is zero, the
        // strict comparisons below all fail, and a new edge is made.
        double t = 0.01 * std::min(N, D);
        if (std::fabs(o.arc.centre.x - arc.centre.x) < t &&
            std::fabs(o.arc.centre.y - arc.centre.y) < t && std::fabs(o.arc.rx - arc.rx) < t &&
            std::fabs(o.arc.ry - arc.ry) < t) {
            add_name(o, name);
            return sign * i;
        }
    }
    int n = new_edge(start, end, name);
    Edge& e = *items[n];
    e.kind = kind;
    e.flags |= edge_curve;
    e.arc = arc;
    if (kind == edge_arc)
        e.length = std::fabs(arc.rx * arc.sweep);
    else
        e.length = std::fabs(e.arc_position(pe));
    e.bounding_box();
    tol.note_edge_length(e.length);
    // An arc can bulge past its joints, so their positions alone do not bound it: a half circle
    // from (1,0) to (-1,0) reaches y = 1 or y = -1. Both corners of its box therefore go into the
    // domain bounds.
    tol.bounds.include3(e.box.xmin, e.box.ymin, e.box.zmin);
    tol.bounds.include3(e.box.xmax, e.box.ymax, e.box.zmax);
    return n;
}

int EdgeList::make_vline_edge(int start, int end, DomainTolerance& tol, const char* name,
                              const CoordinateMetric* metric) {
    TRACE_FN("Edge::make_vline_edge");
    const Joint& js = joints->at(start);
    const Joint& je = joints->at(end);
    int n;
    // The start joint alone decides between the straight line and the arc. The metric is needed
    // only to build a new arc, so it may be null for Cartesian joints.
    if (js.coord_code == 0) {
        if (int k = find_joining(edge_vline, start, end)) return k;
        n = new_edge(start, end, name);
        Edge& e = *items[n];
        e.kind = edge_vline;
        e.vstart = js.pos;
        e.vend = je.pos;
        e.length = std::sqrt((je.pos.x - js.pos.x) * (je.pos.x - js.pos.x) +
                             (je.pos.y - js.pos.y) * (je.pos.y - js.pos.y) +
                             (je.pos.z - js.pos.z) * (je.pos.z - js.pos.z));
        e.mid = {(js.pos.x + je.pos.x) / 2, (js.pos.y + je.pos.y) / 2, (js.pos.z + je.pos.z) / 2};
    } else {
        if (int k = find_joining(edge_arc3, start, end)) return k;
        if (!metric) Exec_Error("NULL Metric pointer in make_vline_edge");
        n = new_edge(start, end, name);
        Edge& e = *items[n];
        e.kind = edge_arc3;
        e.flags |= edge_curve;
        e.arc.rx = e.arc.ry = 0;
        const DPoint3& s = js.script;
        const DPoint3& t = je.script;
        bool about_x = metric->code == 7;
        // The script coordinates change roles with the axis, while z is the angle in both cases.
        // Script (2, 5, 0) gives radius 5 about centre (2, 0, 0) with code 7, and otherwise radius
        // 2 about centre (0, 5, 0). The radius is kept in rz, with rx and ry zero.
        if (about_x) {
            e.arc.axis = 'x';
            e.arc.rz = s.y;
            e.arc.centre = {s.x, 0, 0};
        } else {
            e.arc.axis = 'y';
            e.arc.rz = s.x;
            e.arc.centre = {0, s.y, 0};
        }
        e.arc.start = s.z;
        double sweep = t.z - s.z;
        // A full turn is added when the end angle is below the start angle, so the arc passes
        // through zero: from 3 to 1 the sweep is -2 + 6.283 = 4.283, and with radius 2 the length
        // is 8.566.
        if (sweep < 0) sweep += 2 * std::numbers::pi;
        e.arc.sweep = sweep;
        e.length = sweep * e.arc.rz;
        // Mean of the two script positions, as a Cartesian point.
        e.mid = metric->to_cartesian({(s.x + t.x) / 2, (s.y + t.y) / 2, (s.z + t.z) / 2});
    }
    Edge& e = *items[n];
    e.bounding_box();
    tol.note_edge_length(e.length);
    return n;
}
