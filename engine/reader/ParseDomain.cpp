// The store operations that build the domain description of a BOUNDARIES section:
// regions, paths (loops), joints and edges with their boundary-condition sets,
// point conditions, labels and component names.
#include <algorithm>
#include <cmath>

#include "domain/Domain.h"
#include "domain/Periodic.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "vocabulary/BCSet.h"
#include "trees/IDRecord.h"
#include "reader/PDEParserData.h"

namespace {

Domain& domain_of(const PDEParserData& d) {
    if (!d.domain) Exec_Error("No domain record is linked to the script reader");
    return *d.domain;
}

BCSetTable& bc_table(const PDEParserData& d) {
    if (!d.formulas) Exec_Error("No boundary-condition table is linked to the script reader");
    return d.formulas->bc_sets;
}

// A work row of n zeros.
void zero_row(NVector& row, int n) {
    row.resize(n, n);
    row.fill(0);
}

// rows 1..n, each of length width, all 0.
void zero_rows(std::vector<NVector>& rows, int n, int width) {
    // Row 0 exists only so that surface numbers can index directly; it is not zeroed here.
    rows.resize(n + 1);
    for (int i = 1; i <= n; ++i)
        zero_row(rows[i], width);
}

// Stores bc for variable v in the row, growing it to v.
void put(NVector& row, int v, int bc) {
    if (v > row.length()) {
        // The old length is taken before the resize, so only new entries are zeroed. A row of
        // length 2 given v = 5 gets 0 in entries 3 and 4 and bc in 5.
        int n = row.length();
        row.resize(v, v);
        for (int i = n + 1; i <= v; ++i)
            row[i] = 0;
    }
    row[v] = (uint16_t)bc;
}

} // namespace

int PDEParserData::field_variables() const {
    return pde ? pde->variables.field_count() : 0;
}

int PDEParserData::geometry_code() const {
    return pde && pde->metric ? pde->metric->code : 0;
}

// The script's selector wins and is returned as given, even when 0 or negative; the problem's own
// value counts only when positive.
double PDEParserData::arc_break() const {
    auto it = selectors.settings.find("ARCBREAK");
    if (it != selectors.settings.end()) return it->second;
    if (pde && pde->ARCBREAK > 0) return pde->ARCBREAK;
    return 0.6; // the run's preset
}

// Prepares the store for a new domain description. The surface count is settled first because the
// rows and layer tables are sized by it. Rows start field_variables() wide, and put widens them
// when needed.
void PDEParserData::boundstart(const TextLoc& at) {
    TRACE_FN("PDEParserData::boundstart");
    build_coords();
    Domain& dom = domain_of(*this);
    // A problem with no surfaces gets a single zero one, so surface_count is at least 1; later
    // methods test for more than 1 to recognise a layered problem.
    if (dom.sheetfuns.length() == 0) dom.sheetfuns.push(new Tree(op::realzero));
    surface_count = dom.sheetfuns.length();
    dom.surface_count = surface_count;
    if (!dom.dimension) dom.dimension = (uint8_t)ScriptActions::problem_dimension(*this);
    // The joints of the paths are merged within tolerance while this is positive.
    auto induction = selectors.settings.find("FEATURE_INDUCTION");
    if (induction != selectors.settings.end()) dom.feature_induction = (int32_t)induction->second;
    if (ScriptActions::problem_dimension(*this) == 3 && surface_count < 2)
        script_error(&at, "3D Requires at least two surfaces\nin the EXTRUSION section");
    int nv = field_variables();
    zero_rows(curbcid, surface_count, nv);
    zero_rows(curpvalid, surface_count, nv);
    zero_rows(curdurfbcid, surface_count, nv);
    zero_rows(gsurfbcid, surface_count, nv);
    zero_rows(cursheetbcid, surface_count, nv);
    zero_row(mergbcid, surface_count);
    zero_row(layerspace, surface_count);
    zero_row(sheetspace, surface_count);
    if (surface_count > 1) {
        LayerTables& t = dom.layers;
        t.layerspaces.assign((size_t)surface_count, IndexList());
        t.sheetspaces.assign((size_t)surface_count, IndexList());
        t.sheetbc.assign((size_t)surface_count, 0);
    }
    current_region = 0;
    current_loop = 0;
    mesh_spacing = 0;
    section = 13;
    boundaries_seen = true;
}

// Adds a region and makes it current. The layer, surface and loop selections are dropped and
// clear_bc runs, because setbc and log_seg read that state and would otherwise apply the previous
// region's settings.
int PDEParserData::nextregion(int kind, const TextLoc& at) {
    TRACE_FN("PDEParserData::nextregion");
    Domain& dom = domain_of(*this);
    int n = dom.regions.add(kind, 0, 0);
    Region& r = *dom.regions[n];
    r.source = at;
    current_region = n;
    if (pde && pde->region_count < n) pde->region_count = n;
    if (kind == excludereg) dom.exclusions.push(n);
    in_feature = kind == featurereg;
    clear_bc(surface_count);
    current_layer = current_surface = 0;
    current_loop = 0;
    if (dom.default_spacing) r.spaces.push((uint16_t)dom.default_spacing);
    if (dom.regionnames.length < n) dom.regionnames.resize(n, n);
    int nv = field_variables();
    r.varactive.resize(nv, nv);
    r.varactive.fill(1);
    zero_row(r.surface_bcs, surface_count);
    extend_layer_lists(n);
    return n;
}

// Resets the conditions and spacings that log_seg gives to coming segments. curdurfbcid is the
// exception: it is reloaded from gsurfbcid instead of zeroed. The size test covers rows that
// boundstart has not sized yet.
void PDEParserData::clear_bc(int surfaces) {
    for (int i = 1; i <= surfaces && i < (int)curbcid.size(); ++i) {
        curbcid[i].fill(0);
        cursheetbcid[i].fill(0);
        curdurfbcid[i].copy(gsurfbcid[i]);
    }
    mesh_spacing = 0;
    merge_layers.resize(0, merge_layers.capacity());
    layerspace.fill(0);
    sheetspace.fill(0);
}

// Files a new periodic map and returns its number. It takes ownership of the three trees: those
// within the problem's dimension become children of the vector node and the rest are freed, so in
// two dimensions z_map is gone afterwards.
int PDEParserData::new_periodic(double sign, Tree* x_map, Tree* y_map, Tree* z_map,
                                const TextLoc& at) {
    TRACE_FN("PDEParserData::new_periodic");
    clear_bc(surface_count);
    Domain& dom = domain_of(*this);
    int m = dom.periodics.one_more();
    Periodic& map = dom.periodics.at(m);
    // One component per coordinate of the problem: the node owns as many
    // children as its arity says.
    int dim = ScriptActions::problem_dimension(*this);
    Tree* maps[3] = {x_map, y_map, z_map};
    Tree* t = new Tree(op::vector, at);
    for (int k = 1; k <= 3; ++k)
        if (k <= dim)
            t->slot(k) = maps[k - 1];
        else
            Tree::free_tree(&maps[k - 1]);
    t->arity = (uint8_t)dim;
    map.expression = t;
    map.set_variables(field_variables(), sign);
    return m;
}

// Files bc for variable v in the first target that applies: the surface target, the current
// surface, the current layer, or else every row. With a current surface, the row belongs to the
// region outside a path and to the path's edges inside one.
void PDEParserData::setbc(int v, int bc, const TextLoc& at) {
    if (v < 1) return;
    if (surface_target) {
        put(surface_bcs, v, bc);
        return;
    }
    if (current_surface > 0) {
        std::vector<NVector>& rows = current_loop ? cursheetbcid : curdurfbcid;
        put(rows[current_surface], v, bc);
        return;
    }
    if (!current_loop)
        script_error(&at, "Boundary conditions must be placed\ninside the boundary path\n(after "
                          "START)");
    if (current_layer > 0) {
        put(curbcid[current_layer], v, bc);
        return;
    }
    for (int i = 1; i <= surface_count; ++i)
        put(curbcid[i], v, bc);
}

// Combines a row with the set numbered existing and returns the result's number; 0 or less means
// no set yet. The merge runs in the scratch row mergbcid, because find_or_add can give several
// edges the same set and changing it in place would alter them all.
int PDEParserData::merged_set(int existing, const NVector& row, const TextLoc& at) {
    BCSetTable& sets = bc_table(*this);
    if (existing <= 0) return sets.find_or_add(row);
    mergbcid.copy(sets.set(existing));
    if (int v = sets.list.merge_sets(mergbcid, row)) domain_of(*this).bc_conflict(v, &at);
    return sets.find_or_add(mergbcid);
}

// Attaches edge e to everything open at this point: the current loop, open labels, feature flag,
// periodic map, spacings and conditions. The sign of e is the direction of travel, so loops keep
// it while the edge tables use the absolute value.
void PDEParserData::log_seg(int e, const TextLoc& at) {
    TRACE_FN("PDEParserData::log_seg");
    Domain& dom = domain_of(*this);
    Edge& ed = dom.edges.at(std::abs(e));
    if (current_loop) {
        dom.loops.add_edge(current_loop, e);
        ed.bloops.add_unique(current_loop);
    }
    // Label names and loops count from 1 but label_open counts from 0, hence the k - 1.
    for (int k = 1; k <= label_names.length; ++k)
        if (label_open[k - 1]) {
            dom.loops.add_edge(label_loops[k], e);
            ed.bloops.add_unique(label_loops[k]);
        }
    if (in_feature) ed.flags |= edge_feature;
    ed.source = at;
    if (current_map) {
        ed.flags |= edge_periodic;
        ed.set_periodic_map(current_map);
        dom.joints.at(ed.start).add_image(current_map);
        dom.joints.at(ed.end).add_image(current_map);
    }
    if (surface_count > 1) {
        // Every layer's side wall and every surface's edge of the segment.
        LayerTables& t = dom.layers;
        const int n = std::abs(e);
        // A spacing for one layer or surface beats the general one, and 0 means none. With
        // mesh_spacing = 4 and layerspace = 0, 7, 0, walls 1 and 3 get 4 and wall 2 gets 7.
        for (int i = 1; i <= surface_count; ++i) {
            const int wall = layerspace[i] ? layerspace[i] : mesh_spacing;
            if (wall) add_unique(t.layeredgespaces.at(i, n), wall);
            const int rim = sheetspace[i] ? sheetspace[i] : mesh_spacing;
            if (rim) add_unique(t.sheetedgespaces.at(i, n), rim);
            // This is a reference into the table, so the merged number is written back. When a
            // second path uses the same edge, its conditions are merged with those the first path
            // left here.
            int& side = t.layeredgebc.at(i, n);
            side = merged_set(side, curbcid[i], at);
            int& edge = t.sheetedgebc.at(i, n);
            edge = merged_set(edge, cursheetbcid[i], at);
        }
        for (int k = 1; k <= merge_layers.length(); ++k) {
            t.bmerge.at(merge_layers[k], n) = 1;
            dom.merged_walls = 1;
        }
        return;
    }
    ed.sheet = 1;
    ed.bcset = merged_set(ed.bcset, curbcid[1], at);
    if (mesh_spacing) ed.spaces.add_unique((uint16_t)mesh_spacing);
}

// Code 5 tests y and code 6 tests x, the radius in each case; a joint at radius 0 is accepted.
void PDEParserData::check_joint(double x, double y, const TextLoc& at) {
    int code = geometry_code();
    if ((code == 5 && y < 0) || (code == 6 && x < 0))
        script_error(&at, "Negative Radius is Illegal in Cylindrical Geometry.");
}

// Reuses a joint within tolerance of the point or adds one. A path that returns to its first point
// thus gets the same number back, which is how bevlet recognises a closed path.
int PDEParserData::path_joint(double x, double y, double z, const TextLoc& at) {
    check_joint(x, y, at);
    Domain& dom = domain_of(*this);
    int j = dom.joints.find_or_add({x, y, z}, dom.tol, rotation_axis);
    dom.joints.at(j).source = at;
    return j;
}

// Takes over value and files it for each variable behind the name, collecting the entry numbers in
// row 1 of curpvalid until apply_pointbcs gives them to a joint. The caller must not use the tree
// afterwards.
void PDEParserData::pointbc(int kind, IDRecord* var, Tree* value, PDEValue& entry) {
    TRACE_FN("PDEParserData::pointbc");
    BCList& list = bc_table(*this).list;
    auto file = [&](int v, Tree* t) {
        int n = list.add_point();
        list.replace(n, t, kind, v, bc_order_point);
        if (curpvalid.size() < 2) zero_rows(curpvalid, 1, field_variables());
        put(curpvalid[1], v, n);
    };
    int v = var ? var->number : 0;
    switch (var ? var->kind : -1) {
    case sym::variable:
        file(v, value);
        break;
    case sym::variable_array: // every element takes the value
        // An array with number 4 and second 3 files variables 4, 5 and 6. The first two get copies
        // and the last the original, so no two entries share a tree.
        for (int k = 0; k < var->second; ++k)
            file(v + k, k + 1 < var->second ? Tree::copy(value) : value);
        if (var->second < 1) Tree::free_tree(&value);
        break;
    case sym::complex_variable: {
        Tree* im = new Tree(op::imagpart, entry.position);
        im->slot(1) = Tree::copy(value);
        Tree* re = new Tree(op::realpart, entry.position);
        re->slot(1) = value;
        file(v, re);
        file(v + 1, im);
        break;
    }
    case sym::vector_variable: {
        // The first component found takes the original tree and later ones take copies. If none is
        // found, first is still true after the loop and the tree is freed.
        bool first = true;
        for (int k = 1; k <= 3; ++k) {
            int c = vector_component(*var, k);
            if (!c) continue;
            Tree* t = new Tree((int)component_ops[k], entry.position);
            t->slot(1) = first ? value : Tree::copy(value);
            first = false;
            file(c, t);
        }
        if (first) Tree::free_tree(&value);
        break;
    }
    default:
        Tree::free_tree(&value);
        script_error(&entry.position, "The name of a VARIABLE is required");
    }
    ++pending_point_bcs;
}

// Gives the collected conditions to a joint as one set, then empties the row so the next joint
// does not inherit them. Without a valid joint they stay pending.
void PDEParserData::apply_pointbcs(int joint) {
    if (!pending_point_bcs || joint < 1) return;
    Domain& dom = domain_of(*this);
    dom.joints.at(joint).bcset = bc_table(*this).find_or_add(curpvalid[1]);
    curpvalid[1].fill(0);
    pending_point_bcs = 0;
}

// Opens a label, which has a loop of its own that log_seg fills alongside the current path. The
// three label lists must grow together because one index serves them all.
void PDEParserData::start_loopalias(const BString& name, const TextLoc* at) {
    TRACE_FN("PDEParserData::start_loopalias");
    if (label_names.ifind(name)) script_error(at, "Duplicate Label");
    Domain& dom = domain_of(*this);
    int loop = dom.loops.new_loop();
    dom.loops[loop]->name = name;
    label_names.append(name);
    label_loops.push((uint16_t)loop);
    label_open.push_back(true);
}

void PDEParserData::end_loopalias(const BString& name, const TextLoc* at) {
    int k = label_names.ifind(name);
    if (!k) script_error(at, "Label does not exist");
    end_loopalias(k);
}

// Closing only drops the open flag; the name and loop stay, so other labels keep their numbers.
// Numbers out of range are ignored.
void PDEParserData::end_loopalias(int label) {
    if (label >= 1 && label <= (int)label_open.size()) label_open[label - 1] = false;
}

// Loops, regions, layers and sheets share one name space. Call this before storing the name, or it
// will find itself.
void PDEParserData::uniquename(const BString& name, const TextLoc& at) {
    Domain& dom = domain_of(*this);
    const char* s = name.c_str();
    if (dom.loops.find_name(s) || dom.find_region_name(s) || dom.find_layer_name(s) ||
        dom.find_sheet_name(s))
        script_error(&at, "Duplicated Domain component Name: %s\nComponent names must be unique.",
                     s);
}

// Files the region's surface conditions as numbered sets, then checks that each parameter in
// awaiting_default is defined there. Only regions of kind includereg are checked.
void PDEParserData::endregion(const TextLoc& at) {
    TRACE_FN("PDEParserData::endregion");
    Domain& dom = domain_of(*this);
    Region* r = dom.regions[current_region];
    if (!r) return;
    BCSetTable& sets = bc_table(*this);
    zero_row(r->surface_bcs, surface_count);
    for (int i = 1; i <= surface_count; ++i)
        r->surface_bcs[i] = (uint16_t)sets.find_or_add(curdurfbcid[i]);
    if (surface_count > 1) dom.layers.sheetbc.assign((size_t)surface_count, 0);
    if (r->kind != includereg || !formulas) return;
    Parameter& params = formulas->params;
    if (surface_count > 1) {
        // Every layer the region exists in (neither VOIDed nor MERGEd there).
        auto listed = [&](const std::vector<IndexList>& lists, int layer) {
            if (layer > (int)lists.size()) return false;
            for (int k : lists[(size_t)layer - 1])
                if (k == current_region) return true;
            return false;
        };
        // Surfaces bound one layer fewer than their count: with surface_count = 3, layers 1 and 2
        // are checked.
        for (int layer = 1; layer < surface_count; ++layer) {
            if (!r->layermap.test(layer) || listed(dom.layers.voids, layer) ||
                listed(dom.layers.merges, layer))
                continue;
            for (int p : awaiting_default) {
                const Tree* t = params.lookup(p, current_region, layer);
                if (!t || t->op == op::undef) {
                    BString where;
                    script_error(&r->source,
                                 "%s is undefined in %s\nProvide a definition in that "
                                 "region/layer,or declare a default value in Definitions",
                                 params.record(p).name(),
                                 dom.region_layer_label(where, current_region, layer));
                }
            }
        }
        return;
    }
    for (int p : awaiting_default) {
        const Tree* t = params.lookup(p, current_region, 0);
        if (!t || t->op == op::undef)
            script_error(&r->source,
                         "%s is undefined in region %d\nProvide a definition in that region,or "
                         "declare a default value in Definitions",
                         params.record(p).name(), current_region);
    }
    (void)at;
}

// Puts a corner edge between last_joint and a new copy of it, marked with kind and size.
// last_joint then moves to the copy, so the next segment starts from there.
void PDEParserData::bevlet(double size, int kind, const TextLoc& at) {
    TRACE_FN("PDEParserData::bevlet");
    if (spline_path) script_error(&at, "Illegal in Spline");
    Domain& dom = domain_of(*this);
    int copy = dom.joints.copy_joint(dom.joints.at(last_joint));
    int touching = 0;
    for (int i = 1; i <= dom.edges.count; ++i) {
        const Edge& e = *dom.edges[i];
        touching += (e.start == last_joint) + (e.end == last_joint);
    }
    // The path has closed, so the segment leaving the corner already exists and must be moved to
    // the copy. Say joints 1 to 4 form the path, its first edge runs 1 to 2 and the copy is 5:
    // that edge becomes 5 to 2 and the corner edge runs 1 to 5.
    if (last_joint == start_joint) {
        if (touching != 2)
            script_error(&at, "Fillet or Bevel can be applied\nonly to joints with two attached "
                              "edges");
        Loop* l = dom.loops[current_loop];
        int first = l && l->edges.length() ? l->edges[1] : 0;
        Edge* fe = first ? dom.edges[std::abs(first)] : nullptr;
        // A negative first edge is followed backwards, so the path starts at that edge's end.
        int at_start = fe ? (first > 0 ? fe->start : fe->end) : 0;
        if (!fe || at_start != last_joint) script_error(&at, "Joint List inconsistency at Fillet");
        (first > 0 ? fe->start : fe->end) = copy;
    }
    int e = dom.edges.new_edge(last_joint, copy, path_name.c_str());
    log_seg(e, at);
    Edge& ed = *dom.edges[e];
    ed.flags |= (uint32_t)kind;
    ed.corner_size = size;
    Joint& old = dom.joints.at(last_joint);
    old.bcset = merged_set(old.bcset, curbcid[1], at);
    last_joint = copy;
}

namespace {

// The parameter record of an ARRAY or MATRIX name (kind); the message at the name's
// position when it is none.
const ParamRecord& named_record(const PDEParserData& d, const PDEValue& name, int kind,
                                const char* message) {
    const IDRecord* r = name.symbol;
    if (!r || r->kind != kind || !r->number || !d.formulas ||
        r->number > d.formulas->params.count())
        script_error(&name.position, "%s", message);
    return d.formulas->params.record(r->number);
}

} // namespace

// The straight edges of a LINE LIST from the last joint through the points; a
// repeat of the last joint is skipped.
void PDEParserData::list_segments(const std::vector<DPoint2>& points, bool spline,
                                  const TextLoc& at) {
    Domain& dom = domain_of(*this);
    if (spline) spline_joints.push(last_joint);
    for (const DPoint2& p : points) {
        check_joint(p.x, p.y, at);
        int j = dom.joints.find_or_add({p.x, p.y, 0}, dom.tol, rotation_axis);
        if (j == last_joint) continue;
        if (spline) spline_joints.push(j);
        dom.joints.at(j).source = at;
        // A spline's pieces are its own: a shared line would be bent for another path too.
        int e = spline ? dom.edges.new_edge(last_joint, j, path_name.c_str())
                       : dom.edges.make_line_edge(last_joint, j, dom.tol, path_name.c_str());
        log_seg(e, at);
        if (spline) {
            spline_edges.push(e);
            dom.curved = 1;
        }
        last_joint = j;
    }
}

// Takes boundary points from two arrays, x from one and y from the other. All points enter the
// domain bounds before the first joint is made, because joint matching uses the tolerance in
// dom.tol.
void PDEParserData::bdryarray(PDEValue& xname, PDEValue& yname, bool spline) {
    TRACE_FN("PDEParserData::bdryarray");
    const ParamRecord& xa = named_record(*this, xname, sym::array, "Array Required");
    const ParamRecord& ya = named_record(*this, yname, sym::array, "Array Required");
    int n = xa.elements.length();
    if (ya.elements.length() != n) script_error(&yname.position, "ARRAY lengths don't match");
    Domain& dom = domain_of(*this);
    std::vector<DPoint2> points((size_t)n);
    for (int i = 1; i <= n; ++i) {
        double x = ScriptActions::constant_of(xa.elements[i], xname.position);
        double y = ScriptActions::constant_of(ya.elements[i], yname.position);
        points[(size_t)i - 1] = {x, y};
        dom.tol.bounds.include({x, y, 0});
        dom.tol.update();
    }
    list_segments(points, spline, yname.position);
}

// Works like bdryarray, but takes x from row 1 and y from row 2 of a single matrix.
void PDEParserData::bdrymatrix(PDEValue& name, bool spline) {
    TRACE_FN("PDEParserData::bdrymatrix");
    const ParamRecord& m = named_record(*this, name, sym::matrix, "Matrix Required");
    if (m.rows.length() != 2) script_error(&name.position, "Position Matrix must have two rows");
    const TreeVector& xs = m.rows.row(1);
    const TreeVector& ys = m.rows.row(2);
    // The shorter row sets the count, so rows of 5 and 4 values give 4 points and neither is read
    // past its end.
    int n = xs.length() < ys.length() ? xs.length() : ys.length();
    Domain& dom = domain_of(*this);
    std::vector<DPoint2> points((size_t)n);
    for (int i = 1; i <= n; ++i) {
        points[(size_t)i - 1] = {ScriptActions::constant_of(xs[i], name.position),
                                 ScriptActions::constant_of(ys[i], name.position)};
        dom.tol.bounds.include({points[(size_t)i - 1].x, points[(size_t)i - 1].y, 0});
    }
    dom.tol.update();
    list_segments(points, spline, name.position);
}
