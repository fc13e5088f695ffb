// Simplification of complex, vector and tensor forms: complex functions of explicit
// complex values, vector and tensor operators of explicit `vector` and `tensor` nodes,
// and explicit forms as operands of sums, differences, products and quotients.
#include <cmath>

#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// The null test lets callers pass operands an operator doesn't have: form_operands and forms set
// `b` to null for one-operand nodes and then test it freely.
bool is(const Tree* t, int code) {
    return t && t->op == code;
}
// Recognises both spellings of a scalar zero, the realzero node and a realval holding 0. A
// nullvector doesn't count, so callers that accept one test for it separately.
bool is_zero(const Tree* t) {
    return is(t, op::realzero) || (is(t, op::realval) && t->value() == 0);
}
bool is_vec(const Tree* t) {
    return is(t, op::vector);
}
bool is_ten(const Tree* t) {
    return is(t, op::tensor);
}
bool is_cx(const Tree* t) {
    return is(t, op::complexval);
}
// A scalar operand: not an explicit complex, vector or tensor form, classified Scalar.
bool scalar(const Tree* t) {
    // A null operand is not a scalar, so a rule that needs a scalar partner fails here instead of
    // dereferencing it.
    if (!t) return false;
    switch (t->op) {
    case op::complexval:
    case op::complex0:
    case op::vector:
    case op::nullvector:
    case op::tensor:
        return false;
    default:
        // Operators outside the explicit forms above are judged by their recorded value_class, so
        // a node built without the right class can switch off the rules that ask for a scalar.
        return t->value_class == (uint8_t)ValueClass::Scalar;
    }
}

bool of_class(const Tree* t, ValueClass c) {
    return t && t->value_class == (uint8_t)c;
}

// Takes ownership of `a` and `b` by linking them into the new node. A subtree must therefore be
// passed to one parent only; a second use needs copy().
Tree* node(int code, Tree* a, Tree* b = nullptr) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    if (b) t->slot(2) = b;
    return t;
}
Tree* cx(Tree* re, Tree* im) {
    return node(op::complexval, re, im);
}
Tree* sq(Tree* a) {
    return node(op::square, a);
}
Tree* neg(Tree* a) {
    return node(op::negateop, a);
}
Tree* copy(const Tree* t) {
    return Tree::copy(t);
}
// Child k taken out of t.
Tree* take(Tree* t, int k) {
    Tree* c = t->child(k);
    // Clearing the slot is what transfers ownership: when t is freed later, the child taken out is
    // no longer reachable from it.
    t->slot(k) = nullptr;
    return c;
}
// The node that replaces t, with t and what is left of its children freed.
Tree* replace(Tree* t, Tree* by) {
    by->loc = t->loc;
    // Frees whatever still hangs below t, so `by` and its parts must already have been detached
    // with take() or copied. The location is read from t before this point.
    Tree::free_tree(&t);
    return by;
}
// An explicit form of n operands.
Tree* form(int code, int n) {
    Tree* t = new Tree(code);
    // Vector and tensor nodes vary in size, so the operand count is set by hand. It is stored in
    // eight bits, and the caller fills slots 1 to n.
    t->arity = (uint8_t)n;
    return t;
}

// The value class of a derivative operator over a real operand.
uint8_t operator_class(int code, const Tree* operand, int dimension) {
    // A missing operand is treated as a scalar.
    const uint8_t o = operand ? operand->value_class : (uint8_t)ValueClass::Scalar;
    const uint8_t S = (uint8_t)ValueClass::Scalar, V = (uint8_t)ValueClass::Vector,
                  T = (uint8_t)ValueClass::Tensor;
    // The gradient raises the rank by one and the divergence lowers it: grad of a scalar is a
    // vector and of a vector a tensor, while vdiv of a tensor is a vector. In one dimension vdiv
    // gives a scalar whatever its operand's class. Operators not listed keep the operand's class.
    switch (code) {
    case op::grad:
        return o == S ? V : o == V ? T : o;
    case op::vdiv:
        return o == V || dimension == 1 ? S : o == T ? V : o;
    case op::vcurl:
        return V;
    default:
        return o;
    }
}

[[noreturn]] void expansion_missing(const Tree* t) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s of an explicit vector needs the expansion of vector operators, which is "
                  "not available",
                  operator_info(t->op).display);
    Exec_Error(text);
}

} // namespace

// Explicit forms as operands; null when none of these rules applies.
Tree* Simplifier::form_operands(Tree* t, bool& rw) {
    // Operands are fetched by arity, so the tests below see null for one that doesn't exist.
    Tree* a = t->arity >= 1 ? t->c1() : nullptr;
    Tree* b = t->arity >= 2 ? t->c2() : nullptr;
    auto done = [&](Tree* r) {
        rw = true;
        return r;
    };
    switch (t->op) {
    case op::addop:
    case op::subop: {
        bool add = t->op == op::addop;
        int code = t->op;
        // Adding or subtracting complex zero leaves the left operand. Zero on the left can be
        // dropped only for a sum; a difference needs the negation further down.
        if (is_cx(a) && is(b, op::complex0)) return done(replace(t, take(t, 1)));
        if (add && is(a, op::complex0) && is_cx(b)) return done(replace(t, take(t, 2)));
        // Combines real with real and imaginary with imaginary. The four takes use different
        // slots, so the order in which the arguments are evaluated doesn't matter.
        if (is_cx(a) && is_cx(b))
            return done(replace(
                t, cx(node(code, take(a, 1), take(b, 1)), node(code, take(a, 2), take(b, 2)))));
        // A scalar touches only the real part: (3 + 4i) - 2 becomes (3 - 2) + 4i.
        if (is_cx(a) && scalar(b))
            return done(replace(t, cx(node(code, take(a, 1), take(t, 2)), take(a, 2))));
        if (add && scalar(a) && is_cx(b))
            return done(replace(t, cx(node(code, take(t, 1), take(b, 1)), take(b, 2))));
        if (!add && is(a, op::complex0) && is_cx(b))
            return done(replace(t, cx(neg(take(b, 1)), neg(take(b, 2)))));
        // With the complex value on the right of a difference, its imaginary part changes sign: 5
        // - (3 + 4i) becomes (5 - 3) - 4i.
        if (!add && scalar(a) && is_cx(b))
            return done(replace(t, cx(node(code, take(t, 1), take(b, 1)), neg(take(b, 2)))));
        // A tensor with an operand that only tensorizes into one.
        if (is_ten(a) != is_ten(b) && !is_vec(a) && !is_vec(b)) {
            // Picks the operand that is not yet a tensor. tensorize may hand back a different
            // node, so the slot is rewritten and both local pointers are read again before the
            // comparison below.
            int k = is_ten(a) ? 2 : 1;
            t->slot(k) = tensorize(t->child(k));
            a = t->c1();
            b = t->c2();
        }
        if ((is_vec(a) && is_vec(b)) || (is_ten(a) && is_ten(b))) {
            // Checked before a component is taken, so both operands are still intact when the
            // error is raised.
            if (a->arity != b->arity) {
                const char* what =
                    is_vec(a) ? "Incompatible vector dimensions" : "Incompatible tensor dimensions";
                if (!add && is_vec(a)) Exec_Error(what);
                script_error_at(t, "%s", what);
            }
            // Works componentwise for vectors and row by row for tensors. A tensor's entries are
            // thus sums of rows, which the same rule can reduce when those nodes are simplified.
            Tree* r = form(a->op, a->arity);
            for (int k = 1; k <= a->arity; k++)
                r->slot(k) = node(code, take(a, k), take(b, k));
            return done(replace(t, r));
        }
        if (is_vec(a) && is(b, op::nullvector)) return done(replace(t, take(t, 1)));
        if (add && is(a, op::nullvector) && (is_vec(b) || is(b, op::nullvector)))
            return done(replace(t, take(t, 2)));
        if (!add && is(a, op::nullvector) && is_vec(b)) {
            // nullvector - v is -v. The components are negated inside b, which then replaces the
            // difference.
            for (int k = 1; k <= b->arity; k++)
                b->slot(k) = neg(b->child(k));
            return done(replace(t, take(t, 2)));
        }
        return nullptr;
    }
    case op::mulop:
        if (is_cx(a) && is_cx(b)) {
            // Expands (a1 + i a2)(b1 + i b2). The originals go into the real part and copies into
            // the imaginary one, since a node can have only one parent. For (1 + 2i)(3 + 4i) the
            // parts are 1*3 - 2*4 = -5 and 3*2 + 1*4 = 10.
            Tree *a1 = take(a, 1), *a2 = take(a, 2), *b1 = take(b, 1), *b2 = take(b, 2);
            Tree* re = node(op::subop, node(op::mulop, a1, b1), node(op::mulop, a2, b2));
            Tree* im = node(op::addop, node(op::mulop, copy(b1), copy(a2)),
                            node(op::mulop, copy(a1), copy(b2)));
            return done(replace(t, cx(re, im)));
        }
        if (is_cx(b) && !is_cx(a)) {
            // Moves the complex factor to the left so the rules below need only one order. This
            // cannot repeat on the same pair, because afterwards the right factor is not complex.
            t->slot(1) = b;
            t->slot(2) = a;
            return done(t);
        }
        // The scalar scales both parts, so one of them gets a copy and the other the original.
        if (is_cx(a) && scalar(b)) {
            Tree* x = take(t, 2);
            a->slot(1) = node(op::mulop, a->child(1), copy(x));
            a->slot(2) = node(op::mulop, a->child(2), x);
            return done(replace(t, take(t, 1)));
        }
        if (is_vec(a) && is_vec(b)) {
            // The product of two vectors is their outer product, with entry (i, j) = a(i)*b(j).
            // Vectors of 2 and 3 components give 2 rows of 3. Components are copied because they
            // recur across rows and columns; the originals are freed along with t.
            Tree* r = form(op::tensor, a->arity);
            for (int i = 1; i <= a->arity; i++) {
                Tree* row = form(op::vector, b->arity);
                for (int j = 1; j <= b->arity; j++)
                    row->slot(j) = node(op::mulop, copy(a->child(i)), copy(b->child(j)));
                r->slot(i) = row;
            }
            return done(replace(t, r));
        }
        // Distributes the other factor over the components of a vector or the rows of a tensor,
        // looking at the left operand first. The factor stays on its own side, so the order of the
        // product is kept.
        for (int k : {1, 2}) {
            Tree* f = t->child(k);
            if (!is_vec(f) && !is_ten(f)) continue;
            Tree* other = t->child(3 - k);
            for (int i = 1; i <= f->arity; i++)
                f->slot(i) = k == 1 ? node(op::mulop, f->child(i), copy(other))
                                    : node(op::mulop, copy(other), f->child(i));
            return done(replace(t, take(t, k)));
        }
        return nullptr;
    case op::divop:
        if (is_cx(b)) {
            // Multiplies by the conjugate over the squared modulus: x / (3 + 4i) becomes x*(3 -
            // 4i) / (3² + 4²). The denominator must be built from copies before the parts are
            // taken out of b for the conjugate.
            Tree* c = b->child(1);
            Tree* d = b->child(2);
            Tree* denominator = node(op::addop, sq(copy(c)), sq(copy(d)));
            Tree* conjugate = cx(take(b, 1), neg(take(b, 2)));
            return done(
                replace(t, node(op::divop, node(op::mulop, take(t, 1), conjugate), denominator)));
        }
        // Divides part by part, with a fresh copy of the divisor for each. The original divisor
        // stays in t and is freed there.
        if ((is_cx(a) && scalar(b)) || is_vec(a) || is_ten(a)) {
            for (int i = 1; i <= a->arity; i++)
                a->slot(i) = node(op::divop, a->child(i), copy(b));
            return done(replace(t, take(t, 1)));
        }
        return nullptr;
    case op::square:
        if (is_cx(a)) {
            // (re + i im)² has the parts re² - im² and 2*re*im, so 1 + 2i gives -3 and 4. Both
            // parts are used twice, hence the copies.
            Tree *re = a->child(1), *im = a->child(2);
            Tree* r = cx(node(op::subop, sq(copy(re)), sq(copy(im))),
                         node(op::mulop, new Tree(2.0), node(op::mulop, copy(re), copy(im))));
            return done(replace(t, r));
        }
        // The square of a vector is its squared length. Only the operator changes; forms() writes
        // out the sum of squares for vecleng2.
        if (is_vec(a)) {
            t->set_op(op::vecleng2);
            return done(t);
        }
        return nullptr;
    case op::sqrt:
        // The root of a squared length is the length itself. Turning the node into vecleng avoids
        // carrying a root around the unexpanded square.
        if (is(a, op::vecleng2)) {
            a->set_op(op::vecleng);
            return done(replace(t, take(t, 1)));
        }
        return nullptr;
    case op::deriv:
    case op::vdiv:
    case op::grad:
    case op::vcurl:
    case op::del2:
        if (is(a, op::complex0)) return done(replace(t, take(t, 1)));
        // These operators are linear, so they act on the real and imaginary parts separately. The
        // node t is reused for the real part and its clone carries the imaginary part. The emptied
        // complexval is freed by itself, as t must survive.
        if (is_cx(a)) {
            Tree* second = Tree::clone_node(t);
            second->slot(1) = take(a, 2);
            t->slot(1) = take(a, 1);
            Tree::free_tree(&a);
            // The parts are real: each takes the class the operator gives its operand
            // (a copy of the complex node's class would make them complex again).
            for (Tree* part : {t, second})
                part->value_class = operator_class(part->op, part->c1(), settings.dimension);
            // replace() can't be used here because t lives on inside the result, so the location
            // is copied by hand.
            Tree* r = cx(t, second);
            r->loc = t->loc;
            // The Complex class describes a pair of scalars. For a gradient of a complex scalar
            // both parts are vectors, and the class is left as it was built.
            if (scalar(t) && scalar(second)) r->value_class = (uint8_t)ValueClass::Complex;
            return done(r);
        }
        // An explicit tensor is expanded only under vdiv and del2; grad and vcurl of a tensor fall
        // through without a rewrite.
        if (is_vec(a) || (is_ten(a) && (t->op == op::vdiv || t->op == op::del2))) {
            if (!settings.expand_vector_operator) expansion_missing(t);
            Tree* r = settings.expand_vector_operator(t);
            // Getting the same node back means nothing was expanded. Reporting a rewrite then
            // would ask for another pass that changes nothing.
            if (r != t) rw = true;
            return r;
        }
        // The curl of a scalar s in a plane is the curl of vector(0, 0, s).
        if (t->op == op::vcurl && scalar(a) && settings.dimension != 0) {
            if (settings.dimension != 2) script_error_at(t, "Vector Argument Required");
            Tree* v = form(op::vector, 3);
            v->slot(1) = new Tree(op::realzero);
            v->slot(2) = new Tree(op::realzero);
            v->slot(3) = take(t, 1);
            v->value_class = (uint8_t)ValueClass::Vector;
            v->loc = a->loc;
            t->slot(1) = v;
            return done(t);
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// Rewrites functions of explicit forms and the forms themselves. A node no rule fits comes back as
// t with `rw` unset, though its operand may have been replaced by an explicit form on the way.
Tree* Simplifier::forms(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::forms");
    Tree* a = t->arity >= 1 ? t->c1() : nullptr;
    Tree* b = t->arity >= 2 ? t->c2() : nullptr;
    auto done = [&](Tree* r) {
        rw = true;
        return r;
    };
    auto zero = [&]() { return done(replace(t, new Tree(op::realzero))); };
    // The parts of a one-operand complex function's complexval operand, or of a two-operand
    // form, when both are scalar.
    auto parts = [&](Tree*& re, Tree*& im) {
        // Two-operand variants hold the real and imaginary parts themselves, while one-operand
        // variants hold them in a complexval child. Both parts are tested before either is taken,
        // so a false result leaves the node whole.
        Tree* holder = t->arity >= 2 ? t : a;
        if (t->arity < 2 && !is_cx(a)) return false;
        if (!scalar(holder->child(1)) || !scalar(holder->child(2))) return false;
        re = take(holder, 1);
        im = take(holder, 2);
        return true;
    };
    Tree *re = nullptr, *im = nullptr;
    switch (t->op) {
    case op::complexval:
        // A part that is itself complex is multiplied out as a + (0 + 1i)*b, and the sum and
        // product rules do the rest. For the parts 1 and 2 + 3i this gives 1 + i(2 + 3i) = -2 +
        // 2i.
        if (is_cx(a) || is_cx(b) || (a && a->value_class == (uint8_t)ValueClass::Complex) ||
            (b && b->value_class == (uint8_t)ValueClass::Complex)) {
            Tree* r = node(op::addop, take(t, 1),
                           node(op::mulop, cx(new Tree(op::realzero), new Tree(1.0)), take(t, 2)));
            return done(replace(t, r));
        }
        return t;
    case op::realpart:
    case op::imagpart:
        // The parts must be scalar before one is picked, since a part that is still complex would
        // make the selected operand the wrong answer. The unselected part is freed with t.
        if (is_cx(a) && scalar(a->c1()) && scalar(a->c2()))
            return done(replace(t, take(a, t->op == op::realpart ? 1 : 2)));
        return t;
    case op::conjg:
        if (is_cx(a) && scalar(a->c1()) && scalar(a->c2())) {
            a->slot(2) = neg(a->child(2));
            return done(replace(t, take(t, 1)));
        }
        return t;
    case op::cexpop:
    case op::cexpop2:
        if (!parts(re, im)) return t;
        // Uses exp(re)*(cos(im) + i sin(im)). The imaginary part appears twice, so the sine gets a
        // copy.
        return done(replace(t, node(op::mulop, node(op::expop, re),
                                    cx(node(op::cosop, im), node(op::sinop, copy(im))))));
    case op::clogop:
    case op::clog2: {
        if (!parts(re, im)) return t;
        // The logarithm has the real part log(sqrt(re² + im²)) and the imaginary part atan2(im,
        // re). The modulus is built from copies first, leaving the originals for the angle.
        Tree* m = node(op::sqrt, node(op::addop, sq(copy(re)), sq(copy(im))));
        return done(replace(t, cx(node(op::logop, m), node(op::atan2op, im, re))));
    }
    case op::cabsop:
    case op::cabs2: {
        if (!parts(re, im)) return t;
        Tree* r = node(op::sqrt, node(op::addop, sq(re), sq(im)));
        r->value_class = (uint8_t)ValueClass::Scalar;
        return done(replace(t, r));
    }
    case op::csqrtop:
    case op::csqrtop2: {
        if (!parts(re, im)) return t;
        // Builds a new modulus tree on every call, because it is needed in both parts of the root.
        // For 3 + 4i the modulus is 5 and the parts are sqrt((5 + 3)/2) = 2 and sqrt((5 - 3)/2) =
        // 1.
        auto m = [&] { return node(op::sqrt, node(op::addop, sq(copy(re)), sq(copy(im)))); };
        Tree* r = cx(
            node(op::sqrt, node(op::mulop, node(op::addop, m(), copy(re)), new Tree(0.5))),
            node(op::mulop, node(op::signop, copy(im)),
                 node(op::sqrt, node(op::mulop, node(op::subop, m(), copy(re)), new Tree(0.5)))));
        // The result was built from copies only, and parts() detached these two from t, so nothing
        // else would free them.
        Tree::free_tree(&re);
        Tree::free_tree(&im);
        return done(replace(t, r));
    }
    case op::vector:
    case op::tensor:
        // One operand that is not a zero scalar keeps the form. Otherwise the whole node collapses
        // to nullvector, which the product and length rules test for cheaply.
        for (int k = 1; k <= t->arity; k++)
            if (!is_zero(t->child(k))) return t;
        return done(replace(t, new Tree(op::nullvector)));
    case op::vecleng:
    case op::vecleng2: {
        // A length needs components, so an operand not yet explicit is first given the chance to
        // become a vector. If it doesn't, the node stays as it is.
        if (!is_vec(a)) a = t->slot(1) = vectorize(a);
        if (is_zero(a) || is(a, op::nullvector)) return zero();
        // A vector and its negative have the same length, so the sign is dropped.
        if (is(a, op::negateop)) {
            t->slot(1) = Tree::take_child(a, 1);
            return done(t);
        }
        if (!is_vec(a)) return t;
        // A separate loop ahead of the takes below: if a component is not scalar, the error is
        // raised while the vector is still complete.
        for (int k = 1; k <= a->arity; k++)
            if (!scalar(a->child(k)))
                script_error_at(a->child(k), "Vector components must be scalar");
        Tree* sum = nullptr;
        for (int k = 1; k <= a->arity; k++) {
            Tree* term = sq(take(a, k));
            sum = sum ? node(op::addop, sum, term) : term;
        }
        // No sum was built when the vector has no components, and its length is then zero.
        if (!sum) return zero();
        return done(replace(t, t->op == op::vecleng ? node(op::sqrt, sum) : sum));
    }
    case op::vxcomp:
    case op::vycomp:
    case op::vzcomp: {
        if (!is_vec(a) && !is_ten(a)) a = t->slot(1) = vectorize(a);
        if (is_zero(a) || is(a, op::nullvector)) return zero();
        if (!is_vec(a) && !is_ten(a)) return t;
        // Relies on vxcomp, vycomp and vzcomp having consecutive codes: vzcomp gives k = 3. A
        // component beyond the vector's size is zero, so the z component of a two-component vector
        // is 0. For a tensor operand the result is row k.
        int k = t->op - op::vxcomp + 1;
        if (k > a->arity || !a->child(k)) return zero();
        return done(replace(t, take(a, k)));
    }
    case op::vncomp:
    case op::vtcomp:
        if (is_zero(a) || is(a, op::nullvector)) return zero();
        // The normal or tangential component of -v is minus that of v. The sign moves outside so
        // that enclosing rules can cancel or collect it.
        if (is(a, op::negateop)) {
            t->slot(1) = take(a, 1);
            Tree::free_node(a);
            return done(neg(t));
        }
        return t;
    case op::txxcomp:
    case op::txycomp:
    case op::txzcomp:
    case op::tyxcomp:
    case op::tyycomp:
    case op::tyzcomp:
    case op::tzxcomp:
    case op::tzycomp:
    case op::tzzcomp: {
        if (!is_ten(a)) a = t->slot(1) = tensorize(a);
        if (is_zero(a) || is(a, op::nullvector)) return zero();
        // Relies on the nine codes being consecutive, row by row. tyzcomp is at offset 5, so i =
        // 5/3 + 1 = 2 and j = 5%3 + 1 = 3.
        int i = (t->op - op::txxcomp) / 3 + 1, j = (t->op - op::txxcomp) % 3 + 1;
        if (!is_ten(a) || i > a->arity) return t;
        // A row may itself still be an expression, so it is vectorized before its entry is read.
        // An index outside the tensor leaves the node unchanged, unlike vxcomp and its neighbours,
        // which give zero.
        if (!is_vec(a->child(i))) a->slot(i) = vectorize(a->child(i));
        if (!is_vec(a->child(i)) || j > a->child(i)->arity) return t;
        return done(replace(t, copy(a->child(i)->child(j))));
    }
    case op::transposop:
        if (!is_ten(a) && of_class(a, ValueClass::Tensor)) a = t->slot(1) = tensorize(a);
        if (is_zero(a) || is(a, op::nullvector)) return zero();
        // The exchange happens inside the operand, which then takes the place of the
        // transposition. If the tensor is not square or has a row that isn't explicit, the node
        // stays.
        if (is_ten(a) && transpose(a)) return done(replace(t, take(t, 1)));
        return t;
    case op::mulmulop:
        if ((is_ten(a) || of_class(a, ValueClass::Tensor)) &&
            (is_ten(b) || of_class(b, ValueClass::Tensor))) {
            // Between two tensors this operator is the same as the dot product, so it is handed to
            // v_products under that code.
            t->set_op(op::vdot);
            return done(t);
        }
        return t;
    case op::vdot:
    case op::vcross:
    case op::vmul:
        return v_products(t, rw);
    default:
        return t;
    }
}

// Exchanges entries (i, j) and (j, i) of a tensor of vector rows in place; false (nothing
// done) when a row is not an explicit vector.
bool Simplifier::transpose(Tree* tensor) {
    int n = tensor->arity;
    // The full check precedes the first swap, so a refusal never leaves a half-transposed tensor.
    // Each row must have as many entries as there are rows.
    for (int i = 1; i <= n; i++)
        if (!is_vec(tensor->child(i)) || tensor->child(i)->arity != n) return false;
    for (int i = 1; i <= n; i++)
        for (int j = i + 1; j <= n; j++)
            std::swap(tensor->child(i)->slot(j), tensor->child(j)->slot(i));
    return true;
}

// Handles vdot, vcross and vmul of explicit operands. vtdot and ttdot call back into it to work
// out their individual row products, so a tensor product ends in the vector case here.
Tree* Simplifier::v_products(Tree* t, bool& rw) {
    TRACE_FN("Simplifier::v_products");
    Tree* a = t->c1();
    Tree* b = t->c2();
    auto done = [&](Tree* r) {
        rw = true;
        return r;
    };
    const bool dot = t->op == op::vdot;
    // A null vector decides the result without looking at the other operand: zero for a dot
    // product, the null vector itself otherwise.
    if (is(a, op::nullvector) || is(b, op::nullvector)) {
        if (dot) return done(replace(t, new Tree(op::realzero)));
        return done(replace(t, take(t, is(a, op::nullvector) ? 1 : 2)));
    }
    if (is_vec(a) && is_vec(b)) {
        int n = a->arity;
        if (b->arity != n) return t;
        // Copies both components, since a cross product uses each one more than once. The
        // originals go when t is replaced.
        auto prod = [&](int i, int j) {
            return node(op::mulop, copy(a->child(i)), copy(b->child(j)));
        };
        Tree* r = nullptr;
        switch (t->op) {
        case op::vdot:
            // Each new term goes in front of the sum so far: three components give a3*b3 + (a2*b2
            // + a1*b1).
            for (int i = 1; i <= n; i++)
                r = r ? node(op::addop, prod(i, i), r) : prod(i, i);
            break;
        case op::vcross:
            if (n == 3) {
                r = form(op::vector, 3);
                r->slot(1) = node(op::subop, prod(2, 3), prod(3, 2));
                r->slot(2) = node(op::subop, prod(3, 1), prod(1, 3));
                r->slot(3) = node(op::subop, prod(1, 2), prod(2, 1));
            } else if (n == 2) {
                // In a plane only the out-of-plane component remains, so the result is the scalar
                // a1*b2 - a2*b1 and not a vector.
                r = node(op::subop, prod(1, 2), prod(2, 1));
            } else {
                return t;
            }
            break;
        default:
            r = form(op::vector, n);
            for (int i = 1; i <= n; i++)
                r->slot(i) = prod(i, i);
        }
        return done(replace(t, r));
    }
    const char* kind_a = is_vec(a) ? "vector" : is_ten(a) ? "tensor" : nullptr;
    const char* kind_b = is_vec(b) ? "vector" : is_ten(b) ? "tensor" : nullptr;
    if (!kind_a || !kind_b) return t;
    if (!dot) script_error_at(t, "%s <cross> %s is not implemented.", kind_a, kind_b);
    Tree* r = nullptr;
    if (is_vec(a))
        r = vtdot(a, b, true);
    else if (is_vec(b))
        r = vtdot(b, a, false);
    else
        r = ttdot(a, b);
    // Null means the shapes or rows didn't fit. Both helpers refuse before altering their
    // operands, so t can be returned as it was.
    if (!r) return t;
    return done(replace(t, r));
}

// v . T (vector first: components v . column i) or T . v (components row i . v); null when
// the tensor's rows are not explicit vectors of v's dimension.
Tree* Simplifier::vtdot(Tree* v, Tree* tensor, bool vector_first) {
    TRACE_FN("Simplifier::vtdot");
    int n = tensor->arity;
    for (int i = 1; i <= n; i++)
        if (!is_vec(tensor->child(i)) || tensor->child(i)->arity != v->arity) return nullptr;
    // After transposing, the rows are the former columns, and the loop below can treat both orders
    // alike. This order therefore needs a square tensor, while T . v accepts a different number of
    // rows.
    if (vector_first && !transpose(tensor)) return nullptr;
    Tree* r = form(op::vector, n);
    for (int i = 1; i <= n; i++) {
        bool rw = false;
        // The temporary dot node is consumed by the call. Row and vector have equal lengths here,
        // so it is worked out at once; the local flag is dropped because the caller reports the
        // rewrite.
        r->slot(i) = v_products(node(op::vdot, copy(v), copy(tensor->child(i))), rw);
    }
    return r;
}

// A . B: entry (i, j) is row i of A . column j of B.
Tree* Simplifier::ttdot(Tree* a, Tree* b) {
    TRACE_FN("Simplifier::ttdot");
    // Rows of both tensors must be as long as B has rows. This makes B square, so the
    // transposition that follows can succeed, while A may have a different number of rows.
    for (Tree* m : {a, b})
        for (int i = 1; i <= m->arity; i++)
            if (!is_vec(m->child(i)) || m->child(i)->arity != b->arity) return nullptr;
    if (!transpose(b)) return nullptr;
    Tree* r = form(op::tensor, a->arity);
    for (int i = 1; i <= a->arity; i++) {
        Tree* row = form(op::vector, b->arity);
        for (int j = 1; j <= b->arity; j++) {
            bool rw = false;
            row->slot(j) = v_products(node(op::vdot, copy(a->child(i)), copy(b->child(j))), rw);
        }
        r->slot(i) = row;
    }
    return r;
}

// ---- explicit forms of whole trees ----

namespace {

// A copy of parameter n's definition, or null.
Tree* definition_copy(const SimplifySettings& s, const Tree* t) {
    if (!s.definition) return nullptr;
    const Tree* d = s.definition(t->index);
    // The definition is shared and constant, whereas the form rules rewrite in place, so the work
    // is done on a copy.
    return d ? Tree::copy(d) : nullptr;
}

} // namespace

// Shared walk of vectorize and tensorize: `code` is the form sought (`vector` or `tensor`).
Tree* Simplifier::explicit_form(Tree* t, int code) {
    if (!t) return t;
    // Tensors have no complex counterpart here, so operators of the complex group are rejected
    // when a tensor is sought but accepted for a vector.
    if (t->group > op_group::special || (code == op::tensor && t->group == op_group::complex))
        Tree::illegal_operator(t, caption);
    auto self = [&](Tree* x) { return explicit_form(x, code); };
    // Runs the rewrite rules on a node whose operands have just become explicit. The change flag
    // is dropped, as callers of the form functions look at the returned operator instead.
    auto settled = [&](Tree* x) {
        uint8_t c = 0;
        return simplifier(x, c);
    };
    if (t->op == op::param) {
        node_build::Held c(definition_copy(settings, t));
        if (!c.t) return t;
        // The parameter is replaced only if its definition really reaches the form sought.
        // Otherwise the reference stays and the trial copy is discarded.
        c.t = self(c.t);
        if (is(c.t, code)) return replace(t, c.release());
        return t;
    }
    if (t->op == op::ifthen) {
        for (int k = 1; k <= t->arity; k++)
            t->slot(k) = self(t->child(k));
        return t;
    }
    if (code == op::vector && t->op >= op::vxcomp && t->op <= op::vzcomp) {
        // A component of a tensor is a row, hence a vector, so the operand is sought as a tensor
        // although a vector is wanted. vycomp of an explicit tensor is then replaced by row 2.
        t->slot(1) = explicit_form(t->c1(), op::tensor);
        Tree* a = t->c1();
        int k = t->op - op::vxcomp + 1;
        if ((is_vec(a) || is_ten(a)) && k <= a->arity) return replace(t, take(a, k));
        return t;
    }
    if (code == op::vector && is_cx(t)) {
        t->slot(1) = self(t->c1());
        t->slot(2) = self(t->c2());
        Tree *re = t->c1(), *im = t->c2();
        // Turns a complex pair of vectors into a vector of complex values: parts (a, b) and (c, d)
        // become the components a + ic and b + id. Different sizes leave the pair alone.
        if (!is_vec(re) || !is_vec(im) || re->arity != im->arity) return t;
        node_build::Held r(form(op::vector, re->arity));
        for (int k = 1; k <= re->arity; k++) {
            // The new pair is linked into the held vector before complexify runs, because that
            // call can raise an error and the pair needs an owner by then.
            r.t->slot(k) = cx(take(re, k), take(im, k));
            r.t->slot(k) = complexify(r.t->child(k));
        }
        return replace(t, r.release());
    }
    switch (t->group) {
    case op_group::unary:
        t->slot(1) = self(t->c1());
        // Moves the sign into the components so that the result has the sought operator at its
        // root, which is what callers test for.
        if (t->op == op::negateop && is(t->c1(), code)) {
            Tree* f = take(t, 1);
            for (int k = 1; k <= f->arity; k++)
                f->slot(k) = neg(f->child(k));
            return replace(t, f);
        }
        return t;
    case op_group::binary: {
        t->slot(1) = self(t->c1());
        t->slot(2) = self(t->c2());
        Tree *a = t->c1(), *b = t->c2();
        switch (t->op) {
        case op::addop:
        case op::subop:
            return settled(t);
        case op::mulop:
            // Exactly one side may be explicit. With two vectors, the product rule would build an
            // outer product, which is a tensor and not the vector sought.
            if (is(a, code) != is(b, code)) return settled(t); // the product rules distribute
            return t;
        case op::divop:
            if (is(a, code)) return settled(t);
            return t;
        default:
            return t;
        }
    }
    default:
        return t;
    }
}

Tree* Simplifier::vectorize(Tree* t) {
    TRACE_FN("Simplifier::vectorize");
    return explicit_form(t, op::vector);
}

Tree* Simplifier::tensorize(Tree* t) {
    TRACE_FN("Simplifier::tensorize");
    return explicit_form(t, op::tensor);
}

Tree* Simplifier::complexify(Tree* t) {
    TRACE_FN("Simplifier::complexify");
    if (!t) return t;
    if (t->op == op::param) {
        node_build::Held c(definition_copy(settings, t));
        // As in explicit_form, a parameter gives way to its definition only if that becomes a
        // complexval.
        if (!c.t) return t;
        c.t = complexify(c.t);
        if (is_cx(c.t)) return replace(t, c.release());
        return t;
    }
    if (t->op == op::complexval) {
        for (int k = 1; k <= 2; k++) {
            t->slot(k) = complexify(t->child(k));
            // The parts of a complex value must be real, so a part that turns out complex is
            // rejected here, unlike in forms(), which multiplies it out.
            if (is_cx(t->child(k))) Tree::illegal_operator(t->child(k), caption);
        }
        return t;
    }
    // Containers are worked through operand by operand and keep their own operator, so a vector of
    // complex values stays a vector.
    if (t->op == op::vector || t->op == op::ifthen) {
        for (int k = 1; k <= t->arity; k++)
            t->slot(k) = complexify(t->child(k));
        return t;
    }
    if (t->group > op_group::special) Tree::illegal_operator(t, caption);
    if (t->arity == 1) {
        t->slot(1) = complexify(t->c1());
        // Negates both parts so that the complexval comes to the root, where the callers look for
        // it.
        if (t->op == op::negateop && is_cx(t->c1())) {
            Tree* c = take(t, 1);
            c->slot(1) = neg(c->child(1));
            c->slot(2) = neg(c->child(2));
            return replace(t, c);
        }
        return t;
    }
    if (t->arity == 2 && t->group <= op_group::binary) {
        t->slot(1) = complexify(t->c1());
        t->slot(2) = complexify(t->c2());
        uint8_t c = 0;
        // With both operands in complex form, the rules in form_operands can merge them: a sum of
        // two complex values becomes one complexval.
        return simplifier(t, c);
    }
    return t;
}
