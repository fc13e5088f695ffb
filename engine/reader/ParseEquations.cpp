// Store operations that fix the coordinate system, declare variables, attach
// equations to them and turn boundary conditions into records per component.
#include <cstdio>
#include <cstring>

#include "domain/Domain.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "reader/ParseRecords.h"
#include "reader/PDEParserData.h"
#include "reader/ParseClasses.h"

namespace {

// The pointer belongs to the symbol's name or to the value's text, so it is good only while that
// string lives unchanged.
const char* entry_name(const PDEValue& v) {
    return v.symbol ? v.symbol->name.c_str() : v.text.c_str();
}

// The axis letter of a cylindrical system (codes 7 and 8), else 0.
uint8_t axis_letter(const CoordinateMetric& m) {
    return m.code == 7 ? 'x' : m.code == 8 ? 'y' : 0;
}

// Takes over both trees. An equation is kept as one tree, left minus right, so "a = b" becomes a -
// b.
Tree* subtract(Tree* left, Tree* right, const TextLoc& at) {
    Tree* t = new Tree(op::subop, at);
    t->slot(1) = left;
    t->slot(2) = right;
    return t;
}

// The first node of the code in a walk that visits a node before its children.
Tree* first_op(Tree* t, int code) {
    if (!t) return nullptr;
    if (t->op == code) return t;
    // A subref node can itself be found, because its code is compared first, but nothing beneath
    // it is searched.
    if (t->op == op::subref) return nullptr;
    for (int k = 1; k <= t->arity && k <= 3; k++)
        if (Tree* f = first_op(t->child(k), code)) return f;
    return nullptr;
}

// Whether the tree holds a time derivative.
bool has_time_derivative(const Tree* t) {
    if (!t || t->op == op::subref) return false;
    // A derivative without the time tag does not count, yet its operand is still searched, so a
    // time derivative nested in a space derivative is found.
    if (t->op == op::deriv && t->has_time_tag()) return true;
    for (int k = 1; k <= t->arity && k <= 3; k++)
        if (has_time_derivative(t->child(k))) return true;
    return false;
}

} // namespace

PDEData& PDEParserData::problem_object() {
    if (!pde) Exec_Error("The parse-time store has no problem object");
    return *pde;
}

Formulas& PDEParserData::analysis_record() {
    if (!formulas) Exec_Error("The parse-time store has no equation-analysis record");
    return *formulas;
}

IDRecord* PDEParserData::enter_global(PDEValue& name) {
    IDRecord* r = name.symbol;
    // The name must still be marked new and also be absent from table 1. A missing symbol is
    // reported with the same message.
    if (!r || r->kind != sym::new_name || scopes.tables[1]->find(r->name.c_str(), r->name.length))
        script_error(&name.position, "Name has already been defined");
    enter_global(r);
    return r;
}

// The records are created on first use and owned by the problem object, so callers never need to
// test for them.
ParseRecords& PDEParserData::records() {
    PDEData& p = problem_object();
    if (!p.records) p.records = make_owned(new ParseRecords());
    return *p.records;
}

CoordinateMetric& PDEParserData::metric() {
    PDEData& p = problem_object();
    if (!p.metric) p.metric = make_owned(new CoordinateMetric());
    return *p.metric;
}

// Once this is true, dometric refuses a new coordinate system, and reconnect can apply its
// defaults at once instead of deferring them.
bool PDEParserData::coords_fixed() const {
    return pde && pde->metric && pde->metric->installed;
}

// Selects the system and its names but installs nothing. The operators are installed later by
// build_coords, so this must run before anything calls that.
void PDEParserData::dometric(PDEValue& system, const BStringVector& names) {
    TRACE_FN("PDEParserData::dometric");
    if (coords_fixed()) script_error(&system.position, "SECTION OUT OF ORDER");
    BStringVector given;
    for (int i = 1; i <= names.length; i++) {
        BString n = names[i];
        if (n.empty()) script_error(&system.position, "Empty coordinate name");
        // Names are compared with strcmp further down, so upper case makes "x" and "X" count as
        // the same coordinate.
        n.upper();
        given.append(n);
    }
    // Kept for build_coords, which passes the number of names the script gave to
    // install_operators.
    name_count = given.length;
    BString name(entry_name(system));
    name.upper();
    BStringVector& table = problem_object().name_lists[1];
    CoordinateMetric& m = metric();
    if (m.select(name.c_str(), given, table) == 0)
        script_error(&system.position, "BAD COORDINATE SPECIFIER");
    rotation_axis = axis_letter(m);
    auto same = [&](int a, int b) { return std::strcmp(table[a].c_str(), table[b].c_str()) == 0; };
    bool duplicate = false;
    if (m.dimension == 2) duplicate = same(1, 2);
    if (m.dimension == 3) {
        // All three pairs are compared. For codes 7 and 8 the names from name_r to name_phi must
        // also differ from each of the three axis names.
        duplicate = same(1, 2) || same(1, 3) || same(2, 3);
        if (m.code == 7 || m.code == 8)
            for (int k = CoordinateMetric::name_r; k <= CoordinateMetric::name_phi; k++)
                duplicate = duplicate || same(k, 1) || same(k, 2) || same(k, 3);
    }
    if (duplicate) script_error(&system.position, "Duplicate coordinate name");
    records().coordinates_at = system.position;
    section = 0;
}

// Fixes the coordinate system at the first call that needs it; later calls return at once. If
// dometric never ran, the metric is the default one that metric() creates.
void PDEParserData::build_coords() {
    TRACE_FN("PDEParserData::build_coords");
    if (!pde) return; // a store without a problem (tools, tests) has no coordinates to fix
    CoordinateMetric& m = metric();
    if (m.installed) return;
    PDEData& p = problem_object();
    m.install_operators(builtins, name_count, p.name_lists[1], &records().coordinates_at);
    // The dimension is copied to the problem and to both domain links, so that code reading any of
    // them sees the same value.
    p.dimension = m.dimension;
    if (domain) domain->dimension = (uint8_t)m.dimension;
    if (p.domain) p.domain->dimension = (uint8_t)m.dimension;
    // Set again here because dometric may not have run, in which case the axis letter has not been
    // taken from this metric.
    rotation_axis = axis_letter(m);
    // A RECONNECT request that came before the coordinates had to wait, since its defaults depend
    // on the dimension stored just above.
    if (reconnect_pending) reconnect_defaults();
}

void PDEParserData::set_timedep(const TextLoc& at) {
    TRACE_FN("PDEParserData::set_timedep");
    PDEData& p = problem_object();
    time_dependent = true;
    // This stands before the early return, so stages that appear after the problem became time
    // dependent are still recorded by a later call.
    if (p.STAGES > 0 || staged_lists > 0) records().staged_time = true;
    if (p.time_dependent) return;
    p.time_dependent = 1;
    CoordinateMetric& m = metric();
    BStringVector& table = p.name_lists[1];
    const BString& t = table[CoordinateMetric::name_time];
    // A name already in scope is accepted only if it is a coordinate. The test comes before
    // install_time, so a clash is reported before the time name is installed.
    if (SymNode* n = scopes.find(t.c_str(), t.length))
        if (static_cast<IDRecord*>(n)->kind != sym::coordinate)
            script_error(&at, "Duplicate use of time variable %s", t.c_str());
    m.install_time(builtins, table);
}

// Adds the variable and turns the name's record into a symbol for it. The returned number is the
// index into the variable table that equations and boundary conditions use.
int PDEParserData::newvar(PDEValue& name, const TextLoc& at) {
    TRACE_FN("PDEParserData::newvar");
    PDEData& p = problem_object();
    ParseRecords& rec = records();
    IDRecord* r = name.symbol;
    // The code below dereferences r, so it relies on script_error not returning.
    if (!r) script_error(&at, "Undefined Name: %s\n", name.text.c_str());
    const bool global = section == 5;
    const int v =
        p.variables.add(r->name.c_str(), r, global ? variable_global : variable_field, at);
    r->kind = global ? sym::global : sym::variable;
    r->number = (uint16_t)v;
    if (global) {
        p.global_count++;
        // The list grows with each global, so that every global number has an entry.
        rec.gvaractive.resize(p.global_count, p.global_count);
    } else {
        p.variable_count++;
    }
    rec.last_declaration = at;
    return v;
}

// The three component numbers are packed into the symbol record: the first in the low byte of
// second, the second in its high byte, the third in tag2. Components 4, 5 and 6 give second =
// 0x0504 and tag2 = 6. Zero means the component is absent.
int PDEParserData::vector_component(const IDRecord& r, int k) {
    switch (k) {
    case 1:
        return r.second & 0xFF;
    case 2:
        return r.second >> 8;
    case 3:
        return r.tag2;
    default:
        return 0;
    }
}

void PDEParserData::set_vector_component(IDRecord& r, int k, int v) {
    switch (k) {
    case 1:
        // The mask keeps the other component's byte. Storing 7 as component 1 in 0x0504 gives
        // 0x0507, and component 2 remains 5.
        r.second = (uint16_t)((r.second & 0xFF00) | (v & 0xFF));
        break;
    case 2:
        r.second = (uint16_t)((r.second & 0x00FF) | ((v & 0xFF) << 8));
        break;
    case 3:
        r.tag2 = (uint8_t)v;
        break;
    default:
        break;
    }
}

// Splits a vector just declared through newvar into its components. The first one present takes
// over the vector's own number and the rest get new ones: vector 4 with three components yields
// variables 4, 5 and 6.
void PDEParserData::vectorvar(PDEValue& vector, PDEValue* c1, PDEValue* c2, PDEValue* c3) {
    TRACE_FN("PDEParserData::vectorvar");
    VariableTable& vars = problem_object().variables;
    IDRecord* vr = vector.symbol;
    // The vector must be the newest variable, so that the numbers of its components follow its own
    // without a gap.
    if (!vr || vr->kind != sym::variable || vr->number != vars.count())
        script_error(&vector.position, "Name has already been defined");
    build_coords();
    const int own = vr->number;
    vr->kind = sym::vector_variable;
    // Both fields are cleared first, because a zero slot is what marks a component as absent.
    vr->second = 0;
    vr->tag2 = 0;
    PDEValue* comps[3] = {c1, c2, c3};
    int previous = 0;
    for (int k = 1; k <= 3; k++) {
        PDEValue* c = comps[k - 1];
        if (!c || !c->symbol) continue; // an integer component leaves its slot empty
        IDRecord* cr = enter_global(*c);
        int v;
        if (previous == 0) {
            v = own;
            cr->kind = sym::variable;
            cr->number = (uint16_t)v;
            // The table entry made for the vector is renamed to its first component, so no
            // separate variable remains under the vector's name.
            vars[v].name = cr->name;
            vars[v].symbol = cr;
        } else {
            v = newvar(*c, c->position);
        }
        // Each component number has only eight bits in the symbol record, so 256 would be stored
        // as 0 and read back as absent.
        if (v > 255)
            script_error(&c->position, "Too many variables for a VECTOR component: %s is number %d",
                         cr->name.c_str(), v);
        set_vector_component(*vr, k, v);
        // This is the axis position, not the order of arrival. If the first slot is empty, the
        // second component takes the vector's number but is still marked 2.
        vars[v].component = (uint8_t)k;
        previous = v;
    }
}

// The real part takes over the number of the complex variable and the imaginary part gets the next
// one, so complex variable 3 becomes variables 3 and 4.
void PDEParserData::complexvars(PDEValue& complex, PDEValue& re, PDEValue& im) {
    TRACE_FN("PDEParserData::complexvars");
    VariableTable& vars = problem_object().variables;
    IDRecord* cr = complex.symbol;
    // Being the newest variable guarantees that the imaginary part gets v + 1, which applybc
    // counts on.
    if (!cr || cr->kind != sym::variable || cr->number != vars.count())
        script_error(&complex.position, "Name has already been defined");
    const int v = cr->number;
    cr->kind = sym::complex_variable;
    IDRecord* rr = enter_global(re);
    rr->kind = sym::variable;
    rr->number = (uint16_t)v;
    vars[v].name = rr->name;
    vars[v].symbol = rr;
    enter_global(im);
    const int w = newvar(im, im.position);
    // These references are taken only after newvar has added the second record, so growth of the
    // table cannot leave them pointing at old storage.
    VariableRecord& a = vars[v];
    VariableRecord& b = vars[w];
    a.real_part = b.real_part = v;
    a.imag_part = b.imag_part = w;
    a.complex_member = b.complex_member = 1;
}

uint8_t PDEParserData::value_class(Tree* t) {
    if (!t) return (uint8_t)ValueClass::Scalar;
    return Classifier(*classes).classify_value(t);
}

// A number beyond the marks means the variable was declared after they were last sized, so it
// counts as having no equation.
bool PDEParserData::has_equation(int v) const {
    return v >= 1 && v <= equation_assigned.length() && equation_assigned[v] != 0;
}

void PDEParserData::clear_equation_marks() {
    const int n = pde ? pde->variables.count() : 0;
    equation_assigned.name = "equation_assigned";
    equation_assigned.resize(n, n);
    equation_assigned.fill(0);
}

// Makes a new set current, and nexteq files its equations there. Set numbers start at 1, so
// current_set = 0 means that none is open.
int PDEParserData::open_equation_set(int kind, const TextLoc& at) {
    TRACE_FN("PDEParserData::open_equation_set");
    ParseRecords& rec = records();
    PDEData& p = problem_object();
    if (p.equation_set_count >= EquationSets::max_sets)
        script_error(&at,
                     "Too many equation sets: at most %d EQUATIONS, THEN, FINALLY and "
                     "INITIAL EQUATIONS lists",
                     EquationSets::max_sets);
    const int n = ++p.equation_set_count;
    EquationSet* set = new EquationSet();
    set->kind = kind;
    set->variables.name = "set_variables";
    set->equations.name = "set_equations";
    set->time_flags.name = "set_time_flags";
    p.equation_sets[n] = make_owned(set);
    current_set = n;
    // Initial sets go into a list of their own and stay out of set_numbers. A THEN set opened with
    // second_equation on is entered in iteration_list as well.
    if (kind == set_initial) {
        rec.initial_set_numbers.push((uint16_t)n);
    } else {
        rec.set_numbers.push((uint16_t)n);
        if (kind == set_then && second_equation) rec.iteration_list.push((uint16_t)n);
    }
    // THEN and FINALLY keep the marks of the preceding list, so a variable that has an equation
    // there can get another only while second_equation is on.
    if (kind == set_equations || kind == set_initial) clear_equation_marks();
    // Otherwise a time derivative seen in an earlier list would make the equations of this one
    // time dependent.
    time_derivative = false;
    return n;
}

// Turns one equation into a residual tree and files it for variable v. With copy set the caller
// keeps its trees and can use them again for another component or part; otherwise they are taken
// over.
void PDEParserData::nexteq(int v, PDEValue& left, PDEValue& right, const TextLoc& at, int part,
                           bool copy, bool vector) {
    TRACE_FN("PDEParserData::nexteq");
    VariableTable& vars = problem_object().variables;
    Formulas& f = analysis_record();
    if (!vars.valid(v)) script_error(&at, "The name of a VARIABLE is required");
    if (has_equation(v) && !second_equation)
        script_error(&at, "This Variable already has an associated Equation");
    Tree* l = copy ? Tree::copy(left.tree) : left.tree;
    Tree* r = copy ? Tree::copy(right.tree) : right.tree;
    // The new tree now owns both sides, so the caller's pointers are cleared to prevent a second
    // release.
    if (!copy) left.tree = right.tree = nullptr;
    Tree* t = subtract(l, r, right.position);
    if (vector && value_class(t) != (uint8_t)ValueClass::Vector) {
        // The position is copied out first because it lives in the tree that is freed on the next
        // line.
        TextLoc where = t->loc;
        Tree::free_tree(&t);
        script_error(&where, "Using a scalar equation to define a vector variable");
    }
    // The wrapper selects one part of the equation. It is added after the vector test, which must
    // see the class of the whole equation.
    if (part) {
        Tree* w = new Tree((int)part, t->loc);
        w->slot(1) = t;
        t = w;
    }
    const VariableRecord& var = vars[v];
    // For a variable that moves, in an equation with a vdiv, the first grad is rewritten if its
    // operand is exactly this variable: grad(v) becomes the grad of v's time derivative. Other
    // grad nodes stay as they are.
    if (var.moves && first_op(t, op::vdiv)) {
        Tree* g = first_op(t, op::grad);
        if (g && g->c1() && g->c1()->op == op::varble && g->c1()->index == v) {
            Tree* d = new Tree(op::deriv, g->c1()->loc);
            d->tags[0] = time_tag;
            d->slot(1) = g->c1();
            g->slot(1) = d;
        }
    }
    if (current_set == 0 || !problem_object().equation_sets[current_set]) {
        Tree::free_tree(&t);
        script_error(&at, "An equation needs an EQUATIONS section");
    }
    // Evaluated after the rewrite above, so an equation whose only time derivative was inserted
    // there is also marked as timed.
    const bool timed = time_derivative || has_time_derivative(t);
    problem_object().equation_count++;
    const int n =
        f.equations.append(var.kind == variable_global ? equation_global : equation_field);
    f.equations.set_tree(n, t);
    Equation* e = f.equations.get(n);
    e->variable = v;
    e->time_dependent = timed ? 1 : 0;
    e->set = current_set;
    defeq(v, n, timed);
}

void PDEParserData::defeq(int v, int equation, bool time_dependent) {
    PDEData& p = problem_object();
    VariableRecord& var = p.variables[v];
    // The flag is only ever raised here, so one timed equation is enough to make the variable time
    // dependent.
    if (time_dependent) var.time_dependent = 1;
    p.equation_sets[current_set]->add(v, equation, time_dependent);
    // Variables may be declared after the marks were sized. With marks for 3 variables and v = 4,
    // the list grows to the present count and the new entries are zeroed before v is marked.
    if (v > equation_assigned.length()) {
        const int old = equation_assigned.length();
        const int n = p.variables.count();
        equation_assigned.resize(n, n);
        for (int i = old + 1; i <= equation_assigned.length(); i++)
            equation_assigned[i] = 0;
    }
    equation_assigned[v] = 1;
}

// Takes ownership of value. One condition on a complex or vector variable becomes a record per
// component, each with its own tree.
void PDEParserData::applybc(int kind, const IDRecord* variable, Tree* value, const TextLoc& at) {
    TRACE_FN("PDEParserData::applybc");
    const int v = variable ? variable->number : 0;
    if (v == 0) {
        Tree::free_tree(&value);
        return;
    }
    const int cls = value ? value_class(value) : (int)ValueClass::Scalar;
    auto require = [&](ValueClass want, const char* message) {
        if (value && cls != (int)want) {
            // A tree without a source position has start_line 0, and then the position of the
            // statement is reported instead.
            TextLoc where = value->loc.start_line ? value->loc : at;
            Tree::free_tree(&value);
            script_error(&where, "%s", message);
        }
    };
    Formulas& f = analysis_record();
    auto file = [&](Tree* t, int var) {
        // The tree goes into the shared list, and setbc stores the index it got there for the
        // variable.
        setbc(var, f.bc_sets.list.add(t, kind, var, (int)bc_target), at);
    };
    auto part = [&](Tree* t, int code) -> Tree* {
        if (!t) return nullptr;
        Tree* w = new Tree(code, t->loc);
        w->slot(1) = t;
        return w;
    };
    switch (variable->kind) {
    case sym::variable:
        require(ValueClass::Scalar, "Scalar value required");
        file(value, v);
        return;
    case sym::complex_variable: {
        require(ValueClass::Complex, "Complex value required");
        // The copy is made before value is wrapped, because the real part takes the original tree.
        Tree* im = Tree::copy(value);
        file(part(value, op::realpart), v);
        file(part(im, op::imagpart), v + 1);
        return;
    }
    case sym::vector_variable: {
        require(ValueClass::Vector, "Vector value required");
        // The last component present takes the original tree and the earlier ones take copies.
        // With components 1 and 3 present, 1 gets a copy and 3 the original.
        int last = 0;
        for (int k = 1; k <= 3; k++)
            if (vector_component(*variable, k)) last = k;
        for (int k = 1; k <= last; k++) {
            const int c = vector_component(*variable, k);
            if (!c) continue;
            Tree* t = k == last ? value : Tree::copy(value);
            if (k == last) value = nullptr;
            file(part(t, (int)component_ops[k]), c);
        }
        return;
    }
    default:
        Tree::free_tree(&value);
        script_error(&at, "Cannot generate BC for this variable type");
    }
}

// Replays a stored group of conditions. Each value is copied because applybc consumes its tree, so
// the same group can be applied again.
void PDEParserData::apply_group(const BCGroupRecord& g, const TextLoc& at) {
    for (size_t i = 0; i < g.kinds.size(); ++i) {
        const IDRecord* var = g.variables[i];
        // With bc_none, record 0 is set for the variable in place of a condition.
        if (g.kinds[i] == bc_none) {
            if (var) setbc(var->number, 0, at);
            continue;
        }
        // The kinds are counted from 0 but the values from 1, hence i + 1.
        applybc(g.kinds[i], var, Tree::copy(g.values.get((int)i + 1)), at);
    }
}

// True for an integral, or for sums and differences built of nothing else. The difference of two
// integrals passes, but a product with a number does not, since mulop is not followed.
bool PDEParserData::integral_only(const Tree* t) {
    if (!t) return false;
    if (t->op >= op::areaint && t->op <= op::bdryint) return true;
    if (t->op == op::addop || t->op == op::subop)
        return integral_only(t->c1()) && integral_only(t->c2());
    return false;
}
