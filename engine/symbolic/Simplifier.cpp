/*
 * Rewrites an expression tree in place: constants fold, signs move outward, common factors are
 * collected and trivial operations vanish. simplify passes the tree to simplifier, which protects
 * the caller's root; settle then works from the leaves up, handing each node to rule until a pass
 * changes nothing, and rule picks the helper for the operator. Helpers relink existing nodes where
 * they can and return the node that now stands in t's place, with rw true for a rewrite and false
 * for a node left alone. As rules are applied repeatedly, no two may undo each other, or settle
 * stops with an error at the pass limit.
 */
#include "symbolic/Simplifier.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "symbolic/Classifier.h"
#include "trees/ScriptError.h"
#include "math/SpecialFunctions.h"
#include "runtime/ExecError.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

bool is(const Tree* t, int code) {
    return t && t->op == code;
}

bool is_const(const Tree* t) {
    return t && (t->op == op::realzero || t->op == op::realval);
}

// Valid only after is_const. A realzero node is answered without asking for its value, so callers
// need not care which of the two constant forms they hold.
double cval(const Tree* t) {
    return t->op == op::realzero ? 0 : t->value();
}

bool is_zero(const Tree* t) {
    return is_const(t) && cval(t) == 0;
}

bool is_const_value(const Tree* t, double v) {
    return is_const(t) && cval(t) == v;
}

bool is_sum_or_difference(const Tree* t) {
    return is(t, op::addop) || is(t, op::subop);
}

bool is_difference_or_negation(const Tree* t) {
    return is(t, op::subop) || is(t, op::negateop);
}

bool is_composite_value(const Tree* t) {
    return is(t, op::complexval) || is(t, op::vector) || is(t, op::tensor);
}

Tree* constant(Tree* t, double v) {
    Tree::set_constant(t, v);
    return t;
}

// The new node takes over a and b as its operands and gets its classes from like. An operand still
// used elsewhere must be passed as a copy.
Tree* binary(int code, Tree* a, Tree* b, const Tree* like) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    t->slot(2) = b;
    t->copy_classes(like);
    return t;
}

// Child k of t is a negation: the negation takes t's place, t takes the negated operand.
Tree* hoist_negation(Tree* t, int k) {
    // The two nodes trade places without allocation: sin(-x) becomes -(sin(x)), and t stays valid
    // as the operand of the returned node.
    Tree* n = t->child(k);
    t->slot(k) = n->c1();
    n->slot(1) = t;
    return n;
}

// Replaces the negation child k of t by its operand.
void drop_negation(Tree* t, int k) {
    t->slot(k) = Tree::take_child(t->child(k), 1);
}

// Operand k of t with the node and its other operands freed.
Tree* keep(Tree* t, int k) {
    // Whatever is needed from t or its dropped operands must be read before this call. Nested
    // calls peel two levels: keep(keep(t, 1), 1) turns -(-x) into x.
    return Tree::take_child(t, k);
}

// Multiplies (or divides) each operand of a complex, vector or tensor node by a copy of c.
Tree* distribute_over(Tree* value, const Tree* c, int code, bool constant_left) {
    // Each operand needs its own copy of c, since a node can hang in only one place; the original
    // stays with the caller's node and is freed with it. For a vector, 2*(x, y) gives (2*x, 2*y).
    for (int k = 1; k <= value->arity; k++)
        if (value->child(k))
            value->slot(k) = constant_left
                                 ? binary(code, Tree::copy(c), value->child(k), value->child(k))
                                 : binary(code, value->child(k), Tree::copy(c), value->child(k));
    return value;
}

// A product's constant factor (the second tested first): its slot, or null.
Tree** constant_factor(Tree* p, bool second_first) {
    // Handing back the slot lets a caller change the constant in place and also tell, by comparing
    // addresses, which factor is the other one. Only direct factors are looked at: in (2*x)*y the
    // 2 is not found.
    if (!is(p, op::mulop)) return nullptr;
    if (second_first) {
        if (is_const(p->c2())) return &p->slot(2);
        if (is_const(p->c1())) return &p->slot(1);
    } else {
        if (is_const(p->c1())) return &p->slot(1);
        if (is_const(p->c2())) return &p->slot(2);
    }
    return nullptr;
}

} // namespace

// changed is raised to 1 but not cleared here, so the caller sets it to 0 beforehand. A skipped
// tree comes back untouched.
Tree* Simplifier::simplify(Tree* tree, uint8_t& changed) {
    TRACE_FN("Simplifier::simplify");
    if (settings.dont_simplify || !tree || (tree->flags & tree_keep_as_written)) return tree;
    return simplifier(tree, changed);
}

// The rules may replace the root: the work runs below a node of its own, and the
// result (also a tree left by an error) is moved into the caller's root node, so
// the caller's pointer always names the whole tree it still owns.
Tree* Simplifier::simplifier(Tree* t, uint8_t& changed) {
    // Folding is tested, not trapped: a constant that overflows (or is no number)
    // stops the script at its expression.
    FPTrapMask quiet;
    Tree* work = Tree::clone_node(t);
    t->arity = 0; // the children now belong to work
    t->symbol = nullptr;
    t->kids[0] = t->kids[1] = t->kids[2] = nullptr;
    try {
        settle(work, changed);
    } catch (...) {
        Tree::move_node(t, work);
        throw;
    }
    Tree::move_node(t, work);
    return t;
}

// Each rewrite is stored in the slot at once, so a tree left by an error is whole.
void Simplifier::settle(Tree*& slot, uint8_t& changed) {
    // The guard exists before the counter goes up, so the decrement runs on each way out,
    // including an error from too_deep or from a rule.
    struct Nest {
        int& n;
        ~Nest() { --n; }
    } nest{nesting};
    if (++nesting > max_tree_depth) Tree::too_deep(&slot->loc);
    // A pass settles the operands and then applies the node's own rule, so rules can rely on
    // settled operands. If either changed something another pass follows, because a rewrite can
    // place new, unsettled nodes below this one.
    for (int pass = 1;; pass++) {
        if (pass > settings.max_passes) pass_limit(slot);
        Tree* t = slot;
        bool operand_changed = false;
        for (int k = 1; k <= t->arity; k++) {
            // A missing operand counts as zero; with a node in its place the rules can read
            // operands up to arity without null tests.
            if (!t->child(k)) t->slot(k) = new Tree(op::realzero);
            uint8_t c = 0;
            settle(t->slot(k), c);
            operand_changed |= c != 0;
        }
        bool rewrote = false, final = false;
        // t may be freed or moved below another node here, so from this point only slot is used,
        // and the next pass reads it afresh.
        slot = rule(t, rewrote, final);
        // One check here covers constants from whichever rule made them: squaring 1e200 folds to
        // infinity and is reported at that constant's own location.
        if (slot->op == op::realval && !std::isfinite(slot->value()))
            script_error_at(slot, std::isnan(slot->value())
                                      ? "Invalid floating-point operation in a constant"
                                      : "Floating-point overflow in a constant");
        // A final rewrite ends the loop and is not by itself reported upward, so the parent makes
        // no extra pass for it. The parent's rule still sees the new operand, as it runs after the
        // operands in the same pass.
        if (operand_changed || (rewrote && !final)) changed = 1;
        if (final || (!rewrote && !operand_changed)) return;
    }
}

// Rules that undo one another would rewrite a node for ever: stop and name it.
void Simplifier::pass_limit(const Tree* t) const {
    // text and size can be relied on only after fclose has flushed the stream. The message is
    // copied into a string so that the buffer is already freed when Exec_Error is called, which
    // need not return.
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    std::fprintf(f, "Simplification of ");
    Tree::pretty_print(t, f);
    std::fprintf(f, " did not settle in %d passes", settings.max_passes);
    std::fclose(f);
    std::string message(text, size);
    std::free(text);
    Exec_Error(message.c_str());
}

// form_operands goes first, and a node it returns ends the rule. final marks a result that needs
// no further pass because what it is built from has already settled, as when the square of sqrt(x)
// turns into x.
Tree* Simplifier::rule(Tree* t, bool& rw, bool& final) {
    auto done = [&](Tree* r) {
        rw = true;
        return r;
    };
    if (Tree* r = form_operands(t, rw)) return r;
    Tree* a = t->arity >= 1 ? t->c1() : nullptr;
    switch (t->op) {
    case op::realval:
        return t->value() == 0 ? done(constant(t, 0)) : t;
    case op::negateop:
        return negations(t, rw);
    case op::intpower:
        return intpowers(t, rw);
    case op::square:
        if (is_const(a)) return done(constant(t, funeval(t, cval(a))));
        if (is(a, op::negateop)) {
            drop_negation(t, 1);
            return done(t);
        }
        if (is(a, op::sqrt)) {
            final = true;
            return done(keep(keep(t, 1), 1));
        }
        return t;
    case op::sqrt:
        // The root of a negative constant is left to the evaluator (see funeval).
        if (is_const(a) && cval(a) >= 0) return done(constant(t, funeval(t, cval(a))));
        // The square node is reused as the abs node. The absolute value keeps the result right for
        // negative x: with x = -3, the root of 9 is 3.
        if (is(a, op::square)) {
            a->set_op(op::abs);
            final = true;
            return done(keep(t, 1));
        }
        return t;
    case op::abs:
    case op::cosop:
    case op::coshop:
    case op::sechop:
        if (is_const(a)) return done(constant(t, funeval(t, cval(a))));
        // These functions are even, cos(-x) being cos(x), so the sign can simply go.
        if (is(a, op::negateop)) {
            drop_negation(t, 1);
            return done(t);
        }
        return t;
    case op::asinop:
    case op::atanop:
    case op::sinop:
    case op::tanop:
    case op::sinhop:
    case op::tanhop:
    case op::cothhop:
    case op::cschop:
    case op::erfop:
    case op::recipop:
    case op::signop:
        // The reciprocal of zero is left to the evaluator, which reports it.
        if (is_const(a) && !(t->op == op::recipop && cval(a) == 0))
            return done(constant(t, funeval(t, cval(a))));
        // The sign moves outside, where the enclosing node can absorb it: a + sin(-x) becomes a +
        // -(sin(x)) and then a - sin(x).
        if (is(a, op::negateop)) return done(hoist_negation(t, 1));
        return t;
    case op::logop:
    case op::log10op:
        // A logarithm of a constant that is not positive is left to the evaluator.
        if (is_const(a) && cval(a) >= 1e-300) return done(constant(t, funeval(t, cval(a))));
        return t;
    case op::expop:
        // An exponential that overflows is left to the evaluator (see funeval).
        if (is_const(a) && cval(a) <= exp_limit) return done(constant(t, funeval(t, cval(a))));
        return t;
    case op::acosop:
    case op::erfcop:
    case op::ustepf:
        if (is_const(a)) return done(constant(t, funeval(t, cval(a))));
        return t;
    case op::addop:
        return sums(t, rw);
    case op::subop:
        return differences(t, rw);
    case op::mulop:
        return products(t, rw);
    case op::divop:
        return quotients(t, rw);
    case op::powerop:
        return powerfuns(t, rw);
    case op::modop:
    case op::atan2op:
    case op::minop:
    case op::maxop:
    case op::urampf:
    case op::upulsef:
        if (is_const(a) && is_const(t->c2()))
            return done(constant(t, funeval2(t, cval(a), cval(t->c2()))));
        return t;
    case op::ltnop:
    case op::leqop:
    case op::equop:
    case op::neqop:
    case op::geqop:
    case op::gtrop:
    case op::logor:
    case op::logand:
        return relations(t, rw);
    case op::integral:
    case op::bintegral:
        if (is_zero(a)) return done(constant(t, 0));
        if (is(a, op::negateop)) return done(hoist_negation(t, 1));
        return t;
    case op::deriv:
        // A coordinate differentiated by itself gives 1, by another coordinate 0. If tags[1] is
        // not 0 the node goes on to the tests shared with the other differential operators.
        if (is(a, op::coordop) && t->tags[1] == 0) {
            final = true;
            return done(constant(t, t->tags[0] == a->index ? 1 : 0));
        }
        [[fallthrough]];
    case op::vdiv:
    case op::grad:
    case op::vcurl:
    case op::del2:
        if (is_const(a) || is(a, op::nullvector)) return done(constant(t, 0));
        if (is(a, op::negateop)) return done(hoist_negation(t, 1));
        return t;
    case op::ifthen:
        // The third operand is the condition: constant zero selects the second operand, another
        // constant the first. With a condition that is not constant, the node can still collapse
        // below if both branches are equal.
        if (is_zero(t->c3())) return done(keep(t, 2));
        if (is_const(t->c3())) return done(keep(t, 1));
        [[fallthrough]];
    case op::swageif:
    case op::rampif:
        if (Tree::equal(t->c1(), t->c2())) return done(keep(t, 1));
        return t;
    case op::nodexyz:
        if (is(a, op::pointval) && t->index >= 1 && t->index <= 3 && t->index <= a->arity) {
            final = true;
            Tree* coordinate = a->child(t->index);
            // Emptying the slot detaches the coordinate, so that freeing t together with the point
            // does not free the coordinate too.
            a->slot(t->index) = nullptr;
            Tree::free_tree(&t);
            return done(coordinate);
        }
        return t;
    case op::sumop:
        if (is_zero(t->c3())) return done(constant(t, 0));
        return t;
    case op::subdef:
        if (is_const(a)) return done(constant(t, cval(a)));
        return t;
    case op::subref:
        // Only the number is read from the target, which itself stays as it is; the reference node
        // becomes a constant.
        if (is_const(t->target())) return done(constant(t, cval(t->target())));
        return t;
    default:
        return forms(t, rw);
    }
}

// Pushes a minus sign into the operand where it can be absorbed: -(a - b) becomes b - a by
// swapping, and -(-x) becomes x. Elsewhere the negation stays outside for the enclosing node to
// use.
Tree* Simplifier::negations(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::negations");
    Tree* x = t->c1();
    rw = true;
    if (is_const(x)) return constant(t, -cval(x));
    if (is(x, op::negateop)) return keep(keep(t, 1), 1);
    if (is(x, op::subop)) {
        std::swap(x->slot(1), x->slot(2));
        return keep(t, 1);
    }
    if (is(x, op::mulop)) {
        // A product takes the sign only through a factor that is itself a difference or negation:
        // -(x*(a - b)) becomes x*(b - a). Otherwise it must stay outside, because mult_signs lifts
        // negated factors out and the two rules would undo each other.
        int k = is_difference_or_negation(x->c2()) ? 2 : is_difference_or_negation(x->c1()) ? 1 : 0;
        if (k == 0) {
            rw = false;
            return t;
        }
        bool ignored = false;
        // The recursion goes one level deep, as a difference or a negation absorbs the new sign at
        // once. Its flag can be ignored because rw is already true.
        x->slot(k) = negations(Tree::new_unary(x->child(k), op::negateop), ignored);
        return keep(t, 1);
    }
    if (is(x, op::complex0) || is(x, op::nullvector)) return keep(t, 1);
    if (is_composite_value(x)) {
        for (int k = 1; k <= x->arity; k++)
            if (x->child(k)) x->slot(k) = Tree::new_unary(x->child(k), op::negateop);
        return keep(t, 1);
    }
    rw = false;
    return t;
}

Tree* Simplifier::intpowers(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::intpowers");
    Tree* x = t->c1();
    int n = t->index;
    rw = true;
    if (is_zero(x)) return constant(t, 0);
    if (is_const(x)) return constant(t, std::pow(cval(x), n));
    if (n == 0) return constant(t, 1);
    if (n == 1) return keep(t, 1);
    // The exponent is cleared from index, and x^2 then meets the rules for square, so that (-y)^2
    // loses its sign on the next pass.
    if (n == 2) {
        t->set_op_index(op::square, 0);
        return t;
    }
    rw = false;
    return t;
}

Tree* Simplifier::powerfuns(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::powerfuns");
    Tree* a = t->c1();
    Tree* b = t->c2();
    rw = true;
    // Zero operands are kept away from std::pow and left to the tests below. An undefined power
    // such as (-2)^0.5 yields NaN and is reported here with its own message, before the general
    // check in settle.
    if (is_const(a) && is_const(b) && cval(a) != 0 && cval(b) != 0) {
        double v = 0;
        try {
            v = std::pow(cval(a), cval(b));
        } catch (const RTException&) {
            script_error_at(t, "Illegal Power Function");
        }
        if (!std::isfinite(v)) script_error_at(t, "Illegal Power Function");
        return constant(t, v);
    }
    if (is_const_value(a, 1) || is_zero(b)) return constant(t, 1);
    if (a->value_class == (uint8_t)ValueClass::Complex) {
        // A complex base turns a^b into cexp(b * clog(a)), with t reused as the outer node. Slot 2
        // must be cleared, since b now hangs below the product and would otherwise have two
        // parents.
        Tree* log = Tree::new_unary(a, op::clogop);
        Tree* product = binary(op::mulop, b, log, t);
        t->set_op(op::cexpop);
        t->slot(1) = product;
        t->slot(2) = nullptr;
        t->value_class = (uint8_t)ValueClass::Complex;
        return t;
    }
    if (is_const_value(b, 1)) return keep(t, 1);
    if (is_const_value(b, 0.5)) {
        Tree::free_tree(&t->slot(2));
        t->set_op(op::sqrt);
        return t;
    }
    // A whole exponent smaller than 32768 in size moves from an operand into the node's index: x^3
    // becomes an intpower with index 3, while x^2 goes on to become a square. rw stays true
    // whatever intpowers reports, since the node has already changed.
    if (is_const(b) && cval(b) == std::floor(cval(b)) && std::fabs(cval(b)) < 32768) {
        int n = (int)cval(b);
        Tree::free_tree(&t->slot(2));
        t->set_op_index(op::intpower, n);
        bool ignored = false;
        return intpowers(t, ignored);
    }
    rw = false;
    return t;
}

Tree* Simplifier::mult_signs(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::mult_signs");
    // Serves products and quotients alike: two minus signs cancel, and a single one moves outside,
    // so (-a)/b becomes -(a/b).
    bool na = is(t->c1(), op::negateop), nb = is(t->c2(), op::negateop);
    rw = na || nb;
    if (na && nb) {
        drop_negation(t, 1);
        drop_negation(t, 2);
        return t;
    }
    if (na) return hoist_negation(t, 1);
    if (nb) return hoist_negation(t, 2);
    return t;
}

Tree* Simplifier::products(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::products");
    Tree* r = mult_signs(t, rw);
    if (rw) return r;
    Tree* a = t->c1();
    Tree* b = t->c2();
    auto leaf_reference = [](const Tree* x) {
        return is(x, op::param) || is(x, op::stageparam) || is(x, op::fargop);
    };
    // With one of these factors only the sign rule applies; not even a zero or a one on the other
    // side folds. rw is still false here from mult_signs.
    if (leaf_reference(a) || leaf_reference(b)) return t;
    rw = true;
    // For this class products are spread over sums before constants fold. collect leaves products
    // of this class alone, so the terms are not joined again.
    if (t->rhs_class == RhsEigen) {
        if (is_sum_or_difference(a)) return Tree::distribute_right(t);
        if (is_sum_or_difference(b)) return Tree::distribute_left(t);
    }
    if (is_zero(a) || is_zero(b)) return constant(t, 0);
    if (is(a, op::nullvector)) return keep(t, 1);
    if (is(b, op::nullvector)) return keep(t, 2);
    // A constant factor folds into the other factor's constant.
    for (int k : {1, 2}) {
        Tree* c = t->child(k);
        Tree* other = t->child(3 - k);
        if (!is_const(c) || (k == 2 && is_const(a))) continue;
        double v = cval(c);
        if (is_const(other)) return constant(t, v * cval(other));
        if (v == 1) return keep(t, 3 - k);
        // t is reused as the negation. Both of its slots are overwritten before c is freed, so t
        // never points at a freed node.
        if (v == -1) {
            t->set_op(op::negateop);
            t->slot(1) = other;
            t->slot(2) = nullptr;
            Tree::free_tree(&c);
            return t;
        }
        // 2*(x*3) becomes x*6: the inner constant is updated in place, and the outer node goes
        // together with its own constant.
        if (Tree** kslot = constant_factor(other, true)) {
            Tree::set_constant(*kslot, v * cval(*kslot));
            return keep(t, 3 - k);
        }
        if (is_composite_value(other)) {
            distribute_over(other, c, op::mulop, true);
            return keep(t, 3 - k);
        }
    }
    // Quotient factors: cancel or take the other factor into the numerator.
    for (int k : {2, 1}) {
        Tree* q = t->child(k);
        Tree* f = t->child(3 - k);
        if (!is(q, op::divop)) continue;
        Tree* d = q->c2();
        // x*(n/x) becomes n. One power higher, x*(n/x^2) becomes n/x, and x*(n/x^3) becomes n/x^2
        // by lowering the index to 2, which a later pass turns into a square.
        if (Tree::equal(f, d)) {
            Tree::free_tree(&t->slot(3 - k));
            return keep(keep(t, k), 1);
        }
        if ((is(d, op::square) || is(d, op::intpower)) && Tree::equal(d->c1(), f)) {
            if (is(d, op::square))
                q->slot(2) = keep(d, 1);
            else
                d->index -= 1;
            Tree::free_tree(&t->slot(3 - k));
            return keep(t, k);
        }
        // f*(n/d) becomes (f*n)/d; (n/d)*f becomes (n*f)/d.
        t->slot(k) = q->c1();
        q->slot(1) = t;
        return q;
    }
    // Negative integer powers become divisions.
    for (int k : {1, 2}) {
        // x^-3*b becomes b/x^3: the exponent's sign flips in place, and the operands swap if the
        // power stood first, since it must be the denominator. An exponent that comes out as 1
        // disappears on the next pass.
        Tree* p = t->child(k);
        if (!is(p, op::intpower) || p->index >= 0) continue;
        p->index = -p->index;
        t->set_op(op::divop);
        if (k == 1) std::swap(t->slot(1), t->slot(2));
        return t;
    }
    // A coordinate is multiplied out over a sum. collect therefore refuses to pull out a common
    // coordinate, or the two rules would rewrite the node back and forth.
    if (is(a, op::coordop) && is_sum_or_difference(b)) return Tree::distribute_left(t);
    if (is(b, op::coordop) && is_sum_or_difference(a)) return Tree::distribute_right(t);
    // This rule and the next two bring a constant to the front, where an enclosing product can
    // fold it: (2*x)*y becomes 2*(x*y), and 3 times that becomes 6*(x*y).
    if (is(a, op::mulop) && is_const(a->c1())) { // (k*x)*b becomes k*(x*b)
        t->slot(1) = a->c2();
        a->slot(2) = t;
        return a;
    }
    if (is(b, op::mulop) && is_const(b->c1())) { // a*(k*y) becomes k*(a*y)
        t->slot(2) = b->c2();
        b->slot(2) = t;
        return b;
    }
    if (is(b, op::mulop) && is_const(b->c2())) { // a*(x*k) becomes k*(x*a)
        Tree* k = b->c2();
        b->slot(2) = a;
        t->slot(1) = k;
        t->slot(2) = b;
        return t;
    }
    if (Tree::equal(a, b)) {
        Tree::free_tree(&t->slot(2));
        t->set_op_index(op::square, 0);
        return t;
    }
    rw = false;
    return t;
}

// Removes one occurrence of factor from a tree of products by putting its sibling in the product's
// place; n is a reference so that the replacement reaches the parent's slot. Direct factors are
// tried before nested products: cancelling y in (x*y)*z gives x*z. On false the tree is unchanged.
bool Simplifier::left_cancel(Tree*& n, const Tree* factor) {
    TRACE_FN("Simplifier::left_cancel");
    if (!is(n, op::mulop)) return false;
    for (int k : {1, 2})
        if (Tree::equal(n->child(k), factor)) {
            n = keep(n, 3 - k);
            return true;
        }
    for (int k : {1, 2})
        if (is(n->child(k), op::mulop) && left_cancel(n->slot(k), factor)) return true;
    return false;
}

Tree* Simplifier::quotients(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::quotients");
    Tree* r = mult_signs(t, rw);
    if (rw) return r;
    Tree* n = t->c1();
    Tree* d = t->c2();
    if (is(d, op::complexval)) return t; // complex denominators have rules of their own
    rw = true;
    if (is_zero(n)) return constant(t, 0);
    if (is_const(n)) {
        double c = cval(n);
        if (is_const(d)) {
            double a = cval(d);
            if (a == 0) { // a constant divided by zero is left as written
                rw = false;
                return t;
            }
            if (std::fabs(a) > 1e-300) return constant(t, c / a);
            // An overflowing quotient is the numerator times 1e300 (bounded to stay finite).
            double big = std::fabs(c) < 1e8 ? std::fabs(c) * 1e300 : 1e308;
            // The sign comes from comparing those of c and a: 5 divided by -1e-305 gives -5e300.
            return constant(t, (c < 0) != (a < 0) ? -big : big);
        }
        // 6/(2*x) becomes 3/x. The constant is read before keep frees the product that holds it.
        if (Tree** kslot = constant_factor(d, false)) {
            double k = cval(*kslot);
            Tree::set_constant(n, c / k);
            t->slot(2) = keep(d, kslot == &d->slot(1) ? 2 : 1);
            return t;
        }
        if (is(d, op::divop) && is_const(d->c1())) { // c/(k/y) becomes (c/k)*y
            Tree::set_constant(n, c / cval(d->c1()));
            t->slot(2) = keep(d, 2);
            t->set_op(op::mulop);
            return t;
        }
        if (is(d, op::divop) && is_const(d->c2())) { // c/(x/k) becomes (c*k)/x
            Tree::set_constant(n, c * cval(d->c2()));
            t->slot(2) = keep(d, 1);
            return t;
        }
    }
    // After a successful cancellation the local n may name a freed node; what remains of the
    // numerator is in slot 1 of t.
    if (is(n, op::mulop) && left_cancel(t->slot(1), d)) return keep(t, 1);
    if ((is(n, op::complexval) && d->value_class == (uint8_t)ValueClass::Scalar) ||
        is(n, op::vector) || is(n, op::tensor)) {
        // The denominator may be a whole expression here, not just a constant, and is copied for
        // each operand: (x, y)/d becomes (x/d, y/d).
        distribute_over(n, d, op::divop, false);
        return keep(t, 1);
    }
    if (is(n, op::complex0) || is(n, op::nullvector)) return keep(t, 1);
    // Only a numerator that is not constant gets this far with a zero denominator, as a constant
    // over a constant has already returned.
    if (is_zero(d)) script_error_at(t, "DIVIDE BY ZERO!");
    if (is_const(d) && std::fabs(cval(d)) > 1e-300) {
        if (cval(d) == 1) return keep(t, 1);
        // x/4 becomes x*0.25, so that the product rules can merge the factor with other constants.
        // Denominators of 1e-300 or less in size stay divisions, which keeps the reciprocal
        // finite.
        Tree::set_constant(d, 1 / cval(d));
        t->set_op(op::mulop);
        return t;
    }
    if (is(d, op::coordop) && is_sum_or_difference(n)) return Tree::distribute_right(t);
    // A reference to the numerator's own node also counts as equal; that test compares addresses,
    // not contents.
    if (Tree::equal(n, d) || (is(d, op::subref) && d->target() == n)) return constant(t, 1);
    rw = false;
    return t;
}

// X*c + X*Y becomes X*(c + Y) for a coordinate c, Y*Z + W*Z becomes (Y + W)*Z; p/d + q/d
// becomes (p + q)/d; likewise for differences.
Tree* Simplifier::collect(Tree* t, int code, bool& rw) {
    Tree* a = t->c1();
    Tree* b = t->c2();
    // In each case t moves inside as the new sum, a becomes the outer node, and b is freed along
    // with its copy of the common factor. t keeps its operator, so the same steps serve sums and
    // differences.
    if (settings.domulmul && is(a, op::mulop) && is(b, op::mulop) && a->rhs_class != RhsEigen &&
        b->rhs_class != RhsEigen) {
        if (is(a->c2(), op::coordop)) {
            // A coordinate must not become the common factor, because products would multiply it
            // out again and the node would not settle. For the same reason a common coordinate
            // denominator is refused below, since quotients splits a sum over it.
            if (is(a->c1(), op::coordop) || !Tree::equal(a->c1(), b->c1())) return t;
            t->slot(1) = a->c2();
            t->slot(2) = keep(b, 2);
            a->slot(2) = t;
            rw = true;
            return a;
        }
        if (Tree::equal(a->c2(), b->c2())) {
            t->slot(1) = a->c1();
            t->slot(2) = keep(b, 1);
            a->slot(1) = t;
            rw = true;
            return a;
        }
        return t;
    }
    if (settings.dodivdiv && is(a, op::divop) && is(b, op::divop) && !is(a->c2(), op::coordop) &&
        Tree::equal(a->c2(), b->c2())) {
        t->slot(1) = a->c1();
        t->slot(2) = keep(b, 1);
        a->slot(1) = t;
        rw = true;
        return a;
    }
    (void)code;
    return t;
}

Tree* Simplifier::sums(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::sums");
    Tree* a = t->c1();
    Tree* b = t->c2();
    rw = true;
    if (is(a, op::negateop)) { // -x + b becomes b - x
        t->slot(1) = b;
        t->slot(2) = keep(a, 1);
        t->set_op(op::subop);
        return t;
    }
    if (is(b, op::negateop)) {
        drop_negation(t, 2);
        t->set_op(op::subop);
        return t;
    }
    if (is_const(a) && is_const(b)) return constant(t, cval(a) + cval(b));
    if (is_zero(a)) return keep(t, 2);
    if (is_zero(b)) return keep(t, 1);
    rw = false;
    return collect(t, op::addop, rw);
}

Tree* Simplifier::differences(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::differences");
    Tree* a = t->c1();
    Tree* b = t->c2();
    rw = true;
    if (is_const(a) && is_const(b)) return constant(t, cval(a) - cval(b));
    if (is_zero(a)) {
        Tree* operand = keep(t, 2);
        return Tree::new_unary(operand, op::negateop);
    }
    if (is_zero(b)) return keep(t, 1);
    if (is(a, op::negateop)) {
        // The locals a and b still hold the old operands, so overwriting slot 1 of t before a is
        // used loses nothing.
        if (is(b, op::negateop)) { // -x - -y becomes y - x
            t->slot(1) = keep(b, 1);
            t->slot(2) = keep(a, 1);
            return t;
        }
        t->slot(1) = keep(a, 1); // -x - b becomes -(x + b)
        t->set_op(op::addop);
        return Tree::new_unary(t, op::negateop);
    }
    if (is(b, op::negateop)) {
        drop_negation(t, 2);
        t->set_op(op::addop);
        return t;
    }
    // Different operators rule out equal operands and the forms collect handles, so only cases
    // where one side contains or refers to the other remain. The 0 - x from the first of them
    // becomes -x on the next pass.
    if (a->op != b->op) {
        if (is(a, op::subop) && Tree::equal(a->c1(), b)) { // (b - x) - b becomes 0 - x
            Tree::set_constant(a->c1(), 0);
            return keep(t, 1);
        }
        if (is(b, op::subop) && Tree::equal(b->c1(), a)) // a - (a - y) becomes y
            return keep(keep(t, 2), 2);
        if (is(b, op::subref) && b->target() == a) return constant(t, 0);
        rw = false;
        return t;
    }
    rw = false;
    // Equal products can be caught here first: x*y - x*y becomes (x - x)*y, which the following
    // passes reduce to 0. Equal operands that collect leaves alone fold below.
    Tree* r = collect(t, op::subop, rw);
    if (rw) return r;
    if (Tree::equal(a, b)) {
        rw = true;
        return constant(t, 0);
    }
    return t;
}

Tree* Simplifier::relations(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::relations");
    Tree* a = t->c1();
    Tree* b = t->c2();
    rw = true;
    if (is_const(a) && is_const(b)) {
        double x = cval(a), y = cval(b);
        bool v = false;
        switch (t->op) {
        case op::ltnop:
            v = x < y;
            break;
        case op::leqop:
            v = x <= y;
            break;
        case op::equop:
            v = x == y;
            break;
        case op::neqop:
            v = x != y;
            break;
        case op::geqop:
            v = x >= y;
            break;
        case op::gtrop:
            v = x > y;
            break;
        // For both logical operators an operand counts as true only when greater than 0, so -1 OR
        // 0 folds to 0.
        case op::logor:
            v = x > 0 || y > 0;
            break;
        default:
            v = x > 0 && y > 0;
            break;
        }
        return constant(t, v ? 1 : 0);
    }
    // Relies on the comparison codes standing together from ltnop to gtrop, with logor and logand
    // outside. Negating both sides reverses a comparison, so -x < -y becomes y < x with the
    // operator unchanged.
    bool comparison = t->op >= op::ltnop && t->op <= op::gtrop;
    if (comparison && is(a, op::negateop) && is(b, op::negateop)) {
        t->slot(1) = keep(b, 1);
        t->slot(2) = keep(a, 1);
        return t;
    }
    // Both sides stand for the same definition, recognised by its address, so the outcome is known
    // without its value: the comparisons that admit equality give 1, the others 0.
    if (comparison && (is(a, op::subdef) || is(a, op::subref)) && is(b, op::subref)) {
        const Tree* ta = is(a, op::subdef) ? a : a->target();
        if (ta == b->target()) {
            bool inclusive = t->op == op::leqop || t->op == op::equop || t->op == op::geqop;
            return constant(t, inclusive ? 1 : 0);
        }
    }
    rw = false;
    return t;
}

// Folding and evaluation agree operator by operator: a constant is folded only where the
// folded value is the one evaluation gives; elsewhere the node stays for the evaluator,
// which reports the fault.
//
//   operator      folded                          left to evaluation
//   SQRT(c)       c >= 0: sqrt(c)                 c < 0 (evaluation: -sqrt(-c), status bit)
//   EXP(c)        c <= 690.7755279: exp(c)        larger c (evaluation raises an overflow)
//   LN, LOG10(c)  c >= 1e-300                     smaller c (evaluation reports the argument)
//   ASIN, ACOS(c) |c| <= 1.00001, clamped to 1    larger |c|: "ASIN/ACOS Argument Out of Range"
//   a/b           |b| > 1e-300; 0: "DIVIDE BY ZERO!"; smaller |b|: +-1e300 (as evaluation)
//   COTH, CSCH(c) |c| > 1e-37; smaller |c|: 0 (as evaluation)
//   RECIP(c)      c != 0                          0 (evaluation: "Reciprocal of Zero")
//   other         always, by the same library functions evaluation uses
double Simplifier::funeval(const Tree* t, double c) const {
    TRACE_FN("Simplifier::funeval");
    switch (t->op) {
    case op::square:
        return c * c;
    case op::sqrt:
        return std::sqrt(std::fabs(c));
    case op::abs:
        return std::fabs(c);
    case op::asinop:
    case op::acosop: {
        // An argument slightly past 1 is tolerated: 1.000005 is clamped to 1, so that the arcsine
        // gives pi/2 and not NaN.
        bool asin = t->op == op::asinop;
        if (std::fabs(c) > 1.00001)
            script_error_at(t, asin ? "ASIN Argument Out of Range" : "ACOS Argument Out of Range");
        double x = std::fmax(-1.0, std::fmin(1.0, c));
        return asin ? std::asin(x) : std::acos(x);
    }
    case op::atanop:
        return std::atan(c);
    case op::sinop:
        return std::sin(c);
    case op::cosop:
        return std::cos(c);
    case op::tanop:
        return std::tan(c);
    case op::sinhop:
        return std::sinh(c);
    case op::coshop:
        return std::cosh(c);
    case op::tanhop:
        return std::tanh(c);
    case op::sechop:
        return 1 / std::cosh(c);
    case op::cothhop:
        return std::fabs(c) > 1e-37 ? std::cosh(c) / std::sinh(c) : 0;
    case op::cschop:
        return std::fabs(c) > 1e-37 ? 1 / std::sinh(c) : 0;
    case op::erfcop:
        return special::erfc(c);
    case op::erfop:
        return 1 - special::erfc(c);
    case op::expop:
        return std::exp(c);
    case op::logop:
        return std::log(c);
    case op::log10op:
        return std::log(c) / std::log(10.0);
    case op::recipop:
        return 1 / c;
    // Zero takes the upper value here and in the step below: both give 1 for c = 0.
    case op::signop:
        return c < 0 ? -1 : 1;
    case op::ustepf:
        return c < 0 ? 0 : 1;
    default:
        Tree::illegal_operator(t, caption);
    }
}

double Simplifier::funeval2(const Tree* t, double a, double b) const {
    TRACE_FN("Simplifier::funeval2");
    switch (t->op) {
    case op::modop:
        // A zero divisor makes this NaN, which settle then reports as an invalid operation.
        return std::fmod(a, b);
    case op::atan2op:
        return std::atan2(a, b);
    case op::minop:
        return a < b ? a : b;
    case op::maxop:
        return a > b ? a : b;
    case op::urampf:
        // The fraction is the share of the span from b to a that lies above zero: a = 1 and b = -3
        // give 1/4. It is used only with a >= 0 and b < 0, so the denominator is positive.
        return a < 0 ? 0 : b < 0 ? a / (a - b) : 1;
    case op::upulsef: {
        // The pulse is 1 while a is above zero and b below it, with edges smoothed over a distance
        // w to either side: a = 1 and b = -1 give w = 0.02 and the result 1. On the first edge the
        // argument of half_erfc runs from 4 at a = -w to -4 at a = w. If a < b, w is negative and
        // the first test returns 0, so the divisions are reached only with w > 0.
        double w = 0.01 * (a - b);
        if (a < -w || b > w) return 0;
        if (a < w) return half_erfc(-4 * a / w);
        if (b > -w) return half_erfc(4 * b / w);
        return 1;
    }
    default:
        Tree::illegal_operator(t, caption);
    }
}
