// Expansion of definitions into self-contained trees and the dependency searches.
#include "symbolic/Modifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "containers/BString.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Differentiator.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "trees/PDESymTable.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/Table.h"

namespace {

// Both literal operators count as numbers. Tests on array and matrix indexes and on folded results
// go through this, so a zero held as realzero is treated like any other number.
bool is_literal(const Tree* t) {
    return t && (t->op == op::realval || t->op == op::realzero);
}

// Precondition: is_literal(t) holds. A realzero node answers 0.0 without its value being read.
double literal(const Tree* t) {
    return t->op == op::realzero ? 0.0 : t->value();
}

bool is_parameter(const Tree* t) {
    return t->op == op::param || t->op == op::stageparam;
}

// Fit and integral leaves whose record definition find_op searches.
bool fit_searched(int code) {
    // This set differs from fit_collected: find_op follows these leaves into their fit trees,
    // while the other decides whose index numbers go into a fit list. A new fit-like operator may
    // need an entry in both.
    return code == op::fitfun || code == op::SAVE || code == op::LUMP ||
           (code >= op::globalmin && code <= op::tmaxspot) ||
           (code >= op::volint && code <= op::jelem);
}

// Fit-like leaves whose record numbers find_fits collects.
bool fit_collected(int code) {
    switch (code) {
    case op::fitfun:
    case op::resolfun:
    case op::SAVE:
    case op::LUMP:
    case op::globalmin:
    case op::globalmax:
    case op::timemin:
    case op::timemax:
    case op::valop:
    case op::Edgedistop:
        return true;
    default:
        return (code >= op::volint && code <= op::jelem) ||
               (code >= op::Frontop && code <= op::bzposop);
    }
}

// The function number and argument number of a `fargop` index.
int farg_function(const Tree* t) {
    // The low 16 bits hold the function number above a 4-bit argument number. Index 0x123, for
    // example, is function 0x12 (18), argument 3. The mask drops sign bits should the index be
    // negative, and argument numbers cannot exceed 15.
    return (t->index & 0xffff) >> 4;
}
int farg_number(const Tree* t) {
    return t->index & 0xf;
}

// A fresh copy of a definition carrying the source position of the reference it replaces.
Tree* positioned_copy(const Tree* definition, const Tree* reference) {
    // The copy leaves the stored definition untouched by later rewriting, and errors found in the
    // copy point at the place of use rather than at the definition. A null copy is passed on as
    // null.
    Tree* c = Tree::copy(definition);
    if (c) c->loc = reference->loc;
    return c;
}

} // namespace

Modifier::Modifier(ModifierContext& context, int region, int option) : ctx(&context) {
    reset(context, region, option);
}

// Puts the object back to its starting state for another region: no active calls, an empty fit
// list and function calls left unexpanded, since expand_functions is 0.
void Modifier::reset(ModifierContext& context, int new_region, int /*option*/) {
    ctx = &context;
    region = new_region;
    call_level = 0;
    changed = 0;
    expand_functions = 0;
    fit_list.resize(0, 0);
    std::fill(std::begin(function_at), std::end(function_at), 0);
    std::fill(std::begin(arg_count), std::end(arg_count), 0);
}

// A stageparam index names the first stage's parameter and later stages follow it by number: index
// 12 at stage 3 gives 12 + 3 - 1 = 14. With stage 0 the index is used as it stands.
int Modifier::parameter_number(const Tree* t) const {
    int n = t->index;
    if (t->op == op::stageparam && ctx->stage >= 1) n += ctx->stage - 1;
    return n;
}

// ---- expansion ----

Tree* Modifier::copy_params(Tree* tree) {
    TRACE_FN("Modifier::copy_params");
    if (!tree) return nullptr;
    // Runs in two phases. expand() replaces each shareable definition by a subref and collects the
    // bodies in `shared`; finish_sharing() then puts the bodies back into the tree. The state is
    // cleared first because entries of an earlier run must not match, and one scope has to exist
    // before expand_param reads scopes.back().
    shared.clear();
    shared_index.clear();
    scopes.assign(1, Scope{});
    expanding.clear();
    try {
        tree = expand(tree);
    } catch (...) {
        // The tree is left as far as it got; the definitions not yet placed are dropped.
        for (Shared& s : shared)
            Tree::free_tree(&s.node);
        shared.clear();
        shared_index.clear();
        call_level = 0;
        throw;
    }
    finish_sharing(tree);
    Tree::check_depth(tree); // definitions written out into one another
    return tree;
}

// Expands a child in a scope of its own: a conditional branch or an integrand is not
// always evaluated, so nothing in it is shared with the rest of the tree.
Tree* Modifier::expand_scoped(Tree* t) {
    // expand_param looks only in the innermost scope, so a definition expanded outside is expanded
    // again in here. In a conditional whose first branch is p+p and whose second is p, the first
    // branch shares one body and the second gets its own. The scope is popped on an error too,
    // keeping the stack level.
    scopes.emplace_back();
    try {
        t = expand(t);
    } catch (...) {
        scopes.pop_back();
        throw;
    }
    scopes.pop_back();
    return t;
}

// Expands a subtree and returns the node that takes its place, which may be a different one, so
// callers store the result back in the slot. If it throws, the slot still holds its old child,
// which replace_by has kept whole.
Tree* Modifier::expand(Tree* t) {
    if (!t) return t;
    // The guard undoes the increment below on every way out, including the depth error itself.
    // Without it one failed expansion would leave later ones with less depth.
    struct Nest {
        int& n;
        ~Nest() { --n; }
    } nest{nesting};
    if (++nesting > max_tree_depth) Tree::too_deep(&t->loc);
    // Expands the children from..to in place and stops at the node's real arity, so a case may
    // name more slots than the node has.
    auto each = [&](int from, int to) {
        for (int k = from; k <= to && k <= t->arity; k++)
            t->slot(k) = expand(t->child(k));
    };
    switch (t->group) {
    case op_group::leaf:
        if (t->op == op::fargop) {
            int fn = farg_function(t), an = farg_number(t);
            // The search runs from the innermost call outward and stops at the nearest call of the
            // same function, even when that call has too few arguments. `found` is then 0 and the
            // fargop stays in the tree.
            int found = 0;
            for (int level = call_level; level >= 1; level--) {
                if (function_at[level] != fn) continue;
                if (an >= 1 && an <= arg_count[level]) found = level;
                break;
            }
            // Expansions begun at or above that level read a call from outside themselves.
            for (auto e = expanding.rbegin(); e != expanding.rend() && e->base >= found; ++e)
                e->dependent = true;
            return found ? replace_by(t, args[found][an]) : t;
        }
        if (is_parameter(t)) return expand_param(t);
        return t;
    case op_group::unary:
        each(1, 1);
        // The index child is already expanded at this point, which variable_element needs in order
        // to reduce it to a number.
        if (t->op == op::varrayix || t->op == op::garrayix) return variable_element(t);
        if (t->op == op::arrayix) {
            // Only a literal index can select an element now; otherwise the node stays for later
            // evaluation. A parameter defined as a plain number qualifies, because expand_param
            // returns childless definitions directly and not as a subref.
            const Tree* ix = t->c1();
            if (!is_literal(ix) || !ctx->params) return t;
            ParamRecord& r = ctx->params->record(t->index);
            const TreeVector* list = &r.elements;
            // With regional definitions the element comes from the current region's list. A region
            // beyond the locked lists leaves the node as it is rather than falling back to the
            // general elements.
            if (r.regional && region != 0) {
                if (region > r.locked_elements.length()) return t;
                list = &r.locked_elements.row(region);
            }
            // The index is 1-based and truncated, so 2.9 selects element 2. An index outside the
            // list, or an empty element, leaves the node unchanged.
            int k = (int)literal(ix);
            if (k >= 1 && k <= list->length() && list->get(k)) return replace_by(t, list->get(k));
        }
        return t;
    case op_group::binary:
        each(1, 2);
        // Follows the rules of arrayix with two indexes, row first. Both must be literal, and the
        // column is checked against the length of its own row.
        if (t->op == op::matrixix && ctx->params && is_literal(t->c1()) && is_literal(t->c2())) {
            ParamRecord& r = ctx->params->record(t->index);
            const TreeVectorList* m = &r.rows;
            if (r.regional && region != 0) {
                if (region > r.locked_matrix.length()) return t;
                m = &r.locked_matrix.list(region);
            }
            int i = (int)literal(t->c1()), j = (int)literal(t->c2());
            if (i >= 1 && i <= m->length() && j >= 1 && j <= m->row(i).length() && m->row(i).get(j))
                return replace_by(t, m->row(i).get(j));
        }
        return t;
    case op_group::integral:
        // Only slot 1 is expanded; other slots keep their references. The separate scope stops the
        // integrand from sharing a definition with the surrounding tree.
        if (t->arity >= 1) t->slot(1) = expand_scoped(t->c1());
        return t;
    case op_group::derivative:
        each(1, 1);
        return t;
    case op_group::complex:
        switch (t->op) {
        case op::complex0:
            return t;
        case op::complexval:
        case op::cexpop2:
        case op::cargop2:
        case op::clog2:
        case op::cabs2:
        case op::csqrtop2:
            each(1, 2);
            return t;
        default:
            each(1, 1);
            return t;
        }
    case op_group::vector:
        // Arity limits the loop, so one call serves the operators with one, two and three
        // children. Other operators of this group are returned without expansion.
        if (t->op == op::vector || t->op == op::tensor || t->op == op::vdot ||
            t->op == op::vcross || (t->op >= op::vecleng && t->op <= op::vtcomp) ||
            (t->op >= op::txxcomp && t->op <= op::tzzcomp))
            each(1, 3);
        return t;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
            // The condition first, then the branches; each is a scope of its own.
            if (t->arity >= 3) t->slot(3) = expand_scoped(t->c3());
            for (int k = 1; k <= 2 && k <= t->arity; k++)
                t->slot(k) = expand_scoped(t->child(k));
            return t;
        case op::sumop:
            // Slots 1 and 2 may share definitions with the surrounding tree. Slot 3 gets its own
            // scope and keeps its definitions to itself.
            each(1, 2);
            if (t->arity >= 3) t->slot(3) = expand_scoped(t->c3());
            return t;
        case op::floorop:
        case op::ceilop:
        case op::pointval:
        case op::movepoint:
        case op::cylspec:
            each(1, 3);
            return t;
        case op::fuzzdif:
            if (t->arity >= 1) t->slot(1) = expand_scoped(t->c1());
            return t;
        case op::fuzzop:
        case op::nodexyz:
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            each(1, 1);
            return t;
        case op::evalop:
            if (t->arity >= 1) t->slot(1) = expand_scoped(t->c1());
            // A bare parameter in slot 2 stays a reference and is not replaced by its definition;
            // anything else there is expanded normally.
            if (t->arity >= 2 && t->c2() && t->c2()->op != op::param) each(2, 2);
            return t;
        case op::function:
            return expand_call(t);
        case op::subdef:
            each(1, 1);
            return t;
        // A subref does not own its target. The body is expanded where its subdef stands, so
        // following the reference here would expand it twice.
        case op::subref:
            return t;
        default:
            break;
        }
        [[fallthrough]];
    default:
        Tree::illegal_operator(t, caption);
    }
}

// The new node only points at the shared definition, whose address is also the key that
// shared_entry looks up. The entry must therefore be in `shared` before this is called.
Tree* Modifier::share_ref(int entry, const TextLoc& position) {
    Tree* r = new Tree(op::subref);
    r->set_target(shared[entry].node);
    r->loc = position;
    return r;
}

// The first use in a scope expands the definition and files it in `shared`; later uses in that
// scope become further references to it. The node is returned unchanged when its number is out of
// range, it has no definition, or the parameter is marked optimise and so has to remain visible as
// a parameter.
Tree* Modifier::expand_param(Tree* t) {
    if (!ctx->params) return t;
    int n = parameter_number(t);
    if (n < 1 || n > ctx->params->count()) return t;
    const ParamRecord& r = ctx->params->record(n);
    if (r.optimise) return t;
    const Tree* definition = ctx->params->get(n, region);
    if (!definition) return t;

    Scope& scope = scopes.back();
    auto known = scope.find(n);
    if (known != scope.end()) {
        Tree* ref = share_ref(known->second, t->loc);
        Tree::free_tree(&t);
        return ref;
    }
    // A parameter enters its scope only after its expansion has finished, so meeting one that is
    // still being expanded means a cycle. With a = b+1 and b = a*2, expanding a reaches b and then
    // a again, and the error is raised there.
    for (const Expanding& e : expanding)
        if (e.param == n) script_error_at(t, "Recursive definition of %s", r.name());

    // The call level at the start is kept as `base` to tell inner calls from outer ones. If the
    // definition itself calls F from base 0, F's arguments are found at level 1 and the result
    // stays shareable. If it reads an argument of a call already active at level 1, base 1 is not
    // below 1 and the expansion is marked dependent.
    expanding.push_back({n, call_level, false});
    Tree* c;
    try {
        c = replace_by(t, definition);
    } catch (...) {
        expanding.pop_back();
        throw;
    }
    // The flag has to be read before the pop that discards its entry.
    bool dependent = expanding.back().dependent;
    expanding.pop_back();
    // An expansion that read arguments of a call around it differs from call to call.
    if (dependent || !c || c->arity == 0) return c;

    // The body goes under a subdef node owned by the shared list, and this first use gets a
    // reference like the later ones. Where the body finally stands is decided by place().
    Shared s;
    s.node = new Tree(op::subdef);
    s.node->slot(1) = c;
    s.node->loc = c->loc;
    int entry = (int)shared.size();
    shared.push_back(s);
    shared_index[s.node] = entry;
    // The innermost scope is fetched again because the expansion in between may have pushed
    // scopes, which can move the storage that the reference taken earlier refers to.
    scopes.back()[n] = entry;
    return share_ref(entry, c->loc);
}

// The reference replaced by its definition, expanded; on an error the reference stays
// in place and the copy is dropped, so the caller's tree remains whole.
Tree* Modifier::replace_by(Tree* t, const Tree* definition) {
    // Works on a copy and frees the reference only after the expansion has succeeded. The order
    // matters for calls as well: the argument trees belong to the node `t` and are read while the
    // function's definition is being expanded.
    Tree* c = positioned_copy(definition, t);
    try {
        c = expand(c);
    } catch (...) {
        Tree::free_tree(&c);
        throw;
    }
    Tree::free_tree(&t);
    return c;
}

// A copy with the shared definitions not yet placed written out.
Tree* Modifier::unshared_copy(const Tree* t) const {
    if (!t) return nullptr;
    // References are followed recursively, so a definition that uses another one comes out fully
    // written. The shared entries are only read and keep serving their other references.
    int e = shared_entry(t);
    if (e >= 0) return unshared_copy(shared[e].node->c1());
    Tree* c = Tree::clone_node(t);
    for (int k = 1; k <= t->arity; k++)
        c->slot(k) = unshared_copy(t->child(k));
    return c;
}

Tree* Modifier::variable_element(Tree* t) {
    // constize consumes its argument, so it gets a standalone copy. Passing the child itself could
    // hand it references to bodies that are still waiting in the shared list.
    Tree* ix = unshared_copy(t->c1());
    Tree::free_tree(&t->slot(1));
    double c = constize(ix, &t->loc);
    const char* array = t->symbol_name();
    char name[256];
    std::snprintf(name, sizeof name, "%s_%d", array, (int)c);
    IDRecord* element = ctx->symbols ? ctx->symbols->lookup(name) : nullptr;
    if (!element) script_error_at(t, "Undefined array element %s", name);
    // The node is converted in place, so the parent's slot stays valid. The number and symbol come
    // from the element's record, replacing those of the array.
    t->set_op(t->op == op::varrayix ? op::varble : op::globalvar);
    t->index = element->number;
    t->symbol = element;
    return t;
}

// Replaces a function call by the function's body with the arguments written in. Each fargop in
// the body finds its argument through the level tables filled here, and the levels follow the
// nesting of the active calls.
Tree* Modifier::expand_call(Tree* t) {
    const Tree* definition = ctx->params && t->index >= 1 && t->index <= ctx->params->count()
                                 ? ctx->params->get(t->index, region)
                                 : nullptr;
    if (!definition) Exec_Error("Missing FUNCOP definition");
    // In this mode the call and its arguments stay as they are. The fits it depends on are still
    // gathered in fit_list, because they would otherwise not show in the resulting tree.
    if (!expand_functions) {
        find_fits(fit_list, t);
        return t;
    }
    if (call_level >= max_levels) script_error_at(t, "Too many nested Functions");
    int level = call_level + 1;
    int count = 0;
    // Arguments hang on a chain of argchain links, the value in slot 1 and the next link in slot
    // 2. For F(x, y) at level 1 this gives args[1][1] = x and args[1][2] = y. The entries are
    // borrowed pointers into the call node and hold only until replace_by frees it.
    for (Tree* link = t->c1(); link && link->op == op::argchain;
         link = link->arity >= 2 ? link->c2() : nullptr) {
        if (count >= max_args) script_error_at(t, "Too many Function arguments");
        args[level][++count] = link->c1();
    }
    // The level becomes active only once its arguments are gathered, so an error in the loop above
    // leaves call_level as it was.
    call_level = level;
    function_at[level] = t->index;
    arg_count[level] = count;
    Tree* c;
    try {
        c = replace_by(t, definition); // the arguments were copied where they were used
    } catch (...) {
        call_level = level - 1;
        throw;
    }
    call_level = level - 1;
    return c;
}

// ---- shared subtrees ----

int Modifier::shared_entry(const Tree* ref) const {
    // Returns -1 for a node that is no reference and also for a reference whose target is not in
    // the list. Callers treat both as ordinary nodes.
    if (ref->op != op::subref) return -1;
    auto it = shared_index.find(ref->target());
    return it == shared_index.end() ? -1 : it->second;
}

// Takes every subdef out of the tree into the shared list (inner ones first), leaving a
// reference in its place.
void Modifier::lift(Tree*& slot) {
    // Children are lifted before their parent, so an inner definition gets a lower entry number
    // than the one containing it. simplify() depends on that order when it walks the list from the
    // front.
    Tree* t = slot;
    if (!t) return;
    for (int k = 1; k <= t->arity; k++)
        lift(t->slot(k));
    if (t->op != op::subdef) return;
    Shared s;
    s.node = t;
    int entry = (int)shared.size();
    shared.push_back(s);
    shared_index[t] = entry;
    slot = share_ref(entry, t->loc);
}

// Counts the references reachable from a tree. A body is entered only at its first reference, so
// what it contains counts once: if q uses p once and the tree uses q three times, q has 3
// references and p has 1, and p is later written plainly inside q.
void Modifier::count_refs(const Tree* t) {
    if (!t) return;
    int e = shared_entry(t);
    if (e >= 0) {
        Shared& s = shared[e];
        s.refs++;
        if (!s.seen) {
            s.seen = true;
            if (s.node->op == op::subdef) count_refs(s.node->c1());
        }
        return;
    }
    for (int k = 1; k <= t->arity; k++)
        count_refs(t->child(k));
}

// Puts each shared definition at its first reference in evaluation order; one used once
// becomes a plain subtree again.
void Modifier::place(Tree*& slot) {
    // The walk takes slots in ascending order, and the first reference met receives the body.
    // Later references find the entry marked as placed and stay subrefs to the same node.
    // count_refs must have run first, as s.refs decides the form.
    Tree* t = slot;
    if (!t) return;
    int e = shared_entry(t);
    if (e >= 0) {
        Shared& s = shared[e];
        if (s.placed) return;
        // A constant needs no sharing, so each reference gets its own copy. The original stays in
        // the list and is freed by finish_sharing.
        if (s.node->op != op::subdef) { // folded to a constant
            Tree* c = positioned_copy(s.node, t);
            Tree::free_node(t);
            slot = c;
            return;
        }
        // The mark is set before the body is entered, and the body is placed before it goes into
        // the tree, so the inner definitions are put inside it.
        s.placed = true;
        place(s.node->slot(1));
        Tree::free_node(t);
        // The body is detached before its subdef wrapper is freed, or it could be lost with it.
        // The index entry goes first, so the address of the freed node no longer matches anything.
        if (s.refs == 1) {
            Tree* body = s.node->c1();
            s.node->slot(1) = nullptr;
            shared_index.erase(s.node);
            Tree::free_node(s.node);
            s.node = nullptr;
            slot = body;
        } else {
            slot = s.node;
            // The address stays in shared_index on purpose: later references need it to find the
            // entry and see that it is placed. Clearing the pointer keeps finish_sharing from
            // freeing a node that is now part of the tree.
            s.node = nullptr; // now owned by the tree
        }
        return;
    }
    for (int k = 1; k <= t->arity; k++)
        place(t->slot(k));
}

// Returns the shared bodies to the tree and empties the list. Counts are taken afresh because
// simplification may have removed or multiplied references since the definitions were filed.
void Modifier::finish_sharing(Tree*& root) {
    if (!shared.empty()) {
        for (Shared& s : shared)
            s.refs = 0, s.seen = false, s.placed = false;
        count_refs(root);
        place(root);
        for (Shared& s : shared)
            Tree::free_tree(&s.node); // definitions no longer referenced
    }
    shared.clear();
    shared_index.clear();
}

Tree* Modifier::simplify(Tree* tree, uint8_t& changed_flag) {
    TRACE_FN("Modifier::simplify");
    if (!tree) return tree;
    Simplifier simplifier(simplify_settings());
    // With simplification switched off the tree goes back as it came, before any definition has
    // been lifted out.
    if (ctx->simplify.dont_simplify) return tree;
    shared.clear();
    shared_index.clear();
    lift(tree);
    try {
        // A definition is simplified before the trees that refer to it, so references to a
        // definition that folds to a constant fold as well.
        for (size_t i = 0; i < shared.size(); i++) {
            Tree* node = shared[i].node;
            Tree* r = simplifier.simplify(node, changed_flag);
            if (r != node) {
                shared_index.erase(node);
                shared[i].node = r;
                shared_index[r] = (int)i;
            }
        }
        tree = simplifier.simplify(tree, changed_flag);
    } catch (...) {
        // The definitions are put back on failure as well; otherwise the lifted bodies would stay
        // in the list while the tree held only references to them.
        finish_sharing(tree);
        throw;
    }
    finish_sharing(tree);
    return tree;
}

// The solution controls, with parameter definitions read for the object's region.
SimplifySettings Modifier::simplify_settings() const {
    // Starts from a copy of the context's settings, so the adjustments here do not reach the
    // context. A dimension of 0 means not set and is filled in from the classification context
    // where there is one.
    SimplifySettings s = ctx->simplify;
    if (s.dimension == 0 && ctx->classes) s.dimension = ctx->classes->dimension();
    if (ctx->params) {
        const Parameter* params = ctx->params;
        int r = region;
        // The callback holds the region by value but the parameter table by pointer, so the
        // settings must not outlive the table. Numbers outside 1..count give null.
        s.definition = [params, r](int n) -> const Tree* {
            return n >= 1 && n <= params->count() ? params->get(n, r) : nullptr;
        };
    }
    return s;
}

// ---- substitution and constants ----

Tree* Modifier::arg_substitute(Tree* tree, const Tree* first, const Tree* second) {
    TRACE_FN("Modifier::arg_substitute");
    if (!tree) return nullptr;
    if (tree->op == op::fargop) {
        Tree* r = nullptr;
        // The two arguments are addressed through the reserved number table_function_number.
        // `first` and `second` are copied at each use and stay with the caller, while `tree` is
        // consumed.
        if (farg_function(tree) == table_function_number) {
            int an = farg_number(tree);
            if (an == 1)
                r = positioned_copy(first, tree);
            else if (an == 2)
                r = positioned_copy(second, tree);
            else
                script_error_at(tree, "Illegal argument index");
        }
        Tree::free_tree(&tree);
        return r;
    }
    // Children are substituted and simplified before their parent, so by the time a node is
    // simplified its operands have already been folded.
    for (int k = 1; k <= tree->arity; k++)
        tree->slot(k) = arg_substitute(tree->child(k), first, second);
    Simplifier simplifier(simplify_settings());
    uint8_t local = 0;
    return simplifier.simplify(tree, local);
}

Tree* Modifier::intercept_params(Tree* tree, IDRecord** /*symbols*/, int /*count*/) {
    return tree;
}

// Reduces a tree to a number and consumes it on success and on failure alike. 2+3 folds to the
// literal 5 and is returned at once. A tree that does not fold but classifies as a constant goes
// to the problem's evaluator, and anything else is an error at `position`.
double Modifier::constize(Tree* tree, const TextLoc* position) {
    TRACE_FN("Modifier::constize");
    // Folding is what decides here, whatever the DONTSIMPLIFY control says.
    SimplifySettings settings = simplify_settings();
    settings.dont_simplify = false;
    Simplifier simplifier(settings);
    uint8_t local = 0;
    try {
        tree = simplifier.simplify(tree, local);
        if (is_literal(tree)) {
            double v = literal(tree);
            Tree::free_tree(&tree);
            return v;
        }
        uint8_t rhs = RhsNone;
        // Without a classification context rhs stays RhsNone, so only trees that fold to a literal
        // are accepted.
        if (ctx->classes) {
            Classifier classifier(*ctx->classes);
            rhs = classifier.classify_rhs(tree);
            classifier.classify_value(tree, 0);
        }
        if (rhs == RhsConstant) {
            if (!ctx->evaluate)
                script_error(position, "Evaluating a constant expression that does not fold "
                                       "needs the problem's evaluator, which is not bound here");
            const double v = ctx->evaluate(tree);
            Tree::free_tree(&tree);
            return v;
        }
    } catch (...) {
        Tree::free_tree(&tree);
        throw;
    }
    // The tree is freed here because this error is raised outside the try block, where the handler
    // above no longer covers it.
    Tree::free_tree(&tree);
    script_error(position, "A Constant value is required");
}

// ---- searches ----

void Modifier::find_fits(NVector& list, const Tree* tree) {
    TRACE_FN("Modifier::find_fits");
    // Searching each definition once keeps the walk finite when definitions refer to one another.
    // Arguments of a function call are searched at every call, since they differ from one call to
    // the next.
    std::unordered_set<int> searched; // parameters whose definitions were searched
    auto walk = [&](auto& self, const Tree* t) -> void {
        if (!t) return;
        if (is_parameter(t) || t->op == op::function) {
            if (t->op == op::function) self(self, t->c1()); // fits in the arguments
            if (ctx->params && t->index >= 1 && t->index <= ctx->params->count() &&
                searched.insert(t->index).second)
                self(self, ctx->params->get(t->index, region));
            return;
        }
        if (fit_collected(t->op) && t->index > 0) {
            // A fit's own tree is searched only when its number is new to the list, which ends
            // cycles among fits. A number already in the caller's list is therefore not followed
            // again.
            bool added = list.find((uint16_t)t->index) == 0;
            list.add_unique((uint16_t)t->index);
            if (added && ctx->fit_tree) self(self, ctx->fit_tree(t->index, 0));
            return;
        }
        for (int k = 1; k <= t->arity; k++)
            self(self, t->child(k));
    };
    walk(walk, tree);
}

// Returns the first match, parent before children, or null. The result is the node itself and not
// a copy. It may lie inside a parameter definition or a fit tree, so changing it would change that
// definition for its other users.
Tree* Modifier::find_op(Tree* tree, int code) {
    TRACE_FN("Modifier::find_op");
    std::unordered_set<int> params_searched, fits_searched;
    auto walk = [&](auto& self, Tree* t) -> Tree* {
        if (!t) return nullptr;
        // The operator is compared before parameters are followed, so a search for a parameter
        // operator finds the reference itself.
        if (t->op == code) return t;
        if (is_parameter(t)) {
            if (!ctx->params || t->index < 1 || t->index > ctx->params->count() ||
                !params_searched.insert(t->index).second)
                return nullptr;
            return self(self, ctx->params->get(t->index, region));
        }
        if (fit_searched(t->op)) {
            if (!ctx->fit_tree || !fits_searched.insert(t->index).second) return nullptr;
            return self(self, ctx->fit_tree(t->index, region));
        }
        for (int k = 1; k <= t->arity; k++)
            if (Tree* f = self(self, t->child(k))) return f;
        return nullptr;
    };
    return walk(walk, tree);
}

// Like find_op but also matches the index, follows parameters only through their region 0
// definitions and does not enter fit trees. Indexes are compared as signed 16-bit values, so 65535
// and -1 are the same.
Tree* Modifier::find_opix(Tree* tree, int code, int index) {
    TRACE_FN("Modifier::find_opix");
    std::unordered_set<int> searched;
    auto walk = [&](auto& self, Tree* t) -> Tree* {
        if (!t) return nullptr;
        if (t->op == code && (int16_t)t->index == (int16_t)index) return t;
        if (is_parameter(t)) {
            if (!ctx->params || t->index < 1 || t->index > ctx->params->count() ||
                !searched.insert(t->index).second)
                return nullptr;
            return self(self, ctx->params->get(t->index, 0));
        }
        for (int k = 1; k <= t->arity; k++)
            if (Tree* f = self(self, t->child(k))) return f;
        return nullptr;
    };
    return walk(walk, tree);
}

// Returns the number of the first parameter marked optimise that the tree depends on, directly or
// through other definitions, or 0 when there is none.
int Modifier::find_opix(const Tree* tree) {
    TRACE_FN("Modifier::find_opix");
    std::unordered_set<int> searched;
    auto walk = [&](auto& self, const Tree* t) -> int {
        if (!t) return 0;
        if (is_parameter(t)) {
            if (!ctx->params || t->index < 1 || t->index > ctx->params->count()) return 0;
            if (ctx->params->record(t->index).optimise) return t->index;
            if (!searched.insert(t->index).second) return 0;
            return self(self, ctx->params->get(t->index, 0));
        }
        for (int k = 1; k <= t->arity; k++)
            if (int n = self(self, t->child(k))) return n;
        return 0;
    };
    return walk(walk, tree);
}

bool Modifier::find_regional_param(const Tree* tree) {
    TRACE_FN("Modifier::find_regional_param");
    std::unordered_set<int> searched;
    auto walk = [&](auto& self, const Tree* t) -> bool {
        if (!t) return false;
        if (is_parameter(t)) {
            if (!ctx->params || t->index < 1 || t->index > ctx->params->count()) return false;
            // One parameter with regional definitions settles the answer, so those definitions
            // need no search. Only parameters without them are followed, through their region 0
            // definition.
            if (ctx->params->record(t->index).regional) return true;
            if (!searched.insert(t->index).second) return false;
            return self(self, ctx->params->get(t->index, 0));
        }
        for (int k = 1; k <= t->arity; k++)
            if (self(self, t->child(k))) return true;
        return false;
    };
    return walk(walk, tree);
}

Tree* Modifier::floatdt(Tree* tree, int variable, const Tree* replacement) {
    TRACE_FN("Modifier::floatdt");
    if (!tree) return nullptr;
    // Matches only the time derivative of the bare variable. A derivative of a larger expression
    // is kept and its children are searched. The replacement is copied at each match and not
    // searched itself, so it may contain the same derivative.
    if (tree->op == op::deriv && tree->tags[0] == time_tag && tree->c1() &&
        (tree->c1()->op == op::varble || tree->c1()->op == op::globalvar) &&
        tree->c1()->index == variable) {
        Tree* r = positioned_copy(replacement, tree);
        Tree::free_tree(&tree);
        return r;
    }
    for (int k = 1; k <= tree->arity; k++)
        tree->slot(k) = floatdt(tree->child(k), variable, replacement);
    return tree;
}

// Relabels matching nodes in place, so pointers into the tree stay valid. Children are visited
// before the node is changed, while it still has its old operator.
void Modifier::substitute(Tree* tree, int code, int index, int new_code, int new_index,
                          void* symbol) {
    if (!tree) return;
    for (int k = 1; k <= tree->arity; k++)
        substitute(tree->child(k), code, index, new_code, new_index, symbol);
    if (tree->op == code && (int16_t)tree->index == (int16_t)index) {
        tree->set_op(new_code);
        tree->index = (int16_t)new_index;
        tree->symbol = symbol;
    }
}

void Modifier::motion_convert(Tree* tree, const NVector& motion, IDRecord* const* variables,
                              int /*flag*/) {
    TRACE_FN("Modifier::motion_convert");
    for (int c = 1; c <= 3 && c <= motion.length(); c++) {
        // motion[c] is the number of the variable that stands for coordinate c, with 0 for none.
        // With entries 0 and 4, coordinate 1 stays and coordinate 2 becomes variable 4.
        int v = motion[c];
        if (v != 0)
            substitute(tree, op::coordop, c, op::varble, v, variables ? variables[v] : nullptr);
    }
}

// Overwrites matching nodes in place with copies of the replacement, which must not be null. The
// result tells only whether the root itself matched; replacements further down are not reported.
bool Modifier::replace_opix(Tree* tree, int code, int index, const Tree* replacement) {
    if (!tree) return false;
    // Children come first, so an inserted copy is never searched. Replacing x by x+1 would
    // otherwise find the new x again without end.
    for (int k = 1; k <= tree->arity; k++)
        replace_opix(tree->child(k), code, index, replacement);
    if (tree->op != code || (int16_t)tree->index != (int16_t)index) return false;
    Tree* c = Tree::copy(replacement);
    Tree::free_children(tree);
    // A string node owns its text, which has to be deleted before the symbol pointer is
    // overwritten below.
    if (tree->op == op::treestring) delete static_cast<BString*>(tree->symbol);
    tree->op = c->op;
    tree->group = c->group;
    tree->arity = c->arity;
    tree->flags = c->flags;
    tree->copy_classes(c);
    tree->index = c->index;
    std::copy(std::begin(c->tags), std::end(c->tags), std::begin(tree->tags));
    tree->symbol = c->symbol;
    std::copy(std::begin(c->kids), std::end(c->kids), std::begin(tree->kids));
    // The copy's children (and a string's text) now belong to the node.
    c->symbol = nullptr;
    // With a neutral operator the emptied shell is no longer taken for a string node. Only the
    // shell is released, as its children now hang on `tree`.
    c->op = op::realzero;
    Tree::free_node(c);
    return true;
}

// Tells whether two trees share a node, comparing addresses and not contents: equal but separate
// trees are not linked. A shared node would be freed twice if both trees were freed. A hit is
// logged, and both trees are dumped when a log file is open.
bool Modifier::crosslinked(const Tree* a, const Tree* b) {
    if (!a || !b) return false;
    std::unordered_set<const Tree*> nodes;
    auto collect = [&](auto& self, const Tree* t) -> void {
        // A node already in the set is not entered again, so shared subtrees within `a` are walked
        // once.
        if (!t || !nodes.insert(t).second) return;
        for (int k = 1; k <= t->arity; k++)
            self(self, t->child(k));
    };
    collect(collect, a);
    auto find = [&](auto& self, const Tree* t) -> const Tree* {
        if (!t) return nullptr;
        if (nodes.count(t)) return t;
        for (int k = 1; k <= t->arity; k++)
            if (const Tree* f = self(self, t->child(k))) return f;
        return nullptr;
    };
    const Tree* common = find(find, b);
    if (!common) return false;
    FILE* f = global_log_file();
    log_printf("\n\n=================\n");
    log_printf("CROSS-LINKED treeS %p : %p\n", (const void*)common, (const void*)common);
    if (f) {
        Tree::dump(a, f, "T1");
        Tree::dump(b, f, "T2");
    }
    return true;
}

// ---- sheet functions and table searches ----

void Modifier::build_sheet_function(Tree*& function, Tree*& gradient, const Tree* definition) {
    TRACE_FN("Modifier::build_sheet_function");
    // Both results start as null and are set only on success, `function` last, so a caller that
    // catches an error does not see a half-built pair. The definition is copied and stays with the
    // caller.
    function = gradient = nullptr;
    if (!definition) Exec_Error("Modifier::build_sheet_function: no surface definition");
    Tree* f = Tree::copy(definition);
    // A bare coordinate such as z becomes z - 0, which gives it the two operands that the tests
    // below read.
    if (f->op == op::coordop) {
        Tree* zero = new Tree(op::realzero);
        zero->loc = f->loc;
        f = node_build::sub(f, zero);
        f->loc = zero->loc;
    }
    const bool parts = f->arity == 2 && f->c1() && f->c2();
    // The position is copied by value because the right operand is consumed by constize, and f
    // itself may be replaced, before the last use.
    const TextLoc position = parts ? f->c2()->loc : f->loc;
    try {
        const CoordinateMetric* m = ctx->metric;
        if (parts && m && m->dimension == 3 && m->family == 2 && f->c1()->op == op::coordop) {
            const int c = f->c1()->index;
            if (c == CoordinateMetric::name_r) script_error(&position, "Planar face required");
            if (c == CoordinateMetric::name_phi) {
                // The plane through the axis at angle a, in the form whose tangent stays
                // bounded.
                const double pi = 4 * std::atan(1.0);
                // The flag must be read now, because constize frees the node that carries it.
                const bool degrees = (f->c2()->flags & tree_degrees) != 0;
                Tree* right = f->c2();
                // Detaching the operand leaves it with constize alone. If constize fails, the
                // handler frees f without freeing the operand a second time.
                f->slot(2) = nullptr;
                double a = constize(right, &position);
                if (degrees) a *= pi / 180;
                Tree* L = Tree::CoordTag(m->code == 7 ? 2 : 1);
                Tree* M = Tree::CoordTag(3);
                // o is the size of the angle in units of 45 degrees. At 30 degrees o is 0.67 and
                // the plane is M - 0.577 L. At 60 degrees o is 1.33 and the form turns to L -
                // 0.577 M, where tan(60) would give 1.73. For angles up to a full turn either way
                // the factor stays within -1 and 1.
                const double o = 4 * std::fabs(a) / pi;
                using node_build::mul;
                using node_build::sub;
                Tree* plane = o < 1 || (o >= 3 && o < 5) || o >= 7
                                  ? sub(M, mul(L, new Tree(std::tan(a))))
                                  : sub(L, mul(M, new Tree(std::tan(pi / 2 - a))));
                Tree::free_tree(&f);
                f = plane;
            }
        }
        // These settings belong to the object and stay in force after the return, until reset() or
        // an assignment changes them. Function calls are written out here so that the gradient is
        // taken of their bodies.
        region = 0;
        expand_functions = 1;
        f = copy_params(f);
        f = simplify(f, changed);
        f->loc = position;
        if (!ctx->differentiator)
            Exec_Error("Modifier::build_sheet_function: the gradient of a sheet function needs "
                       "the differentiation of the analysis, which is not available here");
        // The gradient is taken from the expanded and simplified tree, so parameters have been
        // replaced by their definitions before differentiation.
        gradient = ctx->differentiator->gradient3(f);
    } catch (...) {
        Tree::free_tree(&f);
        throw;
    }
    function = f;
}

// Returns the table of the first tableval node found, also when it is reached through a parameter
// or a fit, and null when there is none. The pointer leads into the problem's table list, which
// keeps ownership. A table number outside 1..count is raised as an error and not reported as null.
Table* Modifier::find_table(Tree* tree) {
    TRACE_FN("Modifier::find_table");
    Tree* t = find_op(tree, op::tableval);
    if (!t) return nullptr;
    if (!ctx->tables || t->index < 1 || t->index > ctx->tables->count()) {
        char text[160];
        std::snprintf(text, sizeof text, "Table %d is not in the problem's table list (%d tables)",
                      (int)t->index, ctx->tables ? ctx->tables->count() : 0);
        Exec_Error(text);
    }
    return &(*ctx->tables)[t->index];
}
