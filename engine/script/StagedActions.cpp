/*
 * Builds STAGED value lists and carries out USE MATERIAL, USE BC, VALUE, VELOCITY, indexed
 * variables and named points. A staged list is a run of parameter records under one symbol:
 * start_list makes the first record and marks the symbol, add_value and add_range append more, and
 * close_list checks the length. They share d.staged_count, which start_list resets and
 * staged_value raises, so one list has to be closed before the next begins. As in the other action
 * groups, false means that the action is not handled here.
 */
#include <cstring>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "vocabulary/BCSet.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"

namespace {

// More values than any run has stages: a step too small for its range.
constexpr int max_staged = 10000;

// The selectors that may take a staged list. The comparison is exact, so the name must already be
// in this upper-case spelling.
bool stageable(const char* name) {
    for (const char* w : {"ERRLIM", "XERRLIM", "TERRLIM", "REGRID", "CELL_LIMIT", "ORDER"})
        if (!std::strcmp(name, w)) return true;
    return false;
}

// One value of a staged list: a record of the symbol holding the value's tree.
void staged_value(PDEParserData& d, Formulas& f, IDRecord* r, PDEValue& v) {
    Tree* t;
    int type;
    // A value without a tree is text and becomes a string leaf with its own type number.
    if (!v.tree) {
        t = Tree::new_string(v.text.c_str(), v.position);
        type = 7;
    } else {
        // Classification reads v.tree, so it has to come before take.
        type = d.classify_definition(v.tree);
        t = ScriptActions::take(v);
    }
    // Each value gets a record of its own. start_list and add_range both count on the new record
    // being the last one.
    int n = f.params.add(r, &v.position);
    f.params.record(n).value_type = type;
    f.params.define(n, 0, 0, t);
    ++d.staged_count;
}

// name = STAGED( first
void start_list(PDEParserData& d, PDEValue& n, PDEValue& first) {
    TRACE_FN("PDEParserActions::staged_start");
    Formulas& f = definitions_record(d, n);
    if (d.time_dependent) script_error(&n.position, "Time Dependent Problems Cannot Be Staged.");
    if (d.section != 1 && d.section != 3)
        script_error(&n.position, "This Construct is not allowed here.");
    IDRecord* r = n.symbol;
    if (!r || r->kind != sym::new_name) script_error(&n.position, "Name has already been defined");
    if (d.section == 1) {
        if (!stageable(r->name.c_str()))
            script_error(&n.position, "This Selector cannot be staged");
        // The first value also becomes the plain ORDER setting. It is read here because
        // staged_value takes the tree out of the entry afterwards.
        if (!std::strcmp(r->name.c_str(), "ORDER"))
            d.selectors.settings["ORDER"] = (int)d.constize(first, true);
    }
    d.enter_global(r);
    d.staged_count = 0;
    // The number is worked out before staged_value adds the record: with 4 records present, the
    // first value becomes record 5.
    int number = f.params.count() + 1;
    staged_value(d, f, r, first);
    // add_value and add_range accept only a symbol of this kind. The symbol keeps the number and
    // tree of the first value, and later values do not change them.
    r->kind = sym::staged_parameter;
    r->number = (uint16_t)number;
    r->tree = f.params.record(number).def;
    n.integer2 = number;
}

void add_value(PDEParserData& d, PDEValue& list, PDEValue& v) {
    // An entry that does not belong to a staged list is passed over without a message, and the
    // value stays in v.
    if (!list.symbol || list.symbol->kind != sym::staged_parameter) return;
    staged_value(d, definitions_record(d, list), list.symbol, v);
}

// ... BY step TO last: values from the last one on, step by step.
void add_range(PDEParserData& d, PDEValue& list, PDEValue& step_v, PDEValue& last_v) {
    if (!list.symbol || list.symbol->kind != sym::staged_parameter) return;
    Formulas& f = definitions_record(d, list);
    IDRecord* r = list.symbol;
    // The range continues from the newest record, which must therefore be the list's latest value.
    // That value is already stored, so 1 BY 2 TO 7 adds 3, 5 and 7.
    Tree* previous = f.params.record(f.params.count()).def;
    double running = d.constize(previous, list.position, true);
    double step = d.constize(step_v);
    double last = d.constize(last_v);
    auto more = [&] {
        // A tenth of a step is allowed beyond the end to absorb rounding. From 0 BY 0.1 TO 0.3 the
        // third sum is 0.30000000000000004, which passes the limit of 0.31. A negative step turns
        // the comparison round, and the allowance then reaches below the end.
        return step > 0 ? running + step <= last + step / 10 : running + step >= last + step / 10;
    };
    // A zero step, or one that leads away from the end, adds nothing. The last value is a running
    // sum and need not equal the end: 1 BY 2 TO 6 stops at 5.
    while (step != 0 && more()) {
        // A step lost in rounding, such as 1 added to 1e20, would never advance the loop. The
        // limit counts the whole list, including values given before the range.
        if (running + step == running || d.staged_count >= max_staged)
            script_error(&step_v.position, "STAGED step %g is too small to reach %g", step, last);
        running += step;
        PDEValue v;
        v.tree = new Tree(running, step_v.position);
        staged_value(d, f, r, v);
    }
}

// The closing parenthesis: the list must cover the stages asked for.
void close_list(PDEParserData& d, PDEValue& list) {
    auto it = d.selectors.settings.find("STAGES");
    int stages = it == d.selectors.settings.end() ? 0 : (int)it->second;
    // Without a STAGES setting the count is 0 and a list of any length is accepted.
    if (stages > 0 && d.staged_count < stages)
        script_error(&list.position, "Not Enough STAGE Values.");
    // Keeps the length of the shortest list so far. The first list always sets it, so staged_lists
    // must be raised only afterwards: lists of 5 and 3 values leave 3.
    if (d.staged_lists == 0 || d.staged_count < d.staged_min_length)
        d.staged_min_length = d.staged_count;
    ++d.staged_lists;
}

void use_material(PDEParserData& d, PDEValue& name) {
    // The search runs to the end, so the last of several records with the same name is used.
    const MaterialRecord* m = nullptr;
    for (const auto& r : d.materials)
        if (r->name == name.text.c_str()) m = r.get();
    if (!m) script_error(&name.position, "Undefined Material Name");
    Formulas& f = definitions_record(d, name);
    // The values are defined for the current region and layer only. Each is copied because the
    // material keeps its own trees for further uses. Parameter i, counted from 0, pairs with value
    // i + 1.
    for (size_t i = 0; i < m->params.size(); ++i)
        f.params.define(m->params[i], d.current_region, d.current_layer,
                        Tree::copy(m->values.get((int)i + 1)));
}

void use_group(PDEParserData& d, PDEValue& name) {
    const BCGroupRecord* g = nullptr;
    for (const auto& r : d.bc_groups)
        if (r->name == name.text.c_str()) g = r.get();
    if (!g) script_error(&name.position, "Undefined BC Group Name");
    d.apply_group(*g, name.position);
}

void variable_kind(PDEParserData& d, PDEValue& kw, PDEValue& var, bool velocity) {
    d.forcevar(var);
    if (velocity) {
        // VELOCITY takes effect only for a variable listed in movevar. For others the keyword
        // entry is left as it was, without a message.
        if (!d.pde || !d.pde->movevar.find(var.symbol->number)) return;
    }
    kw.integer = velocity ? 4 : 2;
    kw.symbol = var.symbol;
}

void named_point(PDEParserData& d, PDEValue& result, PDEValue& p) {
    // result and p may be the same entry, so the symbol and the copy of the definition are taken
    // before anything in result is freed or overwritten.
    Formulas& f = definitions_record(d, p);
    IDRecord* r = p.symbol;
    int n = r ? r->number : 0;
    if (n < 1 || n > f.params.count()) script_error(&p.position, "Unlabeled point name");
    Tree* t = Tree::copy(f.params.get(n, 0));
    if (t && f.params.record(n).movable_point) {
        // The node keeps its coordinate trees: they give the point until it is tied to a
        // mesh node.
        uint8_t children = t->arity;
        // The arity is saved and put back around set_op_index so that the copied coordinate trees
        // still count as children, whatever that call does to it.
        t->set_op_index(op::movepoint, n);
        t->arity = children;
    }
    if (t) t->loc = p.position;
    Tree::free_tree(&result.tree);
    result.tree = t;
    result.integer = n;
    result.dimension = (uint8_t)r->second;
    result.symbol = r;
}

} // namespace

bool ScriptActions::staged_materials(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::staged_first: // name = STAGED( first
        start_list(d, a.at(1), a.at(5));
        return true;
    case act::staged_next: // , value
        add_value(d, a.at(1), a.at(3));
        return true;
    case act::staged_range: // BY step TO last
        add_range(d, a.at(1), a.at(3), a.at(5));
        return true;
    case act::staged_definition: // the list's ) in DEFINITIONS
        close_list(d, a.at(1));
        return true;
    case act::select_staged: // the list's ) in SELECT
        close_list(d, a.at(2));
        return true;
    case act::bare_redefinition: { // a bare name in a region's redefinitions: 1 there
        PDEValue one;
        one.tree = new Tree(1.0, a.at(1).position);
        one.position = a.at(1).position;
        define_parameter(d, &a.at(1), a.at(1), one);
        return true;
    }
    case act::use_material: // USE MATERIAL "name"
        use_material(d, a.at(3));
        return true;
    case act::use_bc: // USE BC "name"
        use_group(d, a.at(3));
        return true;
    case act::value_kind:    // VALUE(v)
    case act::velocity_kind: // VELOCITY(v)
        variable_kind(d, a.at(1), a.at(3), a.action == act::velocity_kind);
        return true;
    case act::indexed_variable: { // v[i]
        if (!d.indexed_var(a.at(1), a.at(3)))
            script_error(&a.at(1).position, "Variable Array name required");
        // indexed_var has finished with the index by now, so its tree can go.
        Tree::free_tree(&a.at(3).tree);
        return true;
    }
    case act::named_point: // a named point
        named_point(d, a.at(1), a.at(1));
        return true;
    case act::parenthesized_named_point: // ( a named point )
        named_point(d, a.at(1), a.at(2));
        a.at(1).position.extend(a.at(3).position);
        return true;
    default:
        return false;
    }
}
