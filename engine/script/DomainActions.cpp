/*
 * Turns the script's geometry statements, section heads and time range into the parse state and
 * the domain. One switch on the action code does the work and returns false for a code it does not
 * handle; most equation-side heads are handed on to equations(). A boundary path runs in order:
 * START opens a loop and sets the start and last joints, TO leaves a joint number in its entry,
 * and a line or curve segment then joins the last joint to that one and moves the last joint on.
 * The current region, layer, surface and loop are shared through the parser data, so the order of
 * statements decides what a later one applies to.
 */
#include <cstdlib>
#include <vector>

#include "analysis/Formulas.h"
#include "analysis/ProblemContext.h"
#include "curves/ImplicitEdges.h"
#include "domain/Domain.h"
#include "symbolic/Simplifier.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "script/DomainForms.h"

// The sign of e is the direction of travel along an edge stored once. If edge 5 runs from joint 2
// to joint 7, then 5 leads to joint 7 and -5 leads to joint 2.
int ScriptActions::far_joint(const Domain& dom, int e) {
    const Edge& ed = dom.edges.at(std::abs(e));
    return e < 0 ? ed.start : ed.end;
}

// A straight segment from the path's last joint to the joint in `to`; nothing when
// the two coincide.  A SPLINE path only collects the piece for the spline fit.
void ScriptActions::line_to(PDEParserData& d, PDEValue& seg, PDEValue& to) {
    Domain& dom = *d.domain;
    int j = to.integer;
    // On coinciding joints seg is left as it came, with no edge number written and nothing logged.
    if (j == d.last_joint) return;
    int e;
    if (d.spline_path) {
        e = dom.edges.new_edge(d.last_joint, j, d.path_name.c_str());
        // The first piece also records the joint it starts from, so starting from empty lists
        // there is one more joint than edges: three pieces give four joints.
        if (d.spline_joints.length() == 0) d.spline_joints.push(d.last_joint);
        d.spline_joints.push(j);
        d.spline_edges.push(e);
        dom.curved = 1;
    } else {
        e = dom.edges.make_line_edge(d.last_joint, j, dom.tol, d.path_name.c_str());
    }
    d.log_seg(e, to.position);
    // The new last joint is read from the signed edge, so an edge run against its stored direction
    // still leaves the path at the right end.
    d.last_joint = far_joint(dom, e);
    seg.integer = e;
}

void ScriptActions::curve_to(PDEParserData& d, PDEValue& seg, const Tree* function, int bits,
                             PDEValue& to) {
    Domain& dom = *d.domain;
    int j = to.integer;
    // Unlike line_to, which skips coinciding joints, a curve between them is an error, because the
    // function alone does not say which way round to go.
    if (j == d.last_joint)
        script_error(&to.position, "Starting and ending a curve at the same point is ambiguous.");
    Formulas* f = d.formulas;
    // The tests run from the outside in, since each pointer must be known before the next is read;
    // the contexts and tools below need all of them.
    if (!f || !f->problem || !*f->problem) no_problem(to.position, "A CURVE segment");
    ProblemContext& pc = f->contexts(0);
    Simplifier simplifier(f->modifier_context.simplify);
    CurveTools tools{f->modifier.get(), simplifier, pc.differentiator()};
    // Comparing the count afterwards tells a new edge from a reused one: 10 before and 11 after
    // means new and still to be divided, while 10 and 10 means e is logged as it stands.
    const int before = dom.edges.count;
    int e = curves::make_implicit_edge(dom.edges, d.last_joint, j, function, bits, dom.tol,
                                       d.path_name.c_str(), tools);
    // A reused edge was divided when it was made.
    std::vector<int> pieces = dom.edges.count > before
                                  ? curves::divide_implicit_edge(dom, e, to.position)
                                  : std::vector<int>{e};
    for (int p : pieces)
        d.log_seg(p, to.position);
    // The path goes on from the requested joint, not from the far end of e, since e may by now be
    // just one of several pieces.
    d.last_joint = j;
    dom.curved = 1;
    // The entry differs here from a line's: integer carries the option bits, which the next curve
    // action on this entry combines with its own, and the edge goes into number without its sign.
    seg.integer = bits;
    seg.number = std::abs(e);
}

// START p, with the path name when given.
void ScriptActions::path_start(PDEParserData& d, PDEValue& head, PDEValue& point,
                               const BString* name) {
    if (point.number3 != 0)
        script_error(&point.position, "Region definitions must be 2d!\n(in projection plane)");
    // The coordinates are used as constants from pair and number3, so the point's tree has no
    // further use.
    Tree::free_tree(&point.tree);
    Domain& dom = *d.domain;
    d.current_loop = dom.loops.new_loop();
    int j = d.path_joint(point.pair[0], point.pair[1], point.number3, point.position);
    // start_joint stays fixed for the whole path, because TO CLOSE returns to it, while last_joint
    // moves with each segment.
    d.start_joint = d.last_joint = j;
    d.path_closed = false;
    d.current_layer = d.current_surface = 0;
    d.bc_target = 0;
    d.in_loop = true;
    // The name is settled in three steps, the later ones winning: empty, then the region's name
    // inside a feature, then the name given with START. Edges made afterwards take whatever
    // path_name holds.
    d.path_name.set("");
    Loop& loop = *dom.loops[d.current_loop];
    // The name list can be shorter than the region number, so the index is checked before it is
    // used.
    if (d.in_feature && d.current_region <= dom.regionnames.length) {
        d.path_name = dom.regionnames[d.current_region];
        loop.name = d.path_name;
    }
    // Each field variable gets condition code 0 on the new path, so no condition from the previous
    // path is carried over; with three variables this calls setbc for 1, 2 and 3.
    for (int v = 1; v <= d.field_variables(); ++v)
        d.setbc(v, 0, point.position);
    if (name) {
        d.path_name = *name;
        loop.name = *name;
    }
    head.integer = j;
}

namespace {

// SPHERE((cx, cy, cz), r): the upper half of the sphere as a height over the plane,
// cz + sqrt(max(r^2 - ((x - cx)^2 + (y - cy)^2), 0)).
Tree* sphere(PDEParserData& d, PDEValue& centre, PDEValue& radius) {
    if (d.domain) d.domain->curved = 1;
    const double r = ScriptActions::take_constant(radius);
    // Only zero is refused. The radius enters the formula as its square, so -2 and 2 both give 4.
    if (r == 0) script_error(&radius.position, "SPHERE declaration is Invalid.\nRadius is zero.");
    // Builds a node owning its operands; for a single operand the second slot is left alone.
    auto node = [](int code, Tree* a, Tree* b = nullptr) {
        Tree* t = new Tree(code);
        t->slot(1) = a;
        if (b) t->slot(2) = b;
        return t;
    };
    auto offset = [&](int k, double c) {
        return node(op::square, node(op::subop, Tree::CoordTag(k), new Tree(c)));
    };
    Tree* distance2 = node(op::addop, offset(1, centre.pair[0]), offset(2, centre.pair[1]));
    // The maximum with 0 keeps the square root real outside the circle. With r = 2 and the centre
    // at the origin, x = 0 gives sqrt(4) = 2, and x = 3 gives 4 - 9 = -5, raised to 0, so the
    // surface lies flat at cz there.
    Tree* inside = node(op::maxop, node(op::subop, new Tree(r * r), distance2), new Tree(0.0));
    return node(op::addop, new Tree(centre.number3), node(op::sqrt, inside));
}

// SURFACE z = value: an unnamed surface of the extrusion.
void surface_value(PDEParserData& d, PDEValue& head, PDEValue& value) {
    // With a rotation axis the extrusion runs through an angle, so the value is converted before
    // it is filed.
    if (d.rotation_axis) d.angle_convert(value, tree_radians, tree_degrees);
    d.add_surface_value(ScriptActions::take(value), BString(), head.position);
}

} // namespace

bool ScriptActions::domain_statements(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::end_keyword: // END
        d.end_position = a.at(1).position;
        a.at(1).integer = 0;
        return true;
    case act::title: // TITLE "text"
        if (d.pde) d.pde->title = a.at(2).text;
        d.current_region = 0;
        d.section = 0;
        return true;
    case act::variables_head: // VARIABLES
        if (d.field_variables() > 0)
            script_error(&a.at(1).position, "This SECTION may not be duplicated");
        d.section = 4;
        return true;
    case act::global_variables_head: // GLOBAL VARIABLES
        // Moving on to section 5 also makes a second GLOBAL VARIABLES fail this test.
        if (d.section != 4) script_error(&a.at(1).position, "Section Must follow VARIABLES");
        d.section = 5;
        return true;
    case act::definitions_head: // DEFINITIONS
        d.build_coords();
        d.open_definitions();
        return true;
    case act::initial_values_head: // INITIAL VALUES
        d.build_coords();
        d.section = 11;
        return true;
    // These codes have their own cases in equations(), which does the whole work and whose result
    // is returned unchanged.
    case act::variable_vector1: // = VECTOR(...)
    case act::variable_vector2:
    case act::variable_vector3:
    case act::start_iteration:           // START_ITERATION
    case act::equations_head:            // EQUATIONS
    case act::lagrangian_equations_head: // LAGRANGIAN EQUATIONS
    case act::eulerian_equations_head:   // EULERIAN EQUATIONS
    case act::initial_equations_head:    // INITIAL EQUATIONS
        return equations(a);
    case act::constraints_head: // CONSTRAINTS
        d.section = 10;
        return true;
    case act::region_head:  // REGION
    case act::feature_head: // FEATURE
    case act::exclude_head: // EXCLUDE
        // The kind passed on is 0 for a region, 1 for an exclude and 2 for a feature; the returned
        // region number stays in the head's entry.
        a.at(1).integer = d.nextregion(a.action == act::region_head    ? 0
                                       : a.action == act::feature_head ? 2
                                                                       : 1,
                                       a.at(1).position);
        return true;
    case act::region_number: // region tag n
        d.domain->regions[a.at(1).integer]->tag = a.at(2).integer;
        return true;
    case act::surface_number: // SURFACE n
    case act::surface_name: { // SURFACE "name"
        int n;
        if (a.action == act::surface_number) {
            n = a.at(2).integer;
            if (n < 1 || n > d.surface_count) script_error(&a.at(2).position, "Bad Layer Number");
        } else {
            n = d.domain->find_sheet_name(a.at(2).text.c_str());
            if (!n) script_error(&a.at(2).position, "Unknown Surface Name");
        }
        // A surface and a layer are never selected together here: choosing the surface clears the
        // layer.
        d.current_surface = n;
        d.current_layer = 0;
        d.bc_target = d.current_loop ? 2 : 1;
        if (Region* r = d.domain->regions[d.current_region]) {
            r->surfaces.add_unique((uint16_t)n);
            // The map is lengthened first so that position n exists: naming surface 5 with a map
            // of length 3 extends it to 5.
            if (r->sheetmap.length() < n) r->sheetmap.resize(n, n);
            r->sheetmap.set(n); // a LIMITED region exists on the surfaces it names
        }
        return true;
    }
    case act::surface_value: // SURFACE z = value
        surface_value(d, a.at(1), a.at(4));
        return true;
    case act::sphere_function: // SPHERE((cx, cy, cz), r)
        a.at(1).tree = sphere(d, a.at(3), a.at(4));
        Tree::free_tree(&a.at(3).tree);
        return true;
    case act::layer_void: // VOID in a layer block
        // Outside a layer of a region the statement has no effect, and a repeated VOID adds no
        // second entry.
        if (d.current_layer > 0 && d.current_region > 0 && d.domain) {
            LayerTables& t = d.domain->layers;
            add_unique(t.layer_list(t.voids, d.current_layer), d.current_region);
        }
        return true;
    case act::label_start: // LABEL "name"
        d.start_loopalias(a.at(3).text, &a.at(3).position);
        return true;
    case act::path_start: // START p
        path_start(d, a.at(1), a.at(2), nullptr);
        return true;
    case act::line_to: // LINE TO p
        line_to(d, a.at(1), a.at(2));
        return true;
    case act::curve_segment: { // CURVE (f) BY (direction) TO p
        PDEValue& eq = a.at(1);
        Tree* function = take(eq);
        const int bits = eq.integer | a.at(2).integer;
        // The function tree belongs to this case, as curve_to only reads it. An error thrown on
        // the way must therefore free it here before passing on.
        try {
            curve_to(d, eq, function, bits, a.at(3));
        } catch (...) {
            Tree::free_tree(&function);
            throw;
        }
        Tree::free_tree(&function);
        return true;
    }
    case act::to_point: { // TO p
        PDEValue& p = a.at(2);
        int j = d.path_joint(p.pair[0], p.pair[1], p.number3, p.position);
        Tree::free_tree(&p.tree);
        a.at(1).integer = j;
        return true;
    }
    case act::to_close: // TO CLOSE
        if (problem_dimension(d) == 1)
            script_error(&a.at(1).position, "1D Layout should not retrace to start.");
        // Closing only supplies the start joint; the segment action that reads this entry draws
        // the edge, and line_to adds none if the path is already back there.
        a.at(1).integer = d.start_joint;
        d.path_closed = true;
        return true;
    case act::time_from:    // TIME FROM t
    case act::time_start: { // TIME t
        // The value is the second entry after TIME FROM but the first in the short form. Both
        // forms share the flag tested below, so one of each also counts as a duplicate.
        PDEValue& t = a.at(a.action == act::time_from ? 2 : 1);
        if (d.time_range_given) script_error(&a.at(1).position, "TIME RANGE DUPLICATION");
        double v = d.constize(t);
        if (d.pde) {
            d.pde->STARTTIME = v;
            d.pde->time_dependent = 1;
        }
        d.time_range_given = true;
        d.time_dependent = true;
        return true;
    }
    case act::time_to: { // TO t
        double v = d.constize(a.at(2));
        if (d.pde) d.pde->ENDTIME = v;
        d.set_timedep(a.at(1).position);
        return true;
    }
    case act::time_by: { // BY dt
        double v = d.constize(a.at(2));
        if (d.pde) d.pde->DELTAT = v;
        return true;
    }
    default:
        return false;
    }
}
