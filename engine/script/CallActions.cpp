// Calls of the built-in functions: the argument-count check, the call node, and the
// fit and integral records of the built-ins that need run-time data.
#include <string>
#include <vector>

#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/FitList.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

namespace {

// Stored in a record's number_kind to tell what the selector number or the names of an integral
// refer to. For example, op::surfint called with a number gets 'S' in 3D, while in other
// dimensions it turns into a bdryint record marked 'R'.
constexpr char region_kind = 'R';
constexpr char surface_kind = 'S';

// What one call works on: the built-in's entry and record, the closing parenthesis.
struct Call {
    PDEParserData& d;
    PDEValue& f; // $1, the name; the result lands here
    IDRecord* r;
    // Filled from r->number in builtin_calls, so a node built with node(code, r->number) carries
    // the same value as its operator and its index.
    int code;
    // Calls of three or more arguments report a wrong count here; shorter calls report it at the
    // name.
    const TextLoc& close;

    // Each built-in that needs a record goes through this check first. The next line dereferences
    // d.formulas, so no_problem has to end the action rather than return.
    FitList& fits() const {
        if (!d.formulas) ScriptActions::no_problem(f.position, r->name.c_str());
        return d.formulas->fits;
    }
    int dimension() const { return ScriptActions::problem_dimension(d); }
    bool three_d() const { return dimension() == 3; }

    // A node of the code at the name with the name's record.
    Tree* node(int c, int index) const {
        Tree* t = new Tree(c, index, r);
        t->loc = f.position;
        return t;
    }
    // The generic call node over the entries' taken trees.
    Tree* generic(std::initializer_list<PDEValue*> args, int c = -1) const {
        Tree* t = node(c < 0 ? code : c, r->number);
        // Slots count from 1, hence the increment before use; k ends as the arity. With c given,
        // the operator changes but the index stays r->number: two arguments under op::gammai give
        // slots 1 and 2 and arity 2.
        int k = 0;
        for (PDEValue* v : args) {
            t->slot(++k) = ScriptActions::take(*v);
        }
        t->arity = (uint8_t)k;
        return t;
    }
};

// The volume-element tree of the coordinate system times the entry's tree.
void times_volume(Call& c, PDEValue& v) {
    const CoordinateMetric* m = c.d.pde ? c.d.pde->metric.get() : nullptr;
    const Tree* factor = m ? m->metric(8) : nullptr;
    if (!factor) return; // Cartesian: the volume element is 1
    // The factor is copied because the metric keeps its own tree for later integrals. The product
    // replaces v.tree, so this has to run before make_integral simplifies and takes the entry's
    // tree.
    Tree* t = new Tree(op::mulop, v.position);
    t->slot(1) = v.tree;
    t->slot(2) = Tree::copy(factor);
    v.tree = t;
}

// An edge-distance node inside an integrand takes the integral's name when it has none.
void name_edge_distance(FitList& fits, const Tree* t, const std::vector<std::string>& names) {
    if (!t || t->op == op::realval || t->op == op::subref) return;
    // The index is checked against the record range before record() is called with it.
    if (t->op == op::Edgedistop && t->index >= 1 && t->index <= fits.count()) {
        FitRecord& e = fits.record(t->index);
        // A record whose first name is already set keeps it. When the enclosing integral is itself
        // unnamed, names holds one empty string, so the record still counts as unnamed and a later
        // named integral can fill it in.
        if (e.selector_names.empty() || e.selector_names[0].empty()) e.selector_names = names;
    }
    for (int k = 1; k <= t->arity; ++k)
        name_edge_distance(fits, t->child(k), names);
}

// A named (or region-numbered) integral record over the argument's tree; the result is
// a node of the operator at the argument's position with the record's number.
int make_integral(Call& c, PDEValue& arg, int selector, std::vector<std::string> names, int code,
                  char kind) {
    FitList& fits = c.fits();
    SimplifySettings settings = ScriptActions::record_simplify(c.d);
    uint8_t changed = 0;
    // The tree is simplified first and then classified, so the classes belong to the tree that is
    // stored. Both steps come before the lookup, which therefore sees the simplified form.
    arg.tree = Simplifier(settings).simplify(arg.tree, changed);
    ScriptActions::classify(c.d, arg.tree);
    Tree* def = ScriptActions::take(arg);
    // Guarantees at least one entry, so an unnamed integral is passed on as a single empty name
    // rather than as an empty list.
    if (names.empty()) names.push_back("");
    int n = fits.find_multi_integral(def, selector, names, code);
    FitRecord& rec = fits.record(n);
    // The record is placed at the function's name, while the node below is placed at the argument.
    rec.loc = c.f.position;
    rec.number_kind = kind;
    // The walk goes over the tree the record holds, since def was handed to the lookup. It adds no
    // records, so rec stays usable throughout.
    name_edge_distance(fits, rec.definition, names);
    // The node uses the code passed in, which can differ from c.code: a 2D surfint call produces a
    // bdryint node.
    Tree* t = new Tree(code, n, c.r);
    t->loc = arg.position;
    c.f.tree = t;
    return n;
}

// A boundary-position record of a name and a point.
void make_posop(Call& c, PDEValue& name, Tree* point, int code) {
    FitList& fits = c.fits();
    // The record has no definition tree and is looked up by name and code alone; the point hangs
    // on the node instead, so it is not part of the lookup.
    int n = fits.find_multi_integral(nullptr, 0, {name.text.c_str()}, code);
    Tree* t = new Tree(code, n, c.r);
    t->loc = name.position;
    t->slot(1) = point;
    t->arity = 1;
    c.f.tree = t;
    // The lookup above reads the text, so it can be dropped only now.
    name.text.set(nullptr);
}

// Registers record n with the equation data, if there is any. The list takes timeint records as
// well as the time minima and maxima, and numbers are stored in 16 bits.
void time_extreme(Call& c, int n) {
    if (c.d.pde) c.d.pde->time_extremes.add_unique((uint16_t)n);
}

// For an argument that must be a constant expression, such as a Bessel order. Unlike carried, it
// goes through take_constant instead of reading the entry's number directly.
int constant_int(PDEValue& v) {
    return (int)ScriptActions::take_constant(v);
}

// The number an entry carries (a literal's value), truncated.
int carried(PDEValue& v) {
    // Only the number is used, so the tree is released. The cast drops the fraction: 2.9 gives 2
    // and -2.9 gives -2.
    Tree::free_tree(&v.tree);
    return (int)v.number;
}

// Must be called while the entry still holds its tree, before take or generic. A null tree yields
// Unknown, which matches none of the classes the callers accept and so leads to their error.
uint8_t value_class_of(PDEParserData& d, Tree* t, const Call& c) {
    ClassifierContext* cc = ScriptActions::problem_classes(d);
    if (!cc)
        script_error(&c.f.position,
                     "%s needs the classification of its argument, which is not available in "
                     "this build",
                     c.r->name.c_str());
    if (!t) return (uint8_t)ValueClass::Unknown;
    Classifier k(*cc);
    return k.classify_value(t, 0);
}

// Returns the variable's index when the entry is a bare variable, and 0 for anything else,
// including an empty tree. Callers treat 0 as "not a variable".
int variable_of(const PDEValue& v) {
    const Tree* t = v.tree;
    return t && t->op == op::varble ? t->index : 0;
}

// Never returns, which lets switch cases end with this call and have no break without running into
// the next case.
[[noreturn]] void wrong_count(const TextLoc& at) {
    script_error(&at, "Wrong Number of Arguments");
}

// The one-time notice of the changed ATAN2 range: it stops only a run a user reads.
void atan2_notice_once(Call& c) {
    ScriptActions::first_use_notice(c.f.position, &Config::atan2_order, ScriptActions::atan2_notice,
                                    c.d.problem && c.d.problem->interactive);
}

// The extreme whose location a MINSPOT or MAXSPOT call asks for.
int extreme_of(int spot) {
    // Only gminspot is tested, so callers must pass one of the two spot codes; any other code
    // would come out as globalmax.
    return spot == op::gminspot ? op::globalmin : op::globalmax;
}

// MINSPOT or MAXSPOT over a region or names: the extreme's integral record under a node
// of the call's own code, tagged with the coordinate it reports.
void extreme_spot(Call& c, PDEValue& x, int selector, std::vector<std::string> names, char kind) {
    int n = make_integral(c, x, selector, std::move(names), extreme_of(c.code), kind);
    // make_integral left a node of the extreme's operator in c.f.tree. Only its record number n is
    // needed, so that node is freed and replaced by one with the spot code.
    Tree::free_tree(&c.f.tree);
    Tree* t = c.node(c.code, n);
    t->tags[0] = c.r->tag1;
    c.f.tree = t;
}

// A built-in of vector components: the call node over a `vector` of the entries' trees.
void component_call(Call& c, std::initializer_list<PDEValue*> parts) {
    // F(a, b) becomes F(vector(a, b)): the call node has arity 1 and the vector holds one slot per
    // component. The vector is placed at the first component.
    Tree* v = new Tree(op::vector, (*parts.begin())->position);
    int k = 0;
    for (PDEValue* e : parts) {
        v->slot(++k) = ScriptActions::take(*e);
    }
    v->arity = (uint8_t)k;
    Tree* t = c.node(c.code, c.r->number);
    t->slot(1) = v;
    t->arity = 1;
    c.f.tree = t;
}

// EDGE_DISTANCE with its record n: a node over the constant 1, the record placed at `at`.
void edge_distance(Call& c, int n, const TextLoc& at) {
    c.fits().record(n).loc = at;
    Tree* t = c.node(op::Edgedistop, n);
    // This constant is separate from the one the callers pass as the record's definition, so the
    // node and the record do not share a tree.
    t->slot(1) = new Tree(1.0);
    t->arity = 1;
    c.f.tree = t;
}

// ---- by argument shape ----

void no_arguments(Call& c) {
    if (!c.r->accepts(0)) wrong_count(c.f.position);
    switch (c.code) {
    case op::errorval:
        c.f.tree = c.node(op::errorval, c.r->number);
        // Without an argument only a general flag is set; the form with a variable name adds that
        // variable to space_error_requests instead.
        if (c.d.pde) c.d.pde->space_error_used = 1;
        return;
    case op::timerror:
        c.f.tree = c.node(op::timerror, c.r->number);
        return;
    case op::Edgedistop:
        edge_distance(c, c.fits().find_value_integral(new Tree(1.0), 0, 0, op::Edgedistop),
                      c.f.position);
        return;
    default:
        c.f.tree = c.node(c.code, c.r->number);
        c.f.tree->arity = 0;
        return;
    }
}

void one_argument(Call& c, PDEValue& x) {
    if (!c.r->accepts(1)) wrong_count(c.f.position);
    // Makes the node for record n and stores it as the call's result. It is also returned so that
    // a case can add tags.
    auto record_node = [&](int node_code, int n) {
        Tree* t = c.node(node_code, n);
        c.f.tree = t;
        return t;
    };
    switch (c.code) {
    case op::fitfun: {
        FitList& fits = c.fits();
        Tree* def = ScriptActions::take(x);
        record_node(op::fitfun, fits.find_pair_integral(def, nullptr, op::fitfun));
        return;
    }
    case op::SAVE:
    case op::LUMP:
    case op::globalmin:
    case op::globalmax: {
        // SAVE with one argument uses the problem's ORDER where the two-argument form passes its
        // second argument; without equation data it is 0. The other operators of this case pass
        // the same value.
        int order = c.d.pde ? c.d.pde->ORDER : 0;
        Tree* def = ScriptActions::take(x);
        record_node(c.code, c.fits().find_value_integral(def, order, 0, c.code));
        return;
    }
    case op::gminspot:
    case op::gmaxspot: {
        Tree* def = ScriptActions::take(x);
        // The record is that of the plain extreme, while the node keeps the spot code and says
        // through its tag which coordinate to report.
        Tree* t = record_node(c.code, c.fits().find_value_integral(def, 0, 0, extreme_of(c.code)));
        t->tags[0] = c.r->tag1;
        return;
    }
    case op::timemin:
    case op::timemax:
    case op::tminspot:
    case op::tmaxspot: {
        Tree* def = ScriptActions::take(x);
        bool spot = c.code == op::tminspot || c.code == op::tmaxspot;
        // A spot call records the time extreme it belongs to: tminspot looks up a timemin record,
        // and its node stays tminspot with the time tag. Both kinds are then registered as time
        // extremes.
        int base = c.code == op::tminspot   ? op::timemin
                   : c.code == op::tmaxspot ? op::timemax
                                            : c.code;
        int n = spot ? c.fits().find_value_integral(def, 0, 0, base)
                     : c.fits().find_pair_integral(def, nullptr, base);
        Tree* t = record_node(c.code, n);
        if (spot) t->tags[0] = time_tag;
        time_extreme(c, n);
        return;
    }
    case op::areaint:
        // Stored under op::volint like a volume integral, but without the volume-element factor,
        // which is the only difference from the next case.
        make_integral(c, x, 0, {}, op::volint, region_kind);
        return;
    case op::volint:
        times_volume(c, x);
        make_integral(c, x, 0, {}, op::volint, region_kind);
        return;
    case op::surfint:
        times_volume(c, x);
        // Outside 3D a surface integral becomes a boundary integral, but it keeps the
        // volume-element factor that a direct bdryint call does not get.
        make_integral(c, x, 0, {}, c.three_d() ? op::surfint : op::bdryint, region_kind);
        return;
    case op::bdryint:
        make_integral(c, x, 0, {}, op::bdryint, region_kind);
        return;
    case op::timeint: {
        int n = make_integral(c, x, 0, {}, op::timeint, region_kind);
        time_extreme(c, n);
        return;
    }
    case op::errorval:
    case op::timerror: {
        Tree* t = x.tree;
        if (!t || t->op != op::varble) script_error(&x.position, "Variable Name required");
        // The variable's own node is turned into the result by changing its operator, so its index
        // still names the variable. x.tree is cleared below because the result now holds that
        // node.
        t->set_op(c.code);
        if (c.code == op::errorval && c.d.pde)
            c.d.pde->space_error_requests.add_unique((uint16_t)t->index);
        c.f.tree = t;
        x.tree = nullptr;
        return;
    }
    case op::asinop:
    case op::acosop:
    case op::atanop:
    case op::sinop:
    case op::cosop:
    case op::tanop:
    case op::cotop:
        c.d.angle_convert(x, tree_radians, tree_radians);
        c.f.tree = c.generic({&x});
        return;
    case op::expint:
        // The one-argument form has its own operator, eifun. With two arguments the code stays
        // expint and the first argument becomes the node's index.
        c.f.tree = c.generic({&x}, op::eifun);
        return;
    case op::cexpop:
    case op::cargop:
    case op::conjg:
    case op::clogop:
        if (value_class_of(c.d, x.tree, c) != (uint8_t)ValueClass::Complex)
            script_error(&x.position, "Complex argument required");
        c.f.tree = c.generic({&x});
        return;
    case op::vecleng: {
        uint8_t vc = value_class_of(c.d, x.tree, c);
        // A scalar argument is itself the result, with no call node around it. A complex one
        // becomes cabsop and a vector keeps vecleng; every other class, Unknown included, is an
        // error.
        if (vc == (uint8_t)ValueClass::Scalar) {
            c.f.tree = ScriptActions::take(x);
        } else if (vc == (uint8_t)ValueClass::Complex) {
            c.f.tree = c.generic({&x}, op::cabsop);
        } else if (vc == (uint8_t)ValueClass::Vector) {
            c.f.tree = c.generic({&x});
        } else {
            script_error(&x.position, "Illegal argument type");
        }
        return;
    }
    case op::bzposop: {
        if (!c.three_d()) script_error(&c.f.position, "Allowed in 3D only");
        int region = carried(x);
        // Here the surface is given by number rather than by name, so the name is null and the
        // truncated number goes in as the selector. Record and node each get their own zero tree.
        int n = c.fits().find_named_integral(new Tree(op::realzero), region, nullptr, op::bzposop);
        c.fits().record(n).loc = x.position;
        c.fits().record(n).number_kind = surface_kind;
        Tree* t = new Tree(op::bzposop, n, c.r);
        t->loc = x.position;
        t->slot(1) = new Tree(op::realzero);
        t->arity = 1;
        c.f.tree = t;
        return;
    }
    case op::deriv: {
        // A derivative operator of the coordinate system: its two tags name the directions.
        Tree* t = c.node(op::deriv, c.r->number);
        t->slot(1) = x.tree;
        t->arity = 1;
        x.tree = nullptr;
        t->tags[0] = c.r->tag1;
        t->tags[1] = c.r->tag2;
        // Tested only after both tags are set, since they decide the answer. A time derivative
        // marks the whole problem as time dependent.
        if (t->has_time_tag()) c.d.time_dependent = true;
        c.f.tree = t;
        return;
    }
    default:
        c.f.tree = c.generic({&x});
        return;
    }
}

void two_arguments(Call& c, PDEValue& x, PDEValue& y) {
    if (!c.r->accepts(2)) wrong_count(c.f.position);
    // Built-ins of vector components leave here, so none of the cases below sees them.
    if (c.r->components) return component_call(c, {&x, &y});
    Tree* t = nullptr;
    switch (c.code) {
    case op::fitfun: {
        Tree* a = x.tree;
        Tree* b = y.tree;
        x.tree = y.tree = nullptr;
        t = c.node(op::fitfun, c.fits().find_pair_integral(a, b, op::fitfun));
        break;
    }
    case op::SAVE: {
        // The second argument takes the place that ORDER has in the one-argument form.
        int sel = carried(y);
        Tree* a = ScriptActions::take(x);
        t = c.node(op::SAVE, c.fits().find_value_integral(a, sel, 0, op::SAVE));
        break;
    }
    case op::globalmin:
    case op::globalmax:
        make_integral(c, x, carried(y), {}, c.code, region_kind);
        return;
    case op::gminspot:
    case op::gmaxspot:
        extreme_spot(c, x, carried(y), {}, region_kind);
        return;
    case op::areaint:
    case op::volint:
        // The two share one path and one record operator; only volint gets the volume-element
        // factor, and it must be applied before the tree is taken.
        if (c.code == op::volint) times_volume(c, x);
        make_integral(c, x, carried(y), {}, op::volint, region_kind);
        return;
    case op::surfint:
        times_volume(c, x);
        // The number means a surface in 3D and a region otherwise, and both the operator and the
        // kind follow that choice.
        if (c.three_d())
            make_integral(c, x, carried(y), {}, op::surfint, surface_kind);
        else
            make_integral(c, x, carried(y), {}, op::bdryint, region_kind);
        return;
    case op::bdryint:
        if (c.dimension() != 2) script_error(&c.f.position, "Allowed in 2D Only");
        make_integral(c, x, carried(y), {}, op::bdryint, region_kind);
        return;
    case op::jelem: {
        // Both indices are read before the trees are taken or freed below. The second variable
        // goes into the lookup and the first is then stored as the record's number.
        int u = variable_of(x), v = variable_of(y);
        if (!u) script_error(&x.position, "The name of a VARIABLE is required");
        if (!v) script_error(&y.position, "The name of a VARIABLE is required");
        Tree* a = ScriptActions::take(x);
        Tree::free_tree(&y.tree);
        int n = c.fits().find_value_integral(a, v, 0, op::jelem);
        c.fits().record(n).number = u;
        if (c.d.pde) c.d.pde->jacobian_records.add_unique((uint16_t)n);
        t = c.node(op::jelem, n);
        break;
    }
    case op::besjop:
    case op::besyop:
    case op::besiop:
    case op::beskop:
    case op::expint:
        // The first argument must be constant and becomes the node's index in place of r->number.
        // A besjop call with arguments 2 and x gives index 2, x in slot 1 and arity 1.
        t = c.node(c.code, constant_int(x));
        t->slot(1) = y.tree;
        t->arity = 1;
        y.tree = nullptr;
        break;
    case op::gamma:
        t = c.generic({&x, &y}, op::gammai);
        break;
    case op::deriv: {
        // The second argument serves only to name a variable: its index is read here, its tree is
        // freed, and the index is kept in tags[3], which holds 8 bits.
        int v = variable_of(y);
        if (!v) script_error(&y.position, "The name of a VARIABLE is required");
        t = c.node(op::deriv, c.r->number);
        t->slot(1) = x.tree;
        t->arity = 1;
        x.tree = nullptr;
        Tree::free_tree(&y.tree);
        t->tags[3] = (uint8_t)v;
        break;
    }
    case op::cexpop:
    case op::cargop:
    case op::clogop:
    case op::cabsop:
    case op::csqrtop: {
        // With two arguments each of these has a separate operator that takes both trees. The
        // check for a complex argument made in the one-argument form does not apply here.
        int two = c.code == op::cexpop   ? op::cexpop2
                  : c.code == op::cargop ? op::cargop2
                  : c.code == op::clogop ? op::clog2
                  : c.code == op::cabsop ? op::cabs2
                                         : op::csqrtop2;
        t = c.generic({&x, &y}, two);
        break;
    }
    default:
        t = c.generic({&x, &y});
        break;
    }
    c.f.tree = t;
    if (c.code == op::atan2op) atan2_notice_once(c);
}

void three_arguments(Call& c, PDEValue& x, PDEValue& y, PDEValue& z) {
    if (!c.r->accepts(3)) wrong_count(c.close);
    if (c.r->components) return component_call(c, {&x, &y, &z});
    switch (c.code) {
    case op::globalmin:
    case op::globalmax:
    case op::gminspot:
    case op::gmaxspot:
        script_error(&c.f.position, "Illegal min/max form");
    case op::areaint:
    case op::volint:
    case op::surfint:
    case op::bdryint:
        script_error(&c.f.position, "Illegal Integral form: Name Required");
    case op::minop:
    case op::maxop: {
        // The operator takes two operands, so three are nested as min(x, min(y, z)). For 5, 2 and
        // 7 the inner node gives 2, and so does the outer one.
        Tree* inner = c.generic({&y, &z});
        Tree* t = c.node(c.code, c.r->number);
        t->slot(1) = x.tree;
        t->slot(2) = inner;
        t->arity = 2;
        x.tree = nullptr;
        c.f.tree = t;
        return;
    }
    case op::floorop:
    case op::ceilop:
        c.f.tree = c.generic({&x, &y, &z});
        // generic stored r->number as the index; this form replaces it with 0.
        c.f.tree->index = 0;
        return;
    default:
        script_error(&c.close, "ILLEGAL FUNCTION IN FCALL3 !");
    }
}

void four_arguments(Call& c, PDEValue& x, PDEValue& y, PDEValue& z, PDEValue& w) {
    if (!c.r->accepts(4)) wrong_count(c.close);
    switch (c.code) {
    case op::minop:
    case op::maxop: {
        // Two pairs under one outer node: min(min(x, y), min(z, w)). For 4, 9, 3 and 8 the pairs
        // give 4 and 3, and the result is 3.
        Tree* left = c.generic({&x, &y});
        Tree* right = c.generic({&z, &w});
        Tree* t = c.node(c.code, c.r->number);
        t->slot(1) = left;
        t->slot(2) = right;
        t->arity = 2;
        c.f.tree = t;
        return;
    }
    case op::swageif:
    case op::rampif: {
        // The fourth argument divides the first, and the quotient sits under a fuzzop node whose
        // index is 1 for swageif and 0 for rampif. With arguments x-2, 10, 20 and 0.5, slots 1 and
        // 2 hold 10 and 20, and slot 3 holds fuzzop over (x-2)/0.5.
        Tree* ratio = new Tree(op::divop, c.f.position);
        ratio->slot(1) = x.tree;
        ratio->slot(2) = w.tree;
        x.tree = w.tree = nullptr;
        Tree* fuzz = new Tree(op::fuzzop, c.code == op::swageif ? 1 : 0);
        fuzz->loc = c.f.position;
        fuzz->slot(1) = ratio;
        Tree* t = c.generic({&y, &z});
        // generic filled slots 1 and 2 and set arity 2, so the third slot is added by hand and the
        // arity raised to match.
        t->slot(3) = fuzz;
        t->arity = 3;
        c.f.tree = t;
        return;
    }
    default:
        script_error(&c.f.position, "Undecipherable Input");
    }
}

// F(f, "name")
void argument_and_name(Call& c, PDEValue& x, PDEValue& s) {
    if (!c.r->accepts(2)) wrong_count(c.f.position);
    // Holds a copy of the text, so clearing s.text at the end does not affect the names passed on.
    std::vector<std::string> names{s.text.c_str()};
    switch (c.code) {
    case op::gminspot:
    case op::gmaxspot:
        extreme_spot(c, x, 0, names, region_kind);
        break;
    case op::globalmin:
    case op::globalmax:
        make_integral(c, x, 0, names, c.code, region_kind);
        break;
    case op::areaint:
        make_integral(c, x, 0, names, op::volint, region_kind);
        break;
    case op::volint:
        times_volume(c, x);
        make_integral(c, x, 0, names, op::volint, region_kind);
        break;
    case op::surfint:
        times_volume(c, x);
        make_integral(c, x, 0, names, c.three_d() ? op::surfint : op::bdryint,
                      c.three_d() ? surface_kind : region_kind);
        break;
    case op::bdryint:
        // In 3D a single name is refused for a boundary integral; the forms with two or three
        // names, or with a name and a number, are accepted there.
        if (c.three_d()) script_error(&c.f.position, "A Surface Specification is Required");
        make_integral(c, x, 0, names, op::bdryint, region_kind);
        break;
    case op::vncomp:
    case op::vtcomp:
        script_error(&s.position, "String Parameter is Illegal");
    default:
        script_error(&c.f.position, "ILLEGAL FUNCTION IN FCALL2s !");
    }
    s.text.set(nullptr);
}

// XBOUNDARY("n", ...), YBOUNDARY, ZBOUNDARY: the named function's own coordinate is 0.
void boundary_position(Call& c, PDEValue& s, PDEValue* p, PDEValue* q) {
    int own = c.code == op::bxposop ? 1 : c.code == op::byposop ? 2 : c.code == op::bzposop ? 3 : 0;
    if (!own) script_error(&c.f.position, "Illegal Function Call");
    // The name counts as an argument, so one coordinate makes 2 and two coordinates make 3.
    if (!c.r->accepts(q ? 3 : 2)) wrong_count(q ? c.close : c.f.position);
    // With a single coordinate the point lies in the plane and its third slot is filled with 0,
    // which leaves nothing for the z function to find.
    if (!q && own == 3) script_error(&c.f.position, "Illegal Function Call");
    Tree* point = new Tree(op::pointval, s.position);
    PDEValue* given[2] = {p, q};
    int g = 0;
    for (int k = 1; k <= 3; ++k) {
        // The function's own slot, and slot 3 when only one coordinate is given, become 0; the
        // given trees fill the rest in order. For bxposop with "n" and 2 the point is (0, 2, 0);
        // for byposop with "n", 1 and 3 it is (1, 0, 3). The slots left over always equal the
        // coordinates given, so g stays within the array.
        if (k == own || (!q && k == 3)) {
            point->slot(k) = new Tree(op::realzero);
        } else {
            point->slot(k) = given[g]->tree;
            given[g++]->tree = nullptr;
        }
    }
    make_posop(c, s, point, c.code);
}

} // namespace

ClassifierContext* ScriptActions::problem_classes(PDEParserData& d) {
    Formulas* f = d.formulas;
    if (!f) return nullptr;
    // The classes are created on first demand by asking for context 0, which needs a loaded
    // problem. The result can still be null, so callers have to test it.
    if (!f->modifier_context.classes && f->problem && *f->problem) f->contexts(0);
    return f->modifier_context.classes;
}

SimplifySettings ScriptActions::record_simplify(PDEParserData& d) {
    SimplifySettings s;
    Formulas* f = d.formulas;
    // Without a problem the default settings are returned, so make_integral can simplify in either
    // case.
    if (!f || !f->problem || !*f->problem) return s;
    const SimplifySettings problem = f->contexts(0).simplify_settings();
    // Just these two settings come from the problem; all others keep their defaults.
    s.dimension = problem.dimension;
    s.expand_vector_operator = problem.expand_vector_operator;
    return s;
}

// Checks the name, then picks a handler by argument shape and by built-in. The handler moves the
// arguments' trees into records and nodes and leaves the result in the name's entry. False means
// the action belongs to another family; errors do not return.
bool ScriptActions::builtin_calls(ActionArgs& a) {
    if (ScriptGrammar::family_of(a.action) != ScriptGrammar::family::builtin_calls) return false;
    // Entry 1 is the name and 2 the opening parenthesis. Arguments stand at 3, 5, 7 and 9 with
    // separators between them, and the last entry is the closing parenthesis.
    PDEValue& f = a.at(1);
    IDRecord* r = f.symbol;
    // Accepted kinds run from sym::builtin up to, but not including, sym::differential_function.
    if (!r || r->kind < sym::builtin || r->kind > sym::differential_function ||
        r->kind == sym::differential_function)
        script_error(&f.position, "Illegal Function Call");
    Call c{a.data, f, r, r->number, a.at(a.count).position};
    switch (a.action) {
    case act::call0: // F()
        no_arguments(c);
        break;
    case act::call1: // F(f)
        one_argument(c, a.at(3));
        break;
    case act::call_text: { // F("name")
        if (!r->accepts(1)) wrong_count(f.position);
        PDEValue& s = a.at(3);
        if (c.code == op::Edgedistop) {
            edge_distance(
                c, c.fits().find_named_integral(new Tree(1.0), 0, s.text.c_str(), op::Edgedistop),
                s.position);
            s.text.set(nullptr);
        } else if (c.code == op::bxposop || c.code == op::byposop || c.code == op::bzposop) {
            // With only a name there are no coordinates, so a single zero stands where the longer
            // forms have a pointval node.
            make_posop(c, s, new Tree(op::realzero, s.position), c.code);
        } else {
            script_error(&f.position, "Illegal Function Call");
        }
        break;
    }
    case act::call_point: { // XCOMP(P): a component of a named point
        PDEValue& p = a.at(3);
        if (c.code != op::vxcomp && c.code != op::vycomp && c.code != op::vzcomp)
            script_error(&p.position, "Illegal Argument");
        IDRecord* pr = p.symbol;
        if (!pr || pr->number == 0) script_error(&p.position, "Unlabeled point name");
        // The point's definition, else the tree its name stands for.
        const Tree* point = pr->tree;
        Formulas* fm = a.data.formulas;
        // The parameter's number is checked against the count before its record is read; a record
        // without a definition leaves the tree of the name in use.
        if (fm && pr->kind == sym::parameter && pr->number <= fm->params.count())
            if (const Tree* def = fm->params.record(pr->number).def) point = def;
        if (!point) script_error(&p.position, "Unlabeled point name");
        // A component the point does not have is an error, not a silent zero.
        const int k = c.code - op::vxcomp + 1;
        // The recorded dimension is used if it lies in 1 to 3, otherwise the arity of the point's
        // tree. Asking for vzcomp of a point with two coordinates gives k = 3 > 2 and the error
        // below.
        const int dims = pr->second >= 1 && pr->second <= 3 ? pr->second : point->arity;
        if (k > dims || (point->op != op::pointval && point->op != op::movepoint))
            script_error(&f.position, "%s of %s: the point has %d coordinate%s", r->name.c_str(),
                         pr->name.c_str(), dims, dims == 1 ? "" : "s");
        Tree* t = new Tree(op::nodexyz, k, r);
        t->loc = f.position;
        // The point's tree stays with its name and may be used by other calls, so the node gets a
        // copy.
        t->slot(1) = Tree::copy(point);
        t->set_node_second(pr->number);
        t->arity = 1;
        f.tree = t;
        break;
    }
    case act::call2: // F(a, b)
        two_arguments(c, a.at(3), a.at(5));
        break;
    case act::call1_text: // F(f, "name")
        argument_and_name(c, a.at(3), a.at(5));
        break;
    case act::call3: // F(a, b, c)
        three_arguments(c, a.at(3), a.at(5), a.at(7));
        break;
    case act::call1_text2: { // F(f, "n1", "n2")
        if (!r->accepts(3)) wrong_count(c.close);
        // Both names go into one record, marked as a surface in every case below, whatever the
        // dimension.
        std::vector<std::string> names{a.at(5).text.c_str(), a.at(7).text.c_str()};
        PDEValue& x = a.at(3);
        switch (c.code) {
        case op::gminspot:
        case op::gmaxspot:
            extreme_spot(c, x, 0, names, surface_kind);
            break;
        case op::areaint:
        case op::vncomp:
            wrong_count(c.close);
        case op::volint:
            times_volume(c, x);
            make_integral(c, x, 0, names, op::volint, surface_kind);
            break;
        case op::globalmin:
        case op::globalmax:
        case op::bdryint:
            make_integral(c, x, 0, names, c.code, surface_kind);
            break;
        case op::surfint:
            times_volume(c, x);
            make_integral(c, x, 0, names, c.three_d() ? op::surfint : op::bdryint, surface_kind);
            break;
        default:
            script_error(&f.position, "ILLEGAL FUNCTION IN FCALL3s !");
        }
        a.at(5).text.set(nullptr);
        a.at(7).text.set(nullptr);
        break;
    }
    case act::call2_text: // F(a, b, "name")
        if (c.code >= op::areaint && c.code <= op::bdryint)
            script_error(&f.position, "Illegal Integral form:\n Region or Surface Name Required.");
        script_error(&f.position, "ILLEGAL FUNCTION IN FCALL3is !");
    case act::call1_text_value: { // F(f, "name", n)
        // This range stops at surfint, unlike the one in the case above, so that bdryint gets
        // through to the checks below. It depends on the order of the operator codes.
        if (c.code >= op::areaint && c.code <= op::surfint)
            script_error(&f.position, "Illegal Integral form: Name Required");
        if (c.code != op::bdryint) script_error(&f.position, "ILLEGAL FUNCTION IN FCALL3si !");
        if (!r->accepts(3)) wrong_count(c.close);
        // The only form that passes both a selector number and a name. The name is copied into the
        // list, so the text can be cleared afterwards.
        make_integral(c, a.at(3), carried(a.at(7)), {a.at(5).text.c_str()}, op::bdryint,
                      c.three_d() ? surface_kind : region_kind);
        a.at(5).text.set(nullptr);
        break;
    }
    case act::call_text1: // F("name", y)
        boundary_position(c, a.at(3), &a.at(5), nullptr);
        break;
    case act::call_text2: // F("name", y, z)
        boundary_position(c, a.at(3), &a.at(5), &a.at(7));
        break;
    case act::call1_text3: { // F(f, "n1", "n2", "n3")
        if (!r->accepts(4)) wrong_count(c.close);
        if (c.code != op::surfint && c.code != op::bdryint)
            script_error(&f.position, "Illegal Function Call");
        if (!c.three_d()) script_error(&f.position, "Allowed in 3D Only");
        PDEValue& x = a.at(3);
        // Only surfint gets the volume-element factor; bdryint integrates the argument as written.
        if (c.code == op::surfint) times_volume(c, x);
        make_integral(c, x, 0, {a.at(5).text.c_str(), a.at(7).text.c_str(), a.at(9).text.c_str()},
                      c.code, surface_kind);
        break;
    }
    case act::call2_text2: // F(a, b, "n1", "n2")
        // No built-in accepts this shape, but a wrong argument count is reported ahead of the
        // illegal form.
        if (!r->accepts(4)) wrong_count(c.close);
        script_error(&f.position,
                     c.code == op::surfint ? "Illegal Integral form" : "Illegal Function Call");
    case act::call4: // F(a, b, c, d)
        four_arguments(c, a.at(3), a.at(5), a.at(7), a.at(9));
        break;
    }
    return true;
}
