/*
 * Stores a problem's equations and groups them into sets, and answers questions about them for
 * later analysis. EquationList owns the Equation records, numbered from 1, and each record owns
 * its tree. Sets hold only variable and equation numbers, which are looked up in the problem's
 * list when the nonlinear flags are needed. An equation finds the regions, faces and edges its
 * integrals touch by walking its tree and the parameter definitions it refers to. All of them
 * reach the problem through EquationContext, so the list must be bound before equations are
 * appended.
 */
#include "analysis/Equation.h"

#include <cstdio>
#include <string>

#include "trees/CSETable.h"
#include "symbolic/Modifier.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

EquationContext::~EquationContext() = default;

// ---- Equation ----

Equation::Equation(EquationContext* p, uint32_t n, uint32_t k) : problem(p), number(n), kind(k) {
    flag_vregions.name = "flag_vregions";
    flag_sregions.name = "flag_sregions";
    flag_faces.name = "flag_faces";
    flag_edges.name = "flag_edges";
}

Equation::~Equation() {
    Tree::free_tree(&tree);
}

namespace {

// Depth bound of the walks through definitions: a definition that refers to itself
// (directly or through others) must not loop.
constexpr int max_definition_depth = 64;

void size_flags(BitVector& b, int n) {
    b.resize(n > 0 ? n : 0, n > 1 ? n : 1);
    b.zero();
}

} // namespace

// Adds the domains of each integral found under t to the four flag sets. The depth grows only on
// entering a parameter definition, not on going down to a child, so a deeply nested expression is
// still walked in full while a self-referring parameter stops after 64 levels.
void Equation::mark_flags(const Tree* t, int depth) {
    if (!t || depth > max_definition_depth) return;
    switch (t->op) {
    case op::volint:
        if (const BitVector* r = problem->integral_regions(t->index)) flag_vregions.merge(*r);
        return;
    case op::surfint:
    case op::bdryint:
        if (const BitVector* r = problem->integral_regions(t->index)) flag_sregions.merge(*r);
        if (const BitVector* f = problem->integral_faces(t->index)) flag_faces.merge(*f);
        if (const BitVector* e = problem->integral_edges(t->index)) flag_edges.merge(*e);
        return;
    case op::timeint:
        return;
    case op::param:
        mark_flags(problem->parameter_definition(t->index), depth + 1);
        return;
    case op::stageparam: {
        const int s = problem->stage();
        // The definitions for successive stages lie at consecutive parameter numbers: index 5 at
        // stage 3 reads definition 7. Without stages nothing is marked.
        if (s >= 1) mark_flags(problem->parameter_definition(t->index + s - 1), depth + 1);
        return;
    }
    case op::subref:
        return;
    default:
        for (int k = 1; k <= t->arity; k++)
            mark_flags(t->child(k), depth);
    }
}

void Equation::region_flags() {
    TRACE_FN("Equation::region_flags");
    // The sets must be sized and emptied before the walk, because mark_flags only merges into
    // them; otherwise marks from an earlier tree would remain.
    size_flags(flag_vregions, problem->region_count());
    size_flags(flag_sregions, problem->region_count());
    size_flags(flag_faces, problem->face_count());
    size_flags(flag_edges, problem->edge_count());
    mark_flags(tree, 0);
}

// Looks first for an ifthen whose third child holds a variable, then for a ustepf with a variable
// in its first or, when present, second argument. The result is true for a match even after the
// warning has been given.
bool Equation::block_conditionals(Tree* term, Modifier& modifier, const char* description) {
    TRACE_FN("Equation::block_conditionals");
    Tree* found = modifier.find_op(term, op::ifthen);
    if (found && modifier.find_op(found->c3(), op::varble)) {
        // Written into the term itself, and on each call that matches, since it comes before the
        // conditional_warned test.
        found->index = 1;
    } else {
        found = modifier.find_op(term, op::ustepf);
        if (!found) return false;
        if (!modifier.find_op(found->c1(), op::varble) &&
            !(found->arity >= 2 && modifier.find_op(found->c2(), op::varble)))
            return false;
    }
    if (conditional_warned) return true;
    const char* name = problem->variable_name(variable);
    char text[512];
    std::snprintf(text, sizeof text,
                  "WARNING: Equation analysis shows that %s for variable %s contains a "
                  "conditional expression.\nThis can cause instability or slow execution.\n",
                  description, name ? name : "");
    problem->job_log(text);
    if (ThreadContext* c = own_thread_context(); c && c->log) {
        // Common subexpressions are merged for the listing on a copy, which is freed afterwards,
        // so the equation's own term keeps its shape.
        Tree* copy = Tree::copy(found);
        CSETable table;
        Tree::merge_common(copy, copy);
        Tree::link_common(copy, table);
        fputs("=====================================\n", c->log);
        Tree::pretty_print(copy, c->log, text, "\n\n");
        Tree::free_tree(&copy);
    }
    // Set before the question, so it already holds if the user declines and script_error_at does
    // not return.
    conditional_warned = 1;
    if (problem->report_discontinuities()) {
        std::string ask = std::string(text) + "Continue?";
        if (!problem->ask_yes_no(ask.c_str(), true)) script_error_at(term, "%s", text);
    }
    return true;
}

// ---- EquationList ----

int EquationList::append(uint32_t kind) {
    TRACE_FN("EquationList::append");
    if (count + 1 > capacity) {
        // Slot 0 stays spare, so the first growth allocates 9 pointers for equations 1 to 8 and
        // the ninth append grows the capacity to 16. Only the pointers move; an Equation obtained
        // from get stays where it is.
        const int grown = capacity + 8;
        Equation** a = new Equation*[grown + 1]();
        for (int i = 1; i <= count; i++)
            a[i] = items[i];
        delete[] items;
        items = a;
        capacity = grown;
    }
    items[count + 1] = new Equation(problem, (uint32_t)(count + 1), kind);
    return ++count;
}

void EquationList::set_tree(int i, Tree* tree) {
    if (i < 1 || i > count) {
        // The list takes ownership of the tree even for a bad number, so it is freed here before
        // the error is raised.
        Tree::free_tree(&tree);
        char text[80];
        std::snprintf(text, sizeof text, "Equation %d is not in the list of %d", i, count);
        Exec_Error(text);
    }
    Tree::free_tree(&items[i]->tree);
    items[i]->tree = tree;
}

void EquationList::clear() {
    for (int i = 1; i <= count; i++)
        delete items[i];
    delete[] items;
    items = nullptr;
    count = capacity = 0;
}

// ---- EquationSet ----

void EquationSet::add(int variable, int equation, bool time_dependent) {
    // Entry k of the three vectors describes one pair, so they must grow together. Variable and
    // equation numbers must fit in 16 bits.
    variables.push((uint16_t)variable);
    equations.push((uint16_t)equation);
    time_flags.push(time_dependent ? 1 : 0);
}

bool EquationSet::list_variables(NVector& vars, NVector& eqs, bool& nonlinear) const {
    TRACE_FN("EquationSet::variables");
    vars.copy(variables);
    eqs.copy(equations);
    // Sorting works on the caller's copies, and the set keeps the order in which its pairs were
    // added.
    vars.sort_pair(eqs);
    nonlinear = problem && problem->select_nonlinear();
    if (problem)
        for (int i = 1; i <= eqs.length(); i++)
            if (const Equation* e = problem->equation_list().get(eqs[i]); e && e->nonlinear)
                nonlinear = true;
    return vars.length() > 0;
}

// ---- EquationSets ----

EquationSets::EquationSets() = default;

void EquationSets::bind(EquationContext* p) {
    problem = p;
    opened = 0;
    for (int i = 1; i <= max_sets; i++) {
        sets[i].kind = 0;
        sets[i].problem = p;
    }
}

int EquationSets::new_set(int kind) {
    // Sets are numbered from 1, which leaves 0 free to report that none is left.
    if (opened >= max_sets) return 0;
    const int n = ++opened;
    sets[n].kind = kind;
    sets[n].problem = problem;
    return n;
}

int EquationSets::coupled_variables(NVector& vars, NVector& eqs, bool& nonlinear,
                                    const NVector& set_numbers) const {
    TRACE_FN("EquationSets::coupled_variables");
    vars.resize(0, 0);
    eqs.resize(0, 0);
    nonlinear = false;
    for (int s = 1; s <= set_numbers.length(); s++) {
        const int n = set_numbers[s];
        if (n < 1 || n > opened) continue;
        const EquationSet& set = sets[n];
        for (int i = 1; i <= set.variables.length(); i++) {
            const int at = vars.find(set.variables[i]);
            if (at == 0) {
                vars.push(set.variables[i]);
                eqs.push(set.equations[i]);
            } else {
                // If set 1 pairs variable 3 with equation 3 and set 2 pairs it with equation 7,
                // the result is 7. The nonlinear flag still counts equation 3, as it is raised
                // during the scan and not from the final list.
                eqs[at] = set.equations[i];
            }
            if (problem)
                if (const Equation* e = problem->equation_list().get(set.equations[i]);
                    e && e->nonlinear)
                    nonlinear = true;
        }
    }
    vars.sort_pair(eqs);
    return vars.length();
}

bool EquationSets::final_variables(NVector& vars, NVector& eqs, bool& nonlinear,
                                   const NVector& set_numbers) const {
    TRACE_FN("EquationSets::final_variables");
    for (int s = 1; s <= set_numbers.length(); s++) {
        const int n = set_numbers[s];
        if (n >= 1 && n <= opened && sets[n].kind == set_finally)
            return sets[n].list_variables(vars, eqs, nonlinear);
    }
    return false;
}
