// The weak-form rewriting of the Modifier: sums split by dependence on the
// solution, by time order and by spatial order; derivatives lifted to the top of
// each term; the Galerkin integrals with integration by parts; first-order terms
// split by direction; and the clean-up rules the equation analysis applies.
#include <utility>

#include "symbolic/Classifier.h"
#include "symbolic/Modifier.h"
#include "trees/NodeBuild.h"
#include "runtime/TraceStack.h"

namespace {

// Accepts a null tree, so the rules can test an optional child without a check of their own.
bool is(const Tree* t, int code) {
    return t && t->op == code;
}

bool is_sum(const Tree* t) {
    return is(t, op::addop) || is(t, op::subop);
}

bool is_product_or_quotient(const Tree* t) {
    return is(t, op::mulop) || is(t, op::divop);
}

// Whether a term belongs to the first part of a kkkrhs or kkktime split.
bool marked(const Tree* t, int code) {
    // An existing split node counts as marked whatever its tags say. This lets an operand that was
    // segregated a step earlier be tested in the same way as a plain term.
    if (!t) return false;
    if (t->op == code) return true;
    return code == op::kkkrhs ? t->rhs_class == RhsUnknown : t->time_order > 0;
}

// Rewriting builds nodes after classification has run, so a new node takes the class and order
// tags of a tree that stands for it. The copy is made once; later changes to either node do not
// reach the other.
Tree* with_classes(Tree* node, const Tree* from) {
    node->copy_classes(from);
    return node;
}

// The tags come from `from` alone and are not worked out from a and b, so the caller has to pass
// the tree whose class and orders the result should show.
Tree* make_node(int code, Tree* a, Tree* b, const Tree* from) {
    return with_classes(node_build::bin(code, a, b), from);
}

Tree* negated(Tree* t) {
    return Tree::new_unary(t, op::negateop);
}

// An accumulator acc(S) becomes acc(S code term), the sum at acc's position.
void accumulate(Tree* acc, Tree* term, int code) {
    // The new sum takes its tags from the latest term, not from what was already accumulated.
    Tree* s = make_node(code, acc->c1(), term, term);
    s->loc = acc->loc;
    acc->slot(1) = s;
}

// A kkkrhs or kkktime node over (a, b) with the position of `from`.
Tree* make_split(int code, Tree* a, Tree* b, const Tree* from) {
    Tree* k = make_node(code, a, b, from);
    // The copied tags may describe a node that did not count as marked. They are raised here so
    // that class and time order agree with a split that has a first part.
    if (code == op::kkkrhs)
        k->rhs_class = RhsUnknown;
    else if (k->time_order == 0)
        k->time_order = 1;
    return k;
}

// The sum of two parts of an order split; a null part counts as 0.
Tree* add_parts(Tree* a, Tree* b) {
    // The sum starts with the tags of a, then takes the higher spatial order. Two terms of orders
    // 2 and 3, which share part 1, give a sum of order 3.
    if (!a) return b;
    if (!b) return a;
    Tree* s = make_node(op::addop, a, b, a);
    if (b->space_order > s->space_order) s->space_order = b->space_order;
    return s;
}

// The part of a kkkord node that holds terms of spatial order `order`.
int order_part(int order) {
    // Orders 3 and 2 give slot 1, order 1 gives slot 2 and order 0 gives slot 3, so the slots run
    // from highest order to lowest.
    return order >= 2 ? 1 : order == 1 ? 2 : 3;
}

Tree* make_order(Tree* a2, Tree* a1, Tree* a0, const Tree* from) {
    return with_classes(node_build::tri(op::kkkord, a2, a1, a0), from);
}

// p = F op G with one operand a kkkord node K: every part P of K becomes F op P (the
// factor on the left) or P op G; p and the factor are consumed, K is returned.
Tree* distribute_parts(Tree* p, bool factor_left) {
    // The kkkord node has to be on the side opposite the factor. Callers send a quotient here only
    // with the factor on the right, since a split divisor cannot be distributed.
    Tree* k = factor_left ? p->c2() : p->c1();
    Tree* factor = factor_left ? p->c1() : p->c2();
    for (int i = 1; i <= 3; i++) {
        Tree* part = k->child(i);
        if (!part) continue;
        // Each part gets its own copy of the factor, because a subtree can have only one owner.
        // The original goes with p below.
        Tree* f = Tree::copy(factor);
        k->slot(i) =
            factor_left ? make_node(p->op, f, part, part) : make_node(p->op, part, f, part);
    }
    k->loc = p->loc;
    // K is detached first; otherwise freeing p would free the result along with the factor.
    p->slot(factor_left ? 2 : 1) = nullptr;
    Tree::free_tree(&p);
    return k;
}

// p over a split node k(A, B): k(p(A), p'(B)), p' a new node of p's operator and tags.
Tree* split_under(Tree* p, Tree* k) {
    // The clone is taken while p still has its own tags, and p itself becomes the node over A. For
    // a time split, dX(kkktime(T, R)) becomes kkktime(dX(T), dX(R)). This holds only for linear
    // operators with a single operand.
    Tree* rest = Tree::clone_node(p);
    rest->slot(1) = k->c2();
    p->slot(1) = k->c1();
    k->slot(1) = p;
    k->slot(2) = rest;
    return k;
}

// Calls term(t, sign) for every term t of a tree of sums and negations, consuming the
// tree: the sum and negation nodes are freed. Sign 0 adds a term, 1 subtracts it.
template <class Term> void for_each_term(Tree* p, int sign, const Term& term) {
    // Terms are visited left to right, and each one passes into the ownership of the callback.
    // With sign 0, a - (b - c) calls term(a, 0), term(b, 1), term(c, 0). Children are read before
    // their parent node is freed.
    if (!p) return;
    if (p->op == op::negateop) {
        Tree* c = p->c1();
        Tree::free_node(p);
        for_each_term(c, 1 - sign, term);
        return;
    }
    if (is_sum(p)) {
        Tree* a = p->c1();
        Tree* b = p->c2();
        int second = p->op == op::subop ? 1 - sign : sign;
        Tree::free_node(p);
        for_each_term(a, sign, term);
        for_each_term(b, second, term);
        return;
    }
    term(p, sign);
}

// Every child of p rewritten by `rule`, which sets `changed` to whether it rewrote
// anything; `changed` ends as whether any child was rewritten.
template <class Rule> Tree* each_child(Tree* p, uint8_t& changed, const Rule& rule) {
    // Each call of the rule overwrites `changed`, so the results are gathered in a local. Without
    // it, an unchanged last child would hide a rewrite in an earlier one.
    uint8_t any = 0;
    for (int k = 1; k <= p->arity; k++)
        if (p->child(k)) {
            p->slot(k) = rule(p->child(k));
            any |= changed;
        }
    changed = any;
    return p;
}

// Compares the directions position by position, so dXY and dYX do not match.
bool same_space_tags(const Tree* a, const Tree* b) {
    return a->tags[0] == b->tags[0] && a->tags[1] == b->tags[1] && a->tags[2] == b->tags[2];
}

bool unchanged_special(int code) {
    switch (code) {
    case op::ifthen:
    case op::swageif:
    case op::rampif:
    case op::floorop:
    case op::ceilop:
    case op::pointval:
    case op::nodexyz:
    case op::sumop:
    case op::evalop:
    // Shared definitions are kept whole: they are one value to every rule.
    case op::subdef:
    case op::subref:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- splitting by dependence on the solution and by time order ----

Tree* Modifier::segregate_rhs(Tree* p) {
    TRACE_FN("Modifier::segregate_rhs");
    return segregate_split(p, op::kkkrhs);
}

// Expects a sum or difference with both operands present; unlike segregate_rhs it does not check
// for null.
Tree* Modifier::segregate_rhs_addop(Tree* p) {
    TRACE_FN("Modifier::segregate_rhs_addop");
    return segregate_split_addop(p, op::kkkrhs);
}

Tree* Modifier::segregate_torder(Tree* p) {
    TRACE_FN("Modifier::segregate_torder");
    return segregate_split(p, op::kkktime);
}

Tree* Modifier::segregate_torder_addop(Tree* p) {
    TRACE_FN("Modifier::segregate_torder_addop");
    return segregate_split_addop(p, op::kkktime);
}

// Works from the bottom up. A sum whose operands fall on different sides creates the split node,
// linear operators pass it upward, and other visited operators turn it back into a plain sum. The
// caller therefore finds the split at the root or not at all.
Tree* Modifier::segregate_split(Tree* p, int code) {
    if (!p) return p;
    const bool by_rhs = code == op::kkkrhs;
    switch (p->group) {
    case op_group::leaf:
    case op_group::vector:
        return p;
    case op_group::derivative:
        // For a split by solution dependence a derivative is one term, and the enclosing sum
        // places it by its class. For a split by time it is linear, so a split operand moves above
        // it.
        if (by_rhs) return p;
        p->slot(1) = segregate_split(p->c1(), code);
        return is(p->c1(), code) ? split_under(p, p->c1()) : p;
    case op_group::complex:
        if (by_rhs || p->op == op::complex0) return p;
        switch (p->op) {
        case op::complexval:
            return split_complexval(p);
        case op::cexpop2:
        case op::cargop2:
        case op::clog2:
        case op::cabs2:
        case op::csqrtop2:
            // Nothing to split without a time derivative.
            if (p->time_order > 0) Tree::illegal_operator(p, "Invalid Complex segregation");
            return p;
        default: {
            p->slot(1) = segregate_split(p->c1(), code);
            Tree* k = p->c1();
            if (!is(k, code)) return p;
            // Taking the real or imaginary part is linear, so it can be applied to each half of
            // the split separately.
            if (p->op == op::realpart || p->op == op::imagpart) return split_under(p, k);
            k->set_op(op::addop); // a nonlinear function of a split sum is not split
            return p;
        }
        }
    case op_group::unary: {
        // Other unary functions are not linear. They stay whole, and sums inside them are not
        // visited.
        if (p->op != op::negateop) return p;
        p->slot(1) = segregate_split(p->c1(), code);
        Tree* k = p->c1();
        if (!is(k, code)) return p;
        // -k(A, B) becomes k(-A, -B): the existing negation is reused for A and a new one is made
        // for B.
        p->slot(1) = k->c1();
        k->slot(1) = p;
        k->slot(2) = negated(k->c2());
        return k;
    }
    case op_group::binary:
        switch (p->op) {
        case op::addop:
        case op::subop:
            return segregate_split_addop(p, code);
        case op::mulop:
            p->slot(1) = segregate_split(p->c1(), code);
            p->slot(2) = segregate_split(p->c2(), code);
            // With F outside the first part, each half of G stays on its side after
            // multiplication. If c does not depend on the solution and u does, c * kkkrhs(u, x)
            // gives kkkrhs(c*u, c*x).
            if (!marked(p->c1(), code) && is(p->c2(), code)) return Tree::distribute_left(p);
            return split_product_tail(p, code);
        case op::divop:
            p->slot(1) = segregate_split(p->c1(), code);
            p->slot(2) = segregate_split(p->c2(), code);
            // A quotient goes straight to the tail rule, since F / (A + B) is not F/A + F/B and a
            // split denominator can only be turned back into a sum.
            return split_product_tail(p, code);
        default:
            return p;
        }
    case op_group::integral:
        if (!by_rhs) Tree::illegal_operator(p, caption);
        p->slot(1) = segregate_split(p->c1(), code);
        // An integral of a sum is the sum of the integrals, so the split moves outside and both
        // halves keep the kind of integral p had.
        return is(p->c1(), code) ? split_under(p, p->c1()) : p;
    case op_group::special:
        if (unchanged_special(p->op)) return p;
        Tree::illegal_operator(p, caption);
    default:
        Tree::illegal_operator(p, caption);
    }
}

// A product or quotient F op G whose operands are segregated, once F has not been
// distributed over a split G.
Tree* Modifier::split_product_tail(Tree* p, int code) {
    Tree* f = p->c1();
    if (is(f, code)) {
        // A factor G outside the first part leaves both halves of F where they are. A marked G
        // would pull the second half of F into the first part as well, so the split of F is
        // undone: kkkrhs(u, x) * u goes back to (u + x) * u, one marked term.
        if (!marked(p->c2(), code)) return Tree::distribute_right(p);
        f->set_op(op::addop);
    }
    if (is(p->c2(), code)) p->c2()->set_op(op::addop);
    return p;
}

Tree* Modifier::segregate_split_addop(Tree* p, int code) {
    // Operands are segregated first, so each is now a split node, a marked term or an unmarked
    // term. The cases below merge them and reuse existing nodes where they can.
    p->slot(1) = segregate_split(p->c1(), code);
    p->slot(2) = segregate_split(p->c2(), code);
    Tree* a = p->c1();
    Tree* b = p->c2();
    const bool sub = p->op == op::subop;
    const bool a_split = is(a, code), b_split = is(b, code);
    const bool a_marked = marked(a, code), b_marked = marked(b, code);
    if (a_split && b_split) {
        // Halves are combined pairwise with the operator of p: (u + x) - (v + y), with u and v
        // dependent, becomes kkkrhs(u - v, x - y). Node a carries the result, p the first half,
        // and b is freed once its children have moved.
        p->slot(1) = a->c1();
        p->slot(2) = b->c1();
        Tree* rest = make_node(p->op, a->c2(), b->c2(), a->c2());
        a->slot(1) = p;
        a->slot(2) = rest;
        Tree::free_node(b);
        return a;
    }
    if (a_split) {
        // The single term joins the half it belongs to, and p becomes the sum inside that half:
        // kkkrhs(u, x) - y becomes kkkrhs(u, x - y).
        if (b_marked) {
            p->slot(1) = a->c1();
            a->slot(1) = p;
        } else {
            p->slot(1) = a->c2();
            a->slot(2) = p;
        }
        return a;
    }
    if (b_split) {
        // Here the split is the right operand, so under a subtraction both its halves are
        // subtracted. The half paired with a gets its minus from p, the other needs an explicit
        // negation: v - kkkrhs(u, x) becomes kkkrhs(v - u, -x).
        if (a_marked) {
            p->slot(2) = b->c1();
            b->slot(1) = p;
            if (sub) b->slot(2) = negated(b->c2());
        } else {
            p->slot(2) = b->c2();
            b->slot(2) = p;
            if (sub) b->slot(1) = negated(b->c1());
        }
        return b;
    }
    // Both terms are on the same side, so the sum stays a plain node that the enclosing rule
    // places as one term.
    if (a_marked == b_marked) return p;
    Tree* first = a_marked ? a : b;
    Tree* second = a_marked ? b : a;
    if (sub) {
        // A - B = (A) + (-B) and (-B) + (A).
        if (a_marked)
            second = negated(second);
        else
            first = negated(first);
    }
    // The marked term has to be the first child whichever side of the sum it came from, because
    // callers read the halves by position.
    Tree* k = make_split(code, first, second, p);
    Tree::free_node(p);
    return k;
}

// complexval(a, b) split by time: kkktime(complexval(Ta, Tb), complexval(Ra, Rb)), so that
// the imaginary parts stay imaginary.
Tree* Modifier::split_complexval(Tree* p) {
    const int code = op::kkktime;
    p->slot(1) = segregate_split(p->c1(), code);
    p->slot(2) = segregate_split(p->c2(), code);
    Tree* a = p->c1();
    Tree* b = p->c2();
    // When both operands are whole and on the same side, the complex value moves as one term and
    // needs no split.
    if (!is(a, code) && !is(b, code) && marked(a, code) == marked(b, code)) return p;
    Tree* parts[2][2]; // [operand][time, rest]
    Tree* operands[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        Tree* x = operands[i];
        if (is(x, code)) {
            parts[i][0] = x->c1();
            parts[i][1] = x->c2();
            Tree::free_node(x);
        } else if (marked(x, code)) {
            parts[i][0] = x;
            parts[i][1] = nullptr;
        } else {
            parts[i][0] = nullptr;
            parts[i][1] = x;
        }
        // Each half becomes a full complexval, so a missing component is filled with 0. For a
        // time-dependent Ta and a time-independent b, complexval(Ta, b) becomes
        // kkktime(complexval(Ta, 0), complexval(0, b)).
        for (Tree*& part : parts[i])
            if (!part) part = new Tree(op::realzero);
    }
    p->slot(1) = parts[0][0];
    p->slot(2) = parts[1][0];
    Tree* rest = make_node(op::complexval, parts[0][1], parts[1][1], p);
    return make_split(code, p, rest, p);
}

// ---- splitting by spatial order ----

Tree* Modifier::segregate_xorder(Tree* p) {
    // Reads the space_order tags without computing them, so they must be up to date on entry. A
    // term without a sum to split is returned as it is, and the enclosing sum files it by its
    // order.
    TRACE_FN("Modifier::segregate_xorder");
    if (!p) return p;
    switch (p->group) {
    case op_group::leaf:
    case op_group::derivative:
    case op_group::complex:
    case op_group::vector:
        return p;
    case op_group::integral:
        Tree::illegal_operator(p, caption);
    case op_group::unary: {
        if (p->op != op::negateop) return p;
        p->slot(1) = segregate_xorder(p->c1());
        Tree* k = p->c1();
        if (!is(k, op::kkkord)) return p;
        // The outer negation is dropped and each present part gets its own. Empty parts stay null.
        Tree::free_node(p);
        for (int i = 1; i <= 3; i++)
            if (k->child(i)) k->slot(i) = negated(k->child(i));
        return k;
    }
    case op_group::binary:
        switch (p->op) {
        case op::addop:
        case op::subop:
            return segregate_xorder_addop(p);
        case op::mulop: {
            p->slot(1) = segregate_xorder(p->c1());
            p->slot(2) = segregate_xorder(p->c2());
            Tree* f = p->c1();
            Tree* g = p->c2();
            // A factor of order 0 leaves the order of each part as it was, so the parts can be
            // multiplied in place: F * kkkord(A2, null, A0) becomes kkkord(F*A2, null, F*A0).
            if (!is(f, op::kkkord) && f->space_order == 0 && is(g, op::kkkord))
                return distribute_parts(p, true);
            if (is(f, op::kkkord)) {
                if (!is(g, op::kkkord) && g->space_order == 0) return distribute_parts(p, false);
                // When both factors carry spatial derivatives, or both are split, the orders of
                // the parts no longer describe the product. The splits become plain sums again and
                // the product stays one term.
                p->slot(1) = order_sum(f);
            }
            if (is(p->c2(), op::kkkord)) p->slot(2) = order_sum(p->c2());
            return p;
        }
        case op::divop:
            p->slot(1) = segregate_xorder(p->c1());
            p->slot(2) = segregate_xorder(p->c2());
            // A sum in the denominator cannot be divided part by part, so it is joined again
            // before the numerator is looked at.
            if (is(p->c2(), op::kkkord)) p->slot(2) = order_sum(p->c2());
            if (is(p->c1(), op::kkkord)) return distribute_parts(p, false);
            return p;
        default:
            return p;
        }
    case op_group::special:
        if (unchanged_special(p->op)) return p;
        Tree::illegal_operator(p, caption);
    default:
        Tree::illegal_operator(p, caption);
    }
}

Tree* Modifier::segregate_xorder_addop(Tree* p) {
    TRACE_FN("Modifier::segregate_xorder_addop");
    // The difference becomes a + (-b) at the start, so every merge below is a plain addition and
    // no case has to follow the sign.
    if (p->op == op::subop) {
        p->set_op(op::addop);
        p->slot(2) = negated(p->c2());
    }
    p->slot(1) = segregate_xorder(p->c1());
    p->slot(2) = segregate_xorder(p->c2());
    Tree* a = p->c1();
    Tree* b = p->c2();
    const bool a_split = is(a, op::kkkord), b_split = is(b, op::kkkord);
    if (a_split && b_split) {
        for (int i = 1; i <= 3; i++) {
            a->slot(i) = add_parts(a->child(i), b->child(i));
            // The parts now belong to a, so b has to let go of them before its node is freed.
            b->slot(i) = nullptr;
        }
        Tree::free_node(b);
        Tree::free_node(p);
        return a;
    }
    if (a_split || b_split) {
        Tree* k = a_split ? a : b;
        Tree* term = a_split ? b : a;
        // A single term is added to the slot of its own order: a term of order 1 joining
        // kkkord(A2, null, A0) fills slot 2.
        int i = order_part(term->space_order);
        k->slot(i) = add_parts(k->child(i), term);
        Tree::free_node(p);
        return k;
    }
    int ia = order_part(a->space_order), ib = order_part(b->space_order);
    // Two terms of the same part need no split. Orders 2 and 3 share part 1 and stay a plain sum.
    if (ia == ib) return p;
    // Index 0 is unused, so the indexes match the slot numbers given by order_part.
    Tree* parts[4] = {nullptr, nullptr, nullptr, nullptr};
    parts[ia] = a;
    parts[ib] = b;
    Tree* k = make_order(parts[1], parts[2], parts[3], p);
    Tree::free_node(p);
    return k;
}

Tree* Modifier::order_sum(Tree* p) {
    TRACE_FN("Modifier::order_sum");
    // Empty parts are skipped and the highest order comes first. If all three are empty the result
    // is a 0 that keeps the tags of the node.
    Tree* sum = add_parts(add_parts(p->c1(), p->c2()), p->c3());
    if (!sum) sum = with_classes(new Tree(op::realzero), p);
    Tree::free_node(p);
    return sum;
}

// ---- derivatives lifted to the top ----

uint8_t Modifier::xorder_of(Tree* t) {
    // Rewriting leaves stale tags behind, so the tree is classified again before its order is
    // read. This also refreshes the nodes below it, which pullup_product relies on. Without a
    // classification context the stored tag is used.
    if (ctx->classes) {
        Classifier classifier(*ctx->classes);
        classifier.classify_rhs(t);
        classifier.classify_xorder(t);
    }
    return t->space_order;
}

Tree* Modifier::pullup(Tree* p) {
    TRACE_FN("Modifier::pullup");
    if (!p) return p;
    switch (p->group) {
    case op_group::leaf: {
        // A variable leaf can carry its derivative directions as tags. The first one moves into a
        // new deriv node and the others shift down: tags (1, 2, 0) become a deriv of direction 1
        // over the variable with tags (2, 0, 0).
        if ((p->op != op::varble && p->op != op::globalvar) || p->tags[0] == 0) return p;
        Tree* d = with_classes(new Tree(op::deriv), p);
        d->tags[0] = p->tags[0];
        p->tags[0] = p->tags[1];
        p->tags[1] = p->tags[2];
        p->tags[2] = 0;
        d->slot(1) = p;
        return d;
    }
    case op_group::unary: {
        p->slot(1) = pullup(p->c1());
        Tree* d = p->c1();
        // -dX(A) becomes dX(-A), so that the derivative is the top node by_parts looks for.
        if (p->op != op::negateop || !d || d->group != op_group::derivative) return p;
        p->slot(1) = d->c1();
        d->slot(1) = p;
        return d;
    }
    case op_group::binary:
        if (is_sum(p)) {
            p->slot(1) = pullup(p->c1());
            p->slot(2) = pullup(p->c2());
            Tree* a = p->c1();
            Tree* b = p->c2();
            // dX(A) + dX(B) becomes dX(A + B), and likewise for a difference. Both the directions
            // and the overall order have to agree; otherwise the terms stay separate and can be
            // treated each by its own order.
            if (is(a, op::deriv) && is(b, op::deriv) && same_space_tags(a, b) &&
                xorder_of(a) == xorder_of(b)) {
                p->slot(1) = a->c1();
                p->slot(2) = b->c1();
                a->slot(1) = p;
                Tree::free_node(b);
                return a;
            }
            return p;
        }
        if (is_product_or_quotient(p)) return pullup_product(p);
        return p;
    case op_group::derivative: {
        if (p->op != op::deriv) return p;
        // Splits off the last direction as an inner derivative: tags (1, 2, 0) become direction 1
        // over a new deriv of direction 2. A deriv with only its first tag set is already in final
        // form.
        int k = p->tags[2] ? 3 : p->tags[1] ? 2 : 0;
        if (k == 0) return p;
        Tree* inner = with_classes(new Tree(op::deriv), p);
        inner->tags[0] = p->tags[k - 1];
        p->tags[k - 1] = 0;
        inner->slot(1) = p->c1();
        p->slot(1) = inner;
        return p;
    }
    case op_group::vector:
        if (p->op == op::vector)
            for (int k = 1; k <= p->arity; k++)
                p->slot(k) = pullup(p->child(k));
        return p;
    case op_group::special:
        switch (p->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop:
        case op::sumop:
            p->slot(3) = pullup(p->c3());
            p->slot(1) = pullup(p->c1());
            p->slot(2) = pullup(p->c2());
            return p;
        case op::fuzzop:
            p->slot(1) = pullup(p->c1());
            return p;
        case op::fuzzdif:
            p->slot(1) = pullup(p->c1());
            p->slot(2) = pullup(p->c2());
            return p;
        // These stay whole. Lifting a derivative out of a shared definition would change the value
        // its other references stand for.
        case op::evalop:
        case op::subdef:
        case op::subref:
            return p;
        default:
            Tree::illegal_operator(p, caption);
        }
    case op_group::integral:
    case op_group::complex:
        return p;
    default:
        Tree::illegal_operator(p, caption);
    }
}

// A product or quotient F op G: sums are distributed, and factors are regrouped so that
// the factor of highest spatial order ends up outermost.
Tree* Modifier::pullup_product(Tree* p) {
    Tree* f = p->c1();
    Tree* g = p->c2();
    // Only a multiplication distributes over a sum on the right; a sum on the left distributes for
    // both operators. The resulting sum goes through pullup again, so that its terms are regrouped
    // one by one.
    if (p->op == op::mulop && is_sum(g)) return pullup(Tree::distribute_left(p));
    if (is_sum(f)) return pullup(Tree::distribute_right(p));
    if (is(f, op::mulop)) {
        // Called for its effect on the tags: the comparisons below need current orders for both
        // factors and their operands.
        xorder_of(p);
        Tree* f1 = f->c1();
        Tree* f2 = f->c2();
        if (g->space_order < f->space_order && f2->space_order != f1->space_order) {
            // The operators are exchanged so that a division stays with G: (F1 * F2) / G becomes
            // F1 * (F2 / G). With orders 2, 0 and 0 for F1, F2 and G, F1 ends up outermost; with
            // 0, 2 and 0 the result is (F1 / G) * F2.
            f->set_op(p->op);
            p->set_op(op::mulop);
            if (f2->space_order < f1->space_order) { // F1 * (F2 op G)
                f->slot(1) = f2;
                f->slot(2) = g;
                p->slot(1) = f1;
                p->slot(2) = f;
            } else { // (F1 op G) * F2
                f->slot(2) = g;
                p->slot(2) = f2;
            }
            return pullup(p);
        }
    }
    if (p->op == op::mulop && is_product_or_quotient(g)) {
        xorder_of(p);
        Tree* g1 = g->c1();
        Tree* g2 = g->c2();
        if (f->space_order < g->space_order) {
            // With orders 0, 2 and 0 for F, G1 and G2, F * (G1 / G2) becomes G1 * (F / G2), which
            // leaves the second-order factor on the left.
            if (g2->space_order < g1->space_order) { // G1 * (F opG G2)
                g->slot(1) = f;
                p->slot(1) = g1;
                return pullup(p);
            }
            // G2 * (G1 * F); a denominator of higher order stays where it is.
            if (g1->space_order < g2->space_order && g->op == op::mulop) {
                g->slot(2) = f;
                p->slot(1) = g2;
                return pullup(p);
            }
        }
    }
    // No regrouping applies, so the factors keep their places and derivatives are lifted within
    // each.
    p->slot(1) = pullup(f);
    p->slot(2) = pullup(g);
    return p;
}

// ---- the Galerkin form ----

void Modifier::galerkinize(Tree* term, Tree* volume, Tree* coords, Tree* upwind, bool first_parts) {
    TRACE_FN("Modifier::galerkinize");
    // Lifting comes first because by_parts recognises a derivative only at the top of a term or as
    // a direct factor. The orders are then refreshed, since galerkint chooses each term's path
    // from them.
    term = pullup(term);
    xorder_of(term);
    galerkint(term, volume, coords, upwind, 0, first_parts);
}

void Modifier::galerkint(Tree* p, Tree* volume, Tree* coords, Tree* upwind, int sign,
                         bool first_parts) {
    TRACE_FN("Modifier::galerkint");
    for_each_term(p, sign, [&](Tree* t, int s) {
        // Order 0 goes into the volume integral as it stands, and so does order 1 unless
        // first_parts is set. Order 2 and above goes to by_parts.
        int d = t->space_order;
        if (d == 0 || (d == 1 && !first_parts))
            accumulate(volume, t, s ? op::subop : op::addop);
        else
            by_parts(t, volume, coords, upwind, s);
    });
}

void Modifier::by_parts(Tree* p, Tree* volume, Tree* coords, Tree* upwind, int sign) {
    TRACE_FN("Modifier::by_parts");
    const int code = sign ? op::subop : op::addop;
    // Integration by parts gives the remaining volume term the sign opposite to that of the
    // original term.
    const int other = sign ? op::addop : op::subop;
    if (is(p, op::deriv)) {
        // The upwind accumulator takes a copy of the whole term, so this has to happen before the
        // derivative node is taken apart.
        add_to_tupwind(upwind, p, code);
        int c = p->tags[0];
        Tree* t = p->c1();
        Tree::free_node(p);
        // With no second factor to differentiate, F goes to the direction's slot and nothing is
        // left for the volume.
        add_to_tparts(coords, t, code, c);
        return;
    }
    if (p->op == op::mulop && is(p->c2(), op::deriv) && p->c1()->space_order == 0)
        std::swap(p->slot(1), p->slot(2));
    // Without a derivative on the left, or with a spatial derivative in the second factor too, the
    // term is not integrated by parts and goes whole into the volume.
    if (!is_product_or_quotient(p) || !is(p->c1(), op::deriv) || p->c2()->space_order > 0) {
        accumulate(volume, p, code);
        return;
    }
    // dX(F) op G: F op G goes to the direction's slot, F * dX(G) (F * dX(1/G) for a
    // quotient) to the volume with the other sign.
    add_to_tupwind(upwind, p, code);
    Tree* d = p->c1();
    int c = d->tags[0];
    p->slot(1) = d->c1();
    Tree::free_node(d);
    // F op G is needed twice, once for the direction's slot and once for the volume, and each
    // accumulator consumes what it is given.
    Tree* copy = Tree::copy(p);
    if (copy->op == op::divop) {
        // Written as F * (1/G), the quotient has the second factor that add_to_tgalerkin
        // differentiates. For a term +dX(F)/G, slot 1 receives +F/G and the volume -F * dX(1/G).
        copy->set_op(op::mulop);
        copy->slot(2) = Tree::new_unary(copy->c2(), op::recipop);
    }
    add_to_tparts(coords, p, code, c);
    add_to_tgalerkin(volume, copy, other, c);
}

void Modifier::add_to_tparts(Tree* coords, Tree* term, int code, int direction) {
    // The term is owned here, so one with no valid direction has to be freed and not just ignored.
    if (direction < 1 || direction > 3) {
        Tree::free_tree(&term);
        return;
    }
    coords->slot(direction) = make_node(code, coords->child(direction), term, term);
}

void Modifier::add_to_tgalerkin(Tree* volume, Tree* product, int code, int direction) {
    // Wraps the second operand of the product in a derivative: F * G becomes F * dX(G). The
    // product must therefore have the factor to differentiate in slot 2.
    Tree* d = with_classes(new Tree(op::deriv), product->c2());
    d->tags[0] = (uint8_t)direction;
    d->slot(1) = product->c2();
    d->loc = product->loc;
    product->slot(2) = d;
    accumulate(volume, product, code);
}

void Modifier::add_to_tupwind(Tree* upwind, const Tree* term, int code) {
    if (!upwind || !term) return;
    // The caller goes on to use the term, so a copy is stored.
    accumulate(upwind, Tree::copy(term), code);
}

// ---- first-order terms by direction ----

void Modifier::segregate_coord(Tree* p, Tree* coords, int variable, int sign) {
    TRACE_FN("Modifier::segregate_coord");
    for_each_term(p, sign, [&](Tree* t, int s) {
        // The direction may come from a derivative inside the term, but the term itself is what is
        // stored.
        Tree* d = is(t, op::deriv) ? t : Tree::find_coordinate_derivative(t, variable);
        if (!is(d, op::deriv)) {
            Tree::free_tree(&t); // no derivative: the term has been turned into 0
            return;
        }
        add_to_tparts(coords, t, s ? op::subop : op::addop, d->tags[0]);
    });
}

// ---- clean-up rules ----

Tree* Modifier::dimensionalize(Tree* p, int dimension) {
    if (!p || dimension >= 3) return p;
    auto beyond = [dimension](const Tree* t) {
        for (int k = 0; k < 2; k++) {
            int tag = t->tags[k];
            if ((dimension == 1 && (tag == 2 || tag == 3)) || (dimension == 2 && tag == 3))
                return true;
        }
        return false;
    };
    if ((p->op == op::varble || p->op == op::vardot || p->op == op::deriv) && beyond(p)) {
        // The node is turned into 0 in place: in one dimension directions 2 and 3 vanish, in two
        // dimensions direction 3.
        Tree::set_constant(p, 0);
        return p;
    }
    if (p->op == op::vector) {
        int n = 0;
        for (int k = 1; k <= p->arity; k++)
            n += p->child(k) != nullptr;
        // Only components that are present count. A vector with more of them than the dimension is
        // replaced by its third component, or by 0 if it has none: with dimension 2, three
        // components leave the third, and with dimension 1, two components leave 0.
        if (n > dimension) {
            Tree* z = p->arity >= 3 ? p->c3() : nullptr;
            // The third component is detached so that freeing the vector does not free it too.
            if (z) p->slot(3) = nullptr;
            Tree::free_tree(&p);
            return z ? dimensionalize(z, dimension) : new Tree(op::realzero);
        }
    }
    for (int k = 1; k <= p->arity; k++)
        if (p->child(k)) p->slot(k) = dimensionalize(p->child(k), dimension);
    return p;
}

Tree* Modifier::strip_walk(Tree* p, bool& stripped) {
    if (!p) return p;
    if (p->op == op::integral) {
        // The index tells how an integral is weighted: 2 is upwind only and becomes 0, 3 is
        // upwinded and becomes 1, the basis alone. The walk does not go into the integrand.
        if (p->index == 2) {
            Tree::set_constant(p, 0);
            stripped = true;
        } else if (p->index == 3) {
            p->index = 1;
            stripped = true;
        }
        return p;
    }
    // Boundary integrals keep their weighting. A subref is not followed, because its definition is
    // rewritten where its subdef stands.
    if (p->op == op::bintegral || p->op == op::subref) return p;
    for (int k = 1; k <= p->arity; k++)
        if (p->child(k)) p->slot(k) = strip_walk(p->child(k), stripped);
    return p;
}

Tree* Modifier::strip_upwind(Tree* p) {
    TRACE_FN("Modifier::strip_upwind");
    bool stripped = false;
    p = strip_walk(p, stripped);
    // The walk only rewrites integrals, so one simplification of the whole settles it.
    if (stripped) {
        uint8_t c = 0;
        p = simplify(p, c);
    }
    return p;
}

Tree* Modifier::complex_branch(Tree* p) {
    TRACE_FN("Modifier::complex_branch");
    changed = 0;
    if (!p) return p;
    if (p->op == op::realpart || p->op == op::imagpart) {
        const bool real = p->op == op::realpart;
        // The operand is detached before the REAL or IMAG node is freed, so that it survives as
        // the input of the branch.
        Tree* c = p->c1();
        p->slot(1) = nullptr;
        Tree::free_tree(&p);
        c = real ? real_branch(c) : imag_branch(c);
        // A part with no complex value in it is real: its imaginary part is 0.
        if (!real && !changed) {
            Tree::free_tree(&c);
            c = new Tree(op::realzero);
        }
        // Set even if the branch found no complexval, because the REAL or IMAG node itself has
        // been removed.
        changed = 1;
        return c;
    }
    return each_child(p, changed, [this](Tree* c) { return complex_branch(c); });
}

Tree* Modifier::real_branch(Tree* p) {
    TRACE_FN("Modifier::real_branch");
    return branch(p, 1);
}

Tree* Modifier::imag_branch(Tree* p) {
    TRACE_FN("Modifier::imag_branch");
    return branch(p, 2);
}

// The real (keep 1) or imaginary (keep 2) branch of every complexval node; the changed
// flag tells whether one was found.
Tree* Modifier::branch(Tree* p, int keep) {
    changed = 0;
    if (!p) return p;
    if (p->op == op::complexval) {
        Tree* part = p->child(keep);
        // The wanted part is detached, then the node is freed with the other part: keep 1 on
        // complexval(a, b) returns a and frees b. A part that is missing counts as 0.
        p->slot(keep) = nullptr;
        Tree::free_tree(&p);
        changed = 1;
        return part ? part : new Tree(op::realzero);
    }
    return each_child(p, changed, [this, keep](Tree* c) { return branch(c, keep); });
}

Tree* Modifier::inner_negate(Tree* p) {
    if (!is(p, op::negateop)) return p;
    Tree* i = p->c1();
    if (!is(i, op::integral) && !is(i, op::bintegral)) return p;
    // The two nodes trade places without any allocation, so the integral keeps its own settings
    // and becomes the root.
    p->slot(1) = i->c1();
    i->slot(1) = p;
    return i;
}

namespace {

bool has_shared(const Tree* t) {
    if (!t) return false;
    if (t->op == op::subdef || t->op == op::subref) return true;
    for (int k = 1; k <= t->arity; k++)
        if (has_shared(t->child(k))) return true;
    return false;
}

Tree* written_out(const Tree* t) {
    if (!t) return nullptr;
    // Each reference gets its own copy of the definition, expanded in turn. The result can be much
    // larger than the shared tree: with g = f*f and h = g*g, h is written out with four copies of
    // f.
    if (t->op == op::subref) return written_out(t->target() ? t->target()->c1() : nullptr);
    if (t->op == op::subdef) return written_out(t->c1());
    // A treestring is copied whole, without walking its children.
    if (t->op == op::treestring) return Tree::copy(t);
    Tree* c = Tree::clone_node(t);
    for (int k = 1; k <= t->arity; k++)
        c->slot(k) = written_out(t->child(k));
    return c;
}

} // namespace

Tree* Modifier::unshare(Tree* tree) {
    // A tree without shared nodes is returned as it is, without being copied.
    if (!has_shared(tree)) return tree;
    Tree* plain = written_out(tree);
    // The old tree is freed only after the copy is finished, since its subref leaves still point
    // at definitions while written_out reads them.
    Tree::free_tree(&tree);
    return plain;
}
