/*
 * Carries out the parser actions of the BOUNDARIES section: regions, paths, boundary and point
 * conditions, mesh spacings, periodic maps and curve segments. ScriptActions::boundaries picks a
 * case by action and returns false for an action it does not handle. Phrases pass partial results
 * on in their first parser entry, while PDEParserData holds what is open now (region, loop, layer,
 * surface, map, group), which decides where a condition or spacing is filed. Order matters: a
 * periodic phrase opens the map that MAP fills, and the end of a segment closes it and clears the
 * segment's tags.
 */
#include <cstdlib>
#include <vector>

#include "domain/Domain.h"
#include "domain/Periodic.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "vocabulary/BCSet.h"
#include "script/DomainForms.h"
#include "trees/IDRecord.h"
#include "reader/ScriptTables.h"

namespace {

// The value of a tree of literal numbers under signs and reciprocals (MESH_DENSITY
// files 1/d); false for any other tree.  ScriptActions::literal_value takes signs only.
bool literal_or_reciprocal_value(const Tree* t, double& out) {
    // A missing tree is not a literal. The result in out is written only on success, so callers
    // need their own value for false, as file_spacing does.
    if (!t) return false;
    double x;
    switch (t->op) {
    case op::realzero:
        out = 0;
        return true;
    case op::realval:
        out = t->value();
        return true;
    case op::negateop:
        if (!literal_or_reciprocal_value(t->c1(), x)) return false;
        out = -x;
        return true;
    case op::recipop:
        // A reciprocal of zero counts as no literal, which avoids the division; 4 under recipop
        // gives 0.25, and a negateop above that gives -0.25.
        if (!literal_or_reciprocal_value(t->c1(), x) || x == 0) return false;
        out = 1 / x;
        return true;
    default:
        return false;
    }
}

// Whether variable v moves a coordinate of the mesh.
bool moves_mesh(const PDEParserData& d, int v) {
    if (!d.pde) return false;
    for (int i = 1; i <= d.pde->movevar.length(); ++i)
        if (d.pde->movevar[i] == v) return true;
    return false;
}

// One condition appended to the open boundary-condition group (the tree is taken).
void group_condition(PDEParserData& d, int kind, IDRecord* var, Tree* value) {
    // current_group counts from 1 and must name an open group. The three pushes keep the lists in
    // step, which is why NOBC stores a null value instead of leaving it out.
    BCGroupRecord& g = *d.bc_groups[(size_t)d.current_group - 1];
    g.kinds.push_back(kind);
    g.variables.push_back(var);
    g.values.push(value);
}

// MESH_SPACING (or the spacing of MESH_DENSITY) filed by context; returns its number.
int file_spacing(PDEParserData& d, Tree* spacing, const TextLoc& at) {
    if (!d.domain) {
        // The spacing tree belongs to this function by now, so it is freed before script_error
        // leaves.
        Tree::free_tree(&spacing);
        script_error(&at, "No domain record is linked to this parse");
    }
    Domain& dom = *d.domain;
    double value = 0;
    // 0 marks a spacing with no literal value, such as an expression; the tree pushed next still
    // holds it. A literal 0 is recorded the same way.
    if (!literal_or_reciprocal_value(spacing, value)) value = 0;
    // The lists from here to spacing_surfaces grow together, so the same entry of each describes
    // one spacing and the context it was read in.
    int n = dom.spacing_trees.push(spacing);
    dom.spacing_values.push(value);
    dom.spacing_regions.push(d.current_region);
    dom.spacing_loops.push(d.current_loop);
    dom.spacing_layers.push(d.current_layer);
    dom.spacing_surfaces.push(d.current_surface);
    LayerTables& t = dom.layers;
    // The narrowest open context wins, with a surface tested before a layer. Inside a loop the
    // number goes into the parse state, where a later spacing replaces an earlier one; outside a
    // loop it joins a list of the region, layer or surface that can hold several.
    if (d.current_region && d.current_loop) {
        if (d.current_surface > 0)
            d.sheetspace[d.current_surface] = (uint16_t)n;
        else if (d.current_layer > 0)
            d.layerspace[d.current_layer] = (uint16_t)n;
        else
            d.mesh_spacing = n;
    } else if (d.current_region) {
        if (d.current_surface > 0)
            add_unique(t.sheetregspaces.at(d.current_surface, d.current_region), n);
        else if (d.current_layer > 0)
            add_unique(t.layerregspaces.at(d.current_layer, d.current_region), n);
        else
            dom.regions[d.current_region]->spaces.add_unique((uint16_t)n);
    } else if (d.current_surface > 0) {
        add_unique(t.layer_list(t.sheetspaces, d.current_surface), n);
    } else if (d.current_layer > 0) {
        add_unique(t.layer_list(t.layerspaces, d.current_layer), n);
    } else {
        dom.default_spacing = n;
    }
    return n;
}

// Makes the variables of the entry inactive in the current region.
void make_inactive(PDEParserData& d, PDEValue& name) {
    int v = d.forcevar(name);
    const IDRecord* r = name.symbol;
    if (d.pde) d.pde->inactive_variables = 1;
    std::vector<int> vars;
    switch (r->kind) {
    case sym::variable:
        vars = {v};
        break;
    case sym::variable_array: // every element
        // With v = 5 and second = 3 the elements are variables 5, 6 and 7.
        for (int k = 0; k < r->second; ++k)
            vars.push_back(v + k);
        break;
    case sym::complex_variable:
        vars = {v, v + 1};
        break;
    case sym::vector_variable:
        for (int k = 1; k <= 3; ++k)
            if (int c = PDEParserData::vector_component(*r, k)) vars.push_back(c);
        break;
    default:
        script_error(&name.position, "INACTIVE for a %s is not available in this build",
                     symbol_kind_text(r->kind));
    }
    // In a layer the variables are listed for that layer and region only; the early return keeps
    // the region's own activity as it was.
    if (d.current_layer > 0) {
        IndexList& list = d.domain->layers.layerreginactive.at(d.current_layer, d.current_region);
        for (int k : vars)
            add_unique(list, k);
        return;
    }
    Region& reg = *d.domain->regions[d.current_region];
    for (int k : vars) {
        // varactive may be shorter than the variable number, so only an entry that exists is
        // cleared; the inactive list records the number either way.
        if (k <= reg.varactive.length()) reg.varactive[k] = 0;
        reg.inactive.add_unique(k);
    }
}

// The joint at a NODE POINT.
void node_point(PDEParserData& d, PDEValue& head, PDEValue& p) {
    Tree::free_tree(&p.tree);
    int j = d.path_joint(p.pair[0], p.pair[1], p.number3, p.position);
    Joint& joint = d.domain->joints.at(j);
    joint.flags |= p.dimension == 3 ? joint_fixpoint3 : joint_fixpoint;
    d.start_joint = j;
    // A node point lies on no loop, so no loop stays current; the joint number goes into head,
    // where act::node_point_conditions finds it.
    d.current_loop = 0;
    d.path_closed = false;
    head.integer = j;
    head.dimension = p.dimension;
}

// A coordinate leaf at the position.
Tree* coordinate(int k, const TextLoc& at) {
    Tree* t = Tree::CoordTag(k);
    t->loc = at;
    return t;
}

// The current map's entry for the MAP variable: image variable and factor.
void map_variable(PDEParserData& d, int image, double factor, const TextLoc& at) {
    Periodic* map = d.domain->periodics[d.current_map];
    int u = d.map_source;
    // map_source is 0 until MAP(u) has named a variable, so a source read without it is refused
    // here along with a missing map.
    if (!map || u < 1 || u > map->variable_map.length())
        script_error(&at, "MAP is allowed only in a PERIODIC or ANTIPERIODIC statement");
    map->variable_map[u] = (uint16_t)image;
    map->sign[u] = factor;
}

} // namespace

bool ScriptActions::boundaries(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::boundaries_paragraph: // the end of the BOUNDARIES section
        d.domain->filletize();
        return true;
    case act::boundaries_surface_conditions: // surface conditions before the first region
        for (int i = 1; i <= d.surface_count; ++i)
            d.gsurfbcid[i].copy(d.curdurfbcid[i]);
        return true;
    case act::region_end: // a region ends
        d.endregion(a.at(2).position);
        return true;
    case act::boundaries_head: // BOUNDARIES
        if (!d.domain) script_error(&a.at(1).position, "No domain record is linked to this parse");
        d.boundstart(a.at(1).position);
        return true;
    case act::path_end: { // a path ends
        Domain& dom = *d.domain;
        if (Region* r = dom.regions[d.current_region]) r->loops.add_unique(d.current_loop);
        d.apply_pointbcs(d.last_joint);
        for (int k = 1; k <= d.label_names.length; ++k)
            d.end_loopalias(k);
        return true;
    }
    case act::limited_region_head:  // LIMITED REGION
    case act::limited_feature_head: // LIMITED FEATURE
    case act::limited_exclude_head: // LIMITED EXCLUDE
        // The region's number stays in entry 1, where act::region_name looks for it. The kinds
        // passed on are 0 for a region, 1 for an exclude and 2 for a feature.
        a.at(1).integer = d.nextregion(a.action == act::limited_region_head    ? 0
                                       : a.action == act::limited_feature_head ? 2
                                                                               : 1,
                                       a.at(1).position);
        d.in_loop = false;
        // The region exists only where its layer and surface tags say.
        d.domain->regions[a.at(1).integer]->layermap.zero();
        d.domain->regions[a.at(1).integer]->sheetmap.zero();
        return true;
    case act::region_name: { // region name
        PDEValue& name = a.at(2);
        d.uniquename(name.text, name.position);
        Domain& dom = *d.domain;
        int n = a.at(1).integer;
        if (dom.regionnames.length < n) dom.regionnames.resize(n, n);
        dom.regions[n]->name = name.text;
        dom.regionnames[n] = name.text;
        return true;
    }
    case act::inactive_first: // INACTIVE (... name
    case act::inactive_next:  // INACTIVE (..., name
        make_inactive(d, a.at(a.action == act::inactive_first ? 2 : 3));
        return true;
    case act::segment_end: // a segment ends: its tags applied to it alone
        // Tags such as the layer, surface or periodic map hold for one segment; left set, they
        // would catch conditions and spacings of the next.
        d.current_layer = d.current_surface = d.current_map = 0;
        d.bc_target = 0;
        d.merge_layers.resize(0, d.merge_layers.capacity());
        return true;
    case act::label_end: // ENDLABEL "name"
        d.end_loopalias(a.at(3).text, &a.at(3).position);
        return true;
    case act::node_point_conditions: // NODE POINT p with its conditions
        d.apply_pointbcs(a.at(1).integer);
        return true;
    case act::node_point: // NODE POINT p
        node_point(d, a.at(1), a.at(3));
        return true;
    case act::fixed_point:
        script_error(&a.at(1).position, "FIXED POINT has been renamed NODE POINT");
    case act::named_path_start: // START "name" p
        path_start(d, a.at(1), a.at(3), &a.at(2).text);
        return true;
    case act::boundary_condition: { // kind(var) = value
        PDEValue& kind = a.at(1);
        if (problem_dimension(d) == 1)
            script_error(&kind.position, "1D scripts support only POINT boundary "
                                         "conditions.\nDid you omit the POINT qualifier?");
        // Inside a group the condition is only stored, by symbol and not by variable number;
        // outside one it is applied at once to the current context.
        if (d.in_bc_group) {
            group_condition(d, kind.integer, kind.symbol, take(a.at(3)));
            return true;
        }
        Tree* value = take(a.at(3));
        d.applybc(kind.integer, kind.symbol, value, a.at(3).position);
        return true;
    }
    case act::nobc: { // NOBC(var)
        int v = d.forcevar(a.at(3));
        if (d.in_bc_group)
            group_condition(d, bc_none, a.at(3).symbol, nullptr);
        else
            d.setbc(v, 0, a.at(1).position);
        return true;
    }
    case act::freeze: { // FREEZE(var)
        PDEValue& var = a.at(3);
        if (!moves_mesh(d, d.forcevar(var)))
            script_error(&var.position, "Variable is not a Mesh Mover");
        // Created after the check, so the error path has no tree to free; the group or applybc
        // then receives it.
        Tree* zero = new Tree(op::realzero, var.position);
        if (d.in_bc_group)
            group_condition(d, bc_fix, var.symbol, zero);
        else
            d.applybc(bc_fix, var.symbol, zero, var.position);
        return true;
    }
    case act::bc_equation:
        script_error(&a.at(1).position, "This function is not currently supported.");
    case act::natural_kind:    // NATURAL(var), LOAD(var)
    case act::contact_kind:    // CONTACT(var)
    case act::explicit_kind: { // EXPLICIT(var)
        d.forcevar(a.at(3));
        // Kind and variable are left in entry 1 for act::boundary_condition, which reads both once
        // the value has been parsed.
        a.at(1).integer = a.action == act::natural_kind   ? bc_nat
                          : a.action == act::contact_kind ? bc_jmp
                                                          : bc_expl;
        a.at(1).symbol = a.at(3).symbol;
        if (d.pde && a.action == act::contact_kind) d.pde->contact_conditions = 1;
        if (d.pde && a.action == act::explicit_kind) d.pde->explicit_conditions = 1;
        return true;
    }
    case act::derivative_kind: { // f(var): only the time derivative of a mesh-moving variable
        const IDRecord* f = a.at(1).symbol;
        // forcevar comes last in the test, so entry 3 is looked up as a variable only when the
        // symbol is the time derivative.
        if (f && f->kind == sym::differential_op && f->number == op::deriv && f->tag1 == 6 &&
            moves_mesh(d, d.forcevar(a.at(3)))) {
            a.at(1).integer = bc_vel;
            a.at(1).symbol = a.at(3).symbol;
            return true;
        }
        script_error(&a.at(1).position, "Illegal Symbol");
    }
    case act::point_periodic: { // POINT PERIODIC(x map)
        PDEValue& map_value = a.at(4);
        const TextLoc at = map_value.position;
        Tree* x = take(map_value);
        // Coordinates 2 and 3 map to themselves: an x map of x + 2 shifts the point in x alone.
        // Entry 2's number is 1 for PERIODIC and -1 for ANTIPERIODIC.
        const int m = d.new_periodic(a.at(2).number, x, coordinate(2, at), coordinate(3, at), at);
        if (d.last_joint > 0) {
            d.domain->periodics.at(m).joints.add(d.last_joint, 0);
            d.domain->joints.at(d.last_joint).add_image(m);
        }
        return true;
    }
    case act::point_value:     // POINT VALUE(var) = value
    case act::point_load:      // POINT LOAD(var), POINT NATURAL(var)
    case act::point_velocity:  // POINT VELOCITY(var)
    case act::point_contact: { // POINT CONTACT(var)
        PDEValue& var = a.at(4);
        d.forcevar(var);
        int kind = a.action == act::point_value      ? bc_vpt
                   : a.action == act::point_load     ? bc_lpt
                   : a.action == act::point_velocity ? bc_velpt
                                                     : bc_jmp;
        if (d.pde && kind == bc_jmp) d.pde->contact_conditions = 1;
        Tree* value = take(a.at(7));
        d.pointbc(kind, var.symbol, value, a.at(1));
        return true;
    }
    case act::mesh_spacing:   // MESH_SPACING = s
    case act::mesh_density: { // MESH_DENSITY = s
        PDEValue& v = a.at(3);
        Tree* t = take(v);
        if (a.action == act::mesh_density) {
            // Density is the inverse of spacing: MESH_DENSITY = 4 is filed as 1/4, recorded as
            // 0.25. The node takes t before t is pointed at it.
            Tree* r = new Tree(op::recipop, v.position);
            r->slot(1) = t;
            t = r;
        }
        file_spacing(d, t, v.position);
        a.at(1).integer = 3;
        return true;
    }
    case act::merge: // MERGE
        d.merge_layers.push((uint16_t)d.current_layer);
        return true;
    case act::line_segment_end: // a LINE or SPLINE segment ends
        // The spline edges are made once the whole run of joints has been collected. Both lists
        // are emptied for a LINE too, so the next segment starts with none.
        if (d.spline_path && d.spline_edges.length() > 0)
            d.domain->make_spline_edges(d.spline_joints, d.spline_edges);
        d.spline_joints.resize(0, d.spline_joints.capacity());
        d.spline_edges.resize(0, d.spline_edges.capacity());
        d.spline_path = false;
        return true;
    case act::line_next_to: // a further TO p of a line
        line_to(d, a.at(1), a.at(2));
        return true;
    case act::line_list_pair: // LINE LIST (xs, ys)
        d.bdryarray(a.at(4), a.at(6), d.spline_path);
        return true;
    case act::line_list_matrix: // LINE LIST (matrix)
        d.bdrymatrix(a.at(4), d.spline_path);
        return true;
    case act::curve: { // CURVE (left = right)
        // The curve is the zero set of left - right: x^2 + y^2 = 4 becomes x^2 + y^2 - 4.
        Tree* t = new Tree(op::subop);
        t->slot(1) = a.at(3).tree;
        t->slot(2) = a.at(4).tree;
        a.at(3).tree = a.at(4).tree = nullptr;
        a.at(1).tree = t;
        a.at(1).integer = 32;
        return true;
    }
    case act::curve_next_to: { // a further TO p of a curve segment
        PDEValue& seg = a.at(1);
        const Domain& dom = *d.domain;
        // The edge number travels in seg.number, a double. The edge has to exist, be implicit and
        // have its functions, because the new piece runs along the same function.
        const int e = (int)seg.number;
        const Edge* holder = e >= 1 && e <= dom.edges.count ? dom.edges[e] : nullptr;
        if (!holder || holder->kind != edge_implicit || !holder->implicit.functions)
            script_error(&a.at(2).position, "A further TO of a curve needs the curve before it");
        curve_to(d, seg, holder->implicit.functions->function, seg.integer, a.at(2));
        return true;
    }
    case act::curve_by: // BY (flag)
        a.at(1).integer |= a.at(3).integer;
        return true;
    case act::by_plus:    // + coordinate
    case act::by_minus: { // - coordinate
        const IDRecord* r = a.at(2).symbol;
        int k = r && r->kind == sym::coordinate ? r->number : 0;
        if (k != 1 && k != 2) script_error(&a.at(2).position, "Coordinate name required");
        // Each choice has its own bit: + and - of coordinate 1 give 1 and 2, those of coordinate 2
        // give 4 and 8. act::curve_by can therefore combine them with |.
        a.at(1).integer = (k == 1 ? 1 : 4) << (a.action == act::by_minus ? 1 : 0);
        return true;
    }
    case act::segment_keyword: // LINE, SPLINE, ARC
        // Point conditions read so far belong to the joint just reached, so they are applied
        // before the new segment moves last_joint on.
        d.apply_pointbcs(d.last_joint);
        d.spline_path = a.at(1).kind == ScriptGrammar::PDE_SPLINE;
        return true;
    case act::periodic: // PERIODIC
        a.at(1).number = 1.0;
        return true;
    case act::periodic_values1:   // PERIODIC(x map)
    case act::periodic_values2:   // PERIODIC(x map, y map)
    case act::periodic_values3: { // PERIODIC(x map, y map, z map)
        PDEValue& flag = a.at(1);
        const TextLoc at = a.at(3).position;
        Tree* x = take(a.at(3));
        Tree* y = a.action != act::periodic_values1 ? take(a.at(4)) : coordinate(2, at);
        Tree* z = a.action == act::periodic_values3 ? take(a.at(5)) : coordinate(3, at);
        // The map stays current until act::segment_end, so the MAP clauses that follow add to it.
        d.current_map = d.new_periodic(flag.number, x, y, z, at);
        d.map_source = 0;
        return true;
    }
    case act::map_name: { // MAP(u)
        PDEValue& var = a.at(3);
        int u = d.forcevar(var);
        Periodic* map = d.domain->periodics[d.current_map];
        if (!map || u > map->flags.length())
            script_error(&var.position, "MAP is allowed only in a PERIODIC or ANTIPERIODIC "
                                        "statement");
        // flags[u] remembers that u has been mapped in this statement, so a second MAP of it is an
        // error instead of silently replacing the first.
        if (map->flags[u]) script_error(&var.position, "Duplicate Periodic Map");
        map->flags[u] = 1;
        d.map_source = u;
        return true;
    }
    case act::map_source_name: { // = name
        PDEValue& name = a.at(1);
        const IDRecord* r = name.symbol;
        if (r && r->kind == sym::parameter && d.formulas && r->number >= 1 &&
            r->number <= d.formulas->params.count()) {
            // A parameter is a factor and not an image: with value 2, MAP(u) = p maps u to itself
            // times 2. Any other name is taken as the image variable, with factor 1.
            double factor = constant_of(d.formulas->params.record(r->number).def, name.position);
            map_variable(d, d.map_source, factor, name.position);
            name.integer = d.map_source;
        } else {
            int v = d.forcevar(name);
            map_variable(d, v, 1.0, name.position);
            name.integer = v;
        }
        return true;
    }
    case act::map_source_literal: // = number
        Tree::free_tree(&a.at(1).tree);
        map_variable(d, d.map_source, 1.0, a.at(1).position);
        a.at(1).integer = d.map_source;
        return true;
    case act::map_source_negated: { // = - source
        Periodic* map = d.domain->periodics[d.current_map];
        int u = d.map_source;
        // The source has already filed its factor, which is turned round here: 2 becomes -2. Were
        // the sign set first, map_variable would overwrite it.
        if (map && u >= 1 && u <= map->sign.length()) map->sign[u] = -map->sign[u];
        pass_up(a.at(1), a.at(2));
        return true;
    }
    case act::fillet:  // FILLET = r
    case act::bevel: { // BEVEL = s
        double size = d.stageize(a.at(2));
        d.bevlet(size, a.action == act::fillet ? edge_fillet : edge_bevel, a.at(1).position);
        // A fillet puts an arc in the outline and a bevel a straight cut, so only the fillet marks
        // the domain as curved.
        if (a.action == act::fillet) d.domain->curved = 1;
        return true;
    }
    default:
        return false;
    }
}
