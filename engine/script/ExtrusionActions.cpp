// Extrusions: the EXTRUSION and ROTATION sections with their surfaces and layers,
// the layer blocks of regions, and the surface functions PLANE and CYLINDER.
#include <cmath>

#include "domain/Domain.h"
#include "math/Geometry.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "script/ScriptActions.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

Domain& domain_of(PDEParserData& d, const TextLoc& at) {
    if (!d.domain) script_error(&at, "No domain record is linked to this parse");
    return *d.domain;
}

DPoint3 point_of(const PDEValue& p) {
    return {p.pair[0], p.pair[1], p.number3};
}

Tree* point_node(const DPoint3& p, const TextLoc& at) {
    Tree* t = new Tree(op::pointval, at);
    t->slot(1) = new Tree(p.x, at);
    t->slot(2) = new Tree(p.y, at);
    t->slot(3) = new Tree(p.z, at);
    return t;
}

// The end of the EXTRUSION (or ROTATION) section.
void extrusion_end(PDEParserData& d, const TextLoc& at) {
    Domain& dom = domain_of(d, at);
    dom.layers.size_layer_lists(dom.sheetfuns.length());
    dom.rotation_axis = d.rotation_axis;
    if (d.rotation_axis) dom.curved = 1;
}

// SURFACE "name" z = f.
void named_surface(PDEParserData& d, PDEValue& name, PDEValue& value) {
    TRACE_FN("PDEParserActions::named_surface");
    if (d.rotation_axis) d.angle_convert(value, tree_radians, tree_degrees);
    d.uniquename(name.text, name.position);
    d.add_surface_value(ScriptActions::take(value), name.text, value.position);
}

// LAYER n or LAYER "name" in a region block: the layer the next items are about.
void select_layer(PDEParserData& d, PDEValue& tag, PDEValue& which, bool by_name) {
    Domain& dom = domain_of(d, tag.position);
    int n;
    if (by_name) {
        n = dom.find_layer_name(which.text.c_str());
        if (!n) script_error(&which.position, "Unknown Layer Name");
    } else {
        n = which.integer;
        if (n < 1 || n >= d.surface_count) script_error(&which.position, "Bad Layer Number");
    }
    d.current_layer = n;
    d.current_surface = 0;
    d.bc_target = 1;
    if (d.current_region > 0) {
        Region& r = *dom.regions[d.current_region];
        if (r.layermap.length() < n) r.layermap.resize(n, n);
        r.layermap.set(n);
    }
}

// CYLINDER(P1, P2, R): the upper surface of a cylinder about the axis P1 P2.
Tree* cylinder(PDEParserData& d, PDEValue& head, PDEValue& p1, PDEValue& p2, PDEValue& radius) {
    Domain& dom = domain_of(d, head.position);
    dom.curved = 1;
    const double R = ScriptActions::take_constant(radius);
    if (R == 0) script_error(&radius.position, "CYLINDER declaration is Invalid.\nRadius is zero.");
    const DPoint3 a = point_of(p1), b = point_of(p2);
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double L3 = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double L2 = std::sqrt(dx * dx + dy * dy);
    // An axis without a horizontal part gives no surface over the plane.
    if (!(L2 > 1e-12 * (L3 > 0 ? L3 : 1)))
        script_error(&p2.position,
                     "CYLINDER declaration is Invalid.\nThe axis is vertical or of zero length.");
    const double h = std::sqrt(std::fmax(L3 * L3 - L2 * L2, 0.0));
    const double t = (a.z > b.z ? -1 : 1) * h / L2;
    const double s = (R < 0 ? -1 : 1) * L3 / L2;
    Tree* c = new Tree(op::cylspec, head.position);
    c->slot(1) = point_node(a, p1.position);
    c->slot(2) = point_node({dx / L2, dy / L2, 0}, p1.position);
    c->slot(3) = point_node({R, t, s}, p1.position);
    return c;
}

// PLANE(P1, P2, P3): z = d/c - (a/c) x - (b/c) y of the plane a x + b y + c z = d.
Tree* plane(const PDEValue& head, const PDEValue& p1, const PDEValue& p2, const PDEValue& p3) {
    Plane3 pl;
    const bool ok = pl.through_points(point_of(p1), point_of(p2), point_of(p3));
    if (!ok || std::fabs(pl.n.z) < 1e-12)
        script_error(&head.position,
                     "PLANE Declaration is Invalid.\nPlane is vertical or points are co-linear.");
    const double c = pl.n.z;
    auto product = [](Tree* coordinate, double factor) {
        Tree* m = new Tree(op::mulop);
        m->slot(1) = coordinate;
        m->slot(2) = new Tree(factor);
        return m;
    };
    Tree* sum = new Tree(op::addop);
    sum->slot(1) = new Tree(pl.d / c);
    sum->slot(2) = product(Tree::CoordTag(1), -pl.n.x / c);
    Tree* t = new Tree(op::addop);
    t->slot(1) = sum;
    t->slot(2) = product(Tree::CoordTag(2), -pl.n.y / c);
    return t;
}

} // namespace

bool ScriptActions::extrusions(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::extrusion_paragraph: // the end of the section
        extrusion_end(d, a.at(1).position);
        return true;
    case act::surface_extrusion: // SURFACE statements give the extrusion
        if (d.pde) d.pde->surface_extrusion = 1;
        d.selectors.settings["CURVEGRID"] = 1;
        d.selectors.settings["CURVEALL"] = 1;
        return true;
    case act::extrusion_coordinate: // EXTRUSION z = value
        d.add_extrusion_value(BString(), a.at(4));
        return true;
    case act::extrusion_next_value: // , value
        d.add_extrusion_value(BString(), a.at(2));
        return true;
    case act::extrusion_layer_value: // "layer" value
        d.add_extrusion_value(a.at(2).text, a.at(3));
        return true;
    case act::extrusion_tag: // the header read: the map of a periodic extrusion is closed
        d.current_map = 0;
        return true;
    case act::extrusion_kind: // EXTRUSION or ROTATION
        d.extrux(0, a.at(1).position);
        return true;
    case act::periodic_extrusion: // PERIODIC EXTRUSION
        d.extrux(1, a.at(1).position);
        return true;
    case act::extrusion_keyword: // EXTRUSION
        if (d.rotation_axis)
            script_error(&a.at(1).position, "XCYLINDER3 or YCYLINDER3 require ROTATION");
        return true;
    case act::rotation_keyword: // ROTATION
        if (!d.rotation_axis)
            script_error(&a.at(1).position, "Rotation allowed only in XCYLINDER3 or YCYLINDER3");
        return true;
    case act::extrusion_layer: // LAYER "name" between surfaces
        d.uniquename(a.at(2).text, a.at(2).position);
        d.addlayer(a.at(2).text);
        return true;
    case act::named_surface_value: // SURFACE "name" z = f
        named_surface(d, a.at(2), a.at(5));
        return true;
    case act::layer_number: // LAYER n
        select_layer(d, a.at(1), a.at(2), false);
        return true;
    case act::layer_name: // LAYER "name"
        select_layer(d, a.at(1), a.at(2), true);
        return true;
    case act::layer_merge: { // MERGE in a layer block
        Domain& dom = domain_of(d, a.at(2).position);
        if (d.current_layer > 0 && d.current_region > 0) {
            LayerTables& t = dom.layers;
            t.layer_list(t.merges, d.current_layer).push_back(d.current_region);
            t.layer_list(t.voids, d.current_layer).push_back(d.current_region);
            dom.layers_merged = 1;
        }
        return true;
    }
    case act::cylinder_function: // CYLINDER(P1, P2, R)
        a.at(1).tree = cylinder(d, a.at(1), a.at(3), a.at(5), a.at(6));
        Tree::free_tree(&a.at(3).tree);
        Tree::free_tree(&a.at(5).tree);
        return true;
    case act::plane_function: // PLANE(P1, P2, P3)
        a.at(1).tree = plane(a.at(1), a.at(3), a.at(5), a.at(7));
        for (int k : {3, 5, 7})
            Tree::free_tree(&a.at(k).tree);
        return true;
    default:
        return false;
    }
}
