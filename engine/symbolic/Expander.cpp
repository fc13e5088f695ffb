/*
 * Rewrites gradient, divergence, curl and Laplacian nodes as vectors, tensors and sums of deriv
 * nodes, and writes array and matrix expressions out element by element. expand_vecops walks a
 * tree from the operands up, so an operator meets an operand that is already expanded and
 * simplified, and hands each operator to its own routine. Those routines take their tree and
 * return the replacement, which the caller must store in place of the old pointer. Outside
 * Cartesian coordinates they bring in scale factors and unit-vector derivatives from the context's
 * metric. The array and matrix half leaves its input tree alone and fills a list owned by the
 * caller.
 */
#include "symbolic/Expander.h"

#include <utility>

#include "symbolic/CoordinateMetric.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "trees/TreeVector.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

ExpandContext::~ExpandContext() = default;

namespace {

using namespace node_build;

bool is_vector(const Tree* t) {
    return t && t->op == op::vector;
}
bool is_tensor(const Tree* t) {
    return t && t->op == op::tensor;
}
// Component k of a vector node, a zero constant beyond its components.
Tree* component_copy(const Tree* v, int k) {
    const Tree* c = k <= v->arity ? v->child(k) : nullptr;
    return c ? cp(c) : num(0);
}
// Detaches child k and leaves its slot null, so that freeing the node later does not free the
// child. The caller owns the result, which is null when k lies beyond the arity.
Tree* take(Tree* t, int k) {
    Tree* c = k <= t->arity ? t->child(k) : nullptr;
    if (k <= t->arity) t->slot(k) = nullptr;
    return c;
}
// A vector node over the three trees.
Tree* vector3(Tree* a, Tree* b, Tree* c) {
    return tri(op::vector, a, b, c);
}
// Turns a vector node into one of three components, padding with zeros.
void pad3(Tree* v) {
    // Slots beyond the arity are filled first, then null gaps inside it: a vector holding only a
    // becomes (a, 0, 0). Raising the arity afterwards makes the new slots count as children.
    for (int k = v->arity + 1; k <= 3; k++)
        v->slot(k) = num(0);
    for (int k = 1; k <= 3; k++)
        if (!v->child(k)) v->slot(k) = num(0);
    v->arity = 3;
}

// Frees the tree and hands back a fresh zero. The pointer is passed by value, so the caller's own
// copy is stale afterwards and only the result may be used.
Tree* constant_zero(Tree* t) {
    Tree::free_tree(&t);
    return num(0);
}

} // namespace

// On an error every expansion leaves the tree it was given to its caller: a whole
// tree (parts may be rewritten or dropped) that the caller frees; what the
// expansion built itself it frees.  So a node is freed only once its replacement
// is complete.

Tree* Expander::simplify(Tree* t) {
    uint8_t changed = 0;
    return simp.simplify(t, changed);
}

// Returns a new tree on each call, which the caller owns, so one factor can be placed at several
// points of an expression. A factor the metric does not hold counts as 1. Codes 1 to 3 are the
// single scale factors, 4 is h1h2, 5 is h1h3, 6 is h2h3 and 7 is h1h2h3.
Tree* Expander::h(int k) const {
    const Tree* m = ctx.metric().metric(k);
    return m ? cp(m) : num(1);
}

bool Expander::cartesian() const {
    return ctx.metric().family <= 1;
}

// Takes over the operand. The direction is kept in tags[0], where dervec reads it back when the
// operand is a vector.
Tree* Expander::deriv_node(Tree* operand, int k) const {
    Tree* d = new Tree(op::deriv);
    d->tags[0] = (uint8_t)k;
    d->slot(1) = operand;
    return d;
}

// The result may still be something other than a vector when the simplifier cannot write the
// expression out, so callers that need components test it again.
Tree* Expander::vectorize(Tree* t) {
    if (!t || is_vector(t) || is_tensor(t) || t->op == op::nullvector) return t;
    // The simplifier's form rules distribute sums, scaling and negation over explicit vectors.
    return simplify(t);
}

// vdot and vcross over vectorized operands: the simplifier's product rules write out
// explicit vectors.
Tree* Expander::vector_products(Tree* t) {
    t->slot(1) = vectorize(t->c1());
    t->slot(2) = vectorize(t->c2());
    return simplify(t);
}

// ---- the vector operators ----

Tree* Expander::expand_vecops(Tree* t) {
    TRACE_FN("Modifier::expand_vecops");
    if (!t) return nullptr;
    nesting++;
    struct Leave {
        // The destructor lowers the counter on each way out, also when an error is raised further
        // down, so nesting stays balanced.
        int& n;
        ~Leave() { n--; }
    } leave{nesting};
    switch (t->group) {
    case op_group::leaf:
        return t;
    case op_group::unary:
    case op_group::integral:
        // The result goes back into the slot because an expansion may return a different node and
        // free the one it was given.
        t->slot(1) = expand_vecops(t->c1());
        return t;
    case op_group::binary:
        t->slot(1) = expand_vecops(t->c1());
        t->slot(2) = expand_vecops(t->c2());
        return t;
    case op_group::derivative: {
        // Operands come first: in grad(vdiv(v)) the divergence is already a scalar sum when
        // expand_grad sees it. Simplifying before the switch also lets a sum of vectors collapse
        // into one vector node, which the tests below look for.
        t->slot(1) = expand_vecops(t->c1());
        t->slot(1) = simplify(t->c1());
        switch (t->op) {
        case op::vdiv:
            return expand_vdiv(t);
        case op::grad:
            return expand_grad(t);
        case op::vcurl: {
            t->slot(1) = vectorize(t->c1());
            Tree* a = t->c1();
            // In two dimensions a scalar s stands for a vector along the third direction, (0, 0,
            // s). In Cartesian coordinates its curl then comes out as (D2 s, -D1 s, 0).
            if (!is_vector(a) && ctx.dimension() == 2 &&
                ctx.value_class(a) == (uint8_t)ValueClass::Scalar)
                t->slot(1) = vector3(num(0), num(0), a);
            if (!is_vector(t->c1())) script_error_at(t, "Curl requires vector argument");
            Held r(curl_of(t));
            simplify(r.t);
            Tree::free_tree(&t);
            return r.release();
        }
        case op::del2: {
            if (is_vector(t->c1())) return del2vec(t);
            // div(grad(u)); the del2 node stays the caller's until the expansion is done.
            Held g(Tree::clone_node(t));
            g.t->set_op(op::grad);
            // clone_node carries the operand pointer over to the copy, so the slot here is emptied
            // to leave the operand with one owner.
            t->slot(1) = nullptr;
            Held d(new Tree(op::vdiv));
            d.t->slot(1) = expand_grad(g.t);
            // expand_grad returns the node it was given, now owned by the divergence node. The
            // holder lets go only after the call has succeeded; had it raised, the holder would
            // still free the node.
            g.release();
            Tree* r = expand_vdiv(d.t);
            d.release();
            Tree::free_tree(&t);
            return r;
        }
        default:
            return t;
        }
    }
    case op_group::complex:
        if (t->op == op::complex0) return t;
        for (int k = 1; k <= t->arity && k <= 2; k++)
            t->slot(k) = expand_vecops(t->child(k));
        return t;
    case op_group::vector:
        if (t->op == op::nullvector || t->op == op::unormop) return t;
        for (int k = 1; k <= t->arity; k++)
            t->slot(k) = expand_vecops(t->child(k));
        if (t->op == op::vdot || t->op == op::vcross) return vector_products(t);
        // These operators pick components out of their operand later, so it is written out as an
        // explicit vector where that is possible. The operator itself stays.
        if (t->op == op::vecleng || t->op == op::vecleng2 || t->op == op::vncomp ||
            t->op == op::vtcomp)
            t->slot(1) = vectorize(t->c1());
        return t;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop:
        case op::sumop:
            t->slot(3) = expand_vecops(t->c3());
            t->slot(1) = expand_vecops(t->c1());
            t->slot(2) = expand_vecops(t->c2());
            return t;
        case op::fuzzop:
        case op::fuzzdif:
        case op::evalop:
        case op::subdef: // references point at the node, which stays
            t->slot(1) = expand_vecops(t->c1());
            return t;
        case op::subref:
        case op::pointval:
        case op::movepoint:
        case op::nodexyz:
        case op::function:
        case op::cylspec:
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            return t;
        default:
            break;
        }
        [[fallthrough]];
    default:
        if (ThreadContext* c = own_thread_context(); c && c->log)
            fprintf(c->log, "TRAP ILLEGAL EXPAND_VECOPS\n");
        script_error_at(t, "%s has encountered\nan ILLEGAL OPERATOR (%s)", caption,
                        operator_info(t->op).display);
    }
}

// A scalar u gives the vector of Dk u / hk; a vector u gives a tensor whose row k is the
// derivative of the whole vector by direction k, divided by hk. The grad node itself is reused for
// the result, so the returned pointer is t.
Tree* Expander::expand_grad(Tree* t) {
    TRACE_FN("Modifier::expand_grad");
    if (!t || t->op != op::grad) script_error(nullptr, "ILLEGAL EXPAND_GRAD");
    if (ctx.dimension() == 0) Exec_Error("NULL DIMENSION");
    Held u(take(t, 1));
    if (is_vector(u.t)) {
        Held rows[3];
        for (int k = 1; k <= 3; k++) {
            // Two directions work on copies and the third uses up the original. dervec frees the
            // deriv node when it succeeds, so the holder must let go right after it; if dervec
            // raises, the holder still owns the node.
            Held d(deriv_node(k < 3 ? cp(u.t) : u.release(), k));
            rows[k - 1].t = dervec(d.t);
            d.release();
            Tree* row = rows[k - 1].t;
            if (is_vector(row)) {
                pad3(row);
                for (int j = 1; j <= 3; j++) {
                    row->slot(j) = quot(row->child(j), h(k));
                    row->slot(j) = simplify(row->child(j));
                }
            }
            simplify(row);
        }
        t->set_op(op::tensor);
        for (int k = 1; k <= 3; k++)
            t->slot(k) = rows[k - 1].release();
        return t;
    }
    // Scalar: vector(D1 u, D2 u, D3 u).
    Held g[3];
    for (int k = 3; k >= 1; k--)
        g[k - 1].t = deriv_node(k > 1 ? cp(u.t) : u.release(), k);
    // On an embedded surface only the tangential part is kept: g - n (n.g). With n = (0.6, 0.8, 0)
    // and g = (5, 0, 0), f is 3 and the result is (3.2, -2.4, 0), which is at right angles to n.
    if (ctx.embedded_surface()) {
        Tree* n[3] = {new Tree(op::unormx), new Tree(op::unormy), new Tree(op::unormz)};
        Held f(add(mul(cp(n[0]), cp(g[0].t)),
                   add(mul(cp(n[1]), cp(g[1].t)), mul(cp(n[2]), cp(g[2].t)))));
        for (int i = 0; i < 3; i++)
            g[i].t = sub(g[i].t, mul(n[i], cp(f.t)));
    }
    t->set_op(op::vector);
    // The node is reused, so tags left from its life as an operator are cleared before it serves
    // as a plain vector.
    t->tags[0] = t->tags[1] = t->tags[2] = t->tags[3] = 0;
    for (int k = 1; k <= 3; k++)
        t->slot(k) = g[k - 1].release();
    if (ctx.embedded_surface())
        if (ThreadContext* c = own_thread_context(); c && c->log)
            Tree::dump(t, c->log, "EMBED GRAD");
    // Turns derivatives by coordinate into derivatives by length: for an angle whose scale factor
    // is r, this gives the derivative by the angle divided by r.
    if (!cartesian())
        for (int k = 1; k <= 3; k++)
            t->slot(k) = quot(t->child(k), h(k));
    for (int k = 1; k <= 3; k++)
        t->slot(k) = simplify(t->child(k));
    return t;
}

// The divergence of a vector is a scalar and that of a tensor is a vector. The input node is freed
// only after the result is complete.
Tree* Expander::expand_vdiv(Tree* t) {
    TRACE_FN("Modifier::expand_vdiv");
    Tree* v = t->c1();
    if (v && v->op == op::nullvector) return constant_zero(t);
    if (!is_vector(v) && !is_tensor(v)) t->slot(1) = v = vectorize(v);
    if (!is_vector(v) && !is_tensor(v)) script_error_at(v, "Divergence requires a Vector argument");
    if (is_tensor(v)) {
        // (D1(w1) + D2(w2) + D3(w3)) / h1h2h3, componentwise, w_k = h_ij r_k.
        static const int factor[3] = {6, 5, 4};
        // Each row is scaled and then differentiated as a whole vector, not component by
        // component, so that dervec can add the terms from unit vectors that turn along direction
        // k. Row 1 is scaled by h2h3, row 2 by h1h3 and row 3 by h1h2.
        Held parts[3];
        for (int k = 1; k <= 3; k++) {
            Held w(take(v, k));
            if (!w.t || w.t->op != op::nullvector) {
                w.t = mul(h(factor[k - 1]), w.t);
                vectorize(w.t);
            }
            if (w.t->op == op::nullvector) {
                Tree::free_tree(&w.t);
                w.t = vector3(num(0), num(0), num(0));
            }
            if (!is_vector(w.t)) script_error_at(t, "Divergence requires a Vector argument");
            // The row is released into the call because dervec_shell consumes its vector even when
            // it raises; keeping it held would free it twice.
            Held dw(dervec_shell(w.release(), k));
            if (dw.t->op == op::nullvector) {
                Tree::free_tree(&dw.t);
                dw.t = vector3(num(0), num(0), num(0));
            }
            pad3(dw.t);
            parts[k - 1].t = dw.release();
        }
        Held r(vector3(nullptr, nullptr, nullptr));
        for (int i = 1; i <= 3; i++) {
            // Component i of the result collects component i of the three differentiated rows.
            // Taking the pieces out leaves the holders only the emptied vector nodes to free.
            Tree* s = add(take(parts[0].t, i), add(take(parts[1].t, i), take(parts[2].t, i)));
            r.t->slot(i) = cartesian() ? s : quot(s, h(7));
            r.t->slot(i) = simplify(r.t->child(i));
        }
        Tree::free_tree(&t);
        return r.release();
    }
    // No padding happens here: a vector with two components, or with a null one, is an error,
    // whereas curl_of accepts shorter vectors.
    if (v->arity != 3 || !v->c1() || !v->c2() || !v->c3())
        script_error_at(t, "deficient vector dimension");
    Tree* a = take(v, 1);
    Tree* b = take(v, 2);
    Tree* c = take(v, 3);
    Held r;
    if (cartesian()) {
        r.t = add(deriv_node(a, 1), add(deriv_node(b, 2), deriv_node(c, 3)));
    } else {
        // With scale factors 1, r and 1 this reads (D1(r a) + D2(b) + D3(r c)) / r. The factors
        // must stand inside the derivatives, since they may vary along the direction being
        // differentiated.
        r.t = add(deriv_node(mul(h(6), a), 1),
                  add(deriv_node(mul(h(5), b), 2), deriv_node(mul(h(4), c), 3)));
        r.t = quot(r.t, h(7));
    }
    simplify(r.t);
    Tree::free_tree(&t);
    return r.release();
}

// Expects an operand that is already an explicit vector. The conversion of other operands, and of
// a scalar in two dimensions, happens in expand_vecops.
Tree* Expander::expand_vcurl(Tree* t) {
    TRACE_FN("Modifier::expand_vcurl");
    Held r(curl_of(t));
    Tree::free_tree(&t);
    return r.release();
}

// The simplified curl of t's vector operand, built from the operand's components
// (t keeps the emptied operand).
Tree* Expander::curl_of(Tree* t) {
    Tree* v = t->c1();
    if (!is_vector(v)) script_error_at(t, "Curl requires vector argument");
    v->tags[0] = v->tags[1] = v->tags[2] = v->tags[3] = 0;
    const int n = v->arity;
    const bool cart = cartesian();
    Held r;
    // The form of the result follows the arity: one component gives the constant 0, two give a
    // scalar, and three give a vector.
    if (n == 1) {
        r.t = num(0);
    } else if (n == 2) {
        // The two-component curl is the third component alone, D1 b - D2 a: for (-y, x) it stands
        // for 1 + 1 = 2. In the curvilinear form h3 / (h1h2h3) leaves a division by h1h2.
        Tree* a = take(v, 1);
        Tree* b = take(v, 2);
        if (cart)
            r.t = sub(deriv_node(b, 1), deriv_node(a, 2));
        else
            r.t = quot(mul(h(3), sub(deriv_node(mul(h(2), b), 1), deriv_node(mul(h(1), a), 2))),
                       h(7));
    } else if (n == 3) {
        Tree* a = take(v, 1);
        Tree* b = take(v, 2);
        Tree* c = take(v, 3);
        if (cart) {
            r.t = vector3(sub(deriv_node(cp(c), 2), deriv_node(cp(b), 3)),
                          sub(deriv_node(cp(a), 3), deriv_node(cp(c), 1)),
                          sub(deriv_node(b, 1), deriv_node(a, 2)));
            // This branch places only copies of c, so the original has to be freed. The
            // curvilinear branch uses the original in its second component and has nothing left
            // over.
            Tree::free_tree(&c);
        } else {
            r.t = vector3(
                quot(mul(h(1),
                         sub(deriv_node(mul(h(3), cp(c)), 2), deriv_node(mul(h(2), cp(b)), 3))),
                     h(7)),
                quot(mul(h(2), sub(deriv_node(mul(h(1), cp(a)), 3), deriv_node(mul(h(3), c), 1))),
                     h(7)),
                quot(mul(h(3), sub(deriv_node(mul(h(2), b), 1), deriv_node(mul(h(1), a), 2))),
                     h(7)));
        }
    } else {
        Exec_Error("BAD METRIC");
    }
    if (is_vector(r.t))
        for (int k = 1; k <= 3; k++)
            r.t->slot(k) = simplify(r.t->child(k));
    simplify(r.t);
    return r.release();
}

// Expands just the operator at the top, without descending into its operand first as expand_vecops
// does. A del2 node goes to del2vec whether its operand is a vector or not.
Tree* Expander::expand_operator(Tree* t) {
    TRACE_FN("Modifier::expand_operator");
    switch (t->op) {
    case op::deriv:
        return dervec(t);
    case op::vdiv:
        return expand_vdiv(t);
    case op::grad:
        return expand_grad(t);
    case op::vcurl:
        return expand_vcurl(t);
    case op::del2:
        return del2vec(t);
    default:
        script_error_at(t, "ILLEGAL VECTOR OPERATOR");
    }
}

// Differentiates a vector by the direction in tags[0] and returns the vector node itself with its
// components replaced. The operand must be an explicit vector or the null vector; anything else
// raises an error. On success t is freed.
Tree* Expander::dervec(Tree* t) {
    TRACE_FN("Modifier::dervec");
    if (!t || t->op != op::deriv) script_error(nullptr, "ILLEGAL DERVEC");
    Tree* v = t->c1();
    if (v && v->op == op::nullvector) {
        // The null vector is its own derivative. It is detached first, since freeing t would
        // otherwise free the result too.
        take(t, 1);
        Tree::free_tree(&t);
        return v;
    }
    if (!is_vector(v)) script_error(nullptr, "ILLEGAL DERVEC");
    const int k = t->tags[0];
    // v still points at the vector that r now holds. With its operand gone, t serves as an empty
    // template that is cloned for each component.
    Held r(take(t, 1));
    const bool curvilinear = !cartesian();
    // Turning unit vectors can feed components the vector did not have, so all three must exist
    // before terms are added. In Cartesian coordinates the arity stays as it was.
    if (curvilinear) pad3(v);
    // Originals of the components, for the unit-vector terms.
    Held orig[3];
    // When the unit vectors stay fixed along direction k, differentiating the components is enough
    // and the originals need not be copied.
    const bool turn = curvilinear && ctx.metric().varies(k);
    if (turn)
        for (int j = 1; j <= 3; j++)
            orig[j - 1].t = component_copy(v, j);
    for (int j = 1; j <= v->arity; j++) {
        Tree* d = Tree::clone_node(t);
        d->slot(1) = v->child(j) ? v->child(j) : num(0);
        v->slot(j) = d;
    }
    if (turn) {
        // + a e(1, k) + b e(2, k) + c e(3, k), componentwise.
        for (int i = 1; i <= 3; i++) {
            // By the product rule, component j also contributes its undifferentiated value times
            // the derivative of unit vector j. In polar coordinates, by the angle, e_r turns into
            // e_angle and e_angle into -e_r, so (a, b) gives (Da - b, Db + a). The saved originals
            // are needed because the slots of v already hold deriv nodes.
            for (int j = 1; j <= 3; j++) {
                const Tree* e = ctx.metric().unit_derivative(j, k);
                if (!e || e->op != op::vector) continue;
                const Tree* ei = i <= e->arity ? e->child(i) : nullptr;
                // Zero entries are skipped, so no terms are built just for the simplifier to
                // remove.
                if (!ei || (ei->op == op::realval && ei->value() == 0)) continue;
                v->slot(i) = add(v->child(i), mul(cp(orig[j - 1].t), cp(ei)));
            }
        }
    }
    for (int j = 1; j <= v->arity; j++)
        v->slot(j) = simplify(v->child(j));
    Tree::free_tree(&t);
    return r.release();
}

// The derivative vector of `vector`, which it consumes (also when it raises).
Tree* Expander::dervec_shell(Tree* vector, int k) {
    TRACE_FN("Modifier::dervec_shell");
    // Holding the new node from the start is what makes the vector get freed when dervec raises.
    Held d(deriv_node(vector, k));
    Tree* r = dervec(d.t);
    d.release();
    return r;
}

// In Cartesian coordinates the Laplacian of a vector acts on each component alone, so the result
// is a vector of del2 nodes, which stay unexpanded here. Other operands, and vectors in
// curvilinear coordinates where components mix, go through div(grad(v)).
Tree* Expander::del2vec(Tree* t) {
    TRACE_FN("Modifier::del2vec");
    Tree* v = t->c1();
    if (cartesian() && is_vector(v)) {
        take(t, 1);
        Held r(v);
        for (int k = 1; k <= v->arity; k++) {
            Tree* d = Tree::clone_node(t);
            d->slot(1) = v->child(k) ? v->child(k) : num(0);
            v->slot(k) = d;
        }
        Tree::free_tree(&t);
        return r.release();
    }
    // div(grad(v)), with the caller's node kept as the grad until the expansion is done.
    Held d(new Tree(op::vdiv));
    // The new divergence node takes over the source position, so that an error raised on it can
    // still be placed in the script.
    d.t->loc = t->loc;
    d.t->slot(1) = Tree::clone_node(t);
    d.t->c1()->set_op(op::grad);
    t->slot(1) = nullptr; // its operand moved to the grad node
    // The inner grad is expanded first and gives a tensor for a vector operand; expand_vdiv then
    // turns that tensor into a vector.
    Tree* r = expand_vecops(d.t);
    d.release();
    Tree::free_tree(&t);
    return r;
}

// Builds one node per coordinate direction over v_i + w_i, tagged with i, and adds them up. In two
// dimensions, v = (a, b) and w = (c) give node(a + c) tagged 1 plus node(b + 0) tagged 2. Both
// vectors are only copied from, and with dimension 0 the sum is the constant 0.
Tree* Expander::combine_xyz(const Tree* v, const Tree* w, int code, int index) {
    TRACE_FN("Modifier::combine_xyz");
    Tree* sum = nullptr;
    for (int i = 1; i <= ctx.dimension(); i++) {
        Tree* n = new Tree(code, index);
        n->slot(1) = add(component_copy(v, i), component_copy(w, i));
        n->tags[0] = (uint8_t)i;
        sum = sum ? add(sum, n) : n;
    }
    return sum ? sum : num(0);
}

// Raises an error at a vector node that has a component of a class other than scalar; null
// components are passed over. The walk stops at vectors and at subref nodes and goes through the
// children of other nodes.
void Expander::check_vectors(Tree* t) {
    TRACE_FN("Modifier::check_vectors");
    if (!t) return;
    if (t->op == op::vector) {
        for (int k = 1; k <= t->arity; k++)
            if (t->child(k) && ctx.value_class(t->child(k)) != (uint8_t)ValueClass::Scalar)
                script_error_at(t, "a vector must have scalar components");
        return;
    }
    if (t->op == op::subref) return;
    for (int k = 1; k <= t->arity; k++)
        check_vectors(t->child(k));
}

// ---- ARRAY and MATRIX values ----

namespace {
bool elementwise_op(int code) {
    return code == op::addop || code == op::subop || code == op::mulop || code == op::divop;
}
// Each element e becomes a copy of the one-operand node over e.
void wrap_each(TreeVector& v, const Tree* node) {
    for (int i = 1; i <= v.count; i++) {
        // The clone still points at the operand of the original node. Overwriting its slot with
        // the element leaves that operand to the original.
        Tree* f = Tree::clone_node(node);
        f->slot(1) = v.trees[i];
        v.trees[i] = f;
    }
}
// Each element e becomes e op s, or s op e when the scalar stands left.
void scalar_each(TreeVector& v, int code, const Tree* s, bool left) {
    // The side matters for subtraction and division: with s = 2 and element e, left gives 2 - e
    // and right gives e - 2. Each element gets its own copy of the scalar, which stays with the
    // caller.
    for (int i = 1; i <= v.count; i++)
        v.trees[i] = left ? bin(code, cp(s), v.trees[i]) : bin(code, v.trees[i], cp(s));
}
// a_i = a_i op b_i; b's elements are taken.
void pairwise(TreeVector& a, TreeVector& b, int code) {
    // Both lists must have the same count, which callers check first. Nulling b's entries keeps
    // them from being owned by two lists, since a's new nodes now hold them.
    for (int i = 1; i <= a.count; i++) {
        a.trees[i] = bin(code, a.trees[i], b.trees[i]);
        b.trees[i] = nullptr;
    }
}
void simplify_each(TreeVector& v, Simplifier& simp) {
    for (int i = 1; i <= v.count; i++) {
        uint8_t changed = 0;
        v.trees[i] = simp.simplify(v.trees[i], changed);
    }
}
} // namespace

// Fills out with one simplified tree per element and returns the value class, Unknown for a null
// tree. Whatever out held before is cleared first, and t stays with the caller.
int Expander::expand_array(TreeVector& out, const Tree* t) {
    TRACE_FN("Modifier::expand_array");
    out.clear(true);
    if (!t) return (int)ValueClass::Unknown;
    const uint8_t array_class = (uint8_t)ValueClass::Array;
    switch (t->group) {
    case op_group::leaf: {
        if (t->op != op::arrayref) Tree::illegal_operator(t, caption);
        const TreeVector* src = ctx.array_elements(t->index);
        // When the context has no elements for this array, out stays empty and the class returned
        // is still Array.
        if (src) out.copy_from(*src);
        break;
    }
    case op_group::unary:
        expand_array(out, t->c1());
        wrap_each(out, t);
        break;
    case op_group::binary: {
        // The copies serve for classification and as the scalar operand. They are plain pointers,
        // so done() has to run before the errors raised below as well as at the end.
        Tree* a = Tree::copy(t->c1());
        Tree* b = Tree::copy(t->c2());
        const uint8_t ca = ctx.value_class(a);
        const uint8_t cb = ctx.value_class(b);
        auto done = [&] {
            Tree::free_tree(&a);
            Tree::free_tree(&b);
        };
        const uint8_t scalar = (uint8_t)ValueClass::Scalar;
        const uint8_t matrix = (uint8_t)ValueClass::Matrix;
        if (elementwise_op(t->op) && ca == array_class && cb == scalar) {
            expand_array(out, t->c1());
            scalar_each(out, t->op, b, false);
        } else if (elementwise_op(t->op) && ca == array_class && cb == array_class) {
            TreeVector rhs;
            expand_array(out, t->c1());
            expand_array(rhs, t->c2());
            if (out.count != rhs.count) {
                done();
                script_error_at(t, "ARRAY Length Mismatch");
            }
            pairwise(out, rhs, t->op);
        } else if (elementwise_op(t->op) && ca == scalar && cb == array_class) {
            expand_array(out, t->c2());
            scalar_each(out, t->op, a, true);
        } else if (t->op == op::mulmulop && ca == matrix && cb == array_class) {
            // Matrix times array: element i is the sum over k of m(i,k) v(k). Rows {1, 2} and {3,
            // 4} times {5, 6} give 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39. There must be at least one
            // row, and each row must be as long as the array.
            TreeVectorList m;
            TreeVector v;
            expand_matrix(m, t->c1());
            expand_array(v, t->c2());
            bool fits = m.count > 0;
            for (int i = 1; fits && i <= m.count; i++)
                fits = m.row(i).count == v.count;
            if (!fits) {
                done();
                script_error_at(t, "MATRIX/ARRAY Length Mismatch");
            }
            out.create(m.count, m.count);
            for (int i = 1; i <= m.count; i++) {
                Tree* sum = nullptr;
                for (int k = 1; k <= v.count; k++) {
                    // Copies are needed because each array element is used again for the next row,
                    // and both lists free their own elements.
                    Tree* p = mul(cp(m.row(i).trees[k]), cp(v.trees[k]));
                    sum = sum ? add(p, sum) : p;
                }
                out.trees[i] = sum ? sum : num(0);
            }
        } else {
            done();
            Tree::illegal_operator(t, caption);
        }
        done();
        break;
    }
    default:
        Tree::illegal_operator(t, caption);
    }
    simplify_each(out, simp);
    return array_class;
}

// Works like expand_array, but on a list of rows, and returns the class Matrix. Each row is
// simplified at the end, at each level of the recursion.
int Expander::expand_matrix(TreeVectorList& out, const Tree* t) {
    TRACE_FN("Modifier::expand_matrix");
    out.clear(true);
    if (!t) return (int)ValueClass::Unknown;
    const uint8_t matrix = (uint8_t)ValueClass::Matrix;
    switch (t->group) {
    case op_group::leaf: {
        if (t->op != op::matrixref) Tree::illegal_operator(t, caption);
        const TreeVectorList* src = ctx.matrix_rows(t->index);
        if (src) out.copy_from(*src);
        break;
    }
    case op_group::unary:
        expand_matrix(out, t->c1());
        // The transpose is done in place, so the matrix must be square. Swapping only entries with
        // k > i exchanges each pair once; going over the full square would swap them back. {1, 2},
        // {3, 4} becomes {1, 3}, {2, 4}.
        if (t->op == op::transposop) {
            for (int i = 1; i <= out.count; i++)
                if (out.row(i).count != out.count) script_error_at(t, "MATRIX Length Mismatch");
            for (int i = 1; i <= out.count; i++)
                for (int k = i + 1; k <= out.count; k++)
                    std::swap(out.row(i).trees[k], out.row(k).trees[i]);
        } else {
            for (int i = 1; i <= out.count; i++)
                wrap_each(out.row(i), t);
        }
        break;
    case op_group::binary: {
        Tree* a = Tree::copy(t->c1());
        Tree* b = Tree::copy(t->c2());
        const uint8_t ca = ctx.value_class(a);
        const uint8_t cb = ctx.value_class(b);
        auto done = [&] {
            Tree::free_tree(&a);
            Tree::free_tree(&b);
        };
        // Complex values count as numbers here, whereas expand_array accepts only scalars beside
        // an array.
        auto number = [](uint8_t c) {
            return c == (uint8_t)ValueClass::Scalar || c == (uint8_t)ValueClass::Complex;
        };
        const int code = t->op;
        if (number(ca) && cb == matrix) {
            // A number on the left may be added, subtracted or multiplied, but not divided: 2 / M
            // raises an error, while M / 2 is accepted further down.
            if (code != op::addop && code != op::subop && code != op::mulop) {
                done();
                script_error_at(t, "Operator cannot be expanded by Element");
            }
            expand_matrix(out, t->c2());
            for (int i = 1; i <= out.count; i++)
                scalar_each(out.row(i), code, a, true);
        } else if (ca == matrix && cb == matrix) {
            // Two matrices combine entry by entry, so mulop multiplies matching entries and is not
            // the matrix product; mulmulop between two matrices ends in this error.
            if (!elementwise_op(code)) {
                done();
                script_error_at(t, "Operator cannot be expanded by Element");
            }
            TreeVectorList rhs;
            expand_matrix(out, t->c1());
            expand_matrix(rhs, t->c2());
            // Comparing the row counts first keeps the loop from reading rows that rhs does not
            // have. Row lengths are then compared one by one, as pairwise relies on equal counts.
            bool fits = out.count == rhs.count;
            for (int i = 1; fits && i <= out.count; i++)
                fits = out.row(i).count == rhs.row(i).count;
            if (!fits) {
                done();
                script_error_at(t, "MATRIX Length Mismatch");
            }
            for (int i = 1; i <= out.count; i++)
                pairwise(out.row(i), rhs.row(i), code);
        } else if (ca == matrix && number(cb)) {
            if (!elementwise_op(code)) {
                done();
                script_error_at(t, "Operator cannot be expanded by Element");
            }
            expand_matrix(out, t->c1());
            for (int i = 1; i <= out.count; i++)
                scalar_each(out.row(i), code, b, false);
        } else {
            done();
            Tree::illegal_operator(t, caption);
        }
        done();
        break;
    }
    default:
        Tree::illegal_operator(t, caption);
    }
    for (int i = 1; i <= out.count; i++)
        simplify_each(out.row(i), simp);
    return matrix;
}
