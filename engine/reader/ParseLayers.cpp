// The store operations of extruded domains: the surfaces and layers of an
// EXTRUSION or ROTATION section, angle units, the map of a periodic extrusion, and
// the node reconnection settings of RECONNECT.
#include <cmath>
#include <cstring>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "problem/PDEData.h"
#include "reader/PDEParserData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Modifier.h"
#include "symbolic/Simplifier.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

constexpr double pi = 3.14159265358979323846;

Domain& domain_of(const PDEParserData& d) {
    if (!d.domain) Exec_Error("No domain record is linked to the script reader");
    return *d.domain;
}

// The coordinate leaf of coordinate k, bound to the problem's name of it.
Tree* coordinate_leaf(PDEParserData& d, int k, const TextLoc& at) {
    Tree* t = new Tree(op::coordop, (int16_t)k);
    // The leaf points at the entry in the name list rather than holding a copy. When k lies beyond
    // the list, the symbol is left unset.
    if (d.pde && k <= d.pde->name_lists[1].length) t->symbol = &d.pde->name_lists[1][k];
    t->loc = at;
    return t;
}

Tree* simplified(PDEParserData& d, Tree* t) {
    SimplifySettings s;
    // The problem's own simplification settings are used when an analysis record exists, and
    // default ones otherwise.
    if (d.formulas) s = d.formulas->modifier_context.simplify;
    uint8_t changed = 0;
    return Simplifier(s).simplify(t, changed);
}

// Reconnection operation codes.
enum { op_swap = 1, op_split = 2, op_insert = 3, op_purge = 4, op_recenter = 5 };

// Ties a keyword to its operation code and to its switch at three levels: the problem, a region,
// and a layer within a region. The member pointers let one loop handle all five operations.
struct ReconnectName {
    const char* name;
    int code;
    uint8_t PDEData::*flag;
    uint8_t Region::*region_flag;
    LayerGrid<uint8_t> LayerTables::*layer_list;
};

// The names are matched with strcmp, so the keyword must arrive in upper case.
const ReconnectName reconnect_names[] = {
    {"SWAP", op_swap, &PDEData::reconnect_swap, &Region::swap, &LayerTables::layerregswap},
    {"SPLIT", op_split, &PDEData::reconnect_split, &Region::split, &LayerTables::layerregsplit},
    {"INSERT", op_insert, &PDEData::reconnect_insert, &Region::insert,
     &LayerTables::layerreginsert},
    {"PURGE", op_purge, &PDEData::reconnect_purge, &Region::purge, &LayerTables::layerregpurge},
    {"RECENTER", op_recenter, &PDEData::reconnect_recenter, &Region::recenter,
     &LayerTables::layerregrecenter},
};

// The list keeps the order in which operations were requested. With once set, a code already
// present is not added again; without it, repeats are kept.
void add_operation(PDEData& p, int code, bool once) {
    if (once)
        for (int i = 1; i <= p.reconnect_operations.length(); ++i)
            if (p.reconnect_operations[i] == code) return;
    p.reconnect_operations.push((uint16_t)code);
}

} // namespace

int PDEParserData::addlayer(const BString& name) {
    Domain& dom = domain_of(*this);
    dom.layernames.append(name.c_str());
    const int n = dom.layernames.length;
    if (pde) pde->layer_count = n;
    return n;
}

int PDEParserData::addsheet(Tree* surface, const BString& name, const TextLoc& at) {
    TRACE_FN("PDEParserData::addsheet");
    Domain& dom = domain_of(*this);
    // Two surfaces in a row without a layer between them get an unnamed one, so that layer n still
    // lies between surfaces n and n + 1.
    if (dom.layernames.length < dom.sheetfuns.length()) addlayer(BString());
    dom.sheetnames.append(name.c_str());
    dom.sheetlocs.push_back(at);
    const int n = dom.sheetfuns.push(surface);
    mark_stage_geometry(surface);
    dom.surfaces_defined = 1;
    return n;
}

// Writes a surface as coordinate 3 minus its value, which is zero on the surface itself: a surface
// at 2 becomes z - 2. The value tree is taken over.
Tree* PDEParserData::surface_function(Tree* value, const TextLoc& at) {
    Tree* f = new Tree(op::subop, at);
    f->slot(1) = coordinate_leaf(*this, 3, at);
    f->slot(2) = value;
    return f;
}

// Brings an angle to the wanted unit. An angle without a unit mark is taken to be in default_unit:
// a plain 90 with degrees as default becomes 90 * pi / 180, about 1.571, while one already marked
// in radians is left alone.
void PDEParserData::angle_convert(PDEValue& v, int wanted, int default_unit) {
    if (formulas && formulas->modifier) {
        formulas->modifier->region = 0;
        v.tree = formulas->modifier->copy_params(v.tree);
    }
    uint8_t flags = Tree::angle_flags(v.tree) & (tree_degrees | tree_radians);
    if (!flags) flags = (uint8_t)default_unit;
    if (flags & wanted) return;
    Tree* t = new Tree(op::mulop, v.position);
    t->slot(1) = v.tree;
    t->slot(2) = new Tree(wanted == tree_radians ? pi / 180 : 180 / pi);
    // The product carries only the wanted mark, so converting the same value again changes
    // nothing.
    t->flags = (uint8_t)((t->flags & ~(tree_degrees | tree_radians)) | wanted);
    v.tree = t;
}

void PDEParserData::add_surface_value(Tree* value, const BString& name, const TextLoc& at) {
    if (rotation_axis) {
        // The surface function takes over value, and the rotation branch needs the angle as a tree
        // of its own too, hence the copy made beforehand.
        Tree* copy = Tree::copy(value);
        add_rotation_surface(surface_function(value, at), copy, name, at);
    } else {
        addsheet(surface_function(value, at), name, at);
    }
}

void PDEParserData::add_extrusion_value(const BString& name, PDEValue& value) {
    TRACE_FN("PDEParserData::add_extrusion_value");
    // Rotation surfaces are handled in radians from here on, while a script angle without a unit
    // counts as degrees.
    if (rotation_axis) angle_convert(value, tree_radians, tree_degrees);
    Tree* v = value.tree;
    value.tree = nullptr;
    add_surface_value(v, name, value.position);
    // The layer comes after the surface because it lies above it. It takes the surface's name.
    addlayer(name);
}

void PDEParserData::add_rotation_surface(Tree* surface, Tree* value, const BString& name,
                                         const TextLoc& at) {
    TRACE_FN("PDEParserData::add_rotation_surface");
    Domain& dom = domain_of(*this);
    node_build::Held sheet(surface), turn(value); // freed if the surface is refused
    // Both trees are simplified first, so that constant arithmetic such as a degree conversion is
    // reduced before constize reads the angle.
    sheet.t = simplified(*this, sheet.t);
    turn.t = simplified(*this, turn.t);
    const double a = constize(turn.t, at, false);
    // The 0.1 percent margin lets a full turn pass despite rounding. An unconverted 360 is far
    // above the limit of about 6.29 and is refused.
    if (a > 2 * pi * 1.001)
        script_error(&at,
                     "Angle too large.\nProvide angle in radians or use a RADIANS conversion.");
    // The previous surface's angle, or 0 for the first surface.
    const double b = dom.axiangle.length() ? dom.axiangle[dom.axiangle.length()] : 0;
    const double step = a - b;
    if (step >= pi) {
        // Steps of half a turn or more are cut, so that no layer turns through a half.
        const int n = (int)(step / (0.9 * pi));
        // The step is divided evenly into n + 1 parts. From 0 to a full turn, n = (int)(2 / 0.9) =
        // 2, so cuts fall at 2 pi / 3 and 4 pi / 3. A step of exactly pi gives n = 1 and two
        // quarter turns.
        for (int i = 1; i <= n; ++i) {
            const double angle = b + step * i / (n + 1);
            dom.axiangle.push(angle);
            char fake[8] = "fake0";
            fake[4] = (char)('0' + i % 10);
            addsheet(surface_function(new Tree(angle, at), at), BString(fake), at);
            // The layer that was cut goes on under the same name beyond the inserted surface.
            const int layers = dom.layernames.length;
            addlayer(layers ? dom.layernames[layers] : BString());
        }
    }
    dom.axiangle.push(a);
    const int s = addsheet(sheet.release(), name, at);
    // A surface within 0.1 percent of a full turn, or beyond it, is recorded as the one that
    // closes the rotation.
    if (a > 2 * pi * 0.999 && pde) pde->full_turn_surface = s;
}

// Starts an extrusion section from nothing: surfaces, layers, angles and layer lists of an earlier
// one are dropped. The coordinates are fixed first, because the dimension test depends on them.
void PDEParserData::extrux(int periodicity, const TextLoc& at) {
    TRACE_FN("PDEParserData::extrux");
    build_coords();
    if (ScriptActions::problem_dimension(*this) != 3) script_error(&at, "Illegal in 2D Geometry");
    Domain& dom = domain_of(*this);
    dom.sheetfuns.clear(true);
    dom.sheetnames = BStringVector();
    dom.sheetlocs.clear();
    dom.layernames = BStringVector();
    dom.axiangle.resize(0, dom.axiangle.capacity());
    dom.layers.size_layer_lists(0);
    dom.dimension = 3;
    if (pde) pde->layer_count = 0;
    if (periodicity != 0) {
        // The map of the extrusion: (x, y, z - 0), whose shift the extrusion build sets.
        Tree* z = new Tree(op::subop, at);
        z->slot(1) = coordinate_leaf(*this, 3, at);
        z->slot(2) = new Tree(op::realzero);
        const int m = new_periodic(periodicity, coordinate_leaf(*this, 1, at),
                                   coordinate_leaf(*this, 2, at), z, at);
        dom.periodics.at(m).zperiodic = 1;
        // The map is made current and also recorded in the domain as the periodic map of the
        // extrusion.
        current_map = m;
        dom.zperiodic = m;
    }
}

// Three dimensions get purge, swap and split; two get purge, swap and insert. Recentering is off
// in both. The dimension must be settled before this runs, which is why reconnect may defer it.
void PDEParserData::reconnect_defaults() {
    PDEData& p = problem_object();
    const bool three = ScriptActions::problem_dimension(*this) == 3;
    p.reconnect_purge = 1;
    add_operation(p, op_purge, false);
    p.reconnect_swap = 1;
    add_operation(p, op_swap, false);
    p.reconnect_split = three;
    if (three) add_operation(p, op_split, false);
    p.reconnect_insert = !three;
    if (!three) add_operation(p, op_insert, false);
    p.reconnect_recenter = 0;
    reconnect_pending = false;
}

// Outside a region the setting holds for the whole problem. Inside one it goes to the region or,
// when a layer is current, to that layer's entry for the region.
void PDEParserData::reconnect(const char* name) {
    TRACE_FN("PDEParserData::reconnect");
    PDEData& p = problem_object();
    const bool all = !std::strcmp(name, "ALL") || !std::strcmp(name, "ON");
    const bool off = !std::strcmp(name, "OFF");
    const ReconnectName* item = nullptr;
    for (const ReconnectName& r : reconnect_names)
        if (!std::strcmp(name, r.name)) item = &r;
    if (current_region == 0) {
        if (item) {
            p.*(item->flag) = 1;
            add_operation(p, item->code, false);
        } else if (off) {
            for (const ReconnectName& r : reconnect_names)
                p.*(r.flag) = 0;
        } else if (all) {
            if (coords_fixed())
                reconnect_defaults();
            else
                reconnect_pending = true;
        }
        return;
    }
    Domain& dom = domain_of(*this);
    Region& reg = *dom.regions[current_region];
    auto set = [&](const ReconnectName& r, uint8_t value) {
        if (current_layer > 0)
            (dom.layers.*(r.layer_list)).at(current_layer, current_region) = value;
        else
            reg.*(r.region_flag) = value;
    };
    if (item) {
        // The problem's flag is raised too, so an operation wanted in just one region is also on
        // at problem level.
        p.*(item->flag) = 1;
        add_operation(p, item->code, true);
        set(*item, 1);
    } else if (all) {
        const bool three = ScriptActions::problem_dimension(*this) == 3;
        // Unlike the single keyword, ALL writes every switch of the region, so one set earlier,
        // such as RECENTER, is turned off here.
        for (const ReconnectName& r : reconnect_names) {
            const bool on = r.code == op_purge || r.code == op_swap ||
                            (r.code == op_split && three) || (r.code == op_insert && !three);
            if (on) {
                p.*(r.flag) = 1;
                add_operation(p, r.code, true);
            }
            set(r, on ? 1 : 0);
        }
    } else if (off) {
        // Only the region's or layer's switches are cleared; the problem's flags stay, since other
        // regions may use them.
        for (const ReconnectName& r : reconnect_names)
            set(r, 0);
    }
}

void PDEParserData::extend_layer_lists(int region) {
    Domain& dom = domain_of(*this);
    Region& r = *dom.regions[region];
    // At least one entry is made, so a domain without surfaces still has one layer and one sheet
    // in its maps.
    const int n = surface_count > 0 ? surface_count : 1;
    r.layermap.create(n, n);
    r.sheetmap.create(n, n);
    r.layermap.set_range(1, n);
    r.sheetmap.set_range(1, n);
    // A region opened while reconnection is enabled starts with its switches,
    // in two dimensions as in three.
    if (pde && pde->RECONNECT)
        for (const ReconnectName& rn : reconnect_names)
            r.*(rn.region_flag) = pde->*(rn.flag);
    // Fewer than two surfaces enclose no layer, so the tables per layer are not needed.
    if (surface_count < 2) return;
    LayerTables& t = dom.layers;
    for (int i = 1; i <= surface_count; ++i) {
        t.layerregspaces.reach(i, region);
        t.sheetregspaces.reach(i, region);
        t.layerreginactive.reach(i, region);
        t.layerregexplicit.reach(i, region);
    }
    if (!pde || !pde->RECONNECT) return;
    for (const ReconnectName& rn : reconnect_names) {
        // Each layer starts with the problem's present switches, which a later RECONNECT inside
        // the region can override.
        const uint8_t v = pde->*(rn.flag);
        for (int i = 1; i <= surface_count; ++i)
            (t.*(rn.layer_list)).at(i, region) = v;
    }
}
