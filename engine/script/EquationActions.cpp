// Coordinates, equations, constraints, initial values and solution controls.
#include <cstdio>
#include <cstring>

#include "containers/BStringVector.h"
#include "domain/Domain.h"
#include "domain/Region.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "trees/IDRecord.h"
#include "reader/ParseRecords.h"
#include "script/ScriptActions.h"

namespace {

using ScriptActions::take;

// The entry's tree replaces the one held in slot.
void replace_tree(Tree*& slot, PDEValue& v) {
    // The old tree is freed first, so a repeated statement replaces the earlier value.
    Tree::free_tree(&slot);
    slot = take(v);
}

// The new node takes t over as its first operand and carries its location, so errors still point
// at the script text. A null t gives a default location.
Tree* wrap(Tree* t, int code) {
    Tree* w = new Tree(code, t ? t->loc : TextLoc());
    w->slot(1) = t;
    return w;
}

// COORDINATES name ("a", ...): names from the string entries at the given places.
void coordinates(ActionArgs& a, std::initializer_list<int> names) {
    // The places count every entry of the rule, punctuation included, which is why names sit at 4,
    // 6 and 8. With no places the list stays empty.
    BStringVector list;
    for (int k : names)
        list.append(a.at(k).text);
    // The metric must be chosen before the coordinates are built.
    a.data.dometric(a.at(2), list);
    a.data.build_coords();
}

// TIME ("t") after COORDINATES.
void time_name(PDEParserData& d, PDEValue& name) {
    BStringVector& table = d.problem_object().name_lists[1];
    BString t = name.text;
    // The comparison is made in upper case, so "r" is refused where the table already holds "R".
    t.upper();
    for (int k = 1; k <= CoordinateMetric::name_phi; k++)
        if (std::strcmp(table[k].c_str(), t.c_str()) == 0)
            script_error(&name.position, "Duplicate time coordinate name");
    table[CoordinateMetric::name_time] = t;
    // The table entry is written first because install_time is handed the table.
    d.metric().install_time(d.builtins, table);
    d.records().time_named = true;
}

// The last component a vector variable's symbol names (0 when it names none).
int last_component(const IDRecord& r) {
    // Gaps are allowed: components 1 and 3 without 2 give 3. Callers skip the missing ones and use
    // the result to know which use of a shared tree is the final one.
    int last = 0;
    for (int k = 1; k <= 3; k++)
        if (PDEParserData::vector_component(r, k)) last = k;
    return last;
}

// The completeness check at the end of an equation paragraph.
void check_equations(PDEParserData& d, const PDEValue& at) {
    // Section 12 is INITIAL EQUATIONS, where a variable may go without an equation.
    if (d.section == 12) return;
    const VariableTable& vars = d.problem_object().variables;
    // The first variable without an equation ends the check with an error naming it.
    for (int v = 1; v <= vars.count(); v++)
        if (!d.has_equation(v))
            script_error(&at.position, "Variable %s is not associated with any Equation.",
                         vars.name(v));
}

// THEN and FINALLY: a further equation set.
void next_set(PDEParserData& d, const PDEValue& word, int kind) {
    const PDEData& p = d.problem_object();
    // Set number 0 means none is open, which the next test reports in the same way as a set
    // without equations.
    const EquationSet* open = d.current_set ? p.equation_sets[d.current_set].get() : nullptr;
    if (!open || open->equations.length() == 0) script_error(&word.position, "Empty Equation List");
    // Only THEN is refused for eigenvalue problems; FINALLY passes.
    if (kind == set_then && (p.eigenvalue || p.MODES > 0))
        script_error(&word.position, "'THEN' equations are illegal\nin eigenvalue problems");
    d.open_equation_set(kind, word.position);
    // The section numbers 7 and 8 are among those section_check accepts, so tagged equations may
    // follow.
    d.section = kind == set_then ? 7 : 8;
}

// A tagged equation: one equation per variable the tag names.
void tagged_equation(PDEParserData& d, PDEValue& tag, PDEValue& left, PDEValue& right) {
    const IDRecord* r = tag.symbol;
    const TextLoc& at = right.position;
    // An entry without a symbol becomes kind -1, which no case matches, so it ends in the error
    // below.
    switch (r ? r->kind : -1) {
    case sym::variable:
    case sym::global:
        d.nexteq(r->number, left, right, at, 0, false, false);
        break;
    case sym::complex_variable:
        // A complex variable holds two consecutive numbers: number 4 files the real part of the
        // equation for 4 and the imaginary part for 5. The flag after the operator is true while
        // the same two sides are needed again, and false on the final call.
        d.nexteq(r->number, left, right, at, op::realpart, true, false);
        d.nexteq(r->number + 1, left, right, at, op::imagpart, false, false);
        break;
    case sym::vector_variable: {
        // The last component is found beforehand so that the flag k != last is right even with
        // gaps. For components 1 and 2 the calls pass true, then false.
        const int last = last_component(*r);
        for (int k = 1; k <= last; k++)
            if (int c = PDEParserData::vector_component(*r, k))
                d.nexteq(c, left, right, at, (int)d.component_ops[k], k != last, true);
        break;
    }
    default:
        script_error(&tag.position, "The name of a VARIABLE is required");
    }
}

// Tags are accepted in EQUATIONS (6), THEN (7), FINALLY (8) and INITIAL EQUATIONS (12).
void section_check(const PDEParserData& d, const PDEValue& at) {
    const uint32_t s = d.section;
    if (s != 6 && s != 7 && s != 8 && s != 12)
        script_error(&at.position, "This construct is not allowed here");
}

// CONSTRAINTS left = right: an integral constraint named Cx1, Cx2, ...
void constraint(PDEParserData& d, PDEValue& left, PDEValue& right) {
    // Only the left side has to consist of integrals; the right side is not tested.
    if (!PDEParserData::integral_only(left.tree))
        script_error(&left.position, "Only Integrals may be constrained");
    Formulas& f = d.analysis_record();
    // The constraint is kept as one expression that must vanish: left = 3 is filed as left - 3.
    Tree* t = ScriptActions::node_over(op::subop, right.position, &left, &right);
    const int n = f.equations.append(equation_constraint);
    f.equations.set_tree(n, t);
    ParseRecords& rec = d.records();
    rec.constraints.push((uint16_t)n);
    // Counting before naming makes the first name Cx1. The number and the name are appended
    // together, so both lists run in the same order.
    rec.constraint_count++;
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", "Cx", rec.constraint_count);
    rec.constraint_names.append(name);
}

// Simplified and classified, as the second tree of a fit record.
Tree* prepared(PDEParserData& d, Tree* t) {
    // The script's own simplification settings apply, so DONTSIMPLIFY and DODIVDIV also govern fit
    // weights.
    const PDEData& p = d.problem_object();
    SimplifySettings s;
    s.dont_simplify = p.DONTSIMPLIFY != 0;
    s.dodivdiv = p.DODIVDIV != 0;
    uint8_t changed = 0;
    // Simplifying may return a different tree, so callers must go on with the result and not with
    // the tree they passed. Classification comes second, on the final form.
    t = Simplifier(s).simplify(t, changed);
    d.value_class(t);
    return t;
}

// An initial value of the item in $1: by the item's kind; "D" items file the initial
// time derivative.
void initial_value(PDEParserData& d, PDEValue& item, PDEValue& value) {
    Formulas& f = d.analysis_record();
    const IDRecord* r = item.symbol;
    // The code 'D' is left in the entry by the DT(item) action.
    const bool derivative = item.code == 'D';
    Tree* t = take(value);
    // Files one component's tree, and for a time derivative also marks the variable as having one.
    auto file = [&](int v, Tree* tree) {
        f.define_initial_value(v, tree, derivative);
        VariableTable& vars = d.problem_object().variables;
        if (derivative && vars.valid(v)) vars[v].has_initial_dt = 1;
    };
    switch (r ? r->kind : -1) {
    case sym::variable:
    case sym::global:
        file(r->number, t);
        break;
    case sym::complex_variable: {
        // The copy is taken before t is handed over, because each part must own its tree. For a
        // variable numbered 4, the real part goes to 4 and the imaginary part of the copy to 5.
        Tree* im = Tree::copy(t);
        file(r->number, wrap(t, op::realpart));
        file(r->number + 1, wrap(im, op::imagpart));
        break;
    }
    case sym::vector_variable: {
        const int last = last_component(*r);
        for (int k = 1; k <= last; k++)
            if (int c = PDEParserData::vector_component(*r, k)) {
                // Every component but the last gets a copy and the last gets the original, so no
                // tree is shared and none is left over.
                Tree* part = k == last ? t : Tree::copy(t);
                file(c, wrap(part, (int)d.component_ops[k]));
            }
        // With no component nothing took the tree over, so it is released here.
        if (last == 0) Tree::free_tree(&t);
        break;
    }
    default:
        // Freed before the error is raised, as control does not come back from script_error.
        Tree::free_tree(&t);
        script_error(&item.position, "The name of a VARIABLE is required");
    }
}

// EXPLICIT(g) = value in an equation list: the explicit equation of a global.
void explicit_global(PDEParserData& d, PDEValue& name, PDEValue& value) {
    ParseRecords& rec = d.records();
    const PDEData& p = d.problem_object();
    rec.explicit_equations = true;
    const IDRecord* r = name.symbol;
    if (!r || r->kind != sym::global) script_error(&name.position, "Illegal EXPLICIT variable");
    const int g = p.global_count;
    // Globals may have been added since the last EXPLICIT, so the lists follow the current count.
    // Earlier marks stay and only new places are cleared: growing from 2 to 4 zeroes entries 3 and
    // 4.
    if (rec.gvaractive.length() != g) {
        const int old = rec.gvaractive.length();
        rec.gvaractive.resize(g, g);
        for (int i = old + 1; i <= g; i++)
            rec.gvaractive[i] = 0;
    }
    if (rec.gexpliciteq.length() != g) rec.gexpliciteq.resize(g, g);
    // Globals are numbered after the ordinary variables: with 5 variables, number 7 is global 2.
    // The range test guards both lists, which are indexed from 1.
    const int i = r->number - p.variable_count;
    if (i < 1 || i > g) script_error(&name.position, "Illegal EXPLICIT variable");
    // The mark 2 means explicit, the same value explicit_regional uses for a region's variables.
    rec.gvaractive[i] = 2;
    rec.gexpliciteq.set(i, take(value));
}

// EXPLICIT(v) = value inside a region's block: the region marks v explicit (2 among
// its variable activity marks) and keeps the value.
void explicit_regional(PDEParserData& d, PDEValue& name, PDEValue& value) {
    // This comes first because the lines below read the entry's symbol directly and use v as an
    // index.
    const int v = d.forcevar(name);
    d.records().explicit_equations = true;
    if (name.symbol->kind != sym::variable)
        script_error(&name.position, "Illegal EXPLICIT variable");
    if (!d.domain || d.current_region < 1 || d.current_region > d.domain->regions.count)
        script_error(&name.position, "This construct is not allowed here");
    // Inside a layer block the mark and the value are filed under layer and region together,
    // leaving the region's own lists untouched, so its other layers are not affected.
    if (d.current_layer > 0) {
        LayerTables& t = d.domain->layers;
        add_unique(t.layerregexplicit.at(d.current_layer, d.current_region), v);
        t.explicit_values.push_back({d.current_layer, d.current_region, v, take(value)});
        return;
    }
    Region& r = *d.domain->regions[d.current_region];
    const int n = d.problem_object().variables.count();
    // New places start as 1, not 0 as for globals: a variable is active in the region unless
    // marked otherwise. Growing from 0 to 3 and then marking variable 2 gives 1, 2, 1.
    if (r.varactive.length() < n) {
        const int old = r.varactive.length();
        r.varactive.resize(n, n);
        for (int i = old + 1; i <= n; i++)
            r.varactive[i] = 1;
    }
    r.varactive[v] = 2;
    if (r.explicit_trees.length() < n) r.explicit_trees.resize(n, n);
    r.explicit_trees.set(v, take(value));
}

// MAXIMIZE or MINIMIZE the expression.
void objective(PDEParserData& d, PDEValue& word, PDEValue& goal) {
    PDEData& p = d.problem_object();
    OptimisationRequest& o = d.records().optimisation;
    const bool maximise = word.text.compare(BString("MAXIMIZE")) == 0;
    if (!maximise && word.text.compare(BString("MINIMIZE")) != 0)
        script_error(&word.position, "Illegal optimization");
    Tree* t = take(goal);
    // Maximising is carried out as minimising the negated goal, so a goal of 5 is held as -5. The
    // maximise flag is kept beside it to recover the sense.
    if (maximise) {
        Tree* n = new Tree(op::negateop, t ? t->loc : word.position);
        n->slot(1) = t;
        t = n;
    }
    // A later objective replaces an earlier one.
    Tree::free_tree(&o.objective);
    o.objective = t;
    o.maximise = maximise;
    o.requested = true;
    if (p.job) p.job->optimising = 1;
    p.STAGES = 0xFFFFFFF;
}

// p(start, step) or p(start, step, low, high) after VERSUS.
void optimisation_variable(PDEParserData& d, ActionArgs& a, bool bounded) {
    PDEValue& name = a.at(1);
    IDRecord* r = name.symbol;
    // The name must not have been used before, since it is turned into a parameter here.
    if (!r || r->kind != sym::new_name) script_error(&name.position, "Bad Identifier Class");
    Formulas& f = d.analysis_record();
    const PDEData& p = d.problem_object();
    d.enter_global(name);
    const int n = f.params.add(r, &name.position);
    // From here on the symbol leads to the parameter record, so later expressions can refer to the
    // name.
    r->kind = sym::parameter;
    r->number = (uint16_t)n;
    f.params.record(n).optimise = true;
    const double start = ScriptActions::take_constant(a.at(3));
    const double step = ScriptActions::take_constant(a.at(5));
    OptimisationRequest& o = d.records().optimisation;
    o.parameters.push((uint16_t)n);
    o.start.push(start);
    o.step.push(step);
    // Wide limits are always pushed, so the start, step, lower and upper lists keep one entry per
    // parameter whether or not bounds are given.
    o.lower.push(-1e300);
    o.upper.push(1e300);
    // A continued search reads its current proposal (a stage read afresh).
    const std::vector<double>* current = p.job ? p.job->optimiser_values : nullptr;
    // The proposals are indexed from 0 and the request's lists from 1: the second parameter has k
    // = 1 here and place 2 below. If there are too few proposals, the start value is used.
    const size_t k = (size_t)o.parameters.length() - 1;
    const double value = current && k < current->size() ? (*current)[k] : start;
    f.params.define(n, 0, 0, new Tree(value, a.at(3).position));
    if (bounded) {
        // The default limits just pushed are overwritten in place, and the place is noted as
        // bounded.
        const int at = o.lower.length();
        o.lower[at] = ScriptActions::take_constant(a.at(7));
        o.upper[at] = ScriptActions::take_constant(a.at(9));
        o.bounded.push((uint16_t)at);
    }
}

} // namespace

bool ScriptActions::equations(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::equations_paragraph: // the end of an equation paragraph
        check_equations(d, a.at(1));
        return true;
    case act::coordinates: // COORDINATES name
        coordinates(a, {});
        return true;
    case act::coordinates_named1:
        coordinates(a, {4});
        return true;
    case act::coordinates_named2:
        coordinates(a, {4, 6});
        return true;
    case act::coordinates_named3:
        coordinates(a, {4, 6, 8});
        return true;
    case act::coordinates_setting: // COORDINATES ... name = value
        // script_error does not return, so this case needs no return of its own and does not run
        // on into the next one.
        script_error(&a.at(4).position, "This Feature is currently Unimplemented");
    case act::coordinates_time_name: // TIME ("t")
        time_name(d, a.at(4));
        return true;
    case act::variable_vector1: // name = VECTOR(c1), VECTOR(c1, c2), VECTOR(c1, c2, c3)
    case act::variable_vector2:
    case act::variable_vector3:
        // The components stand at entries 5, 7 and 9, with separators between them; a null pointer
        // tells vectorvar that a component was not given.
        d.vectorvar(a.at(1), &a.at(5), a.action != act::variable_vector1 ? &a.at(7) : nullptr,
                    a.action == act::variable_vector3 ? &a.at(9) : nullptr);
        return true;
    case act::start_iteration: // START_ITERATION
        // The flag stays on until END_ITERATION clears it, and the set open at this moment is
        // recorded as the start of the iteration.
        d.second_equation = true;
        d.records().iteration_starts.push((uint16_t)d.current_set);
        return true;
    case act::equations_head:            // EQUATIONS
    case act::lagrangian_equations_head: // LAGRANGIAN EQUATIONS
    case act::eulerian_equations_head:   // EULERIAN EQUATIONS
        d.build_coords();
        d.section = 6;
        d.open_equation_set(set_equations, a.at(1).position);
        // EQUATIONS and EULERIAN EQUATIONS both clear the flag; only the Lagrangian head sets it.
        d.records().lagrangian = a.action == act::lagrangian_equations_head;
        return true;
    case act::initial_equations_head: // INITIAL EQUATIONS
        d.build_coords();
        d.section = 12;
        d.open_equation_set(set_initial, a.at(1).position);
        return true;
    case act::initial_value: // item = value
        initial_value(d, a.at(1), a.at(3));
        return true;
    case act::initial_lambda: // LAMBDA = guess
        replace_tree(d.records().eigen_guess, a.at(3));
        return true;
    case act::initial_derivative: { // DT(item)
        const IDRecord* f = a.at(1).symbol;
        // Only a plain first derivative in time qualifies: the first tag must be time and the
        // second must be empty.
        if (!f || f->number != op::deriv || f->tag1 != time_tag || f->tag2 != 0)
            script_error(&a.at(1).position, "Illegal Function reference");
        pass_up(a.at(1), a.at(3));
        // Set after pass_up has filled the entry; initial_value reads this mark to file a time
        // derivative instead of a value.
        a.at(1).code = 'D';
        return true;
    }
    case act::explicit_global: // EXPLICIT(g) = value
        explicit_global(d, a.at(4), a.at(7));
        return true;
    case act::equations_then: // THEN
        next_set(d, a.at(2), set_then);
        return true;
    case act::equations_finally: // FINALLY
        next_set(d, a.at(2), set_finally);
        return true;
    case act::second_equal_sign:
        script_error(&a.at(2).position, "Second Equal Sign\nDid you omit an equation tag?");
    case act::end_iteration: // END_ITERATION
        d.second_equation = false;
        return true;
    case act::equation: { // left = right, untagged
        // Without a tag the equation can only belong to variable 1, so there must be exactly one
        // variable, and it must not have an equation yet.
        if (d.problem_object().variables.count() != 1)
            script_error(&a.at(1).position, "Each equation must identify its primary variable\n "
                                            "with the prefix 'variable_name :'");
        if (d.has_equation(1)) script_error(&a.at(1).position, "Too Many Equations");
        d.nexteq(1, a.at(1), a.at(2), a.at(2).position, 0, false, false);
        // Cleared after each equation, so a time derivative in one does not count for the next.
        d.time_derivative = false;
        return true;
    }
    case act::tagged_equation: // tag: left = right
        tagged_equation(d, a.at(1), a.at(2), a.at(3));
        d.time_derivative = false;
        return true;
    case act::equation_tag: // name :
        section_check(d, a.at(1));
        return true;
    case act::equation_indexed_tag: // name [ i ] :
        section_check(d, a.at(5));
        if (!d.indexed_var(a.at(1), a.at(3)))
            script_error(&a.at(1).position, "Variable Array name required");
        return true;
    case act::constraint: // CONSTRAINTS left = right
        constraint(d, a.at(2), a.at(3));
        return true;
    case act::next_constraint: // , left = right
        constraint(d, a.at(3), a.at(4));
        return true;
    case act::resolve:            // RESOLVE (f)
    case act::resolve_weighted: { // RESOLVE (f, w)
        Formulas& f = d.analysis_record();
        int n;
        if (a.action == act::resolve) {
            // Without a weight the fit is looked up by its value alone; with one, the prepared
            // weight becomes the second tree of a pair.
            n = f.fits.find_value_integral(take(a.at(2)), 0, 0, op::resolfun);
        } else {
            Tree* w = prepared(d, take(a.at(3)));
            n = f.fits.find_pair_integral(take(a.at(2)), w, op::resolfun);
        }
        d.records().resolve_list.push((uint16_t)n);
        // The fit's number is left in the entry so that the ON clauses that follow can find its
        // record.
        a.at(1).integer = n;
        d.section = 15;
        return true;
    }
    case act::resolve_on:        // ON "name"
    case act::resolve_on_region: // ON REGION "name"
    case act::resolve_on_layer:  // ON LAYER "name"
        d.analysis_record()
            .fits.record(a.at(1).integer)
            .selector_names.push_back(a.at(a.action == act::resolve_on ? 3 : 4).text.c_str());
        return true;
    case act::front: { // FRONT (f, g)
        Formulas& f = d.analysis_record();
        Tree* g = prepared(d, take(a.at(3)));
        const int n = f.fits.find_pair_integral(take(a.at(2)), g, op::Frontop);
        d.records().front_list.push((uint16_t)n);
        a.at(1).integer = n;
        return true;
    }
    case act::halt_value: { // HALT = value
        ParseRecords& rec = d.records();
        // A value is reduced to a number at once, whereas the HALT condition below is kept as a
        // tree.
        rec.halt_value = ScriptActions::take_constant(a.at(3));
        rec.halt_given = true;
        return true;
    }
    case act::halt_condition: // HALT condition
        replace_tree(d.records().halt_condition, a.at(3));
        return true;
    case act::limit_value: { // LIMIT = value
        ParseRecords& rec = d.records();
        rec.time_limit = ScriptActions::take_constant(a.at(3));
        rec.limit_given = true;
        return true;
    }
    case act::critical_time: // CRITICAL t, ...
        // Each time in the list arrives as its own action and is added to those already given.
        d.records().critical_times.push(ScriptActions::take_constant(a.at(2)));
        return true;
    case act::extreme: // MAXIMIZE / MINIMIZE goal
        objective(d, a.at(1), a.at(2));
        return true;
    case act::optimise_variable:
        optimisation_variable(d, a, false);
        return true;
    case act::bounded_optimise_variable:
        optimisation_variable(d, a, true);
        return true;
    case act::explicit_regional: // EXPLICIT(v) = value in a region's block
        explicit_regional(d, a.at(3), a.at(6));
        return true;
    default:
        return false;
    }
}
