// Small in-place rewriting steps shared by simplification, differentiation, the
// weak-form rewriting and the equation analysis.
#include <cstdio>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"

namespace {

[[noreturn]] void invalid_address(const Tree* node) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid Tree Address %p", (const void*)node);
    Exec_Error(text);
}

// A new node of p's operator over (a, b), with the classes and position of `from`.
Tree* new_binary_like(const Tree* p, Tree* a, Tree* b, const Tree* from) {
    Tree* t = new Tree(p->op);
    t->slot(1) = a;
    t->slot(2) = b;
    t->copy_classes(from);
    return t;
}

// Removes a time tag from tags 1 or 2: the second shifts into the first place.
// Returns false when the node has none; a node with both raises.
bool remove_time_tag(Tree* t) {
    if (!t->has_time_tag()) return false;
    if (t->tags[0] == time_tag && t->tags[1] == time_tag)
        script_error_at(t, "Illegal Second Time Derivative");
    if (t->tags[0] == time_tag) t->tags[0] = t->tags[1];
    t->tags[1] = 0;
    return true;
}

bool is_deriv(const Tree* t) {
    return t && t->op == op::deriv;
}

bool is_product_or_quotient(const Tree* t) {
    return t && (t->op == op::mulop || t->op == op::divop);
}

// The sum rule of the time-derivative walks: when exactly one operand holds the
// looked-for term the other becomes 0.
template <typename Walk> bool sum_rule(Tree* t, Walk walk) {
    bool a = walk(t->c1());
    bool b = walk(t->c2());
    if (a != b) {
        Tree* other = a ? t->c2() : t->c1();
        if (other) Tree::set_constant(other, 0);
    }
    return a || b;
}

// Both operands are walked; true when either holds the term.
template <typename Walk> bool both_rule(Tree* t, Walk walk) {
    bool a = walk(t->c1());
    bool b = walk(t->c2());
    return a || b;
}

template <typename Walk> bool first_child_rule(Tree* t, Walk walk) {
    for (int k = 1; k <= t->arity; k++)
        if (walk(t->child(k))) return true;
    return false;
}

} // namespace

Tree* Tree::distribute_left(Tree* p) {
    if (!p) invalid_address(p);
    Tree* h = p->c1();
    Tree* r = p->c2();
    if (!r) invalid_address(r);
    p->slot(2) = r->c1();
    r->slot(1) = p;
    Tree* r2 = r->c2();
    r->slot(2) = new_binary_like(p, copy(h), r2, r2);
    if (r->arity == 3) {
        Tree* r3 = r->c3();
        r->slot(3) = new_binary_like(p, copy(h), r3, r3);
    }
    return r;
}

Tree* Tree::distribute_right(Tree* p) {
    if (!p) invalid_address(p);
    Tree* l = p->c1();
    Tree* q = p->c2();
    if (!l) invalid_address(l);
    p->slot(1) = l->c1();
    l->slot(1) = p;
    Tree* l2 = l->c2();
    l->slot(2) = new_binary_like(p, l2, copy(q), l2);
    if (l->arity == 3) {
        Tree* l3 = l->c3();
        l->slot(3) = new_binary_like(p, l3, copy(q), l3);
    }
    return l;
}

Tree* Tree::sum_components(Tree* p) {
    if (!p) invalid_address(p);
    if (p->arity >= 3) {
        Tree* third = p->c3();
        p->slot(3) = nullptr;
        p->set_op(op::addop);
        Tree* sum = new_binary_like(p, p, third, p);
        sum->set_op(op::addop);
        return sum;
    }
    p->kids[2] = nullptr; // not a child below arity 3
    p->set_op(op::addop);
    return p;
}

namespace {

// The walk of convert_time_derivatives and keep_plain_basis_terms: variable leaves with a
// time tag become time-derivative leaves; `basis` says what a basis leaf gives.
template <typename Basis> bool time_walk(Tree* t, Basis basis) {
    if (!t) return false;
    auto walk = [&basis](Tree* c) { return time_walk(c, basis); };
    switch (t->op) {
    case op::varble:
        if (remove_time_tag(t)) t->set_op(op::vardot);
        return false;
    case op::globalvar:
        if (remove_time_tag(t)) t->set_op(op::globaldot);
        return false;
    case op::febasis:
        return basis(t);
    case op::negateop:
        return walk(t->c1());
    case op::addop:
    case op::subop:
        return sum_rule(t, walk);
    case op::mulop:
        return both_rule(t, walk);
    default:
        return first_child_rule(t, walk);
    }
}

} // namespace

bool Tree::convert_time_derivatives(Tree* t) {
    // A basis leaf with a time tag becomes the product of the time weight and the leaf.
    return time_walk(t, [](Tree* b) {
        if (!remove_time_tag(b)) return false;
        Tree* leaf = clone_node(b);
        b->set_op(op::mulop);
        b->symbol = nullptr;
        b->index = 0;
        b->slot(1) = new Tree(op::dotwate);
        b->slot(2) = leaf;
        b->slot(3) = nullptr;
        return true;
    });
}

bool Tree::keep_plain_basis_terms(Tree* t) {
    return time_walk(t, [](Tree* b) { return b->tags[0] != time_tag; });
}

bool Tree::strip_time_derivative(Tree* t) {
    if (!t) return false;
    switch (t->op) {
    case op::varble:
    case op::globalvar:
    case op::febasis:
        return remove_time_tag(t);
    case op::vardot:
        t->set_op(op::varble);
        return false;
    case op::globaldot:
        t->set_op(op::globalvar);
        return false;
    case op::negateop:
        return strip_time_derivative(t->c1());
    case op::addop:
    case op::subop:
        return sum_rule(t, strip_time_derivative);
    case op::mulop: {
        bool a = strip_time_derivative(t->c1());
        bool b = strip_time_derivative(t->c2());
        if (a && b) script_error_at(t, "Illegal Product of Time Derivatives");
        return a || b;
    }
    default:
        return first_child_rule(t, strip_time_derivative);
    }
}

bool Tree::coefficient_of(Tree* t, int v, int t1, int t2) {
    if (!t) return false;
    if (t->group == op_group::leaf) {
        if (t->op == op::varble && t->index == v && t->tags[0] == t1 && t->tags[1] == t2) {
            set_constant(t, 1);
            return true;
        }
        return false;
    }
    auto walk = [v, t1, t2](Tree* c) { return coefficient_of(c, v, t1, t2); };
    switch (t->op) {
    case op::negateop:
    case op::divop:
        return walk(t->c1());
    case op::addop:
    case op::subop:
        return sum_rule(t, walk);
    case op::mulop:
        return both_rule(t, walk);
    default:
        return false;
    }
}

void Tree::eigenvalues_to_unit(Tree* t) {
    if (!t) return;
    switch (t->op) {
    case op::Rlambda:
    case op::Lambda:
        set_constant(t, 1);
        return;
    case op::Ilambda:
        set_constant(t, 0);
        return;
    default:
        for (int k = 1; k <= t->arity; k++)
            eigenvalues_to_unit(t->child(k));
    }
}

void Tree::basis_to_unit(Tree* t) {
    if (!t) return;
    if (t->op == op::febasis) {
        set_constant(t, t->tags[0] == 0 ? 1 : 0);
        return;
    }
    for (int k = 1; k <= t->arity; k++)
        basis_to_unit(t->child(k));
}

Tree* Tree::find_coordinate_derivative(Tree* p, int v) {
    if (!p) invalid_address(p);
    Tree* c1 = p->c1();
    Tree* c2 = p->c2();
    if (p->op == op::mulop) {
        if (is_deriv(c2) && c1 && c1->space_order == 0) return c2;
        if (is_deriv(c1) && c2 && c2->space_order == 0) return c1;
        if (is_deriv(c2) && c2->c1() && c2->c1()->op == op::varble && c2->c1()->index == v)
            return c2;
        if (is_deriv(c1)) return c1;
        if (is_deriv(c2)) return c2;
        if (is_product_or_quotient(c1)) return find_coordinate_derivative(c1, v);
        if (is_product_or_quotient(c2)) return find_coordinate_derivative(c2, v);
    } else if (p->op == op::divop) {
        if (is_deriv(c1)) return c1;
        if (is_deriv(c2)) return c2;
        if (is_product_or_quotient(c1)) return find_coordinate_derivative(c1, v);
        if (is_product_or_quotient(c2)) return find_coordinate_derivative(c2, v);
    }
    set_constant(p, 0);
    return p;
}
