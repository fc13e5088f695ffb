// Arc segments of a boundary path and the small domain forms read with them.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "domain/Domain.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "script/DomainForms.h"
#include "trees/IDRecord.h"

namespace {

constexpr double max_continued_sweep = 3.14;
constexpr double max_arc_pieces = 100000;

// The arc head (centre pair or radius) moves into the ARC keyword's entry.
void arc_head(PDEParserData& d, PDEValue& head, PDEValue& part) {
    part.position.copy_start(head.position);
    head.move_from(part);
    Tree::free_tree(&head.tree); // the value is in the pair or the number
    d.domain->curved = 1;
}

// The point in the phrase's first entry as constant coordinates (its pair and
// number3), as a constant point of a path is read.
bool constant_point(const ActionArgs& a) {
    ActionArgs point{a.parser, a.data, ScriptActions::act::constant_point, a.first, 1};
    if (!ScriptActions::expressions(point)) return false;
    Tree::free_tree(&a.at(1).tree);
    return true;
}

[[noreturn]] void bad_arc(const TextLoc& at) {
    script_error(&at, "BAD ARC SPECIFICATION");
}

// Records arc edge e made in the path; seg carries its number.
void log_arc(PDEParserData& d, PDEValue& seg, int e, const TextLoc& at) {
    d.log_seg(e, at);
    d.last_joint = ScriptActions::far_joint(*d.domain, e);
    seg.integer = e;
}

// A further TO p after an arc: around the previous edge's centre, tilt seg.number.
void continued_arc(PDEParserData& d, PDEValue& seg, PDEValue& to) {
    Domain& dom = *d.domain;
    int j = to.integer;
    if (j == d.last_joint) return;
    if (!seg.integer) bad_arc(to.position); // the arc before it closed on its start: no centre
    const DPoint3 centre = dom.edges.at(std::abs(seg.integer)).arc.centre;
    int e = dom.edges.make_arc_edge(d.last_joint, j, 0, two_point_center, centre, 0, seg.number,
                                    dom.tol, &to.position, d.path_name.c_str());
    if (!e || std::fabs(dom.edges.at(std::abs(e)).arc.sweep) > max_continued_sweep)
        bad_arc(to.position);
    log_arc(d, seg, e, to.position);
}

// The number of pieces of an arc of sweep a (radians) under the ARCBREAK limit:
// 1 when it fits, else the smallest n >= 2 with |a| / n <= pi * ARCBREAK.  A limit
// that is not positive and finite does not split; 0 when the count would exceed
// max_arc_pieces.
int arc_pieces(double a, double arcbreak) {
    double L = std::numbers::pi * arcbreak;
    double s = std::fabs(a);
    if (!(L > 0) || !std::isfinite(L) || s <= L) return 1;
    double estimate = std::ceil(s / L);
    if (!(estimate <= max_arc_pieces)) return 0;
    int n = estimate < 2 ? 2 : (int)estimate;
    while (n > 2 && s / (n - 1) <= L)
        --n;
    while (s / n > L)
        ++n;
    return n;
}

} // namespace

bool ScriptActions::arc_forms(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::align_mesh: // ALIGN_MESH: a layer block records the region
        if (d.current_layer > 0 && d.current_region > 0 && d.domain) {
            LayerTables& t = d.domain->layers;
            add_unique(t.layer_list(t.aligns, d.current_layer), d.current_region);
        }
        a.at(1).integer = 4;
        return true;
    case act::bc_group_head: { // "name" : opens (or reopens) a boundary-condition group
        d.in_bc_group = true;
        const char* name = a.at(1).text.c_str();
        for (size_t g = 0; g < d.bc_groups.size(); ++g)
            if (d.bc_groups[g]->name == name) {
                d.current_group = (int)g + 1;
                return true;
            }
        d.bc_groups.push_back(std::make_unique<BCGroupRecord>());
        d.bc_groups.back()->name = name;
        d.bc_groups.back()->position = a.at(1).position;
        d.current_group = (int)d.bc_groups.size();
        return true;
    }
    case act::adapt_curve: // ADAPT CURVE (f)
        a.at(1).tree = take(a.at(4));
        a.at(1).integer = 16;
        return true;
    case act::antiperiodic: // ANTIPERIODIC
        a.at(1).number = -1.0;
        return true;
    case act::arc_radius: // ARC (RADIUS = r)
        arc_head(d, a.at(1), a.at(3));
        return true;
    case act::arc_center:              // ARC (CENTER = x, y)
    case act::arc_center_tilt:         // ARC (CENTER = x, y ROTATE = t)
    case act::arc_center_comma_tilt: { // ARC (CENTER = x, y, ROTATE = t)
        double tilt = 0;
        if (a.action != act::arc_center) {
            PDEValue& t = a.at(a.action == act::arc_center_tilt ? 4 : 5);
            tilt = t.number;
            Tree::free_tree(&t.tree);
        }
        arc_head(d, a.at(1), a.at(3));
        a.at(1).number = tilt;
        return true;
    }
    case act::center_pair:       // CENTER x, y
    case act::center_equal_pair: // CENTER = x, y
        pass_up(a.at(1), a.at(a.action == act::center_pair ? 2 : 3));
        return constant_point(a);
    case act::center_point_name:         // CENTER point
    case act::center_equal_point_name: { // CENTER = point
        const IDRecord* r = a.at(a.action == act::center_point_name ? 2 : 3).symbol;
        const Tree* t = nullptr;
        if (r && r->number && d.formulas && r->number <= d.formulas->params.count())
            t = d.formulas->params.get(r->number, 0);
        a.at(1).tree = Tree::copy(t);
        return constant_point(a);
    }
    case act::arc_angle: { // ARC (CENTER ...) ANGLE = a
        PDEValue& seg = a.at(1);
        double angle = d.stageize(a.at(3));
        if (angle == 0) return true;
        if (d.arc_degrees) angle *= std::numbers::pi / 180;
        int n = arc_pieces(angle, d.arc_break());
        if (!n)
            script_error(&a.at(2).position, "ARCBREAK %g splits this arc into more than %g pieces",
                         d.arc_break(), max_arc_pieces);
        double piece = angle / n;
        Domain& dom = *d.domain;
        const DPoint3 centre = {seg.pair[0], seg.pair[1], 0};
        for (int k = 1; k <= n; ++k) {
            int e = dom.edges.make_arc_edge(d.last_joint, 0, 0, point_center_angle, centre, 0,
                                            piece, dom.tol, &a.at(2).position, d.path_name.c_str());
            if (!e) bad_arc(a.at(2).position);
            log_arc(d, seg, e, a.at(3).position);
        }
        return true;
    }
    case act::arc_center_to: { // ARC (CENTER ...) TO p
        PDEValue& seg = a.at(1);
        PDEValue& to = a.at(2);
        if (to.integer == d.last_joint) return true;
        Domain& dom = *d.domain;
        int e = dom.edges.make_arc_edge(d.last_joint, to.integer, 0, two_point_center,
                                        {seg.pair[0], seg.pair[1], 0}, 0, seg.number, dom.tol,
                                        &seg.position, d.path_name.c_str());
        if (!e) bad_arc(seg.position);
        log_arc(d, seg, e, to.position);
        return true;
    }
    case act::arc_radius_to: { // ARC (RADIUS ...) TO p
        PDEValue& seg = a.at(1);
        PDEValue& to = a.at(2);
        Domain& dom = *d.domain;
        int e = dom.edges.make_arc_edge(d.last_joint, to.integer, 0, two_point_radius, {0, 0, 0},
                                        seg.number, 0, dom.tol, &seg.position, d.path_name.c_str());
        if (!e) bad_arc(seg.position);
        log_arc(d, seg, e, to.position);
        // A continuation runs on this circle: the radius is no tilt.
        seg.number = 0;
        return true;
    }
    case act::arc_three_points: { // ARC TO p1 TO p2
        PDEValue& seg = a.at(1);
        PDEValue& p1 = a.at(2);
        PDEValue& p2 = a.at(3);
        Domain& dom = *d.domain;
        int e =
            dom.edges.make_arc_edge(d.last_joint, p1.integer, p2.integer, three_point, {0, 0, 0}, 0,
                                    0, dom.tol, &p1.position, d.path_name.c_str());
        if (!e) bad_arc(p1.position);
        seg.number = 0;
        log_arc(d, seg, e, p2.position);
        continued_arc(d, seg, p2);
        dom.curved = 1;
        return true;
    }
    case act::arc_next_to: // a further TO p
        continued_arc(d, a.at(1), a.at(2));
        return true;
    default:
        return false;
    }
}
